// A person's road through profiles in the whole window: connected from the device list, PIL in
// the mode box, a continuous stream whose newest profile the chart draws at every poll until a
// line drawn in the image takes its place; a snap of N profiles (its image, the slider, the last
// profile in the chart, the index N), then one profile viewed: a row picked, the P/I/L planes,
// Ctrl+Up/Down, the pixel tool tip and the line selector feeding the chart.
#include <QQuickItem>
#include <QSlider>

#include "zq/viewmodels/zq_chart_object.h"
#include "zq_chart_series.h"
#include "zq_data_view_fixture.h"

namespace {

// What the chart shows of samples taken from x = aFirst on: (x, v), samples of 0 left out.
QVector<QPointF> chartPointsOf(const std::vector<uint16_t>& aSamples, int aFirst = 0,
                               int aLast = -1) {
  QVector<QPointF> points;
  const int last = aLast < 0 ? static_cast<int>(aSamples.size()) - 1 : aLast;
  for (int x = aFirst; x <= last; ++x) {
    if (aSamples[static_cast<std::size_t>(x)] != 0) {
      points.append(QPointF(x, aSamples[static_cast<std::size_t>(x)]));
    }
  }
  return points;
}

}  // namespace

class ProfileFlowTest : public DataViewFixture {
  Q_OBJECT

  // The tab whose chart the poll watch compares with the newest profile; null: no comparison.
  DataView* mWatched = nullptr;
  int mTicks = 0;
  int mPolls = 0;        // watched polls after the first profile came
  int mBehind = 0;       // of them, polls whose chart did not show the newest profile
  QSet<int> mRowsShown;  // the newest rows they showed

  static QtCharts::QXYSeries* profileSeries(DataView* aView) {
    QQuickItem* root = aView->getChartPanel()->rootObject();
    const bool line = root->property("lineStyle").toBool();
    return chartSeries(root, line ? "lineSeries" : "scatterSeries");
  }

  bool watchPolls(DataView* aView) {
    QObject* timer = chartTimer(aView->getChartPanel());
    return timer != nullptr &&
           connect(timer, SIGNAL(triggered()), this, SLOT(onChartTick()), Qt::UniqueConnection);
  }

  bool waitForTicks(int aTicks) {
    const int until = mTicks + aTicks;
    return waitFor([&] { return mTicks >= until; }, sWaitMs);
  }

  // The chart panel draws on its next frames: a few polls later the screen shows what it holds.
  void grabAfterPolls(const char* aName) {
    QVERIFY(waitForTicks(3));
    grabScreen(QString::fromLatin1(aName));
  }

  // Connected from the list, PIL chosen in the mode box and applied by the sensor.
  DataView* openPilTab() {
    DataView* view = connectFromList(sFirst);
    if (view == nullptr || !chooseMode(ModePil) ||
        !waitFor(
            [view] {
              return int(view->getModel()->getSensorInterface()->getAcquisitionMode()) == ModePil;
            },
            sWaitMs) ||
        !watchPolls(view)) {
      return nullptr;
    }
    return view;
  }

  // A PIL tab paced at a rate and over a band of the imager that the sanitizer build keeps up
  // with on a shared machine; null when the sensor refused either.
  DataView* openPacedPilTab() {
    DataView* view = openPilTab();
    if (view == nullptr) {
      return nullptr;
    }
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    if (sensor->getSensorProperties()->setParameter(EParameter::DataTriggerInternalFrequency,
                                                    "1000") != 0 ||
        sensor->setRoi(0, 256, 0, 256) != 0) {
      return nullptr;
    }
    return view;
  }

  // A snap of aCount profiles as a person takes it: the count typed, the snap button clicked.
  void snap(DataView* aView, int aCount) {
    typeProfileCount(aCount);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(aView));
    QCOMPARE(planeSize(aView, ProfileSeries::EProfile).height(), aCount);
  }

  // Drags a line along row aRow from column aFrom to aTo in the image view (zoomed so that a
  // row is a few pixels high); answers the line the model took.
  static QLine drawRowLine(DataView* aView, int aRow, int aFrom, int aTo) {
    GraphicsWidget* image = aView->getImageView();
    const double zoom = image->viewport()->width() / (aTo - aFrom + 40.0);
    // A quarter row below the row's top edge: rounded and truncated it names the row.
    const QPoint centre = zoomTo(aView, QPointF((aFrom + aTo) / 2.0, aRow + 0.25), zoom);
    const QPoint half(qRound((aTo - aFrom) * zoom / 2.0), 0);
    drag(image->viewport(), centre - half, centre + half, 6);
    return aView->getModel()->getLineSelection().toLine();
  }

  static std::vector<uint16_t> newestRow(DataView* aView) {
    const QSize size = planeSize(aView, ProfileSeries::EProfile);
    return row(aView, ProfileSeries::EProfile, size.height() - 1);
  }

 public slots:
  // Runs right after the panel's own tick, which has just pushed what the chart object held.
  void onChartTick() {
    ++mTicks;
    if (mWatched == nullptr) {
      return;
    }
    const int rows = planeSize(mWatched, ProfileSeries::EProfile).height();
    if (rows == 0) {
      return;
    }
    ++mPolls;
    if (profileSeries(mWatched)->pointsVector() == chartPointsOf(newestRow(mWatched))) {
      mRowsShown.insert(rows - 1);
    } else {
      ++mBehind;
    }
  }

 private slots:
  void initTestCase() { startProgram(); }
  void init() {
    openWindow();
    mWatched = nullptr;
    mPolls = 0;
    mBehind = 0;
    mRowsShown.clear();
  }
  void cleanup() {
    mWatched = nullptr;
    closeWindow();
  }

  // A continuous PIL stream: at every poll of the chart panel the chart shows the newest
  // profile of the image; a line drawn along a row with the line selector (switched on before
  // the start) takes the chart over, and the profiles that keep coming leave it there.
  void theChartFollowsTheStreamUntilALineIsDrawn() {
    DataView* view = openPacedPilTab();
    QVERIFY(view != nullptr);
    QToolButton* selector = imageButton(view, QStringLiteral("Selector"));
    QVERIFY(selector != nullptr && selector->isVisible());
    QTest::mouseClick(selector, Qt::LeftButton);
    QCOMPARE(view->getModel()->getImageScene()->getMode(), CGraphicsScene::ELineSelection);

    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(view->isAcquiring(), sWaitMs);
    mWatched = view;
    QVERIFY(waitFor([&] { return mRowsShown.size() >= 10 && mPolls >= 25; }, sWaitMs));
    grabAfterPolls("profile_flow_chart_follows_stream");
    mWatched = nullptr;
    QVERIFY2(
        mBehind == 0,
        qPrintable(
            QStringLiteral("%1 of %2 polls showed an older profile").arg(mBehind).arg(mPolls)));

    const int width = planeSize(view, ProfileSeries::EProfile).width();
    constexpr int kRow = 3;
    const QLine line = drawRowLine(view, kRow, 2, width - 3);
    QCOMPARE(line.y1(), kRow);
    QCOMPARE(line.y2(), kRow);
    QVERIFY2(line.x1() <= 3 && line.x2() >= width - 4,
             qPrintable(QStringLiteral("%1 to %2").arg(line.x1()).arg(line.x2())));
    const QVector<QPointF> selected =
        chartPointsOf(row(view, ProfileSeries::EProfile, kRow), line.x1(), line.x2());
    QVERIFY(selected.size() > width / 2);
    QTRY_COMPARE_WITH_TIMEOUT(profileSeries(view)->pointsVector(), selected, sWaitMs);
    const int rowsThen = planeSize(view, ProfileSeries::EProfile).height();
    QVERIFY(waitForTicks(10));
    QVERIFY(planeSize(view, ProfileSeries::EProfile).height() > rowsThen);
    QCOMPARE(profileSeries(view)->pointsVector(), selected);
    grabAfterPolls("profile_flow_chart_line_selection");
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(view));
  }

  // Snap N profiles: an image of N rows, the slider over them, the last profile in the chart,
  // the profile index N after the stop.
  void aSnapOfNProfiles() {
    DataView* view = openPilTab();
    QVERIFY(view != nullptr);
    constexpr int kCount = 40;
    snap(view, kCount);
    const QSize size = planeSize(view, ProfileSeries::EProfile);
    QTRY_VERIFY_WITH_TIMEOUT(sceneHasImage(view, size), sWaitMs);
    auto* slider = findWidget<QSlider>(QStringLiteral("mProfileSlider"));
    QVERIFY(slider != nullptr && slider->isEnabled());
    QCOMPARE(slider->maximum(), kCount);
    QCOMPARE(findWidget<QDoubleSpinBox>(QStringLiteral("mProfileIndexDisplay"))->value(),
             double(kCount));
    const QVector<QPointF> last = chartPointsOf(newestRow(view));
    QVERIFY(!last.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(profileSeries(view)->pointsVector(), last, sWaitMs);
    view->getImageView()->resetZoom(true);
    grabAfterPolls("profile_flow_snap");
  }

  // A live stop is final: the index shows the spin box's count and the slider spans every row
  // the planes hold, also after the blocks that queued behind a busy GUI thread before the stop
  // have come in; none of them is lost.
  void aLiveStopShowsTheCountOverEveryProfile() {
    DataView* view = openPacedPilTab();
    QVERIFY(view != nullptr);
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    constexpr int kCount = 50;
    typeProfileCount(kCount);
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QVERIFY(waitFor(
        [&] {
          return view->isAcquiring() && planeSize(view, ProfileSeries::EProfile).height() > 0;
        },
        sWaitMs));

    // The GUI thread held (no event handled) while the library queues three packets behind it,
    // then the stop clicked at once.
    unsigned packet = 0;
    QCOMPARE(ZQ_API_GetPacketSize(sensor->getSensor(), &packet), 0);
    const int queued = sensor->getReceivedCount() + 3 * static_cast<int>(std::max(packet, 1U));
    QElapsedTimer held;
    held.start();
    while (sensor->getReceivedCount() < queued && held.elapsed() < sWaitMs) {
      QThread::msleep(1);
    }
    QVERIFY(sensor->getReceivedCount() >= queued);
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(view));

    DataViewModel* model = view->getModel();
    QCOMPARE(sensor->getDroppedCount(), 0);
    // Without the stop taking them, the last of those blocks comes with its own signal, which
    // also moves the index: once they are all in, the index is what it stays.
    QVERIFY(waitFor([&] { return model->getProfilesAppended() == sensor->getReceivedCount(); }));
    auto* index = findWidget<QDoubleSpinBox>(QStringLiteral("mProfileIndexDisplay"));
    auto* slider = findWidget<QSlider>(QStringLiteral("mProfileSlider"));
    QCOMPARE(index->value(), double(kCount));
    QCOMPARE(slider->maximum(), planeSize(view, ProfileSeries::EProfile).height());
    QCOMPARE(int64_t(planeSize(view, ProfileSeries::EProfile).height()),
             model->getProfilesAppended());
    // The image shows every row whole, to its last column. The emulated box's top lies beyond
    // the 256 rows of this band: its columns (the last nine) have no line there, and show black.
    QVERIFY(waitFor([&] {
      return sceneHasImage(view, planeSize(view, ProfileSeries::EProfile)) &&
             shownImageMismatch(view, ProfileSeries::EProfile).isEmpty();
    }));
    const QString mismatch = shownImageMismatch(view, ProfileSeries::EProfile);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    grabAfterPolls("profile_flow_live_stop");
  }

  // One profile viewed after a snap: a double-click picks a row, the plane buttons show that row
  // of each plane in the chart, Ctrl+Down and Ctrl+Up step to the next row and back, the tool
  // tip names a pixel and its value, and a line drawn with the line selector feeds the chart.
  void viewingAProfile() {
    DataView* view = openPilTab();
    QVERIFY(view != nullptr);
    constexpr int kCount = 30;
    snap(view, kCount);
    const int width = planeSize(view, ProfileSeries::EProfile).width();
    QTRY_VERIFY_WITH_TIMEOUT(sceneHasImage(view, QSize(width, kCount)), sWaitMs);
    DataViewModel* model = view->getModel();
    auto* index = findWidget<QDoubleSpinBox>(QStringLiteral("mProfileIndexDisplay"));
    const auto rowInChart = [&](ProfileSeries::EProfileMode aPlane, int aRow) {
      return profileSeries(view)->pointsVector() ==
             chartPointsOf(row(view, aPlane, aRow), 1, width - 1);
    };

    constexpr int kRow = 7;
    GraphicsWidget* image = view->getImageView();
    // In the row's upper half: the index shown is the row's all the same.
    doubleClick(image->viewport(), zoomTo(view, QPointF(width / 2.0, kRow + 0.3), 8));
    QCOMPARE(model->getLineSelection(), QLineF(1, kRow, width - 1, kRow));
    QCOMPARE(index->value(), double(kRow + 1));
    QTRY_VERIFY_WITH_TIMEOUT(rowInChart(ProfileSeries::EProfile, kRow), sWaitMs);

    // The planes by their buttons: the picked row of each in the chart.
    const struct {
      const char* mButton;
      ProfileSeries::EProfileMode mPlane;
    } planes[] = {{"Intensity", ProfileSeries::EIntensity},
                  {"LLT", ProfileSeries::ELlt},
                  {"Profile", ProfileSeries::EProfile}};
    for (const auto& plane : planes) {
      QToolButton* button = imageButton(view, QString::fromLatin1(plane.mButton));
      QVERIFY(button != nullptr && button->isVisible());
      const QImage before = model->getImageScene()->getImage();
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(model->getProfileMode(), int(plane.mPlane));
      QTRY_VERIFY_WITH_TIMEOUT(model->getImageScene()->getImage() != before, sWaitMs);
      QTRY_VERIFY2_WITH_TIMEOUT(rowInChart(plane.mPlane, kRow), plane.mButton, sWaitMs);
    }
    QCOMPARE(imageButton(view, QStringLiteral("Profile"))->text(), QStringLiteral("P"));
    QCOMPARE(index->value(), double(kRow + 1));

    // Ctrl+Down: the next profile; Ctrl+Up: back.
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    const struct {
      Qt::Key mKey;
      int mRow;
    } steps[] = {{Qt::Key_Down, kRow + 1}, {Qt::Key_Down, kRow + 2}, {Qt::Key_Up, kRow + 1}};
    for (const auto& step : steps) {
      QTest::keyClick(mWindow, step.mKey, Qt::ControlModifier);
      QCOMPARE(index->value(), double(step.mRow + 1));
      QCOMPARE(model->getLineSelection(), QLineF(1, step.mRow, width - 1, step.mRow));
      QTRY_VERIFY_WITH_TIMEOUT(rowInChart(ProfileSeries::EProfile, step.mRow), sWaitMs);
    }

    const int value = row(view, ProfileSeries::EProfile, 12)[40];
    QCOMPARE(toolTipAt(view, 40, 12), QStringLiteral("x:41 y:13 v:%1").arg(value));

    // The line selector: a line along row 20 from column 10 to 200.
    QToolButton* selector = imageButton(view, QStringLiteral("Selector"));
    QVERIFY(selector != nullptr && selector->isVisible());
    QTest::mouseClick(selector, Qt::LeftButton);
    QCOMPARE(model->getImageScene()->getMode(), CGraphicsScene::ELineSelection);
    const QLine line = drawRowLine(view, 20, 10, 200);
    QCOMPARE(line.y1(), 20);
    QCOMPARE(line.y2(), 20);
    QVERIFY(std::abs(line.x1() - 10) <= 1 && std::abs(line.x2() - 200) <= 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        profileSeries(view)->pointsVector(),
        chartPointsOf(row(view, ProfileSeries::EProfile, 20), line.x1(), line.x2()), sWaitMs);
    grabAfterPolls("profile_flow_view_profile");
  }
};

QTEST_MAIN(ProfileFlowTest)
#include "zq_profile_flow_test.moc"
