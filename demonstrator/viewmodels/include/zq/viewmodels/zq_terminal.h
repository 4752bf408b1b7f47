// The main window's status panel: a read-only, time-stamped log that slides open and shut.
// GUI thread only; texts from other threads reach print through queued signals.
#pragma once

#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QVariant>
#include <cstdint>

class Terminal : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit Terminal(QWidget* aParent = nullptr);

  void print(const QString& aText, bool aScrollToEnd);
  void write(const QByteArray& aData, bool aScrollToEnd);
  bool isExpanded() const { return mExpanded; }

 public slots:
  void onWidgetToggle(int aDuration = 125);
  void onWidgetHeightChange(QVariant aVariant);

 private:
  QPropertyAnimation* mAnimation = nullptr;
  bool mExpanded = false;
  int32_t mMaxLines = 200;
};
