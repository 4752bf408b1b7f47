// The administrator password of the main window: a setting that holds a salted digest, never
// the text. Not thread-safe: used on the GUI thread with the program's settings object.
#pragma once

#include <QSettings>
#include <QString>

namespace Constants {
// Settings key of the stored digest ("salt:hex digest"); absent means the default password.
extern const QString sLoginPasswordKey;

// Whether aTyped is the administrator password; the default applies while no digest is set.
bool isLoginPassword(const QSettings& aSettings, const QString& aTyped);
// Stores the digest of a new password (8 letters or digits); false and nothing stored otherwise.
bool setLoginPassword(QSettings& aSettings, const QString& aPassword);
}  // namespace Constants
