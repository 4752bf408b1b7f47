/*
 * Checks a graphics view together with its scene by sending synthetic mouse, wheel, key and drop
 * events to the shown widget, then comparing transforms, scroll bars, scene items, cursor shapes
 * and recorded signals with expected values. Scene and widget are built afresh for each run of a
 * test, so no test sees the zoom or mode another one left. Positions are given in scene pixels and
 * turned into viewport points just before an event is sent, so image and zoom have to be in place
 * first. The last two tests add a profile series: its rendered image goes to the scene by signal,
 * and a click or drag on it is checked against the source samples or the grabbed pixels.
 */
#include "zq/views/zq_graphics_widget.h"

#include <QApplication>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_path_item.h"
#include "zq/viewmodels/zq_profile_series.h"

using namespace zq::demonstrator_test;

// QTest keeps table columns as QVariants, so a type used in addColumn and QFETCH must be known to
// the meta-type system. The next two declarations do that for the modifiers and cursor columns.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)
Q_DECLARE_METATYPE(Qt::CursorShape)

namespace {
// A uniform image is enough where the tests look at geometry and signals, not at grey values.
QImage greyImage(int aWidth, int aHeight) {
  QImage image(aWidth, aHeight, QImage::Format_Grayscale8);
  image.fill(90);
  return image;
}

// A profile plane whose heights show a tilted wave, so that every row differs: what a sensor
// scanning a corrugated part would send.
std::vector<uint16_t> corrugatedProfiles(int aWidth, int aRows) {
  // The cast comes first so that the product is formed in size_t and not in int.
  std::vector<uint16_t> samples(size_t(aWidth) * aRows);
  for (int y = 0; y < aRows; ++y) {
    for (int x = 0; x < aWidth; ++x) {
      // Going down one row shifts the wave by three columns, and the next statement also lifts it
      // by 25, so a mix-up of neighbouring rows shows in the samples.
      const double wave = std::sin((x + 3.0 * y) / 40.0);
      // The values must stay inside 16 bits: with 120 rows the largest possible is 20000 + 6000 +
      // 25 * 119 = 28975, and none falls below 14000.
      samples[size_t(y) * aWidth + x] = uint16_t(20000 + 6000 * wave + 25 * y);
    }
  }
  return samples;
}
}  // namespace

// QTest runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once a row. init() and cleanup() surround each of these runs.
class GraphicsWidgetTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the widget, hence destroyed after it: the widget is constructed with a raw
  // pointer to this scene.
  std::unique_ptr<CGraphicsScene> mScene;
  std::unique_ptr<GraphicsWidget> mWidget;

  // A QGraphicsView gets its mouse, wheel and drop events through the viewport, so events are sent
  // there; key events go to the widget itself.
  QWidget* viewport() const { return mWidget->viewport(); }

  // The viewport point over the centre of scene pixel (x, y).
  QPoint at(double aX, double aY) const { return mWidget->mapFromScene(QPointF(aX, aY)); }

  // Not an exact inverse of at(), which rounds to whole viewport pixels. Tests that need equality
  // therefore compare with sceneAt(at(x, y)) and not with the x and y they asked for.
  QPointF sceneAt(const QPoint& aViewportPos) const { return mWidget->mapToScene(aViewportPos); }

  // QTest moves the pointer without buttons; a drag needs the held buttons in the event.
  void moveWith(Qt::MouseButtons aButtons, const QPoint& aPos,
                Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
    // For a move the button that caused the event is none, while the buttons held down are passed
    // separately.
    QMouseEvent move(QEvent::MouseMove, aPos, viewport()->mapToGlobal(aPos), Qt::NoButton, aButtons,
                     aModifiers);
    // sendEvent delivers before it returns, so callers can check the result directly.
    QApplication::sendEvent(viewport(), &move);
  }

  // Sends press, two moves and release. The move to the middle gives the code under test at least
  // one step between the ends; checks that count reports during a drag rely on these two moves.
  void drag(Qt::MouseButton aButton, const QPoint& aFrom, const QPoint& aTo) {
    QTest::mousePress(viewport(), aButton, Qt::NoModifier, aFrom);
    const QPoint middle = (aFrom + aTo) / 2;
    moveWith(aButton, middle);
    moveWith(aButton, aTo);
    QTest::mouseRelease(viewport(), aButton, Qt::NoModifier, aTo);
  }

  // Turns the wheel over the middle of the viewport. The delta is an angle in eighths of a degree,
  // so 120 is one usual notch; positive turns away from the user.
  void wheel(int aDelta, Qt::KeyboardModifiers aModifiers) {
    const QPoint pos = viewport()->rect().center();
    QWheelEvent event(QPointF(pos), QPointF(viewport()->mapToGlobal(pos)), QPoint(),
                      QPoint(0, aDelta), Qt::NoButton, aModifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport(), &event);
  }

  // A view of 160 x 100 pixels shown four times enlarged: one scene pixel is 4 x 4 on screen.
  void showEnlarged() {
    // At factor 4 the image takes 640 x 400 pixels and fits into the 800 x 600 widget. The events
    // are processed last so that the layout has settled before at() maps any point.
    mScene->setImage(greyImage(160, 100), "frame");
    mWidget->setZoomFactor(4);
    QApplication::processEvents();
  }

 private slots:
  // Runs once before all tests. QSignalSpy records signal arguments as QVariants, which requires
  // their types to be known by then.
  void initTestCase() {
    qRegisterMetaType<QLineF>();
    qRegisterMetaType<QRectF>();
  }

  // The widget has to be really on screen, as tests read scroll bar ranges, viewport mappings and
  // grabbed pixels. If the wait fails here, QTest does not run the test body.
  void init() {
    mScene = std::make_unique<CGraphicsScene>();
    mWidget = std::make_unique<GraphicsWidget>(mScene.get());
    mWidget->resize(800, 600);
    mWidget->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWidget.get()));
  }

  // The widget goes first, as it still refers to the scene.
  void cleanup() {
    mWidget.reset();
    mScene.reset();
  }

  void zoomStepsAreCappedAt30AndHaveNoLowerBound() {
    mWidget->setZoomFactor(45);
    QCOMPARE(mWidget->getZoomFactor(), 30.0);
    QCOMPARE(mWidget->transform(), QTransform(30, 0, 0, 30, 0, 0));
    // A step multiplies by 1.1: 28 * 1.1 = 30.8 would pass the cap, so 30 is expected.
    mWidget->setZoomFactor(28);
    mWidget->zoomIn();
    QCOMPARE(mWidget->getZoomFactor(), 30.0);
    mWidget->setZoomFactor(1.0);
    mWidget->zoomOut();
    // Zooming out divides by 1.1 and does not multiply by 0.9, so a step in and a step out cancel
    // each other below the cap.
    QCOMPARE(mWidget->getZoomFactor(), 1.0 / 1.1);
    mWidget->setZoomFactor(0.001);
    mWidget->zoomOut();
    QCOMPARE(mWidget->getZoomFactor(), 0.001 / 1.1);
    // With false the zoom returns to the fixed factor 0.3; with true, as other tests use it, the
    // scene is fitted into the view.
    mWidget->resetZoom(false);
    QCOMPARE(mWidget->getZoomFactor(), 0.3);
  }

  void theWheelZoomsUnlessControlAloneScrolls_data() {
    QTest::addColumn<int>("delta");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Expected factor after one notch, starting from the 2.0 the test sets: 2.2 for a step in,
    // about 1.818 for a step out, 2.0 when the wheel scrolls instead.
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("up zooms in") << 120 << Qt::KeyboardModifiers() << 2.0 * 1.1 << false;
    QTest::newRow("down zooms out") << -120 << Qt::KeyboardModifiers() << 2.0 / 1.1 << false;
    QTest::newRow("control scrolls")
        << -120 << Qt::KeyboardModifiers(Qt::ControlModifier) << 2.0 << true;
    QTest::newRow("control and shift zoom")
        << 120 << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << 2.0 * 1.1
        << false;
  }
  void theWheelZoomsUnlessControlAloneScrolls() {
    QFETCH(int, delta);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(double, factor);
    QFETCH(bool, scrolls);
    // At factor 2 the image is 2000 x 2000 pixels, larger than the widget, so there is something
    // to scroll. The bar starts half way to leave room in both directions.
    mScene->setImage(greyImage(1000, 1000), "frame");
    mWidget->setZoomFactor(2.0);
    mWidget->verticalScrollBar()->setValue(mWidget->verticalScrollBar()->maximum() / 2);
    const int scrolled = mWidget->verticalScrollBar()->value();
    wheel(delta, modifiers);
    QCOMPARE(mWidget->getZoomFactor(), factor);
    // The bar is compared for the scrolling row alone, since a zoom may shift it as well. A
    // negative delta moves the view down, so the value has to grow.
    if (scrolls) {
      QVERIFY(mWidget->verticalScrollBar()->value() > scrolled);
    }
  }

  void rotationStaysInsideAFullTurn_data() {
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("angle");
    // Whole turns are taken off and the sign is kept: 300 + 300 = 600 becomes 240, -200 - 200 =
    // -400 becomes -40, and a sum of exactly 360 or -360 becomes 0.
    QTest::newRow("300 twice") << 300.0 << 240.0;
    QTest::newRow("-200 twice") << -200.0 << -40.0;
    QTest::newRow("180 twice is a full turn") << 180.0 << 0.0;
    QTest::newRow("-180 twice") << -180.0 << 0.0;
  }
  void rotationStaysInsideAFullTurn() {
    QFETCH(double, step);
    QFETCH(double, angle);
    mWidget->rotateImage(step);
    mWidget->rotateImage(step);
    QCOMPARE(mWidget->getRotationAngle(), angle);
    // The expected transform uses the widget's own rotation scale, so this checks the angle and
    // how both are combined, not the value of the scale.
    QTransform expected;
    expected.scale(mWidget->getRotationScale(), mWidget->getRotationScale());
    expected.rotate(angle);
    QCOMPARE(mWidget->transform(), expected);
  }

  void inRotationModeTheWheelScalesTheRotatedView() {
    mScene->setImage(greyImage(400, 300), "frame");
    mWidget->resetZoom(true);
    // Rotating switches the view to its rotation scale, which the wheel then changes in place of
    // the zoom factor.
    mWidget->rotateImage(90);
    const double scale = mWidget->getRotationScale();
    wheel(120, Qt::NoModifier);
    QCOMPARE(mWidget->getRotationScale(), scale * 1.1);
    wheel(-120, Qt::NoModifier);
    // Here a step down multiplies by 0.9, unlike the division in the plain zoom, so one notch up
    // and one down leave 0.99 of the scale.
    QCOMPARE(mWidget->getRotationScale(), scale * 1.1 * 0.9);
    // Still rotated: m11 is 0 at a quarter turn.
    QVERIFY(std::fabs(mWidget->transform().m11()) < 1e-9);
    // A zoom drops the shown rotation and keeps the angle.
    mWidget->setZoomFactor(2);
    // A pure scaling by 2, with no rotation part left, although the angle below is still 90.
    QCOMPARE(mWidget->transform(), QTransform(2, 0, 0, 2, 0, 0));
    QCOMPARE(mWidget->getRotationAngle(), 90.0);
  }

  void aFitAndAMiddleClickShowTheWholeScene() {
    // The frame is added on both sides so that the viewport itself becomes 500 x 500.
    mWidget->resize(500 + 2 * mWidget->frameWidth(), 500 + 2 * mWidget->frameWidth());
    QTRY_COMPARE(viewport()->size(), QSize(500, 500));
    mScene->setImage(greyImage(1000, 500), "frame");
    // The first fit may still see the scroll bars of the unfitted view; the second does not.
    mWidget->resetZoom(true);
    QApplication::processEvents();
    mWidget->resetZoom(true);
    const double fitted = mWidget->getZoomFactor();
    // The width limits the fit: 500 / 1000 = 0.5. The range below it leaves room for a small
    // margin around the scene.
    QVERIFY2(fitted > 0.45 && fitted <= 0.5, qPrintable(QString::number(fitted)));
    mWidget->setZoomFactor(3);
    QApplication::processEvents();
    QTest::mouseClick(viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(250, 250));
    // A tolerance is used because the fit starts from a view enlarged three times, whose scroll
    // bars can take some of the viewport.
    QVERIFY(std::fabs(mWidget->getZoomFactor() - fitted) < 0.02);
    // With auto scaling, every new image is fitted.
    mWidget->setZoomFactor(3);
    mScene->setImage(greyImage(1000, 500), "next");
    // The counter-check: auto scaling has not been switched on yet, so a new image leaves the zoom
    // alone.
    QCOMPARE(mWidget->getZoomFactor(), 3.0);
    mWidget->setAutoScaling(true);
    mScene->setImage(greyImage(1000, 500), "next");
    QVERIFY(std::fabs(mWidget->getZoomFactor() - fitted) < 0.02);
  }

  void scrollStepsMoveTheBarsByTen() {
    mScene->setImage(greyImage(2000, 2000), "frame");
    mWidget->setZoomFactor(1);
    // The vertical position comes first, then the horizontal one, as the two checks below show;
    // swapping them would go unnoticed if both values were equal.
    mWidget->setScrollBarsPos(100, 200);
    QCOMPARE(mWidget->verticalScrollBar()->value(), 100);
    QCOMPARE(mWidget->horizontalScrollBar()->value(), 200);
    mWidget->moveScrollBarDown();
    mWidget->moveScrollBarLeft();
    QCOMPARE(mWidget->verticalScrollBar()->value(), 110);
    QCOMPARE(mWidget->horizontalScrollBar()->value(), 190);
    mWidget->moveScrollBarUp();
    mWidget->moveScrollBarRight();
    QCOMPARE(mWidget->verticalScrollBar()->value(), 100);
    QCOMPARE(mWidget->horizontalScrollBar()->value(), 200);
  }

  void aRightDragScrollsWhateverTheModeAndStopsAtTheRelease() {
    mScene->setImage(greyImage(2000, 2000), "frame");
    mWidget->setZoomFactor(1);
    mWidget->setScrollBarsPos(500, 500);
    // A mode whose own drag mode is NoDrag, so the scrolling that follows comes from the right
    // button and not from the mode.
    mScene->setMode(CGraphicsScene::ELiveRoi);
    QCOMPARE(mWidget->dragMode(), QGraphicsView::NoDrag);
    QSignalSpy rects(mScene.get(), &CGraphicsScene::rectSelectionChanged);
    const QPoint from(400, 300);
    QTest::mousePress(viewport(), Qt::RightButton, Qt::NoModifier, from);
    moveWith(Qt::RightButton, from + QPoint(-20, -10));
    moveWith(Qt::RightButton, from + QPoint(-50, -30));
    // The content follows the pointer, so the bars move against it: 50 pixels to the left raise
    // 500 to 550, and 30 pixels up raise it to 530.
    QCOMPARE(mWidget->horizontalScrollBar()->value(), 550);
    QCOMPARE(mWidget->verticalScrollBar()->value(), 530);
    QTest::mouseRelease(viewport(), Qt::RightButton, Qt::NoModifier, from + QPoint(-50, -30));
    // The scene gave its mode's drag back; the pointer without buttons scrolls nothing now.
    QCOMPARE(mWidget->dragMode(), QGraphicsView::NoDrag);
    // A hand drag that had not ended at the release would scroll on this move.
    moveWith(Qt::NoButton, from + QPoint(-150, -130));
    QCOMPARE(mWidget->horizontalScrollBar()->value(), 550);
    QCOMPARE(mWidget->verticalScrollBar()->value(), 530);
    // The right button drew no ROI rectangle.
    QVERIFY(rects.isEmpty());
    // The rectangle item exists before anything is drawn, but belongs to no scene until then.
    QVERIFY(mScene->roiRectItem()->scene() == nullptr);
    // Nor does it once the mode's drag mode is hand scrolling again.
    mScene->setMode(CGraphicsScene::EPan);
    moveWith(Qt::NoButton, from + QPoint(-100, -100));
    QCOMPARE(mWidget->horizontalScrollBar()->value(), 550);
    QCOMPARE(mWidget->verticalScrollBar()->value(), 530);

    // In the pan mode, too, the scrolling ends with the right button.
    QTest::mousePress(viewport(), Qt::RightButton, Qt::NoModifier, from);
    moveWith(Qt::RightButton, from + QPoint(10, 10));
    QTest::mouseRelease(viewport(), Qt::RightButton, Qt::NoModifier, from + QPoint(10, 10));
    moveWith(Qt::NoButton, from + QPoint(100, 100));
    // Dragging by +10 in both directions takes 10 off each bar: 550 to 540 and 530 to 520. The
    // later move without a button adds nothing.
    QCOMPARE(mWidget->horizontalScrollBar()->value(), 540);
    QCOMPARE(mWidget->verticalScrollBar()->value(), 520);
  }

  void aClickWithoutDragReportsAnEmptyRectangle_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSizeF>("size");
    // A click reports a rectangle with negative width and height, which QRectF counts as empty.
    // The size depends on the mode: -2 for both live ROI modes, -1 for the rubber band.
    QTest::newRow("live ROI") << int(CGraphicsScene::ELiveRoi) << QSizeF(-2, -2);
    QTest::newRow("live ROI edit") << int(CGraphicsScene::ELiveRoiEdit) << QSizeF(-2, -2);
    QTest::newRow("rubber band") << int(CGraphicsScene::ERoiRubberBand) << QSizeF(-1, -1);
  }
  void aClickWithoutDragReportsAnEmptyRectangle() {
    QFETCH(int, mode);
    QFETCH(QSizeF, size);
    showEnlarged();
    mScene->setMode(static_cast<CGraphicsScene::EMode>(mode));
    QSignalSpy rects(mScene.get(), &CGraphicsScene::rectSelectionChanged);
    // At factor 4 one viewport pixel is 0.25 scene pixels, so the small offset of 0.1 still
    // arrives at about 30 and 40, and whole pixels are reported.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(30.1, 40.1));
    QVERIFY(!rects.isEmpty());
    const QRectF reported = rects.last()[0].toRectF();
    QCOMPARE(reported.topLeft(), QPointF(30, 40));
    QCOMPARE(reported.size(), size);
    // The flag is false in the last report; the report of a press carries true, as the drawing
    // test shows.
    QCOMPARE(rects.last()[1].toBool(), false);
  }

  void aDrawnRoiRectangleCoversBothCornerPixels() {
    showEnlarged();
    mScene->setMode(CGraphicsScene::ELiveRoi);
    QSignalSpy rects(mScene.get(), &CGraphicsScene::rectSelectionChanged);
    // Dragged up and to the left: the rectangle is normalised. The press lies on the new
    // rectangle's first pixel (108.8 rounds to 109, the rectangle starts 108 … 109), and the
    // movable rectangle is sized, not moved, by the drag.
    drag(Qt::LeftButton, at(108.8, 68.8), at(10.1, 20.1));
    QGraphicsRectItem* roi = mScene->roiRectItem();
    QCOMPARE(roi->scene(), mScene.get());
    // Both corner pixels count: columns 10 to 109 are 100 pixels, rows 20 to 69 are 50.
    QCOMPARE(roi->rect(), QRectF(10, 20, 100, 50));
    QCOMPARE(roi->pos(), QPointF(0, 0));
    // One report for the press and one for the release; the moves between send none.
    QCOMPARE(rects.size(), 2);
    QCOMPARE(rects[0][0].toRectF(), QRectF(109, 69, -1, -1));
    QCOMPARE(rects[0][1].toBool(), true);
    // The signal carries the distance between the corners, 109 - 10 = 99 and 69 - 20 = 49, one
    // less each way than the drawn item. A receiver that wants the pixel count has to add 1.
    QCOMPARE(rects[1][0].toRectF(), QRectF(10, 20, 99, 49));
    // The cursor follows the mode after the release: a cross for drawing.
    QCOMPARE(viewport()->cursor().shape(), Qt::CrossCursor);

    // A drag beyond the image is clamped to its edge.
    drag(Qt::LeftButton, at(150.1, 90.1), at(400, 300));
    // The end is held at (160, 100), so the item measures 160 - 150 + 1 = 11 by 100 - 90 + 1 = 11.
    QCOMPARE(mScene->roiRectItem()->rect(), QRectF(150, 90, 11, 11));
  }

  void aRubberBandReportsTheWholePixelsItSpans() {
    showEnlarged();
    mScene->setMode(CGraphicsScene::ERoiRubberBand);
    QCOMPARE(mWidget->dragMode(), QGraphicsView::RubberBandDrag);
    QSignalSpy rects(mScene.get(), &CGraphicsScene::rectSelectionChanged);
    drag(Qt::LeftButton, at(59.1, 49.1), at(10.1, 20.1));
    QCOMPARE(rects.size(), 1);
    // Unlike the live ROI, this report already counts both corner pixels: 59 - 10 + 1 = 50 and 49
    // - 20 + 1 = 30.
    QCOMPARE(rects[0][0].toRectF(), QRectF(10, 20, 50, 30));
    QVERIFY(mScene->roiRectItem()->scene() == nullptr);  // the view drew the band, not the scene
  }

  void inEditModeARoiRectangleIsMovedOrANewOneDrawn() {
    showEnlarged();
    mScene->setMode(CGraphicsScene::ELiveRoiEdit);
    QCOMPARE(viewport()->cursor().shape(), Qt::ArrowCursor);
    // There is no rectangle under the press yet, so this drag draws one.
    drag(Qt::LeftButton, at(10.1, 20.1), at(59.1, 49.1));
    QCOMPARE(mScene->roiRectItem()->rect(), QRectF(10, 20, 50, 30));
    QCOMPARE(viewport()->cursor().shape(), Qt::CrossCursor);

    QSignalSpy moves(mScene.get(), &CGraphicsScene::rectDragChanged);
    QSignalSpy rects(mScene.get(), &CGraphicsScene::rectSelectionChanged);
    // The press at (30, 30) lies inside the rectangle that spans 10 to 60 and 20 to 50, so it is
    // moved by the drag's (20, 10): its corner goes to (30, 30) and its size stays.
    drag(Qt::LeftButton, at(30.1, 30.1), at(50.1, 40.1));
    QVERIFY(moves.size() >= 2);
    QCOMPARE(moves.last()[0].toRectF(), QRectF(30, 30, 50, 30));
    QCOMPARE(moves.last()[1].toBool(), false);
    QCOMPARE(rects.size(), 1);  // the press on the rectangle, nothing drawn
    QCOMPARE(rects[0][1].toBool(), true);

    // A press beside it removes it and starts anew.
    QGraphicsRectItem* moved = mScene->roiRectItem();
    // The moved rectangle now spans 30 to 80 and 30 to 60, so a press at (120, 70) misses it.
    drag(Qt::LeftButton, at(120.1, 70.1), at(129.1, 79.1));
    QVERIFY(mScene->roiRectItem() != moved);
    QCOMPARE(mScene->roiRectItem()->rect(), QRectF(120, 70, 10, 10));
    int roiItems = 0;
    for (QGraphicsItem* item : mScene->items()) {
      // Rectangle items carry this name in data slot 0. Counting them shows that the old one has
      // left the scene and does not just lie beside the new one.
      roiItems += item->data(0).toString() == QLatin1String("mRectItem") ? 1 : 0;
    }
    QCOMPARE(roiItems, 1);
  }

  void aLineDragReportsTheLineWhileDraggingAndAtTheRelease() {
    showEnlarged();
    mScene->setMode(CGraphicsScene::ELineSelection);
    QSignalSpy lines(mScene.get(), &CGraphicsScene::lineSelectionChanged);
    QSignalSpy positions(mScene.get(), &CGraphicsScene::pixelPosChanged);
    const QPoint from = at(20.1, 30.1);
    const QPoint to = at(140.1, 60.1);
    drag(Qt::LeftButton, from, to);
    // While dragging (one report a move) and once at the release.
    QVERIFY(lines.size() >= 3);
    for (int i = 0; i + 1 < lines.size(); ++i) {
      // False marks a line still being dragged, true the final one sent at the release.
      QCOMPARE(lines[i][1].toBool(), false);
    }
    QCOMPARE(lines.last()[1].toBool(), true);
    const QLineF line = lines.last()[0].toLineF();
    // The ends are the exact scene positions under the pointer and are not rounded to pixels,
    // hence the comparison with sceneAt().
    QCOMPARE(line.p1(), sceneAt(from));
    QCOMPARE(line.p2(), sceneAt(to));
    QVERIFY(positions.size() >= 2);
    QCOMPARE(positions.last()[0].toPointF(), sceneAt(to));
    // A press with a modifier starts no new line (the release reports the old one again);
    // Shift picks the pixel instead.
    QSignalSpy picks(mScene.get(), &CGraphicsScene::pixelSelectionChanged);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, at(70.1, 80.1));
    QCOMPARE(picks.size(), 1);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::AltModifier, at(70.1, 80.1));
    QCOMPARE(lines.last()[0].toLineF(), line);
    QCOMPARE(lines.last()[1].toBool(), true);
  }

  void pixelPicksAreClampedToTheImage_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPointF>("scenePos");
    QTest::addColumn<QPointF>("picked");
    QTest::newRow("pick mode") << int(CGraphicsScene::EPixelPick) << Qt::KeyboardModifiers()
                               << QPointF(12.5, 5.5) << QPointF(12.5, 5.5);
    QTest::newRow("shift in the pan mode")
        << int(CGraphicsScene::EPan) << Qt::KeyboardModifiers(Qt::ShiftModifier)
        << QPointF(12.5, 5.5) << QPointF(12.5, 5.5);
    // The clamp ends at the image's width, 160, and not at its last column, 159; at the top it
    // ends at 0.
    QTest::newRow("right of the image")
        << int(CGraphicsScene::EPixelPick) << Qt::KeyboardModifiers() << QPointF(170.5, 5.5)
        << QPointF(160, 5.5);
    QTest::newRow("above the image") << int(CGraphicsScene::EPixelPick) << Qt::KeyboardModifiers()
                                     << QPointF(12.5, -3.5) << QPointF(12.5, 0);
  }
  void pixelPicksAreClampedToTheImage() {
    QFETCH(int, mode);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPointF, scenePos);
    QFETCH(QPointF, picked);
    showEnlarged();
    mScene->setMode(static_cast<CGraphicsScene::EMode>(mode));
    QSignalSpy picks(mScene.get(), &CGraphicsScene::pixelSelectionChanged);
    const QPoint pos = at(scenePos.x(), scenePos.y());
    QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, pos);
    QCOMPARE(picks.size(), 1);
    // The expected point is worked out from the rounded viewport position with the scene's own
    // clamp. The comparison with the table below keeps that clamp honest, within 0.25, which is
    // one viewport pixel at factor 4.
    const QPointF exact = mScene->checkSceneBoundaries(sceneAt(pos));
    QCOMPARE(picks[0][0].toPointF(), exact);
    QVERIFY(std::fabs(exact.x() - picked.x()) <= 0.25 && std::fabs(exact.y() - picked.y()) <= 0.25);
    // A double click picks as well.
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    QVERIFY(picks.size() >= 2);
  }

  void aClickInModeNoneClearsTheMarksAndTheLineSelection() {
    showEnlarged();
    mScene->setMode(CGraphicsScene::ELineSelection);
    drag(Qt::LeftButton, at(20.1, 30.1), at(100.1, 30.1));
    // Adds a line selection next to the measuring line just dragged, so that the click can be seen
    // to remove one and keep the other.
    mScene->setLineSelection(QLineF(0, 30, 0, 30), Qt::yellow, 2);
    mScene->setMode(CGraphicsScene::ENone);
    QSignalSpy lines(mScene.get(), &CGraphicsScene::lineSelectionChanged);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(50.1, 50.1));
    QCOMPARE(lines.size(), 1);
    // Clearing is announced as a line of zeros with the final flag set, so receivers need no
    // separate signal for it.
    QCOMPARE(lines[0][0].toLineF(), QLineF(0, 0, 0, 0));
    QCOMPARE(lines[0][1].toBool(), true);
    int measuringLines = 0;
    for (QGraphicsItem* item : mScene->items()) {
      // A measuring line is recognised as a line item with nothing in data slot 0.
      measuringLines += item->type() == QGraphicsLineItem::Type && item->data(0).isNull() ? 1 : 0;
    }
    QCOMPARE(measuringLines, 0);
    QVERIFY(mScene->lineSelectionItem() != nullptr);  // the selection stays
  }

  void aFreehandAreaDragEndsInAClosedPathAndDeleteAnnounces() {
    showEnlarged();
    // The id activated here is the one the finished path is looked up by below.
    mScene->activateItem(QString("area"));
    mScene->setMode(CGraphicsScene::EFreehandArea);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, at(10.1, 10.1));
    moveWith(Qt::LeftButton, at(60.1, 10.1));
    moveWith(Qt::LeftButton, at(60.1, 60.1));
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, at(60.1, 60.1));
    QCOMPARE(mScene->pathItems().size(), 1);
    const QPainterPath path = mScene->pathItem("area")->path();
    // The start, two moves and the closing point make at least four elements; the path is closed
    // by ending on its first point again.
    QVERIFY(path.elementCount() >= 4);
    QCOMPARE(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(path.elementAt(0)));
    // Delete with nothing selected still tells that the annotations changed.
    QSignalSpy completed(mScene.get(), &CGraphicsScene::pathItemCompleted);
    QTest::keyClick(mWidget.get(), Qt::Key_Delete);
    QCOMPARE(completed.size(), 1);
    QCOMPARE(mScene->pathItems().size(), 1);
  }

  void theCursorAfterAReleaseFollowsTheDrawModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<Qt::CursorShape>("set");
    QTest::addColumn<Qt::CursorShape>("released");
    // The cursor set with the mode and the one shown after a release are separate choices. Modes
    // 16, 11 and 12 change it at the release, 4 and 3 keep it; the mode numbers must match the
    // scene's enum.
    QTest::newRow("16 arrow, then cross") << 16 << Qt::ArrowCursor << Qt::CrossCursor;
    QTest::newRow("11 cross, then arrow") << 11 << Qt::CrossCursor << Qt::ArrowCursor;
    QTest::newRow("12 cross, then arrow") << 12 << Qt::CrossCursor << Qt::ArrowCursor;
    QTest::newRow("4 cross") << 4 << Qt::CrossCursor << Qt::CrossCursor;
    QTest::newRow("3 arrow") << 3 << Qt::ArrowCursor << Qt::ArrowCursor;
  }
  void theCursorAfterAReleaseFollowsTheDrawModes() {
    QFETCH(int, mode);
    QFETCH(Qt::CursorShape, set);
    QFETCH(Qt::CursorShape, released);
    showEnlarged();
    mScene->setMode(static_cast<CGraphicsScene::EMode>(mode));
    QCOMPARE(viewport()->cursor().shape(), set);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(20.1, 20.1));
    QCOMPARE(viewport()->cursor().shape(), released);
    // A release also has to put back the drag mode that the scene assigns to its current mode.
    QCOMPARE(mWidget->dragMode(), mScene->getDragMode());
  }

  void keysUndoAndDropThePathInProgress() {
    showEnlarged();
    // The polyline mode redraws the active annotation: it needs an id.
    mScene->activateItem(QString("P"));
    mScene->setMode(CGraphicsScene::EPolyline);
    // Taken after the mode is set and before the first click, so that undo can be checked to leave
    // no helper item behind.
    const int emptyScene = mScene->items().size();
    for (const QPointF& vertex : {QPointF(10.1, 10.1), QPointF(50.1, 10.1), QPointF(50.1, 50.1)}) {
      QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(vertex.x(), vertex.y()));
    }
    PathItem* path = mScene->pathInProgress();
    QVERIFY(path != nullptr);
    // The first click starts the path and the next two add a line each, which makes three
    // elements.
    QCOMPARE(path->path().elementCount(), 3);
    QCOMPARE(QPointF(path->path().elementAt(1)), sceneAt(at(50.1, 10.1)));
    // With Shift added the key is no undo, and the path must remain the same object.
    QTest::keyClick(mWidget.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(mScene->pathInProgress(), path);
    // Undo takes the whole drawing in one step.
    QTest::keyClick(mWidget.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(mScene->pathInProgress() == nullptr);
    QCOMPARE(mScene->items().size(), emptyScene);
    // Escape forgets the path in progress; the next click starts a new one.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(20.1, 20.1));
    QVERIFY(mScene->pathInProgress() != nullptr);
    QTest::keyClick(mWidget.get(), Qt::Key_Escape);
    QVERIFY(mScene->pathInProgress() == nullptr);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(80.1, 80.1));
    QVERIFY(mScene->pathInProgress() != nullptr);
    // One element means a fresh start point; had Escape kept the old path, the click would have
    // added to it.
    QCOMPARE(mScene->pathInProgress()->path().elementCount(), 1);
  }

  void stripButtonsSitSideBySideAndCloseUpWhenHidden() {
    mWidget->addInterfaceButton("A", QString(), "first", "ButtonA", "Group", true, true);
    mWidget->addInterfaceButtonSpacer("unused", false);
    mWidget->addInterfaceButton("B", QString(), "second", "ButtonB", QString(), true, true);
    auto* a = mWidget->findChild<QToolButton*>("ButtonA");
    auto* spacer = mWidget->findChild<QToolButton*>("ButtonSpacer");
    auto* b = mWidget->findChild<QToolButton*>("ButtonB");
    QVERIFY(a != nullptr && spacer != nullptr && b != nullptr);
    QCOMPARE(a->geometry(), QRect(0, -1, 30, 30));
    // Buttons are 30 wide but stand 29 apart, so neighbours share a one-pixel border: 0, 29, 58.
    QCOMPARE(spacer->geometry(), QRect(29, -1, 30, 30));
    QCOMPARE(b->geometry(), QRect(58, -1, 30, 30));
    QCOMPARE(a->parentWidget(), static_cast<QWidget*>(mWidget.get()));
    QVERIFY(!spacer->isEnabled());
    // Hiding the group takes A out of the row, and the items after it move up one place.
    mWidget->setInterfaceGroupHidden("Group", true);
    QCOMPARE(spacer->geometry(), QRect(0, -1, 30, 30));
    QCOMPARE(b->geometry(), QRect(29, -1, 30, 30));
    mWidget->setInterfaceButtonHidden("ButtonSpacer", true);
    // Hiding the spacer by name leaves B where it is, whereas hiding the group moved the others
    // up.
    QCOMPARE(b->geometry(), QRect(29, -1, 30, 30));
    mWidget->setInterfaceButtonsHidden(false);
    QCOMPARE(b->geometry(), QRect(58, -1, 30, 30));
    QVERIFY(mWidget->renameInterfaceButton("ButtonB", "b"));
    QCOMPARE(b->text(), QString("b"));
    // An unknown object name is answered with false.
    QVERIFY(!mWidget->renameInterfaceButton("ButtonC", "c"));
    // A button without object name is named after its text.
    mWidget->addInterfaceButton("Text", QString(), QString(), QString(), QString(), false, false);
    QVERIFY(mWidget->findChild<QToolButton*>("Text") != nullptr);
  }

  void clickingAGroupButtonUnchecksTheOthers_data() {
    QTest::addColumn<bool>("single");
    QTest::newRow("single selection") << true;
    QTest::newRow("toggling") << false;
  }
  void clickingAGroupButtonUnchecksTheOthers() {
    QFETCH(bool, single);
    for (const char* name : {"Zoom", "Line", "Rect"}) {
      mWidget->addInterfaceButton(name, QString(), QString(), name, "Tools", single, true);
    }
    // Belongs to no group, so clicks on the others must not change it.
    mWidget->addInterfaceButton("Other", QString(), QString(), "Other", QString(), false, true);
    QSignalSpy pressed(mWidget.get(), &GraphicsWidget::interfaceButtonPressed);
    auto* zoom = mWidget->findChild<QToolButton*>("Zoom");
    auto* line = mWidget->findChild<QToolButton*>("Line");
    auto* other = mWidget->findChild<QToolButton*>("Other");
    QTest::mouseClick(other, Qt::LeftButton);
    QTest::mouseClick(zoom, Qt::LeftButton);
    QTest::mouseClick(line, Qt::LeftButton);
    QVERIFY(line->isChecked() && !zoom->isChecked() && other->isChecked());
    QTest::mouseClick(line, Qt::LeftButton);
    // A second click on the checked button tells the two kinds apart: with single selection it
    // stays checked, otherwise it goes off.
    QCOMPARE(line->isChecked(), single);
    QVERIFY(!zoom->isChecked());
    // One signal a click, including the last one, which changes nothing under single selection.
    QCOMPARE(pressed.size(), 4);
    QCOMPARE(pressed.last()[0].toString(), QString("Line"));
    QCOMPARE(mWidget->getInterfaceButtonState("Line"), single);

    // By program: unchecking one unchecks its whole group, and no signal is sent.
    mWidget->setInterfaceButtonChecked("Zoom", true);
    QVERIFY(zoom->isChecked() && !line->isChecked());
    mWidget->setInterfaceButtonChecked("Zoom", false);
    QVERIFY(!zoom->isChecked() && !line->isChecked() && other->isChecked());
    QCOMPARE(pressed.size(), 4);
    mWidget->setInterfaceButtonDisabled("Rect", true);
    QVERIFY(!mWidget->findChild<QToolButton*>("Rect")->isEnabled());
    mWidget->removeInterfaceButtons();
    // Looked up without running the event loop, so the buttons have to be gone when the call
    // returns.
    QVERIFY(mWidget->findChild<QToolButton*>("Zoom") == nullptr);
  }

  void aStripComboBoxCountsFromItsTitle() {
    mWidget->addInterfaceCombobox("Planes", {"Profile", "Intensity"}, "plane", "PlaneBox", "");
    // The title takes the first place in the box and counts as -1, so the real entries start at 0.
    // An unknown box also gives -1, so the two cases cannot be told apart by this value.
    QCOMPARE(mWidget->getInterfaceComboboxIndex("PlaneBox"), -1);
    QCOMPARE(mWidget->getInterfaceComboboxIndex("None"), -1);
    QSignalSpy changes(mWidget.get(), &GraphicsWidget::comboBoxChanged);
    auto* box = mWidget->findChild<QComboBox*>("PlaneBox");
    QVERIFY(box != nullptr);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0][0].toString(), QString("PlaneBox"));
    // One step down from the title reaches "Profile", entry 0.
    QCOMPARE(changes[0][1].toInt(), 0);
    mWidget->setInterfaceComboboxIndex("PlaneBox", 1);
    QCOMPARE(mWidget->getInterfaceComboboxIndex("PlaneBox"), 1);
    // The title cannot be picked again.
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(mWidget->getInterfaceComboboxIndex("PlaneBox"), 0);
    mWidget->removeInterfaceComboboxes();
    QVERIFY(mWidget->findChild<QComboBox*>("PlaneBox") == nullptr);
  }

  void droppedFilesAreReportedOneByOne() {
    QSignalSpy dropped(mWidget.get(), &GraphicsWidget::fileDropped);
    // The events keep just a pointer to the mime data, so it must live until they have been
    // delivered.
    QMimeData withUrls;
    withUrls.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.asc")});
    const QPoint pos = viewport()->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &withUrls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &withUrls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(dropped.size(), 2);
    // The signal carries plain local paths and not file URLs, in the order of the drop.
    QCOMPARE(dropped[0][0].toString(), QString("/tmp/a.png"));
    QCOMPARE(dropped[1][0].toString(), QString("/tmp/b.asc"));
    QMimeData text;
    text.setText("no file");
    QDragEnterEvent refused(pos, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &refused);
    QVERIFY(!refused.isAccepted());
  }

  void aPickedRowOfARenderedProfilePlaneIsShownAndItsSamplesRead() {
    // The profile plane as the tab fills it: blocks appended, rendered to 8 bits, shown.
    constexpr int kWidth = 640;
    constexpr int kRows = 120;
    ProfileSeries series;
    series.setMemorySize(1);
    const std::vector<uint16_t> samples = corrugatedProfiles(kWidth, kRows);
    // Appends 120 / 20 = 6 blocks. The row count has to be a multiple of 20, or the last block
    // would read past the end of the samples.
    for (int row = 0; row < kRows; row += 20) {
      QVERIFY(series.addProfileData(samples.data() + size_t(row) * kWidth, kWidth, 20));
    }
    // Connected before the update is asked for, so that the signal cannot be missed. The wait
    // below runs the event loop until the image has reached the scene.
    connect(&series, &ProfileSeries::imageReady, mScene.get(), [this, &series] {
      mScene->setImage(series.getDisplayImage(ProfileSeries::EProfile), "profile");
    });
    series.updateImage(true, ProfileSeries::EProfile);
    QTRY_COMPARE_WITH_TIMEOUT(mScene->getImageSize(), QSizeF(kWidth, kRows), 10000);
    mWidget->resize(900, 260);
    QApplication::processEvents();
    mWidget->resetZoom(true);
    QApplication::processEvents();

    // The tab's reaction to a pick, as its view model wires it: the row becomes the line
    // selection and its samples the chart's profile.
    QVector<QPointF> chart;
    connect(mScene.get(), &CGraphicsScene::pixelSelectionChanged, mScene.get(),
            [this, &series, &chart](QPointF aPos) {
              // Cutting off the fraction gives the row: 77.5 becomes 77.
              const int row = int(aPos.y());
              mScene->setLineSelection(QLineF(0, row, kWidth - 1, row), Qt::yellow, 2);
              chart = series.getLinePixels(QLine(0, row, kWidth - 1, row), ProfileSeries::EProfile,
                                           QPointF(1, 1), QPointF(0, 0));
            });
    mScene->setMode(CGraphicsScene::EPixelPick);
    // The fit enlarges about 1.4 times (900 / 640), so rounding to a viewport pixel shifts the
    // point by up to some 0.36 scene pixels. Aiming at the middle of the pixel keeps it in row 77.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(300.5, 77.5));
    QCOMPARE(chart.size(), kWidth);
    for (int x = 0; x < kWidth; ++x) {
      // The chart must hold the 16-bit source samples, not the 8-bit values rendered for display.
      QCOMPARE(chart[x].y(), double(samples[size_t(77) * kWidth + x]));
    }
    // The line was set to end at column 639; the item reaches 640 so that the last pixel is
    // covered too.
    QCOMPARE(mScene->lineSelectionItem()->line(), QLineF(0, 77, kWidth, 77));

    // On screen: the selection is drawn over the row, elsewhere the rendered grey shows.
    QApplication::processEvents();
    const QImage shown = mWidget->viewport()->grab().toImage();
    const QColor onLine = shown.pixelColor(at(300.5, 77.5));
    // Yellow shows as high red and green with low blue; the loose limits leave room for blending
    // with the grey beneath.
    QVERIFY2(onLine.red() > 150 && onLine.green() > 150 && onLine.blue() < 120,
             qPrintable(onLine.name()));
    const QImage rendered = mScene->getImage();
    const QColor away = shown.pixelColor(at(200.5, 30.5));
    // Row 30 is far from the selection. Up to 8 grey levels are allowed, as scaling can mix
    // neighbouring pixels.
    QVERIFY2(std::abs(qGray(away.rgb()) - qGray(rendered.pixel(200, 30))) <= 8,
             qPrintable(away.name()));
    QVERIFY(!grabScreen(QStringLiteral("graphics_widget_profile_selection")).isEmpty());
  }

  void aRoiDrawnOnALiveImageCoversTheChosenSensorPixels() {
    // A live camera frame of a 320 x 240 sensor with a 200 x 100 region at (60, 70): the laser
    // line lies across the region's row 40.
    constexpr int kRoiX = 60;
    constexpr int kRoiY = 70;
    constexpr int kRoiWidth = 200;
    constexpr int kRoiHeight = 100;
    std::vector<uint8_t> frame(size_t(kRoiWidth) * kRoiHeight);
    for (int y = 0; y < kRoiHeight; ++y) {
      for (int x = 0; x < kRoiWidth; ++x) {
        // Brightness is 250 on row 40 and drops by 40 with each row away from it, down to a floor
        // of 10: row 41 has 210, row 45 has 50, row 46 has 10.
        frame[size_t(y) * kRoiWidth + x] = uint8_t(std::max(10, 250 - 40 * std::abs(y - 40)));
      }
    }
    ProfileSeries series;
    // The frame is moved into the series and must not be read afterwards, which is why the check
    // below uses the known peak value.
    QVERIFY(series.setLiveImageData(std::move(frame), kRoiWidth, kRoiHeight, kRoiX, kRoiY, 320, 240,
                                    1, 1, 10, 120, 230));
    connect(&series, &ProfileSeries::imageReady, mScene.get(), [this, &series] {
      mScene->setImage(series.getDisplayImage(ProfileSeries::EProfile), "live");
    });
    series.updateImage(true, ProfileSeries::EProfile);
    // The displayed image has the size of the whole sensor, with the region placed at its offset,
    // so scene coordinates are sensor coordinates.
    QTRY_COMPARE_WITH_TIMEOUT(mScene->getImageSize(), QSizeF(320, 240), 10000);
    QCOMPARE(qGray(mScene->getImage().pixel(kRoiX + 5, kRoiY + 40)), 250);
    mWidget->setZoomFactor(2);
    QApplication::processEvents();

    mScene->setMode(CGraphicsScene::ELiveRoi);
    QSignalSpy rects(mScene.get(), &CGraphicsScene::rectSelectionChanged);
    // The drag ends on the region's last pixel, (259, 169), not one beyond it. With both corners
    // counted this gives the 200 x 100 item, while the signal carries 199 x 99.
    drag(Qt::LeftButton, at(kRoiX + 0.1, kRoiY + 0.1),
         at(kRoiX + kRoiWidth - 1 + 0.1, kRoiY + kRoiHeight - 1 + 0.1));
    QCOMPARE(mScene->roiRectItem()->rect(), QRectF(kRoiX, kRoiY, kRoiWidth, kRoiHeight));
    QCOMPARE(rects.last()[0].toRectF(), QRectF(kRoiX, kRoiY, kRoiWidth - 1, kRoiHeight - 1));

    // The translucent blue rectangle tints the region and nothing beside it.
    QApplication::processEvents();
    const QImage shown = viewport()->grab().toImage();
    // Row 10 of the region is far from the laser line and has the floor value 10, so the blue tint
    // stands out clearly against the dark grey.
    const QColor inside = shown.pixelColor(at(kRoiX + 100.5, kRoiY + 10.5));
    const QColor outside = shown.pixelColor(at(kRoiX - 10.5, kRoiY + 10.5));
    QVERIFY2(inside.blue() > inside.red() + 30, qPrintable(inside.name()));
    // Without a tint the image is pure grey, where red and blue are equal.
    QCOMPARE(outside.red(), outside.blue());
    QVERIFY(!grabScreen(QStringLiteral("graphics_widget_live_roi")).isEmpty());
  }
};

// Supplies main() with a QApplication, which widgets need, and runs the class's slots. The moc
// output is included after it because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(GraphicsWidgetTest)
#include "zq_graphics_widget_test.moc"
