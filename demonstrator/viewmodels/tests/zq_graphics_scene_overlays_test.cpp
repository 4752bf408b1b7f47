// Overlays and their layers, the scene document, and the PNG, SVG and PDF exports checked with
// readers that are not Qt's: OpenCV for PNG, rsvg-convert for SVG, pdftoppm for PDF.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <opencv2/imgcodecs.hpp>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_image_item.h"
#include "zq/viewmodels/zq_path_item.h"
#include "zq_scene_test_helpers.h"

using namespace zq::demonstrator_test;
using namespace zq::scene_test;

namespace {

// A height map as the sensor's rendering shows it: a tilted plane with a round bump and a
// groove, coloured from blue (low) to red (high).
QImage heightImage(int aWidth, int aHeight) {
  // The parts of h add up so that the surroundings stay at 0.5 or below and the bump stands out.
  // At 480 x 300 the bump's centre gets 0.09 from the x tilt, 0.1 from the y tilt and 0.5 from the
  // bump itself, 0.69 together.
  QImage image(aWidth, aHeight, QImage::Format_RGB32);
  for (int y = 0; y < aHeight; ++y) {
    for (int x = 0; x < aWidth; ++x) {
      // For 480 x 300 the bump is centred on (144, 150). The freehand outline in
      // anAnnotatedHeightImageOnScreen circles exactly that point, so the two factors here and the
      // numbers there must change together.
      const double dx = x - aWidth * 0.3;
      const double dy = y - aHeight * 0.5;
      double h = 0.3 * x / aWidth + 0.2 * y / aHeight +
                 0.5 * std::exp(-(dx * dx + dy * dy) / (2.0 * 30 * 30));
      // The comparison is strict: at width 480 the groove is centred on x = 336 and takes the
      // columns 331 to 341.
      if (std::abs(x - aWidth * 0.7) < 6) {
        h -= 0.25;
      }
      // The groove can push h below zero: at (336, 0) it is 0.21 - 0.25 = -0.04. Without the clamp
      // the hue there would run past the blue meant for the lowest point.
      h = std::max(0.0, std::min(1.0, h));
      image.setPixel(x, y, QColor::fromHsvF((1.0 - h) * 0.66, 1.0, 0.9).rgb());
    }
  }
  return image;
}

// An external reader the check needs: missing, the test skips on a developer's machine and
// fails in CI, where scripts/setup installs it.
bool toolAvailable(const QString& aTool, const char* aPackage) {
  // findExecutable searches the PATH and returns an empty string when it finds nothing.
  if (!QStandardPaths::findExecutable(aTool).isEmpty()) {
    return true;
  }
  const QString message =
      QStringLiteral("%1 (Debian package %2) is not installed").arg(aTool, QLatin1String(aPackage));
  // QFAIL and QSKIP contain a bare return, which does not fit a function returning bool, so the
  // functions behind them are called directly. The verdict is recorded here, but the calling test
  // goes on; it has to use the result to leave out the block that needs the tool.
  if (qgetenv("CI") == "true") {
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
  } else {
    QTest::qSkip(qPrintable(message), __FILE__, __LINE__);
  }
  return false;
}

// Gives true if the program ran to its end within 15 seconds, did not crash and returned 0.
// waitForFinished is also false when the program could not be started, so that case needs no check
// of its own. After a timeout the destructor of QProcess kills the program.
bool run(const QString& aProgram, const QStringList& aArguments) {
  QProcess process;
  process.start(aProgram, aArguments);
  return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// Counts by type(), so path overlays count as well as drawn paths, and a subclass counts as long
// as it reports the type of QGraphicsPathItem.
int pathItemCount(const QGraphicsScene& aScene) {
  int n = 0;
  for (QGraphicsItem* item : aScene.items()) {
    n += item->type() == QGraphicsPathItem::Type ? 1 : 0;
  }
  return n;
}

// Gives the first path item whose data under kIdKey equals the id, or null. The type check in
// front is what permits the static_cast. The scene keeps the ownership of the item.
const QGraphicsPathItem* pathWithId(const QGraphicsScene& aScene, const QString& aId) {
  for (QGraphicsItem* item : aScene.items()) {
    if (item->type() == QGraphicsPathItem::Type &&
        item->data(CGraphicsScene::kIdKey).toString() == aId) {
      return static_cast<const QGraphicsPathItem*>(item);
    }
  }
  return nullptr;
}

// OpenCV takes the row first, hence the swapped order. The element type must match the image: four
// channels of 8 bits, in the order blue, green, red, alpha. The callers read with
// IMREAD_UNCHANGED, as IMREAD_COLOR would drop the alpha channel.
cv::Vec4b pixelAt(const cv::Mat& aImage, int aX, int aY) { return aImage.at<cv::Vec4b>(aY, aX); }
}  // namespace

// Qt Test calls init and cleanup around each test function and each data row, so no test sees the
// items of another. The expected coordinates rest on the 640 x 100 image from init, for example
// the line end cut to x = 640.
class GraphicsSceneOverlaysTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CGraphicsScene> mScene;

 private slots:
  void init() {
    mScene = std::make_unique<CGraphicsScene>();
    mScene->setImage(greyImage(640, 100), "frame");
  }

  // Destroying the scene deletes the items still in it, so item pointers must not be kept beyond a
  // test function.
  void cleanup() { mScene.reset(); }

  void aLineOverlayEndsInsideTheScene_data() {
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QLineF>("drawn");
    // Only the end point is limited, and each coordinate by itself: 900 becomes 640 while y stays
    // 20, so the direction of the line changes slightly. It is not cut where it crosses the
    // border.
    QTest::newRow("end beyond the width") << QLineF(10, 10, 900, 20) << QLineF(10, 10, 640, 20);
    QTest::newRow("start beyond: unchanged") << QLineF(700, 10, 20, 20) << QLineF(700, 10, 20, 20);
    QTest::newRow("end below the height") << QLineF(10, 10, 30, 300) << QLineF(10, 10, 30, 100);
  }
  void aLineOverlayEndsInsideTheScene() {
    QFETCH(QLineF, line);
    QFETCH(QLineF, drawn);
    mScene->setLineOverlay(line, "l", 4, Qt::red, 3);
    QGraphicsLineItem* item = mScene->lineOverlay("l");
    QVERIFY(item != nullptr);
    QCOMPARE(item->line(), drawn);
    // The z value expected for a line overlay is 10, not its layer number 4.
    QCOMPARE(item->zValue(), 10.0);
    QCOMPARE(item->pen().color(), QColor(Qt::red));
    QCOMPARE(item->pen().width(), 3);
  }

  // A line without length, a path without points, a rectangle without width and the layers -1 and
  // 100 must all be ignored, as must an unknown id. None of these ids exists beforehand, so an
  // unchanged item count shows that no call added anything.
  void overlayCallsOutsideTheirRangeChangeNothing() {
    const int before = mScene->items().size();
    mScene->setLineOverlay(QLineF(5, 5, 5, 5), "l", 0, Qt::red, 1);
    mScene->setLineOverlay(QLineF(1, 1, 5, 5), "l", 100, Qt::red, 1);
    mScene->setPathOverlay({}, "p", 0, Qt::red, 1, false);
    mScene->setPathOverlay({{1, 1}}, "p", -1, Qt::red, 1, false);
    mScene->setRectOverlay(QRectF(1, 1, 0, 5), "r", 0, Qt::red, 1);
    mScene->setRectOverlay(QRectF(1, 1, 5, 5), "r", 100, Qt::red, 1);
    mScene->toggleOverlayItems(100);
    mScene->removeLineOverlay("unknown");
    QCOMPARE(mScene->items().size(), before);
  }

  void anIdKeepsItsItemAcrossLayersAndLayersSwitchAsAWhole() {
    mScene->setLineOverlay(QLineF(1, 1, 50, 50), "l", 2, Qt::red, 1);
    QGraphicsLineItem* item = mScene->lineOverlay("l");
    // The second call must move the existing item from layer 2 to layer 5 instead of adding
    // another one. An overlay image behaves differently: its slot keeps the first layer.
    mScene->setLineOverlay(QLineF(2, 2, 60, 60), "l", 5, Qt::red, 1);
    QCOMPARE(mScene->lineOverlay("l"), item);
    QCOMPARE(item->data(CGraphicsScene::kLayerKey).toInt(), 5);
    QCOMPARE(countTagged(*mScene, "mLineOverlayItems"), 1);

    // Neither (0, 0) appears in the result: the path starts at (5, 5) and goes straight on to (9,
    // 2).
    mScene->setPathOverlay({{0, 0}, {5, 5}, {0, 0}, {9, 2}}, "p1", 1, Qt::red, 1, false);
    QGraphicsPathItem* first = mScene->pathOverlay("p1");
    QCOMPARE(first->path().elementCount(), 2);  // the line from (5, 5) to itself is dropped
    QCOMPARE(QPointF(first->path().elementAt(0)), QPointF(5, 5));
    QCOMPARE(QPointF(first->path().elementAt(1)), QPointF(9, 2));
    mScene->setOverlayImage(greyImage(640, 100), 0, 2);
    // The image was put into slot 0 of layer 2, so this switches it off, while p1 in layer 1 has
    // to stay visible.
    mScene->toggleOverlayItems(2);
    QVERIFY(!mScene->isOverlayLayerVisible(2));
    QVERIFY(!mScene->overlayItem(0)->isVisible());
    QVERIFY(first->isVisible());
    // A path placed in the hidden layer hides every path overlay, of other layers too.
    mScene->setPathOverlay({{1, 1}, {20, 20}}, "p2", 2, Qt::red, 1, false);
    QVERIFY(!first->isVisible() && !mScene->pathOverlay("p2")->isVisible());
    // An empty id addresses all path overlays, a given id just the one: the next call hides p1 and
    // leaves p2 alone.
    mScene->setPathOverlayHidden(false, QString());
    QVERIFY(first->isVisible() && mScene->pathOverlay("p2")->isVisible());
    mScene->setPathOverlayHidden(true, "p1");
    QVERIFY(!first->isVisible() && mScene->pathOverlay("p2")->isVisible());
    // Layer 2 is switched on again. p2 was already shown by setPathOverlayHidden while its layer
    // was off, and the toggle must not turn it off now.
    mScene->toggleOverlayItems(2);
    QVERIFY(mScene->overlayItem(0)->isVisible());
    QVERIFY(mScene->pathOverlay("p2")->isVisible());

    mScene->setRectOverlay(QRectF(10, 10, 30, 20), "r", 3, Qt::blue, 2);
    QCOMPARE(mScene->rectOverlay("r")->brush().style(), Qt::NoBrush);
    QCOMPARE(mScene->rectOverlay("r")->pen().capStyle(), Qt::SquareCap);
    mScene->removeRectOverlay("r");
    QVERIFY(mScene->rectOverlay("r") == nullptr);
    // The lookup by id alone would not notice an item that was forgotten there but left in the
    // scene, so the tagged items are counted too.
    QCOMPARE(countTagged(*mScene, "mRectOverlayItems"), 0);
    mScene->removeOverlayItems();
    QCOMPARE(countTagged(*mScene, "ImageItemOverlay"), 0);
    QVERIFY(mScene->overlayItem(0) == nullptr);
    mScene->deleteAllItems();
    QVERIFY(mScene->lineOverlay("l") == nullptr && mScene->pathOverlay("p1") == nullptr);
  }

  void savingNumbersTheSavedItemsAndLeavesTheOthersOut() {
    // Ten paths bring the total to twelve and so reach two-digit names. QJsonObject sorts its keys
    // as text, with item10 before item2, which is why the entries are fetched by name further
    // down.
    for (int i = 0; i < 10; ++i) {
      mScene->setPath({{10.0 + i, 10}, {20.0 + i, 40}}, QString("P%1").arg(i), Qt::red, 2, false,
                      "path");
    }
    mScene->setRectData(QRectF(5, 5, 30, 20), "scratch", QColor());
    mScene->setPathOverlay({{1, 1}, {9, 9}}, "kept", 0, Qt::red, 1, false);
    // The last argument decides about saving: with true the overlay is left out of the document,
    // with false, as for "kept", it is written.
    mScene->setPathOverlay({{1, 1}, {9, 9}}, "skipped", 0, Qt::red, 1, true);
    mScene->setText(QPointF(50, 50), "caption", false, 0, Qt::white, 1);
    mScene->setLineOverlay(QLineF(1, 1, 9, 9), "line", 0, Qt::red, 1);
    mScene->setRectOverlay(QRectF(1, 1, 9, 9), "rect", 0, Qt::red, 1);
    mScene->setLineSelection(QLineF(0, 5, 0, 5), Qt::yellow, 1);
    QJsonDocument document;
    QVERIFY(mScene->saveSettings(document));
    const QJsonObject object = document.object();
    // Ten paths, one data rectangle and the overlay "kept" make 12. The image, the text, the line
    // and rectangle overlays and the line selection have no entry.
    QCOMPARE(object.size(), 12);
    int paths = 0;
    for (int i = 0; i < 12; ++i) {
      const QJsonObject entry = object.value(QString("item%1").arg(i)).toObject();
      QVERIFY2(!entry.isEmpty(), qPrintable(QString("item%1").arg(i)));
      // The bytes QDataStream writes can differ between its versions, so each entry has to name
      // the one it was written with.
      QCOMPARE(entry.value("dataStreamVersion").toInt(), QDataStream().version());
      if (entry.value("type").toString() == "PathItem") {
        ++paths;
        // A QUuid made from text that is no uuid is null. Drawn paths must therefore hold a
        // well-formed id, while a path overlay holds its tag in this place.
        QVERIFY(entry.value("uuid").toString() == "mPathOverlayItems" ||
                !QUuid(entry.value("uuid").toString()).isNull());
      } else {
        QCOMPARE(entry.value("type").toString(), QString("RectDataItem"));
        QCOMPARE(entry.value("data").toString(), QString("scratch"));
      }
    }
    QCOMPARE(paths, 11);
    // An empty scene gives a document of an empty object, which Qt does not call empty.
    CGraphicsScene empty;
    // The document still holds the twelve entries from above, so this also shows that saving
    // replaces the old content.
    QVERIFY(empty.saveSettings(document));
    QVERIFY(document.object().isEmpty());
  }

  void aDocumentRoundTripsAndLoadsOnlyTheNumbersBelowItsMemberCount() {
    mScene->setPath({{10, 10}, {60, 40}}, "A", Qt::red, 3, false, "path");
    mScene->setPathItem({{20, 20}, {30, 60}, {80, 60}}, true, "group");
    mScene->setRectData(QRectF(5, 5, 30, 20), "scratch", QColor());
    QJsonDocument document;
    QVERIFY(mScene->saveSettings(document));
    CGraphicsScene loaded;
    // Loading does not depend on an image: the scene "partial" below has none and still takes its
    // items.
    loaded.setImage(greyImage(640, 100), "frame");
    QVERIFY(loaded.loadSettings(document));
    QCOMPARE(pathItemCount(loaded), 2);
    QCOMPARE(loaded.rectDataItems().size(), 1);
    QGraphicsRectItem* rect = loaded.rectDataItems().front();
    QCOMPARE(rect->rect(), QRectF(5, 5, 30, 20));
    // setRectData was given an invalid colour, so this is the colour that takes its place.
    QCOMPARE(rect->brush().color(), QColor(44, 75, 210));
    QVERIFY(!rect->isVisible());  // shown in mode 17 only
    for (QGraphicsItem* item : loaded.items()) {
      if (item->type() != QGraphicsPathItem::Type) {
        continue;
      }
      auto* path = static_cast<QGraphicsPathItem*>(item);
      QCOMPARE(item->zValue(), 0.0);
      QCOMPARE(item->opacity(), 1.0);
      QVERIFY(dynamic_cast<PathItem*>(item) == nullptr);  // plain, no vertex squares
      const QString id = item->data(CGraphicsScene::kIdKey).toString();
      // The order of items() need not be that of the document, so each loaded path finds its
      // original through the id.
      const QGraphicsPathItem* original = pathWithId(*mScene, id);
      QVERIFY(original != nullptr);
      QCOMPARE(path->path(), original->path());
      if (id == "A") {
        QCOMPARE(path->pen(), original->pen());
      } else {
        QCOMPARE(item->data(CGraphicsScene::kCustomIdKey).toString(), QString("group"));
        QCOMPARE(path->brush().style(), Qt::RadialGradientPattern);
        // The move to the first point and two lines make three elements; the line closing the
        // outline is the fourth.
        QCOMPARE(path->path().elementCount(), 4);
      }
    }
    QVERIFY(loaded.pathItems().isEmpty());  // registered nowhere

    // Members item0, item1 and item5: three members, so item5 is never visited.
    QJsonObject object = document.object();
    QJsonObject gapped;
    gapped.insert("item0", object.value("item0"));
    gapped.insert("item1", object.value("item1"));
    // With three members the names item0 to item2 are tried. The absent item2 must be passed over
    // without making the load fail.
    gapped.insert("item5", object.value("item2"));
    CGraphicsScene partial;
    QVERIFY(partial.loadSettings(QJsonDocument(gapped)));
    // Paths and rectangles are summed because the test does not rely on the order of saving, and
    // so not on which kind stands under item0 and item1.
    QCOMPARE(pathItemCount(partial) + partial.rectDataItems().size(), 2);
    // Loading adds to what is there.
    QVERIFY(partial.loadSettings(QJsonDocument(gapped)));
    // Both loads bring the same ids, yet 2 + 2 items are there: an item with a known id is not
    // replaced.
    QCOMPARE(pathItemCount(partial) + partial.rectDataItems().size(), 4);
  }

  void aDocumentThatDoesNotDecodeLoadsNothing() {
    mScene->setPath({{10, 10}, {60, 40}}, "A", Qt::red, 3, false, "path");
    mScene->setRectData(QRectF(5, 5, 30, 20), "scratch", QColor());
    QJsonDocument document;
    QVERIFY(mScene->saveSettings(document));
    QJsonObject object = document.object();
    QJsonObject second = object.value("item1").toObject();
    // item1 may be the path or the rectangle, so the field to spoil is picked by what the entry
    // holds. The star does not belong to the Base64 alphabet.
    second.insert(second.contains("pen") ? "pen" : "rect", "not*base64");
    // toObject gave a copy, so the changed entry has to be put back to reach the document.
    object.insert("item1", second);
    CGraphicsScene target;
    const int before = target.items().size();
    // This must stand before the load. It also makes the warning a requirement: Qt Test fails the
    // function if the expected message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^loadSettings: .*item1.*Base64"));
    QVERIFY(!target.loadSettings(QJsonDocument(object)));
    QCOMPARE(target.items().size(), before);  // item0 was sound, but nothing is loaded
  }

  void exportsWriteFilesThatOtherReadersOpen() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    mScene->setPath({{100, 20}, {200, 80}}, "A", Qt::red, 6, false, "path");
    const QString png = dir.filePath("scene.png");
    QVERIFY(mScene->exportToImage(png));
    QCOMPARE(mScene->sceneRect(), mScene->itemsBoundingRect());
    const cv::Mat image = cv::imread(png.toStdString(), cv::IMREAD_UNCHANGED);
    QVERIFY(!image.empty());
    QCOMPARE(image.cols, int(std::lround(mScene->sceneRect().width())));
    QCOMPARE(image.rows, int(std::lround(mScene->sceneRect().height())));
    QCOMPARE(image.channels(), 4);
    // (10, 50) lies well away from the path, so it shows the opaque grey 90 of the image.
    const cv::Vec4b grey = pixelAt(image, 10, 50);
    QCOMPARE(int(grey[0]), 90);
    QCOMPARE(int(grey[3]), 255);
    // (150, 50) is the midpoint of the line from (100, 20) to (200, 80). Red at 0.8 over grey 90
    // gives 0.8 * 255 + 0.2 * 90 = 222 for red and 18 for green, which leaves room to the limits
    // 200 and 60.
    const cv::Vec4b onPath = pixelAt(image, 150, 50);  // BGRA: the red of the path, 0.8 opaque
    QVERIFY2(onPath[2] > 200 && onPath[1] < 60, "the path is not drawn");
    // The folder "missing" does not exist, so the file cannot be written and the export has to
    // report it.
    QVERIFY(!mScene->exportToImage(dir.filePath("missing/scene.png")));

    const QString svg = dir.filePath("scene.svg");
    // The result of this export is judged by the file alone: it must open and contain the title.
    mScene->exportToSVG(svg);
    QFile svgFile(svg);
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    QVERIFY(svgFile.readAll().contains("<title>SVG generated by Korvane GmbH</title>"));
    if (toolAvailable("rsvg-convert", "librsvg2-bin")) {
      const QString rendered = dir.filePath("svg.png");
      // At its own size, not at rsvg-convert's 96 dots per inch.
      QVERIFY(run("rsvg-convert", {"-w", "640", "-o", rendered, svg}));
      const cv::Mat fromSvg = cv::imread(rendered.toStdString(), cv::IMREAD_COLOR);
      QVERIFY(!fromSvg.empty());
      QCOMPARE(fromSvg.cols, 640);
      // The same midpoint as in the PNG, given as row 50 and column 150. IMREAD_COLOR leaves three
      // channels, hence Vec3b.
      const cv::Vec3b svgPath = fromSvg.at<cv::Vec3b>(50, 150);
      QVERIFY2(svgPath[2] > 200 && svgPath[1] < 60,
               qPrintable(QString("the SVG lacks the path: %1 %2 %3 in %4 x %5")
                              .arg(svgPath[2])
                              .arg(svgPath[1])
                              .arg(svgPath[0])
                              .arg(fromSvg.cols)
                              .arg(fromSvg.rows)));
    }

    const QString pdf = dir.filePath("scene.pdf");
    mScene->exportToPDF(pdf);
    if (toolAvailable("pdftoppm", "poppler-utils")) {
      // With -singlefile pdftoppm adds no page number, and it appends ".png" itself, so the name
      // is passed without the ending. A resolution of 30 is enough to tell a drawn page from a
      // blank one.
      QVERIFY(run("pdftoppm", {"-png", "-r", "30", "-singlefile", pdf, dir.filePath("pdf")}));
      const cv::Mat fromPdf = cv::imread(dir.filePath("pdf.png").toStdString(), cv::IMREAD_COLOR);
      QVERIFY(!fromPdf.empty());
      // countNonZero accepts one channel only, so reshape(1) lays the three colour values side by
      // side first. The grey 90 of the image is already below 200, so this shows that something
      // was drawn, not that the path was.
      QVERIFY(cv::countNonZero(fromPdf.reshape(1) < 200) > 0);  // more than a blank page
    }
  }

  void classImagesAreNamedFromTheBaseNameAndShowOneClassEach() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    mScene->setActiveClassColors({Qt::green, Qt::red, Qt::blue});
    mScene->setOverlayImage(greyImage(640, 100), 0, 3);
    // The squares reach 30 to each side, so they cover x from 70 to 130, 270 to 330 and 470 to
    // 530. They do not overlap, and each centre belongs to one class.
    const QPointF centres[] = {{100, 50}, {300, 50}, {500, 50}};
    for (int c = 0; c < 3; ++c) {
      // The class has to be set before the item is made, since the item belongs to the class
      // active at that moment.
      mScene->setActiveClass(c);
      const QPointF p = centres[c];
      mScene->setPathItem(
          {p + QPointF(-30, -30), p + QPointF(30, -30), p + QPointF(30, 30), p + QPointF(-30, 30)},
          true, QString());
    }
    // The base name ends at the first dot: "out.final.png" gives out_0.png to out_2.png. The check
    // for out.final_0.png below rules out a name cut at the last dot.
    QVERIFY(mScene->exportPathItems(dir.filePath("out.final.png")));
    for (int c = 0; c < 3; ++c) {
      const QString name = dir.filePath(QString("out_%1.png").arg(c));
      const cv::Mat image = cv::imread(name.toStdString(), cv::IMREAD_UNCHANGED);
      QVERIFY2(!image.empty(), qPrintable(name));
      for (int other = 0; other < 3; ++other) {
        const cv::Vec4b inside = pixelAt(image, int(centres[other].x()), int(centres[other].y()));
        // Alpha tells the classes apart: in file c the centre of square c must be well covered and
        // the other two centres nearly clear. A visible base image would make all three opaque.
        QCOMPARE(inside[3] > 150, other == c);  // the base image and the overlay are hidden
      }
    }
    QVERIFY(!QFile::exists(dir.filePath("out.final_0.png")));
    // Afterwards the images show again and paths stay filled.
    QVERIFY(mScene->overlayItem(0)->isVisible());
    QCOMPARE(mScene->getImage(), greyImage(640, 100));
    // The export must undo its changes: all three paths are visible again and still have their
    // gradient fill.
    int filled = 0;
    for (QGraphicsItem* item : mScene->items()) {
      if (item->type() == QGraphicsPathItem::Type) {
        QVERIFY(item->isVisible());
        filled +=
            static_cast<QGraphicsPathItem*>(item)->brush().style() == Qt::RadialGradientPattern ? 1
                                                                                                : 0;
      }
    }
    QCOMPARE(filled, 3);
  }

  void anAnnotatedHeightImageOnScreen() {
    mScene->setImage(heightImage(480, 300), "height");
    mScene->setActiveClassColors({QColor(0, 255, 0), QColor(255, 0, 255)});
    QGraphicsView view(mScene.get());
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.setFrameShape(QFrame::NoFrame);
    view.setTransform(QTransform::fromScale(2, 2));
    // At scale 2 the 480 x 300 image takes 960 x 600, so it fits into the view without scrolling.
    view.resize(980, 620);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto at = [&view](double aX, double aY) { return view.mapFromScene(QPointF(aX, aY)); };
    // Plays a whole drag: press at the first point, a move to each point, release at the last one.
    // The points are scene coordinates, which at() turns into viewport positions.
    const auto dragTo = [&view, &at](const QVector<QPointF>& aPoints) {
      QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                        at(aPoints.front().x(), aPoints.front().y()));
      for (const QPointF& p : aPoints) {
        const QPoint pos = at(p.x(), p.y());
        // QTest::mouseMove has no parameter for held buttons, so the event is built by hand with
        // the left button down, as in a real drag.
        QMouseEvent move(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
      }
      QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                          at(aPoints.back().x(), aPoints.back().y()));
    };
    // The bump outlined as an area of class 1, the groove measured with a line annotation.
    mScene->setActiveClass(1);
    mScene->setMode(CGraphicsScene::EFreehandArea);
    QVector<QPointF> outline;
    // 24 steps of 15 degrees; the 25th point falls on the first one and closes the circle of
    // radius 45.
    for (int i = 0; i <= 24; ++i) {
      const double a = i * 2 * M_PI / 24;
      outline.append(QPointF(144 + 45 * std::cos(a), 150 + 45 * std::sin(a)));
    }
    dragTo(outline);
    // The groove's width measured across it; the annotation shows its own pen, not the
    // highlight the release gives it.
    mScene->activateItem(QString("groove"));
    mScene->setMode(CGraphicsScene::EActivateLine);
    // From x = 310 to 362 the line crosses the groove at 331 to 341 with room on both sides.
    dragTo({{310, 230}, {362, 230}});
    mScene->setPathsDeactive();
    mScene->setText(QPointF(144, 90), "bump", false, 2, Qt::white, 1);
    // The region spans x from 300 to 372 and so encloses both the groove and the line measured
    // across it.
    mScene->setRectOverlay(QRectF(300, 20, 72, 260), "groove region", 1, Qt::yellow, 2);
    mScene->setLineOverlay(QLineF(0, 150, 480, 150), "row", 1, Qt::white, 1);
    // repaint draws at once, while update would wait for the event loop and the grab might miss
    // the last overlays.
    view.viewport()->repaint();
    QVERIFY(!grabScreen("scene_annotated_height_image").isEmpty());
    // The drag must have made a label as well, found under the activated id "groove" with "_line"
    // appended.
    QVERIFY(mScene->textItem("groove_line") != nullptr);
  }
};

// Creates the QApplication that views and text items need before the tests run. The moc include
// below is required because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(GraphicsSceneOverlaysTest)
#include "zq_graphics_scene_overlays_test.moc"
