/*
 * Builds the parameter panel of a sensor and maps parameter ids to their names. initParameters
 * drives the work: it reads the sensor's limits, takes or creates the data container, clears it,
 * adds the rows and then sets their values. That order matters, because the rows copy their ranges
 * and preset lists from members filled by the limit queries. A query that fails is replaced by a
 * default, so one failure does not stop the build. The names are cut from the enum's own
 * declaration text, and an id's value serves as its index in that list.
 */
#include "zq/models/zq_sensor_properties.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <limits>
#include <stdexcept>
#include <vector>

#include "zq_panel_text.h"

namespace {

// Each name is cut at its first "=" or blank; built once, on first use.
const std::vector<std::string>& parameterNames() {
  // A name's position must equal its enumerator's value, so the declaration has to count from 0
  // without gaps: "A = 0, B, C" yields A, B and C at 0, 1 and 2.
  static const std::vector<std::string> sNames = [] {
    std::vector<std::string> result;
    const std::string text = EParameter::sDeclaration;
    std::size_t begin = 0;
    // With <= an empty text, or one that ends in a comma, still adds an empty name; the last end +
    // 1 then lies past size() and ends the loop.
    while (begin <= text.size()) {
      std::size_t end = text.find(',', begin);
      if (end == std::string::npos) end = text.size();
      std::string entry = text.substr(begin, end - begin);
      const std::size_t first = entry.find_first_not_of(" \t\n");
      // A blank entry is kept as an empty name, since skipping it would shift the index of those
      // after it.
      entry = first == std::string::npos ? std::string() : entry.substr(first);
      result.push_back(entry.substr(0, entry.find_first_of("= \t\n")));
      begin = end + 1;
    }
    return result;
  }();
  return sNames;
}

}  // namespace

EParameter EParameter::_from_index(std::size_t aIndex) {
  if (aIndex >= _size()) throw std::runtime_error("EParameter::_from_index: invalid argument");
  return static_cast<_enumerated>(aIndex);
}

std::optional<EParameter> EParameter::_from_integral_nothrow(int aValue) {
  if (aValue < 0 || static_cast<std::size_t>(aValue) >= _size()) return std::nullopt;
  return EParameter(static_cast<_enumerated>(aValue));
}

// The pointer refers into the static list, so it outlives this object; a value out of range gives
// an empty text.
const char* EParameter::_to_string() const {
  const auto index = static_cast<std::size_t>(mValue);
  return index < parameterNames().size() ? parameterNames()[index].c_str() : "";
}

// The path is relative, so it depends on the working directory of the process, whereas the preset
// folder below is derived from the program's location.
std::string getKorvanePath() { return "./"; }

// buildPanel lists these texts in this order, so a text's position here is its value in the
// ReflectionFilterAlgorithm row; reordering them changes what a value means.
const std::array<QString, 3> SensorProperties::sReflectionFilterAlgorithmNames = {
    QStringLiteral("Default - Brightest point"),
    QStringLiteral("Filter Reflections ABOVE Laser Line"),
    QStringLiteral("Filter Reflections BELOW Laser Line")};

SensorProperties::SensorProperties(ZQSensor* sensor, const QString& exportPath)
    : mSensor(sensor), mDataContainer(new DataContainer()), mExportPath(exportPath) {}

SensorProperties::~SensorProperties() {
  // Disconnected first, so that nothing the container emits reaches this object during teardown.
  // The container held last is deleted however it arrived, so one handed to initParameters must
  // not be freed by its giver.
  disconnect(mDataContainer, &DataContainer::parameterValueChanged, this,
             &SensorProperties::onParameterValueChanged);
  delete mDataContainer;
}

void SensorProperties::getZmapDimensions(unsigned& width, float& first, float& second,
                                         float& third) {
  width = mZmapWidth;
  first = mZmapDimensions[0];
  second = mZmapDimensions[1];
  third = mZmapDimensions[2];
}

// Asks the sensor anew on each call, unlike mSensorOriginX and mSensorOriginY, which
// initStaticParameters fills; (0, 0) can also mean a failure.
QPoint SensorProperties::getOriginPoint() {
  int x = 0;
  int y = 0;
  if (mSensor == nullptr || ZQ_API_GetSensorOrigin(mSensor, &x, &y) != 0) return QPoint(0, 0);
  return QPoint(x, y);
}

bool SensorProperties::getMeanFilter(unsigned& width, unsigned& height) {
  width = mMeanFilterX;
  height = mMeanFilterY;
  return mMeanFilterEnabled;
}

bool SensorProperties::getMedianFilter(unsigned& width, unsigned& height) {
  width = mMedianFilterX;
  height = mMedianFilterY;
  return mMedianFilterEnabled;
}

// The result refers to the member, so it lives no longer than this object and follows later
// changes of the path.
const QString& SensorProperties::getExportStates(bool& profile, bool& intensity, bool& llt,
                                                 bool& pointCloud) {
  profile = mExportProfile;
  intensity = mExportIntensity;
  llt = mExportLlt;
  pointCloud = mExportPointCloud;
  return mExportPath;
}

void SensorProperties::onTerminalPrint(const QString& text) {
  // With a container of its own the object emits the signal itself; with a handed-in one the text
  // goes through that container.
  if (mOwnsDataContainer) {
    emit terminalPrint(text);
  } else {
    mDataContainer->onTerminalPrint(text);
  }
}

void SensorProperties::getActualState() {
  if (mSensor != nullptr) setAllParameterValues();
}

// A missing folder gives an empty list. The order of the files matters, as buildPanel turns it
// into entry numbers.
QFileInfoList SensorProperties::getFluxinoFileList() {
  const QDir folder(QString::fromStdString(getKorvanePath()) + QStringLiteral("ZQ_API/fluxino"));
  return folder.entryInfoList(QStringList() << QStringLiteral("*.flx"));
}

// mSensor must not be null, which initParameters checks. The dimensions are queried before the
// range and the origin, because the fallbacks of those two are computed from them.
void SensorProperties::initStaticParameters() {
  double minimum = 0.0;
  double maximum = 0.0;
  int status = ZQ_API_GetExposureDurationRange(mSensor, &minimum, &maximum);
  if (status != 0 || maximum < std::numeric_limits<double>::epsilon()) {
    qWarning() << "Error: ZQ_API_GetExposureDurationRange" << status << minimum << maximum;
    mExposureDurationMin = 0.0;
    mExposureDurationMax = 10000.0;
  } else {
    mExposureDurationMin = minimum;
    // The upper limit is capped: a sensor that reports 25000 gets 10000, while the minimum is
    // taken as reported.
    mExposureDurationMax = std::min(maximum, 10000.0);
  }

  int first = 0;
  int second = 0;
  status = ZQ_API_GetSensorMaxDimensions(mSensor, &first, &second);
  if (status != 0) {
    qWarning() << "Error: ZQ_API_GetSensorMaxDimensions" << status << first << second;
    first = 1920;
    second = 1200;
  }
  mRoiBounds.mMaxWidth = first;
  mRoiBounds.mMaxHeight = second;

  // Reset because the pair is reused; otherwise a failed query could log the dimensions read
  // before it.
  first = second = 0;
  status = ZQ_API_GetSensorGranularity(mSensor, &first, &second);
  if (status != 0) {
    qWarning() << "Error: ZQ_API_GetSensorGranularity" << status << first << second;
    first = second = 1;
  }
  mRoiBounds.mWidthStep = first;
  mRoiBounds.mHeightStep = second;

  first = second = 0;
  status = ZQ_API_GetMeasurementRange(mSensor, &first, &second);
  if (status != 0) {
    qWarning() << "Error: ZQ_API_GetMeasurementRange" << status << first << second;
    first = 0;
    second = mRoiBounds.mMaxHeight;
  }
  mMeasurementRangeMin = first;
  mMeasurementRangeMax = second;

  first = second = 0;
  status = ZQ_API_GetSensorOrigin(mSensor, &first, &second);
  if (status != 0) {
    qWarning() << "Error: ZQ_API_GetSensorOrigin" << status << first << second;
    // The fallback is the centre of the image: with the default size of 1920 x 1200 this gives 960
    // and 600.
    first = mRoiBounds.mMaxWidth / 2;
    second = mRoiBounds.mMaxHeight / 2;
  }
  mSensorOriginX = first;
  mSensorOriginY = second;

  bool available = false;
  status = ZQ_API_IsCalibrationDataXEnhancementAvailable(mSensor, &available);
  if (status != 0) {
    qWarning() << "Error: ZQ_API_IsCalibrationDataXEnhancementAvailable" << status
               << (available ? "true" : "false");
    // Reset in case the failed call wrote true, as the flag decides whether the X Enhancement row
    // can be edited.
    available = false;
  }
  mXEnhancementAvailable = available;

  initClarivoPresets();
}

// Names and paths are parallel lists in which one index denotes one file, so both are cleared and
// appended together. Clearing also keeps a second initParameters from listing the presets twice.
void SensorProperties::initClarivoPresets() {
  mClarivoPresetNames.clear();
  mClarivoPresetPaths.clear();
  QDir folder(QCoreApplication::applicationDirPath());
  // The presets lie beside the program's folder, not in it: a program in /opt/app/bin looks in
  // /opt/app/clarivo.
  folder.cdUp();
  // QDirIterator guarantees no order, so a preset's index may differ from one run to another.
  // Subfolders are not searched.
  QDirIterator files(folder.filePath(QStringLiteral("clarivo")),
                     QStringList() << QStringLiteral("*.crv"), QDir::Files);
  while (files.hasNext()) {
    files.next();
    mClarivoPresetPaths.append(files.fileInfo().absoluteFilePath());
    mClarivoPresetNames.append(files.fileName());
  }
}

bool SensorProperties::initParameters(DataContainer* container) {
  // Without a sensor nothing changes: the container held so far stays in place with its rows.
  if (mSensor == nullptr) return false;
  initStaticParameters();
  // Cuts the link to the container held so far, before it may be deleted. Only a container created
  // below is linked again, so changes in a handed-in one do not reach the slot through this
  // connection.
  disconnect(mDataContainer, &DataContainer::parameterValueChanged, this,
             &SensorProperties::onParameterValueChanged);
  // A handed-in container may be the one already held: never delete what is kept.
  if (mDataContainer != container) delete mDataContainer;
  if (container != nullptr) {
    mDataContainer = container;
    mOwnsDataContainer = false;
  } else {
    mDataContainer = new DataContainer();
    mOwnsDataContainer = true;
    connect(mDataContainer, &DataContainer::parameterValueChanged, this,
            &SensorProperties::onParameterValueChanged);
  }
  // A handed-in container may still hold the rows of an earlier build, which would otherwise stay
  // beside the new ones.
  mDataContainer->clearData();
  buildPanel();
  setAllParameterValues();
  return true;
}

namespace {

// One row of the panel, starting from the record's defaults.
struct SRow {
  // buildPanel fills these fields by position, so their order is part of every row there. Rows
  // that stop after the tooltip, such as RoiFull, keep the limits and the step given here.
  EParameter mId;
  const char* mLabel;
  DataContainer::EParameterType mType;
  QString mValue;
  const char* mTooltip;
  double mMin = -2147483647.0;
  double mMax = 2147483647.0;
  double mStep = 1.0;
  QStringList mEntries = {};
};

}  // namespace

void SensorProperties::buildPanel() {
  using T = DataContainer::EParameterType;
  DataContainer& panel = *mDataContainer;
  int category = 0;
  // category is captured by reference, so each row joins the category opened last; a new one must
  // be assigned before its rows are added.
  auto add = [&](const SRow& aRow) {
    DataContainer::SContainerParameter record;
    record.categoryId = category;
    record.id = aRow.mId;
    record.label = QString::fromUtf8(aRow.mLabel);
    record.editable = aRow.mId == EParameter::XEnhancement ? mXEnhancementAvailable : true;
    record.type = aRow.mType;
    record.value = aRow.mValue;
    record.tooltip = QString::fromUtf8(aRow.mTooltip);
    // Enum rows pass 0, 0, 1 to reach mEntries by position; an enum row without a minimum would
    // still start at 0, since its value is an index.
    record.valueMin = aRow.mType == T::Enum ? 0.0 : aRow.mMin;
    record.valueMax = aRow.mMax;
    record.enumEntries = aRow.mEntries;
    record.stepSize = aRow.mStep;
    panel.addParameter(record);
  };
  const int w = mRoiBounds.mMaxWidth;
  const int h = mRoiBounds.mMaxHeight;
  const int sx = mRoiBounds.mWidthStep;
  const int sy = mRoiBounds.mHeightStep;
  constexpr double sDefaultMin = -2147483647.0;
  constexpr double sDefaultMax = 2147483647.0;
  constexpr double sTilt = 89.99999237060547;

  category = panel.addCategory(QStringLiteral("General"));
  panel.addGroup(category, QStringLiteral("Capture Parameters"));
  add({EParameter::ExposureTimeAmount, "Exposure Times Number", T::Int32, "1",
       "Set number of exposure times", 1, static_cast<double>(mExposureTimeCount)});
  // The texts count from 1 but the value counts from 0: mExposureIndex 0 selects "Exposure
  // Duration 1".
  QStringList exposures;
  for (int i = 1; i <= mExposureTimeCount; ++i) {
    exposures << QStringLiteral("Exposure Duration %1").arg(i);
  }
  add({EParameter::ExposureTimeSelection, "Exposure", T::Enum, QString::number(mExposureIndex),
       "Select the exposure time to be changed", 0, 0, 1, exposures});
  add({EParameter::ExposureDurationValue, "Exposure Duration Value (µs)", T::Double,
       panelNumber(mExposureDurationMin), "Set the sensor exposure duration in µs",
       mExposureDurationMin, mExposureDurationMax, 0.001});
  // An enum's value is the index of its entry written as text, so "1" is "No Merge" here;
  // inserting an entry shifts the meaning of those after it.
  add({EParameter::ExposureMergeMode,
       "Merge Mode",
       T::Enum,
       "1",
       "Multi-exposure merge modes",
       0,
       0,
       1,
       {"Merge", "No Merge", "No Merge With Prune", "High Accuracy Point Selector",
        "High Accuracy Profile Selector"}});
  add({EParameter::ExposureMergeModeOptimalType,
       "Merge Mode Optimal Type",
       T::Enum,
       "0",
       "Multi-exposure merge mode optimal type",
       0,
       0,
       1,
       {"Laser Line Thickness", "Intensity"}});
  add({EParameter::ExposureMergeModeOptimalValue, "Merge Mode Optimal Value", T::Int32, "0",
       "Multi-exposure merge mode value", 0, 1000});
  add({EParameter::Gain, "Gain", T::Int32, "0", "Set the gain value", 0, 7});
  QStringList algorithms;
  for (const QString& name : sReflectionFilterAlgorithmNames) algorithms << name;
  add({EParameter::ReflectionFilterAlgorithm, "Profile selection method", T::Enum, "0",
       "Choose the algorithm to select a point from a column", 0, 0, 1, algorithms});
  panel.addGroup(category, QStringLiteral("ROI Parameters"));
  add({EParameter::RoiFull, "Full ROI", T::Bool, "1", "Set the ROI to sensor resolution"});
  // The last start leaves room for one step, the same bound that clampSpan applies: with width
  // 1920 and step 16 the maximum is 1904.
  add({EParameter::RoiX, "ROI X", T::Int32, "0", "Set the ROI x value", 0,
       static_cast<double>(w - sx), static_cast<double>(sx)});
  add({EParameter::RoiWidth, "ROI Width", T::Int32, QString::number(w), "Set the ROI width",
       static_cast<double>(sx), static_cast<double>(w), static_cast<double>(sx)});
  add({EParameter::RoiY, "ROI Y", T::Int32, "0", "Set the ROI y value", 0,
       static_cast<double>(h - sy), static_cast<double>(sy)});
  add({EParameter::RoiHeight, "ROI Height", T::Int32, QString::number(h), "Set the ROI height",
       static_cast<double>(sy), static_cast<double>(h), static_cast<double>(sy)});
  panel.addGroup(category, QStringLiteral("Binning"));
  add({EParameter::HorizontalBinning,
       "Horizontal Binning",
       T::Enum,
       "0",
       "Set the horizontal binning mode",
       0,
       0,
       1,
       {"Off", "X2"}});
  add({EParameter::VerticalBinning,
       "Vertical Binning",
       T::Enum,
       "0",
       "Set the vertical binning mode",
       0,
       0,
       1,
       {"Off", "X2"}});

  category = panel.addCategory(QStringLiteral("Config"));
  panel.addGroup(category, QStringLiteral("Scale Parameters"));
  add({EParameter::ZMapLateral, "ZMap Lateral", T::Double, "0", "Lateral ZMap scaling", 0, 1,
       0.001});
  add({EParameter::ZMapVertical, "ZMap Vertical", T::Double, "0", "Vertical ZMap scaling", 0, 1,
       0.001});
  add({EParameter::TransportResolution, "Transport Resolution", T::Double, "0.1",
       "Transport resolution for point cloud in mm/profile", 0, 10, 0.001});
  // This is the only row whose editable flag depends on the sensor; add recognises it by its id.
  add({EParameter::XEnhancement, "X Enhancement", T::Bool, "0",
       "Enable X enhancement (only available when present in calibration file)"});
  add({EParameter::TiltCorrectionPitch, "Tilt Correction Pitch", T::Double, "0",
       "Set tilt correction pitch", -sTilt, sTilt});
  add({EParameter::TiltCorrectionYaw, "Tilt Correction Yaw", T::Double, "0",
       "Set tilt correction yaw", -sTilt, sTilt});
  panel.addGroup(category, QStringLiteral("Start Trigger Parameters"));
  add({EParameter::StartTriggerState, "Start Trigger State", T::Bool, "0",
       "Enable/disable hardware start trigger"});
  add({EParameter::StartTriggerSource,
       "Start Trigger Source",
       T::Enum,
       "0",
       "Hardware start trigger selection",
       0,
       0,
       1,
       {"None", "Input 1"}});
  add({EParameter::StartTriggerMode,
       "Start Trigger Condition",
       T::Enum,
       "1",
       "Hardware start trigger condition",
       0,
       0,
       1,
       {"Falling Edge", "Rising Edge", "Both"}});
  panel.addGroup(category, QStringLiteral("Data Trigger Parameters"));
  add({EParameter::DataTriggerMode,
       "Data Trigger Mode",
       T::Enum,
       "0",
       "Data trigger mode setting",
       0,
       0,
       1,
       {"Free Running", "Internal", "External"}});
  add({EParameter::DataTriggerInternalFrequency, "Internal Trigger Frequency (Hz)", T::Int32, "0",
       "Internal data trigger frequency", 0, 100000});
  add({EParameter::DataTriggerExternalSource,
       "External Trigger Source",
       T::Enum,
       "1",
       "External trigger source",
       0,
       0,
       1,
       {"Input 2", "Quadrature Encoder"}});
  // The minimum of 1 keeps 0 out of the divider's range.
  add({EParameter::DataTriggerExternalDivider, "External Trigger Divider", T::Int32, "1",
       "External data trigger divider", 1, 2147483647});
  add({EParameter::DataTriggerExternalDelay, "External Trigger Delay", T::Int32, "0",
       "External data trigger delay", 0, 2147483647});
  add({EParameter::DataTriggerExternalMode,
       "External Trigger Direction",
       T::Enum,
       "2",
       "External data trigger condition",
       0,
       0,
       1,
       {"Falling Edge/Backward", "Rising Edge/Forward", "Both"}});

  const char* note = "Note: Applicable for ORVO 330/340/340+ sensors only!";
  category = panel.addCategory(QStringLiteral("Optivo"));
  panel.addGroup(category, QStringLiteral("Fluxino"));
  // "Disabled" takes index 0, so file number i of getFluxinoFileList, counted from 0, has the
  // value i + 1.
  QStringList fluxino = {QStringLiteral("Disabled")};
  for (const QFileInfo& file : getFluxinoFileList()) fluxino << file.fileName();
  add({EParameter::FluxinoMode, "Fluxino Mode", T::Enum, "0", note, 0, 0, 1, fluxino});
  panel.addGroup(category, QStringLiteral("Precido"));
  add({EParameter::PrecidoMode,
       "Precido Mode",
       T::Enum,
       "0",
       note,
       0,
       0,
       1,
       {"Default", "Metrology Mode"}});
  panel.addGroup(category, QStringLiteral("Clarivo"));
  add({EParameter::ClarivoEnable, "Enable Clarivo", T::Bool, "0", "Enable/disable Clarivo"});
  // No entry is put in front here, so the value is directly the index in mClarivoPresetNames and
  // mClarivoPresetPaths. Without preset files the list of entries is empty.
  add({EParameter::ClarivoPreset, "Clarivo Preset", T::Enum, "0", "Clarivo Preset file", 0, 0, 1,
       mClarivoPresetNames});
  add({EParameter::Clarivo3DDataGenerationMode,
       "Clarivo Data Generation Mode",
       T::Enum,
       "0",
       note,
       0,
       0,
       1,
       {"Unknown Mode", "Default", "Top Edge Of Laser Line", "Bottom Edge Of Laser Line"}});
  add({EParameter::ClarivoAlgorithm,
       "Clarivo Algorithm",
       T::Enum,
       "0",
       note,
       0,
       0,
       1,
       {"Unknown Mode", "Single-Profile Accuracy", "Multi-Profile Accuracy"}});

  category = panel.addCategory(QStringLiteral("Expert"));
  panel.addGroup(category, QStringLiteral("Laser Parameters"));
  add({EParameter::LaserPower, "Laser Power", T::Bool, "0", "Set laser power on/off", 0, 1});
  panel.addGroup(category, QStringLiteral("Network parameters"));
  add({EParameter::PacketSize, "Packet Size", T::Int32, "0", "Packet size", 0, 1000});
  add({EParameter::PacketTimeout, "Packet Timeout", T::Int32, "0", "Packet timeout in ms", 0,
       2000});
  panel.addGroup(category, QStringLiteral("Post Processing"));
  add({EParameter::MeanFilter, "Mean Filter", T::Bool, "0", "Activate mean filter"});
  add({EParameter::MeanFilter_X, "Mean Kernel Size X", T::Int32, "5", "Mean filter kernel size X",
       0, 255});
  add({EParameter::MeanFilter_Y, "Mean Kernel Size Y", T::Int32, "5", "Mean filter kernel size Y",
       0, 255});
  add({EParameter::MedianFilter, "Median Filter", T::Bool, "0", "Activate median filter"});
  add({EParameter::MedianFilter_X, "Median Kernel Size X", T::Int32, "5",
       "Median filter kernel size X", 0, 255});
  add({EParameter::MedianFilter_Y, "Median Kernel Size Y", T::Int32, "5",
       "Median filter kernel size Y", 0, 255});
  panel.addGroup(category, QStringLiteral("Data Export"));
  // The value is mExportPath, which the constructor sets; the limits passed are the same as the
  // defaults of SRow.
  add({EParameter::ExportPath, "Export Path", T::String, mExportPath, "Define the export path",
       sDefaultMin, sDefaultMax});
  // The four export rows start at "0"; whatever is stored, SensorInterface::getExportStates still
  // masks the flags by acquisition mode.
  add({EParameter::ExportProfile, "Export Profile/Z-Map", T::Bool, "0",
       "Export profile/z-map data"});
  add({EParameter::ExportIntensity, "Export Intensity", T::Bool, "0", "Export intensity data"});
  add({EParameter::ExportLlt, "Export LLT", T::Bool, "0", "Export laser line thickness data"});
  add({EParameter::ExportPointCloud, "Export PointCloud", T::Bool, "0", "Export point cloud data"});
}
