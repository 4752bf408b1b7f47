/*
 * Checks the scene's basic state without a view or simulated mouse input: modes, the base image
 * and its overlays, mirroring, selections, clearing, pens and point comparison. Each test builds a
 * scene of its own, calls its methods directly and reads the result back through getters, item
 * pointers or signal spies. The images come from ramp, whose pixel values reveal whether a picture
 * was mirrored or replaced. Spies have to be created before the call they observe, and their
 * argument types are registered once in initTestCase.
 */
#include "zq/viewmodels/zq_graphics_scene.h"

#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "zq/viewmodels/zq_image_item.h"

namespace {
// Columns tell the pixels apart: pixel (x, y) has the grey value x, row 0 is marked white.
QImage ramp(int aWidth, int aHeight) {
  // The grey ramp from left to right shows a horizontal flip and the white top row a vertical one.
  // Rows are written through scanLine because QImage may pad them, so a row need not start right
  // after the one before it.
  QImage image(aWidth, aHeight, QImage::Format_Grayscale8);
  for (int y = 0; y < aHeight; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < aWidth; ++x) {
      // uchar(x) starts again at 0 after 255: in a 640 wide image column 300 holds 44. Pixels are
      // compared only for images up to 64 wide, where each column has its own value.
      line[x] = y == 0 ? 255 : uchar(x);
    }
  }
  return image;
}
}  // namespace

// Makes the enums usable as test columns and in the QVariants that a signal spy stores.
Q_DECLARE_METATYPE(CGraphicsScene::EMode)
Q_DECLARE_METATYPE(Qt::CursorShape)
Q_DECLARE_METATYPE(QGraphicsView::DragMode)

class GraphicsSceneTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // QSignalSpy looks up the argument types of a signal at run time, so they are registered
    // before the first spy is made.
    qRegisterMetaType<Qt::CursorShape>();
    qRegisterMetaType<QGraphicsView::DragMode>();
  }

  void eachModeAnnouncesItsCursorAndDragMode_data() {
    // The mode travels as an int so that a number outside the enum, 42, can be tested as well.
    QTest::addColumn<int>("mode");
    QTest::addColumn<Qt::CursorShape>("cursor");
    QTest::addColumn<QGraphicsView::DragMode>("drag");
    QTest::addColumn<bool>("draw");
    QTest::newRow("0 none") << 0 << Qt::ArrowCursor << QGraphicsView::NoDrag << false;
    QTest::newRow("1 rubber band")
        << 1 << Qt::ArrowCursor << QGraphicsView::RubberBandDrag << false;
    QTest::newRow("3 pan") << 3 << Qt::ArrowCursor << QGraphicsView::ScrollHandDrag << false;
    QTest::newRow("4 line") << 4 << Qt::CrossCursor << QGraphicsView::NoDrag << true;
    QTest::newRow("6 polyline pick") << 6 << Qt::ArrowCursor << QGraphicsView::NoDrag << false;
    // The cross cursor and isDrawMode are independent of each other: mode 11 has the cross without
    // being a draw mode, mode 16 is a draw mode with the arrow.
    QTest::newRow("11 pick and move") << 11 << Qt::CrossCursor << QGraphicsView::NoDrag << false;
    QTest::newRow("14 polygon") << 14 << Qt::ArrowCursor << QGraphicsView::NoDrag << false;
    QTest::newRow("15 live ROI") << 15 << Qt::CrossCursor << QGraphicsView::NoDrag << true;
    QTest::newRow("16 live ROI edit") << 16 << Qt::ArrowCursor << QGraphicsView::NoDrag << true;
    QTest::newRow("17 data rectangles") << 17 << Qt::ArrowCursor << QGraphicsView::NoDrag << false;
    // An unknown number falls back to the arrow and no dragging, yet getMode still returns 42.
    QTest::newRow("42 outside the modes")
        << 42 << Qt::ArrowCursor << QGraphicsView::NoDrag << false;
  }
  void eachModeAnnouncesItsCursorAndDragMode() {
    QFETCH(int, mode);
    QFETCH(Qt::CursorShape, cursor);
    QFETCH(QGraphicsView::DragMode, drag);
    QFETCH(bool, draw);
    CGraphicsScene scene;
    QSignalSpy cursors(&scene, &CGraphicsScene::cursorChanged);
    QSignalSpy drags(&scene, &CGraphicsScene::dragModeChanged);
    scene.setMode(static_cast<CGraphicsScene::EMode>(mode));
    QCOMPARE(cursors.size(), 1);
    QCOMPARE(cursors[0][0].value<Qt::CursorShape>(), cursor);
    QCOMPARE(drags.size(), 1);
    QCOMPARE(drags[0][0].value<QGraphicsView::DragMode>(), drag);
    QCOMPARE(int(scene.getMode()), mode);
    // The previous mode is EPan after the very first setMode, so a new scene starts in EPan.
    QCOMPARE(scene.getPreviousMode(), CGraphicsScene::EPan);
    QCOMPARE(scene.isDrawMode(), draw);
  }

  void keepModeKeepsTheModeAndOverwritesThePreviousOne() {
    CGraphicsScene scene;
    scene.setMode(CGraphicsScene::ELiveRoi);
    QSignalSpy drags(&scene, &CGraphicsScene::dragModeChanged);
    // EKeepMode is a request and not a mode of its own: the scene stays in ELiveRoi, but the
    // current mode is still copied into the previous one, and EPan is lost there.
    scene.setMode(CGraphicsScene::EKeepMode);
    QCOMPARE(scene.getMode(), CGraphicsScene::ELiveRoi);
    QCOMPARE(scene.getPreviousMode(), CGraphicsScene::ELiveRoi);
    // The spy was made after the first setMode, so entry 0 belongs to the EKeepMode call, which
    // announces the drag mode of the kept mode again.
    QCOMPARE(drags[0][0].value<QGraphicsView::DragMode>(), QGraphicsView::NoDrag);
    scene.setMode(CGraphicsScene::ELineSelection);
    scene.setMode(CGraphicsScene::ELineSelection);
    // Setting the same mode twice makes the previous mode equal to the current one; ELiveRoi can
    // no longer be recovered from it.
    QCOMPARE(scene.getPreviousMode(), CGraphicsScene::ELineSelection);
  }

  void beforeTheFirstImageEveryPositionClampsToTheOrigin() {
    CGraphicsScene scene;
    // The size is -1 x -1 until an image is set, and clamping must still give the origin and no
    // negative position.
    QCOMPARE(scene.getImageSize(), QSizeF(-1, -1));
    QCOMPARE(scene.checkSceneBoundaries(QPointF(15.5, -3)), QPointF(0, 0));
    QVERIFY(scene.getImage().isNull());
    scene.setImage(ramp(64, 32), "frame");
    // The upper limit is the width itself, 64, not the last pixel column 63. Each coordinate is
    // limited separately, and fractions inside the image are kept.
    QCOMPARE(scene.checkSceneBoundaries(QPointF(70, -3)), QPointF(64, 0));
    QCOMPARE(scene.checkSceneBoundaries(QPointF(-1, 40.5)), QPointF(0, 32));
    QCOMPARE(scene.checkSceneBoundaries(QPointF(12.25, 7.5)), QPointF(12.25, 7.5));
  }

  void aNewFrameReusesTheImageItemAndResetsTheSceneRect() {
    CGraphicsScene scene;
    QSignalSpy updates(&scene, &CGraphicsScene::imageUpdated);
    scene.setImage(ramp(64, 32), "first");
    const int itemCount = scene.items().size();
    // The second frame is wider but lower than the first. The scene rectangle must follow it
    // exactly; one that only grows would keep the height 32.
    scene.setImage(ramp(640, 20), "second");
    QCOMPARE(scene.items().size(), itemCount);
    QCOMPARE(scene.sceneRect(), QRectF(0, 0, 640, 20));
    QCOMPARE(scene.getImageSize(), QSizeF(640, 20));
    QCOMPARE(updates.size(), 2);
    scene.resetZoom();
    // resetZoom emits imageUpdated too, without a new image.
    QCOMPARE(updates.size(), 3);
  }

  void anOverlayLiesAboveTheBaseImageInItsSlot() {
    CGraphicsScene scene;
    QImage overlay(64, 32, QImage::Format_ARGB32);
    overlay.fill(Qt::red);
    // Using slot 5 first extends the slots to six and leaves 0 to 4 as null, so a caller has to
    // check overlayItem for null.
    scene.setOverlayImage(overlay, 5, 2);
    QCOMPARE(scene.overlaySlotCount(), 6);
    for (int slot = 0; slot < 5; ++slot) {
      QVERIFY(scene.overlayItem(slot) == nullptr);
    }
    QVERIFY(scene.overlayItem(5) != nullptr);
    QCOMPARE(scene.overlayItem(5)->data(3).toInt(), 2);
    // The base image arrives after the overlay and must still lie below it. getImage gives the
    // combined picture: (1, 1) is the overlay's red, not the ramp's grey 1.
    scene.setImage(ramp(64, 32), "frame");
    QCOMPARE(scene.getImage().pixelColor(1, 1), QColor(Qt::red));
    // Out-of-range layers and slots are ignored.
    scene.setOverlayImage(overlay, 0, 100);
    scene.setOverlayImage(overlay, 0, -1);
    scene.setOverlayImage(overlay, -1, 0);
    QCOMPARE(scene.overlaySlotCount(), 6);
    // The slot keeps its item and its layer when its image is replaced.
    ImageItem* item = scene.overlayItem(5);
    // Layer 7 has no effect here, because slot 5 already has an item; a layer counts only when the
    // slot is first filled.
    scene.setOverlayImage(QImage(64, 32, QImage::Format_ARGB32), 5, 7);
    QCOMPARE(scene.overlayItem(5), item);
    QCOMPARE(item->data(3).toInt(), 2);
  }

  void mirroringTwiceRestoresAndAFrameBetweenIsMirroredOnce() {
    CGraphicsScene scene;
    const QImage frame = ramp(64, 32);
    scene.setImage(frame, "frame");
    scene.mirrorImage(true, false);
    QVERIFY(scene.isMirroredHorizontally());
    QCOMPARE(scene.getImage(), frame.mirrored(true, false));
    const QImage next = ramp(48, 16);
    // The flag stays set between frames, so an image coming in while it is on is shown mirrored,
    // and once only. Switching it off must then give back exactly that image.
    scene.setImage(next, "next");
    QCOMPARE(scene.getImage(), next.mirrored(true, false));
    scene.mirrorImage(true, false);
    QVERIFY(!scene.isMirroredHorizontally());
    QCOMPARE(scene.getImage(), next);
    scene.mirrorImage(false, true);
    // The white row 0 moves to the bottom, y = 15 of 16 rows. Without the flip the pixel (0, 15)
    // would be the ramp's grey 0.
    QCOMPARE(scene.getImage().pixelColor(0, 15), QColor(255, 255, 255));
    scene.mirrorImage(false, true);
    QCOMPARE(scene.getImage(), next);
  }

  void theLineSelectionSpansTheImageWidth_data() {
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QLineF>("result");
    // Only the two y values count: x is replaced by 0 and the image width, so 10 and 30 become 0
    // and 640.
    QTest::newRow("(10, 20)-(30, 40)") << QLineF(10, 20, 30, 40) << true << QLineF(0, 20, 640, 40);
    // Both y values must be above zero; with 0 or -1 the item exists but holds an empty line. At y
    // = 1 the line is shown.
    QTest::newRow("first y zero") << QLineF(10, 0, 30, 40) << false << QLineF();
    QTest::newRow("second y negative") << QLineF(10, 20, 30, -1) << false << QLineF();
    QTest::newRow("one pixel below the top") << QLineF(1, 1, 1, 1) << true << QLineF(0, 1, 640, 1);
  }
  void theLineSelectionSpansTheImageWidth() {
    QFETCH(QLineF, line);
    QFETCH(bool, shown);
    QFETCH(QLineF, result);
    CGraphicsScene scene;
    scene.setImage(ramp(640, 100), "frame");
    scene.setLineSelection(line, Qt::yellow, 2);
    QGraphicsLineItem* item = scene.lineSelectionItem();
    QVERIFY(item != nullptr);
    QCOMPARE(item->scene(), &scene);
    QCOMPARE(item->line(), result);
    QCOMPARE(item->zValue(), 100.0);
    // A second selection replaces a shown one; an empty one stays and is reused.
    scene.setLineSelection(QLineF(0, 5, 0, 5), Qt::yellow, 2);
    QCOMPARE(scene.lineSelectionItem()->line(), QLineF(0, 5, 640, 5));
    QCOMPARE(scene.lineSelectionItem() == item, !shown);
    scene.removeLineSelection();
    QVERIFY(scene.lineSelectionItem() == nullptr);
  }

  void thePointSelectionIsAVerticalMarkOfAFifthOfTheWidth() {
    CGraphicsScene scene;
    scene.setImage(ramp(640, 100), "frame");
    scene.setPointSelection(QPointF(100, 50), Qt::red, 1);
    // The mark reaches 32 up and 32 down from y = 50, to 18 and 82: 64 in all, a tenth of the
    // width 640.
    QCOMPARE(scene.pointSelectionItem()->line(), QLineF(100, 18, 100, 82));
    scene.setPointSelection(QPointF(0, 50), Qt::red, 1);
    QVERIFY(scene.pointSelectionItem() != nullptr);
    // With x = 0 no mark is drawn, but the item is there with an empty line, so a non-null pointer
    // does not mean a visible mark.
    QCOMPARE(scene.pointSelectionItem()->line(), QLineF());
  }

  void clearingRemovesEverythingAndKeepsModeAndMirroring() {
    CGraphicsScene scene;
    scene.setImage(ramp(64, 32), "frame");
    scene.setOverlayImage(QImage(64, 32, QImage::Format_ARGB32), 0, 2);
    scene.setLineSelection(QLineF(0, 5, 0, 5), Qt::yellow, 2);
    scene.mirrorImage(true, true);
    // The mode is set before clearing so that the test can see what deleteAllItems prepares for a
    // live ROI.
    scene.setMode(CGraphicsScene::ELiveRoi);
    scene.deleteAllItems();
    QVERIFY(scene.items().isEmpty());
    QVERIFY(scene.getImage().isNull());
    QCOMPARE(scene.overlaySlotCount(), 0);
    QVERIFY(scene.lineSelectionItem() == nullptr);
    // items() was empty above, so this item exists without being in the scene yet.
    QVERIFY(scene.roiRectItem() != nullptr);  // ready for the next press
    QCOMPARE(scene.getMode(), CGraphicsScene::ELiveRoi);
    QVERIFY(scene.isMirroredHorizontally() && scene.isMirroredVertically());
    // The next frame starts a new base item, mirrored by the kept flags.
    const QImage next = ramp(32, 8);
    scene.setImage(next, "next");
    QCOMPARE(scene.getImage(), next.mirrored(true, true));
  }

  void pensAndClassColours() {
    CGraphicsScene scene;
    QCOMPARE(scene.getPen().color(), QColor(Qt::green));
    QCOMPARE(scene.getPen().width(), 4);
    QCOMPARE(scene.getPen().capStyle(), Qt::RoundCap);
    scene.setPenThickness(7);
    scene.setPenColor(2, false);
    QCOMPARE(scene.getPen().color(), QColor(0, 0, 255));
    QCOMPARE(scene.getPen().width(), 7);
    const QGradientStops stops = scene.getClassGradient().stops();
    QCOMPARE(stops.size(), 3);
    // All three stops carry the class colour at the same opacity. Alpha is stored in whole steps
    // and 0.3 does not come back exactly, hence the tolerance.
    for (const QGradientStop& stop : stops) {
      QVERIFY(std::fabs(stop.second.alphaF() - 0.3) < 0.01);
      QCOMPARE(stop.second.blue(), 255);
    }
    // Index 9 gives green, the colour a new scene starts with. The second argument true makes the
    // gradient opaque, where false gave 0.3.
    scene.setPenColor(9, true);
    QCOMPARE(scene.getPen().color(), QColor(0, 255, 0));
    QCOMPARE(scene.getClassGradient().stops().front().second.alphaF(), 1.0);
  }

  void comparePointsIsStrict_data() {
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("close");
    // The distance is 5 and must be less than the tolerance, so 5 fails and 6 passes. It follows
    // that tolerance 0 matches nothing, not even a point with itself.
    QTest::newRow("3-4-5 at tolerance 5") << QPointF(3, 4) << 5 << false;
    QTest::newRow("3-4-5 at tolerance 6") << QPointF(3, 4) << 6 << true;
    QTest::newRow("same point, tolerance 0") << QPointF(0, 0) << 0 << false;
    QTest::newRow("same point, tolerance 1") << QPointF(0, 0) << 1 << true;
  }
  void comparePointsIsStrict() {
    QFETCH(QPointF, b);
    QFETCH(int, tolerance);
    QFETCH(bool, close);
    QCOMPARE(CGraphicsScene::comparePoints(QPointF(0, 0), b, tolerance), close);
  }
};

QTEST_MAIN(GraphicsSceneTest)
#include "zq_graphics_scene_test.moc"
