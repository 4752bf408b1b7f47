// The wrapper's connections end to end against emulated sensors: the connect thread's queue,
// the terminal texts, the slots, removal while the library delivers, and the network scan's
// probe of answering hosts.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <set>

#include "zq/models/zq_korvane_api_interface.h"
#include "zq/models/zq_network_scan.h"
#include "zq_api.h"
#include "zq_emulated_sensor.h"
#include "zq_qtest_sanitizer.h"

namespace {

// The emulated sensors answer on 127.0.0.2 to 127.0.0.6, port 40.
QString sensorAddress(int aNumber) { return QStringLiteral("127.0.0.%1").arg(aNumber + 2); }

// Records the wrapper's signals on the test's thread. They come from the connect thread too,
// where a QSignalSpy would append while the test reads.
class CRecorder : public QObject {
 public:
  explicit CRecorder(KorvaneApiInterface* aApi) {
    connect(aApi, &KorvaneApiInterface::terminalPrint, this,
            [this](const QString& aText) { mTexts.append(aText); });
    connect(aApi, &KorvaneApiInterface::sensorConnected, this,
            [this](const QString& aAddress, int aPort) {
              mConnected.append(aAddress + QStringLiteral(":%1").arg(aPort));
            });
    connect(aApi, &KorvaneApiInterface::sensorDiscovered, this,
            [this](const SSensorInfo& aInfo) { mDiscovered.push_back(aInfo); });
  }

  QStringList mTexts;
  QStringList mConnected;
  std::vector<SSensorInfo> mDiscovered;
};

}  // namespace

class KorvaneApiInterfaceConnectTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mFolder;
  zq_test::CEmulatedSensor mEmulator;
  std::unique_ptr<KorvaneApiInterface> mApi;

  // Queues a connection and waits for the connect thread's answer in the terminal texts.
  QString connectQueued(
      int aNumber, int aPort = 40,
      SensorInterface::EAcquisitionMode aMode = SensorInterface::AcquisitionModeLiveImage) {
    CRecorder recorder(mApi.get());
    const QString address = sensorAddress(aNumber) + QStringLiteral(":%1").arg(aPort);
    if (!mApi->connectSensor(sensorAddress(aNumber).toStdString(), aPort, aMode)) {
      return QStringLiteral("refused");
    }
    // A connect fails within its 60 s time-out.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 70000) {
      for (const QString& text : recorder.mTexts) {
        if ((text.startsWith(QLatin1String("ZQ_API: Connected to")) ||
             text.startsWith(QLatin1String("ZQ_API: Connecting failed"))) &&
            text.endsWith(address)) {
          return text;
        }
      }
      QTest::qWait(20);
    }
    return QString();
  }

  static int slotOf(SensorInterface* aSensor) {
    return aSensor != nullptr && aSensor->getSensor() != nullptr ? aSensor->getSensor()->index : -1;
  }

 private slots:
  void initTestCase() {
    QVERIFY(mFolder.isValid());
    QVERIFY(QDir::setCurrent(mFolder.path()));
    QFile model("model.json");
    QVERIFY(model.open(QIODevice::WriteOnly));
    model.write(R"({"modelName": "ORVO 340.020"})");
    model.close();
    QVERIFY(mEmulator.start(ZQ_ORVO_EMULATOR, sensorAddress(0), 40,
                            {"--sensors", "5", "--model", "model.json"},
                            mFolder.filePath("emulator.log")));
    mApi = std::make_unique<KorvaneApiInterface>(mFolder.path());
    mApi->initAPI();
    QCOMPARE(mApi->getApiStatus(), 0);
  }

  void cleanup() {
    while (mApi->getSensorObject() != nullptr) mApi->disconnectSensors();
  }

  void cleanupTestCase() { mApi.reset(); }

  void connectRequestsAnswerAsTheTerminalSays() {
    CRecorder recorder(mApi.get());

    QVERIFY(!mApi->connectSensor("", 40));
    QCOMPARE(recorder.mTexts.size(), 0);

    // Twice before the thread is done with the first: one request, both accepted. The failing
    // request behind them (port 0 is refused at once) marks the end of the queue.
    QVERIFY(mApi->connectSensor(sensorAddress(0).toStdString(), 40));
    QVERIFY(mApi->connectSensor(sensorAddress(0).toStdString(), 40));
    QCOMPARE(connectQueued(4, 0), QStringLiteral("ZQ_API: Connecting failed: 127.0.0.6:0"));
    QCOMPARE(recorder.mConnected, QStringList({"127.0.0.2:40"}));
    SensorInterface* sensor = mApi->getSensorObject(sensorAddress(0).toStdString(), 40);
    QVERIFY(sensor != nullptr);
    QVERIFY(sensor->isConnected());
    const QString connectedText = QStringLiteral("ZQ_API: Connected to %1calibrated sensor: %2")
                                      .arg(sensor->isCalibrated() ? "" : "not ")
                                      .arg("127.0.0.2:40");
    QCOMPARE(recorder.mTexts.count(connectedText), 1);
    QCOMPARE(recorder.mTexts.filter("Connecting failed").size(), 1);
    // Sensor information goes out only for the network scan's probes.
    QCOMPARE(recorder.mDiscovered.size(), size_t{0});

    // From the GUI a connected sensor is refused; a queued request counts it as connected.
    recorder.mTexts.clear();
    QVERIFY(!mApi->connectSensor(sensorAddress(0).toStdString(), 40,
                                 SensorInterface::AcquisitionModeLiveImage,
                                 KorvaneApiInterface::ConnectionModeGui));
    QCOMPARE(recorder.mTexts, QStringList({"ZQ_API: Connecting to 127.0.0.2:40",
                                           "ZQ_API: Sensor already connected - 127.0.0.2:40"}));
    QVERIFY(mApi->connectSensor(sensorAddress(0).toStdString(), 40));
    QCOMPARE(recorder.mConnected.size(), 2);
    QCOMPARE(mApi->getSensorObject(), sensor);
  }

  void directConnectionsAnswerOnTheCallingThread() {
    CRecorder recorder(mApi.get());
    QVERIFY(mApi->connectSensorSync("127.0.0.3:40"));
    // Connected and announced before the call returned.
    QCOMPARE(recorder.mConnected, QStringList({"127.0.0.3:40"}));
    QVERIFY(mApi->getSensorObject("127.0.0.3", 40) != nullptr);
    // Refused at once by the library: no sensor object stays.
    QVERIFY(!mApi->connectSensorSync("127.0.0.3:0"));
    QVERIFY(!mApi->connectSensorSync("127.0.0.3:40 "));
    QCOMPARE(mApi->getSensorObject(), mApi->getSensorObject("127.0.0.3", 40));
  }

  // Each sensor gets the lowest free slot, so that one connected after a removal takes the freed
  // slot instead of a connected sensor's.
  void sensorsTakeTheLowestFreeSlot() {
    std::set<int> taken;
    for (int number = 0; number < 4; ++number) {
      QVERIFY(connectQueued(number).startsWith("ZQ_API: Connected to"));
      taken.insert(slotOf(mApi->getSensorObject(sensorAddress(number).toStdString(), 40)));
    }
    QCOMPARE(taken, std::set<int>({0, 1, 2, 3}));

    SensorInterface* second = mApi->getSensorObject(sensorAddress(1).toStdString(), 40);
    const int freed = slotOf(second);
    // Announced while it still exists (ASan sees it otherwise).
    QString announced;
    QObject receiver;
    connect(mApi.get(), &KorvaneApiInterface::sensorAboutToBeRemoved, &receiver,
            [&announced](SensorInterface* aSensor) {
              announced = QString::fromStdString(aSensor->getAddress());
            });
    QCOMPARE(mApi->disconnectSensor(second), 0);
    QCOMPARE(announced, sensorAddress(1));
    QVERIFY(mApi->getSensorObject(sensorAddress(1).toStdString(), 40) == nullptr);

    QVERIFY(connectQueued(4).startsWith("ZQ_API: Connected to"));
    QCOMPARE(slotOf(mApi->getSensorObject(sensorAddress(4).toStdString(), 40)), freed);
    // The newest is the last listed; the oldest goes first.
    QCOMPARE(slotOf(mApi->getSensorObject()), freed);
    mApi->disconnectSensors();
    QVERIFY(mApi->getSensorObject(sensorAddress(0).toStdString(), 40) == nullptr);
    QVERIFY(mApi->getSensorObject(sensorAddress(2).toStdString(), 40) != nullptr);
  }

  // Removing a sensor from the GUI thread while the library delivers its data: the callbacks
  // either finish in the object before it goes or no longer find it.
  void removalWhileDataArrives() {
    for (int round = 0; round < 3; ++round) {
      QVERIFY(connectQueued(0, 40, SensorInterface::AcquisitionModePIL)
                  .startsWith("ZQ_API: Connected to"));
      SensorInterface* sensor = mApi->getSensorObject();
      QVERIFY(sensor != nullptr);
      std::atomic<int> deliveries{0};
      const auto count = [&deliveries](int) { ++deliveries; };
      connect(sensor, &SensorInterface::liveImageReady, sensor, count, Qt::DirectConnection);
      connect(sensor, &SensorInterface::profileImageReady, sensor, count, Qt::DirectConnection);
      connect(sensor, &SensorInterface::pointCloudReady, sensor, count, Qt::DirectConnection);
      QCOMPARE(sensor->startAcquisition(0), 1);
      QTRY_VERIFY_WITH_TIMEOUT(deliveries > 5, 30000);
      QCOMPARE(mApi->disconnectSensor(sensor), 0);
      QVERIFY(mApi->getSensorObject() == nullptr);
    }
  }

  // A scan probes every answering host in the sensor-information mode: its identity is
  // announced and no sensor object stays.
  void theNetworkScanProbesAnsweringHosts() {
    qputenv("ZQ_FAKE_PING_HOSTS", "127.0.0.4");
    NetworkScan scan;
    connect(&scan, &NetworkScan::hostFound, mApi.get(), [this](const QString& aHost, int) {
      (void)mApi->connectSensor(aHost.toStdString(), 40, SensorInterface::AcquisitionModeLiveImage,
                                KorvaneApiInterface::ConnectionModeSensorInfo);
    });
    CRecorder recorder(mApi.get());
    scan.pingNetworkID(QStringLiteral("127.0.0"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.mDiscovered.size(), size_t{1}, 60000);
    const SSensorInfo info = recorder.mDiscovered.front();
    QCOMPARE(info.mIpAddress, std::string("127.0.0.4"));
    QCOMPARE(info.mPort, std::string("40"));
    QCOMPARE(info.mModelName, std::string("ORVO 340.020"));
    QCOMPARE(info.mSeries, std::string("ORVO340"));
    QCOMPARE(recorder.mConnected.size(), 0);
    QVERIFY(mApi->getSensorObject() == nullptr);
    // The probe let go of the sensor: it connects as usual.
    QVERIFY(connectQueued(2).startsWith("ZQ_API: Connected to"));
    // A connection asked for behind a probe of the same sensor is a request of its own.
    QVERIFY(mApi->connectSensor(sensorAddress(3).toStdString(), 40,
                                SensorInterface::AcquisitionModeLiveImage,
                                KorvaneApiInterface::ConnectionModeSensorInfo));
    QVERIFY(connectQueued(3).startsWith("ZQ_API: Connected to"));
    QCOMPARE(recorder.mDiscovered.size(), size_t{2});
    QCOMPARE(recorder.mConnected.size(), 2);
    qunsetenv("ZQ_FAKE_PING_HOSTS");
  }
};

int main(int argc, char** argv) {
  if (!zq_test::enterNetworkNamespace(argc, argv, ZQ_NETNS_RUN)) {
    std::fprintf(stderr, "cannot run %s\n", ZQ_NETNS_RUN);
    return 1;
  }
  QCoreApplication application(argc, argv);
  KorvaneApiInterfaceConnectTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "zq_korvane_api_interface_connect_test.moc"
