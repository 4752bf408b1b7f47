/*
 * Checks an object that collects profile points, tracks their bounds and hands both to Qt Charts
 * when polled, together with the fitting of axis labels. Points enter through setPoint, setPoints
 * or replacePoints; updateSeries copies them into a series when a push is pending and then marks
 * the object updated. applyBounds moves the axes, and only when the bounds call for it. One case
 * feeds the object from a second thread while the test polls it.
 */
#include "zq/viewmodels/zq_chart_object.h"

#include <QFontMetricsF>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <atomic>
#include <cmath>
#include <thread>

#include "zq/viewmodels/zq_axis_fit.h"

namespace {
// What the panel's series holds after one poll: the chart object's points as pushed.
struct SPushed {
  // Tells an empty push from no push at all: an emptied series has lost the marker point and
  // counts as pushed.
  bool pushed = false;
  QVector<QPointF> points;
  QString formatX;
  QString formatY;
};

// Plays one tick of the panel against a new series and new axes, so nothing carries over between
// two polls except what the chart object itself holds.
SPushed poll(ChartObject& aChart) {
  QtCharts::QScatterSeries series;
  QtCharts::QValueAxis axisX;
  QtCharts::QValueAxis axisY;
  series.append(-1, -1);  // a marker that a push replaces
  axisX.setLabelFormat(QStringLiteral("unset"));
  axisY.setLabelFormat(QStringLiteral("unset"));
  aChart.updateSeries(&series, &axisX, &axisY);
  SPushed result;
  result.points = series.pointsVector();
  // A push of exactly the one point (-1, -1) would look like no push, so the cases must not feed
  // that as their only point.
  result.pushed = result.points != QVector<QPointF>{QPointF(-1, -1)};
  result.formatX = axisX.labelFormat();
  result.formatY = axisY.labelFormat();
  return result;
}
}  // namespace

class ChartObjectTest : public QObject {
  Q_OBJECT

 private slots:
  // A limit of 0 means no limit, and then a y of 0 marks a missing sample and is skipped. With a
  // limit, both coordinates must lie between -limit and +limit, ends included, and a y of 0 counts
  // as a value.
  void aPointIsTakenOrSkippedByItsLimit_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("limit");
    QTest::addColumn<bool>("taken");
    QTest::newRow("y 0 without a limit is no sample") << QPointF(5, 0) << 0.0 << false;
    QTest::newRow("without a limit any other point") << QPointF(-20, 3) << 0.0 << true;
    QTest::newRow("y 0 inside the limit") << QPointF(5, 0) << 999900.0 << true;
    QTest::newRow("x above the limit") << QPointF(1000000, 3) << 999900.0 << false;
    QTest::newRow("x below the limit") << QPointF(-999901, 3) << 999900.0 << false;
    QTest::newRow("y above the limit") << QPointF(3, 999901) << 999900.0 << false;
    QTest::newRow("y below the limit") << QPointF(3, -999901) << 999900.0 << false;
    QTest::newRow("on the limits") << QPointF(-999900, 999900) << 999900.0 << true;
  }
  void aPointIsTakenOrSkippedByItsLimit() {
    QFETCH(QPointF, point);
    QFETCH(double, limit);
    QFETCH(bool, taken);
    ChartObject chart;
    // A new chart already has bounds, such as 150 for the largest x. Clearing replaces them by a
    // minimum above the maximum, so the first accepted point sets both ends.
    chart.clearData();
    chart.setPoint(point, limit);
    const SPushed pushed = poll(chart);
    // clearData leaves a push pending, so a skipped point still gives a push, of an empty series.
    QVERIFY(pushed.pushed);
    QCOMPARE(pushed.points.size(), taken ? 1 : 0);
    if (taken) {
      QCOMPARE(pushed.points.front(), point);
      QCOMPARE(chart.getChartMinX(), point.x());
      QCOMPARE(chart.getChartMaxX(), point.x());
    } else {
      // Nothing widened the empty bounds.
      QCOMPARE(chart.getChartMinX(), 999999.0);
      QCOMPARE(chart.getChartMaxX(), -999999.0);
    }
  }

  // The margin is a quarter of the y span on each side: 10 to 30 spans 20 and becomes 5 to 35. A
  // low end at or above 0 is not taken below 0, so 0 to 40 becomes 0 to 50 and not -10 to 50; -20
  // to -10 gets 2.5 on both sides.
  void theYRangeHasAQuarterMarginExceptBelowZero_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("minY");
    QTest::addColumn<double>("maxY");
    QTest::newRow("10 to 30") << 10.0 << 30.0 << 5.0 << 35.0;
    QTest::newRow("0 to 40") << 0.0 << 40.0 << 0.0 << 50.0;
    QTest::newRow("-20 to -10") << -20.0 << -10.0 << -22.5 << -7.5;
  }
  void theYRangeHasAQuarterMarginExceptBelowZero() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, minY);
    QFETCH(double, maxY);
    ChartObject chart;
    chart.clearData();
    // y 0 needs a limit to be taken.
    chart.setPoints({QPointF(3, high), QPointF(1, low), QPointF(2, (low + high) / 2)}, 1000);
    QCOMPARE(chart.getChartMinY(), minY);
    QCOMPARE(chart.getChartMaxY(), maxY);
    // x gets no margin, and its ends are found although the points arrive in the order 3, 1, 2.
    QCOMPARE(chart.getChartMinX(), 1.0);
    QCOMPARE(chart.getChartMaxX(), 3.0);
  }

  // Each range change lays the chart out again: one change per axis, also for bounds that lie
  // wholly beyond the old range, and none when the range, ticks and format stay.
  void theAxesTakeTheBoundsInOneChangeEachAndOnlyWhenTheyMove() {
    ChartObject chart;
    chart.clearData();
    // y spans 40 and gets 10 on each side, so its bounds are 30 to 90, while x stays at 200 to
    // 300.
    chart.setPoints({QPointF(200, 40), QPointF(300, 80)}, 1000);
    QtCharts::QValueAxis axisX;
    QtCharts::QValueAxis axisY;
    axisX.setRange(0, 10);
    axisY.setRange(0, 10);
    QSignalSpy changesX(&axisX, &QtCharts::QValueAxis::rangeChanged);
    QSignalSpy changesY(&axisY, &QtCharts::QValueAxis::rangeChanged);
    chart.applyBounds(&axisX, &axisY);
    // 100 and 60 units on 15 steps: whole steps of 7 and 4 around the bounds.
    QCOMPARE(axisX.min(), 198.0);
    // 15 steps of 7 span 105, which is 5 more than the bounds need; the surplus is split over both
    // ends, 2 below and 3 above.
    QCOMPARE(axisX.max(), 303.0);
    QCOMPARE(axisY.min(), chart.getChartMinY());
    QCOMPARE(axisY.max(), chart.getChartMaxY());
    QCOMPARE(axisX.tickCount(), 16);
    QCOMPARE(changesX.count(), 1);
    QCOMPARE(changesY.count(), 1);

    QSignalSpy ticks(&axisX, &QtCharts::QValueAxis::tickCountChanged);
    QSignalSpy formats(&axisX, &QtCharts::QValueAxis::labelFormatChanged);
    QtCharts::QScatterSeries series;
    // Clearing the flag arms another push of the same points, so the two pushes below really run
    // and still must not touch ranges or ticks.
    chart.setUpdated(false);
    chart.updateSeries(&series, &axisX, &axisY);
    chart.setUpdated(false);
    chart.updateSeries(&series, &axisX, &axisY);
    chart.applyBounds(&axisX, &axisY);
    QCOMPARE(changesX.count(), 1);
    QCOMPARE(changesY.count(), 1);
    QCOMPARE(ticks.count(), 0);
    // Only the first push finds a different format on the axis; the second leaves it alone.
    QCOMPARE(formats.count(), 1);

    // The next profile's bounds a little inside or beside the old ones: the axes stay while they
    // hold them; bounds beyond, or a range far narrower, move them.
    const auto feed = [&](double aLow, double aHigh) {
      chart.replacePoints({QPointF(200, aLow), QPointF(300, aHigh)}, 1000);
      chart.applyBounds(&axisX, &axisY);
    };
    // With its margin of 8.5 this is 33.5 to 84.5, inside the 30 to 90 on show, so the axis stays.
    feed(42, 76);
    QCOMPARE(changesY.count(), 1);
    // The margin of 11.25 gives 38.75 to 106.25, which passes 90.
    feed(50, 95);
    QCOMPARE(changesY.count(), 2);
    QVERIFY(axisY.min() <= chart.getChartMinY() && axisY.max() >= chart.getChartMaxY());
    // 59.5 to 62.5 would fit the old range but is far narrower, so the axis closes in.
    // Whole-number labels allow no step under 1, hence 15 steps of 1 for a span of 3.
    feed(60, 62);
    QCOMPARE(changesY.count(), 3);
    QCOMPARE(axisY.max() - axisY.min(), 15.0);
    // 34.5 to 67.5 no longer fits into those 15 units.
    feed(40, 62);
    QCOMPARE(changesY.count(), 4);
    QVERIFY(axisY.min() <= chart.getChartMinY() && axisY.max() >= chart.getChartMaxY());
    // The x bounds were 200 to 300 in every feed, so that axis has not moved since the first call.
    QCOMPARE(changesX.count(), 1);
    // Null axes must be accepted; the check is that the call returns.
    chart.applyBounds(nullptr, nullptr);
  }

  // The labels a person reads: distinct, evenly stepped by whole label steps, the smallest such
  // step over a range that holds the bounds; never more than 16 ticks,
  // and on a plot too small for them, fewer, that fit beside each other.
  void theAxisLabelsAreExactDistinctAndFit_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("orientation");
    // A length of 0 gives no plot size, and the check for room is left out.
    QTest::addColumn<double>("length");
    // A positive count must be met exactly; -1 leaves it open between 2 and 16, because it then
    // depends on the measured font.
    QTest::addColumn<int>("ticks");
    const int x = Qt::Horizontal;
    const int y = Qt::Vertical;
    QTest::newRow("six units of a live profile") << 2435.75 << 2441.0 << "%d  " << y << 0.0 << 16;
    // 780 / 15 = 52 is already a whole step, so the range needs no widening.
    QTest::newRow("780 units on 16 ticks as they are") << 0.0 << 780.0 << "%d  " << x << 0.0 << 16;
    QTest::newRow("a 2048 wide profile") << 0.0 << 2047.0 << "%d  " << x << 0.0 << 16;
    // A span of 0 still gets steps of one label unit, or the 16 labels would all be the same.
    QTest::newRow("a single value") << 1000.0 << 1000.0 << "%d  " << y << 0.0 << 16;
    QTest::newRow("from 0 it stays at 0") << 0.0 << 6.0 << "%d  " << y << 0.0 << 16;
    QTest::newRow("below 0") << -7.5 << -2.0 << "%d  " << y << 0.0 << 16;
    QTest::newRow("crossing 0") << -3.2 << 4.9 << "%d  " << y << 0.0 << 16;
    QTest::newRow("three decimals over 5 thousandths")
        << 1.2341 << 1.2392 << "%.3f  " << y << 0.0 << 16;
    QTest::newRow("three decimals over 40 mm") << -12.5 << 27.25 << "%.3f  " << y << 0.0 << 16;
    QTest::newRow("four digits on 500 px") << 0.0 << 2047.0 << "%d  " << x << 500.0 << -1;
    QTest::newRow("three decimals on 400 px") << -12.5 << 27.25 << "%.3f  " << x << 400.0 << -1;
    QTest::newRow("a short plot") << 960.0 << 1066.0 << "%d  " << y << 120.0 << -1;
    QTest::newRow("room for 16") << 0.0 << 255.0 << "%d  " << x << 1000.0 << 16;
  }
  void theAxisLabelsAreExactDistinctAndFit() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QString, format);
    QFETCH(int, orientation);
    QFETCH(double, length);
    QFETCH(int, ticks);
    // Fitting and measuring use this same font object, so the case also holds where the family is
    // missing and Qt substitutes another.
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    const SAxisRange range =
        AxisFit::fit(low, high, format, 16, Qt::Orientation(orientation), font, length);
    if (ticks > 0) {
      QCOMPARE(range.ticks, ticks);
    }
    // With fewer than two ticks the step below would divide by 0.
    QVERIFY(range.ticks >= 2 && range.ticks <= 16);
    const double resolution = AxisFit::resolutionOf(format);
    const double step = (range.max - range.min) / (range.ticks - 1);
    // The step in units of the format's last digit, 1 for "%d" and 0.001 for "%.3f". A fraction
    // here would make rounded labels look unevenly spaced.
    const double units = step / resolution;
    // The tolerances absorb binary rounding, since 0.001 has no exact double.
    QVERIFY2(units >= 1 - 1e-9 && std::abs(units - std::round(units)) < 1e-6,
             qPrintable(QStringLiteral("step %1").arg(step)));
    QVERIFY(range.min <= low && range.max >= high);
    // The smallest whole step that spans the bounds (their ends taken out to whole labels).
    const double smaller = (std::round(units) - 1) * resolution * (range.ticks - 1);
    // One unit less per step must fall short. For 0 to 2047 on 16 ticks the step is 137, and 136 *
    // 15 = 2040 is below 2047 + 2. A step of one unit has nothing smaller and passes at once.
    QVERIFY2(units < 1.5 || smaller < high - low + 2 * resolution,
             qPrintable(QStringLiteral("%1 … %2").arg(range.min).arg(range.max)));
    // Bounds without negative values must not get a negative tick through the widening.
    if (low >= 0) {
      QVERIFY(range.min >= 0);
    }
    const QStringList labels = AxisFit::labelsOf(range, format);
    QCOMPARE(labels.size(), range.ticks);
    for (int i = 0; i < labels.size(); ++i) {
      // Each label is its tick's value, to the format's last digit.
      const double value = range.min + i * step;
      QVERIFY2(std::abs(labels[i].trimmed().toDouble() - value) < resolution / 2,
               qPrintable(labels.join('|')));
    }
    // The set drops repeated texts, so equal sizes mean that no label occurs twice.
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    if (length > 0) {
      const QFontMetricsF metrics(font);
      double room = 0;
      for (const QString& label : labels) {
        // Labels along a horizontal axis stand side by side and need their width plus a gap of 8
        // px; along a vertical axis they are stacked and need a line height. The format's two
        // trailing blanks are not counted.
        room += orientation == Qt::Horizontal ? metrics.horizontalAdvance(label.trimmed()) + 8
                                              : metrics.height();
      }
      QVERIFY2(room <= length, qPrintable(QStringLiteral("%1 px for %2").arg(room).arg(length)));
    }
  }

  // Without points the bounds are the empty sentinels: the axes keep their range (the panel's
  // 0 … 1920 at first), and a narrow plot still gets labels that fit.
  void emptyBoundsKeepTheAxesWhereTheyAreWithLabelsThatFit() {
    ChartObject chart;
    chart.clearData();
    QtCharts::QValueAxis axisX;
    QtCharts::QValueAxis axisY;
    for (QtCharts::QValueAxis* axis : {&axisX, &axisY}) {
      axis->setRange(0, 1920);
      axis->setTickCount(16);
    }
    // The last two arguments are the plot's pixel lengths along x and y. On 420 px the gaps of 16
    // labels alone take 128, too much beside four-digit numbers, while 16 lines fit into 600 px.
    chart.applyBounds(&axisX, &axisY, 420, 600);
    QCOMPARE(axisY.min(), 0.0);
    QCOMPARE(axisY.max(), 1920.0);
    // 1920 / 15 = 128 is a whole step, so y needs no change.
    QCOMPARE(axisY.tickCount(), 16);
    QCOMPARE(axisX.min(), 0.0);
    // Fewer ticks need another whole step, which may end past 1920: on 8 ticks, for instance, 7
    // steps of 275 reach 1925.
    QVERIFY(axisX.max() >= 1920.0 && axisX.max() < 2000.0);
    QVERIFY2(axisX.tickCount() < 16, qPrintable(QString::number(axisX.tickCount())));
    const QFontMetricsF metrics(axisX.labelsFont());
    const QStringList labels = AxisFit::labelsOf(
        SAxisRange{axisX.min(), axisX.max(), axisX.tickCount()}, axisX.labelFormat());
    double room = 0;
    for (const QString& label : labels) {
      room += metrics.horizontalAdvance(label.trimmed()) + 8;
    }
    QVERIFY2(room <= 420, qPrintable(labels.join('|')));
  }

  void clearedBoundsStayAtTheEmptySentinels() {
    ChartObject chart;
    QCOMPARE(chart.getChartMaxX(), 150.0);
    QCOMPARE(chart.getChartMaxY(), 25.0);
    chart.setPoints({QPointF(10, 10), QPointF(20, 30)});
    QVERIFY(poll(chart).pushed);
    chart.clearData();
    // Not updated means a push is pending: the next poll has to empty the series on the panel.
    QVERIFY(!chart.isUpdated());
    QCOMPARE(chart.getChartMinX(), 999999.0);
    QCOMPARE(chart.getChartMaxX(), -999999.0);
    const SPushed pushed = poll(chart);
    QVERIFY(pushed.pushed);
    QVERIFY(pushed.points.isEmpty());
  }

  // The panel polls every 40 ms: a push happens once per batch and never without one.
  void aBatchIsPushedOnceWithTheLabelFormat() {
    ChartObject chart;
    QVERIFY(!poll(chart).pushed);
    chart.setPoint(QPointF(1, 2));
    QVERIFY2(!poll(chart).pushed, "setPoint alone leaves the push to the feeder");
    // The feeder arms the push itself after single points, so that a poll cannot come between two
    // points of one batch.
    chart.setUpdated(false);
    SPushed pushed = poll(chart);
    QVERIFY(pushed.pushed);
    QCOMPARE(pushed.points, QVector<QPointF>{QPointF(1, 2)});
    QCOMPARE(pushed.formatX, QStringLiteral("%d  "));
    QCOMPARE(pushed.formatY, QStringLiteral("%d  "));
    QVERIFY(chart.isUpdated());
    QVERIFY(!poll(chart).pushed);

    // setPoints adds to the one point already held, which makes three, and arms the push without a
    // call to setUpdated.
    chart.setPoints({QPointF(2, 4), QPointF(3, 6)});
    chart.setAxisFloatFormat(true);
    pushed = poll(chart);
    QCOMPARE(pushed.points.size(), 3);
    QCOMPARE(pushed.formatX, QStringLiteral("%.3f  "));
    QCOMPARE(pushed.formatY, QStringLiteral("%.3f  "));
    // The second argument is the number of decimals, 3 when left out. No points are added here,
    // yet the next poll still brings the new format to the axes.
    chart.setAxisFloatFormat(true, 1);
    QCOMPARE(poll(chart).formatY, QStringLiteral("%.1f  "));
    chart.setAxisFloatFormat(false);
    QCOMPARE(poll(chart).formatX, QStringLiteral("%d  "));

    // A style switch marks the object updated: the newly shown series waits for the next batch.
    chart.setPoint(QPointF(4, 8));
    chart.setUpdated(false);
    chart.setLineChartActive(true);
    QVERIFY(chart.isLineChartActive());
    QVERIFY(!poll(chart).pushed);
  }

  // A feeder thread sends whole profiles while the panel polls on the GUI thread: every push
  // holds a whole batch, never part of one; between clearData and setPoints a poll may find the
  // chart emptied, replacePoints never lets it.
  void aPollWhileAThreadFeedsSeesWholeBatches_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("clearData, setPoints") << false;
    QTest::newRow("replacePoints") << true;
  }
  void aPollWhileAThreadFeedsSeesWholeBatches() {
    QFETCH(bool, replace);
    constexpr int kBatch = 500;
    constexpr int kBatches = 400;
    QVector<QPointF> batch;
    for (int x = 0; x < kBatch; ++x) {
      // y runs from 1 to 7 and avoids 0: without a limit such points are skipped, and a whole
      // batch would then hold fewer than 500.
      batch.append(QPointF(x, 1 + x % 7));
    }
    ChartObject chart;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      for (int round = 0; round < kBatches; ++round) {
        if (replace) {
          chart.replacePoints(batch);
        } else {
          chart.clearData();
          chart.setPoints(batch);
        }
      }
      done = true;
    });
    QtCharts::QLineSeries series;
    QtCharts::QValueAxis axis;
    // The size of every push, as the series receives it.
    QSet<int> sizes;
    // The signal catches the size at the moment of every replacement, so a partial push shows even
    // if the next one overwrites it.
    connect(&series, &QtCharts::QXYSeries::pointsReplaced, [&] { sizes.insert(series.count()); });
    while (!done) {
      chart.updateSeries(&series, &axis, &axis);
    }
    // The thread is joined before the first check, because a failing check returns at once and
    // destroying a joinable std::thread ends the program.
    feeder.join();
    // The feeder may have finished after the loop's last poll, so one more poll collects the final
    // batch.
    chart.updateSeries(&series, &axis, &axis);
    QCOMPARE(series.pointsVector(), batch);
    // remove returns false when the size was not there, so this also proves that a whole batch was
    // seen.
    QVERIFY(sizes.remove(kBatch));
    if (!replace) {
      // An empty push is allowed only where clearData and setPoints are two separate calls.
      sizes.remove(0);
    }
    const QString torn = sizes.isEmpty() ? QString() : QString::number(*sizes.begin());
    QVERIFY2(sizes.isEmpty(), qPrintable(QStringLiteral("a push of %1 points").arg(torn)));
  }

  void aNullSeriesIsIgnoredAndKeepsThePushPending() {
    ChartObject chart;
    chart.setPoints({QPointF(1, 1)});
    QtCharts::QValueAxis axis;
    // The null call must not use up the pending push: the real series below still has to receive
    // its point, even with null axes.
    chart.updateSeries(nullptr, &axis, &axis);
    chart.updateSelectionSeries(nullptr);
    QVERIFY(!chart.isUpdated());
    QtCharts::QLineSeries line;
    chart.updateSeries(&line, nullptr, nullptr);
    QCOMPARE(line.count(), 1);
  }

  void theSelectionMarkerIsAVerticalLineOverTheYBounds() {
    ChartObject chart;
    chart.clearData();
    chart.setPoints({QPointF(1, 0), QPointF(2, 3.5)}, 100);
    chart.setSelectionPoint(QPointF(7, 0));
    QtCharts::QLineSeries selection;
    chart.updateSelectionSeries(&selection);
    // The line has a point at each whole y from 0 to 3 and ends below the highest sample at 3.5.
    // The margin, which takes the upper bound to 3.5 + 0.875 = 4.375, adds no point at 4.
    const QVector<QPointF> expected{QPointF(7, 0), QPointF(7, 1), QPointF(7, 2), QPointF(7, 3)};
    QCOMPARE(selection.pointsVector(), expected);
    // Pushed once; the profile's push is a flag of its own.
    selection.clear();
    chart.updateSelectionSeries(&selection);
    // Staying empty after the clear shows that the first call used up the marker's push.
    QCOMPARE(selection.count(), 0);
    QVERIFY(!chart.isUpdated());
  }

  void aPickedPointIsSignalled() {
    ChartObject chart;
    QSignalSpy picked(&chart, &ChartObject::pointSelected);
    chart.onPointSelected(12.5, -3);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.front().front().toPointF(), QPointF(12.5, -3));
  }

  void theLegendFlagIsKept() {
    ChartObject chart;
    QVERIFY(!chart.isLegendVisisble());
    chart.setLegendVisisble(true);
    QVERIFY(chart.isLegendVisisble());
  }

  // Each condition is missing once: first a usable name without an engine, which must not leave a
  // file behind, then an engine with an empty name.
  void exportToPdfNeedsAnEngineAndAFileName() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    ChartObject chart;
    QVERIFY(!chart.exportToPdf(pdf));
    QVERIFY(!QFile::exists(pdf));
    QQuickWidget engine;
    chart.setEngine(&engine);
    QVERIFY(!chart.exportToPdf(QString()));
  }
};

QTEST_MAIN(ChartObjectTest)
#include "zq_chart_object_test.moc"
