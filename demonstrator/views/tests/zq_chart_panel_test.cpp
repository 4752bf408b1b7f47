// The QML chart panel over a ChartObject in a QQuickWidget, as the data view shows it: the 40 ms
// poll, point and line style, the selection marker and the PDF export rendered back to pixels.

#include "zq/views/zq_start_up.h"
#include "zq_chart_panel_fixture.h"

using namespace zq_test;
using zq::demonstrator_test::grabScreen;

class ChartPanelTest : public ChartPanelFixture {
  Q_OBJECT

 private slots:
  void init() { setUp(); }
  void cleanup() { tearDown(); }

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

#include "moc_zq_chart_panel_fixture.cpp"
#include "moc_zq_panel_driver.cpp"
#include "zq_chart_panel_test.moc"
