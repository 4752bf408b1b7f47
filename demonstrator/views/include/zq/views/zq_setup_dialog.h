// A non-modal settings dialog built from key/value texts: one row per key with a text field
// and, by the words of the key, a file or folder picker or a check box. GUI thread only.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QLineEdit>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

class SetupDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SetupDialog(QWidget* aParent);

  void setWidth(int aWidth) { mWidth = aWidth; }
  void showDialog(const QVector<QPair<QString, QString>>& aParameters);
  void showDialog(const QMap<QString, QVariant>& aParameters);
  void showDialog(const QHash<QString, QVariant>& aParameters);
  bool getParameters(QVector<QPair<QString, QString>>& aParameters) const;
  bool getParameters(QMap<QString, QVariant>& aParameters) const;
  bool getParameters(QHash<QString, QVariant>& aParameters) const;

 private slots:
  void toogleStatus(int aStatus);
  void openFileDialog();

 private:
  QLineEdit* lineEditOf(const QString& aKey) const;

  QDialogButtonBox* mButtonBox;
  QVector<QPair<QString, QLineEdit*>> mLineEdits;
  int mWidth = 600;
};
