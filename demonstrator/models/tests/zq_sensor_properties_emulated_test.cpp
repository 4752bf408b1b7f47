// The parameter panel end to end: edits reach an emulated sensor through the C interface and the
// panel shows what the library reads back.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "zq/models/zq_data_container.h"
#include "zq/models/zq_sensor_interface.h"
#include "zq/models/zq_sensor_properties.h"
#include "zq_api.h"
#include "zq_emulated_sensor.h"
#include "zq_panel_edits.h"
#include "zq_qtest_sanitizer.h"

namespace {

using zq_test::edit;
using zq_test::valueOf;

// Accepts every library status and drops it; the tests watch the terminalPrint signal instead.
int onStatus(ZQSensor*, MessageType, SubMessageType, int, char*) { return 0; }

// The debug lines of the mapping, to see whether it paused an acquisition.
QStringList& debugLines() {
  // A message handler is a plain function and can carry no state, so the recorder, the handler and
  // logged() share this one list.
  static QStringList sLines;
  return sLines;
}

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& aText) {
  debugLines().append(aText);
}

// Records the message log while it lives.
struct SMessageRecorder {
  // Clearing first keeps lines of an earlier recording from satisfying this test's checks.
  SMessageRecorder() {
    debugLines().clear();
    qInstallMessageHandler(recordMessage);
  }
  // A null handler brings back Qt's default one. The lines stay in the list, so logged() can still
  // be asked after the recorder is gone.
  ~SMessageRecorder() { qInstallMessageHandler(nullptr); }
};

// Matches a part of a line, so text around the wanted words does not matter.
bool logged(const QString& aText) {
  for (const QString& line : debugLines()) {
    if (line.contains(aText)) return true;
  }
  return false;
}

}  // namespace

// One emulated sensor and one connection serve all the slots, which QTest runs in the order of
// declaration. Settings left by one test are the starting point of the next, so a new or moved
// test must keep its edits real changes and leave no refused row behind.
class SensorPropertiesEmulatedTest : public QObject {
  Q_OBJECT

 private:
  // Declared first and so destroyed last: the emulator's log and model, and the preset files, live
  // in this folder.
  QTemporaryDir mFolder;
  zq_test::CEmulatedSensor mEmulator;
  std::unique_ptr<SensorInterface> mSensor;
  // Taken from mSensor once it is connected and not deleted here; neither this nor mPanel may be
  // used after cleanupTestCase resets mSensor.
  ZQSensor* mRecord = nullptr;
  DataContainer* mPanel = nullptr;

  // The emulated sensor's log of the writes it took.
  QString persistentWrites() {
    // The whole log is read afresh on each call. An unreadable log gives an empty string, which a
    // "does not contain" check alone would accept; the address test therefore also looks for
    // writes that must be present.
    QFile log(mFolder.filePath("emulator.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(mFolder.isValid());
    // Relative paths depend on this: the emulator's "model.json" below, and the
    // "./ZQ_API/zq_parameter_sets" folder in which presets are looked up.
    QVERIFY(QDir::setCurrent(mFolder.path()));
    QFile model("model.json");
    QVERIFY(model.open(QIODevice::WriteOnly));
    // The size gives the full region of 1280 x 1024 that later checks expect, and the name yields
    // the series "ORVO340", which also selects the preset folder.
    model.write(R"({"widthMax": 1280, "heightMax": 1024, "modelName": "ORVO 340.020"})");
    // Flushes the JSON to disk before the emulator, a reader of its own, opens it.
    model.close();
    QVERIFY(mEmulator.start(ZQ_ORVO_EMULATOR, "127.0.0.2", 40,
                            {"--model", "model.json", "--log-level", "debug"},
                            mFolder.filePath("emulator.log")));
    QCOMPARE(ZQ_API_Initalize(&onStatus), 0);
    mSensor = std::make_unique<SensorInterface>("6.0.13.15", mFolder.path());
    QCOMPARE(mSensor->connectSensor(0, "127.0.0.2", 40, SensorInterface::AcquisitionModePIL,
                                    nullptr, 20),
             0);
    // Fetched after connecting, since both belong to the connected sensor.
    mRecord = mSensor->getSensor();
    mPanel = mSensor->getDataContainer();
    QVERIFY(mPanel != nullptr);
    QCOMPARE(mSensor->getSensorSeries(), std::string("ORVO340"));
    QCOMPARE(mPanel->getParameterAmount(), 63);
    QCOMPARE(valueOf(*mPanel, EParameter::RoiWidth), QString("1280"));
    QCOMPARE(valueOf(*mPanel, EParameter::RoiFull), QString("1"));
  }

  void cleanupTestCase() {
    // The sensor object goes before ZQ_API_Exit, so that its teardown still finds the library
    // running.
    mSensor.reset();
    (void)ZQ_API_Exit();
  }

  // Each edit reaches the sensor: the library's getter answers it, and the panel shows it after
  // a fresh read-back.
  void editsReachTheSensorAndAreShownAsReadBack() {
    // Runs over the table twice: first each edit is written and asked back from the library, then
    // one getActualState() refreshes the panel and all rows are compared again.
    ZQSensor* s = mRecord;
    QSignalSpy terminal(mSensor.get(), &SensorInterface::terminalPrint);
    // One output of a getter with several, as text ("failed" when the getter fails).
    auto roi = [s](int aPart) {
      return [s, aPart] {
        // aPart follows the getter's order of x, width, y, height, so RoiY is roi(2) and RoiWidth
        // roi(1).
        int v[4] = {};
        return ZQ_API_GetROI(s, &v[0], &v[1], &v[2], &v[3]) == 0 ? QString::number(v[aPart])
                                                                 : QString("failed");
      };
    };
    auto startTrigger = [s](int aPart) {
      return [s, aPart] {
        StartTriggerSource source{};
        bool enabled = false;
        TriggerEdgeMode edge{};
        if (ZQ_API_GetStartTrigger(s, &source, &enabled, &edge) != 0) return QString("failed");
        // The panel counts sources from 1 and the library from 0: panel "1" is library source 0.
        // The edge mode has the same number in both.
        const int v[3] = {source + 1, enabled ? 1 : 0, edge};
        return QString::number(v[aPart]);
      };
    };
    auto externalTrigger = [s](int aPart) {
      return [s, aPart] {
        int v[3] = {};
        TriggerEdgeMode edge{};
        if (ZQ_API_GetDataTriggerExternalTriggerParameters(s, &v[0], &v[1], &edge) != 0)
          return QString("failed");
        // The edge has its own enum type and cannot be filled in through an int pointer, so it is
        // copied into the array after the call.
        v[2] = edge;
        return QString::number(v[aPart]);
      };
    };
    auto zmap = [s](int aPart) {
      return [s, aPart] {
        float v[2] = {};
        return ZQ_API_GetZmapResolution(s, &v[0], &v[1]) == 0 ? QString::number(v[aPart])
                                                              : QString("failed");
      };
    };
    // mText is both what is typed and what mRead must return, so mRead converts library values to
    // the panel's numbering, and "failed" matches no row. The fractions used, such as 2.5 and
    // 0.25, are exact in binary and print back unchanged.
    const struct {
      EParameter mId;
      const char* mText;
      std::function<QString()> mRead;
    } rows[] = {
        {EParameter::ExposureTimeAmount, "2",
         [s] {
           int n = 0;
           return ZQ_API_GetNumberOfExposureTimes(s, &n) == 0 ? QString::number(n) : "failed";
         }},
        {EParameter::ExposureDurationValue, "250",
         [s] {
           // The panel's duration edits the first exposure time, hence index 0.
           double t = 0;
           return ZQ_API_GetExposureDuration(s, 0, &t) == 0 ? QString::number(t) : "failed";
         }},
        {EParameter::ExposureMergeMode, "3",
         [s] {
           MultipleExposureMergeModeType m{};
           return ZQ_API_GetMultiExposureMode(s, &m) == 0 ? QString::number(m) : "failed";
         }},
        {EParameter::ExposureMergeModeOptimalValue, "12",
         [s] {
           MultiExposureMergeModeOptimalValueType t{};
           unsigned v = 0;
           return ZQ_API_GetMultiExposureMergeModeOptimalValue(s, &t, &v) == 0 ? QString::number(v)
                                                                               : "failed";
         }},
        {EParameter::Gain, "3",
         [s] {
           // A gain whose enable flag is off counts as failed, even if the number is right.
           bool e = false;
           int g = 0;
           return ZQ_API_GetGain(s, &e, &g) == 0 && e ? QString::number(g) : "failed";
         }},
        {EParameter::ReflectionFilterAlgorithm, "2",
         [s] {
           bool e = false;
           int a = 0, p = 0;
           // One panel value covers two library ones: 0 is off, otherwise the algorithm plus 1, so
           // "2" means enabled with algorithm 1. Status values above 0 are accepted here too.
           return ZQ_API_GetReflectionFilter(s, &e, &a, &p) >= 0 ? QString::number(e ? a + 1 : 0)
                                                                 : "failed";
         }},
        {EParameter::RoiX, "640", roi(0)},
        {EParameter::RoiHeight, "512", roi(3)},
        {EParameter::TransportResolution, "2.5",
         [s] {
           float r = 0;
           return ZQ_API_GetTransportResolution(s, &r) == 0 ? QString::number(r) : "failed";
         }},
        {EParameter::TiltCorrectionPitch, "12.5",
         [s] {
           float d = 0;
           return ZQ_API_GetTiltCorrectionPitch(s, &d) == 0 ? QString::number(d) : "failed";
         }},
        {EParameter::StartTriggerState, "1", startTrigger(1)},
        {EParameter::DataTriggerMode, "1",
         [s] {
           DataTriggerMode m{};
           return ZQ_API_GetDataTriggerMode(s, &m) == 0 ? QString::number(m) : "failed";
         }},
        {EParameter::DataTriggerInternalFrequency, "500",
         [s] {
           int f = 0;
           return ZQ_API_GetDataTriggerInternalFrequency(s, &f) == 0 ? QString::number(f)
                                                                     : "failed";
         }},
        {EParameter::DataTriggerExternalSource, "1",
         [s] {
           DataTriggerSource src{};
           // The panel shows a two-way choice: every non-zero source reads as "1".
           return ZQ_API_GetDataTriggerExternalTriggerSource(s, &src) == 0
                      ? QString::number(src != 0)
                      : "failed";
         }},
        {EParameter::DataTriggerExternalDivider, "4", externalTrigger(0)},
        {EParameter::LaserPower, "0",
         [s] {
           bool on = false;
           return ZQ_API_GetLaserPower(s, &on) == 0 ? QString::number(on) : "failed";
         }},
        {EParameter::ExposureMergeModeOptimalType, "1",
         [s] {
           MultiExposureMergeModeOptimalValueType t{};
           unsigned v = 0;
           return ZQ_API_GetMultiExposureMergeModeOptimalValue(s, &t, &v) == 0 ? QString::number(t)
                                                                               : "failed";
         }},
        {EParameter::RoiWidth, "320", roi(1)},
        {EParameter::RoiY, "256", roi(2)},
        {EParameter::HorizontalBinning, "1",
         [s] {
           BinningMode m{};
           return ZQ_API_GetHorizontalBinning(s, &m) == 0 ? QString::number(m) : "failed";
         }},
        {EParameter::VerticalBinning, "1",
         [s] {
           BinningMode m{};
           return ZQ_API_GetVerticalBinning(s, &m) == 0 ? QString::number(m) : "failed";
         }},
        {EParameter::ZMapLateral, "0.5", zmap(0)},
        {EParameter::ZMapVertical, "0.25", zmap(1)},
        {EParameter::TiltCorrectionYaw, "-3.5",
         [s] {
           float d = 0;
           return ZQ_API_GetTiltCorrectionYaw(s, &d) == 0 ? QString::number(d) : "failed";
         }},
        {EParameter::StartTriggerSource, "1", startTrigger(0)},
        {EParameter::StartTriggerMode, "2", startTrigger(2)},
        {EParameter::DataTriggerExternalDelay, "9", externalTrigger(1)},
        {EParameter::DataTriggerExternalMode, "1", externalTrigger(2)},
        {EParameter::PrecidoMode, "1",
         [s] {
           int m = 0;
           return ZQ_API_GetPrecidoMode(s, &m) == 0 ? QString::number(m) : "failed";
         }},
        {EParameter::ClarivoEnable, "1",
         [s] {
           bool on = false;
           return ZQ_API_IsEnabledClarivo(s, &on) >= 0 ? QString::number(on) : "failed";
         }},
        {EParameter::Clarivo3DDataGenerationMode, "2",
         [s] {
           DataGeneration3DModeType m{};
           // Counted from 1 in the panel and from 0 in the library, as is the algorithm in the
           // next row: "2" stands for library value 1.
           return ZQ_API_GetClarivo3DDataGenerationMode(s, &m) == 0 ? QString::number(m + 1)
                                                                    : "failed";
         }},
        {EParameter::ClarivoAlgorithm, "2",
         [s] {
           ClarivoAlgorithmType a{};
           return ZQ_API_GetClarivoAlgorithm(s, &a) == 0 ? QString::number(a + 1) : "failed";
         }},
        {EParameter::PacketSize, "50",
         [s] {
           unsigned n = 0;
           return ZQ_API_GetPacketSize(s, &n) == 0 ? QString::number(n) : "failed";
         }},
        {EParameter::PacketTimeout, "700",
         [s] {
           unsigned t = 0;
           return ZQ_API_GetPacketTimeOut(s, &t) == 0 ? QString::number(t) : "failed";
         }},
    };
    for (const auto& row : rows) {
      const QString context = QString("%1 = %2").arg(EParameter(row.mId)._to_string(), row.mText);
      // Emptied for each row, so that the count of 1 below proves that this edit sent its own
      // parameter and no other.
      terminal.clear();
      edit(*mPanel, row.mId, row.mText);
      QVERIFY2(terminal.count() == 1, qPrintable(context));
      QVERIFY2(terminal.first().at(0).toString().endsWith("(Status: 0)"),
               qPrintable(context + ": " + terminal.first().at(0).toString()));
      QVERIFY2(row.mRead() == row.mText, qPrintable(context + ": read " + row.mRead()));
    }
    // Replaces the typed texts in the panel with what the sensor holds, so the next loop checks
    // the read-back and not the edits.
    mSensor->getSensorProperties()->getActualState();
    for (const auto& row : rows) {
      // Compared with a new read instead of mText: should a later row have altered an earlier
      // setting, the panel has to show the altered value.
      QVERIFY2(valueOf(*mPanel, row.mId) == row.mRead(),
               qPrintable(EParameter(row.mId)._to_string()));
    }
    QVERIFY(!mPanel->isParameterChanged());
    // One exposure time again: the second has no duration the sensor could start with.
    edit(*mPanel, EParameter::ExposureTimeAmount, "1");
    // A part of the sensor; the full region comes back in one switch.
    QCOMPARE(valueOf(*mPanel, EParameter::RoiWidth), QString("320"));
    // The table left a region 320 wide and 512 high, so the panel no longer reports the full one.
    QCOMPARE(valueOf(*mPanel, EParameter::RoiFull), QString("0"));
    edit(*mPanel, EParameter::RoiFull, "1");
    // Start values that differ from the full region, so outputs the getter left untouched could
    // not pass.
    int x = -1, w = 0, y = -1, h = 0;
    QCOMPARE(ZQ_API_GetROI(s, &x, &w, &y, &h), 0);
    QCOMPARE(QRect(x, y, w, h), QRect(0, 0, 1280, 1024));
    // The panel follows the switch without another getActualState(), and the origin kept by the
    // properties object returns from 640 to 0.
    QCOMPARE(valueOf(*mPanel, EParameter::RoiWidth), QString("1280"));
    QCOMPARE(mSensor->getSensorProperties()->getROIOriginX(), 0);
    terminal.clear();
    // The table left the gain at 3, so 4 goes in between to make 3 a change again.
    edit(*mPanel, EParameter::Gain, "4");
    edit(*mPanel, EParameter::Gain, "3");
    QCOMPARE(terminal.last().at(0).toString(), QString("Parameter 'Gain' set to: 3 - (Status: 0)"));
  }

  void aRefusedRowIsAppliedAgainOnTheNextChange() {
    QSignalSpy terminal(mSensor.get(), &SensorInterface::terminalPrint);
    // The library refuses this merge mode.
    edit(*mPanel, EParameter::ExposureMergeMode, "2");
    // Taken out of the spy, so the count after the next edit covers that edit alone.
    QCOMPARE(terminal.takeFirst().at(0).toString(),
             QString("Parameter 'ExposureMergeMode' set to: 2 - (Status: -5)"));
    QVERIFY(mPanel->isParameterChanged());
    // The refused merge mode is still pending, so this edit sends two parameters: the merge mode
    // first, failing again with -5, then the gain.
    edit(*mPanel, EParameter::Gain, "5");
    QCOMPARE(terminal.count(), 2);
    QCOMPARE(terminal.at(0).at(0).toString(),
             QString("Parameter 'ExposureMergeMode' set to: 2 - (Status: -5)"));
    QCOMPARE(terminal.at(1).at(0).toString(), QString("Parameter 'Gain' set to: 5 - (Status: 0)"));
    // A value the library accepts ends the retries; otherwise the edits of the following tests
    // would print an additional line.
    edit(*mPanel, EParameter::ExposureMergeMode, "1");
    QVERIFY(!mPanel->isParameterChanged());
  }

  void aRunningAcquisitionIsPausedAndResumedSilently() {
    // Held by pointer so that recording can end before the checks, whose messages then take the
    // normal way.
    auto recorder = std::make_unique<SMessageRecorder>();
    // With no acquisition running there is nothing to pause, so this edit must not log a stop.
    edit(*mPanel, EParameter::Gain, "6");
    const bool pausedWhileStopped = logged("Silently stopped acquisition");
    QSignalSpy terminal(mSensor.get(), &SensorInterface::terminalPrint);
    const int started = mSensor->startAcquisition(0);
    if (started != 1) recorder.reset();
    // Start and stop return 1 on success, unlike the library's 0. On failure the first terminal
    // line is shown; value() gives an empty one if there was none.
    QVERIFY2(started == 1, qPrintable(terminal.value(0).value(0).toString()));
    // Created after the start, so the start's own signal is not counted and a pause that is not
    // silent would raise the count above 1.
    QSignalSpy acquisition(mSensor.get(), &SensorInterface::acquisitionChanged);
    edit(*mPanel, EParameter::Gain, "2");
    // Results are kept and checked only after stopAcquisition(): a failing check leaves the
    // function at once and would leave the sensor streaming for the next tests.
    const bool paused = logged("Silently stopped acquisition");
    const bool resumed = logged("Silently restarting acquisition");
    // Running again: a second start is refused by the library.
    const int secondStart = ZQ_API_StartAcquisition(mRecord);
    QCOMPARE(mSensor->stopAcquisition(), 1);
    recorder.reset();
    QVERIFY(!pausedWhileStopped);
    QVERIFY(paused);
    QVERIFY(resumed);
    QCOMPARE(secondStart, -5);
    QCOMPARE(acquisition.count(), 1);  // only the final stop
    bool e = false;
    int g = 0;
    // Confirms that the edit made during the stream reached the sensor and survived the restart.
    QCOMPARE(ZQ_API_GetGain(mRecord, &e, &g), 0);
    QCOMPARE(g, 2);
  }

  void fluxinoWithoutFilesIsSwitchedOff() {
    QSignalSpy terminal(mSensor.get(), &SensorInterface::terminalPrint);
    // No test here supplies an flx-file, so the mode is refused and the panel falls back from "1"
    // to "0".
    edit(*mPanel, EParameter::FluxinoMode, "1");
    QCOMPARE(terminal.at(0).at(0).toString(), QString("Fluxino: No flx-files are available."));
    QCOMPARE(valueOf(*mPanel, EParameter::FluxinoMode), QString("0"));
  }

  void aPresetOfTheSeriesIsLoadedFromItsFolder() {
    auto recorder = std::make_unique<SMessageRecorder>();
    // The unreadable file shows up in the log with -8, not in the return value.
    const int missing =
        mSensor->getSensorProperties()->loadParameterSet(SensorProperties::Snapshot3D);
    recorder.reset();
    QCOMPARE(missing, 0);  // the held set is sent all the same
    // The series name forms both the folder "Pars_ORVO340" and the start of the file name.
    QVERIFY(
        logged("try to read parameter set from file:  ./ZQ_API/zq_parameter_sets/"
               "Pars_ORVO340/ORVO340_3D_Snapshot.par -8"));
    // A preset in the older fixed-size layout (the library saves only JSON, which a ".par" name
    // does not read): a zero image with gain 4.
    QVERIFY(QDir().mkpath("ZQ_API/zq_parameter_sets/Pars_ORVO340"));
    QFile preset("ZQ_API/zq_parameter_sets/Pars_ORVO340/ORVO340_Liveimage.par");
    QVERIFY(preset.open(QIODevice::WriteOnly));
    QByteArray image(309968, '\0');
    // The earlier tests left the gain at 2, so reading 4 from the sensor proves that this file was
    // loaded.
    image[277122] = 4;
    preset.write(image);
    // Written out in full before the library opens the file.
    preset.close();
    (void)mSensor->getSensorProperties()->loadParameterSet(SensorProperties::LiveImage2D);
    bool e = false;
    int g = 0;
    QCOMPARE(ZQ_API_GetGain(mRecord, &e, &g), 0);
    QCOMPARE(g, 4);
  }

  void theAddressChangeReachesTheSensorOnlyWhenValid() {
    QSignalSpy terminal(mSensor.get(), &SensorInterface::terminalPrint);
    // 300 exceeds the range of an address byte, and the next address has three parts instead of
    // four; both give -1006 and one terminal line.
    QCOMPARE(mSensor->setAddress("10.0.0.300", 40), -1006);
    QCOMPARE(mSensor->setAddress("1.2.3", 40), -1006);
    QCOMPARE(terminal.count(), 2);
    // Nothing in the log shows that the refusals came before any write to the sensor.
    QVERIFY(!persistentWrites().contains("GevPersistentIPAddress"));
    // The log shows the address as one decimal number: 127 * 16777216 + 9 = 2130706441.
    QCOMPARE(mSensor->setAddress("127.0.0.9", 3956), 0);
    // The sensor's own record of the writes: 127.0.0.9 is 0x7F000009.
    QVERIFY(persistentWrites().contains("write GevPersistentIPAddress = 2130706441"));
    QVERIFY(persistentWrites().contains("write GVCPPort = 3956"));
    // The connection stays on the current address.
    int x = 0, w = 0, y = 0, h = 0;
    QCOMPARE(ZQ_API_GetROI(mRecord, &x, &w, &y, &h), 0);
  }
};

int main(int argc, char** argv) {
  // Comes before the application object and the emulator, so both run inside the namespace. If it
  // cannot be entered, the program ends with 1 and no test runs.
  if (!zq_test::enterNetworkNamespace(argc, argv, ZQ_NETNS_RUN)) {
    std::fprintf(stderr, "cannot run %s\n", ZQ_NETNS_RUN);
    return 1;
  }
  QCoreApplication application(argc, argv);
  SensorPropertiesEmulatedTest test;
  // The result is the number of failed tests, so 0 reports success.
  return QTest::qExec(&test, argc, argv);
}
#include "zq_sensor_properties_emulated_test.moc"
