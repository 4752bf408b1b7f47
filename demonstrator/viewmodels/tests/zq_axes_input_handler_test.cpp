/*
 * Drives the input handler with synthetic mouse events on a shown scatter graph and reads the
 * outcome back from the camera, the axis ranges and the handler's state. Before each test, init
 * builds a new graph with the camera at 10 and 20 degrees and both axes at 0 to 100, and the
 * expected numbers count from there. The turn, zoom and pan cases go through drag; the others send
 * single events or call the handler directly.
 */
#include "zq/viewmodels/zq_axes_input_handler.h"

#include <QTest>
#include <QWheelEvent>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScatter>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/QValue3DAxis>
#include <cmath>

#include "zq/demonstrator_test/zq_gui_test.h"

using namespace QtDataVisualization;
using namespace zq::demonstrator_test;

namespace {

QPair<float, float> range(QValue3DAxis* aAxis) { return {aAxis->min(), aAxis->max()}; }

// fmod keeps the sign of its dividend, so a negative remainder is lifted by one turn: -20 becomes
// 340, and 370 becomes 10.
float wrapped(float aDegrees) {
  const float angle = std::fmod(aDegrees, 360.0f);
  return angle < 0.0f ? angle + 360.0f : angle;
}

}  // namespace

// Real mouse events on a shown graph whose active input handler is the one under test.
class AxesInputHandlerTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Q3DScatter> mGraph;
  AxesInputHandler* mHandler = nullptr;
  const QPoint mStart{100, 150};

  Q3DCamera* camera() const { return mGraph->scene()->activeCamera(); }

  // Press at the start, a first move (which only records the position) and then moves of
  // aStep pixels aSteps times, all with aButton held and aModifiers down; then the release.
  void drag(Qt::MouseButton aButton, QPoint aStep, int aSteps,
            Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
    QTest::mousePress(mGraph.get(), aButton, aModifiers, mStart);
    // The counted travel starts here at (101, 151), one pixel off the press. Ten steps of (10, 0)
    // then make 100 pixels.
    QPoint at = mStart + QPoint(1, 1);
    QTest::mouseEvent(QTest::MouseMove, mGraph.get(), Qt::NoButton, aModifiers, at);
    for (int step = 0; step < aSteps; ++step) {
      at += aStep;
      QTest::mouseEvent(QTest::MouseMove, mGraph.get(), Qt::NoButton, aModifiers, at);
    }
    QTest::mouseRelease(mGraph.get(), aButton, aModifiers, at);
  }

 private slots:
  void init() {
    mGraph = std::make_unique<Q3DScatter>();
    mHandler = new AxesInputHandler(mGraph.get(), nullptr);
    mHandler->setAxisX(mGraph->axisX());
    mHandler->setAxisZ(mGraph->axisZ());
    // The graph takes ownership of the handler here, so mHandler is a plain pointer that is valid
    // only as long as mGraph.
    mGraph->setActiveInputHandler(mHandler);
    for (QValue3DAxis* axis : {mGraph->axisX(), mGraph->axisZ()}) {
      // The pan cases expect offsets from exactly 0 to 100, so the ranges must not follow the
      // data.
      axis->setAutoAdjustRange(false);
      axis->setRange(0.0f, 100.0f);
    }
    camera()->setCameraPosition(10.0f, 20.0f, 150.0f);
    mGraph->resize(1000, 480);
    mGraph->show();
    QVERIFY(QTest::qWaitForWindowExposed(mGraph.get()));
  }
  void cleanup() { mGraph.reset(); }

  // The turn column is a change from the starting 10 degrees, while tilt is the final angle. 100
  // px right gives 100 * 0.5 = 50; 40 px down gives 20 + 20 = 40; 300 px down would give 20 + 150
  // = 170 and is held at 90.
  void theLeftButtonTurnsHalfADegreePerPixel_data() {
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<int>("steps");
    QTest::addColumn<float>("turn");
    QTest::addColumn<float>("tilt");
    QTest::newRow("100 px right") << QPoint(10, 0) << 10 << 50.0f << 20.0f;
    QTest::newRow("60 px left") << QPoint(-6, 0) << 10 << -30.0f << 20.0f;
    QTest::newRow("a full circle") << QPoint(72, 0) << 10 << 360.0f << 20.0f;
    QTest::newRow("40 px down") << QPoint(0, 4) << 10 << 0.0f << 40.0f;
    QTest::newRow("tilt stops at 90") << QPoint(0, 20) << 15 << 0.0f << 90.0f;
    QTest::newRow("diagonal") << QPoint(2, -2) << 10 << 10.0f << 10.0f;
  }
  void theLeftButtonTurnsHalfADegreePerPixel() {
    QFETCH(QPoint, step);
    QFETCH(int, steps);
    QFETCH(float, turn);
    QFETCH(float, tilt);
    const float zoom = camera()->zoomLevel();
    drag(Qt::LeftButton, step, steps);
    // Both sides are wrapped because a full circle ends at 370, which the camera may equally
    // report as 10.
    QCOMPARE(wrapped(camera()->xRotation()), wrapped(10.0f + turn));
    QCOMPARE(camera()->yRotation(), tilt);
    QCOMPARE(camera()->zoomLevel(), zoom);
    QCOMPARE(mHandler->getState(), int(AxesInputHandler::StateNormal));
  }

  void theTurnGoesOnFromWhereTheHandlerLeftIt() {
    drag(Qt::LeftButton, QPoint(10, 0), 2);  // 10 + 10 degrees
    // Moving the camera from outside must not shift the next drag. It goes on from the handler's
    // own 20 and 20 degrees: 20 + 20 px * 0.5 = 30 and 20 + 4 px * 0.5 = 22, not -70 and 7.
    camera()->setCameraPosition(-80.0f, 5.0f);
    drag(Qt::LeftButton, QPoint(10, 2), 2);
    QCOMPARE(camera()->xRotation(), 30.0f);
    QCOMPARE(camera()->yRotation(), 22.0f);
  }

  void controlWithTheLeftButtonZooms() {
    camera()->setZoomLevel(150.0f);
    // Each pixel is worth 3 zoom units, up zooms in and down zooms out: 150 + 10 * 3 = 180, and 10
    // px down lead back to 150.
    drag(Qt::LeftButton, QPoint(0, -1), 10, Qt::ControlModifier);
    QCOMPARE(camera()->zoomLevel(), 180.0f);
    QCOMPARE(camera()->xRotation(), 10.0f);
    QCOMPARE(camera()->yRotation(), 20.0f);
    drag(Qt::LeftButton, QPoint(0, 5), 2, Qt::ControlModifier);
    QCOMPARE(camera()->zoomLevel(), 150.0f);
  }

  // At this camera position 8 pixels are worth one axis unit. Dragging right lowers the x range,
  // dragging down raises the z range, and seen from below the z direction flips so that the
  // content still follows the mouse.
  void theRightButtonPansTheAxes_data() {
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<float>("tilt");
    QTest::addColumn<float>("dx");
    QTest::addColumn<float>("dz");
    QTest::newRow("8 px right") << QPoint(8, 0) << 20.0f << -1.0f << 0.0f;
    QTest::newRow("8 px down") << QPoint(0, 8) << 20.0f << 0.0f << 1.0f;
    QTest::newRow("8 px down from below") << QPoint(0, 8) << -20.0f << 0.0f << -1.0f;
    QTest::newRow("4 px up left") << QPoint(-4, -4) << 20.0f << 0.5f << -0.5f;
  }
  void theRightButtonPansTheAxes() {
    QFETCH(QPoint, step);
    QFETCH(float, tilt);
    QFETCH(float, dx);
    QFETCH(float, dz);
    camera()->setCameraPosition(10.0f, tilt);
    // The -20 row proves the flipped direction only if the camera really kept the negative tilt.
    QVERIFY2(camera()->yRotation() == tilt, "the scatter camera looks from below");
    drag(Qt::RightButton, step, 1);
    QCOMPARE(range(mGraph->axisX()), qMakePair(0.0f + dx, 100.0f + dx));
    QCOMPARE(range(mGraph->axisZ()), qMakePair(0.0f + dz, 100.0f + dz));
    QCOMPARE(camera()->xRotation(), 10.0f);
    QCOMPARE(mHandler->getState(), int(AxesInputHandler::StateNormal));
  }

  void theFirstMoveAfterAPressChangesNothing() {
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
      QTest::mousePress(mGraph.get(), button, Qt::NoModifier, mStart);
      // Counted as travel, these 40 pixels would turn the camera by 20 degrees or pan the axes by
      // 5 units.
      QTest::mouseMove(mGraph.get(), mStart + QPoint(40, 40));
      QCOMPARE(camera()->xRotation(), 10.0f);
      QCOMPARE(camera()->yRotation(), 20.0f);
      QCOMPARE(range(mGraph->axisX()), qMakePair(0.0f, 100.0f));
      QCOMPARE(range(mGraph->axisZ()), qMakePair(0.0f, 100.0f));
      QTest::mouseRelease(mGraph.get(), button, Qt::NoModifier, mStart + QPoint(40, 40));
    }
  }

  void theMiddleButtonResetsTheZoomAndTheWheelZooms() {
    camera()->setZoomLevel(400.0f);
    QTest::mouseClick(mGraph.get(), Qt::MiddleButton, Qt::NoModifier, mStart);
    // The reset goes to a fixed 170, neither the 400 just set nor the 150 from init.
    QCOMPARE(camera()->zoomLevel(), 170.0f);
    QWheelEvent wheel(QPointF(mStart), mGraph->mapToGlobal(mStart), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(mGraph.get(), &wheel);
    // The standard zoom aims at the point under the mouse, which the next frame finds.
    QVERIFY2(waitFor([&] { return camera()->zoomLevel() > 170.0f; }),
             qPrintable(QString::number(camera()->zoomLevel())));
  }

  void axisLabelsSetTheState_data() {
    QTest::addColumn<int>("element");
    QTest::addColumn<int>("state");
    QTest::newRow("X label") << int(QAbstract3DGraph::ElementAxisXLabel) << 1;
    QTest::newRow("Z label") << int(QAbstract3DGraph::ElementAxisZLabel) << 2;
    QTest::newRow("Y label") << int(QAbstract3DGraph::ElementAxisYLabel) << 3;
    QTest::newRow("a point") << int(QAbstract3DGraph::ElementSeries) << 0;
    QTest::newRow("nothing") << int(QAbstract3DGraph::ElementNone) << 0;
  }
  void axisLabelsSetTheState() {
    QFETCH(int, element);
    QFETCH(int, state);
    mHandler->handleElementSelected(QAbstract3DGraph::ElementType(element));
    QCOMPARE(mHandler->getState(), state);
  }

  // One turn is 5760 units. The result range includes both 0 and 5760, so 5760 stays while 5761
  // becomes 1; -1 becomes 5759, and two full negative turns, -11520, become 0.
  void anglesAreNormalisedIntoOneTurn_data() {
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("normal");
    QTest::newRow("-1") << -1 << 5759;
    QTest::newRow("-11520") << -11520 << 0;
    QTest::newRow("5760 stays") << 5760 << 5760;
    QTest::newRow("5761") << 5761 << 1;
    QTest::newRow("three turns") << 3 * 5760 + 7 << 7;
  }
  void anglesAreNormalisedIntoOneTurn() {
    QFETCH(int, angle);
    QFETCH(int, normal);
    // The angle is changed in place, so the fetched variable itself holds the result.
    AxesInputHandler::qNormalizeAngle(angle);
    QCOMPARE(angle, normal);
  }
};

QTEST_MAIN(AxesInputHandlerTest)

#include "zq_axes_input_handler_test.moc"
