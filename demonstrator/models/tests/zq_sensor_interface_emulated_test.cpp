// The sensor object end to end against an emulated sensor: the firmware image reaches the
// sensor with its progress on the terminal, and under a full-rate stream every delivered block
// is either popped by the GUI thread or counted as dropped at the cap.

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zq/models/zq_sensor_interface.h"
#include "zq/models/zq_status_message.h"
#include "zq_api.h"
#include "zq_emulated_sensor.h"
#include "zq_qt_tsan_suppressions.h"

namespace {

// The sensors the library's callbacks reach, as the API wrapper routes them: by record.
constexpr int sMaxSensors = 2;
std::array<std::atomic<SensorInterface*>, sMaxSensors> sRouted{};
std::array<std::atomic<int>, sMaxSensors> sPILCallbacks{};
std::array<std::atomic<int64_t>, sMaxSensors> sPILProfiles{};

// Unthrottled (the wrapper throttles): every progress text reaches the terminal.
int onStatus(ZQSensor*, MessageType, SubMessageType, int, char* aText) {
  SensorInterface* sensor = sRouted[0].load();
  if (sensor == nullptr) return -1;
  sensor->onTerminalPrint(statusMessageText(aText));
  return 0;
}

// The sensor's clock between profiles of consecutive blocks (the emulated sensor's block id is
// the metadata's sequenceInfo): one trigger period apart when the scan rate is the one asked for.
// Each sensor's deliveries come one after another; atomics only for the test's thread.
std::array<std::atomic<int64_t>, sMaxSensors> sPeriodNs{};
std::array<std::atomic<uint32_t>, sMaxSensors> sLastBlock{};
std::array<std::atomic<uint64_t>, sMaxSensors> sLastStamp{};
std::array<std::atomic<int>, sMaxSensors> sSpacings{};
std::array<std::atomic<int>, sMaxSensors> sSpacingsAtRate{};

void measureSpacing(int aSensor, int aProfiles, int aMetadataSize, const void* aMetadata) {
  if (aMetadata == nullptr || aMetadataSize < int(sizeof(ZQ_MetaData))) return;
  for (int i = 0; i < aProfiles; ++i) {
    ZQ_MetaData record;
    std::memcpy(&record, static_cast<const char*>(aMetadata) + std::size_t(i) * aMetadataSize,
                sizeof record);
    const uint32_t block = record.sequenceInfo;
    const uint64_t stamp = record.timestamp0;
    // Neighbours only, and not across the clock's wrap.
    if (block == sLastBlock[aSensor].load() + 1 && stamp > sLastStamp[aSensor].load()) {
      ++sSpacings[aSensor];
      const int64_t spacing = int64_t(stamp - sLastStamp[aSensor].load());
      if (std::abs(spacing - sPeriodNs[aSensor].load()) <= 1000) ++sSpacingsAtRate[aSensor];
    }
    sLastBlock[aSensor] = block;
    sLastStamp[aSensor] = stamp;
  }
}

int onPIL(ZQSensor* aRecord, ImageDataType aType, int aFirst, int aProfiles, int aWidth,
          unsigned short* aProfile, unsigned short* aIntensity, unsigned short* aThickness,
          int aMetadataSize, void* aMetadata) {
  for (int n = 0; n < sMaxSensors; ++n) {
    SensorInterface* sensor = sRouted[n].load();
    if (sensor == nullptr || sensor->getSensor() != aRecord) continue;
    ++sPILCallbacks[n];
    sPILProfiles[n] += aProfiles;
    measureSpacing(n, aProfiles, aMetadataSize, aMetadata);
    sensor->onPILReady(aRecord, aType, aFirst, aProfiles, aWidth, aProfile, aIntensity, aThickness,
                       aMetadataSize, aMetadata);
    return 0;
  }
  return -1;
}

// How long the stream runs in CI, with one sensor. The product's soak, two sensors for a minute,
// runs by hand: ZQ_DATA_PATH_SOAK_S=60 ctest -R zq_sensor_interface_emulated_test -V
constexpr int sLoadMs = 5000;
int soakSeconds() { return qEnvironmentVariableIntValue("ZQ_DATA_PATH_SOAK_S"); }
// Profiles per second: what loopback carries under the sanitizers on a shared machine (the
// emulated sensor's maximum, 125000 profiles of 2048 points, is beyond it). A long run may ask
// for another rate, or the sensor's maximum: ZQ_DATA_PATH_RATE=<profiles/s>|max.
constexpr int sLoadRate = 10000;
int loadRate(int aMaximum) {
  const QByteArray asked = qgetenv("ZQ_DATA_PATH_RATE");
  if (asked == "max") return aMaximum;
  return std::min(aMaximum, asked.isEmpty() ? sLoadRate : asked.toInt());
}

// Resident memory of this process in KiB.
int64_t residentKiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields.at(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// What the GUI thread's consumer took of one sensor's queue.
struct SConsumed {
  int mPopped = 0;
  int64_t mProfiles = 0;
  bool mMalformed = false;
  std::atomic<int> mAnnounced{0};
};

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
    sRouted[0].store(nullptr);
    mSensor = std::make_unique<SensorInterface>("6.0.13.15", mFolder.path());
    // Terminal texts come from the library's threads; they are collected on this one.
    connect(mSensor.get(), &SensorInterface::terminalPrint, this,
            [this](const QString& aText) { mTerminal << aText; });
    QCOMPARE(mSensor->connectSensor(0, "127.0.0.2", 40, aMode, nullptr, 20), 0);
    sRouted[0].store(mSensor.get());
  }

  void disconnectSensor() {
    QCOMPARE(mSensor->disconnectSensor(), 0);
    sRouted[0].store(nullptr);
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
    sRouted[0].store(nullptr);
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
    sRouted[0].store(nullptr);
    // The sensor is back after its restart.
    connectSensor(SensorInterface::AcquisitionModeOther);
    disconnectSensor();
  }

  void everyBlockIsAccountedForUnderLoad() {
    const int soak = soakSeconds();
    const int count = soak > 0 ? sMaxSensors : 1;
    const int64_t loadMs = soak > 0 ? int64_t(soak) * 1000 : sLoadMs;
    // The soak's second sensor, beside the first.
    zq_test::CEmulatedSensor second;
    if (count > 1) {
      QVERIFY(second.start(ZQ_ORVO_EMULATOR, "127.0.0.3", 40,
                           {"--model", mFolder.filePath("model.json")}));
    }
    std::vector<std::unique_ptr<SensorInterface>> sensors;
    std::array<SConsumed, sMaxSensors> consumed;
    for (int n = 0; n < count; ++n) {
      sensors.push_back(std::make_unique<SensorInterface>("6.0.13.15", mFolder.path()));
      SensorInterface& sensor = *sensors.back();
      const std::string address = "127.0.0." + std::to_string(2 + n);
      QCOMPARE(sensor.connectSensor(n, address.c_str(), 40, SensorInterface::AcquisitionModePIL,
                                    nullptr, 20),
               0);
      ZQSensor* record = sensor.getSensor();
      int maxRate = 0;
      QCOMPARE(ZQ_API_GetMaximumScanRate(record, &maxRate), 0);
      QVERIFY(maxRate > 0);
      // The rate is the internal trigger's: free-running, the sensor keeps its own pace.
      QCOMPARE(ZQ_API_SetDataTriggerMode(record, DataTriggerMode_Internal), 0);
      QCOMPARE(ZQ_API_SetDataTriggerInternalFrequency(record, loadRate(maxRate)), 0);
      QCOMPARE(ZQ_API_SetPacketSize(record, 100), 0);
      QCOMPARE(ZQ_API_SetMetaDataExportEnabled(record, true), 0);
      QCOMPARE(ZQ_API_SetMetaDataLevel(record, ZQ_MetaDataLevel_Basic), 0);
      int rate = 0;
      QCOMPARE(ZQ_API_GetDataTriggerInternalFrequency(record, &rate), 0);
      QVERIFY(rate > 0);
      sPeriodNs[n] = 1'000'000'000 / rate;
      sLastBlock[n] = 0;
      sLastStamp[n] = 0;
      sSpacings[n] = 0;
      sSpacingsAtRate[n] = 0;
      qInfo() << address.c_str() << "scan rate" << rate << "of" << maxRate;
      // The view model's part, on this thread. It pops on a timer here rather than per queued
      // signal: Debian's Qt hands queued calls over through locks ThreadSanitizer cannot see.
      std::atomic<int>& announced = consumed[n].mAnnounced;
      connect(
          &sensor, &SensorInterface::profileImageReady, this, [&announced] { ++announced; },
          Qt::DirectConnection);
      sPILCallbacks[n] = 0;
      sPILProfiles[n] = 0;
      sRouted[n].store(&sensor);
    }
    auto pop = [&] {
      for (int n = 0; n < count; ++n) {
        SConsumed& taken = consumed[n];
        for (SensorInterface::PILZILData block = sensors[n]->getPILZILData();
             block.profileCount != 0; block = sensors[n]->getPILZILData()) {
          ++taken.mPopped;
          taken.mProfiles += block.profileCount;
          if (block.width != 2048 ||
              block.profile.size() != std::size_t(block.profileCount) * 2048) {
            taken.mMalformed = true;
          }
        }
      }
    };
    QTimer consumer;
    connect(&consumer, &QTimer::timeout, this, pop);
    consumer.start(5);
    for (const auto& sensor : sensors) QCOMPARE(sensor->startAcquisition(0), 1);
    QElapsedTimer running;
    running.start();
    // Memory once the queues and the library's pools have filled, and at the end.
    int64_t warmKiB = -1;
    while (running.elapsed() < loadMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      if (warmKiB < 0 && running.elapsed() >= loadMs / 6) warmKiB = residentKiB();
    }
    const int64_t endKiB = residentKiB();
    for (const auto& sensor : sensors) QCOMPARE(sensor->stopAcquisition(), 1);
    for (int n = 0; n < count; ++n) {
      QCOMPARE(sensors[n]->disconnectSensor(), 0);  // no callback runs after this
      sRouted[n].store(nullptr);
    }
    consumer.stop();
    pop();  // what is left in the queues
    qInfo() << "resident KiB after" << loadMs / 6 << "ms" << warmKiB << "at the end" << endKiB;
    for (int n = 0; n < count; ++n) {
      const SensorInterface& sensor = *sensors[n];
      const SConsumed& taken = consumed[n];
      const int callbacks = sPILCallbacks[n].load();
      qInfo() << "sensor" << n << "blocks" << callbacks << "popped" << taken.mPopped << "dropped"
              << sensor.getDroppedCount() << "profiles" << sPILProfiles[n].load() << "profiles/s"
              << double(sPILProfiles[n].load()) * 1000.0 / double(loadMs);
      QVERIFY(callbacks > 2);  // a stream ran (ThreadSanitizer slows it to a few blocks)
      QCOMPARE(taken.mPopped + sensor.getDroppedCount(), callbacks);
      QCOMPARE(taken.mAnnounced.load(), taken.mPopped);
      QCOMPARE(int64_t(sensor.getReceivedCount()), sPILProfiles[n].load());
      QVERIFY(!taken.mMalformed);
      if (sensor.getDroppedCount() == 0) QCOMPARE(taken.mProfiles, sPILProfiles[n].load());
      // The sensor scanned at the rate asked for (free-running it keeps its own pace, 1 kHz
      // for the emulated one, whatever rate was set). A sensor whose buffer overflowed starts
      // again after a gap: most neighbours, not all.
      qInfo() << "sensor" << n << "neighbouring profiles" << sSpacings[n].load() << "at the rate"
              << sSpacingsAtRate[n].load();
      QVERIFY(sSpacings[n].load() > 0);
      QVERIFY(sSpacingsAtRate[n].load() * 10 >= sSpacings[n].load() * 9);
    }
    // A minute of blocks through the queues leaves the memory where the first seconds put it
    // (the queues are capped; what grows is a leak). Only the long run has the room to show it,
    // and not under a sanitizer, whose quarantine keeps freed blocks resident on purpose.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (soak > 0) {
      QVERIFY2(endKiB - warmKiB < 32 * 1024, qPrintable(QString::number(endKiB - warmKiB)));
    }
#endif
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
