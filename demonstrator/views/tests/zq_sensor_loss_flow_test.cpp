// The window against emulated sensors of this test's own, on loopback (listed by hand, as
// discovery leaves loopback out): an uncalibrated sensor falls back to profiles, a disconnect
// closes the tab and frees the sensor for another host, and a sensor killed while it streams
// shows its loss in its tab and, started again, streams in it again.
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "zq_data_view_fixture.h"

namespace {

const QString sUncalibrated = QStringLiteral("127.0.0.6");
const QString sReleased = QStringLiteral("127.0.0.5");
const QString sKilled = QStringLiteral("127.0.0.7");

// arv-tool-0.8 with aArguments against aAddress; its output, or a null text when it did not end
// well within the bound.
QString arvTool(const QString& aAddress, const QStringList& aArguments, int* aStatus) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(QStringLiteral("arv-tool-0.8"), QStringList{"-a", aAddress} << aArguments);
  if (!tool.waitForFinished(30000)) {
    tool.kill();
    tool.waitForFinished(5000);
    return QString();
  }
  *aStatus = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
  return QString::fromUtf8(tool.readAll());
}

}  // namespace

class SensorLossFlowTest : public DataViewFixture {
  Q_OBJECT

 private:
  std::unique_ptr<zq_test::CEmulatedSensor> mUncalibrated;
  std::unique_ptr<zq_test::CEmulatedSensor> mReleased;
  std::unique_ptr<zq_test::CEmulatedSensor> mKilled;

 private slots:
  void initTestCase() {
    startProgram();
    mUncalibrated = startEmulatedSensor(sUncalibrated, {"--fault", "file-access-locked"},
                                        QStringLiteral("uncalibrated"));
    QVERIFY(mUncalibrated != nullptr);
    // Port 3956 as well: the outside host's tool speaks only that one.
    mReleased = startEmulatedSensor(sReleased, {"--port", "3956"}, QStringLiteral("released"));
    QVERIFY(mReleased != nullptr);
  }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  // A sensor without calibration: the terminal says so, and the height-map and point-cloud
  // modes end in profiles, on the box and in the library.
  void anUncalibratedSensorFallsBackToProfiles() {
    DataView* view = connectListed(sUncalibrated);
    QVERIFY(view != nullptr);
    QVERIFY(waitForTerminalText(
        QStringLiteral("ZQ_API: Connected to not calibrated sensor: 127.0.0.6:40")));
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    QVERIFY(!sensor->isCalibrated());
    auto* box = findWidget<QComboBox>(QStringLiteral("mModeComboBox"));
    for (int mode : {int(ModeZil), 4}) {
      QVERIFY(pickMode(ModeLive));
      QVERIFY(waitFor([&] { return int(sensor->getAcquisitionMode()) == ModeLive; }, sWaitMs));
      QVERIFY(pickMode(mode));
      QVERIFY(waitFor([&] { return box->currentText() == QLatin1String(" PIL"); }, sWaitMs));
      QCOMPARE(int(sensor->getAcquisitionMode()), int(ModePil));
      ImageAquisitionType type = ImageAquisitionType_LiveImage;
      QCOMPARE(ZQ_API_GetImageAcquisitionType(sensor->getSensor(), &type), 0);
      QCOMPARE(type, ImageAquisitionType_ProfileIntensityLaserLineThickness);
    }
    openTerminal();
    QVERIFY(!grabScreen(QStringLiteral("flow_uncalibrated_pil")).isEmpty());
  }

  // The disconnect action while live images stream: the tab closes, the acquisition stopped
  // on the sensor, and another host takes the sensor's control at once and writes to it.
  void theDisconnectClosesTheTabAndFreesTheSensor() {
    const bool haveTool = !QStandardPaths::findExecutable(QStringLiteral("arv-tool-0.8")).isEmpty();
    if (!haveTool && qEnvironmentVariable("CI") == QLatin1String("true")) {
      QFAIL("arv-tool-0.8 (aravis-tools-cli) is missing");
    }
    QPointer<DataView> view = connectListed(sReleased);
    QVERIFY(view != nullptr);
    QCOMPARE(tabs()->tabText(1), QStringLiteral("127.0.0.5::40"));
    QVERIFY(pickMode(ModeLive));
    QVERIFY(clickTool("mActionAcquisitionLive"));
    QVERIFY(waitFor([&] { return sceneHasImage(view); }, sWaitMs));
    int status = -1;
    if (haveTool) {
      // While the window holds the sensor, the other host gets no control.
      const QString refused = arvTool(sReleased, {"control", "LaserIntensity=33"}, &status);
      QVERIFY2(refused.contains(QStringLiteral("access-denied")), qPrintable(refused));
    }

    QVERIFY(clickTool("mActionDisconnect"));
    QVERIFY(waitFor([&] { return view.isNull(); }, sWaitMs));
    QCOMPARE(tabs()->count(), 1);
    QCOMPARE(tabs()->currentWidget()->objectName(), QStringLiteral("mDiscoveryWidget"));
    QVERIFY(action("mActionFindSensors")->isEnabled());
    // Stopped on the sensor before the control went.
    const auto stops = [this] {
      return emulatorLog(QStringLiteral("released"))
          .split(QLatin1Char('\n'))
          .filter(QRegularExpression(QStringLiteral("write Acquisition(Stop|Abort) = 1")));
    };
    QVERIFY(waitFor([&] { return !stops().isEmpty(); }));
    QVERIFY(!grabScreen(QStringLiteral("flow_disconnected")).isEmpty());
    if (!haveTool) {
      QSKIP("arv-tool-0.8 (aravis-tools-cli) is not installed");
    }
    const QString written = arvTool(sReleased, {"control", "LaserIntensity=33"}, &status);
    QVERIFY2(!written.isNull() && status == 0 && !written.contains(QStringLiteral("error")),
             qPrintable(written));
    const QString read = arvTool(sReleased, {"control", "LaserIntensity"}, &status);
    QVERIFY2(read.contains(QStringLiteral("LaserIntensity = 33")), qPrintable(read));
  }

  // The sensor's process killed while it streams: the tab says the connection is lost, the
  // acquisition controls stop and stay off, the window lives on; started again, the library
  // has the sensor back and live images stream in the same tab.
  void aKilledSensorShowsTheLossAndStreamsAgainWhenBack() {
    mKilled = startEmulatedSensor(sKilled, {}, QStringLiteral("killed"));
    QVERIFY(mKilled != nullptr);
    DataView* view = connectListed(sKilled);
    QVERIFY(view != nullptr);
    openTerminal();
    const int tab = tabs()->indexOf(view);
    QCOMPARE(tabs()->tabText(tab), QStringLiteral("127.0.0.7::40"));
    QAction* live = action("mActionAcquisitionLive");
    QVERIFY(pickMode(ModeLive));
    QVERIFY(clickTool("mActionAcquisitionLive"));
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    QVERIFY(
        waitFor([&] { return sceneHasImage(view) && sensor->getReceivedCount() > 0; }, sWaitMs));

    QVERIFY(mKilled->kill());
    QVERIFY2(waitFor([&] { return tabs()->tabText(tab).endsWith(" - connection lost"); }, 60000),
             qPrintable(tabs()->tabText(tab)));
    QCOMPARE(tabs()->tabText(tab), QStringLiteral("127.0.0.7::40 - connection lost"));
    QVERIFY(waitForTerminalText(QStringLiteral("Sensor Disconnected!")));
    QVERIFY(waitForTerminalText(QStringLiteral("Sensor connection lost")));
    QCOMPARE(findWidget<QLabel>(QStringLiteral("mInfoLabel"))->text(),
             QStringLiteral("Sensor connection lost"));
    QVERIFY(waitForStop(view));
    QVERIFY(!live->isChecked());
    // The loss ends the run as a stop does: the rate falls to zero and the index display shows
    // the profile count, as after every live run.
    QVERIFY(waitFor([] {
      return findWidget<QDoubleSpinBox>(QStringLiteral("mScanRateDisplay"))->value() == 0;
    }));
    QCOMPARE(findWidget<QDoubleSpinBox>(QStringLiteral("mProfileIndexDisplay"))->value(),
             double(controls()->getProfileIndex()));
    for (const char* name :
         {"mActionAcquisitionLive", "mActionAcquisitionSnap", "mActionAcquisitionStop"}) {
      QVERIFY2(!action(name)->isEnabled(), name);
    }
    QVERIFY(!findWidget<QComboBox>(QStringLiteral("mModeComboBox"))->isEnabled());
    QVERIFY(mWindow->isVisible());
    QVERIFY(!grabScreen(QStringLiteral("flow_sensor_lost")).isEmpty());

    mKilled = startEmulatedSensor(sKilled, {}, QStringLiteral("killed_again"));
    QVERIFY(mKilled != nullptr);
    QVERIFY2(waitFor([&] { return tabs()->tabText(tab) == QLatin1String("127.0.0.7::40"); }, 60000),
             qPrintable(tabs()->tabText(tab)));
    QVERIFY(waitForTerminalText(QStringLiteral("Sensor connection restored")));
    QVERIFY(live->isEnabled());
    QVERIFY(clickTool("mActionAcquisitionLive"));
    // The start cleared the scene: an image in it is a frame of the sensor that came back.
    QVERIFY(!sceneHasImage(view));
    QVERIFY(
        waitFor([&] { return sensor->getReceivedCount() > 0 && sceneHasImage(view); }, sWaitMs));
    QVERIFY(waitFor(
        [&] { return emulatorLog(QStringLiteral("killed_again")).contains("AcquisitionStart"); }));
    QVERIFY(!grabScreen(QStringLiteral("flow_sensor_back")).isEmpty());
    QVERIFY(clickTool("mActionAcquisitionLive"));
    QVERIFY(waitForStop(view));
  }
};

QTEST_MAIN(SensorLossFlowTest)
#include "zq_sensor_loss_flow_test.moc"
