// Annotations drawn and edited with real mouse and key events on a real view, and the placing
// operations and queries that callers use.
#include <QApplication>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QInputDialog>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_path_item.h"
#include "zq_scene_test_helpers.h"

using namespace zq::demonstrator_test;
using namespace zq::scene_test;

namespace {

int countAnnotations(const QGraphicsScene& aScene) {
  int n = 0;
  for (QGraphicsItem* item : aScene.items()) {
    n += item->data(CGraphicsScene::kTagKey).toUuid().isNull() ? 0 : 1;
  }
  return n;
}

const QColor kActivation(0, 122, 200);
}  // namespace

class GraphicsSceneAnnotationsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CGraphicsScene> mScene;
  std::unique_ptr<QGraphicsView> mView;

  QWidget* viewport() const { return mView->viewport(); }

  // Scene pixel (x, y) on screen: the view shows the scene four times enlarged from its top-left
  // corner, so whole and quarter scene units land on whole viewport pixels and map back exactly.
  QPoint at(double aX, double aY) const { return mView->mapFromScene(QPointF(aX, aY)); }

  void press(const QPointF& aPos, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
    QTest::mousePress(viewport(), Qt::LeftButton, aModifiers, at(aPos.x(), aPos.y()));
  }
  void release(const QPointF& aPos) {
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, at(aPos.x(), aPos.y()));
  }
  // QTest moves the pointer without buttons; a drag needs the held button in the event.
  void moveTo(const QPointF& aPos, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
    const QPoint pos = at(aPos.x(), aPos.y());
    QMouseEvent move(QEvent::MouseMove, pos, viewport()->mapToGlobal(pos), Qt::NoButton,
                     Qt::LeftButton, aModifiers);
    QApplication::sendEvent(viewport(), &move);
  }
  void drag(const QVector<QPointF>& aPoints) {
    press(aPoints.front());
    for (int i = 1; i < aPoints.size(); ++i) {
      moveTo(aPoints[i]);
    }
    release(aPoints.back());
  }
  void click(const QPointF& aPos) {
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(aPos.x(), aPos.y()));
  }

 private slots:
  void init() {
    mScene = std::make_unique<CGraphicsScene>();
    mScene->setImage(greyImage(160, 100), "frame");
    mView = std::make_unique<QGraphicsView>(mScene.get());
    mView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mView->setFrameShape(QFrame::NoFrame);
    mView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mView->setTransform(QTransform::fromScale(4, 4));
    mView->resize(700, 460);
    mView->show();
    QVERIFY(QTest::qWaitForWindowExposed(mView.get()));
    QCOMPARE(mView->mapToScene(at(10, 50)), QPointF(10, 50));
  }

  void cleanup() {
    mView.reset();
    mScene.reset();
  }

  void aFreehandPathDropsPointsCloserThanOneAndTakesTheClassAsId() {
    mScene->setActiveClassColors({Qt::green, Qt::red, Qt::blue});
    mScene->setActiveClass(2);
    mScene->setMode(CGraphicsScene::EFreehandPath);
    QSignalSpy completed(mScene.get(), &CGraphicsScene::pathItemCompleted);
    press({10, 10});
    moveTo({10.75, 10});  // less than 1 from (10, 10): dropped
    moveTo({11, 10});     // exactly 1: kept
    moveTo({11, 10.5});   // less than 1 from (11, 10): dropped
    moveTo({20, 30});
    release({20, 30});
    PathItem* path = mScene->pathInProgress();
    QVERIFY(path != nullptr);
    QCOMPARE(elementsOf(path->path()), (QVector<QPointF>{{10, 10}, {11, 10}, {20, 30}}));
    QCOMPARE(completed.size(), 0);
    // A right click ends the path open.
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, at(50, 50));
    QCOMPARE(completed.size(), 1);
    QVERIFY(mScene->pathInProgress() == nullptr);
    QCOMPARE(path->data(CGraphicsScene::kIdKey).toString(), QString("2"));
    QCOMPARE(path->data(CGraphicsScene::kLabelKey).toString(), QString("path"));
    QCOMPARE(path->pen().color(), QColor(Qt::blue));
    QVERIFY(mScene->hasPathPen("2"));
    QVERIFY(mScene->pathItems().isEmpty());  // drawn without an id: not registered
    QVERIFY(path->toolTip().isEmpty());
    QVERIFY(path->brush().style() == Qt::NoBrush);
  }

  void aFreehandAreaEndsClosedAndFilledAtTheRelease() {
    mScene->setMode(CGraphicsScene::EFreehandArea);
    drag({{10, 10}, {60, 10}, {60, 60}});
    const QList<QGraphicsItem*> hits = mScene->items(QPointF(10, 10));
    auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(hits.value(0));
    QVERIFY(path != nullptr);
    const QVector<QPointF> points = elementsOf(path->path());
    QCOMPARE(points, (QVector<QPointF>{{10, 10}, {60, 10}, {60, 60}, {10, 10}}));
    QCOMPARE(path->brush().style(), Qt::RadialGradientPattern);
  }

  void aLineAnnotationSwitchesTheIdAndPlacesItsCaptionAtTheEnd_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("upward");
    QTest::newRow("upward: bottom-left on the end") << QPointF(10, 50) << QPointF(40, 20) << true;
    QTest::newRow("downward: top-left on the end") << QPointF(10, 20) << QPointF(40, 50) << false;
  }
  void aLineAnnotationSwitchesTheIdAndPlacesItsCaptionAtTheEnd() {
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, upward);
    mScene->activateItem(QString("A"));
    QCOMPARE(mScene->getCurrentId(), QString("A"));
    mScene->setMode(CGraphicsScene::EActivateLine);
    press(from);
    moveTo((from + to) / 2);
    QVERIFY(mScene->linePathItem() != nullptr);
    QCOMPARE(mScene->getCurrentId(), QString("A_line"));
    moveTo(to);
    release(to);
    QVERIFY(mScene->linePathItem() == nullptr);
    PathItem* line = mScene->pathItem("A_line");
    QVERIFY(line != nullptr);
    QCOMPARE(elementsOf(line->path()), (QVector<QPointF>{from, to}));
    QCOMPARE(line->data(CGraphicsScene::kLabelKey).toString(), QString("line"));
    // The release activates the new line: it wears the highlight pen.
    QCOMPARE(line->pen().color(), kActivation);
    QCOMPARE(mScene->pathPen("A_line").color(), QColor(100, 0, 150));
    QGraphicsTextItem* caption = mScene->textItem("A_line");
    QVERIFY(caption != nullptr);
    QCOMPARE(caption->toPlainText(), QString("A_line"));
    QCOMPARE(caption->data(CGraphicsScene::kTagKey), line->data(CGraphicsScene::kTagKey));
    const QRectF bounds = caption->sceneBoundingRect();
    QCOMPARE(upward ? bounds.bottomLeft() : bounds.topLeft(), to);
    // The queries hand the line back under its base id.
    QCOMPARE(mScene->getPathLines(false).value("A"), (QVector<QPointF>{from, to}));
    QCOMPARE(mScene->getPaths(true, "line").value("A").back(), QPointF(to.x() / 160, to.y() / 100));
    QVERIFY(mScene->getTexts(false, QString()).isEmpty());  // captions of lines are not texts
    // A free path drawn next takes the base id again.
    mScene->setMode(CGraphicsScene::EFreehandPath);
    press({100, 80});
    QCOMPARE(mScene->getCurrentId(), QString("A"));
    QCOMPARE(mScene->pathInProgress()->data(CGraphicsScene::kIdKey).toString(), QString("A"));
    release({100, 80});
  }

  void anIdEndingInLineWithoutTheUnderscoreKeepsIt() {
    mScene->activateItem(QString("Aline"));
    mScene->createLinePathItem();
    QCOMPARE(mScene->getCurrentId(), QString("Aline"));
    mScene->setMode(CGraphicsScene::EFreehandPath);
    mScene->resetPathItem();
    mScene->createPathItem(QPointF(5, 5), QString());
    QCOMPARE(mScene->getCurrentId(), QString("Aline"));
  }

  void inThePolylineModesAPressWithoutAnActiveIdDrawsNothing() {
    mScene->setMode(CGraphicsScene::EPolyline);
    const int before = countAnnotations(*mScene);
    click({20, 20});
    QCOMPARE(countAnnotations(*mScene), before);
    // With an active id the polyline redraws that annotation; the double click finishes it.
    mScene->setPath({{5, 5}, {9, 9}}, "P", Qt::red, 2, false, "path");
    mScene->activateItem(QString("P"));
    click({20, 20});
    click({60, 20});
    // A double click as a person makes it: a click, then the double click and its release.
    click({60, 60});
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(60, 60));
    release({60, 60});
    PathItem* path = mScene->pathItem("P");
    QVERIFY(path != nullptr);
    QCOMPARE(elementsOf(path->path()).front(), QPointF(20, 20));
    QCOMPARE(path->pen().color(), kActivation);  // finished and activated
    QCOMPARE(countAnnotations(*mScene), 1);      // the placed path of "P" was replaced
  }

  void undoRemovesTheLastDrawingOnceAndAlwaysAnnounces() {
    mScene->setMode(CGraphicsScene::EFreehandArea);
    drag({{10, 10}, {40, 10}, {40, 40}});
    drag({{80, 10}, {120, 10}, {120, 40}});
    QCOMPARE(countAnnotations(*mScene), 2);
    QSignalSpy completed(mScene.get(), &CGraphicsScene::pathItemCompleted);
    QTest::keyClick(mView.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(countAnnotations(*mScene), 2);
    QTest::keyClick(mView.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(countAnnotations(*mScene), 1);
    QVERIFY(mScene->items(QPointF(120, 10)).size() == 1);  // only the image is left there
    QTest::keyClick(mView.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(countAnnotations(*mScene), 1);  // one step deep
    QCOMPARE(completed.size(), 2);
    // Of a line with caption, the caption (above it) goes first.
    mScene->activateItem(QString("L"));
    mScene->setMode(CGraphicsScene::EActivateLine);
    drag({{10, 80}, {60, 70}});
    QVERIFY(mScene->textItem("L_line") != nullptr);
    QTest::keyClick(mView.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(mScene->textItem("L_line") == nullptr);
    QVERIFY(mScene->pathItem("L_line") != nullptr);
    // The line shares the caption's uuid, but undo is one step deep.
    QTest::keyClick(mView.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(mScene->pathItem("L_line") != nullptr);
  }

  void undoOfThePathInProgressLeavesNothingDangling() {
    mScene->setMode(CGraphicsScene::EPolygonArea);
    mScene->activateItem(QString("G"));
    click({10, 10});
    click({50, 10});
    QVERIFY(mScene->pathInProgress() != nullptr);
    QTest::keyClick(mView.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(mScene->pathInProgress() == nullptr);
    // The next press starts a new path instead of extending a deleted one.
    click({70, 70});
    QVERIFY(mScene->pathInProgress() != nullptr);
    QCOMPARE(mScene->pathInProgress()->path().elementCount(), 1);
    // Escape forgets the path in progress; it stays drawn.
    QTest::keyClick(mView.get(), Qt::Key_Escape);
    QVERIFY(mScene->pathInProgress() == nullptr);
    QCOMPARE(countAnnotations(*mScene), 1);
  }

  void clearingKeepsSelectionsOverlaysAndDataRectangles() {
    mScene->setMode(CGraphicsScene::ELiveRoi);
    drag({{100, 60}, {140, 90}});
    QCOMPARE(mScene->roiRectItem()->scene(), mScene.get());
    mScene->setLineSelection(QLineF(0, 30, 0, 30), Qt::yellow, 2);
    mScene->setPointSelection(QPointF(40, 40), Qt::red, 2);
    mScene->setLineOverlay(QLineF(1, 1, 50, 50), "l", 3, Qt::red, 2);
    mScene->setPathOverlay({{1, 1}, {20, 30}}, "p", 3, Qt::red, 2, false);
    mScene->setRectOverlay(QRectF(5, 5, 10, 10), "r", 3, Qt::red, 2);
    mScene->setOverlayImage(greyImage(160, 100), 0, 2);
    mScene->setRectData(QRectF(30, 30, 20, 20), "label", QColor());
    mScene->setPath({{5, 5}, {90, 90}}, "P", Qt::red, 2, false, "line");
    mScene->setText(QPointF(80, 20), "note", false, 2, Qt::white, 4);
    mScene->setMode(CGraphicsScene::EFreehandPath);
    drag({{120, 10}, {150, 20}});
    QCOMPARE(countAnnotations(*mScene), 4);
    mScene->setMode(CGraphicsScene::ENone);
    QSignalSpy lines(mScene.get(), &CGraphicsScene::lineSelectionChanged);
    click({150, 95});
    QCOMPARE(lines.size(), 1);
    QCOMPARE(countAnnotations(*mScene), 0);
    for (const char* tag :
         {"mLineSelectionItem", "mPointSelectionItem", "mLineOverlayItems", "mPathOverlayItems",
          "mRectOverlayItems", "RectDataItem", "ImageItem", "ImageItemOverlay"}) {
      QVERIFY2(countTagged(*mScene, tag) == 1, tag);
    }
    QCOMPARE(countTagged(*mScene, "mRectItem"), 0);
    QVERIFY(mScene->roiRectItem() != nullptr && mScene->roiRectItem()->scene() == nullptr);
    QVERIFY(mScene->pathItems().isEmpty());
    QVERIFY(mScene->textItem("note") == nullptr);
    QVERIFY(mScene->pathInProgress() == nullptr);
    QCOMPARE(mScene->items().size(), 8);
  }

  void aClickNearAVertexActivatesItsPathAndRestoresTheOthers() {
    mScene->setPath({{20, 20}, {60, 20}}, "A", Qt::red, 3, false, "path");
    mScene->setPath({{20, 60}, {60, 60}}, "B", Qt::yellow, 3, false, "path");
    mScene->setMode(CGraphicsScene::EActivateLine);
    QSignalSpy selected(mScene.get(), &CGraphicsScene::pathItemSelectionChanged);
    click({21.5, 20});  // 1.5 from a vertex of A
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0][0].toString(), QString("A"));
    QCOMPARE(mScene->pathItem("A")->pen().color(), kActivation);
    QCOMPARE(mScene->pathItem("A")->pen().width(), 4);
    click({60, 62});  // 2 from a vertex of B: not closer than 2, no hit
    QCOMPARE(selected.size(), 1);
    QVERIFY(!mScene->activateItem(QPointF(40, 20)));  // on the line but far from its vertices
    QVERIFY(mScene->activateItem(QPointF(60, 61)));
    QCOMPARE(mScene->pathItem("A")->pen(), mScene->pathPen("A"));
    QCOMPARE(mScene->pathItem("B")->pen().color(), kActivation);
    // An id without a path only becomes current.
    mScene->setPathActive("nothing", false, Qt::red, 9, true);
    QCOMPARE(mScene->getCurrentId(), QString("nothing"));
    QVERIFY(mScene->getCurrentLabel().isEmpty());
    QCOMPARE(selected.size(), 2);
    QCOMPARE(mScene->pathItem("B")->pen().color(), kActivation);
  }

  void aClickOnACaptionActivatesItButReportsNoVertex() {
    mScene->setText(QPointF(80, 50), "crack", false, 0, Qt::white, 1);
    QGraphicsTextItem* caption = mScene->textItem("crack");
    const int height = int(caption->boundingRect().height());
    const QPointF corner = caption->pos();
    QVERIFY(!mScene->activateItem(corner + QPointF(0, height - 0.1)));
    QCOMPARE(caption->defaultTextColor(), kActivation);
    QCOMPARE(mScene->getCurrentId(), QString("crack"));
    QCOMPARE(mScene->getCurrentLabel(), QString("text"));
    mScene->setTextActive("crack", Qt::red);
    QVERIFY(!mScene->activateItem(corner + QPointF(0, height)));
    QCOMPARE(caption->defaultTextColor(), QColor(Qt::red));  // not hit at exactly the height
    // The active caption follows a drag of mode 10.
    mScene->setMode(CGraphicsScene::EMoveItem);
    press({10, 90});
    moveTo({12, 90});
    release({12, 90});
    QCOMPARE(caption->pos(), QPointF(12, 90));
  }

  void draggingMovesVerticesOfTheActivePathOnlyInThePickModes() {
    mScene->setPath({{20, 20}, {60, 20}}, "A", Qt::red, 3, false, "path");
    mScene->setPath({{57, 23}, {60, 60}}, "B", Qt::yellow, 3, false, "path");
    mScene->setMode(CGraphicsScene::EPolylinePickMove);
    press({60, 20});  // on a vertex of A: activates A, starts nothing
    QVERIFY(mScene->pathInProgress() == nullptr);
    QCOMPARE(mScene->getCurrentId(), QString("A"));
    moveTo({58, 22});  // B's vertex is as near, but B is not active
    moveTo({55, 25});
    release({55, 25});
    QCOMPARE(elementsOf(mScene->pathItem("A")->path()), (QVector<QPointF>{{20, 20}, {55, 25}}));
    QCOMPARE(elementsOf(mScene->pathItem("B")->path()).front(), QPointF(57, 23));
    // Mode 10 moves the near vertices of every path.
    mScene->setMode(CGraphicsScene::EMoveItem);
    press({56, 24});
    moveTo({56.5, 24});
    release({56.5, 24});
    QCOMPARE(elementsOf(mScene->pathItem("A")->path()).back(), QPointF(56.5, 24));
    QCOMPARE(elementsOf(mScene->pathItem("B")->path()).front(), QPointF(56.5, 24));
    // Any considered path of two or more elements makes the move handled.
    QVERIFY(mScene->setItemPos(QPointF(150, 95), 1));
  }

  void aDataRectangleIsLabelledOrDeletedInItsDialog() {
    mScene->setMode(CGraphicsScene::ERectData);
    answerModal<QInputDialog>([](QInputDialog* aDialog) {
      aDialog->setTextValue("scratch");
      aDialog->accept();
    });
    drag({{20, 20}, {60, 50}});
    QCOMPARE(mScene->rectDataItems().size(), 1);
    QGraphicsRectItem* rect = mScene->rectDataItems().front();
    QCOMPARE(rect->rect(), QRectF(20, 20, 40, 30));
    QCOMPARE(rect->data(CGraphicsScene::kLabelKey).toString(), QString("scratch"));
    QVERIFY(mScene->addDataDialog()->textValue().isEmpty());
    // A press on it picks it; the dialog shows its label and "Delete" removes it.
    QString shown;
    answerModal<QInputDialog>([&shown](QInputDialog* aDialog) {
      shown = aDialog->textValue();
      aDialog->reject();
    });
    click({30, 30});
    QCOMPARE(shown, QString("scratch"));
    QVERIFY(mScene->rectDataItems().isEmpty());
    QCOMPARE(countTagged(*mScene, "RectDataItem"), 0);
    // Leaving the mode hides data rectangles.
    mScene->setRectData(QRectF(1, 1, 5, 5), QVariant(), QColor());
    mScene->setMode(CGraphicsScene::EPan);
    QVERIFY(!mScene->rectDataItems().front()->isVisible());
  }

  void placedPathsSkipTheOriginAndScaleRelativePoints() {
    // (0, 0.25) is kept: only both coordinates zero mark a point to skip. The segment from the
    // first point to itself is one that Qt's path leaves out.
    mScene->setPath({{0, 0}, {0.5, 0.5}, {0, 0.25}, {1, 1}}, "R", Qt::red, 2, true, "path");
    QCOMPARE(elementsOf(mScene->pathItem("R")->path()),
             (QVector<QPointF>{{80, 50}, {0, 25}, {160, 100}}));
    QCOMPARE(mScene->pathItem("R")->zValue(), 10.0);
    QCOMPARE(mScene->pathItem("R")->toolTip(), QString("ID: R"));
    mScene->setPathLineRelative({{0.125, 0.5}, {0.25, 0.2}}, "L", Qt::cyan, 5);
    PathItem* line = mScene->pathItem("L");
    QCOMPARE(line->pen().style(), Qt::SolidLine);
    QCOMPARE(line->pen().capStyle(), QPen().capStyle());  // a default pen, not the drawing pen
    QCOMPARE(line->pen().width(), 5);
    QVERIFY(!line->getRectsActive());
    QCOMPARE(mScene->textItem("L")->data(CGraphicsScene::kLabelKey).toString(),
             QString("line_text"));
    QCOMPARE(mScene->textItem("L")->sceneBoundingRect().bottomLeft(), QPointF(40, 20));
    // Nothing kept, nothing placed.
    mScene->setPath({{0, 0}}, "Z", Qt::red, 2, false, "line");
    QVERIFY(mScene->pathItem("Z") == nullptr);
  }

  void aCaptionComesBackAtTheCentreItWasGiven() {
    mScene->setText(QPointF(0.25, 0.5), "hole", true, 3, Qt::red, 7);
    QCOMPARE(mScene->getTexts(true, QString()).value("hole"), QPointF(0.25, 0.5));
    QCOMPARE(mScene->getTexts(false, "hole").value("hole"), QPointF(40, 50));
    QVERIFY(mScene->getTexts(false, "other").isEmpty());
    QCOMPARE(mScene->textItem("hole")->data(CGraphicsScene::kLayerKey).toInt(), 7);
  }

  void classesSwitchThePenAndIgnoreIndicesOutOfRange() {
    mScene->setActiveClassColors({Qt::green, Qt::red});
    QCOMPARE(mScene->getPen().color(), QColor(Qt::green));  // colours alone change nothing
    mScene->setActiveClass(2);
    QCOMPARE(mScene->getActiveClass(), 0);
    mScene->setActiveClass(1);
    QCOMPARE(mScene->getPen().color(), QColor(Qt::red));
    QVERIFY(qAbs(mScene->getClassGradient().stops().front().second.alphaF() - 0.3) < 0.01);
    // In mode 14 switching the class closes the polygon in progress.
    mScene->activateItem(QString("G"));
    mScene->setMode(CGraphicsScene::EPolygonArea);
    click({10, 10});
    click({50, 10});
    QSignalSpy completed(mScene.get(), &CGraphicsScene::pathItemCompleted);
    mScene->setActiveClass(0);
    QCOMPARE(completed.size(), 1);
    QCOMPARE(elementsOf(mScene->pathItem("G")->path()).back(), QPointF(10, 10));
  }

  void removalsByIdCustomIdAndLabel() {
    mScene->setPath({{5, 5}, {9, 9}}, "A", Qt::red, 2, false, "line");
    mScene->setPath({{15, 5}, {19, 9}}, "B", Qt::red, 2, false, "Path");
    mScene->setPathItem({{30, 30}, {40, 40}}, false, "group");
    mScene->setPathItemHidden(true);
    QVERIFY(mScene->pathItem("A")->isVisible());
    QVERIFY(!mScene->pathItem("B")->isVisible());
    mScene->setPathItemHidden(false);
    mScene->removeCustomItem("group");
    QCOMPARE(countAnnotations(*mScene), 3);  // A with its caption, B
    mScene->removeSelectedItem("A", false);
    QCOMPARE(countAnnotations(*mScene), 1);
    QVERIFY(mScene->pathItem("A") != nullptr);  // still in the table, out of the scene
    std::unique_ptr<QGraphicsItem> takenLine(mScene->pathItem("A"));
    std::unique_ptr<QGraphicsItem> takenCaption(mScene->textItem("A"));
    mScene->removeSelectedItem("B", true);
    QCOMPARE(countAnnotations(*mScene), 0);
    QVERIFY(mScene->pathItem("B") == nullptr && !mScene->hasPathPen("B"));
  }

  void copiesAndCuts() {
    QTest::ignoreMessage(QtWarningMsg, "createCopy Warning: createCopy nullptr!");
    QVERIFY(mScene->createCopy(nullptr) == nullptr);
    mScene->setText(QPointF(80, 50), "t", false, 0, Qt::white, 1);
    QTest::ignoreMessage(QtWarningMsg, "createCopy Warning: nullptr!");
    QVERIFY(mScene->createCopy(mScene->textItem("t")) == nullptr);
    mScene->setPath({{10, 40}, {150, 40}, {150, 60}, {10, 60}, {10, 40}}, "A", Qt::red, 4, false,
                    "path");
    std::unique_ptr<QGraphicsPathItem> copy(mScene->createCopy(mScene->pathItem("A")));
    QVERIFY(copy != nullptr && copy->scene() == nullptr);
    QCOMPARE(copy->type(), int(QGraphicsPathItem::Type));
    QCOMPARE(copy->path(), mScene->pathItem("A")->path());
    QCOMPARE(copy->data(CGraphicsScene::kIdKey).toString(), QString("A"));
    // A square over the middle of the area cuts it there.
    auto* cutter = new QGraphicsRectItem(QRectF(60, 30, 20, 40));
    mScene->addItem(cutter);
    mScene->reshapeCollidingItems(cutter);
    const QPainterPath cut = mScene->pathItem("A")->path();
    QVERIFY(!cut.contains(QPointF(70, 50)));
    QVERIFY(cut.contains(QPointF(20, 50)));
    QVERIFY(cut.contains(QPointF(140, 50)));
  }
};

QTEST_MAIN(GraphicsSceneAnnotationsTest)
#include "zq_graphics_scene_annotations_test.moc"
