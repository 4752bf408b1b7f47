// The data tab against the harness's emulated sensors: connecting opens the tab, a live
// acquisition fills the scene, a rectangle drawn in live mode becomes the sensor's region, and
// two tabs stream at once until one is closed while streaming (with a measured run beside).
#include "zq/models/zq_data_container.h"
#include "zq_data_view_fixture.h"
#include "zq_panel_driver.h"

class DataViewTest : public DataViewFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { startProgram(); }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  // The tab: "ip::port", the laser icon, the parameter panel slid open to 310 px, the device
  // list still the first page; a live acquisition fills the scene, and a rectangle drawn in
  // live mode ends on the sensor clamped and aligned.
  void aConnectedSensorOpensItsTabAndShowsLiveImages() {
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    QCOMPARE(tabs()->tabText(1), QStringLiteral("10.77.0.2::40"));
    QCOMPARE(tabs()->widget(0)->objectName(), QStringLiteral("mDiscoveryWidget"));
    QCOMPARE(tabs()->currentWidget(), view);
    const QImage icon = tabs()->tabIcon(1).pixmap(Styles::sIconSizeToolBar).toImage();
    const QImage devices = tabs()->tabIcon(0).pixmap(Styles::sIconSizeToolBar).toImage();
    QVERIFY(!icon.isNull());
    QVERIFY(icon != devices);
    QTRY_COMPARE_WITH_TIMEOUT(view->getParameterPanel() ? view->getParameterPanel()->width() : -1,
                              310, sWaitMs);
    QVERIFY(controls()->isSensorParamsActive());
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    QVERIFY(sensor != nullptr);
    QCOMPARE(int(sensor->getAcquisitionMode()), int(ModeLive));

    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(sceneHasImage(view), 15000);
    grabScreen(QStringLiteral("data_view_live_image"));

    // ROI selection: the button, then a drag over the live image.
    QToolButton* roi = imageButton(view, QStringLiteral("ROISelection"));
    QVERIFY(roi != nullptr);
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(view));
    QVERIFY(roi->isVisible());
    QTest::mouseClick(roi, Qt::LeftButton);
    QCOMPARE(view->getModel()->getImageScene()->getMode(), CGraphicsScene::ERoiRubberBand);
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(view->getModel()->isAcquisitionActive(), 10000);
    QSignalSpy drawn(view->getModel()->getImageScene(), &CGraphicsScene::rectSelectionChanged);
    dragOverImage(view, QPointF(37.5, 21.5), QPointF(301.5, 117.5));
    QVERIFY(!drawn.isEmpty());
    const QRect band = drawn.last().at(0).toRectF().toRect();
    QVERIFY(band.width() > 100 && band.height() > 30);
    const QRect last = sensor->clampRoi(band.x(), band.width(), band.y(), band.height());
    QTRY_COMPARE_WITH_TIMEOUT(sensorRoi(sensor), last, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(view->getModel()->getRoiRequestsDone() > 0, sWaitMs);
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(view));
  }

  // Two tabs stream side by side; closing the front one while it streams leaves the other
  // streaming, and nothing of the closed tab's sensor arrives afterwards.
  void twoTabsStreamAndOneClosesWhileStreaming() {
    DataView* first = connectSensor(sFirst);
    QVERIFY(first != nullptr);
    DataView* second = connectSensor(sSecond);
    QVERIFY(second != nullptr);
    QVERIFY(chooseMode(ModePil));
    // A rate the sanitizer build keeps up with on a shared machine (the measured run goes to
    // the maximum).
    for (DataView* view : {first, second}) {
      QCOMPARE(view->getModel()->getSensorInterface()->getSensorProperties()->setParameter(
                   EParameter::DataTriggerInternalFrequency, "1000"),
               0);
      // A narrow band of the imager: the planes grow by 256 samples a profile.
      QCOMPARE(view->getModel()->getSensorInterface()->setRoi(0, 256, 0, 256), 0);
    }
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(
        first->getModel()->isAcquisitionActive() && second->getModel()->isAcquisitionActive(),
        10000);
    mWindow->showSplitscreen();
    QTRY_VERIFY_WITH_TIMEOUT(sceneHasImage(first) && sceneHasImage(second), 15000);
    // Both keep receiving for the whole stream (ZQ_DATA_VIEW_STREAM_S: seconds, by hand).
    const int streamS = qEnvironmentVariableIntValue("ZQ_DATA_VIEW_STREAM_S");
    const RoadProbe probe({first, second});
    while (probe.elapsedMs() < (streamS > 0 ? streamS * 1000 : sStreamMs)) {
      QTest::qWait(100);
    }
    probe.report("two tabs in split screen");
    QVERIFY(first->getModel()->getSensorInterface()->getReceivedCount() > 0 &&
            second->getModel()->getSensorInterface()->getReceivedCount() > 0);
    grabScreen(QStringLiteral("data_view_two_tabs_split"));

    QPointer<DataView> closing = qobject_cast<DataView*>(tabs()->currentWidget());
    QVERIFY(closing != nullptr);
    DataView* staying = closing == first ? second : first;
    QVERIFY(clickAction(action("mActionDisconnect")));
    QTRY_VERIFY_WITH_TIMEOUT(closing.isNull(), sWaitMs);
    QVERIFY(staying->getModel()->getSensorInterface() != nullptr);
    const int before = staying->getModel()->getSensorInterface()->getReceivedCount();
    const bool received = waitFor(
        [&] { return staying->getModel()->getSensorInterface()->getReceivedCount() > before; },
        15000);
    QVERIFY2(received,
             qPrintable(QStringLiteral("active %1, view acquiring %2, received %3, dropped %4")
                            .arg(staying->getModel()->isAcquisitionActive())
                            .arg(staying->isAcquiring())
                            .arg(staying->getModel()->getSensorInterface()->getReceivedCount())
                            .arg(staying->getModel()->getSensorInterface()->getDroppedCount())));
    // The staying tab sits in the split beside the tab widget, whose page in front is the
    // device list now: a click into it gives the tool bar to it, and its stop stops it.
    QVERIFY(!action("mActionAcquisitionStop")->isVisible() ||
            !action("mActionAcquisitionStop")->isEnabled());
    QWidget* viewport = staying->getImageView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, viewport->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(action("mActionAcquisitionStop")->isVisible() &&
                                 action("mActionAcquisitionStop")->isEnabled(),
                             sWaitMs);
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(staying));
  }

  // In split screen a click into either half gives the tool bar to that half's tab: the
  // controls follow its acquisition state, and the disconnect closes that tab.
  void aClickIntoASplitHalfGivesItTheToolBar() {
    DataView* first = connectSensor(sFirst);
    QVERIFY(first != nullptr);
    DataView* second = connectSensor(sSecond);
    QVERIFY(second != nullptr);
    QVERIFY(chooseMode(ModePil));
    mWindow->showSplitscreen();
    // The second tab is beside the tabs now, the first in front of them.
    QTRY_COMPARE_WITH_TIMEOUT(tabs()->currentWidget(), static_cast<QWidget*>(first), sWaitMs);
    QVERIFY(tabs()->indexOf(second) < 0);
    for (DataView* view : {first, second}) {
      QCOMPARE(view->getModel()->getSensorInterface()->getSensorProperties()->setParameter(
                   EParameter::DataTriggerInternalFrequency, "200"),
               0);
      QCOMPARE(view->getModel()->getSensorInterface()->setRoi(0, 256, 0, 256), 0);
    }
    // Only the half beside the tabs streams: its own slot starts it.
    second->onAcquisitionStart(false);
    QTRY_VERIFY_WITH_TIMEOUT(second->isAcquiring(), sWaitMs);
    QVERIFY(!first->isAcquiring());
    QAction* stop = action("mActionAcquisitionStop");
    QAction* live = action("mActionAcquisitionLive");
    const auto clickInto = [](DataView* aView) {
      QWidget* viewport = aView->getImageView()->viewport();
      QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, viewport->rect().center());
    };
    // The tool bar follows the clicked half, back and forth.
    clickInto(first);
    QTRY_VERIFY_WITH_TIMEOUT(!stop->isEnabled() && !live->isChecked(), sWaitMs);
    clickInto(second);
    QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled() && live->isChecked(), sWaitMs);
    QVERIFY(clickAction(stop));
    QVERIFY(waitForStop(second));
    QVERIFY(!first->isAcquiring());
    // The disconnect means the clicked half, not the tab in front.
    QPointer<DataView> closing = second;
    QVERIFY(clickAction(action("mActionDisconnect")));
    QTRY_VERIFY_WITH_TIMEOUT(closing.isNull(), sWaitMs);
    QCOMPARE(tabs()->currentWidget() != nullptr, true);
    QVERIFY(tabs()->indexOf(first) >= 0);
    QVERIFY(first->getModel()->getSensorInterface() != nullptr);
  }

  // A measured run, not a check (ZQ_MEASURE_DATA_ROAD=seconds): tabs streaming PIL, full
  // width, paced by the internal trigger at the sensor's maximum scan rate (or
  // ZQ_MEASURE_DATA_ROAD_RATE per second); ZQ_MEASURE_DATA_ROAD_TABS tabs (default 1; more than
  // two need the harness's --sensors). Prints per tab the profiles delivered and those that
  // reached the profile image per second and the blocks dropped at the queue's cap, the GUI
  // thread's longest stall (a 10 ms timer's lateness), and whether every row taken was rendered.
  void measureTheDataRoad() {
    const int seconds = qEnvironmentVariableIntValue("ZQ_MEASURE_DATA_ROAD");
    if (seconds <= 0) {
      QSKIP("a measured run: ZQ_MEASURE_DATA_ROAD=<seconds>");
    }
    const int count = std::max(1, qEnvironmentVariableIntValue("ZQ_MEASURE_DATA_ROAD_TABS"));
    QVector<DataView*> views;
    for (int tab = 0; tab < count; ++tab) {
      views.append(connectSensor(QStringLiteral("10.77.0.%1").arg(2 + tab)));
      QVERIFY2(views.last() != nullptr, "a tab per sensor (--sensors for more than two)");
    }
    QVERIFY(chooseMode(ModePil));
    // The data road only: a new tab builds its parameter panel first (the list's ~100 editors,
    // made in script on the GUI thread, hold it for a few hundred milliseconds).
    for (DataView* view : views) {
      QVERIFY(
          zq_test::waitForPanel(*view->getParameterPanel(),
                                view->getModel()->getSensorDataContainer()->getParameterAmount()));
    }
    int rate = qEnvironmentVariableIntValue("ZQ_MEASURE_DATA_ROAD_RATE");
    for (DataView* view : views) {
      SensorInterface* sensor = view->getModel()->getSensorInterface();
      // The exposure bounds the rate: the shortest one first, then the highest rate it allows.
      (void)sensor->setExposureTime(10);
      const int maximum = sensor->getMaxFrequency();
      const int paced = rate > 0 ? std::min(rate, maximum) : maximum;
      // Free running the sensor scans at 1 kHz; the internal trigger paces at the rate set.
      (void)sensor->getSensorProperties()->setParameter(EParameter::DataTriggerMode, "1");
      const int status = sensor->getSensorProperties()->setParameter(
          EParameter::DataTriggerInternalFrequency, std::to_string(paced));
      qInfo() << "measureTheDataRoad"
              << "maximum" << maximum << "rate" << paced << "status" << status;
    }
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    for (DataView* view : views) {
      QTRY_VERIFY_WITH_TIMEOUT(view->getModel()->getSensorInterface()->getReceivedCount() > 0,
                               10000);
    }
    const RoadProbe probe(views);
    while (probe.elapsedMs() < seconds * 1000) {
      QTest::qWait(50);
    }
    probe.report(QStringLiteral("data road, %1 tab(s), width %2")
                     .arg(count)
                     .arg(planeSize(views.first(), ProfileSeries::EProfile).width()));
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    for (DataView* view : views) {
      QVERIFY(waitForStop(view));
    }
    // What the front tab's plane took is rendered in the end, row for row.
    DataView* front = qobject_cast<DataView*>(tabs()->currentWidget());
    QVERIFY(front != nullptr);
    const QSize plane = planeSize(front, ProfileSeries::EProfile);
    ProfileSeries* series = front->getModel()->getProfileSeries();
    const bool rendered = waitFor(
        [&] { return series->getDisplayImage(ProfileSeries::EProfile).size() == plane; }, 30000);
    qInfo() << "measureTheDataRoad"
            << "front plane" << plane << "display image"
            << series->getDisplayImage(ProfileSeries::EProfile).size() << "all rendered"
            << rendered;
  }
};

QTEST_MAIN(DataViewTest)
#include "moc_zq_panel_driver.cpp"
#include "zq_data_view_test.moc"
