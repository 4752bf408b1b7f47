// The parameter panel's vocabulary and its mapping to the C interface, against a recording stub
// of the C interface.

#include "zq/models/zq_sensor_properties.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../zq_panel_edits.h"
#include "../zq_qtest_sanitizer.h"
#include "zq/models/zq_data_container.h"
#include "zq/models/zq_sensor_interface.h"
#include "zq_api_stub.h"

namespace {

using zq_test::edit;
using zq_test::valueOf;

using TCalls = std::vector<std::string>;

// A sensor of 1280 x 1024 with steps 8 x 2 whose region is (0, 1000, 0, 1024).
void scriptSensor() {
  // The recorded calls, scripted outputs and statuses live in state that every test shares. The
  // reset comes first so that a failure status or region scripted by one test cannot reach the
  // next, and so that it does not wipe the values set below.
  zq_stub::reset();
  auto& outputs = zq_stub::state().mOutputs;
  // Each entry is keyed by the name of a getter and lists its out-values in argument order; here
  // that is minimum, then maximum.
  outputs["ZQ_API_GetExposureDurationRange"] = {5.0, 500.0};
  outputs["ZQ_API_GetSensorMaxDimensions"] = {1280, 1024};
  outputs["ZQ_API_GetSensorGranularity"] = {8, 2};
  // The order is x start, width, y start, height, the same as in ZQ_API_SetROI. The width of 1000
  // is deliberately below the sensor's 1280, so a changed x start or width has to be fitted and
  // the result shows in the calls.
  outputs["ZQ_API_GetROI"] = {0, 1000, 0, 1024};
  // Type, then value. This getter and the ones below belong to settings that are written as a
  // group: changing one member reads the group first and sends the others back unchanged. The 7
  // therefore has to reappear when only the type is edited.
  outputs["ZQ_API_GetMultiExposureMergeModeOptimalValue"] = {0, 7};
  outputs["ZQ_API_GetZmapResolution"] = {0.25, 0.125};
  outputs["ZQ_API_GetStartTrigger"] = {0, 0, 1};
  outputs["ZQ_API_GetDataTriggerExternalTriggerParameters"] = {1, 0, 2};
}

// Used for failure messages only. Each call is followed by a separator, so an empty list gives an
// empty text.
std::string joined(const TCalls& aCalls) {
  std::string text;
  for (const std::string& call : aCalls) text += call + "; ";
  return text;
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row, so every
// run starts from the sensor of scriptSensor(). A test that needs other answers changes the stub
// first and calls build() afterwards, because the panel's ranges and values are read from the stub
// while it is built.
class SensorPropertiesTest : public QObject {
  Q_OBJECT

 private:
  // Its address is handed to SensorProperties. It is declared before mProperties because members
  // are destroyed in reverse order, which lets the record outlive the object pointing to it.
  ZQSensor mRecord{};
  std::unique_ptr<SensorProperties> mProperties;

  // Builds the panel from whatever the stub answers at this moment. The reads made while building
  // are dropped from the record, so a test afterwards compares only the calls its own edits
  // caused. The returned container is reached through mProperties, so fetch it again after another
  // build().
  DataContainer& build() {
    mProperties = std::make_unique<SensorProperties>(&mRecord, QStringLiteral("/tmp/export"));
    mProperties->initParameters(nullptr);
    zq_stub::state().mCalls.clear();
    return *mProperties->getDataContainer();
  }

 private slots:
  void init() { scriptSensor(); }
  void cleanup() { mProperties.reset(); }

  // The object is made directly, because build() passes a record and dereferences the container.
  // The arguments are valid in themselves: the region (0, 8, 0, 2) matches the steps 8 x 2 and the
  // address is well formed. The refusals therefore come from the missing sensor. setAddress
  // answers with -1006 where the setters answer with -5.
  void withoutSensorNothingIsBuiltOrSent() {
    SensorProperties properties(nullptr, QString());
    QVERIFY(!properties.initParameters(nullptr));
    QCOMPARE(properties.setParameter(EParameter::Gain, "3"), -5);
    QCOMPARE(properties.setRoi(0, 8, 0, 2), -5);
    QCOMPARE(properties.loadParameterSet(SensorProperties::LiveImage2D), -5);
    QCOMPARE(properties.setAddress("10.0.0.7", 40), -1006);
    QCOMPARE(properties.getROI(), QRect());
    QVERIFY(zq_stub::state().mCalls.empty());
  }

  void theParameterNamesComeFromTheirDeclaration() {
    QCOMPARE(QString(EParameter(EParameter::ParameterUndefined)._to_string()),
             QString("ParameterUndefined"));
    QCOMPARE(QString(EParameter(EParameter::MeanFilter_X)._to_string()), QString("MeanFilter_X"));
    QCOMPARE(QString(EParameter(EParameter::ParameterEnd)._to_string()), QString("ParameterEnd"));
    // The constants occupy the positions 0 to 55, so 56 is the first invalid one. By position the
    // lookup throws, by value the nothrow form returns an empty optional. Adding a constant moves
    // these limits and the row table of the panel test.
    QCOMPARE(EParameter::_from_index(55), EParameter::ParameterEnd);
    QVERIFY_EXCEPTION_THROWN(EParameter::_from_index(56), std::runtime_error);
    QVERIFY(!EParameter::_from_integral_nothrow(-1));
    QVERIFY(!EParameter::_from_integral_nothrow(56));
  }

  void thePanelHasItsSixtyThreeRowsInOrder() {
    DataContainer& panel = build();
    QCOMPARE(panel.getParameterCategory(), QStringList({"General", "Config", "Optivo", "Expert"}));
    // A -1 stands for a row that carries no parameter. There are 13 of them, which leaves 50
    // parameters in the 63 rows. The order is that of the panel and not numeric: 28 comes before
    // 27, and 16 appears only in the last category. The ids 0, 17, 18, 36, 37 and 55 have no row.
    const QVector<int> ids = {-1, 1,  2,  3,  4,  5,  6,  7,  8,  -1, 9,  10, 11, 12, 13, -1,
                              14, 15, -1, 19, 20, 21, 22, 23, 24, -1, 28, 27, 29, -1, 30, 31,
                              32, 33, 34, 35, -1, 38, -1, 39, -1, 40, 41, 42, 43, -1, 16, -1,
                              25, 26, -1, 44, 45, 46, 47, 48, 49, -1, 50, 51, 52, 53, 54};
    QCOMPARE(panel.getParameterAmount(), 63);
    QCOMPARE(panel.getParameterId(), ids);
    const QVector<int> categories = panel.getParameterCategoryId();
    // Rows 17 and 18 lie on either side of the border between General and Config. Rows 18, 36 and
    // 45 are -1 rows, each the first of its category, so inserting or removing a row above them
    // shifts these indices.
    QCOMPARE(categories[17], 0);
    QCOMPARE(categories[18], 1);
    QCOMPARE(categories[36], 2);
    QCOMPARE(categories[45], 3);
    const int selection = panel.getParameterIndex(EParameter::ExposureTimeSelection);
    QCOMPARE(panel.getEnum(selection), QStringList({"Exposure Duration 1", "Exposure Duration 2",
                                                    "Exposure Duration 3", "Exposure Duration 4"}));
    QCOMPARE(panel.getParameterValueMax()[selection], 4.0);
    const int roiX = panel.getParameterIndex(EParameter::RoiX);
    // The largest x start leaves room for one step of width: 1280 - 8 = 1272.
    QCOMPARE(panel.getParameterValueMax()[roiX], 1272.0);
    QCOMPARE(panel.getParameterStepSize()[roiX], 8.0);
    // The smallest height is one vertical step, not zero.
    QCOMPARE(panel.getParameterValueMin()[panel.getParameterIndex(EParameter::RoiHeight)], 2.0);
    QCOMPARE(panel.getParameterLabel()[panel.getParameterIndex(EParameter::ExposureDurationValue)],
             QString("Exposure Duration Value (µs)"));
    QCOMPARE(panel.getParameterEditable()[panel.getParameterIndex(EParameter::XEnhancement)], 0);
    QCOMPARE(valueOf(panel, EParameter::ExportPath), QString("/tmp/export"));
  }

  // Qt Test calls this before the test itself and then runs the test once per row. init() resets
  // the stub before each row, so the rows carry plain values and the test body does the scripting.
  void staticReadsFallBackWhenTheSensorCannotAnswer_data() {
    QTest::addColumn<int>("rangeStatus");
    QTest::addColumn<double>("reportedMax");
    QTest::addColumn<double>("shownMin");
    QTest::addColumn<double>("shownMax");
    // The upper limit is capped: 50000 becomes 10000, while the reported minimum of 5 is kept.
    QTest::newRow("capped") << 0 << 50000.0 << 5.0 << 10000.0;
    QTest::newRow("kept") << 0 << 500.0 << 5.0 << 500.0;
    // A reported maximum of zero makes the whole range unusable, so the minimum of 5 is dropped as
    // well and 0 to 10000 is shown.
    QTest::newRow("zero maximum") << 0 << 0.0 << 0.0 << 10000.0;
    // With a failed status the outputs are ignored, even though 5 and 500 would form a usable
    // range.
    QTest::newRow("failed") << -5 << 500.0 << 0.0 << 10000.0;
  }
  void staticReadsFallBackWhenTheSensorCannotAnswer() {
    QFETCH(int, rangeStatus);
    QFETCH(double, reportedMax);
    QFETCH(double, shownMin);
    QFETCH(double, shownMax);
    zq_stub::state().mStatus["ZQ_API_GetExposureDurationRange"] = rangeStatus;
    zq_stub::state().mOutputs["ZQ_API_GetExposureDurationRange"] = {5.0, reportedMax};
    // The geometry reads fail in every row, whatever the exposure range does. The fallbacks are an
    // origin of (960, 600), a width of 1920 and a step of 1, which allows every x start. All
    // statuses have to be set before build().
    zq_stub::state().mStatus["ZQ_API_GetSensorMaxDimensions"] = -5;
    zq_stub::state().mStatus["ZQ_API_GetSensorOrigin"] = -5;
    zq_stub::state().mStatus["ZQ_API_GetSensorGranularity"] = -5;
    DataContainer& panel = build();
    const int row = panel.getParameterIndex(EParameter::ExposureDurationValue);
    QCOMPARE(panel.getParameterValueMin()[row], shownMin);
    QCOMPARE(panel.getParameterValueMax()[row], shownMax);
    QCOMPARE(mProperties->getSensorOriginX(), 960);
    QCOMPARE(mProperties->getSensorOriginY(), 600);
    QCOMPARE(mProperties->getMaxDimensionX(), 1920);
    QCOMPARE(panel.getParameterStepSize()[panel.getParameterIndex(EParameter::RoiX)], 1.0);
  }

  void fluxinoFilesAreOfferedByNameIgnoringCase() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString previous = QDir::currentPath();
    // The fluxino folder is looked up relative to the working directory, so the switch has to
    // happen before build() lists the files.
    QVERIFY(QDir::setCurrent(folder.path()));
    QVERIFY(QDir().mkpath("ZQ_API/fluxino"));
    for (const char* name : {"b.flx", "A.flx", "c.flx", "d.txt"}) {
      QFile file(QString("ZQ_API/fluxino/") + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    DataContainer& panel = build();
    QCOMPARE(panel.getEnum(panel.getParameterIndex(EParameter::FluxinoMode)),
             QStringList({"Disabled", "A.flx", "b.flx", "c.flx"}));
    // The value is a position in the list above. "Disabled" holds position 0, so 2 selects b.flx;
    // d.txt takes no position because of its extension. The library receives the absolute path.
    edit(panel, EParameter::FluxinoMode, "2");
    QCOMPARE(
        zq_stub::takeCalls(""),
        TCalls({"ZQ_API_SetFluxinoConfiguration(" +
                QDir(folder.path()).absoluteFilePath("ZQ_API/fluxino/b.flx").toStdString() + ")"}));
    // The working directory belongs to the whole process, and the temporary folder is removed at
    // the end of this function. Without the switch back, later tests would run in a folder that no
    // longer exists.
    QDir::setCurrent(previous);
  }

  void fluxinoWithoutItsFileIsSwitchedOff() {
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    DataContainer& panel = build();
    QSignalSpy terminal(mProperties.get(), &SensorProperties::terminalPrint);
    // With no files at all, any position above 0 is refused. The refusal also switches the
    // function off in the sensor, which is the first of the two SetFluxino(false) calls expected
    // below.
    QCOMPARE(mProperties->setParameter(EParameter::FluxinoMode, "1"), -1023);
    QCOMPARE(terminal.takeFirst().at(0).toString(),
             QString("Fluxino: No flx-files are available."));
    QVERIFY(QDir().mkpath("ZQ_API/fluxino"));
    QFile file("ZQ_API/fluxino/only.flx");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // only.flx was created after build(), and the changed message shows that the folder is looked
    // at again when the value is set. The single file holds position 1, so 2 points past the end
    // of the list.
    QCOMPARE(mProperties->setParameter(EParameter::FluxinoMode, "2"), -1023);
    QCOMPARE(terminal.takeFirst().at(0).toString(),
             QString("Fluxino: Invalid file access. Set Fluxino to disabled."));
    QCOMPARE(valueOf(panel, EParameter::FluxinoMode), QString("0"));
    QCOMPARE(zq_stub::takeCalls(""),
             TCalls({"ZQ_API_SetFluxino(false)", "ZQ_API_SetFluxino(false)"}));
    QDir::setCurrent(previous);
  }

  // Every row, in panel order, reaches its export with the arguments of the mapping.
  void everyRowReachesItsExport() {
    DataContainer& panel = build();
    QSignalSpy terminal(mProperties.get(), &SensorProperties::terminalPrint);
    QSignalSpy binningX(mProperties.get(), &SensorProperties::binningXChanged);
    // The order of the rows matters. The region rows build on each other: x 600 leaves 1280 - 600
    // = 680 of the width, width 200 then fits, and width 1000 pushes x back to 1280 - 1000 = 280.
    // In the same way y 100 cuts the height to 1024 - 100 = 924. The exposure duration goes to
    // time 2 because the row before selected it. The other grouped settings start from the
    // scripted values each time, so an earlier row's change does not show in them.
    const struct {
      EParameter mId;
      // The text as the panel holds it, which is not always the number sent. For the reflection
      // filter 0 means off and 3 becomes algorithm 2; for the start trigger source 0 becomes -1;
      // for the external source 1 becomes 4 and 2 becomes 0.
      const char* mText;
      // The complete list of expected calls in order, including the reads before a grouped write
      // and the read after a region change. An empty list demands that the library is not touched.
      TCalls mCalls;
    } rows[] = {
        {EParameter::ExposureTimeAmount, "3", {"ZQ_API_SetNumberOfExposureTimes(3)"}},
        {EParameter::ExposureTimeSelection, "2", {"ZQ_API_GetExposureDuration(2)"}},
        {EParameter::ExposureDurationValue, "123.5", {"ZQ_API_SetExposureDuration(2, 123.5)"}},
        {EParameter::ExposureMergeMode, "3", {"ZQ_API_SetMultiExposureMode(3)"}},
        {EParameter::ExposureMergeModeOptimalType,
         "1",
         {"ZQ_API_GetMultiExposureMergeModeOptimalValue()",
          "ZQ_API_SetMultiExposureMergeModeOptimalValue(1, 7)"}},
        {EParameter::ExposureMergeModeOptimalValue,
         "9",
         {"ZQ_API_GetMultiExposureMergeModeOptimalValue()",
          "ZQ_API_SetMultiExposureMergeModeOptimalValue(0, 9)"}},
        {EParameter::Gain, "3", {"ZQ_API_SetGain(true, 3)"}},
        {EParameter::ReflectionFilterAlgorithm, "3", {"ZQ_API_SetReflectionFilter(true, 2, 0)"}},
        {EParameter::ReflectionFilterAlgorithm, "0", {"ZQ_API_SetReflectionFilter(false, 0, 0)"}},
        // From the region (0, 1000, 0, 1024); each edit fits only its own component.
        {EParameter::RoiX,
         "600",
         {"ZQ_API_GetROI()", "ZQ_API_SetROI(600, 680, 0, 1024)", "ZQ_API_GetROI()"}},
        {EParameter::RoiWidth,
         "200",
         {"ZQ_API_GetROI()", "ZQ_API_SetROI(600, 200, 0, 1024)", "ZQ_API_GetROI()"}},
        {EParameter::RoiWidth,
         "1000",
         {"ZQ_API_GetROI()", "ZQ_API_SetROI(280, 1000, 0, 1024)", "ZQ_API_GetROI()"}},
        {EParameter::RoiY,
         "100",
         {"ZQ_API_GetROI()", "ZQ_API_SetROI(280, 1000, 100, 924)", "ZQ_API_GetROI()"}},
        {EParameter::RoiHeight,
         "512",
         {"ZQ_API_GetROI()", "ZQ_API_SetROI(280, 1000, 100, 512)", "ZQ_API_GetROI()"}},
        {EParameter::RoiFull, "1", {"ZQ_API_SetROI(0, 1280, 0, 1024)", "ZQ_API_GetROI()"}},
        {EParameter::HorizontalBinning, "1", {"ZQ_API_SetHorizontalBinning(1)"}},
        {EParameter::VerticalBinning, "1", {"ZQ_API_SetVerticalBinning(1)"}},
        {EParameter::ZMapLateral,
         "0.5",
         {"ZQ_API_GetZmapResolution()", "ZQ_API_SetZmapResolution(0.5, 0.125)"}},
        {EParameter::ZMapVertical,
         "0.75",
         {"ZQ_API_GetZmapResolution()", "ZQ_API_SetZmapResolution(0.25, 0.75)"}},
        {EParameter::TransportResolution, "2.5", {"ZQ_API_SetTransportResolution(2.5)"}},
        {EParameter::XEnhancement, "1", {"ZQ_API_SetCalibrationDataXEnhancement(true)"}},
        {EParameter::TiltCorrectionPitch, "12.5", {"ZQ_API_SetTiltCorrectionPitch(12.5)"}},
        {EParameter::TiltCorrectionYaw, "-3.25", {"ZQ_API_SetTiltCorrectionYaw(-3.25)"}},
        {EParameter::StartTriggerState,
         "1",
         {"ZQ_API_GetStartTrigger()", "ZQ_API_SetStartTrigger(0, true, 1)"}},
        {EParameter::StartTriggerSource,
         "0",
         {"ZQ_API_GetStartTrigger()", "ZQ_API_SetStartTrigger(-1, false, 1)"}},
        {EParameter::StartTriggerMode,
         "2",
         {"ZQ_API_GetStartTrigger()", "ZQ_API_SetStartTrigger(0, false, 2)"}},
        {EParameter::DataTriggerMode, "2", {"ZQ_API_SetDataTriggerMode(2)"}},
        {EParameter::DataTriggerInternalFrequency,
         "500",
         {"ZQ_API_SetDataTriggerInternalFrequency(500)"}},
        {EParameter::DataTriggerExternalSource,
         "1",
         {"ZQ_API_SetDataTriggerExternalTriggerSource(4)"}},
        {EParameter::DataTriggerExternalSource,
         "2",
         {"ZQ_API_SetDataTriggerExternalTriggerSource(0)"}},
        {EParameter::DataTriggerExternalDivider,
         "4",
         {"ZQ_API_GetDataTriggerExternalTriggerParameters()",
          "ZQ_API_SetDataTriggerExternalTriggerParameters(4, 0, 2)"}},
        {EParameter::DataTriggerExternalDelay,
         "7",
         {"ZQ_API_GetDataTriggerExternalTriggerParameters()",
          "ZQ_API_SetDataTriggerExternalTriggerParameters(1, 7, 2)"}},
        {EParameter::DataTriggerExternalMode,
         "1",
         {"ZQ_API_GetDataTriggerExternalTriggerParameters()",
          "ZQ_API_SetDataTriggerExternalTriggerParameters(1, 0, 1)"}},
        {EParameter::FluxinoMode, "0", {}},  // shown already: nothing to apply
        {EParameter::PrecidoMode, "1", {"ZQ_API_SetPrecidoMode(1)"}},
        {EParameter::ClarivoEnable, "1", {"ZQ_API_EnableClarivo(true)"}},
        {EParameter::ClarivoPreset, "1", {}},  // no preset files: refused before the library
        {EParameter::Clarivo3DDataGenerationMode,
         "2",
         {"ZQ_API_SetClarivo3DDataGenerationMode(1)"}},
        {EParameter::ClarivoAlgorithm, "2", {"ZQ_API_SetClarivoAlgorithm(1)"}},
        {EParameter::LaserPower, "1", {"ZQ_API_SetLaserPower(true)"}},
        {EParameter::PacketSize, "100", {"ZQ_API_SetPacketSize(100)"}},
        {EParameter::PacketTimeout, "500", {"ZQ_API_SetPacketTimeOut(500)"}},
        {EParameter::MeanFilter, "1", {}},
        {EParameter::MeanFilter_X, "11", {}},
        {EParameter::MeanFilter_Y, "9", {}},
        {EParameter::MedianFilter, "1", {}},
        {EParameter::MedianFilter_X, "3", {}},
        {EParameter::MedianFilter_Y, "7", {}},
        {EParameter::ExportPath, "/data/out", {}},
        {EParameter::ExportProfile, "1", {}},
        {EParameter::ExportIntensity, "2", {}},
        {EParameter::ExportLlt, "1", {}},
        {EParameter::ExportPointCloud, "1", {}},
        {EParameter::ExportPointCloud, "0", {}},
    };
    for (const auto& row : rows) {
      const QString context = QString("%1 = %2").arg(EParameter(row.mId)._to_string(), row.mText);
      edit(panel, row.mId, row.mText);
      // Taking the calls also empties the record, so each row is compared with its own calls only.
      // A refused row is tried again with every later edit; the refused preset row does not
      // disturb the rows after it because it never gets as far as the library.
      const TCalls calls = zq_stub::takeCalls("");
      QVERIFY2(calls == row.mCalls,
               qPrintable(context + ": " + QString::fromStdString(joined(calls))));
    }
    // Guards the table itself: a parameter row added to the panel without an entry above fails
    // here and reports its id.
    QSet<int> covered;
    for (const auto& row : rows) covered.insert(row.mId);
    for (int id : panel.getParameterId()) {
      QVERIFY2(id == -1 || covered.contains(id), qPrintable(QString::number(id)));
    }
    // The binning row sent option 1, which stands for a factor of 2. The signal and the getter
    // report the factor, not the option.
    QCOMPARE(binningX.count(), 1);
    QCOMPARE(binningX.first().at(0).toInt(), 2);
    QCOMPARE(mProperties->getBinningX(), 2);
    unsigned width = 0;
    unsigned height = 0;
    // The return value tells whether the filter is switched on, the arguments receive its size.
    // The four sizes 11, 9, 3 and 7 all differ, so a mix-up of width and height or of the two
    // filters would be noticed.
    QVERIFY(mProperties->getMeanFilter(width, height));
    QCOMPARE(width, 11u);
    QCOMPARE(height, 9u);
    QVERIFY(mProperties->getMedianFilter(width, height));
    QCOMPARE(width, 3u);
    QCOMPARE(height, 7u);
    // Each flag starts as the opposite of what is expected, so one that is not written makes the
    // check fail. Intensity was set to 2, which counts as on; the point cloud was switched on and
    // off again.
    bool profile = false, intensity = false, llt = false, pointCloud = true;
    QCOMPARE(mProperties->getExportStates(profile, intensity, llt, pointCloud),
             QString("/data/out"));
    QVERIFY(profile && intensity && llt && !pointCloud);
    // Applied rows add their own lines to the terminal, so the whole record is searched instead of
    // one fixed position.
    bool gainLine = false;
    for (const QList<QVariant>& line : terminal) {
      gainLine |= line.at(0).toString() == "Parameter 'Gain' set to: 3 - (Status: 0)";
    }
    QVERIFY(gainLine);
    // The rows without a panel entry, and those that cannot be set.
    QCOMPARE(mProperties->setParameter(EParameter::LaserMode, "1"), 0);
    QCOMPARE(mProperties->setParameter(EParameter::LaserBrightness, "80"), 0);
    QCOMPARE(zq_stub::takeCalls(""),
             TCalls({"ZQ_API_SetLaserMode(1)", "ZQ_API_SetLaserBrightness(80)"}));
    // These constants exist in the declaration but have no setting behind them, so they are
    // refused with -5, as is the value 99, which lies outside the declaration.
    for (EParameter id : {EParameter::ParameterUndefined, EParameter::SensorOriginX,
                          EParameter::SensorOriginY, EParameter::ParameterEnd}) {
      QCOMPARE(mProperties->setParameter(id, "1"), -5);
    }
    QCOMPARE(mProperties->setParameter(static_cast<EParameter::_enumerated>(99), "1"), -5);
    // The parameter is known here but the position is not, which gives -100 instead of -5.
    QCOMPARE(mProperties->setParameter(EParameter::ClarivoPreset, "-1"), -100);
    QVERIFY(zq_stub::takeCalls("").empty());
  }

  // The presets lie beside the program's folder; the choice is a position in their list.
  void clarivoPresetsAreChosenByPosition() {
    QDir presets(QCoreApplication::applicationDirPath());
    QVERIFY(presets.cdUp());
    const QString folder = presets.filePath("clarivo");
    // The test writes into a real folder next to the program's own and later removes it with all
    // its contents, so it must not run when that folder already exists.
    if (QDir(folder).exists()) QSKIP("a clarivo folder beside the program's folder is in use");
    QVERIFY(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath("fine.crv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const std::string path = QDir(folder).filePath("fine.crv").toStdString();
    // The sensor reports its preset as a path. It has to be scripted before build(), which looks
    // the path up in the list and shows its position, 0.
    zq_stub::state().mClarivoPreset = path;
    DataContainer& panel = build();
    // Removed before the first check, because a failing QCOMPARE leaves the function at once and
    // the folder would then make the next run skip. The checks below need only the list that
    // build() has gathered.
    QDir(folder).removeRecursively();
    QCOMPARE(panel.getEnum(panel.getParameterIndex(EParameter::ClarivoPreset)),
             QStringList({"fine.crv"}));
    QCOMPARE(valueOf(panel, EParameter::ClarivoPreset), QString("0"));
    QCOMPARE(mProperties->setParameter(EParameter::ClarivoPreset, "0"), 0);
    // The list has one entry, so position 1 is already past its end and no call is made for it.
    QCOMPARE(mProperties->setParameter(EParameter::ClarivoPreset, "1"), -100);
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_SetClarivoPreset(" + path + ")"}));
  }

  void aRefusedRowStaysPendingAndIsAppliedAgain() {
    DataContainer& panel = build();
    QSignalSpy terminal(mProperties.get(), &SensorProperties::terminalPrint);
    zq_stub::state().mStatus["ZQ_API_SetGain"] = -5;
    edit(panel, EParameter::Gain, "4");
    QVERIFY(panel.isParameterChanged());
    QCOMPARE(terminal.takeFirst().at(0).toString(),
             QString("Parameter 'Gain' set to: 4 - (Status: -5)"));
    zq_stub::state().mStatus["ZQ_API_SetGain"] = 0;
    // An edit of another row applies everything that is pending, in panel order. The gain is
    // therefore sent a second time, now with success, before the new Precido mode.
    edit(panel, EParameter::PrecidoMode, "1");
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_SetGain(true, 4)", "ZQ_API_SetGain(true, 4)",
                                             "ZQ_API_SetPrecidoMode(1)"}));
    QVERIFY(!panel.isParameterChanged());
    // A text that is no number is refused without reaching the library, and stays pending.
    edit(panel, EParameter::Gain, "four");
    QCOMPARE(terminal.last().at(0).toString(),
             QString("Parameter 'Gain' set to: four - (Status: -100)"));
    edit(panel, EParameter::TransportResolution, "x1");
    QVERIFY(zq_stub::takeCalls("").empty());
    QVERIFY(panel.isParameterChanged());
    // Undo replays the last applied change without recording it again.
    edit(panel, EParameter::Gain, "4");
    // Both refused texts have to be replaced by numbers first; left pending, they would be tried
    // again with each edit that follows.
    edit(panel, EParameter::TransportResolution, "0.1");
    // Drops the calls of these two edits, so that the next list begins with gain 6. Undo then
    // sends the value applied before it, 4, and redo sends 6 again.
    zq_stub::takeCalls("");
    edit(panel, EParameter::Gain, "6");
    panel.undoSetParameter();
    QCOMPARE(zq_stub::takeCalls(""),
             TCalls({"ZQ_API_SetGain(true, 6)", "ZQ_API_SetGain(true, 4)"}));
    panel.redoSetParameter();
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_SetGain(true, 6)"}));
  }

  void eachFilterSizeKeepsItsOwnMember() {
    build();
    // Only one of the four sizes is changed. The other three must stay at their initial 5, and the
    // sizes are delivered even though both filters are off.
    QCOMPARE(mProperties->setParameter(EParameter::MeanFilter_Y, "9"), 0);
    unsigned width = 0;
    unsigned height = 0;
    QVERIFY(!mProperties->getMeanFilter(width, height));
    QCOMPARE(width, 5u);
    QCOMPARE(height, 9u);
    QVERIFY(!mProperties->getMedianFilter(width, height));
    QCOMPARE(width, 5u);
    QCOMPARE(height, 5u);
  }

  void readBackShowsTheSensorsSettings() {
    auto& outputs = zq_stub::state().mOutputs;
    // These values check the mapping from sensor to panel. Filter on with algorithm 1 is shown as
    // 2, because 0 is kept for off; trigger source -1 is shown as 0; generation mode 2 is shown as
    // 3.
    outputs["ZQ_API_GetReflectionFilter"] = {1, 1, 0};
    outputs["ZQ_API_GetStartTrigger"] = {-1, 1, 2};
    outputs["ZQ_API_GetDataTriggerExternalTriggerSource"] = {2};
    outputs["ZQ_API_GetROI"] = {0, 1280, 0, 1024};
    outputs["ZQ_API_GetHorizontalBinning"] = {1};
    outputs["ZQ_API_GetClarivo3DDataGenerationMode"] = {2};
    outputs["ZQ_API_GetExposureDuration"] = {250.5};
    zq_stub::state().mStatus["ZQ_API_GetGain"] = -1006;
    DataContainer& panel = build();
    QCOMPARE(valueOf(panel, EParameter::ReflectionFilterAlgorithm), QString("2"));
    QCOMPARE(valueOf(panel, EParameter::StartTriggerSource), QString("0"));
    QCOMPARE(valueOf(panel, EParameter::StartTriggerState), QString("1"));
    QCOMPARE(valueOf(panel, EParameter::StartTriggerMode), QString("2"));
    QCOMPARE(valueOf(panel, EParameter::DataTriggerExternalSource), QString("1"));
    QCOMPARE(valueOf(panel, EParameter::RoiFull), QString("1"));
    QCOMPARE(valueOf(panel, EParameter::HorizontalBinning), QString("1"));
    QCOMPARE(valueOf(panel, EParameter::Clarivo3DDataGenerationMode), QString("3"));
    QCOMPARE(valueOf(panel, EParameter::ExposureDurationValue), QString("250.5"));
    QCOMPARE(valueOf(panel, EParameter::Gain),
             QString("0"));  // failed read: the initial text stays
    // Option 1 was scripted for the horizontal direction and gives the factor 2; the vertical
    // factor is 1, the value without binning.
    QCOMPARE(mProperties->getBinningX(), 2);
    QCOMPARE(mProperties->getBinningY(), 1);
    // Filling the panel from the sensor must not count as an edit, otherwise the next edit would
    // write all of these values back.
    QVERIFY(!panel.isParameterChanged());
    // A region outside the sensor is refused, and the panel still follows the sensor.
    outputs["ZQ_API_GetROI"] = {8, 640, 0, 512};
    // 1276 + 8 = 1284 exceeds the width of 1280. Nothing is written, but the region is still read
    // back, so the panel shows the width 640 that the sensor now reports and no longer the full
    // region.
    QCOMPARE(mProperties->setRoi(1276, 8, 0, 2), -5);
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_GetROI()"}));
    QCOMPARE(valueOf(panel, EParameter::RoiWidth), QString("640"));
    QCOMPARE(valueOf(panel, EParameter::RoiFull), QString("0"));
    QCOMPARE(mProperties->getROIOriginX(), 8);
    // Full region asked again: written in any case; off: nothing written.
    outputs["ZQ_API_GetROI"] = {0, 1280, 0, 1024};
    QCOMPARE(mProperties->setParameter(EParameter::RoiFull, "1"), 0);
    QCOMPARE(mProperties->setParameter(EParameter::RoiFull, "0"), 0);
    // The filter picks out the writes and leaves aside the reads of the region. One write for two
    // requests shows that only switching on has an effect.
    QCOMPARE(zq_stub::takeCalls("ZQ_API_SetROI"), TCalls({"ZQ_API_SetROI(0, 1280, 0, 1024)"}));
  }

  void presetsAndTheAddressReachTheLibraryOnlyWhenValid() {
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    build();
    mProperties->setSensorSeries("ABC");
    // With a series set, its name appears twice in the path, in the folder and in front of the
    // file name. After the second setSensorSeries the file comes straight from the common folder.
    // In each case the file is loaded first and then sent to the sensor.
    QCOMPARE(mProperties->loadParameterSet(SensorProperties::LiveImage2D), 0);
    mProperties->setSensorSeries("");
    QCOMPARE(mProperties->loadParameterSet(SensorProperties::RepeatSnapshot3D), 0);
    QCOMPARE(mProperties->loadParameterSet(static_cast<SensorProperties::EParameterSet>(4)), 0);
    QCOMPARE(zq_stub::takeCalls(""),
             TCalls({"ZQ_API_LoadParameterSetFromFile(./ZQ_API/zq_parameter_sets/Pars_ABC/"
                     "ABC_Liveimage.par)",
                     "ZQ_API_SendParameterSetToSensor()",
                     "ZQ_API_LoadParameterSetFromFile(./ZQ_API/zq_parameter_sets/3D.par)",
                     "ZQ_API_SendParameterSetToSensor()",
                     "ZQ_API_LoadParameterSetFromFile(./ZQ_API/zq_parameter_sets/)",
                     "ZQ_API_SendParameterSetToSensor()"}));
    // As soon as a zq_parameter_sets folder exists in the working directory, it is preferred to
    // the one below ZQ_API. The choice is made at each load, since the object was built before the
    // folder existed.
    QVERIFY(QDir().mkpath("zq_parameter_sets"));
    (void)mProperties->loadParameterSet(SensorProperties::Snapshot3D);
    // Only the load call is compared, but the whole record is emptied, the send call included. The
    // check for no calls after the refused addresses relies on this.
    QCOMPARE(zq_stub::takeCalls("ZQ_API_Load"),
             TCalls({"ZQ_API_LoadParameterSetFromFile(./zq_parameter_sets/3D.par)"}));

    QSignalSpy terminal(mProperties.get(), &SensorProperties::terminalPrint);
    // A part above 255, too few parts, wrong separators, no text, too many parts and a leading
    // space. Each one is refused with its own terminal line and without a call.
    for (const char* refused : {"10.0.0.300", "1.2.3", "10-0-0-7", "", "1.2.3.4.5", " 1.2.3.4"}) {
      QCOMPARE(mProperties->setAddress(refused, 40), -1006);
    }
    QCOMPARE(terminal.count(), 6);
    QCOMPARE(terminal.first().at(0).toString(),
             QString("Address change refused: '10.0.0.300' is no IPv4 address."));
    QVERIFY(zq_stub::takeCalls("").empty());
    // For a valid address the library's own status is returned, here -5, which differs from the
    // -1006 of a refused text.
    zq_stub::state().mStatus["ZQ_API_ChangeSensorIpAddress"] = -5;
    QCOMPARE(mProperties->setAddress("10.0.0.255", 3956), -5);
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_ChangeSensorIpAddress(10.0.0.255, 3956)"}));
    QDir::setCurrent(previous);
  }

  // Through the sensor interface: a running acquisition is paused and resumed around each
  // applied row; a failed restart ends the acquisition for the views too.
  void aRunningAcquisitionIsPausedAroundEachChange() {
    // The pausing is done by SensorInterface, not by SensorProperties, so this test goes through a
    // connected interface instead of build().
    SensorInterface sensor("6.0.13.15", QStringLiteral("/tmp/export"));
    QCOMPARE(
        sensor.connectSensor(0, "127.0.0.2", 40, SensorInterface::AcquisitionModePIL, nullptr, 20),
        0);
    QCOMPARE(sensor.getSensorSeries(), std::string("ORVO340"));
    DataContainer& panel = *sensor.getDataContainer();
    zq_stub::state().mCalls.clear();
    edit(panel, EParameter::Gain, "2");
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_SetGain(true, 2)"}));

    // Success is reported as 1 here, unlike the 0 of connectSensor.
    QCOMPARE(sensor.startAcquisition(0), 1);
    // The row is locked for the user while the acquisition runs, yet a change made through the
    // container is still applied.
    QCOMPARE(panel.getParameterEditable()[panel.getParameterIndex(EParameter::Gain)], 0);
    zq_stub::state().mCalls.clear();
    // The spies are created after the start, so its own notification is not counted. The pause and
    // resume that follow must stay invisible: a signal for each of them would make the views react
    // to every edit.
    QSignalSpy acquisition(&sensor, &SensorInterface::acquisitionChanged);
    QSignalSpy terminal(&sensor, &SensorInterface::terminalPrint);
    edit(panel, EParameter::Gain, "3");
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_StopAcquisition()", "ZQ_API_SetGain(true, 3)",
                                             "ZQ_API_StartAcquisition()"}));
    QCOMPARE(acquisition.count(), 0);
    QVERIFY(sensor.acquisitionActive());

    // Only the restart fails. The new gain has already been sent by then, so the change stands
    // while the acquisition ends: the views are told once, and the row becomes editable again.
    zq_stub::state().mStatus["ZQ_API_StartAcquisition"] = -1006;
    edit(panel, EParameter::Gain, "4");
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_StopAcquisition()", "ZQ_API_SetGain(true, 4)",
                                             "ZQ_API_StartAcquisition()"}));
    QCOMPARE(acquisition.count(), 1);
    QCOMPARE(acquisition.first().at(0).toBool(), false);
    QVERIFY(!sensor.acquisitionActive());
    QCOMPARE(panel.getParameterEditable()[panel.getParameterIndex(EParameter::Gain)], 1);
    QCOMPARE(terminal.last().at(0).toString(),
             QString("Acquisition stopped: restart after parameter change failed! - (Error: "
                     "-1006)"));
    // Stopped: no stop and no restart around the next change.
    edit(panel, EParameter::Gain, "5");
    QCOMPARE(zq_stub::takeCalls(""), TCalls({"ZQ_API_SetGain(true, 5)"}));
  }

  void aFailedConnectKeepsNoContainer() {
    zq_stub::state().mStatus["ZQ_API_ConnectSensor"] = -20170;
    auto* container = new DataContainer();
    // A QPointer becomes null when its object is destroyed, which makes the deletion visible
    // without touching freed memory.
    QPointer<DataContainer> watched(container);
    {
      SensorInterface sensor("6.0.13.15", QString());
      QCOMPARE(sensor.connectSensor(0, "127.0.0.2", 40, SensorInterface::AcquisitionModePIL,
                                    container, 20),
               -20170);
      // After a failed connect the interface offers no container, not even the one passed in.
      QVERIFY(sensor.getDataContainer() == nullptr);
    }
    // The interface owns the passed container even when connecting fails. It is gone once the
    // interface has left its scope, so a caller must not delete it as well.
    QVERIFY(watched.isNull());
  }
};

// Creates a QCoreApplication without any GUI. The application object is needed for
// applicationDirPath() in the preset test.
QTEST_GUILESS_MAIN(SensorPropertiesTest)
#include "zq_sensor_properties_test.moc"
