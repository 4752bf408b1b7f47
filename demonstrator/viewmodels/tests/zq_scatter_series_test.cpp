/*
 * Exercises ScatterSeries, which takes points from height images, ASC files or single addData
 * calls and shows them in a Q3DScatter graph. Points are stored as (x, height, z) and grouped by
 * whole-number height; each such level becomes one QScatter3DSeries named after its height. Images
 * and files may be read on a loader thread and the graph is rebuilt later from the event loop, so
 * most tests wait on dataReady, isBusy or the graph's series list before they compare. The
 * remaining tests cover colours, axis ranges, camera, keys, clicks and the two exports.
 */
#include "zq/viewmodels/zq_scatter_series.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QValue3DAxis>
#include <opencv2/core.hpp>

#include "zq/demonstrator_test/zq_gui_test.h"

using namespace QtDataVisualization;
using namespace zq::demonstrator_test;

using Points = QVector<QVector3D>;

namespace {

// A 16-bit height image whose pixel (r, c) is aHeight(r, c).
cv::Mat heightImage(int aRows, int aColumns, const std::function<int(int, int)>& aHeight) {
  cv::Mat image(aRows, aColumns, CV_16UC1);
  for (int row = 0; row < aRows; ++row) {
    for (int column = 0; column < aColumns; ++column) {
      // Negative heights wrap: column - 5 at column 0 is stored as 65531. The image that uses this
      // formula is not affected, because columns 0 to 4 give no points.
      image.at<uint16_t>(row, column) = uint16_t(aHeight(row, column));
    }
  }
  return image;
}

// Returns null while the graph has no such level, so the name can also be used as a condition to
// wait for.
QScatter3DSeries* seriesNamed(Q3DScatter* aGraph, const QString& aName) {
  for (QScatter3DSeries* series : aGraph->seriesList()) {
    if (series->objectName() == aName) {
      return series;
    }
  }
  return nullptr;
}

QPair<float, float> range(QValue3DAxis* aAxis) { return {aAxis->min(), aAxis->max()}; }

// Bounds such as 1.1f * 99 are not exact in float, hence a tolerance of 0.001 at each end.
bool near(QPair<float, float> aRange, float aMin, float aMax) {
  return qAbs(aRange.first - aMin) < 1e-3f && qAbs(aRange.second - aMax) < 1e-3f;
}

}  // namespace

class ScatterSeriesTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mDir;

  // Returns an empty string when the file cannot be opened. The destructor of the QFile flushes
  // and closes it on return, so whoever opens the path next sees the whole content.
  QString writeFile(const QString& aName, const QByteArray& aContent) {
    const QString path = mDir.filePath(aName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      return QString();
    }
    file.write(aContent);
    return path;
  }

  // Opens the file on the loader thread and waits for its dataReady.
  static bool openAndWait(ScatterSeries& aSeries, const QString& aPath) {
    // The spy has to exist before the load starts, or an early signal would be missed. It is new
    // for each call, so the same series can be opened again.
    QSignalSpy ready(&aSeries, &ScatterSeries::dataReady);
    aSeries.openFile(aPath, true);
    // Both conditions count: the signal alone does not show that the loader has become idle.
    return waitFor([&] { return ready.count() == 1 && !aSeries.isBusy(); });
  }

 private slots:
  // Of 100 columns, 5 to 99 give points, 95 in each of the 3 rows. An image of 5 columns is read
  // but has no column 5, while one of 4 columns is refused.
  void imagesBecomePointsFromTheSixthColumnOn_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("synchronous");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("read");
    QTest::newRow("100 columns, loader") << 100 << false << 95 * 3 << true;
    QTest::newRow("100 columns, at once") << 100 << true << 95 * 3 << true;
    QTest::newRow("5 columns: read, no point") << 5 << true << 0 << true;
    QTest::newRow("4 columns: refused") << 4 << true << 0 << false;
    QTest::newRow("4 columns on the loader") << 4 << false << 0 << false;
  }
  void imagesBecomePointsFromTheSixthColumnOn() {
    QFETCH(int, columns);
    QFETCH(bool, synchronous);
    QFETCH(int, points);
    QFETCH(bool, read);
    ScatterSeries series;
    QSignalSpy ready(&series, &ScatterSeries::dataReady);
    series.openImage(heightImage(3, columns, [](int aRow, int) { return 7 + aRow; }), true, false,
                     false, synchronous);
    // One dataReady is due in each row, also for the refused image and for the synchronous read.
    QVERIFY(waitFor([&] { return ready.count() == 1; }));
    const Points got = series.getPoints();
    QCOMPARE(got.size(), points);
    for (const QVector3D& point : got) {
      // The point's x is the column and its z the row. The image holds 7 + row, so the height must
      // be 7 + z.
      QVERIFY(point.x() >= 5 && point.x() < columns);
      QCOMPARE(point.y(), 7.0f + point.z());
    }
    // A complete read fixes the ranges to the image: the X range follows its width (no point:
    // the scene width) instead of the cleared default of 1920.
    const QPair<float, float> x = range(series.getGraph()->axisX());
    if (points > 0) {
      // The margin is a tenth of the largest value: points at 5 to 99 give 5 - 9.9 = -4.9 up to
      // 108.9.
      QVERIFY2(near(x, 5 - 9.9f, 1.1f * 99), qPrintable(QString::number(x.first)));
    } else if (read) {
      // The same margin on a scene width of 5, from -0.5 to 5.5.
      QVERIFY(near(x, -0.5f, 5.5f));
    } else {
      // A refused image leaves the default width: -192 and 2112 are 1920's margins.
      QVERIFY(near(x, -192.0f, 2112.0f));
    }
  }

  void zerosAreDroppedOnlyWhenAsked() {
    ScatterSeries series;
    const cv::Mat image = heightImage(1, 8, [](int, int aColumn) { return aColumn % 2 ? 4 : 0; });
    series.openImage(image, true, false, false, true);
    QCOMPARE(series.getPoints().size(), 2);  // columns 5 and 7 hold 4, 6 holds 0
    series.setIgnoreZeros(0);
    // The second image replaces the first, so 3 points remain and not 2 + 3.
    series.openImage(image, true, false, false, true);
    QCOMPARE(series.getPoints().size(), 3);
  }

  void heightLevelsAreWholeNumbersTowardZero() {
    ScatterSeries series;
    // 3.9 and 3.1 share level 3 and -3.9 goes to -3, not -4. Both 0.5 and -0.5 fall into level 0.
    for (const float height : {3.9f, 3.1f, -3.9f, 0.5f, -0.5f}) {
      QVERIFY(series.addData(10.0f, height, 2.0f, false));
    }
    // The limit for a coordinate is 999990 itself, in either direction. The refused point has
    // height 1 too, so a count of 1 for that level below shows that it left no trace.
    QVERIFY(!series.addData(999990.5f, 1.0f, 1.0f, false));
    QVERIFY(series.addData(999990.0f, 1.0f, -999990.0f, false));
    const QHash<int, int> expected{{3, 2}, {-3, 1}, {0, 2}, {1, 1}};
    QCOMPARE(series.getBucketSizes(), expected);
  }

  void ascFilesAreReadThreeNumbersAtATime_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ignoreZeros");
    QTest::addColumn<Points>("points");
    // Each line is a sensor point x y z; the view stores it as (y, z, x), z the height.
    QTest::newRow("tabs and lines")
        << QByteArray("1\t2\t3\n-4.5\t5\t6e1\n") << true << Points{{2, 3, 1}, {5, 60, -4.5f}};
    // Line breaks do not group the numbers: 1 2 3 is spread over two lines and 4 5 6 follows on
    // the second and its tab.
    QTest::newRow("any white space")
        << QByteArray("1 2\n3   4\t5 6") << true << Points{{2, 3, 1}, {5, 6, 4}};
    // Only a height of exactly zero is dropped. 0.0001 stays, and so does the point whose other
    // two coordinates are zero.
    QTest::newRow("zero height dropped")
        << QByteArray("1 3 0\n1 3 0.0001\n0 0 2\n") << true << Points{{3, 0.0001f, 1}, {0, 2, 0}};
    QTest::newRow("zero height kept") << QByteArray("1 3 0\n") << false << Points{{3, 0, 1}};
    // Reading ends at the word for good; the valid line after it is not picked up.
    QTest::newRow("stops at a word")
        << QByteArray("1 2 3\nx 5 6\n7 8 9\n") << true << Points{{2, 3, 1}};
    QTest::newRow("an incomplete last point")
        << QByteArray("1 2 3\n4 5\n") << true << Points{{2, 3, 1}};
  }
  void ascFilesAreReadThreeNumbersAtATime() {
    QFETCH(QByteArray, content);
    QFETCH(bool, ignoreZeros);
    QFETCH(Points, points);
    ScatterSeries series;
    series.setIgnoreZeros(ignoreZeros ? 1 : 0);
    QVERIFY(openAndWait(series, writeFile(QStringLiteral("cloud.asc"), content)));
    QCOMPARE(series.getPoints(), points);
  }

  void aFileUrlAndAMissingFile() {
    ScatterSeries series;
    const QString path = writeFile(QStringLiteral("url.asc"), "1 2 3\n");
    QVERIFY(openAndWait(series, QStringLiteral("file://") + path));
    QCOMPARE(series.getPoints(), (Points{{2, 3, 1}}));
    // A file that does not open leaves the data cleared.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("can not be read")));
    // A failed open still ends in dataReady, so the wait succeeds and only the points tell the
    // difference.
    QVERIFY(openAndWait(series, mDir.filePath(QStringLiteral("missing.asc"))));
    QVERIFY(series.getPoints().isEmpty());
  }

  void theAscExportReadsBackAsTheSamePoints() {
    ScatterSeries series;
    // The values range from 99999 down to 0.00001, so a writer with too few digits would lose one
    // of them.
    const Points stored{{2.5f, 10, -3}, {99999, 0.5f, 0.00001f}, {-0.5f, 7, 1}};
    for (const QVector3D& point : stored) {
      QVERIFY(series.addData(point.x(), point.y(), point.z(), false));
    }
    const QString base = mDir.filePath(QStringLiteral("export"));
    // The export adds .asc to the name it is given.
    QVERIFY(series.exportPointCloud(base));
    // An independent reader: each line is three tab-separated numbers.
    QFile file(base + QStringLiteral(".asc"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    Points lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
      // The line break at the end of the file leaves an empty last piece.
      if (line.isEmpty()) {
        continue;
      }
      const QList<QByteArray> fields = line.split('\t');
      QCOMPARE(fields.size(), 3);
      lines.append({fields[0].toFloat(), fields[1].toFloat(), fields[2].toFloat()});
    }
    // The writer puts each stored point as z, x, y.
    QCOMPARE(lines.size(), stored.size());
    for (int i = 0; i < stored.size(); ++i) {
      QCOMPARE(lines[i], QVector3D(stored[i].z(), stored[i].x(), stored[i].y()));
    }
    // Opened again, it is the same cloud.
    ScatterSeries reader;
    QVERIFY(openAndWait(reader, base + QStringLiteral(".asc")));
    // The two orders cancel out: (2.5, 10, -3) is written as -3, 2.5, 10, and the reader puts the
    // first number last again.
    QCOMPARE(reader.getPoints(), stored);
  }

  void levelsAreColouredByHeight() {
    // Live points of heights 0..100 against the initial 255-entry table.
    ScatterSeries live;
    for (int height = 0; height <= 100; ++height) {
      QVERIFY(live.addData(float(height), float(height), 1.0f, true));
    }
    // The last argument of addData asks for a rebuild. It is still pending because the event loop
    // has not run since; checking after the wait would be too late.
    QVERIFY(live.isRefreshPending());
    QVERIFY(waitFor([&] { return live.getGraph()->seriesList().size() == 101; }));
    // One rebuild for the whole burst, and none while nothing changes.
    QVERIFY(!live.isRefreshPending());
    const QVector<QRgb> initial = live.getColorMap();
    QCOMPARE(initial.size(), 255);
    // The levels spread over the whole table: 0 takes the first entry, 100 the last one, 254, and
    // 50 the middle one, 127.
    QCOMPARE(seriesNamed(live.getGraph(), "50")->baseColor(), QColor(initial[127]));
    QCOMPARE(seriesNamed(live.getGraph(), "100")->baseColor(), QColor(initial[254]));
    QCOMPARE(seriesNamed(live.getGraph(), "0")->baseColor(), QColor(initial[0]));
    QCOMPARE(seriesNamed(live.getGraph(), "50")->dataProxy()->itemCount(), 1);

    // An image of heights 0..100 rebuilds the table with 100 entries.
    ScatterSeries image;
    // Column 5 holds height 0; if zeros were dropped, only 100 of the 101 levels would appear.
    image.setIgnoreZeros(0);
    QSignalSpy ready(&image, &ScatterSeries::dataReady);
    // Columns 5 to 105 give heights 0 to 100. With two rows, each level holds two points.
    image.openImage(heightImage(2, 106, [](int, int aColumn) { return aColumn - 5; }), true, false,
                    false, false);
    QVERIFY(waitFor([&] { return image.getGraph()->seriesList().size() == 101; }));
    const QVector<QRgb> rebuilt = image.getColorMap();
    QCOMPARE(rebuilt.size(), 100);
    QCOMPARE(seriesNamed(image.getGraph(), "50")->baseColor(), QColor(rebuilt[50]));
    // There are 101 levels for 100 entries, so the top level has to stay on the last entry, 99.
    QCOMPARE(seriesNamed(image.getGraph(), "100")->baseColor(), QColor(rebuilt[99]));
    QCOMPARE(seriesNamed(image.getGraph(), "50")->dataProxy()->itemCount(), 2);

    // Heat map off: grey by height, black at the bottom.
    ScatterSeries grey;
    grey.setHeatmap(0);
    for (int height = 0; height <= 10; ++height) {
      QVERIFY(grey.addData(0.0f, float(height), 0.0f, true));
    }
    QVERIFY(waitFor([&] { return grey.getGraph()->seriesList().size() == 11; }));
    // 5 of 10 is half of 255; 127.5 is cut to 127 in each channel.
    QCOMPARE(seriesNamed(grey.getGraph(), "5")->baseColor(), QColor(127, 127, 127));
    QCOMPARE(seriesNamed(grey.getGraph(), "0")->baseColor(), QColor(Qt::black));
    QCOMPARE(seriesNamed(grey.getGraph(), "10")->baseColor(), QColor(255, 255, 255));
  }

  // With equal minimum and maximum there is no position between them to compute, so a fixed colour
  // is returned: the first table entry with the heat map on, black with it off.
  void aSpanOfZeroPaintsTheFirstEntryOrBlack() {
    const QVector<QRgb> table{qRgb(1, 2, 3), qRgb(4, 5, 6)};
    QCOMPARE(ScatterSeries::levelColor(7, 7.0f, 7.0f, true, table), QColor(1, 2, 3));
    QCOMPARE(ScatterSeries::levelColor(7, 7.0f, 7.0f, false, table), QColor(Qt::black));
    // An empty table falls back to grey.
    QCOMPARE(ScatterSeries::levelColor(5, 0.0f, 10.0f, true, {}), QColor(127, 127, 127));
  }

  void axisRangesFollowTheData() {
    ScatterSeries series;
    for (int height = 10; height <= 110; height += 10) {
      QVERIFY(series.addData(float(height), float(height), float(height), false));
    }
    series.setAxesAspectRatio();
    // The axis starts at the lowest height and ends 2.5 % above the highest, at 112.75.
    QVERIFY(near(range(series.getGraph()->axisY()), 10.0f, 1.025f * 110));
    series.setAxisYRange(50);
    // Setting the range by hand has to switch automatic adjustment off, or the graph would choose
    // its own range again.
    QVERIFY(!series.getGraph()->axisY()->isAutoAdjustRange());
    QVERIFY(near(range(series.getGraph()->axisY()), 65.0f, 110.0f));
    series.setAxesAutoAdjustRange();
    QVERIFY(series.getGraph()->axisX()->isAutoAdjustRange());
    QCOMPARE(series.getGraph()->aspectRatio(), 2.0);

    // An image 640 columns wide: the first point resets the scene width, so the X range
    // follows the points (columns 5..639).
    ScatterSeries image;
    image.openImage(heightImage(2, 640, [](int, int) { return 3; }), true, false, false, true);
    // Again a tenth of the largest value, 639, on each side: -58.9 to 702.9. The two rows, 0 and
    // 1, give -0.1 to 1.1 on Z.
    QVERIFY(near(range(image.getGraph()->axisX()), 5 - 63.9f, 1.1f * 639));
    QVERIFY(near(range(image.getGraph()->axisZ()), 0 - 0.1f, 1.1f));
  }

  void cameraPresetsCycleThroughAllTwentyFour() {
    ScatterSeries series;
    Q3DCamera* camera = series.getGraph()->scene()->activeCamera();
    // Read instead of assumed to be 0, because the counter is shared by all series of the program.
    const int first = ScatterSeries::getPresetCounter();
    // 25 calls go once round the 24 presets, so the last call must give the same preset as the
    // first.
    for (int call = 0; call < 25; ++call) {
      series.changePresetCamera();
      QCOMPARE(int(camera->cameraPreset()), (first + call) % 24);
    }
    // One counter for the program: a second series goes on from there.
    ScatterSeries other;
    other.changePresetCamera();
    QCOMPARE(int(other.getGraph()->scene()->activeCamera()->cameraPreset()), (first + 25) % 24);
  }

  // The step is 0.125, or 1.25 with shift, while control leaves it unchanged. Seen from behind
  // (negative camera X) the horizontal direction turns round, and seen from below (negative camera
  // Y) the vertical one, so that D moves by -0.125 and W by -0.125.
  void keysPanTheAxesAndDrawPointsWhileHeld_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("cameraX");
    QTest::addColumn<int>("cameraY");
    QTest::addColumn<float>("dx");
    QTest::addColumn<float>("dy");
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << 30 << 20 << -0.125f << 0.0f;
    QTest::newRow("shift right") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 30 << 20
                                 << 1.25f << 0.0f;
    QTest::newRow("D from behind") << int(Qt::Key_D) << 0 << -30 << 20 << -0.125f << 0.0f;
    QTest::newRow("up") << int(Qt::Key_Up) << 0 << 30 << 20 << 0.0f << 0.125f;
    QTest::newRow("shift S") << int(Qt::Key_S) << int(Qt::ShiftModifier) << 30 << 20 << 0.0f
                             << -1.25f;
    QTest::newRow("W from below") << int(Qt::Key_W) << 0 << 30 << -20 << 0.0f << -0.125f;
    QTest::newRow("control left: step 1")
        << int(Qt::Key_Left) << int(Qt::ControlModifier) << 30 << 20 << -0.125f << 0.0f;
    QTest::newRow("another key") << int(Qt::Key_Q) << 0 << 30 << 20 << 0.0f << 0.0f;
  }
  void keysPanTheAxesAndDrawPointsWhileHeld() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, cameraX);
    QFETCH(int, cameraY);
    QFETCH(float, dx);
    QFETCH(float, dy);
    ScatterSeries series;
    Q3DScatter* graph = series.getGraph();
    series.setMeshStyle(QAbstract3DSeries::MeshCube);
    series.addData(1, 2, 3, false);
    series.addData(4, 5, 6, false);
    // Points added with false request no rebuild, so it is called by hand. Heights 2 and 5 give
    // the two series.
    series.onRefreshSeries();
    QCOMPARE(graph->seriesList().size(), 2);
    graph->resize(400, 300);
    graph->show();
    QVERIFY(QTest::qWaitForWindowExposed(graph));
    series.rotateX(cameraX);
    series.rotateY(cameraY);
    // The sign expected for W depends on this angle, so the test first makes sure that the camera
    // took it.
    if (cameraY < 0) {
      QVERIFY2(graph->scene()->activeCamera()->yRotation() < 0, "the camera looks from below");
    }
    // The baseline for the shift, taken after the rotation and before the key goes down.
    const QPair<float, float> x = range(graph->axisX());
    const QPair<float, float> y = range(graph->axisY());
    QTest::keyPress(graph, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    for (QScatter3DSeries* each : graph->seriesList()) {
      // This holds for the key that does not pan as well: its row expects points too, with a shift
      // of 0.
      QCOMPARE(each->mesh(), QAbstract3DSeries::MeshPoint);
    }
    QVERIFY(near(range(graph->axisX()), x.first + dx, x.second + dx));
    QVERIFY(near(range(graph->axisY()), y.first + dy, y.second + dy));
    QTest::keyRelease(graph, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    for (QScatter3DSeries* each : graph->seriesList()) {
      // Releasing the key brings back the mesh that was set, cube, rather than a default.
      QCOMPARE(each->mesh(), QAbstract3DSeries::MeshCube);
    }
  }

  void aPartialClearPreviewsEveryStepOfADrag() {
    // A rectangle drag hands the region over at every step with append and keep-graph.
    ScatterSeries series;
    Q3DScatter* graph = series.getGraph();
    series.openImage(heightImage(4, 20, [](int, int) { return 5; }), true, false, false, false);
    QVERIFY(waitFor([&] { return seriesNamed(graph, "5") != nullptr; }));
    for (int step = 6; step <= 8; ++step) {
      // Each step waits for the loader, so that it is a load of its own and does not replace one
      // still running.
      QVERIFY(waitFor([&] { return !series.isBusy(); }));
      series.openImage(heightImage(4, 20 + step, [step](int, int) { return step; }), true, true,
                       true, false);
      QVERIFY(!series.isSuspended());
      // The height is the step number, so the level's name changes every time. A single series
      // with the new name means that the previous preview is gone.
      QVERIFY2(waitFor([&] {
                 return graph->seriesList().size() == 1 &&
                        seriesNamed(graph, QString::number(step)) != nullptr;
               }),
               qPrintable(QStringLiteral("step %1").arg(step)));
      // The width grows with the step: 20 + 6 columns less the first 5 leave 21 for each of the 4
      // rows, 84 points.
      QCOMPARE(series.getPoints().size(), 4 * (15 + step));
    }
  }

  void anImageOpenedWhileTheLoaderIsBusyReplacesTheOneItReads() {
    // A drag faster than the loader: the region it was let go at is the one shown.
    ScatterSeries series;
    Q3DScatter* graph = series.getGraph();
    // Two million pixels keep the loader at work long enough for the second image to arrive during
    // the read.
    series.openImage(heightImage(1000, 2000, [](int, int) { return 9; }), true, false, false,
                     false);
    QVERIFY(waitFor([&] { return series.isBusy(); }));
    series.openImage(heightImage(3, 8, [](int, int) { return 4; }), true, true, true, false);
    QVERIFY(waitFor([&] {
      // Three rows with columns 5 to 7 make 9 points.
      return !series.isBusy() && series.getPoints().size() == 3 * 3 &&
             graph->seriesList().size() == 1 && seriesNamed(graph, "4") != nullptr;
    }));
    // No level 9 is left, although the second image was opened with the append flag.
    QCOMPARE(series.getBucketSizes(), (QHash<int, int>{{4, 9}}));
  }

  void aClearDuringALoadLeavesNothingBehind_data() {
    QTest::addColumn<bool>("keepGraph");
    QTest::newRow("full clear") << false;
    QTest::newRow("partial clear") << true;
  }
  void aClearDuringALoadLeavesNothingBehind() {
    // A large image on the loader thread, cleared at once: whatever the loader had read, none
    // of it survives the clear, and no dataReady of the cleared load arrives.
    QFETCH(bool, keepGraph);
    // How far the loader gets before the clear differs from run to run, so several rounds are
    // tried.
    for (int round = 0; round < 5; ++round) {
      ScatterSeries series;
      QSignalSpy ready(&series, &ScatterSeries::dataReady);
      series.openImage(heightImage(400, 1000, [](int aRow, int) { return 1 + aRow % 50; }), true,
                       false, false, false);
      // The load may be over before the first look at isBusy, so a signal already received ends
      // the wait as well.
      QVERIFY(waitFor([&] { return series.isBusy() || ready.count() > 0; }));
      // Noted before the clear: a signal that came earlier is legitimate, while one that comes
      // later belongs to the cleared load.
      const bool finishedFirst = ready.count() > 0;
      series.clearData(keepGraph);
      QVERIFY(waitFor([&] { return !series.isBusy(); }));
      // Delivers signals that are still queued, so that a late dataReady is counted below.
      QCoreApplication::processEvents();
      QVERIFY(series.getPoints().isEmpty());
      QVERIFY(series.getBucketSizes().isEmpty());
      QCOMPARE(ready.count(), finishedFirst ? 1 : 0);
    }
  }

  void aFileOpenedWhileTheLoaderIsBusyIsStillRead() {
    ScatterSeries series;
    const QString path = writeFile(QStringLiteral("after.asc"), "1 2 3\n4 5 6\n");
    series.openImage(heightImage(400, 1000, [](int, int) { return 9; }), true, false, false, false);
    series.openFile(path, true);
    // Waits for the points themselves, because a dataReady could also belong to the image.
    QVERIFY(waitFor([&] { return series.getPoints() == Points{{2, 3, 1}, {5, 6, 4}}; }));
    QVERIFY(waitFor([&] { return !series.isBusy(); }));
    // Compared again once the loader is idle, so that image points arriving late would be noticed.
    QCOMPARE(series.getPoints(), (Points{{2, 3, 1}, {5, 6, 4}}));
  }

  void livePointsFromAnotherThreadWhileTheLoaderReads() {
    ScatterSeries series;
    series.openImage(heightImage(200, 500, [](int, int) { return 2; }), true, true, false, false);
    std::atomic<int> added{0};
    QThread* feeder = QThread::create([&] {
      for (int i = 0; i < 20000; ++i) {
        // The heights keep the two sources apart: the feeder adds level 40 only, the image level 2
        // only.
        added += series.addData(float(i % 100), 40.0f, float(i / 100), true) ? 1 : 0;
      }
    });
    feeder->start();
    // Deleting a QThread that still runs is fatal, so the delete below depends on this wait.
    QVERIFY(waitFor([&] { return feeder->isFinished() && !series.isBusy(); }));
    delete feeder;
    QCOMPARE(added.load(), 20000);
    QCOMPARE(series.getBucketSizes().value(40), 20000);
    QCOMPARE(series.getBucketSizes().value(2), 200 * 495);
    // 20000 fed points plus 200 rows of 495 columns make 119000; the exact sum shows that neither
    // side lost or overwrote points of the other.
    QCOMPARE(series.getPoints().size(), 20000 + 200 * 495);
    QVERIFY(waitFor([&] { return seriesNamed(series.getGraph(), "40") != nullptr; }));
  }

  void aClickedPointOfTheFirstLevelIsReported() {
    ScatterSeries series;
    Q3DScatter* graph = series.getGraph();
    series.setMeshStyle(QAbstract3DSeries::MeshCube);
    // A large cube gives the click in the middle something to hit.
    series.setItemSize(0.4);
    series.addData(0.0f, 0.0f, 0.0f, false);
    series.onRefreshSeries();
    for (QValue3DAxis* axis : {graph->axisX(), graph->axisY(), graph->axisZ()}) {
      // With each axis fixed to -1 to 1, the point at the origin lies in the middle of the scene,
      // where the click goes.
      axis->setAutoAdjustRange(false);
      axis->setRange(-1.0f, 1.0f);
    }
    graph->resize(400, 400);
    graph->show();
    QVERIFY(QTest::qWaitForWindowExposed(graph));
    QSignalSpy selected(&series, &ScatterSeries::selectionChanged);
    const QPoint centre(graph->width() / 2, graph->height() / 2);
    // The selection is found by the next frame after the click.
    QVERIFY(waitFor([&] {
      // The click is repeated until a selection is reported; the inner wait is kept short so that
      // a click without effect is soon followed by another.
      QTest::mouseClick(graph, Qt::LeftButton, Qt::NoModifier, centre);
      return waitFor([&] { return selected.count() > 0; }, 500);
    }));
    QCOMPARE(selected.first().first().value<QVector3D>(), QVector3D(0, 0, 0));
  }

  // A known suffix is kept as typed, in capitals too, and decides the format; otherwise .png is
  // appended, which turns view.bmp into view.bmp.png. The third row uses view2 because the first
  // already writes view.png into the shared directory.
  void theImageExportNamesItsFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("no extension") << "view"
                                  << "view.png" << QByteArray("png");
    QTest::newRow("capital JPG") << "view.JPG"
                                 << "view.JPG" << QByteArray("jpeg");
    QTest::newRow("png") << "view2.png"
                         << "view2.png" << QByteArray("png");
    QTest::newRow("other suffix") << "view.bmp"
                                  << "view.bmp.png" << QByteArray("png");
  }
  void theImageExportNamesItsFile() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QByteArray, format);
    ScatterSeries series;
    series.addData(1, 2, 3, false);
    series.onRefreshSeries();
    series.getGraph()->resize(320, 240);
    series.getGraph()->show();
    QVERIFY(QTest::qWaitForWindowExposed(series.getGraph()));
    // The logo lies in the views' resources, which this program does not link.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("logo")));
    // The export succeeds without the logo; its absence only causes the warning registered above.
    QVERIFY(series.exportImage(mDir.filePath(name)));
    QImageReader reader(mDir.filePath(written));
    QCOMPARE(reader.format(), format);
    // The picture is measured in device pixels, so on a display with a ratio of 2 the 320 x 240
    // graph gives 640 x 480.
    QCOMPARE(reader.size(), series.getGraph()->size() * series.getGraph()->devicePixelRatio());
    QVERIFY(!series.exportImage(QString()));
  }
};

QTEST_MAIN(ScatterSeriesTest)

#include "zq_scatter_series_test.moc"
