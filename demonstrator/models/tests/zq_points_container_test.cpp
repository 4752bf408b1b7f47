// The points container: limits and bounds, the height colours and the ".asc" export.
#include "zq/models/zq_points_container.h"

#include <QTemporaryDir>
#include <QtTest>

#include "zq_qt_tsan_suppressions.h"

namespace {

// A file that cannot be opened yields "<missing>" instead of an empty string, so a check for an
// empty export fails when nothing was written.
QString readAll(const QString& aPath) {
  QFile file(aPath);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
  return QString::fromLatin1(file.readAll());
}

}  // namespace

// Each slot builds its own PointsContainer, so no test depends on what another one stored.
class PointsContainerTest : public QObject {
  Q_OBJECT

 private slots:
  void pointsBeyondTheLimitAreRefused();
  void boundsFollowThePointsSinceTheLastReset();
  void clearDataKeepsOrResetsTheBounds();
  void heatmapGrowsWithTheMaximumHeight();
  void exportWritesOneLinePerPointInSensorOrder();
  void exportChoosesTheFileName();
  void pointsAreOrderedByHeightFirst();
};

void PointsContainerTest::pointsBeyondTheLimitAreRefused() {
  // The limit of 999990 is inclusive and applies to the absolute value on each axis. Floats of
  // this size are 0.0625 apart, so 999990.5 is stored exactly and lies truly beyond the limit.
  const struct {
    QVector3D point;
    bool accepted;
  } cases[] = {{{999990.0f, 0, 0}, true},   {{0, -999990.0f, 0}, true}, {{0, 0, 999990.5f}, false},
               {{-999990.5f, 0, 0}, false}, {{0, 1e7f, 0}, false},      {{1, 2, -999990.0f}, true}};
  PointsContainer container;
  int stored = 0;
  for (const auto& c : cases) {
    // Copies taken before the add, so that a refused point can be shown to leave the bounds as
    // they were.
    const QVector3D min = container.getMinPoint();
    const QVector3D max = container.getMaxPoint();
    QCOMPARE(container.addData(c.point, false), c.accepted);
    if (c.accepted) {
      ++stored;
    } else {
      QCOMPARE(container.getMinPoint(), min);
      QCOMPARE(container.getMaxPoint(), max);
    }
    QCOMPARE(container.getPoints().size(), stored);
  }
}

void PointsContainerTest::boundsFollowThePointsSinceTheLastReset() {
  PointsContainer container;
  QVERIFY(container.addData(1, 2, 3, true));
  QCOMPARE(container.getMinPoint(), QVector3D(1, 2, 3));
  QCOMPARE(container.getMaxPoint(), QVector3D(1, 2, 3));
  // Bounds are kept per axis: against (1, 2, 3) this point lowers x and z and raises y. The
  // minimum (-1, 2, 0) is therefore a corner that no stored point occupies.
  QVERIFY(container.addData(-1, 5, 0, false));
  QCOMPARE(container.getMinPoint(), QVector3D(-1, 2, 0));
  QCOMPARE(container.getMaxPoint(), QVector3D(1, 5, 3));
  // A reset forgets the earlier bounds, not the points.
  QVERIFY(container.addData(10, 20, 30, true));
  QCOMPARE(container.getMinPoint(), QVector3D(10, 20, 30));
  QCOMPARE(container.getMaxPoint(), QVector3D(10, 20, 30));
  QCOMPARE(container.getPoints().size(), 3);
}

void PointsContainerTest::clearDataKeepsOrResetsTheBounds() {
  PointsContainer container;
  QCOMPARE(container.getMinPoint(), QVector3D(0, 0, 0));
  QCOMPARE(container.getMaxPoint(), QVector3D(1920, 1200, 1000));
  // The reset on the first point replaces the default bounds, which is why the maximum below is 99
  // and not 1920.
  for (int i = 0; i < 100; ++i) QVERIFY(container.addData(i, i, i, i == 0));
  const int capacity = container.getPoints().capacity();
  container.clearData(true);
  QVERIFY(container.getPoints().isEmpty());
  // The storage stays allocated after clearing, so refilling to the same size needs no new
  // allocation.
  QCOMPARE(container.getPoints().capacity(), capacity);
  QCOMPARE(container.getMaxPoint(), QVector3D(99, 99, 99));
  container.clearData(false);
  QCOMPARE(container.getMinPoint(), QVector3D(0, 0, 0));
  QCOMPARE(container.getMaxPoint(), QVector3D(1920, 1200, 1000));
}

void PointsContainerTest::heatmapGrowsWithTheMaximumHeight() {
  PointsContainer container;
  // The default maximum height is 1200.
  QCOMPARE(container.getColorMap().size(), 255);
  // The table has one entry per unit of maximum height (y), so the first build replaces the
  // initial 255 entries with 1200.
  container.createHeatmap();
  QCOMPARE(container.getColorMap().size(), 1200);
  QCOMPARE(QColor(container.getColorMap()[0]), QColor(0, 0, 96));
  // Below the built size nothing changes; at or above it the table is rebuilt.
  QVERIFY(container.addData(0, 800, 0, true));
  container.createHeatmap();
  QCOMPARE(container.getColorMap().size(), 1200);
  // Without a reset the maximum rises from 800 to 1500, which passes the built size of 1200.
  QVERIFY(container.addData(0, 1500, 0, false));
  container.createHeatmap();
  QCOMPARE(container.getColorMap().size(), 1500);
  // After a bounds reset a maximum height below 1 gives an empty table, a negative one none.
  container.clearData(false);
  // The height is cut to a whole number: 0.9 gives 0 entries, not 1. The clearData(false) before
  // it is what lets the table shrink; the reset through addData above, with 800, left it at 1200.
  QVERIFY(container.addData(0, 0.9f, 0, true));
  container.createHeatmap();
  QCOMPARE(container.getColorMap().size(), 0);
  QVERIFY(container.addData(0, -50, 0, true));
  container.createHeatmap();
  QCOMPARE(container.getColorMap().size(), 0);
}

void PointsContainerTest::exportWritesOneLinePerPointInSensorOrder() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  PointsContainer container;
  // An empty container still exports successfully and leaves an empty file, with ".asc" added to
  // the name.
  QVERIFY(container.exportPointCloud(dir.filePath("empty")));
  QCOMPARE(readAll(dir.filePath("empty.asc")), QString());

  // Stored x, y, z are written as z, x, y, so (2.5, 10, -3) becomes "-3 2.5 10" with tabs between.
  // Numbers carry six significant digits: 999990 stays whole, while 0.00001 turns to 1e-05.
  const struct {
    QVector3D stored;
    const char* line;
  } cases[] = {{{2.5f, 10, -3}, "-3\t2.5\t10"},
               {{1234.5f, 12.5f, -0.5f}, "-0.5\t1234.5\t12.5"},
               {{0.00001f, 0.1f, 0}, "0\t1e-05\t0.1"},
               {{-999990, 100000, 999999.0f - 9.0f}, "999990\t-999990\t100000"}};
  // Grows with the container, because the single export further down writes the points of all
  // cases in the order they were added.
  QString expected;
  for (const auto& c : cases) {
    QVERIFY(container.addData(c.stored, false));
    expected += QLatin1String(c.line) + '\n';
  }
  // Beyond the limit of addData, a coordinate can only be stored through the list itself.
  container.getPoints().append(QVector3D(1234567, 0, 0));
  expected += QLatin1String("0\t1.23457e+06\t0\n");
  QVERIFY(container.exportPointCloud(dir.filePath("cloud.asc")));
  QCOMPARE(readAll(dir.filePath("cloud.asc")), expected);
  // An existing file is replaced.
  container.clearData(true);
  QVERIFY(container.addData(1, 2, 3, false));
  QVERIFY(container.exportPointCloud(dir.filePath("cloud.asc")));
  QCOMPARE(readAll(dir.filePath("cloud.asc")), QStringLiteral("3\t1\t2\n"));
}

void PointsContainerTest::exportChoosesTheFileName() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  PointsContainer container;
  QVERIFY(container.addData(1, 2, 3, true));
  QVERIFY(!container.exportPointCloud(QString()));
  // The suffix is recognised whatever its case; a different one, such as ".txt" below, is kept and
  // ".asc" follows it.
  QVERIFY(container.exportPointCloud(dir.filePath("CAPITALS.ASC")));
  QVERIFY(QFile::exists(dir.filePath("CAPITALS.ASC")));
  QVERIFY(!QFile::exists(dir.filePath("CAPITALS.ASC.asc")));
  QVERIFY(container.exportPointCloud(dir.filePath("points.txt")));
  QVERIFY(QFile::exists(dir.filePath("points.txt.asc")));
  // Missing folders are not created; the export reports failure.
  QVERIFY(!container.exportPointCloud(dir.filePath("no/such/folder/points")));
}

void PointsContainerTest::pointsAreOrderedByHeightFirst() {
  // y decides first, then x, then z: in the first case 1 < 2 in y wins although x and z are
  // larger. Equal points are not less than each other, as sorting requires of a strict order.
  const struct {
    QVector3D a, b;
    bool less;
  } cases[] = {{{9, 1, 9}, {0, 2, 0}, true},
               {{0, 2, 0}, {9, 1, 9}, false},
               {{1, 2, 9}, {2, 2, 0}, true},
               {{1, 2, 3}, {1, 2, 4}, true},
               {{1, 2, 3}, {1, 2, 3}, false}};
  for (const auto& c : cases) {
    QCOMPARE(c.a < c.b, c.less);
  }
}

QTEST_GUILESS_MAIN(PointsContainerTest)
#include "zq_points_container_test.moc"
