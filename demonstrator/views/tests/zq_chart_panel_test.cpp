// The QML chart panel over a ChartObject in a QQuickWidget, as the data view shows it: the
// 40 ms poll, point and line style, zoom by rubber band, wheel and middle button, panning and
// the value tooltip, driven by real mouse events; the PDF export rendered back to pixels.

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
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
#include "zq/viewmodels/zq_chart_object.h"
#include "zq/views/zq_parameter_panel.h"
#include "zq/views/zq_start_up.h"
#include "zq_panel_driver.h"

using namespace zq_test;
using zq::demonstrator_test::grabScreen;

namespace {

constexpr int kPoints = 40;

// A profile over x 0 … 780 with y between 10 and 30: sparse enough that dots and a line differ
// by far in the pixels they cover.
QVector<QPointF> profile() {
  QVector<QPointF> points;
  for (int i = 0; i < kPoints; ++i) {
    points.append(QPointF(i * 20.0, 20.0 + 10.0 * std::sin(i * 0.4)));
  }
  return points;
}

bool near(QRgb aPixel, QColor aColour, int aTolerance = 40) {
  return std::abs(qRed(aPixel) - aColour.red()) <= aTolerance &&
         std::abs(qGreen(aPixel) - aColour.green()) <= aTolerance &&
         std::abs(qBlue(aPixel) - aColour.blue()) <= aTolerance;
}

int pixelsOf(const QImage& aImage, QColor aColour) {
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

const QColor kCurve(0xc8, 0xcd, 0x00);
const QColor kMarker(0xcd, 0x59, 0x00);

// A press, moves and a release with aButton held, as the window system delivers them.
void drag(QQuickWidget& aPanel, Qt::MouseButton aButton, QPoint aFrom, QPoint aTo, int aSteps = 4) {
  QTest::mousePress(&aPanel, aButton, Qt::NoModifier, aFrom);
  for (int step = 1; step <= aSteps; ++step) {
    const QPoint at = aFrom + (aTo - aFrom) * step / aSteps;
    QMouseEvent move(QEvent::MouseMove, at, aPanel.mapToGlobal(at), Qt::NoButton, aButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&aPanel, &move);
  }
  QTest::mouseRelease(&aPanel, aButton, Qt::NoModifier, aTo);
}

void wheel(QQuickWidget& aPanel, QPoint aAt, int aDelta) {
  QWheelEvent event(aAt, aPanel.mapToGlobal(aAt), QPoint(), QPoint(0, aDelta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&aPanel, &event);
}

}  // namespace

class ChartPanelTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QmlWarnings> mWarnings;
  std::unique_ptr<ChartObject> mChart;
  std::unique_ptr<PanelHost> mHost;
  std::unique_ptr<QQuickWidget> mPanel;
  int mTicks = 0;

  QQuickItem* root() { return mPanel->rootObject(); }
  QQuickItem* item(const char* aName) { return childNamed(root(), QString::fromLatin1(aName)); }
  // The chart view does not parent its series and axes to itself: they are asked of it.
  QtCharts::QXYSeries* series(const char* aName) {
    QQuickItem* view = item("chartView");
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
  QImage grab() { return mPanel->grabFramebuffer(); }
  // Feeds one batch and waits until the shown series holds it; false after 5 s.
  bool feed(const QVector<QPointF>& aPoints, const char* aSeries) {
    mChart->clearData();
    mChart->setPoints(aPoints);
    return QTest::qWaitFor([&] { return series(aSeries)->count() == aPoints.size(); }, 5000);
  }
  bool waitForPixels(QColor aColour, int aAtLeast) {
    return QTest::qWaitFor([&] { return pixelsOf(grab(), aColour) >= aAtLeast; }, 5000);
  }
  bool axesFollowTheBounds() {
    return axis("axisX")->min() == mChart->getChartMinX() &&
           axis("axisX")->max() == mChart->getChartMaxX() &&
           axis("axisY")->min() == mChart->getChartMinY() &&
           axis("axisY")->max() == mChart->getChartMaxY();
  }

 public slots:
  void onTick() { ++mTicks; }

 private slots:
  void init() {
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
    QObject* timer = root()->findChild<QObject*>(QStringLiteral("refreshTimer"));
    QVERIFY(timer != nullptr);
    mTicks = 0;
    connect(timer, SIGNAL(triggered()), this, SLOT(onTick()));
    QVERIFY(series("scatterSeries") != nullptr && series("lineSeries") != nullptr &&
            series("selectionSeries") != nullptr);
  }

  void cleanup() {
    mChart->setEngine(nullptr);
    // The items go while the context objects still live (as the data view does it).
    mPanel->setSource(QUrl());
    mPanel.reset();
    mHost.reset();
    mChart.reset();
    const QStringList warnings = QmlWarnings::sRecorded();
    mWarnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }

  // A batch reaches the series at the first or second tick after it is complete, the axes take
  // its bounds, and nothing more is pushed while no new batch comes.
  void aBatchIsDrawnWithinTwoPollsAndSetsTheAxes() {
    QTRY_VERIFY_WITH_TIMEOUT(mTicks > 0, 5000);
    mChart->clearData();
    mChart->setPoints(profile());
    const int ticksBefore = mTicks;
    QTRY_VERIFY_WITH_TIMEOUT(series("scatterSeries")->count() == kPoints, 5000);
    QVERIFY2(mTicks - ticksBefore <= 2, qPrintable(QString::number(mTicks - ticksBefore)));
    QCOMPARE(series("scatterSeries")->pointsVector(), profile());
    QCOMPARE(series("lineSeries")->count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(axesFollowTheBounds(), 5000);
    QCOMPARE(axis("axisX")->max(), 780.0);
    QVERIFY(waitForPixels(kCurve, 30));

    // The series is not replaced again while the chart object has nothing new.
    QSignalSpy replaced(series("scatterSeries"), &QtCharts::QXYSeries::pointsReplaced);
    const int ticksNow = mTicks;
    QTRY_VERIFY_WITH_TIMEOUT(mTicks >= ticksNow + 3, 5000);
    QCOMPARE(replaced.count(), 0);
    grabScreen(QStringLiteral("chart_points"));
  }

  // The style button: a real click switches to the line, which the next batch fills, and back.
  void theStyleButtonSwitchesBetweenPointsAndLine() {
    QVERIFY(feed(profile(), "scatterSeries"));
    QVERIFY(waitForPixels(kCurve, 30));
    const int dots = pixelsOf(grab(), kCurve);

    QTest::mouseClick(mPanel.get(), Qt::LeftButton, Qt::NoModifier, pointOf(item("styleButton")));
    QTRY_VERIFY_WITH_TIMEOUT(root()->property("lineStyle").toBool(), 5000);
    QVERIFY(mChart->isLineChartActive());
    QVERIFY(feed(profile(), "lineSeries"));
    QVERIFY2(
        waitForPixels(kCurve, dots * 3),
        qPrintable(QStringLiteral("dots %1, line %2").arg(dots).arg(pixelsOf(grab(), kCurve))));
    grabScreen(QStringLiteral("chart_line"));

    QTest::mouseClick(mPanel.get(), Qt::LeftButton, Qt::NoModifier, pointOf(item("styleButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!root()->property("lineStyle").toBool(), 5000);
    QVERIFY(!mChart->isLineChartActive());
  }

  // A rubber band zooms into what it spans; the axes stay there while batches keep coming,
  // until Reset Zoom gives them the bounds again.
  void aRubberBandZoomsUntilReset() {
    QVERIFY(feed(profile(), "scatterSeries"));
    QTRY_VERIFY_WITH_TIMEOUT(axesFollowTheBounds(), 5000);
    QVERIFY(!item("resetZoomButton")->isVisible());
    drag(*mPanel, Qt::LeftButton, inPlot(0.25, 0.25), inPlot(0.5, 0.75));
    QTRY_VERIFY_WITH_TIMEOUT(zoomed(), 5000);
    // x 195 … 390 (a quarter to a half of 0 … 780), within a pixel's rounding.
    QVERIFY2(
        std::abs(axis("axisX")->min() - 195) < 5 && std::abs(axis("axisX")->max() - 390) < 5,
        qPrintable(QStringLiteral("%1 … %2").arg(axis("axisX")->min()).arg(axis("axisX")->max())));
    QVERIFY(!item("valueTooltip")->isVisible());
    QVERIFY(feed(profile(), "scatterSeries"));
    QVERIFY(std::abs(axis("axisX")->max() - 390) < 5);
    QTRY_VERIFY_WITH_TIMEOUT(item("resetZoomButton")->isVisible(), 5000);
    QVERIFY(waitForPixels(kCurve, 10));
    grabScreen(QStringLiteral("chart_zoomed"));

    QTest::mouseClick(mPanel.get(), Qt::LeftButton, Qt::NoModifier,
                      pointOf(item("resetZoomButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!zoomed(), 5000);
    QVERIFY(axesFollowTheBounds());
  }

  void theWheelZoomsAroundThePointerAndTheMiddleButtonResets() {
    QVERIFY(feed(profile(), "scatterSeries"));
    QTRY_VERIFY_WITH_TIMEOUT(axesFollowTheBounds(), 5000);
    const QPoint centre = inPlot(0.5, 0.5);
    wheel(*mPanel, centre, 120);
    QTRY_VERIFY_WITH_TIMEOUT(zoomed(), 5000);
    const double span = axis("axisX")->max() - axis("axisX")->min();
    QVERIFY2(std::abs(span - 780 / 1.25) < 5, qPrintable(QString::number(span)));
    QVERIFY(std::abs((axis("axisX")->max() + axis("axisX")->min()) / 2 - 390) < 5);
    wheel(*mPanel, centre, -120);
    QTRY_VERIFY(std::abs(axis("axisX")->max() - axis("axisX")->min() - 780) < 5);

    wheel(*mPanel, centre, 120);
    QTest::mousePress(mPanel.get(), Qt::MiddleButton, Qt::NoModifier, centre);
    QTest::mouseRelease(mPanel.get(), Qt::MiddleButton, Qt::NoModifier, centre);
    QTRY_VERIFY_WITH_TIMEOUT(!zoomed(), 5000);
    QVERIFY(axesFollowTheBounds());
  }

  // The right button drags the axes one unit per pixel; the view stays where it was put.
  void theRightButtonPans() {
    QVERIFY(feed(profile(), "scatterSeries"));
    QTRY_VERIFY_WITH_TIMEOUT(axesFollowTheBounds(), 5000);
    const double minX = axis("axisX")->min();
    const double minY = axis("axisY")->min();
    const QPoint from = inPlot(0.5, 0.5);
    drag(*mPanel, Qt::RightButton, from, from + QPoint(40, -12));
    QCOMPARE(axis("axisX")->min(), minX - 40);
    QCOMPARE(axis("axisY")->min(), minY - 12);
    const int ticksNow = mTicks;
    mChart->setUpdated(false);
    QTRY_VERIFY_WITH_TIMEOUT(mTicks >= ticksNow + 3, 5000);
    QCOMPARE(axis("axisX")->min(), minX - 40);
    QVERIFY(zoomed());
  }

  // A click shows the values under the pointer and reports them; a drag of up to 5 px zooms
  // nothing and shows them only when the pointer kept its column.
  void aClickShowsAndReportsTheValuesUnderThePointer_data() {
    QTest::addColumn<bool>("floating");
    QTest::addColumn<QPoint>("movement");
    QTest::addColumn<bool>("shown");
    QTest::newRow("click, whole numbers") << false << QPoint(0, 0) << true;
    QTest::newRow("click, three decimals") << true << QPoint(0, 0) << true;
    QTest::newRow("5 px down") << false << QPoint(0, 5) << true;
    QTest::newRow("3 px right") << false << QPoint(3, 0) << false;
  }
  void aClickShowsAndReportsTheValuesUnderThePointer() {
    QFETCH(bool, floating);
    QFETCH(QPoint, movement);
    QFETCH(bool, shown);
    mChart->setAxisFloatFormat(floating);
    QVERIFY(feed(profile(), "scatterSeries"));
    QTRY_VERIFY_WITH_TIMEOUT(axesFollowTheBounds(), 5000);
    QSignalSpy picked(mChart.get(), &ChartObject::pointSelected);
    const QPoint at = inPlot(0.5, 0.5);
    if (movement.isNull()) {
      QTest::mouseClick(mPanel.get(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
      drag(*mPanel, Qt::LeftButton, at, at + movement, 1);
    }
    QVERIFY(!zoomed());
    QCOMPARE(item("valueTooltip")->isVisible(), shown);
    QCOMPARE(picked.count(), shown ? 1 : 0);
    if (!shown) {
      return;
    }
    // The middle of the plot area: x 390, y (5 + 35) / 2 = 20 within a pixel.
    const QPointF value = picked.front().front().toPointF();
    QVERIFY2(std::abs(value.x() - 390) < 2 && std::abs(value.y() - 20) < 0.2,
             qPrintable(QStringLiteral("%1, %2").arg(value.x()).arg(value.y())));
    const int decimals = floating ? 3 : 0;
    QCOMPARE(item("tooltipText")->property("text").toString(),
             QStringLiteral("x: %1, y: %2")
                 .arg(value.x(), 0, 'f', decimals)
                 .arg(value.y(), 0, 'f', decimals));
    QVERIFY(item("pointMarker")->isVisible());
    grabScreen(QStringLiteral("chart_tooltip"));
  }

  void theSelectionMarkerIsDrawn() {
    QVERIFY(feed(profile(), "scatterSeries"));
    QCOMPARE(pixelsOf(grab(), kMarker), 0);
    mChart->setSelectionPoint(QPointF(400, 0));
    QTRY_VERIFY_WITH_TIMEOUT(series("selectionSeries")->count() > 10, 5000);
    QVERIFY(waitForPixels(kMarker, 100));
  }

  // The exported page shows the curve: rendered back with pdftoppm, it holds the curve's colour.
  void theExportedPdfShowsTheCurve() {
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) {
      if (qEnvironmentVariable("CI") == QLatin1String("true")) {
        QFAIL("pdftoppm (poppler-utils) is missing: scripts/setup installs it");
      }
      QSKIP("pdftoppm (poppler-utils) is not installed");
    }
    QVERIFY(feed(profile(), "scatterSeries"));
    QVERIFY(waitForPixels(kCurve, 30));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    QVERIFY(mChart->exportToPdf(pdf));
    QProcess render;
    render.start(pdftoppm,
                 {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                  QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(15000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page(dir.filePath(QStringLiteral("page.png")));
    QVERIFY(!page.isNull());
    QVERIFY2(pixelsOf(page, kCurve) >= 10, qPrintable(QString::number(pixelsOf(page, kCurve))));
    // The grab fills the page's width: the chart's background reaches across it.
    const int row = page.height() / 10;
    QVERIFY(near(page.pixel(page.width() / 10, row), QColor(0x2a, 0x2a, 0x2a), 30));
    QVERIFY(near(page.pixel(page.width() * 9 / 10, row), QColor(0x2a, 0x2a, 0x2a), 30));
  }
};

int main(int argc, char** argv) {
  keepSoftwareGlDriverLoaded();
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale::c());
  ChartPanelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "moc_zq_panel_driver.cpp"
#include "zq_chart_panel_test.moc"
