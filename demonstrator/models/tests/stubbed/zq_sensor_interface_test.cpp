// The sensor object against a recording stub of the C interface: identity, calibration, modes,
// start and stop, the region clamp, parameter sets, firmware checks, and the data queues fed as
// the library's worker threads feed them.

#include "zq/models/zq_sensor_interface.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "../zq_qtest_sanitizer.h"
#include "zq/models/zq_data_container.h"
#include "zq/models/zq_sensor_properties.h"
#include "zq_api_stub.h"

namespace {

using TCalls = std::vector<std::string>;

// A sensor of 640 x 480 with steps 8 x 2.
void scriptSensor() {
  // The stub's state is shared by all tests, so the script starts from a reset. Statuses, texts
  // and recorded calls of one test would otherwise reach into the next.
  zq_stub::reset();
  // Outputs are keyed by the library function's name and list its numbers in order. For the region
  // that order is x, width, y, height, the same as in the recorded ZQ_API_SetROI calls. The
  // reference matters, since a copy would leave the stub unscripted.
  auto& outputs = zq_stub::state().mOutputs;
  outputs["ZQ_API_GetExposureDurationRange"] = {5.0, 500.0};
  outputs["ZQ_API_GetSensorMaxDimensions"] = {640, 480};
  outputs["ZQ_API_GetSensorGranularity"] = {8, 2};
  outputs["ZQ_API_GetROI"] = {0, 640, 0, 480};
  outputs["ZQ_API_IsCalibrationDataAvailableOnSensor"] = {1};
  // No test asks for 777 profiles, so a signal that carries this number shows that the count was
  // read back from the library.
  outputs["ZQ_API_GetNumberOfProfilesToCapture"] = {777};
  auto& texts = zq_stub::state().mTexts;
  // The trailing newline is deliberate: the identity test expects the address without it. The
  // serial number below holds a space and a slash, which the sensor record keeps but a file name
  // must not.
  texts["ZQ_API_GetSensorMacAddress"] = "00:11:22:33:44:55\n";
  texts["ZQ_API_GetSensorSerialNumber"] = "SN 42/7";
}

// Compares the whole recorded text, arguments included, so "ZQ_API_SetAcquisitionMode(0)" is not
// found when only the call with 1 was made.
bool contains(const TCalls& aCalls, const std::string& aCall) {
  return std::find(aCalls.begin(), aCalls.end(), aCall) != aCalls.end();
}

// A clock the test moves by hand.
struct SManualClock {
  // The time is in nanoseconds. It is shared because the clock function given to a sensor holds it
  // too, and atomic because a sensor may look at it from a delivering thread while the test moves
  // it.
  std::shared_ptr<std::atomic<int64_t>> mNow = std::make_shared<std::atomic<int64_t>>(1'000'000);
  SensorInterface::TClock clock() const {
    // The function captures a copy of the pointer and not this struct, so it stays usable however
    // long the sensor keeps it.
    auto now = mNow;
    return [now] { return now->load(); };
  }
  // Const although time moves: only the shared value changes, not the pointer. 100 ms adds
  // 100,000,000 ns, seen by every clock function handed out before.
  void advanceMs(int64_t aMs) const { *mNow += aMs * 1'000'000; }
};

// Builds one plane with the same value in every sample, so that a single sample tells which
// delivery it came from. The factors are widened first, so the product is formed in std::size_t
// and not in int.
std::vector<uint16_t> plane(int aProfiles, int aWidth, uint16_t aValue) {
  return std::vector<uint16_t>(std::size_t(aProfiles) * std::size_t(aWidth), aValue);
}

}  // namespace

// Qt Test runs each private slot as a test, once per row if a slot of the same name ending in
// _data supplies rows. init() and cleanup() surround every run, so each starts with a freshly
// scripted stub and no sensor. Most tests get their sensor from connected(), play the library's
// worker with deliverPIL() or a thread of their own, and then compare the signals, the popped data
// and the calls the stub recorded.
class SensorInterfaceTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object and is not set back between tests, so a test may rely on time
  // differences only, not on absolute values.
  SManualClock mClock;
  // Owns the sensor handed out by connected(). The next connected() or cleanup() destroys it, and
  // references to it end there.
  std::unique_ptr<SensorInterface> mSensor;

  // A connected sensor in aMode; the stub's calls of the connect are taken.
  SensorInterface& connected(
      SensorInterface::EAcquisitionMode aMode = SensorInterface::AcquisitionModePIL) {
    // The assignment destroys the sensor of an earlier connected() in the same test, so a
    // reference obtained before must not be used afterwards.
    mSensor = std::make_unique<SensorInterface>("6.0.13.15", "/tmp/export", mClock.clock());
    const int result = mSensor->connectSensor(3, "127.0.0.2", 40, aMode, nullptr, 60);
    // Only a warning, because QCOMPARE leaves the function with a plain return, which does not
    // compile where a reference must be returned. The test's own checks have to catch a failed
    // connect.
    if (result != 0) qWarning() << "connect answered" << result;
    zq_stub::state().mCalls.clear();
    return *mSensor;
  }

  // One PIL block of aProfiles x aWidth, delivered from a thread of its own as the library does.
  void deliverPIL(SensorInterface& aSensor, int aProfiles, int aWidth, uint16_t aValue,
                  bool aAllPlanes = true) {
    const std::vector<uint16_t> profile = plane(aProfiles, aWidth, aValue);
    // One more than the profile value, so that swapped planes show up. The same buffer also serves
    // as laser line thickness, so those two planes cannot be told apart by their samples.
    const std::vector<uint16_t> intensity = plane(aProfiles, aWidth, uint16_t(aValue + 1));
    std::thread worker([&] {
      aSensor.onPILReady(aSensor.getSensor(), ImageDataType_ProfileIntensityLaserLineThickness, 0,
                         aProfiles, aWidth, profile.data(), aAllPlanes ? intensity.data() : nullptr,
                         aAllPlanes ? intensity.data() : nullptr, 0, nullptr);
    });
    // The planes above live on this stack frame, so the worker must end before they go. The join
    // also means the delivery is complete on return, and callers can check counts and queues at
    // once.
    worker.join();
  }

 private slots:
  // Runs before each test and row. A test that needs other sensor values overrides them
  // afterwards, and before connected() if the connect reads them.
  void init() { scriptSensor(); }
  // The sensor goes while the stub still holds this test's script; the reset comes only with the
  // next init().
  void cleanup() { mSensor.reset(); }

  void withoutSensorEveryOperationAnswersNotConnected() {
    SensorInterface sensor("6.0.13.15", QString());
    QSignalSpy terminal(&sensor, &SensorInterface::terminalPrint);
    int a = 1, b = 2, c = 3;
    // The address is null here. The empty call list at the end shows that this and all operations
    // below are refused without asking the library.
    QCOMPARE(sensor.connectSensor(0, nullptr, 40, SensorInterface::AcquisitionModePIL, nullptr, 60),
             -1006);
    QCOMPARE(sensor.setAcquisitionMode(SensorInterface::AcquisitionModeLiveImage), -1006);
    // Without a sensor the refused mode is not kept. With a sensor connected a refused mode is,
    // see modeSwitchesReachTheSensorOnce().
    QCOMPARE(int(sensor.getAcquisitionMode()), 0);
    QCOMPARE(sensor.setRoi(0, 8, 0, 2), -1006);
    QCOMPARE(sensor.getMaxDimensions(a, b), -1006);
    QCOMPARE(sensor.disconnectSensor(), -1006);
    QCOMPARE(sensor.updateFirmware("/tmp/update_orvo340.swu"), -1006);
    // The parameter sets answer with a code of their own, -5 instead of -1006. Start and stop
    // answer 0, meaning that nothing was started or stopped.
    QCOMPARE(sensor.loadParameterSet("/tmp/x.json"), -5);
    QCOMPARE(sensor.saveParameterSet("/tmp/x.json"), -5);
    QCOMPARE(sensor.stopAcquisition(), 0);
    QCOMPARE(sensor.startAcquisition(0), 0);
    // Only the start prints a message; the stop before it is silent.
    QCOMPARE(terminal.count(), 1);
    QCOMPARE(terminal.at(0).at(0).toString(),
             QString("Can not start acquisition! No sensor connected!"));
    sensor.getMeasurementRanges(a, b, c);
    // The ranges must leave their arguments alone when there is no sensor: 1 + 2 + 3 is still 6,
    // which also covers getMaxDimensions() above.
    QCOMPARE(a + b + c, 6);
    QVERIFY(zq_stub::state().mCalls.empty());
  }

  // The identity record and the series from the model name.
  void connectReadsIdentityAndSeries_data() {
    QTest::addColumn<QString>("modelName");
    QTest::addColumn<QString>("series");
    // The expected series is the part before the dot without its space: "ORVO 340.020" gives
    // ORVO340, and in the next row the LC after the dot is lost. The ZQ row differs, as ZQ 12345
    // becomes ZQ12 followed by 00.
    QTest::newRow("orvo 340") << "ORVO 340.020"
                              << "ORVO340";
    QTest::newRow("orvo 330 lc") << "ORVO 330.010 LC"
                                 << "ORVO330";
    QTest::newRow("short name kept") << "ab c.1"
                                     << "abc";
    QTest::newRow("ZQ names end in 00") << "ZQ 12345.6"
                                        << "ZQ1200";
  }
  void connectReadsIdentityAndSeries() {
    QFETCH(QString, modelName);
    QFETCH(QString, series);
    // Must be set before connected(), because the identity is read during the connect.
    zq_stub::state().mTexts["ZQ_API_GetSensorModelName"] = modelName.toStdString();
    SensorInterface& sensor = connected();
    QCOMPARE(QString::fromStdString(sensor.getSensorSeries()), series);
    const SSensorInfo& info = sensor.getSensorInfo();
    QCOMPARE(QString::fromStdString(info.mSeries), series);
    QCOMPARE(info.mGroup, std::string("Discovered Sensors"));
    QCOMPARE(info.mIpAddress, std::string("127.0.0.2"));
    QCOMPARE(info.mPort, std::string("40"));
    QCOMPARE(info.mMacAddress, std::string("00:11:22:33:44:55"));
    QCOMPARE(info.mFirmwareVersion, std::string("0.0.0.0"));
    QCOMPARE(info.mPartNumber, std::string("4711"));
    // The 3 is the index that connected() passes to connectSensor().
    QCOMPARE(std::string(sensor.getSensor()->name), std::string("sensor 3"));
    // A second connect would take the record from the library.
    ZQSensor* record = sensor.getSensor();
    // A refused second connect must leave the first connection as it was, so the record is
    // compared by its address and not by its content.
    QCOMPARE(
        sensor.connectSensor(4, "127.0.0.3", 40, SensorInterface::AcquisitionModePIL, nullptr, 60),
        -1003);
    QCOMPARE(sensor.getSensor(), record);
  }

  void anAddressTooLongForTheRecordIsRefused() {
    SensorInterface sensor("6.0.13.15", QString());
    // The address has 18 characters, while a dotted IPv4 address needs 15 at most. The refusal
    // comes before a record exists and before the library is called, so nothing has to be undone.
    QCOMPARE(sensor.connectSensor(0, "127.000.000.00002x", 40, SensorInterface::AcquisitionModePIL,
                                  nullptr, 60),
             -100);
    QVERIFY(sensor.getSensor() == nullptr);
    QVERIFY(zq_stub::state().mCalls.empty());
  }

  void aServiceConnectionReadsIdentityOnly() {
    SensorInterface sensor("6.0.13.15", QString());
    QCOMPARE(sensor.connectSensor(0, "127.0.0.2", 40, SensorInterface::AcquisitionModeOther,
                                  nullptr, 60),
             0);
    QVERIFY(!sensor.isCalibrated());
    QCOMPARE(int(sensor.getAcquisitionMode()), 0);
    QCOMPARE(sensor.getSensorInfo().mSerialNumber, std::string("SN 42/7"));
    // An empty filter takes the whole list, so it is fetched once and searched three times. A
    // second takeCalls() would find it already emptied.
    const TCalls calls = zq_stub::takeCalls("");
    QVERIFY(!contains(calls, "ZQ_API_GetSensorMaxDimensions()"));
    QVERIFY(!contains(calls, "ZQ_API_LoadCalibrationDataFromSensor()"));
    QVERIFY(!contains(calls, "ZQ_API_SetMetaDataExportEnabled(true)"));
  }

  // From the sensor with retries, paused between attempts; from the file otherwise.
  void calibrationIsRetriedThenFallsBackToPIL() {
    // A scripted status holds for every later call until it is changed, so each retry fails in the
    // same way.
    zq_stub::state().mStatus["ZQ_API_LoadCalibrationDataFromSensor"] = -1053;
    // Each look at the clock moves it on, so that the pauses end without waiting.
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    // Each look adds 300 ms. A pause measured with this clock is over after a few looks, whereas a
    // clock standing still would never let it end.
    SensorInterface sensor("6.0.13.15", QString(), [now] { return now->fetch_add(300'000'000); });
    QSignalSpy modes(&sensor, &SensorInterface::acquisitionModeChanged);
    QCOMPARE(
        sensor.connectSensor(0, "127.0.0.2", 40, SensorInterface::AcquisitionModeZIL, nullptr, 60),
        0);
    // The name is cut where the sensor and file variants part, so both kinds of load are counted.
    const TCalls loads = zq_stub::takeCalls("ZQ_API_LoadCalibrationData");
    QCOMPARE(loads.size(), std::size_t(10));
    QVERIFY(!sensor.isCalibrated());
    // ZIL (3) was asked for, but without calibration the sensor ends up in PIL (2). The connect
    // itself still answers 0, so a caller learns of the change only from the mode or from the
    // signal, which comes once and carries the mode in force.
    QCOMPARE(int(sensor.getAcquisitionMode()), 2);
    QCOMPARE(modes.count(), 1);
    QCOMPARE(modes.at(0).at(0).toInt(), 2);

    zq_stub::state().mStatus["ZQ_API_LoadCalibrationDataFromSensor"] = 0;
    // With the status back at 0 the first attempt succeeds, so exactly one load is recorded and no
    // retry follows.
    QCOMPARE(sensor.setCalibration(""), 0);
    QCOMPARE(zq_stub::takeCalls("ZQ_API_LoadCalibrationData"),
             TCalls{"ZQ_API_LoadCalibrationDataFromSensor()"});
    QVERIFY(sensor.isCalibrated());
    QCOMPARE(sensor.setCalibration("/tmp/table.bin"), 0);
    QCOMPARE(zq_stub::takeCalls("ZQ_API_LoadCalibrationData"),
             TCalls{"ZQ_API_LoadCalibrationDataFromFile(/tmp/table.bin)"});
    // When the sensor cannot say whether it has calibration data, an empty path falls through to
    // the file. The answer -4 is therefore the file's code and not the -5 of the query. The
    // calibration loaded before does not survive the failure.
    zq_stub::state().mStatus["ZQ_API_IsCalibrationDataAvailableOnSensor"] = -5;
    zq_stub::state().mStatus["ZQ_API_LoadCalibrationDataFromFile"] = -4;
    QCOMPARE(sensor.setCalibration(""), -4);
    QVERIFY(!sensor.isCalibrated());
  }

  void modeSwitchesReachTheSensorOnce_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("result");
    // The interface numbers its modes differently from the library: 1 is sent as 7, 3 as 6 and 4
    // as 8.
    QTest::newRow("live image") << 1 << "ZQ_API_SetImageAcquisitionType(7)" << 0;
    QTest::newRow("zil") << 3 << "ZQ_API_SetImageAcquisitionType(6)" << 0;
    QTest::newRow("point cloud") << 4 << "ZQ_API_SetImageAcquisitionType(8)" << 0;
    // Modes 0 and 6 have no counterpart in the library, so they answer an error and send nothing.
    QTest::newRow("undefined") << 0 << "" << -1006;
    QTest::newRow("beyond the list") << 6 << "" << -1006;
  }
  void modeSwitchesReachTheSensorOnce() {
    QFETCH(int, mode);
    QFETCH(QString, call);
    QFETCH(int, result);
    SensorInterface& sensor = connected(SensorInterface::AcquisitionModePIL);
    QVERIFY(sensor.isCalibrated());
    QSignalSpy modes(&sensor, &SensorInterface::acquisitionModeChanged);
    const auto requested = static_cast<SensorInterface::EAcquisitionMode>(mode);
    QCOMPARE(sensor.setAcquisitionMode(requested), result);
    // Holds for the refused rows as well: the requested mode is stored even though the answer is
    // -1006. That is why asking again below answers 0 for every row, since the mode no longer
    // differs.
    QCOMPARE(int(sensor.getAcquisitionMode()), mode);
    const TCalls calls = zq_stub::takeCalls("ZQ_API_SetImageAcquisitionType");
    QCOMPARE(calls, call.isEmpty() ? TCalls{} : TCalls{call.toStdString()});
    // Views hear only of a switch that succeeded, although a refused mode is stored.
    QCOMPARE(modes.count(), result == 0 ? 1 : 0);
    // The same mode again: nothing.
    QCOMPARE(sensor.setAcquisitionMode(requested), 0);
    QVERIFY(zq_stub::takeCalls("").empty());
  }

  void startAndStopDriveTheLibrary() {
    SensorInterface& sensor = connected();
    QSignalSpy changes(&sensor, &SensorInterface::acquisitionChanged);
    // Start answers 1 for success, unlike the operations where 0 means success. A count above 0
    // selects a single frame of that many profiles, while 0 selects continuous acquisition.
    QCOMPARE(sensor.startAcquisition(500), 1);
    QVERIFY(sensor.acquisitionActive());
    const TCalls calls = zq_stub::takeCalls("");
    QVERIFY(contains(calls, "ZQ_API_SetAcquisitionMode(0)"));  // single frame
    QVERIFY(contains(calls, "ZQ_API_SetNumberOfProfilesToCapture(500)"));
    // The start has to be the last call, so that mode and profile count are already set when the
    // library begins.
    QCOMPARE(calls.back(), std::string("ZQ_API_StartAcquisition()"));
    QCOMPARE(sensor.startAcquisition(0), 1);
    QVERIFY(contains(zq_stub::takeCalls(""), "ZQ_API_SetAcquisitionMode(1)"));  // continuous

    // A stop the library refuses still ends the acquisition for the views.
    zq_stub::state().mStatus["ZQ_API_StopAcquisition"] = -5;
    // The answer is 1 although the library said -5. If the sensor object stayed active here, the
    // views would show an acquisition that nobody can end.
    QCOMPARE(sensor.stopAcquisition(), 1);
    QVERIFY(!sensor.acquisitionActive());

    // A refused start: 0, the stop's signal, and the code on the terminal.
    zq_stub::state().mStatus["ZQ_API_StartAcquisition"] = -1004;
    QSignalSpy terminal(&sensor, &SensorInterface::terminalPrint);
    // Drops the signals of the starts and the stop above, so that the count below belongs to the
    // refused start alone.
    changes.clear();
    QCOMPARE(sensor.startAcquisition(0), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toBool(), false);
    // Looks at the last message, as others may have been printed before it.
    QCOMPARE(terminal.last().at(0).toString(),
             QString("Start acquisition failed! - (Error: -1004)"));

    zq_stub::state().mStatus["ZQ_API_GetNumberOfProfilesToCapture"] = -5;
    // A count that cannot be read answers the default 1000 and not the scripted 777.
    QCOMPARE(sensor.getNumberOfProfilesToCapture(), 1000);
  }

  // The region is clamped into the sensor and aligned to its steps (8 x 2 on 640 x 480).
  void regionIsClampedAndAligned_data() {
    QTest::addColumn<QList<int>>("requested");
    QTest::addColumn<QString>("sent");
    // The four numbers are x, width, y, height. A negative start becomes 0, and a size below one
    // step is raised to a full step, 8 wide and 2 high.
    QTest::newRow("negative and small") << QList<int>{-5, 1, -5, 1} << "ZQ_API_SetROI(0, 8, 0, 2)";
    // A start beyond the end is pulled back until one step still fits: 640 - 8 = 632. The width of
    // 2000 is then cut to the 8 that remain.
    QTest::newRow("beyond the end")
        << QList<int>{700, 2000, 0, 480} << "ZQ_API_SetROI(632, 8, 0, 480)";
    // Start and size are aligned separately: 13 goes down to 8 and 21 up to 24. The region
    // therefore ends at 32, short of the requested end at 34.
    QTest::newRow("unaligned inside") << QList<int>{13, 21, 3, 5} << "ZQ_API_SetROI(8, 24, 2, 6)";
    QTest::newRow("whole sensor") << QList<int>{0, 640, 0, 480} << "ZQ_API_SetROI(0, 640, 0, 480)";
  }
  void regionIsClampedAndAligned() {
    QFETCH(QList<int>, requested);
    QFETCH(QString, sent);
    SensorInterface& sensor = connected();
    (void)sensor.setRoi(requested[0], requested[1], requested[2], requested[3]);
    QCOMPARE(zq_stub::takeCalls("ZQ_API_SetROI"), TCalls{sent.toStdString()});
  }

  // A maximum that is no multiple of the step: no region ends beyond it.
  void regionNeverEndsBeyondAnUnalignedMaximum() {
    // 100 is 12 steps of 8 plus 4, and 45 is odd, so an aligned region can end at 96 and 44 at
    // most. Rounding up without a look at the maximum would give 104 or 46.
    zq_stub::state().mOutputs["ZQ_API_GetSensorMaxDimensions"] = {100, 45};
    zq_stub::state().mOutputs["ZQ_API_GetROI"] = {0, 100, 0, 45};
    SensorInterface& sensor = connected();
    // Steps of 3 and 7 share no factor with 8, so starts and widths take every remainder of the
    // alignment, from before the sensor to beyond its end. The fixed y of 40 and height of 9 would
    // end at 49, so the vertical clamp is at work on each turn too.
    for (int x = -10; x <= 110; x += 3) {
      for (int width = 0; width <= 120; width += 7) {
        zq_stub::state().mCalls.clear();
        (void)sensor.setRoi(x, width, 40, 9);
        const TCalls calls = zq_stub::takeCalls("ZQ_API_SetROI");
        // Checked before calls[0] is read below, and names the pair of values that failed.
        QVERIFY2(calls.size() == 1, qPrintable(QString("x %1 width %2").arg(x).arg(width)));
        int rx = 0, rw = 0, ry = 0, rh = 0;
        // A result of 4 means that all four numbers were parsed. With fewer, the checks below
        // would judge the zeros from the initialization.
        QCOMPARE(std::sscanf(calls[0].c_str(), "ZQ_API_SetROI(%d, %d, %d, %d)", &rx, &rw, &ry, &rh),
                 4);
        QVERIFY2(rx >= 0 && rx % 8 == 0 && rw >= 8 && rw % 8 == 0 && rx + rw <= 100,
                 calls[0].c_str());
        QVERIFY2(ry % 2 == 0 && rh % 2 == 0 && ry + rh <= 45, calls[0].c_str());
      }
    }
  }

  void firmwareNamesMustFitTheSeries_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("series");
    QTest::addColumn<bool>("fits");
    // A plus image fits only a plus series, and a plain image only a plain one. Case, spaces and
    // underscores do not count, so "update_ORVO_340.swu" fits " ORVO  340 ". For a series the
    // check does not know, every name passes.
    QTest::newRow("plus image, plain 340") << "update_orvo340_plus.swu"
                                           << "ORVO 340" << false;
    QTest::newRow("plus image, 340+") << "update_orvo340_plus.swu"
                                      << "ORVO 340+" << true;
    QTest::newRow("plain image, 340+") << "update_ORVO_340.swu"
                                       << "ORVO340+" << false;
    QTest::newRow("plain image, 340") << "update_ORVO_340.swu"
                                      << " ORVO  340 " << true;
    QTest::newRow("310 image, 320") << "orvo310.swu"
                                    << "ORVO 320" << false;
    QTest::newRow("unknown series") << "update_orvo340_plus.swu"
                                    << "XYZ" << true;
  }
  void firmwareNamesMustFitTheSeries() {
    QFETCH(QString, file);
    QFETCH(QString, series);
    QFETCH(bool, fits);
    // No connect is needed, as the check depends only on its two arguments.
    const SensorInterface sensor("6.0.13.15", QString());
    QCOMPARE(sensor.firmwareSeriesCheck(file, series), fits);
  }

  // A mismatched image is sent only when the question is answered yes.
  void aMismatchedFirmwareImageAsksFirst() {
    SensorInterface& sensor = connected();  // series ORVO340
    QStringList asked;
    // Makes a callback that records each question and gives a fixed answer. The inner function
    // takes aYes by value because the parameter is gone once the outer one returns; the list is
    // shared by reference and outlives every callback.
    auto answer = [&asked](bool aYes) {
      return [&asked, aYes](const QString& aFile, const QString& aSeries) {
        asked << aFile + " " + aSeries;
        return aYes;
      };
    };
    QCOMPARE(sensor.updateFirmware("/tmp/update_orvo340_plus.swu", answer(false)), -10);
    // Without a callback nobody can agree, so a mismatch counts as refused, with the same code as
    // a plain no.
    QCOMPARE(sensor.updateFirmware("/tmp/update_orvo340_plus.swu"), -10);
    QVERIFY(zq_stub::takeCalls("ZQ_API_UpdateSensorFirmware").empty());
    QCOMPARE(sensor.updateFirmware("/tmp/update_orvo340_plus.swu", answer(true)), 0);
    QCOMPARE(zq_stub::takeCalls("ZQ_API_UpdateSensorFirmware"),
             TCalls{"ZQ_API_UpdateSensorFirmware(/tmp/update_orvo340_plus.swu)"});
    // Two questions for three updates, since the one without a callback asked nobody. The question
    // names the file without its folder.
    QCOMPARE(asked,
             QStringList({"update_orvo340_plus.swu ORVO340", "update_orvo340_plus.swu ORVO340"}));
    asked.clear();
    // The callback would say no, so the 0 by itself already shows that a matching image is sent
    // without asking.
    QCOMPARE(sensor.updateFirmware("/tmp/update_orvo340.swu", answer(false)), 0);
    QVERIFY(asked.isEmpty());
  }

  void loadingAParameterSetRereadsModeAndCount() {
    SensorInterface& sensor = connected();
    QSignalSpy modes(&sensor, &SensorInterface::acquisitionModeChanged);
    QSignalSpy counts(&sensor, &SensorInterface::numberOfProfilesToCaptureChanged);
    // 6 is the library's number for ZIL, so reading it back must give mode 3. The sensor was
    // connected in PIL, which makes the change visible.
    zq_stub::state().mOutputs["ZQ_API_GetImageAcquisitionType"] = {6};
    QCOMPARE(sensor.loadParameterSet("/tmp/set.json"), 0);
    TCalls calls = zq_stub::takeCalls("");
    QVERIFY(contains(calls, "ZQ_API_LoadParameterSetFromFile(/tmp/set.json)"));
    QVERIFY(contains(calls, "ZQ_API_SendParameterSetToSensor()"));
    QCOMPARE(int(sensor.getAcquisitionMode()), 3);
    QCOMPARE(modes.last().at(0).toInt(), 3);
    QCOMPARE(counts.last().at(0).toInt(), 777);

    // A file that cannot be loaded: its code, nothing sent, the values read back all the same.
    zq_stub::state().mStatus["ZQ_API_LoadParameterSetFromFile"] = -8;
    // The library number 99 belongs to no known mode and is read back as mode 5.
    zq_stub::state().mOutputs["ZQ_API_GetImageAcquisitionType"] = {99};
    QCOMPARE(sensor.loadParameterSet("/tmp/none.json"), -8);
    calls = zq_stub::takeCalls("");
    QVERIFY(!contains(calls, "ZQ_API_SendParameterSetToSensor()"));
    QCOMPARE(int(sensor.getAcquisitionMode()), 5);
    // One signal for each load, the failed one included, so views follow what the sensor reports
    // even when the file was not usable.
    QCOMPARE(modes.count(), 2);
    QCOMPARE(counts.count(), 2);
  }

  // Each sensor has a file of its own, named by series and serial number; one without a serial
  // number gets none, and a missing file sends nothing.
  void eachSensorKeepsItsOwnParameterSet() {
    QTemporaryDir folder;
    SensorInterface& sensor = connected();
    const QString file = sensor.ownParameterSetFile(folder.path());
    // The space and the slash of "SN 42/7" both become underscores. A slash left in the name would
    // point into a subfolder.
    QCOMPARE(file, folder.filePath("sensorParameters_ORVO340_SN_42_7.json"));
    // A missing file is found before the library is asked, so no load is recorded.
    QCOMPARE(sensor.loadOwnParameterSet(folder.path()), -8);
    QVERIFY(zq_stub::takeCalls("ZQ_API_LoadParameterSet").empty());
    QCOMPARE(sensor.saveOwnParameterSet(folder.path()), 0);
    QCOMPARE(zq_stub::takeCalls("ZQ_API_SaveParameterSet"),
             TCalls{"ZQ_API_SaveParameterSet(" + file.toStdString() + ")"});
    // The save above was only recorded by the stub, so the test creates the file itself. It can
    // stay empty, because it only has to exist.
    QFile written(file);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.close();
    QCOMPARE(sensor.loadOwnParameterSet(folder.path()), 0);
    QCOMPARE(zq_stub::takeCalls("ZQ_API_LoadParameterSet"),
             TCalls{"ZQ_API_LoadParameterSetFromFile(" + file.toStdString() + ")"});

    // A serial number made of path parts must not lead out of the folder, so the resulting file
    // has to lie directly in it.
    zq_stub::state().mTexts["ZQ_API_GetSensorSerialNumber"] = "../../etc";
    // From here on the reference "sensor" is no longer valid, because connected() has replaced the
    // object behind it.
    SensorInterface& other = connected();
    QCOMPARE(QFileInfo(other.ownParameterSetFile(folder.path())).dir().path(), folder.path());
    zq_stub::state().mTexts["ZQ_API_GetSensorSerialNumber"] = "";
    SensorInterface& anonymous = connected();
    QVERIFY(anonymous.ownParameterSetFile(folder.path()).isEmpty());
    // Saving without a file name of its own answers -8, the same code as loading a missing file.
    QCOMPARE(anonymous.saveOwnParameterSet(folder.path()), -8);
  }

  // Only the newest live image waits.
  void liveImagesKeepOnlyTheNewest() {
    SensorInterface& sensor = connected(SensorInterface::AcquisitionModeLiveImage);
    QSignalSpy ready(&sensor, &SensorInterface::liveImageReady);
    for (uint8_t value : {1, 2, 3}) {
      // The pixels go out of scope with each turn, before the image is read below. The sensor
      // therefore has to hold a copy and not the library's pointer.
      const std::vector<uint8_t> pixels(4 * 3, value);
      std::thread worker([&] {
        // The wrapper hands over width (4) before height (3).
        sensor.onLiveImageReady(sensor.getSensor(), ImageDataType_LiveImage, 0, 4, 3,
                                pixels.data());
      });
      worker.join();
    }
    QCOMPARE(ready.count(), 3);
    QCOMPARE(ready.last().at(0).toInt(), 3);
    const auto image = sensor.getLiveImageData();
    QVERIFY(image.has_value());
    QCOMPARE(image->width, 4);
    QCOMPARE(image->height, 3);
    QCOMPARE(image->pixels, std::vector<uint8_t>(12, 3));
    // Reading takes the image out, so it is handed over once and a second read finds nothing.
    QVERIFY(!sensor.getLiveImageData().has_value());
  }

  // 150 blocks without a pop: 100 wait, 100 signals, 50 counted as dropped; then FIFO pops.
  void profileBlocksStopQueueingAtTheCap() {
    SensorInterface& sensor = connected();
    QCOMPARE(sensor.startAcquisition(0), 1);
    QSignalSpy ready(&sensor, &SensorInterface::profileImageReady);
    // Even blocks carry all planes and odd ones only the profile, so both kinds wait in one queue
    // and the pops below must keep them apart.
    for (int i = 0; i < 150; ++i) deliverPIL(sensor, 2, 3, uint16_t(i), i % 2 == 0);
    QCOMPARE(ready.count(), 100);
    // The signal carries a running total of profiles: 100 queued blocks of 2 make 200.
    QCOMPARE(ready.last().at(0).toInt(), 200);
    // Received counts profiles, dropped blocks included: 150 x 2 = 300. Dropped counts blocks: 150
    // - 100 = 50.
    QCOMPARE(sensor.getReceivedCount(), 300);
    QCOMPARE(sensor.getDroppedCount(), 50);
    SensorInterface::PILZILData first = sensor.getPILZILData();
    QCOMPARE(first.profileCount, 2);
    QCOMPARE(first.width, 3);
    QCOMPARE(first.profile, plane(2, 3, 0));
    QCOMPARE(first.intensity, plane(2, 3, 1));
    SensorInterface::PILZILData second = sensor.getPILZILData();
    QCOMPARE(second.profile, plane(2, 3, 1));
    QVERIFY(second.intensity.empty());
    QVERIFY(second.laserLineThickness.empty());
    // At the cap the new block is dropped and not the oldest, so blocks 0 to 99 remain in order.
    for (int i = 2; i < 100; ++i) QCOMPARE(sensor.getPILZILData().profile.front(), uint16_t(i));
    // Popping from an empty queue answers an empty block at once instead of waiting. Callers
    // recognize it by a profileCount of 0.
    const SensorInterface::PILZILData empty = sensor.getPILZILData();
    QVERIFY(empty.profile.empty() && empty.intensity.empty() && empty.width == 0 &&
            empty.profileCount == 0);
    // A start empties what is left and counts anew.
    deliverPIL(sensor, 2, 3, 7);
    QCOMPARE(sensor.startAcquisition(0), 1);
    QCOMPARE(sensor.getPILZILData().profileCount, 0);
    QCOMPARE(sensor.getReceivedCount(), 0);
  }

  // A block given back lends its buffers to the next ones, which carry only their own samples:
  // a smaller block fits the larger buffers, an absent plane comes out empty, not stale.
  void givenBackBlocksAreFilledAgain() {
    SensorInterface& sensor = connected();
    QCOMPARE(sensor.startAcquisition(0), 1);
    deliverPIL(sensor, 4, 3, 5);
    SensorInterface::PILZILData large = sensor.getPILZILData();
    // Moving a vector hands over its memory, so this address identifies the buffer on its way
    // through the sensor and back.
    const uint16_t* buffer = large.profile.data();
    sensor.recyclePILZILData(std::move(large));
    // The given-back buffer had room for 4 x 3 = 12 samples and this block needs 6, so it fits
    // without a new allocation and the address stays the same.
    deliverPIL(sensor, 2, 3, 9, false);
    SensorInterface::PILZILData small = sensor.getPILZILData();
    QCOMPARE(small.profile.data(), buffer);
    QCOMPARE(small.profileCount, 2);
    QCOMPARE(small.width, 3);
    QCOMPARE(small.profile, plane(2, 3, 9));
    QVERIFY(small.intensity.empty() && small.laserLineThickness.empty());
    sensor.recyclePILZILData(std::move(small));
    // The planes come back with the next block that has them.
    deliverPIL(sensor, 1, 3, 2);
    SensorInterface::PILZILData full = sensor.getPILZILData();
    QCOMPARE(full.profile.data(), buffer);
    QCOMPARE(full.intensity, plane(1, 3, 3));
    QCOMPARE(full.laserLineThickness, plane(1, 3, 3));
    // Past the cap the block is dropped and its buffers kept; the queued ones keep their own
    // samples, also the first, which went into the given-back buffers.
    sensor.recyclePILZILData(std::move(full));
    // Runs up to and including the cap, so exactly one block is too many.
    for (int i = 0; i <= int(SensorInterface::sQueueCap); ++i)
      deliverPIL(sensor, 1, 3, uint16_t(i));
    QCOMPARE(sensor.getDroppedCount(), 1);
    for (int i = 0; i < int(SensorInterface::sQueueCap); ++i) {
      // If the dropped block had been written into a buffer that a queued block still uses, one of
      // these planes would show the wrong value.
      QCOMPARE(sensor.getPILZILData().profile, plane(1, 3, uint16_t(i)));
    }
  }

  // The block that carries the count to or past the limit ends the acquisition, once.
  void theProfileLimitEndsTheAcquisition_data() {
    QTest::addColumn<int>("blockProfiles");
    QTest::addColumn<int>("stoppingBlock");
    QTest::newRow("blocks divide the limit") << 250 << 4;
    // Three blocks of 300 make 900, still below 1000; the fourth brings 1200 and ends the
    // acquisition. The limit need not be met exactly.
    QTest::newRow("blocks pass the limit") << 300 << 4;
    QTest::newRow("one block beyond") << 5000 << 1;
  }
  void theProfileLimitEndsTheAcquisition() {
    QFETCH(int, blockProfiles);
    QFETCH(int, stoppingBlock);
    SensorInterface& sensor = connected();
    QCOMPARE(sensor.startAcquisition(1000), 1);
    // Attached after the start, because a start sends this signal too and only the one from the
    // stop is to be counted.
    QSignalSpy changes(&sensor, &SensorInterface::acquisitionChanged);
    zq_stub::state().mCalls.clear();
    // Goes on past the stopping block in every row, since deliveries after the limit must not stop
    // the library again.
    for (int block = 1; block <= 6; ++block) {
      deliverPIL(sensor, blockProfiles, 2, 0);
      // No events have been processed at this point, so a recorded stop was made on the delivering
      // thread, within the delivery itself.
      const std::size_t stops = zq_stub::takeCalls("ZQ_API_StopAcquisition").size();
      QCOMPARE(stops, std::size_t(block == stoppingBlock ? 1 : 0));
    }
    // The rest of the stop reaches this thread queued.
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 5000);
    QCOMPARE(changes.at(0).at(0).toBool(), false);
    QVERIFY(!sensor.acquisitionActive());
  }

  // Connected on the connect thread, the object then lives on this one: the end of an
  // acquisition at its limit arrives here.
  void aSensorConnectedElsewhereEndsItsAcquisitionHere() {
    std::unique_ptr<SensorInterface> sensor;
    std::thread connecting([&sensor, this] {
      sensor = std::make_unique<SensorInterface>("6.0.13.15", QString(), mClock.clock());
      (void)sensor->connectSensor(0, "127.0.0.2", 40, SensorInterface::AcquisitionModePIL, nullptr,
                                  60);
    });
    connecting.join();
    // A QObject belongs to the thread that creates it unless it is moved, and that thread has
    // ended here. Queued calls to the sensor or its container would then never run, so both must
    // belong to this thread.
    QCOMPARE(sensor->thread(), QThread::currentThread());
    QCOMPARE(sensor->getDataContainer()->thread(), QThread::currentThread());
    QSignalSpy changes(sensor.get(), &SensorInterface::acquisitionChanged);
    QCOMPARE(sensor->startAcquisition(100), 1);
    deliverPIL(*sensor, 100, 2, 0);
    // Two signals, because this spy was attached before the start: one for the start and one for
    // the end at 100 profiles.
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, 5000);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
    QVERIFY(!sensor->acquisitionActive());
  }

  // A loss the library reports (on its worker) ends the running acquisition and is told once,
  // the return once; the host's own disconnect gives the same message and is no loss.
  void aLossEndsTheAcquisitionAndTheHostsDisconnectIsNone() {
    SensorInterface& sensor = connected();
    QSignalSpy states(&sensor, &SensorInterface::connectionStateChanged);
    QSignalSpy changes(&sensor, &SensorInterface::acquisitionChanged);
    QCOMPARE(sensor.startAcquisition(0), 1);
    std::thread lost([&sensor] {
      // Reported twice on purpose, as the repeat must not be told again.
      sensor.onConnectionState(false);
      sensor.onConnectionState(false);
    });
    lost.join();
    QVERIFY(sensor.isConnectionLost());
    // The report came from another thread, so the signal arrives only once this thread handles its
    // events, which QTRY_COMPARE does while it waits.
    QTRY_COMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).toBool(), false);
    QVERIFY(!sensor.acquisitionActive());
    QCOMPARE(changes.last().at(0).toBool(), false);
    std::thread back([&sensor] { sensor.onConnectionState(true); });
    back.join();
    QTRY_COMPARE(states.count(), 2);
    QCOMPARE(states.at(1).at(0).toBool(), true);
    QVERIFY(!sensor.isConnectionLost());

    QCOMPARE(sensor.disconnectSensor(), 0);
    sensor.onConnectionState(false);
    // Lets anything queued run now. Otherwise the unchanged count below could just mean that a
    // signal had not arrived yet.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!sensor.isConnectionLost());
    QCOMPARE(states.count(), 2);
  }

  // A stop posted at the limit does not end an acquisition started after it.
  void aLateLimitStopLeavesANewAcquisitionRunning() {
    SensorInterface& sensor = connected();
    QCOMPARE(sensor.startAcquisition(100), 1);
    // The delivery reaches the limit and posts the rest of the stop to this thread. No events run
    // before the next start, so that stop is still pending when the new acquisition begins.
    deliverPIL(sensor, 100, 2, 0);
    QCOMPARE(sensor.startAcquisition(0), 1);
    QSignalSpy changes(&sensor, &SensorInterface::acquisitionChanged);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // The pending stop has been handled by now. It must recognize that it belongs to the earlier
    // acquisition, or the new one would end without a cause.
    QVERIFY(sensor.acquisitionActive());
    QCOMPARE(changes.count(), 0);
  }

  // Several library threads deliver at once while this thread pops and gives the blocks back:
  // every block is popped, left queued or counted as dropped, each queued one announced and
  // whole (one thread's samples only, though its buffers went round), and the limit stops once.
  void concurrentDeliveriesAreAccountedFor() {
    SensorInterface& sensor = connected();
    constexpr int sThreads = 4;
    constexpr int sBlocks = 500;
    constexpr int sProfiles = 10;
    // 4 threads x 500 blocks x 10 profiles make 20,000, so the limit of 7000 is passed in the
    // middle and deliveries go on after the stop.
    QCOMPARE(sensor.startAcquisition(7000), 1);
    zq_stub::state().mCalls.clear();
    std::atomic<int> announced{0};
    // A direct connection counts on the thread that sends the signal, hence the atomic counter.
    // Queued signals would not be counted, as this test runs no event loop.
    connect(
        &sensor, &SensorInterface::profileImageReady, this, [&announced](int) { ++announced; },
        Qt::DirectConnection);
    std::atomic<int> running{sThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < sThreads; ++t) {
      // The thread number is captured by value because the loop changes t while the workers run.
      // It is also the value of all samples, so a block mixed from two threads is noticed.
      workers.emplace_back([&sensor, &running, t] {
        const std::vector<uint16_t> profile = plane(sProfiles, 16, uint16_t(t));
        for (int b = 0; b < sBlocks; ++b) {
          sensor.onPILReady(sensor.getSensor(), ImageDataType_Profile, 0, sProfiles, 16,
                            profile.data(), nullptr, nullptr, 0, nullptr);
        }
        // Counted down after the thread's last delivery, so at 0 nothing more arrives, though
        // blocks may still be queued.
        --running;
      });
    }
    int torn = 0;
    const auto popOne = [&sensor, &torn] {
      SensorInterface::PILZILData block = sensor.getPILZILData();
      // An empty queue gives a profileCount of 0, which ends the popping without being taken for a
      // torn block.
      if (block.profileCount != sProfiles) return false;
      const std::vector<uint16_t>& samples = block.profile;
      // The size is checked first, so front() is never called on an empty vector.
      if (samples.size() != std::size_t(sProfiles) * 16 ||
          std::count(samples.begin(), samples.end(), samples.front()) != long(samples.size())) {
        ++torn;
      }
      sensor.recyclePILZILData(std::move(block));
      return true;
    };
    int popped = 0;
    while (running.load() > 0) {
      if (popOne()) ++popped;
    }
    for (std::thread& worker : workers) worker.join();
    int left = 0;
    while (popOne()) ++left;
    QCOMPARE(torn, 0);
    // Each of the 2000 blocks must end up in exactly one of the three groups. A lost block makes
    // the sum too small, one counted twice too large.
    QCOMPARE(popped + left + sensor.getDroppedCount(), sThreads * sBlocks);
    QCOMPARE(announced.load(), popped + left);
    // Dropped blocks and those after the limit count as received too, so the total is the full
    // 20,000.
    QCOMPARE(sensor.getReceivedCount(), sThreads * sBlocks * sProfiles);
    QCOMPARE(zq_stub::takeCalls("ZQ_API_StopAcquisition").size(), std::size_t(1));
  }

  void theRateFollowsTheLastBlock() {
    SensorInterface& sensor = connected();
    QCOMPARE(sensor.startAcquisition(0), 1);
    QCOMPARE(sensor.getFrequencyCalculated(), 0.0);
    deliverPIL(sensor, 50, 2, 0);
    // The rate is the last block's profiles over the time since the block before: 200 in 0.1 s is
    // 2000 per second. Using the first block's 50 would give 500.
    mClock.advanceMs(100);
    deliverPIL(sensor, 200, 2, 0);
    QCOMPARE(sensor.getFrequencyCalculated(), 2000.0);
    (void)sensor.stopAcquisition();
    // A stopped sensor has no rate, so the last value must not linger.
    QCOMPARE(sensor.getFrequencyCalculated(), 0.0);
  }

  void pointCloudsCarryTheirMetadataWord() {
    SensorInterface& sensor = connected(SensorInterface::AcquisitionModePointCloud);
    QSignalSpy ready(&sensor, &SensorInterface::pointCloudReady);
    const std::vector<ZQ_3DPOINT> points = {{1, 2, 3}, {4, 5, 6}};
    // Two words, 8 bytes in all, of which only the first is expected in the data. The last
    // delivery below claims 2 bytes, less than one 4-byte word, although the pointer is valid.
    const int32_t metadata[2] = {1234, 5};
    std::thread worker([&] {
      sensor.onPointCloudReady(sensor.getSensor(), ImageDataType_PointCloud, 2, 1, points.data(),
                               nullptr, nullptr, nullptr, nullptr, sizeof(metadata), metadata);
      sensor.onPointCloudReady(sensor.getSensor(), ImageDataType_PointCloud, 2, 1, points.data(),
                               nullptr, nullptr, nullptr, nullptr, 0, nullptr);
      // A size too small for a word: the word is not read.
      sensor.onPointCloudReady(sensor.getSensor(), ImageDataType_PointCloud, 0, 1, nullptr, nullptr,
                               nullptr, nullptr, nullptr, 2, metadata);
    });
    worker.join();
    // The cloud without points is queued and announced as well.
    QCOMPARE(ready.count(), 3);
    SensorInterface::PointCloudData first = sensor.getPointCloudData();
    QCOMPARE(first.metadataWord, 1234);
    QCOMPARE(first.points.size(), std::size_t(2));
    QCOMPARE(first.points[1].z, 6.0F);
    QCOMPARE(sensor.getPointCloudData().metadataWord, 0);
    // This pops the third cloud, whose word was too short to be read. The queue is then empty, so
    // the next line checks the answer to an empty queue.
    QCOMPARE(sensor.getPointCloudData().metadataWord, 0);
    QCOMPARE(sensor.getPointCloudData().profileCount, 0);
  }

  // Sizes the library could never mean are refused on its thread instead of throwing there.
  void impossibleSizesAreRefused() {
    SensorInterface& sensor = connected();
    QSignalSpy profiles(&sensor, &SensorInterface::profileImageReady);
    QSignalSpy images(&sensor, &SensorInterface::liveImageReady);
    // An exception that leaves a thread's function ends the whole program. A negative count turned
    // into a vector size would cause one, so bad sizes have to be refused before anything is
    // allocated.
    std::thread worker([&] {
      sensor.onPILReady(sensor.getSensor(), ImageDataType_Profile, 0, -1, 2048, nullptr, nullptr,
                        nullptr, 0, nullptr);
      sensor.onZILReady(sensor.getSensor(), ImageDataType_ZMap, 10, -3, 0, 0, nullptr, nullptr,
                        nullptr, 0, 0, nullptr);
      // The sizes are plausible here, but the pixels are null.
      sensor.onLiveImageReady(sensor.getSensor(), ImageDataType_LiveImage, 0, 640, 480, nullptr);
    });
    worker.join();
    QCOMPARE(profiles.count(), 0);
    QCOMPARE(images.count(), 0);
    // Refused blocks do not count as received either, so they cannot bring an acquisition closer
    // to its limit.
    QCOMPARE(sensor.getReceivedCount(), 0);
  }
};

// Creates a QCoreApplication without a GUI, which is enough for the queued signals the tests wait
// for. The moc file is included afterwards because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(SensorInterfaceTest)
#include "zq_sensor_interface_test.moc"
