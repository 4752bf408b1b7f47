/*
 * Appends timestamped lines to a read-only text view and slides that view open or shut by
 * animating its maximum height. Bytes enter through write, which decodes them and passes the text
 * to print; a toggle starts an animation whose values come back through onWidgetHeightChange.
 */
#include "zq/viewmodels/zq_terminal.h"

#include <QScrollBar>
#include <QTime>

#include "zq/models/zq_constants.h"

Terminal::Terminal(QWidget* aParent) : QPlainTextEdit(aParent) {
  setMaximumBlockCount(1000);
  QPalette colours = palette();
  colours.setBrush(QPalette::All, QPalette::Base, Styles::sBlackColorKorvane);
  colours.setBrush(QPalette::All, QPalette::Text, Styles::sGreenColorKorvane);
  setPalette(colours);
  setReadOnly(true);
}

void Terminal::print(const QString& aText, bool aScrollToEnd) {
  if (blockCount() > mMaxLines) {
    clear();
  }
  appendPlainText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) +
                  QStringLiteral(":  ") + aText);
  if (aScrollToEnd) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  }
}

void Terminal::write(const QByteArray& aData, bool aScrollToEnd) {
  // The text ends at the first zero byte, so "ab\0cd" prints "ab"; without one, indexOf gives -1
  // and the whole array is decoded.
  const int end = aData.indexOf('\0');
  print(QString::fromUtf8(end < 0 ? aData : aData.left(end)), aScrollToEnd);
}

void Terminal::onWidgetToggle(int aDuration) {
  // A child: a terminal closed before the slide ends takes it along.
  mAnimation = new QPropertyAnimation(this, "maximumHeight", this);
  mAnimation->setDuration(aDuration);
  mAnimation->setStartValue(mExpanded ? 300 : 0);
  mAnimation->setEndValue(mExpanded ? 0 : 300);
  mExpanded = !mExpanded;
  connect(mAnimation, SIGNAL(valueChanged(QVariant)), this, SLOT(onWidgetHeightChange(QVariant)));
  mAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Terminal::onWidgetHeightChange(QVariant aVariant) {
  const int height = aVariant.isNull() ? 0 : aVariant.toInt();
  if (!aVariant.isNull()) {
    setMaximumHeight(height);
  }
  // Height 0 hides the widget, and so does a null value, which leaves the maximum height alone.
  setVisible(height != 0);
}
