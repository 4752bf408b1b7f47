/*
 * Answers two of the questions a tool bar puts to its style, the extension button's width and its
 * icon on a horizontal bar, and leaves the others to Fusion through QProxyStyle.
 */
#include "zq_tool_bar_style.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleFactory>

ToolBarStyle::ToolBarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

ToolBarStyle* ToolBarStyle::instance() {
  // The QPointer turns null when the application deletes its child, so a later call builds a new
  // style instead of returning a dangling pointer.
  static QPointer<ToolBarStyle> sInstance;
  if (sInstance.isNull()) {
    sInstance = new ToolBarStyle;
    sInstance->setParent(QCoreApplication::instance());
  }
  return sInstance.data();
}

int ToolBarStyle::pixelMetric(PixelMetric aMetric, const QStyleOption* aOption,
                              const QWidget* aWidget) const {
  if (aMetric == PM_ToolBarExtensionExtent) {
    return sExtensionExtent;
  }
  return QProxyStyle::pixelMetric(aMetric, aOption, aWidget);
}

QIcon ToolBarStyle::standardIcon(StandardPixmap aIcon, const QStyleOption* aOption,
                                 const QWidget* aWidget) const {
  if (aIcon != SP_ToolBarHorizontalExtensionButton) {
    return QProxyStyle::standardIcon(aIcon, aOption, aWidget);
  }
  // Two chevrons, drawn at twice the size for high-density screens.
  QPixmap chevrons(32, 32);
  chevrons.fill(Qt::transparent);
  QPainter painter(&chevrons);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(235, 235, 235), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const int left : {6, 17}) {
    painter.drawPolyline(QPolygon({QPoint(left, 7), QPoint(left + 8, 16), QPoint(left, 25)}));
  }
  painter.end();
  // Set after drawing, so the coordinates above are real pixels; the 32 pixels then cover 16
  // logical ones.
  chevrons.setDevicePixelRatio(2.0);
  return QIcon(chevrons);
}
