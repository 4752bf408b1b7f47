// ChartObject: the points and bounds of one sensor tab's profile chart, polled by the QML chart
// panel (context property "chartObject"), which pushes them into its series when a push is pending.
// Thread-safe: the data view model feeds it from the GUI thread (selections, point clouds) and
// from its refresh thread (the newest profile) while the panel polls it on the GUI thread; every
// member below mMutex is guarded by it. No wait is ever made under mMutex, and the series are
// filled outside it, from a copy.
#pragma once

#include <QObject>
#include <QPointF>
#include <QQuickWidget>
#include <QString>
#include <QVector>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QAbstractSeries>
#include <mutex>

class ChartObject : public QObject {
  Q_OBJECT

 public:
  explicit ChartObject(QObject* aParent = nullptr);

 signals:
  void pointSelected(QPointF aPoint);
  // Emitted by updateSeries on the polling (GUI) thread before it looks for pending points, with
  // mMutex not held: a feeder connected directly hands over its newest data for this very push.
  void aboutToPoll();

 public slots:
  // The widget that exportToPdf grabs; borrowed, it must outlive the chart object or be reset.
  void setEngine(QQuickWidget* aEngine);
  // The panel calls the getter under exactly this name.
  bool isLegendVisisble();
  void setLegendVisisble(bool aState);

  void clearData();
  void setAxisFloatFormat(bool aFloatingPoint, int aPrecision = 3);
  // With aLimitValue 0 a point whose y is 0 is skipped (no sample); otherwise a point outside
  // ±aLimitValue in x or y is. Leaves the pending flag alone: the feeder clears it per batch.
  void setPoint(QPointF aPoint, double aLimitValue = 0);
  // The whole batch under one lock, then marked pending: a poll sees all of it or none.
  void setPoints(QVector<QPointF> aPoints, double aLimitValue = 0);
  // clearData and setPoints under one lock: a poll from another thread never sees the chart
  // emptied in between.
  void replacePoints(const QVector<QPointF>& aPoints, double aLimitValue = 0);
  // A vertical marker line at aPoint.x() over the y bounds, one point per unit.
  void setSelectionPoint(QPointF aPoint);
  void onPointSelected(double aX, double aY);

  bool isUpdated();
  void setUpdated(bool aState);
  // Push the pending points into aSeries (a QXYSeries) with the label format of both axes
  // (QValueAxis); nothing when no push is pending or aSeries is null.
  void updateSeries(QtCharts::QAbstractSeries* aSeries, QtCharts::QAbstractAxis* aAxisX,
                    QtCharts::QAbstractAxis* aAxisY);
  void updateSelectionSeries(QtCharts::QAbstractSeries* aSeries);

  // Sets both axes (QValueAxis) to the bounds below, widened to whole label steps (AxisFit) on
  // at most 16 ticks, fewer where their labels would not fit the plot area of aPlotWidth x
  // aPlotHeight pixels (0: no limit). Each axis changes in one range change, and only what
  // differs is set: every change lays the whole chart out again, labels measured anew. An axis
  // that still holds the bounds on those ticks in whole steps, at most half again as wide as
  // the fitted range, stays.
  void applyBounds(QtCharts::QAbstractAxis* aAxisX, QtCharts::QAbstractAxis* aAxisY,
                   double aPlotWidth = 0, double aPlotHeight = 0);

  double getChartMinX();
  double getChartMaxX();
  // The y bounds with a quarter of their span as margin (none below a minimum of 0).
  double getChartMinY();
  double getChartMaxY();

  bool isLineChartActive();
  void setLineChartActive(bool aState);
  // Grabs the engine widget into a PDF page; false without an engine or a file name.
  bool exportToPdf(QString aFilename);

 private:
  // Callers of the *Locked helpers hold mMutex.
  void clearBoundsLocked();
  void addPointLocked(QPointF aPoint, double aLimitValue);

  QQuickWidget* mEngine = nullptr;  // GUI thread only
  std::mutex mMutex;
  bool mLegendVisible = false;
  double mChartMinX = 0;
  double mChartMaxX = 150;
  double mChartMinY = 0;
  double mChartMaxY = 20;
  QVector<QPointF> mPoints;
  QVector<QPointF> mSelectionPoints;
  QString mLabelFormat = QStringLiteral("%d  ");
  bool mUpdated = true;  // false: the panel's profile series has still to fetch mPoints
  bool mSelectionUpdated = true;
  bool mLineChartActive = false;
};
