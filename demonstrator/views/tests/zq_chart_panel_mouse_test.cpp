// The QML chart panel under real mouse events: zoom by rubber band, wheel and middle button,
// panning with the right button and the value tooltip of a click.

#include "zq/views/zq_start_up.h"
#include "zq_chart_panel_fixture.h"

using namespace zq_test;
using zq::demonstrator_test::grabScreen;

class ChartPanelMouseTest : public ChartPanelFixture {
  Q_OBJECT

 private slots:
  void init() { setUp(); }
  void cleanup() { tearDown(); }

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
    QVERIFY(waitForPixels(QColor(0x00, 0x80, 0xe2), 8));
    grabScreen(QStringLiteral("chart_tooltip"));
  }
};

int main(int argc, char** argv) {
  keepSoftwareGlDriverLoaded();
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale::c());
  ChartPanelMouseTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "moc_zq_chart_panel_fixture.cpp"
#include "moc_zq_panel_driver.cpp"
#include "zq_chart_panel_mouse_test.moc"
