// The sensor object end to end against an emulated sensor: the firmware image reaches the
// sensor with its progress on the terminal, and under a full-rate stream every delivered block
// is either popped by the GUI thread or counted as dropped at the cap.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>

#include "zq/models/zq_sensor_interface.h"
#include "zq_api.h"
#include "zq_emulated_sensor.h"
#include "zq_qt_tsan_suppressions.h"

namespace {

// The sensor the library's callbacks reach, as the API wrapper routes them.
std::atomic<SensorInterface*> sRouted{nullptr};
std::atomic<int> sPILCallbacks{0};
std::atomic<int64_t> sPILProfiles{0};

int onStatus(ZQSensor*, MessageType, SubMessageType, int, char* aText) {
  SensorInterface* sensor = sRouted.load();
  return sensor != nullptr ? sensor->onStatusMessage(aText) : -1;
}

int onPIL(ZQSensor* aRecord, ImageDataType aType, int aFirst, int aProfiles, int aWidth,
          unsigned short* aProfile, unsigned short* aIntensity, unsigned short* aThickness,
          int aMetadataSize, void* aMetadata) {
  SensorInterface* sensor = sRouted.load();
  if (sensor == nullptr || sensor->getSensor() != aRecord) return -1;
  ++sPILCallbacks;
  sPILProfiles += aProfiles;
  sensor->onPILReady(aRecord, aType, aFirst, aProfiles, aWidth, aProfile, aIntensity, aThickness,
                     aMetadataSize, aMetadata);
  return 0;
}

// How long the stream runs; the product's own soak runs for a minute.
constexpr int sLoadMs = 5000;
// Profiles per second: what loopback carries under the sanitizers on a shared machine (the
// emulated sensor's maximum, 125000 profiles of 2048 points, is beyond it).
constexpr int sLoadRate = 10000;

}  // namespace

class SensorInterfaceEmulatedTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mFolder;
  zq_test::CEmulatedSensor mEmulator;
  std::unique_ptr<SensorInterface> mSensor;
  QStringList mTerminal;

  QString emulatorLog() {
    QFile log(mFolder.filePath("emulator.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }

  void connectSensor(SensorInterface::EAcquisitionMode aMode) {
    sRouted.store(nullptr);
    mSensor = std::make_unique<SensorInterface>("6.0.13.15", mFolder.path());
    // Terminal texts come from the library's threads; they are collected on this one.
    connect(mSensor.get(), &SensorInterface::terminalPrint, this,
            [this](const QString& aText) { mTerminal << aText; });
    QCOMPARE(mSensor->connectSensor(0, "127.0.0.2", 40, aMode, nullptr, 20), 0);
    sRouted.store(mSensor.get());
  }

  void disconnectSensor() {
    QCOMPARE(mSensor->disconnectSensor(), 0);
    sRouted.store(nullptr);
  }

 private slots:
  void initTestCase() {
    QVERIFY(mFolder.isValid());
    QFile model(mFolder.filePath("model.json"));
    QVERIFY(model.open(QIODevice::WriteOnly));
    model.write(R"({"widthMax": 2048, "heightMax": 256, "modelName": "ORVO 340.020",
                    "serial": "E-1", "lutHeight": 64, "restartAfterFirmware": true,
                    "firmwareRebootMs": 500})");
    model.close();
    QVERIFY(mEmulator.start(ZQ_ORVO_EMULATOR, "127.0.0.2", 40,
                            {"--model", mFolder.filePath("model.json"), "--log-level", "debug"},
                            mFolder.filePath("emulator.log")));
    QCOMPARE(ZQ_API_Initalize(&onStatus), 0);
    QCOMPARE(ZQ_API_RegisterPilImageCB(&onPIL), 0);
  }

  void cleanupTestCase() {
    sRouted.store(nullptr);
    mSensor.reset();
    (void)ZQ_API_Exit();
  }

  void firmwareReachesTheSensorWithProgress() {
    connectSensor(SensorInterface::AcquisitionModeOther);
    QCOMPARE(QString::fromStdString(mSensor->getSensorInfo().mSeries), QString("ORVO340"));
    const QString image = mFolder.filePath("update_orvo340.swu");
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray bytes(300 * 1024 + 17, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
    file.write(bytes);
    file.close();

    // A plus image for this plain 340 is refused unasked.
    QCOMPARE(mSensor->updateFirmware(mFolder.filePath("update_orvo340_plus.swu").toStdString()),
             -10);
    QCOMPARE(mSensor->updateFirmware(image.toStdString()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!mTerminal.filter("FW_Update status - ").isEmpty(), 10000);
    QVERIFY(mTerminal.filter(QRegularExpression("^\\[|\\]: ")).isEmpty());
    // The emulated sensor took the image in writes that cover it to its last byte.
    // The sensor installs the image after the upload and restarts.
    QTRY_VERIFY_WITH_TIMEOUT(emulatorLog().contains("firmware installed"), 15000);
    const QString log = emulatorLog();
    QVERIFY(log.contains("write FileSelector = 2"));
    int64_t end = 0;
    int64_t offset = 0;
    for (const QString& line : log.split('\n')) {
      if (line.contains("write FileAccessOffset = ")) offset = line.section("= ", 1).toLongLong();
      if (line.contains("write FileAccessLength = ")) {
        end = std::max<int64_t>(end, offset + line.section("= ", 1).toLongLong());
      }
    }
    QVERIFY2(end >= bytes.size(), qPrintable(QString::number(end)));
    (void)mSensor->disconnectSensor();
    sRouted.store(nullptr);
    // The sensor is back after its restart.
    connectSensor(SensorInterface::AcquisitionModeOther);
    disconnectSensor();
  }

  void everyBlockIsAccountedForUnderLoad() {
    connectSensor(SensorInterface::AcquisitionModePIL);
    ZQSensor* record = mSensor->getSensor();
    int maxRate = 0;
    QCOMPARE(ZQ_API_GetMaximumScanRate(record, &maxRate), 0);
    QVERIFY(maxRate > 0);
    QCOMPARE(ZQ_API_SetDataTriggerInternalFrequency(record, std::min(maxRate, sLoadRate)), 0);
    QCOMPARE(ZQ_API_SetPacketSize(record, 100), 0);
    int rate = 0;
    QCOMPARE(ZQ_API_GetDataTriggerInternalFrequency(record, &rate), 0);
    qInfo() << "scan rate" << rate << "of" << maxRate;
    int popped = 0;
    int64_t poppedProfiles = 0;
    bool malformed = false;
    // The view model's part, on this thread. It pops on a timer here rather than per queued
    // signal: Debian's Qt hands queued calls over through locks ThreadSanitizer cannot see.
    std::atomic<int> announced{0};
    connect(
        mSensor.get(), &SensorInterface::profileImageReady, this, [&announced] { ++announced; },
        Qt::DirectConnection);
    auto pop = [&] {
      for (SensorInterface::PILZILData block = mSensor->getPILZILData(); block.profileCount != 0;
           block = mSensor->getPILZILData()) {
        ++popped;
        poppedProfiles += block.profileCount;
        if (block.width != 2048 || block.profile.size() != std::size_t(block.profileCount) * 2048) {
          malformed = true;
        }
      }
    };
    QTimer consumer;
    connect(&consumer, &QTimer::timeout, this, pop);
    consumer.start(5);
    sPILCallbacks = 0;
    sPILProfiles = 0;
    QCOMPARE(mSensor->startAcquisition(0), 1);
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < sLoadMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCOMPARE(mSensor->stopAcquisition(), 1);
    disconnectSensor();  // no callback runs after this
    consumer.stop();
    pop();  // what is left in the queue
    const int callbacks = sPILCallbacks.load();
    qInfo() << "blocks" << callbacks << "popped" << popped << "dropped"
            << mSensor->getDroppedCount() << "profiles" << sPILProfiles.load();
    QVERIFY(callbacks > 2);  // a stream ran (ThreadSanitizer slows it to a few blocks)
    QCOMPARE(popped + mSensor->getDroppedCount(), callbacks);
    QCOMPARE(announced.load(), popped);
    QCOMPARE(int64_t(mSensor->getReceivedCount()), sPILProfiles.load());
    QVERIFY(!malformed);
    if (mSensor->getDroppedCount() == 0) QCOMPARE(poppedProfiles, sPILProfiles.load());
  }
};

int main(int argc, char** argv) {
  if (!zq_test::enterNetworkNamespace(argc, argv, ZQ_NETNS_RUN)) {
    std::fprintf(stderr, "cannot run %s\n", ZQ_NETNS_RUN);
    return 1;
  }
  QCoreApplication application(argc, argv);
  SensorInterfaceEmulatedTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "zq_sensor_interface_emulated_test.moc"
