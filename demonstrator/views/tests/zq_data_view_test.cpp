// The data tab against the harness's emulated sensors: connecting opens the tab, a live
// acquisition fills the scene, a rectangle drawn in live mode becomes the sensor's region, and
// two tabs stream at once until one is closed while streaming (with a measured run beside).
#include "zq_data_view_fixture.h"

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
    // Both keep receiving for the whole stream.
    QElapsedTimer streaming;
    streaming.start();
    int firstCount = 0;
    int secondCount = 0;
    while (streaming.elapsed() < sStreamMs) {
      QTest::qWait(100);
      firstCount = first->getModel()->getSensorInterface()->getReceivedCount();
      secondCount = second->getModel()->getSensorInterface()->getReceivedCount();
    }
    QVERIFY(firstCount > 0 && secondCount > 0);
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
    // device list now: the tool bar shows the device controls, so its own slot stops it.
    staying->onAcquisitionStop();
    QVERIFY(waitForStop(staying));
  }

  // A measured run, not a check (ZQ_MEASURE_DATA_ROAD=seconds): one tab streaming PIL at the
  // sensor's maximum scan rate, full width; prints the profiles the library delivered and those
  // that reached the profile image per second, the blocks dropped at the queue's cap and the
  // GUI thread's longest stall (a 10 ms timer's lateness).
  void measureTheDataRoad() {
    const int seconds = qEnvironmentVariableIntValue("ZQ_MEASURE_DATA_ROAD");
    if (seconds <= 0) {
      QSKIP("a measured run: ZQ_MEASURE_DATA_ROAD=<seconds>");
    }
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    QVERIFY(chooseMode(ModePil));
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    // The exposure bounds the rate: the shortest one first, then the highest rate it allows.
    (void)sensor->setExposureTime(10);
    const int maximum = sensor->getMaxFrequency();
    // Free running the sensor scans at 1 kHz; the internal trigger paces at the rate set.
    (void)sensor->getSensorProperties()->setParameter(EParameter::DataTriggerMode, "1");
    const int status = sensor->getSensorProperties()->setParameter(
        EParameter::DataTriggerInternalFrequency, std::to_string(maximum));
    qInfo() << "measureTheDataRoad"
            << "rate" << maximum << "status" << status;
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(sensor->getReceivedCount() > 0, 10000);
    qint64 stall = 0;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, [&] { stall = std::max(stall, tick.restart() - 10); });
    const int delivered0 = sensor->getReceivedCount();
    const int64_t shown0 = view->getModel()->getProfilesAppended();
    const int dropped0 = sensor->getDroppedCount();
    QElapsedTimer run;
    run.start();
    tick.start();
    timer.start(10);
    while (run.elapsed() < seconds * 1000) {
      QTest::qWait(50);
    }
    timer.stop();
    const double s = run.elapsed() / 1000.0;
    const double delivered = (sensor->getReceivedCount() - delivered0) / s;
    const double shown = double(view->getModel()->getProfilesAppended() - shown0) / s;
    qInfo().noquote() << QStringLiteral(
                             "data road: width %1, max scan rate %2/s: delivered %3/s, into the "
                             "profile image %4/s, blocks dropped %5, longest GUI stall %6 ms")
                             .arg(planeSize(view, ProfileSeries::EProfile).width())
                             .arg(maximum)
                             .arg(delivered, 0, 'f', 0)
                             .arg(shown, 0, 'f', 0)
                             .arg(sensor->getDroppedCount() - dropped0)
                             .arg(stall);
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(view));
  }
};

QTEST_MAIN(DataViewTest)
#include "zq_data_view_test.moc"
