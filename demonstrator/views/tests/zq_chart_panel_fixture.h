#pragma once
// What the chart panel's tests share: the panel in a QQuickWidget over a ChartObject with a host
// standing in for the data view, its series and axes, real mouse input and pixel counts of what
// the screen shows. GUI thread only.

#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>
#include <cmath>
#include <memory>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_axis_fit.h"
#include "zq/viewmodels/zq_chart_object.h"
#include "zq/views/zq_parameter_panel.h"
#include "zq_chart_series.h"
#include "zq_panel_driver.h"

namespace zq_test {

constexpr int kPoints = 40;

// A profile over x 0 … 780 with y between 10 and 30: sparse enough that dots and a line differ
// by far in the pixels they cover.
inline QVector<QPointF> profile() {
  QVector<QPointF> points;
  for (int i = 0; i < kPoints; ++i) {
    points.append(QPointF(i * 20.0, 20.0 + 10.0 * std::sin(i * 0.4)));
  }
  return points;
}

inline bool near(QRgb aPixel, QColor aColour, int aTolerance = 40) {
  return std::abs(qRed(aPixel) - aColour.red()) <= aTolerance &&
         std::abs(qGreen(aPixel) - aColour.green()) <= aTolerance &&
         std::abs(qBlue(aPixel) - aColour.blue()) <= aTolerance;
}

inline int pixelsOf(const QImage& aImage, QColor aColour) {
  const QImage image = aImage.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      count += near(line[x], aColour) ? 1 : 0;
    }
  }
  return count;
}

inline const QColor kCurve(0xc8, 0xcd, 0x00);
inline const QColor kMarker(0xcd, 0x59, 0x00);

// A press, moves and a release with aButton held, as the window system delivers them.
inline void drag(QQuickWidget& aPanel, Qt::MouseButton aButton, QPoint aFrom, QPoint aTo,
                 int aSteps = 4) {
  QTest::mousePress(&aPanel, aButton, Qt::NoModifier, aFrom);
  for (int step = 1; step <= aSteps; ++step) {
    const QPoint at = aFrom + (aTo - aFrom) * step / aSteps;
    QMouseEvent move(QEvent::MouseMove, at, aPanel.mapToGlobal(at), Qt::NoButton, aButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&aPanel, &move);
  }
  QTest::mouseRelease(&aPanel, aButton, Qt::NoModifier, aTo);
}

inline void wheel(QQuickWidget& aPanel, QPoint aAt, int aDelta) {
  QWheelEvent event(aAt, aPanel.mapToGlobal(aAt), QPoint(), QPoint(0, aDelta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&aPanel, &event);
}

class ChartPanelFixture : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<QmlWarnings> mWarnings;
  std::unique_ptr<ChartObject> mChart;
  std::unique_ptr<PanelHost> mHost;
  std::unique_ptr<QQuickWidget> mPanel;
  int mTicks = 0;

  QQuickItem* root() { return mPanel->rootObject(); }
  QQuickItem* item(const char* aName) { return childNamed(root(), QString::fromLatin1(aName)); }
  QtCharts::QXYSeries* series(const char* aName) { return chartSeries(root(), aName); }
  QtCharts::QValueAxis* axis(const char* aName) {
    const Qt::Orientation orientation =
        qstrcmp(aName, "axisX") == 0 ? Qt::Horizontal : Qt::Vertical;
    for (QtCharts::QAbstractAxis* found : series("scatterSeries")->attachedAxes()) {
      if (found->orientation() == orientation) {
        return qobject_cast<QtCharts::QValueAxis*>(found);
      }
    }
    return nullptr;
  }
  bool zoomed() { return root()->property("isZoomed").toBool(); }
  QRectF plotArea() { return item("chartView")->property("plotArea").toRectF(); }
  // The widget point of plot-area fractions (0, 0 top left).
  QPoint inPlot(double aX, double aY) {
    const QRectF area = plotArea();
    return item("chartView")
        ->mapToScene(QPointF(area.x() + area.width() * aX, area.y() + area.height() * aY))
        .toPoint();
  }
  // What the screen shows of the panel, not what a render on request would draw.
  QImage grab() { return mPanel->screen()->grabWindow(mPanel->winId()).toImage(); }
  // Feeds one batch and waits until the shown series holds it; false after 5 s.
  bool feed(const QVector<QPointF>& aPoints, const char* aSeries) {
    mChart->clearData();
    mChart->setPoints(aPoints);
    return QTest::qWaitFor([&] { return series(aSeries)->count() == aPoints.size(); }, 5000);
  }
  bool waitForPixels(QColor aColour, int aAtLeast) {
    return QTest::qWaitFor([&] { return pixelsOf(grab(), aColour) >= aAtLeast; }, 5000);
  }
  // The axis holds [aMin, aMax] in whole steps of its labels' resolution, the smallest such step
  // (the chart object widens the bounds to that).
  static bool spans(const QtCharts::QValueAxis* aAxis, double aMin, double aMax) {
    const double resolution = AxisFit::resolutionOf(aAxis->labelFormat());
    const int intervals = std::max(aAxis->tickCount() - 1, 1);
    const double units = (aAxis->max() - aAxis->min()) / intervals / resolution;
    const double smaller = (std::round(units) - 1) * resolution * intervals;
    return aAxis->min() <= aMin && aAxis->max() >= aMax &&
           std::abs(units - std::round(units)) < 1e-6 &&
           (units < 1.5 || smaller < aMax - aMin + 2 * resolution);
  }
  bool axesFollowTheBounds() {
    return spans(axis("axisX"), mChart->getChartMinX(), mChart->getChartMaxX()) &&
           spans(axis("axisY"), mChart->getChartMinY(), mChart->getChartMaxY());
  }

 public slots:
  void onTick() { ++mTicks; }

 protected:
  void setUp() {
    mWarnings = std::make_unique<QmlWarnings>();
    mChart = std::make_unique<ChartObject>();
    mHost = std::make_unique<PanelHost>(500);
    ParameterPanel::registerResources();
    mPanel = std::make_unique<QQuickWidget>();
    mPanel->rootContext()->setContextProperty(QStringLiteral("chartObject"), mChart.get());
    mPanel->rootContext()->setContextProperty(QStringLiteral("mainWindow"), mHost.get());
    mPanel->setResizeMode(QQuickWidget::SizeRootObjectToView);
    mPanel->setSource(QUrl(Paths::qmlChartWidget));
    QCOMPARE(mPanel->status(), QQuickWidget::Ready);
    mChart->setEngine(mPanel.get());
    mPanel->resize(820, 480);
    mPanel->show();
    QVERIFY(QTest::qWaitForWindowExposed(mPanel.get()));
    QObject* timer = chartTimer(mPanel.get());
    QVERIFY(timer != nullptr);
    mTicks = 0;
    connect(timer, SIGNAL(triggered()), this, SLOT(onTick()));
    QVERIFY(series("scatterSeries") != nullptr && series("lineSeries") != nullptr &&
            series("selectionSeries") != nullptr);
  }

  void tearDown() {
    // The items go while the context objects still live (as the data view does it).
    if (mPanel) {
      mPanel->setSource(QUrl());
    }
    mPanel.reset();
    mHost.reset();
    mChart.reset();
    const QStringList warnings = QmlWarnings::sRecorded();
    mWarnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }
};

}  // namespace zq_test
