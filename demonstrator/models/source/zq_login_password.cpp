/*
 * Checks a typed password against a salted SHA-256 digest kept in the settings, and stores a new
 * one in the same form. The stored text is the salt, a colon and the digest in hex. Checking and
 * storing share one digest function, so a change to it makes passwords stored earlier fail to
 * match.
 */
#include "zq/models/zq_login_password.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace Constants {
const QString sLoginPasswordKey = QStringLiteral("AdminPasswordDigest");

namespace {
// The default's digest, so that not even the default text is compiled in.
const char* const sDefaultSalt = "3f9a1c07d2e4b865";
const char* const sDefaultDigest =
    "529b43c39d174b87094605f1fef1da173a8ea4eccf5c14d8ffbb1467285fb680";

QByteArray digest(const QByteArray& aSalt, const QString& aText) {
  return QCryptographicHash::hash(aSalt + aText.toUtf8(), QCryptographicHash::Sha256).toHex();
}
}  // namespace

bool isLoginPassword(const QSettings& aSettings, const QString& aTyped) {
  const QString stored = aSettings.value(sLoginPasswordKey).toString();
  QByteArray salt = sDefaultSalt;
  QByteArray expected = sDefaultDigest;
  const int colon = stored.indexOf(QLatin1Char(':'));
  // A missing entry, or one with no colon or nothing before it, leaves the default salt and digest
  // in force.
  if (colon > 0) {
    salt = stored.left(colon).toLatin1();
    expected = stored.mid(colon + 1).toLatin1();
  }
  return digest(salt, aTyped) == expected;
}

bool setLoginPassword(QSettings& aSettings, const QString& aPassword) {
  static const QRegularExpression sForm(QStringLiteral("^[A-Za-z0-9]{8}$"));
  if (!sForm.match(aPassword).hasMatch()) {
    return false;
  }
  // Padding keeps the salt at 16 hex digits: a random value of 255 becomes fourteen zeros followed
  // by ff.
  const QByteArray salt =
      QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
  aSettings.setValue(sLoginPasswordKey, QString::fromLatin1(salt + ':' + digest(salt, aPassword)));
  return true;
}
}  // namespace Constants
