/*
 * Holds the points, bounds and label format of a chart behind one mutex and hands them to Qt
 * Charts on demand. The bulk setters fill the points, widen the bounds and clear mUpdated to mark
 * the chart as changed; updateSeries then copies the state under the lock and fills the series
 * outside it, and does nothing while mUpdated is set. Fitting the axes is a separate call,
 * applyBounds, which pads the vertical bounds and moves an axis only when its present range no
 * longer serves. The selection line has its own points and flag.
 */
#include "zq/viewmodels/zq_chart_object.h"

#include <QMetaType>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>
#include <cmath>

#include "zq/viewmodels/zq_axis_fit.h"

namespace {
// Empty bounds: the first point sets all four.
constexpr double kEmptyMin = 999999;
// The minimum above the maximum marks the bounds as empty, which applyRange tests.
constexpr double kEmptyMax = -999999;
// The chart panel's ticks per axis where their labels fit.
constexpr int kMostTicks = 16;

void registerChartTypes() {
  static const bool registered = [] {
    qRegisterMetaType<QtCharts::QAbstractSeries*>("QAbstractSeries*");
    qRegisterMetaType<QtCharts::QAbstractAxis*>("QAbstractAxis*");
    return true;
  }();
  (void)registered;
}

// Swaps the whole list in one call instead of point by point; null or a series that is not a
// QXYSeries is ignored.
void replaceSeriesPoints(QtCharts::QAbstractSeries* aSeries, const QVector<QPointF>& aPoints) {
  if (auto* series = qobject_cast<QtCharts::QXYSeries*>(aSeries)) {
    series->replace(aPoints);
  }
}

// The axis announces every format set, changed or not, and the chart then lays out anew.
void applyLabelFormat(QtCharts::QAbstractAxis* aAxis, const QString& aFormat) {
  auto* axis = qobject_cast<QtCharts::QValueAxis*>(aAxis);
  if (axis != nullptr && axis->labelFormat() != aFormat) {
    axis->setLabelFormat(aFormat);
  }
}

// A live profile's bounds move by a unit or two with every push, and every range change lays the
// chart out again: an axis on the fitted ticks that still holds the bounds in whole label steps,
// not much wider than the fitted range, stays where it is.
bool keeps(const QtCharts::QValueAxis& aAxis, const SAxisRange& aFitted, double aMin, double aMax,
           double aResolution) {
  // Example with 11 fitted ticks for 0 to 100 at resolution 1: an axis at 0 to 110 has steps of 11
  // units and a span under 150, so it stays; at 0 to 105 the steps are 10.5 and it is fitted
  // again.
  constexpr double kKeptWidening = 1.5;
  const double span = aAxis.max() - aAxis.min();
  const double units = span / (aFitted.ticks - 1) / aResolution;
  return aAxis.tickCount() == aFitted.ticks && aAxis.min() <= aMin && aAxis.max() >= aMax &&
         std::abs(units - std::round(units)) < 1e-6 &&
         span <= (aFitted.max - aFitted.min) * kKeptWidening;
}

void applyRange(QtCharts::QAbstractAxis* aAxis, Qt::Orientation aOrientation, double aMin,
                double aMax, const QString& aFormat, double aLength) {
  auto* axis = qobject_cast<QtCharts::QValueAxis*>(aAxis);
  if (axis == nullptr) {
    return;
  }
  // Empty bounds (no point yet) leave the axis where it is; its labels still have to fit.
  const bool empty = !(aMax >= aMin);
  const SAxisRange range =
      AxisFit::fit(empty ? axis->min() : aMin, empty ? axis->max() : aMax, aFormat, kMostTicks,
                   aOrientation, axis->labelsFont(), aLength);
  if (!empty && keeps(*axis, range, aMin, aMax, AxisFit::resolutionOf(aFormat))) {
    return;
  }
  if (axis->tickCount() != range.ticks) {
    axis->setTickCount(range.ticks);
  }
  if (axis->min() != range.min || axis->max() != range.max) {
    axis->setRange(range.min, range.max);
  }
}
}  // namespace

ChartObject::ChartObject(QObject* aParent) : QObject(aParent) { registerChartTypes(); }

void ChartObject::setEngine(QQuickWidget* aEngine) { mEngine = aEngine; }

bool ChartObject::isLegendVisisble() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mLegendVisible;
}

void ChartObject::setLegendVisisble(bool aState) {
  std::lock_guard<std::mutex> lock(mMutex);
  mLegendVisible = aState;
}

// The caller holds mMutex; std::mutex cannot be taken twice by one thread, so neither this nor
// addPointLocked may lock it.
void ChartObject::clearBoundsLocked() {
  mChartMinX = kEmptyMin;
  mChartMaxX = kEmptyMax;
  mChartMinY = kEmptyMin;
  mChartMaxY = kEmptyMax;
}

void ChartObject::clearData() {
  std::lock_guard<std::mutex> lock(mMutex);
  mPoints.clear();
  clearBoundsLocked();
  mUpdated = false;
}

void ChartObject::setAxisFloatFormat(bool aFloatingPoint, int aPrecision) {
  std::lock_guard<std::mutex> lock(mMutex);
  // arg() fills only %1, so precision 3 gives "%.3f  "; the integer format ignores aPrecision.
  mLabelFormat =
      aFloatingPoint ? QStringLiteral("%.%1f  ").arg(aPrecision) : QStringLiteral("%d  ");
  mUpdated = false;
}

// Limit 0 drops points with y 0 and keeps all others; any other limit keeps y 0 but drops a point
// with either coordinate outside plus or minus the limit. A dropped point leaves the bounds alone.
void ChartObject::addPointLocked(QPointF aPoint, double aLimitValue) {
  const double x = aPoint.x();
  const double y = aPoint.y();
  if (aLimitValue == 0) {
    if (y == 0) {
      return;
    }
  } else if (x < -aLimitValue || x > aLimitValue || y < -aLimitValue || y > aLimitValue) {
    return;
  }
  mPoints.append(aPoint);
  mChartMinX = std::min(mChartMinX, x);
  mChartMaxX = std::max(mChartMaxX, x);
  mChartMinY = std::min(mChartMinY, y);
  mChartMaxY = std::max(mChartMaxY, y);
}

// Leaves mUpdated as it is, so a caller adding point by point ends with setUpdated(false) to have
// them shown.
void ChartObject::setPoint(QPointF aPoint, double aLimitValue) {
  std::lock_guard<std::mutex> lock(mMutex);
  addPointLocked(aPoint, aLimitValue);
}

void ChartObject::setPoints(QVector<QPointF> aPoints, double aLimitValue) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const QPointF& point : aPoints) {
    addPointLocked(point, aLimitValue);
  }
  mUpdated = false;
}

void ChartObject::replacePoints(const QVector<QPointF>& aPoints, double aLimitValue) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Clearing and refilling under one lock keeps updateSeries from copying a half-filled list.
  mPoints.clear();
  clearBoundsLocked();
  for (const QPointF& point : aPoints) {
    addPointLocked(point, aLimitValue);
  }
  mUpdated = false;
}

void ChartObject::setSelectionPoint(QPointF aPoint) {
  std::lock_guard<std::mutex> lock(mMutex);
  mSelectionPoints.clear();
  // One point per unit of y, the maximum excluded: bounds 10 to 13 give 10, 11 and 12. Empty
  // bounds give none.
  for (double y = mChartMinY; y < mChartMaxY; y += 1) {
    mSelectionPoints.append(QPointF(aPoint.x(), y));
  }
  mSelectionUpdated = false;
}

void ChartObject::onPointSelected(double aX, double aY) { emit pointSelected(QPointF(aX, aY)); }

bool ChartObject::isUpdated() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mUpdated;
}

void ChartObject::setUpdated(bool aState) {
  std::lock_guard<std::mutex> lock(mMutex);
  mUpdated = aState;
}

void ChartObject::updateSeries(QtCharts::QAbstractSeries* aSeries, QtCharts::QAbstractAxis* aAxisX,
                               QtCharts::QAbstractAxis* aAxisY) {
  if (aSeries == nullptr) {
    return;
  }
  // Emitted before the lock is taken: a directly connected slot may call replacePoints, which
  // locks mMutex itself, and its points still go into this push.
  emit aboutToPoll();
  QVector<QPointF> points;
  QString format;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mUpdated) {
      return;
    }
    // Set together with the copy: a change made after the lock is released clears the flag again
    // and goes out with the next call.
    mUpdated = true;
    points = mPoints;
    format = mLabelFormat;
  }
  applyLabelFormat(aAxisX, format);
  applyLabelFormat(aAxisY, format);
  replaceSeriesPoints(aSeries, points);
}

void ChartObject::updateSelectionSeries(QtCharts::QAbstractSeries* aSeries) {
  if (aSeries == nullptr) {
    return;
  }
  QVector<QPointF> points;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSelectionUpdated) {
      return;
    }
    mSelectionUpdated = true;
    points = mSelectionPoints;
  }
  replaceSeriesPoints(aSeries, points);
}

void ChartObject::applyBounds(QtCharts::QAbstractAxis* aAxisX, QtCharts::QAbstractAxis* aAxisY,
                              double aPlotWidth, double aPlotHeight) {
  QString format;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    format = mLabelFormat;
  }
  applyRange(aAxisX, Qt::Horizontal, getChartMinX(), getChartMaxX(), format, aPlotWidth);
  applyRange(aAxisY, Qt::Vertical, getChartMinY(), getChartMaxY(), format, aPlotHeight);
}

double ChartObject::getChartMinX() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mChartMinX;
}

double ChartObject::getChartMaxX() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mChartMaxX;
}

double ChartObject::getChartMinY() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mChartMinY == 0) {
    return 0;
  }
  // Pads by a quarter of the span: 100 to 200 becomes 75 to 225. Empty bounds stay empty, as the
  // padded minimum of 499999.5 is still above the maximum of -499999.5.
  return mChartMinY - std::abs(mChartMaxY - mChartMinY) * 0.25;
}

double ChartObject::getChartMaxY() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mChartMaxY + std::abs(mChartMaxY - mChartMinY) * 0.25;
}

bool ChartObject::isLineChartActive() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mLineChartActive;
}

void ChartObject::setLineChartActive(bool aState) {
  std::lock_guard<std::mutex> lock(mMutex);
  mLineChartActive = aState;
  mUpdated = true;
}

bool ChartObject::exportToPdf(QString aFilename) {
  if (mEngine == nullptr || aFilename.isEmpty()) {
    return false;
  }
  const QPixmap pixmap = mEngine->grab();
  if (!pixmap.isNull()) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(aFilename);
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    const QPixmap scaled =
        pixmap.scaled(page.width(), page.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Declared after the printer, so it is destroyed first and ends the page before the printer
    // goes. The format and file name must be set before painting begins.
    QPainter painter(&printer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, scaled);
  }
  return true;
}
