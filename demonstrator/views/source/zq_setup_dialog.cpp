/*
 * Builds a settings form at run time, one row per key/value pair, and reads the edited texts back.
 * The map and hash overloads of showDialog convert to a vector and call the one that builds the
 * rows and records a line edit per key in mLineEdits, which the getParameters overloads read.
 * Check boxes and browse buttons carry the key as object name, so their slots can find the line
 * edit they write to.
 */
#include "zq/views/zq_setup_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
bool containsAny(const QString& aKey, std::initializer_list<const char*> aWords) {
  for (const char* word : aWords) {
    if (aKey.contains(QLatin1String(word), Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}
}  // namespace

SetupDialog::SetupDialog(QWidget* aParent)
    : QDialog(aParent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      mButtonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                      Qt::Horizontal, this)) {
  setObjectName(QStringLiteral("mSetupDialog"));
  connect(mButtonBox, SIGNAL(accepted()), this, SLOT(accept()));
  connect(mButtonBox, SIGNAL(rejected()), this, SLOT(reject()));
}

// An empty list leaves the dialog as it was and does not show it. Otherwise show returns at once,
// without waiting for the user's answer.
void SetupDialog::showDialog(const QVector<QPair<QString, QString>>& aParameters) {
  if (aParameters.isEmpty()) {
    return;
  }
  // The rows of an earlier call go with their layout; the button box stays.
  if (QLayout* old = layout()) {
    old->removeWidget(mButtonBox);
    // Copied first, because deleting a child changes the list that children() refers to. The old
    // layout must be gone before the new form is made, since Qt does not install a second layout
    // on a widget.
    const QObjectList rows = children();
    for (QObject* child : rows) {
      if (child != mButtonBox && child->isWidgetType()) {
        delete child;
      }
    }
    delete old;
  }
  auto* form = new QFormLayout(this);
  form->addRow(new QLabel(tr("Settings:"), this));
  // The earlier edits were deleted with their rows, so their pointers must go before anything
  // reads them.
  mLineEdits.clear();
  for (const auto& parameter : aParameters) {
    const QString& key = parameter.first;
    auto* edit = new QLineEdit(parameter.second);
    mLineEdits.append({key, edit});
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);
    rowLayout->addWidget(edit);
    // The first match wins: SetFilePath contains both file and set and gets the browse button.
    if (containsAny(key, {"path", "pfad", "file", "datei", "folder", "ordner"})) {
      auto* button = new QPushButton(QStringLiteral("..."), row);
      button->setMaximumWidth(25);
      button->setObjectName(key);
      rowLayout->addWidget(button);
      connect(button, SIGNAL(pressed()), this, SLOT(openFileDialog()));
    } else if (containsAny(key, {"activate", "aktiviere", "set"})) {
      auto* box = new QCheckBox(row);
      box->setObjectName(key);
      box->setMinimumWidth(25);
      // Set before the connection, so the original text, say TRUE, stays until the user toggles
      // the box.
      box->setChecked(parameter.second.contains(QLatin1String("true"), Qt::CaseInsensitive));
      rowLayout->addWidget(box);
      connect(box, SIGNAL(stateChanged(int)), this, SLOT(toogleStatus(int)));
      // Hidden but still in use: the edit stores the value that getParameters returns.
      edit->hide();
    }
    form->addRow(key + QStringLiteral(":"), row);
  }
  form->addRow(mButtonBox);
  setFixedWidth(mWidth);
  setSizeGripEnabled(false);
  show();
}

void SetupDialog::showDialog(const QMap<QString, QVariant>& aParameters) {
  QVector<QPair<QString, QString>> list;
  for (auto it = aParameters.cbegin(); it != aParameters.cend(); ++it) {
    list.append({it.key(), it.value().toString()});
  }
  showDialog(list);
}

// The rows follow the hash's own order, which is arbitrary; the QMap overload gives them sorted by
// key.
void SetupDialog::showDialog(const QHash<QString, QVariant>& aParameters) {
  QVector<QPair<QString, QString>> list;
  for (auto it = aParameters.cbegin(); it != aParameters.cend(); ++it) {
    list.append({it.key(), it.value().toString()});
  }
  showDialog(list);
}

bool SetupDialog::getParameters(QVector<QPair<QString, QString>>& aParameters) const {
  aParameters.clear();
  for (const auto& row : mLineEdits) {
    aParameters.append({row.first, row.second->text()});
  }
  return true;
}

// Values come back as strings whatever type went in, so 5 returns as "5". For a repeated key the
// later row wins, while the vector overload keeps both.
bool SetupDialog::getParameters(QMap<QString, QVariant>& aParameters) const {
  aParameters.clear();
  for (const auto& row : mLineEdits) {
    aParameters.insert(row.first, QVariant(row.second->text()));
  }
  return true;
}

bool SetupDialog::getParameters(QHash<QString, QVariant>& aParameters) const {
  aParameters.clear();
  for (const auto& row : mLineEdits) {
    aParameters.insert(row.first, QVariant(row.second->text()));
  }
  return true;
}

// The comparison is exact, and the first of several equal keys is used; nullptr when none fits.
QLineEdit* SetupDialog::lineEditOf(const QString& aKey) const {
  for (const auto& row : mLineEdits) {
    if (row.first == aKey) {
      return row.second;
    }
  }
  return nullptr;
}

void SetupDialog::toogleStatus(int) {
  auto* box = qobject_cast<QCheckBox*>(sender());
  if (box == nullptr) {
    return;
  }
  if (QLineEdit* edit = lineEditOf(box->objectName())) {
    edit->setText(box->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
  }
}

void SetupDialog::openFileDialog() {
  auto* button = qobject_cast<QPushButton*>(sender());
  if (button == nullptr) {
    return;
  }
  const QString key = button->objectName();
  // LogFolder opens the directory picker; a key with path or file but no folder word opens the
  // file picker.
  const QString path =
      containsAny(key, {"folder", "ordner"})
          ? QFileDialog::getExistingDirectory(this, QString(), QString(), QFileDialog::ShowDirsOnly)
          : QFileDialog::getOpenFileName(this, QString(), QString(), QString());
  if (QLineEdit* edit = lineEditOf(key)) {
    edit->setText(path);
  }
}
