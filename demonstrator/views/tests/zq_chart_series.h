#pragma once
// The chart panel's series and poll timer, asked of its QML items (the chart view does not parent
// its series to itself). GUI thread only.

#include <QQuickItem>
#include <QQuickWidget>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QXYSeries>

inline QtCharts::QXYSeries* chartSeries(QQuickItem* aRoot, const char* aName) {
  QQuickItem* view = aRoot == nullptr ? nullptr : aRoot->findChild<QQuickItem*>("chartView");
  if (view == nullptr) {
    return nullptr;
  }
  const int count = view->property("count").toInt();
  for (int index = 0; index < count; ++index) {
    QtCharts::QAbstractSeries* found = nullptr;
    QMetaObject::invokeMethod(view, "series", Q_RETURN_ARG(QtCharts::QAbstractSeries*, found),
                              Q_ARG(int, index));
    if (found != nullptr && found->objectName() == QLatin1String(aName)) {
      return qobject_cast<QtCharts::QXYSeries*>(found);
    }
  }
  return nullptr;
}

inline QObject* chartTimer(QQuickWidget* aPanel) {
  QQuickItem* root = aPanel->rootObject();
  return root == nullptr ? nullptr : root->findChild<QObject*>(QStringLiteral("refreshTimer"));
}
