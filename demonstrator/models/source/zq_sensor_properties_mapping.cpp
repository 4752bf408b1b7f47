// The mapping of the panel's rows to the C interface.

#include <QDebug>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "zq/models/zq_sensor_interface.h"
#include "zq/models/zq_sensor_properties.h"
#include "zq_panel_text.h"

namespace {

// Refusals decided in this code use these two codes: NotSuccessful for a missing sensor, a row
// that cannot be set or a region out of bounds, InvalidParameter for a text or choice that cannot
// be used. Being plain ints, they share a return type with the status values of the ZQ_API calls.
constexpr int sNotSuccessful = ApiErrorCode_NotSuccessful;
constexpr int sInvalidParameter = ApiErrorCode_InvalidParameter;

// The standard conversions' rules (leading blanks, a number at the start) without their
// exceptions: a text that holds no number of the kind, or one out of its range, gives none.
template <typename T, typename Parse>
std::optional<T> convert(const std::string& aText, Parse aParse) {
  // The text must outlive the parse, because end points into the same buffer and is compared with
  // begin afterwards.
  const char* begin = aText.c_str();
  char* end = nullptr;
  // The strto functions set errno on a range error but do not clear it on success, so an ERANGE
  // left by an earlier call would make a good number look out of range.
  errno = 0;
  const auto value = aParse(begin, &end);
  // An end that has not moved means no digits were read. Text after the number is accepted: "12
  // mm" gives 12, while "mm" gives nothing.
  if (end == begin || errno == ERANGE) return std::nullopt;
  return value;
}

// Where long has 64 bits, 3000000000 passes strtol and is stopped by the INT_MAX check below;
// where long has 32 bits, strtol already reports ERANGE for it.
std::optional<int> toInt(const std::string& aText) {
  const auto value =
      convert<long>(aText, [](const char* b, char** e) { return std::strtol(b, e, 10); });
  if (!value || *value < INT_MIN || *value > INT_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<unsigned> toUnsigned(const std::string& aText) {
  const auto value =
      convert<unsigned long>(aText, [](const char* b, char** e) { return std::strtoul(b, e, 10); });
  if (!value) return std::nullopt;
  return static_cast<unsigned>(*value);
}

std::optional<float> toFloat(const std::string& aText) {
  return convert<float>(aText, [](const char* b, char** e) { return std::strtof(b, e); });
}

std::optional<double> toDouble(const std::string& aText) {
  return convert<double>(aText, [](const char* b, char** e) { return std::strtod(b, e); });
}

// Panel text for an on/off row. setParameter reads the same "1" and "0" back as numbers, so a
// displayed value can be applied again unchanged.
QString flag(bool aValue) { return aValue ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

// Applies one panel row and returns 0 on success. The first switch takes rows whose text is not a
// plain int, rows kept in members and rows that cannot be set; whatever it leaves to its default
// is parsed as an int and handled by the second switch. A new row with float, unsigned or text
// content therefore belongs in the first.
int SensorProperties::setParameter(EParameter id, const std::string& value) {
  // The helpers setRoiComponent, setStartTrigger, setExternalTrigger and setFluxinoMode use
  // mSensor without a check of their own and rely on this one. It also refuses rows that only
  // touch members, such as ExportPath.
  if (mSensor == nullptr) return sNotSuccessful;
  switch (id) {
    case EParameter::ExposureDurationValue: {
      const auto v = toDouble(value);
      // The duration goes to the exposure last picked through ExposureTimeSelection, which stores
      // mExposureIndex.
      return v ? ZQ_API_SetExposureDuration(mSensor, mExposureIndex, *v) : sInvalidParameter;
    }
    case EParameter::ZMapLateral:
    case EParameter::ZMapVertical:
    case EParameter::TransportResolution:
    case EParameter::TiltCorrectionPitch:
    case EParameter::TiltCorrectionYaw: {
      const auto v = toFloat(value);
      if (!v) return sInvalidParameter;
      if (id == EParameter::TransportResolution) return ZQ_API_SetTransportResolution(mSensor, *v);
      if (id == EParameter::TiltCorrectionPitch) return ZQ_API_SetTiltCorrectionPitch(mSensor, *v);
      if (id == EParameter::TiltCorrectionYaw) return ZQ_API_SetTiltCorrectionYaw(mSensor, *v);
      // The sensor takes both resolutions in one call, so the current pair is read and one half
      // replaced. With 0.1 lateral and 0.2 vertical, a ZMapLateral of "0.5" sends 0.5 and 0.2. If
      // the read fails, the other half becomes 1.0, the fallback of getResolutionZmap.
      auto [lateral, vertical] = getResolutionZmap();
      (id == EParameter::ZMapLateral ? lateral : vertical) = *v;
      return ZQ_API_SetZmapResolution(mSensor, lateral, vertical);
    }
    case EParameter::PacketSize:
    case EParameter::PacketTimeout:
    case EParameter::MeanFilter:
    case EParameter::MeanFilter_X:
    case EParameter::MeanFilter_Y:
    case EParameter::MedianFilter:
    case EParameter::MedianFilter_X:
    case EParameter::MedianFilter_Y: {
      const auto v = toUnsigned(value);
      if (!v) return sInvalidParameter;
      // The two packet rows return straight from their sensor call. The filter rows just store
      // their value in members, break, and reach the return 0 below.
      switch (id) {
        case EParameter::PacketSize:
          return ZQ_API_SetPacketSize(mSensor, *v);
        case EParameter::PacketTimeout:
          return ZQ_API_SetPacketTimeOut(mSensor, *v);
        case EParameter::MeanFilter:
          mMeanFilterEnabled = *v != 0;
          break;
        case EParameter::MeanFilter_X:
          mMeanFilterX = *v;
          break;
        case EParameter::MeanFilter_Y:
          mMeanFilterY = *v;
          break;
        case EParameter::MedianFilter:
          mMedianFilterEnabled = *v != 0;
          break;
        case EParameter::MedianFilter_X:
          mMedianFilterX = *v;
          break;
        // This is MedianFilter_Y: the enclosing case labels let no other id get here.
        default:
          mMedianFilterY = *v;
          break;
      }
      return 0;
    }
    case EParameter::ExportPath:
      mExportPath = QString::fromStdString(value);
      return 0;
    case EParameter::ExportProfile:
    case EParameter::ExportIntensity:
    case EParameter::ExportLlt:
    case EParameter::ExportPointCloud: {
      // A text comparison, not a number: exactly "0" switches the export off, and any other text
      // switches it on.
      const bool on = value != "0";
      if (id == EParameter::ExportProfile) mExportProfile = on;
      if (id == EParameter::ExportIntensity) mExportIntensity = on;
      if (id == EParameter::ExportLlt) mExportLlt = on;
      if (id == EParameter::ExportPointCloud) mExportPointCloud = on;
      return 0;
    }
    // The sensor origin rows are for display; setAllParameterValues fills them in. They are
    // refused here, before their text is looked at.
    case EParameter::ParameterUndefined:
    case EParameter::SensorOriginX:
    case EParameter::SensorOriginY:
    case EParameter::ParameterEnd:
      return sNotSuccessful;
    default:
      break;
  }
  // onParameterValueChanged casts a plain int to the enum, so the id may match no enumerator.
  // Testing it before the text means an unknown id gives NotSuccessful, and InvalidParameter is
  // kept for a known row with an unusable value.
  if (!EParameter::_from_integral_nothrow(id)) return sNotSuccessful;
  const auto parsed = toInt(value);
  if (!parsed) return sInvalidParameter;
  const int v = *parsed;
  switch (id) {
    case EParameter::ExposureTimeAmount:
      return ZQ_API_SetNumberOfExposureTimes(mSensor, v);
    // Picking another exposure changes what ExposureDurationValue refers to, so that row is
    // refreshed from the sensor at once. If the read fails, the row shows 0, the new index stays
    // selected and the status of the read is returned.
    case EParameter::ExposureTimeSelection: {
      mExposureIndex = v;
      double duration = 0.0;
      const int status = ZQ_API_GetExposureDuration(mSensor, v, &duration);
      mDataContainer->setParameterValue(EParameter::ExposureDurationValue,
                                        panelNumber(status == 0 ? duration : 0.0));
      return status;
    }
    case EParameter::ExposureMergeMode:
      return ZQ_API_SetMultiExposureMode(mSensor, static_cast<MultipleExposureMergeModeType>(v));
    case EParameter::ExposureMergeModeOptimalType:
    case EParameter::ExposureMergeModeOptimalValue: {
      // Type and value are written together, so the half that is not being changed comes from the
      // sensor. Unlike the trigger setters, a failed read does not stop the write: laser line
      // thickness and 0 take the place of the missing pair.
      MultiExposureMergeModeOptimalValueType type{};
      unsigned optimal = 0;
      if (ZQ_API_GetMultiExposureMergeModeOptimalValue(mSensor, &type, &optimal) != 0) {
        type = MultiExposureMergeModeOptimalValueType_LaserLineThickness;
        optimal = 0;
      }
      if (id == EParameter::ExposureMergeModeOptimalType) {
        type = static_cast<MultiExposureMergeModeOptimalValueType>(v);
      } else {
        optimal = static_cast<unsigned>(v);
      }
      return ZQ_API_SetMultiExposureMergeModeOptimalValue(mSensor, type, optimal);
    }
    case EParameter::Gain:
      // The flag is true for every gain, 0 included; this row has no value that switches gain off.
      return ZQ_API_SetGain(mSensor, true, v);
    case EParameter::ReflectionFilterAlgorithm:
      // The row holds 0 for off and otherwise the algorithm number plus one. A 3 enables algorithm
      // 2, and setAllParameterValues turns that back into 3.
      return ZQ_API_SetReflectionFilter(mSensor, v != 0, v == 0 ? 0 : v - 1, 0);
    case EParameter::RoiFull:
    case EParameter::RoiX:
    case EParameter::RoiWidth:
    case EParameter::RoiY:
    case EParameter::RoiHeight:
      return setRoiComponent(id, v);
    case EParameter::HorizontalBinning:
    case EParameter::VerticalBinning: {
      const auto mode = static_cast<BinningMode>(v);
      const int status = id == EParameter::HorizontalBinning
                             ? ZQ_API_SetHorizontalBinning(mSensor, mode)
                             : ZQ_API_SetVerticalBinning(mSensor, mode);
      // The binning factor and its signal follow only after the sensor has accepted the mode, so
      // listeners do not scale by a factor that was refused.
      if (status == 0) setBinning(id, v);
      return status;
    }
    case EParameter::LaserPower:
      // Exactly 1 switches the laser on; any other number switches it off.
      return ZQ_API_SetLaserPower(mSensor, v == 1);
    case EParameter::LaserMode:
      return ZQ_API_SetLaserMode(mSensor, static_cast<::LaserMode>(v));
    case EParameter::LaserBrightness:
      return ZQ_API_SetLaserBrightness(mSensor, v);
    case EParameter::XEnhancement:
      return ZQ_API_SetCalibrationDataXEnhancement(mSensor, v > 0);
    case EParameter::StartTriggerSource:
    case EParameter::StartTriggerState:
    case EParameter::StartTriggerMode:
      return setStartTrigger(id, v);
    case EParameter::DataTriggerMode:
      return ZQ_API_SetDataTriggerMode(mSensor, static_cast<::DataTriggerMode>(v));
    case EParameter::DataTriggerInternalFrequency:
      return ZQ_API_SetDataTriggerInternalFrequency(mSensor, v);
    case EParameter::DataTriggerExternalSource:
      // 1 selects the encoder; any other number selects input 1.
      return ZQ_API_SetDataTriggerExternalTriggerSource(
          mSensor, v == 1 ? DataTriggerSource_QuadEncoder : DataTriggerSource_Input1);
    case EParameter::DataTriggerExternalDivider:
    case EParameter::DataTriggerExternalDelay:
    case EParameter::DataTriggerExternalMode:
      return setExternalTrigger(id, v);
    case EParameter::FluxinoMode:
      return setFluxinoMode(v);
    case EParameter::PrecidoMode:
      return ZQ_API_SetPrecidoMode(mSensor, v);
    case EParameter::ClarivoEnable:
      return ZQ_API_EnableClarivo(mSensor, v != 0);
    case EParameter::ClarivoPreset:
      // The row holds a position in mClarivoPresetPaths, so it must be checked before it indexes
      // the list. With three presets, 0 to 2 are accepted. readClarivoPreset shows the same
      // positions.
      if (v < 0 || v >= mClarivoPresetPaths.size()) {
        qWarning() << "ClarivoPreset got unexpected value: " << QString::fromStdString(value);
        return sInvalidParameter;
      }
      // The temporary UTF-8 array lives until the end of this statement, which covers the call; a
      // pointer to it must not be kept longer.
      return ZQ_API_SetClarivoPreset(mSensor, mClarivoPresetPaths[v].toUtf8().constData());
    case EParameter::Clarivo3DDataGenerationMode:
      // The panel counts these modes from 1 and the enum from 0, so choice 1 is sent as 0.
      // setAllParameterValues adds the 1 back, and both places must change together.
      // ClarivoAlgorithm works the same way.
      return ZQ_API_SetClarivo3DDataGenerationMode(mSensor,
                                                   static_cast<DataGeneration3DModeType>(v - 1));
    case EParameter::ClarivoAlgorithm:
      return ZQ_API_SetClarivoAlgorithm(mSensor, static_cast<ClarivoAlgorithmType>(v - 1));
    // Reached by a known id that has no setter in either switch, provided its text was a valid
    // int.
    default:
      return sNotSuccessful;
  }
}

// Turns a binning mode into the scale factor kept for listeners: mode 0 gives 1, any other mode
// gives 2. It does not touch the sensor, so callers use it after a successful set or read. The
// signal is sent even if the factor has not changed.
void SensorProperties::setBinning(EParameter id, int mode) {
  const int factor = mode != 0 ? 2 : 1;
  if (id == EParameter::HorizontalBinning) {
    mBinningX = factor;
    emit binningXChanged(mBinningX);
  } else {
    mBinningY = factor;
    emit binningYChanged(mBinningY);
  }
}

// Changes one part of the region: reads the current region, replaces the part, adjusts its partner
// on the same axis so that both fit the bounds, and passes the result to setRoi. RoiFull with 0
// changes nothing and returns 0.
int SensorProperties::setRoiComponent(EParameter id, int value) {
  const int maxWidth = mRoiBounds.mMaxWidth;
  const int maxHeight = mRoiBounds.mMaxHeight;
  if (id == EParameter::RoiFull && value != 0) return setRoi(0, maxWidth, 0, maxHeight);
  int x = 0;
  int width = 0;
  int y = 0;
  int height = 0;
  // Without a readable region the change starts from the whole sensor area.
  if (ZQ_API_GetROI(mSensor, &x, &width, &y, &height) != 0) {
    x = 0;
    width = maxWidth;
    y = 0;
    height = maxHeight;
  }
  // Taken after the fallback and before the edit, so the comparison at the end sees just the
  // effect of this change.
  const QRect current(x, y, width, height);
  switch (id) {
    case EParameter::RoiX:
      x = value;
      // A new start keeps its value and the width gives way. With a maximum of 2000, x 500 and
      // width 1000, moving x to 1200 cuts the width to 800. RoiY treats the height likewise.
      if (x + width > maxWidth) width = maxWidth - x;
      break;
    case EParameter::RoiWidth:
      width = value;
      // A new width keeps its value and the start gives way. With a maximum of 2000 and x 500, a
      // width of 1800 moves x to 200. RoiHeight treats y likewise.
      if (x + width > maxWidth) x = maxWidth - width;
      break;
    case EParameter::RoiY:
      y = value;
      if (y + height > maxHeight) height = maxHeight - y;
      break;
    case EParameter::RoiHeight:
      height = value;
      if (y + height > maxHeight) y = maxHeight - height;
      break;
    default:
      break;
  }
  // An unchanged region is not sent again, which also leaves out the read-back in setRoi that
  // rewrites the region rows.
  if (QRect(x, y, width, height) == current) return 0;
  return setRoi(x, width, y, height);
}

// Source, state and edge are written in one call, so the current three are read first and one is
// replaced. If the read fails nothing is written, because the other two would be guesses.
int SensorProperties::setStartTrigger(EParameter id, int value) {
  ::StartTriggerSource source = StartTriggerSource_None;
  bool enabled = false;
  TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
  int status = ZQ_API_GetStartTrigger(mSensor, &source, &enabled, &edge);
  if (status == 0) {
    // The row is one above the enum value: row 2 is sent as 1. setAllParameterValues shows source
    // + 1 to match.
    if (id == EParameter::StartTriggerSource) source = static_cast<::StartTriggerSource>(value - 1);
    if (id == EParameter::StartTriggerState) enabled = value > 0;
    if (id == EParameter::StartTriggerMode) edge = static_cast<TriggerEdgeMode>(value);
    status = ZQ_API_SetStartTrigger(mSensor, source, enabled, edge);
  }
  // A failed read or write puts the source row back to "0", whichever of the three rows was being
  // changed.
  if (status != 0)
    mDataContainer->setParameterValue(EParameter::StartTriggerSource, QStringLiteral("0"));
  return status;
}

// Same read, replace and write as setStartTrigger, for divider, delay and edge. A failed read is
// returned with nothing written, and no panel row is reset.
int SensorProperties::setExternalTrigger(EParameter id, int value) {
  int divider = 0;
  int delay = 0;
  TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
  const int status =
      ZQ_API_GetDataTriggerExternalTriggerParameters(mSensor, &divider, &delay, &edge);
  if (status != 0) return status;
  if (id == EParameter::DataTriggerExternalDivider) divider = value;
  if (id == EParameter::DataTriggerExternalDelay) delay = value;
  if (id == EParameter::DataTriggerExternalMode) edge = static_cast<TriggerEdgeMode>(value);
  return ZQ_API_SetDataTriggerExternalTriggerParameters(mSensor, divider, delay, edge);
}

// Takes a position in the list of Fluxino files, counted from 1; anything below 1 switches Fluxino
// off.
int SensorProperties::setFluxinoMode(int value) {
  if (value < 1) return ZQ_API_SetFluxino(mSensor, false);
  const QFileInfoList files = getFluxinoFileList();
  // The list is fetched anew on each choice and may be shorter than the position asked for. With
  // two files, a 3 ends here: Fluxino is switched off, its row goes back to "0" and the terminal
  // tells an empty list from a bad position.
  if (files.size() < value) {
    (void)ZQ_API_SetFluxino(mSensor, false);
    mDataContainer->setParameterValue(EParameter::FluxinoMode, QStringLiteral("0"));
    onTerminalPrint(files.isEmpty()
                        ? QStringLiteral("Fluxino: No flx-files are available.")
                        : QStringLiteral("Fluxino: Invalid file access. Set Fluxino to disabled."));
    return ApiErrorCode_SensorIndexTooLarge;
  }
  // Position 1 is the first file, hence the minus one; the checks above keep the index inside the
  // list.
  const QString path = files[value - 1].absoluteFilePath();
  const int status = ZQ_API_SetFluxinoConfiguration(mSensor, path.toUtf8().constData());
  qDebug() << "setParameter"
           << "ZQ_API_SetFluxinoConfiguration" << status << path;
  if (status == 0) {
    // Only the configuration is chosen here; switching Fluxino on is left to the sensor's set.
    onTerminalPrint(QStringLiteral("Fluxino: Set to: ") + path);
    return 0;
  }
  // After a refused configuration Fluxino is switched off, and the status returned is that of
  // switching off. The refusal itself shows in the terminal and the debug output.
  const int off = ZQ_API_SetFluxino(mSensor, false);
  mDataContainer->setParameterValue(EParameter::FluxinoMode, QStringLiteral("0"));
  onTerminalPrint(QStringLiteral("Fluxino: Failed to set: ") + path);
  return off;
}

// Sends edited rows to the sensor. Each row's text is compared with the last applied one, and rows
// that differ go through setParameter in list order. A value is recorded as applied only on status
// 0, so a refused one is not marked as done.
void SensorProperties::onParameterValueChanged() {
  if (mSensor == nullptr || !mDataContainer->isParameterChanged()) return;
  const int amount = mDataContainer->getParameterAmount();
  for (int p = 0; p < amount; ++p) {
    // Copies: applying a row may rewrite the lists (read-back of another row).
    const QString value = mDataContainer->getParameterValue().value(p);
    // Empty rows are skipped, so a row without a choice, such as an unlisted Clarivo preset, is
    // never sent.
    if (value.isEmpty() || value == mDataContainer->getParameterValueLast().value(p)) continue;
    // The pause comes after the comparison, so unchanged rows do not interrupt a running
    // acquisition. The result is kept because the acquisition is resumed below only if this call
    // reported a pause.
    const bool paused = mSensorInterface != nullptr && mSensorInterface->pauseAcquisition();
    if (paused) qDebug() << "Silently stopped acquisition before parameter change";
    const int id = mDataContainer->getParameterId(p);
    // The row index p and the id are different numbers: the value lists are read by index, while
    // setParameter and setParameterValueLast take the id. The cast is unchecked here; setParameter
    // tests the id.
    const int status = setParameter(static_cast<EParameter::_enumerated>(id), value.toStdString());
    if (status == 0) mDataContainer->setParameterValueLast(id, value);
    const auto known = EParameter::_from_integral_nothrow(id);
    const QString name = QString::fromUtf8(known ? known->_to_string() : "");
    qDebug() << "onParameterValueChanged" << name << "String:" << value << "Status:" << status;
    onTerminalPrint(
        QStringLiteral("Parameter '%1' set to: %2 - (Status: %3)").arg(name, value).arg(status));
    // Runs for a refused value as well. An early exit added between the pause and this point would
    // have to resume too.
    if (paused) {
      qDebug() << "Silently restarting acquisition after parameter change";
      (void)mSensorInterface->resumeAcquisition();
    }
  }
}

// The opposite direction of setParameter: reads the sensor and writes the panel rows, using the
// same offsets and flags. A failed getter is logged, its rows keep their text and the reading goes
// on. Rows not read here, such as LaserMode, LaserBrightness, FluxinoMode and the filter and
// export rows, are left alone.
void SensorProperties::setAllParameterValues() {
  if (mSensor == nullptr) return;
  DataContainer& panel = *mDataContainer;
  auto failed = [](const char* aExport, int aStatus) {
    if (aStatus == 0) return false;
    qWarning() << (std::string("Error: ") + aExport + " returned").c_str() << aStatus;
    return true;
  };
  // For getters where a positive status still comes with a usable result; failed would throw that
  // result away.
  auto failedIfNegative = [](const char* aExport, int aStatus) {
    if (aStatus >= 0) return false;
    qWarning() << (std::string("Error: ") + aExport + " returned").c_str() << aStatus;
    return true;
  };
  {
    int count = 0;
    if (!failed("ZQ_API_GetNumberOfExposureTimes",
                ZQ_API_GetNumberOfExposureTimes(mSensor, &count)))
      panel.setParameterValue(EParameter::ExposureTimeAmount, QString::number(count));
  }
  {
    double duration = 0.0;
    // Reads the exposure selected by mExposureIndex, so the duration belongs to the selection and
    // not to the first exposure.
    if (!failed("ZQ_API_GetExposureDuration",
                ZQ_API_GetExposureDuration(mSensor, mExposureIndex, &duration)))
      panel.setParameterValue(EParameter::ExposureDurationValue, panelNumber(duration));
  }
  {
    MultipleExposureMergeModeType mode{};
    if (!failed("ZQ_API_GetMultiExposureMode", ZQ_API_GetMultiExposureMode(mSensor, &mode)))
      panel.setParameterValue(EParameter::ExposureMergeMode, QString::number(mode));
  }
  {
    MultiExposureMergeModeOptimalValueType type{};
    unsigned value = 0;
    if (!failed("ZQ_API_GetMultiExposureMergeModeOptimalValue",
                ZQ_API_GetMultiExposureMergeModeOptimalValue(mSensor, &type, &value))) {
      panel.setParameterValue(EParameter::ExposureMergeModeOptimalType, QString::number(type));
      panel.setParameterValue(EParameter::ExposureMergeModeOptimalValue, QString::number(value));
    }
  }
  {
    // The getter delivers the enabled flag too, but the row has no place for it and shows the gain
    // number alone.
    bool enabled = false;
    int gain = 0;
    if (!failed("ZQ_API_GetGain", ZQ_API_GetGain(mSensor, &enabled, &gain)))
      panel.setParameterValue(EParameter::Gain, QString::number(gain));
  }
  {
    // Off is shown as 0 and algorithm 2 as 3, which setParameter undoes by subtracting one. The
    // third output is required by the call but not shown.
    bool enabled = false;
    int algorithm = 0;
    int third = 0;
    if (!failedIfNegative("ZQ_API_GetReflectionFilter",
                          ZQ_API_GetReflectionFilter(mSensor, &enabled, &algorithm, &third)))
      panel.setParameterValue(EParameter::ReflectionFilterAlgorithm,
                              QString::number(enabled ? algorithm + 1 : 0));
  }
  {
    int x = 0;
    int width = 0;
    int y = 0;
    int height = 0;
    if (!failed("ZQ_API_GetROI", ZQ_API_GetROI(mSensor, &x, &width, &y, &height))) {
      showRoi(x, width, y, height,
              x == 0 && y == 0 && width == mRoiBounds.mMaxWidth && height == mRoiBounds.mMaxHeight);
      // The origin signals are sent here even when nothing has changed, unlike in readBackRoi, so
      // listeners get the origin on every full read.
      mRoiOriginX = x;
      mRoiOriginY = y;
      emit roiOriginXChanged(mRoiOriginX);
      emit roiOriginYChanged(mRoiOriginY);
    }
  }
  {
    // The row gets the mode number, while setBinning derives the factor and informs listeners. An
    // axis whose getter fails keeps both its row and its factor.
    BinningMode mode{};
    if (!failed("ZQ_API_GetHorizontalBinning", ZQ_API_GetHorizontalBinning(mSensor, &mode))) {
      panel.setParameterValue(EParameter::HorizontalBinning, QString::number(mode));
      setBinning(EParameter::HorizontalBinning, mode);
    }
    if (!failed("ZQ_API_GetVerticalBinning", ZQ_API_GetVerticalBinning(mSensor, &mode))) {
      panel.setParameterValue(EParameter::VerticalBinning, QString::number(mode));
      setBinning(EParameter::VerticalBinning, mode);
    }
  }
  {
    int x = 0;
    int y = 0;
    if (!failed("ZQ_API_GetSensorOrigin", ZQ_API_GetSensorOrigin(mSensor, &x, &y))) {
      panel.setParameterValue(EParameter::SensorOriginX, QString::number(x));
      panel.setParameterValue(EParameter::SensorOriginY, QString::number(y));
    }
  }
  {
    float lateral = 0.0F;
    float vertical = 0.0F;
    if (!failed("ZQ_API_GetZmapResolution",
                ZQ_API_GetZmapResolution(mSensor, &lateral, &vertical))) {
      panel.setParameterValue(EParameter::ZMapLateral, panelNumber(lateral));
      panel.setParameterValue(EParameter::ZMapVertical, panelNumber(vertical));
    }
  }
  {
    float value = 0.0F;
    if (!failed("ZQ_API_GetTransportResolution", ZQ_API_GetTransportResolution(mSensor, &value)))
      panel.setParameterValue(EParameter::TransportResolution, panelNumber(value));
  }
  {
    bool on = false;
    if (!failed("ZQ_API_GetCalibrationDataXEnhancement",
                ZQ_API_GetCalibrationDataXEnhancement(mSensor, &on)))
      panel.setParameterValue(EParameter::XEnhancement, flag(on));
  }
  {
    // One variable serves both angles; each is shown only after its own getter has succeeded, so
    // the pitch cannot appear in the yaw row.
    float degrees = 0.0F;
    if (!failed("ZQ_API_GetTiltCorrectionPitch", ZQ_API_GetTiltCorrectionPitch(mSensor, &degrees)))
      panel.setParameterValue(EParameter::TiltCorrectionPitch, panelNumber(degrees));
    if (!failed("ZQ_API_GetTiltCorrectionYaw", ZQ_API_GetTiltCorrectionYaw(mSensor, &degrees)))
      panel.setParameterValue(EParameter::TiltCorrectionYaw, panelNumber(degrees));
  }
  {
    ::StartTriggerSource source = StartTriggerSource_None;
    bool enabled = false;
    TriggerEdgeMode edge{};
    if (!failed("ZQ_API_GetStartTrigger",
                ZQ_API_GetStartTrigger(mSensor, &source, &enabled, &edge))) {
      // The source is shown one above its enum value, as setStartTrigger expects it.
      panel.setParameterValue(EParameter::StartTriggerSource, QString::number(source + 1));
      panel.setParameterValue(EParameter::StartTriggerState, flag(enabled));
      panel.setParameterValue(EParameter::StartTriggerMode, QString::number(edge));
    }
  }
  {
    ::DataTriggerMode mode{};
    // Each getter in this block is checked separately, so a failing one does not keep the other
    // trigger rows from being refreshed.
    if (!failed("ZQ_API_GetDataTriggerMode", ZQ_API_GetDataTriggerMode(mSensor, &mode)))
      panel.setParameterValue(EParameter::DataTriggerMode, QString::number(mode));
    int frequency = 0;
    if (!failed("ZQ_API_GetDataTriggerInternalFrequency",
                ZQ_API_GetDataTriggerInternalFrequency(mSensor, &frequency)))
      panel.setParameterValue(EParameter::DataTriggerInternalFrequency, QString::number(frequency));
    DataTriggerSource source{};
    if (!failed("ZQ_API_GetDataTriggerExternalTriggerSource",
                ZQ_API_GetDataTriggerExternalTriggerSource(mSensor, &source)))
      panel.setParameterValue(EParameter::DataTriggerExternalSource, flag(source != 0));
    int divider = 0;
    int delay = 0;
    TriggerEdgeMode edge{};
    if (!failed("ZQ_API_GetDataTriggerExternalTriggerParameters",
                ZQ_API_GetDataTriggerExternalTriggerParameters(mSensor, &divider, &delay, &edge))) {
      panel.setParameterValue(EParameter::DataTriggerExternalDivider, QString::number(divider));
      panel.setParameterValue(EParameter::DataTriggerExternalDelay, QString::number(delay));
      panel.setParameterValue(EParameter::DataTriggerExternalMode, QString::number(edge));
    }
  }
  {
    int mode = 0;
    if (!failed("ZQ_API_GetPrecidoMode", ZQ_API_GetPrecidoMode(mSensor, &mode)))
      panel.setParameterValue(EParameter::PrecidoMode, QString::number(mode));
    bool on = false;
    if (!failedIfNegative("ZQ_API_IsEnabledClarivo", ZQ_API_IsEnabledClarivo(mSensor, &on)))
      panel.setParameterValue(EParameter::ClarivoEnable, flag(on));
  }
  // Looks the path up in mClarivoPresetPaths, so that list has to be filled beforehand for the row
  // to show a choice.
  readClarivoPreset();
  {
    DataGeneration3DModeType mode{};
    if (!failed("ZQ_API_GetClarivo3DDataGenerationMode",
                ZQ_API_GetClarivo3DDataGenerationMode(mSensor, &mode)))
      panel.setParameterValue(EParameter::Clarivo3DDataGenerationMode, QString::number(mode + 1));
    ClarivoAlgorithmType algorithm{};
    if (!failed("ZQ_API_GetClarivoAlgorithm", ZQ_API_GetClarivoAlgorithm(mSensor, &algorithm)))
      panel.setParameterValue(EParameter::ClarivoAlgorithm, QString::number(algorithm + 1));
  }
  {
    bool on = false;
    if (!failed("ZQ_API_GetLaserPower", ZQ_API_GetLaserPower(mSensor, &on)))
      panel.setParameterValue(EParameter::LaserPower, flag(on));
    unsigned value = 0;
    if (!failed("ZQ_API_GetPacketSize", ZQ_API_GetPacketSize(mSensor, &value)))
      panel.setParameterValue(EParameter::PacketSize, QString::number(value));
    if (!failed("ZQ_API_GetPacketTimeOut", ZQ_API_GetPacketTimeOut(mSensor, &value)))
      panel.setParameterValue(EParameter::PacketTimeout, QString::number(value));
  }
}

// Reads the active preset's path in two calls, the first without a buffer to learn the size, the
// second to fetch the text. The path is then turned into its position in the preset list.
void SensorProperties::readClarivoPreset() {
  unsigned size = 0;
  int status = ZQ_API_GetClarivoPreset(mSensor, nullptr, &size);
  std::string path;
  // Too small a buffer is the expected answer to the first call and means size now holds the
  // length needed. With any other non-negative answer the path stays empty.
  if (status == ApiErrorCode_BufferTooSmall) {
    std::vector<char> buffer(size, '\0');
    status = ZQ_API_GetClarivoPreset(mSensor, buffer.data(), &size);
    // strnlen stops at the end of the buffer, so the copy stays in bounds even if the text has no
    // terminator.
    if (status >= 0) path.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  }
  // Covers whichever call came last. On failure the row keeps its previous choice.
  if (status < 0) {
    qWarning() << "Error: ZQ_API_GetClarivoPreset returned" << status;
    return;
  }
  // The panel's combo box shows a choice by its position, as the setter takes it; a preset that
  // is not listed shows no choice.
  const int position = mClarivoPresetPaths.indexOf(QString::fromStdString(path));
  mDataContainer->setParameterValue(EParameter::ClarivoPreset,
                                    position < 0 ? QString() : QString::number(position));
}

// Writes the five region rows and nothing else; the sensor is not involved. The caller decides
// whether the region counts as full.
void SensorProperties::showRoi(int x, int width, int y, int height, bool full) {
  DataContainer& panel = *mDataContainer;
  panel.setParameterValue(EParameter::RoiX, QString::number(x));
  panel.setParameterValue(EParameter::RoiWidth, QString::number(width));
  panel.setParameterValue(EParameter::RoiY, QString::number(y));
  panel.setParameterValue(EParameter::RoiHeight, QString::number(height));
  panel.setParameterValue(EParameter::RoiFull, flag(full));
}

// Checks the region against the bounds, sends it, then reads it back whatever happened, so the
// rows show what the sensor reports and not what was asked for. The arguments run x, width, y,
// height, unlike QRect's x, y, width, height.
int SensorProperties::setRoi(int x, int width, int y, int height) {
  if (mSensor == nullptr) return sNotSuccessful;
  const SRoiBounds& b = mRoiBounds;
  int status = 0;
  // The start must leave room for at least one step, and the end must not pass the maximum. With a
  // maximum of 2000 and a step of 8, x may be at most 1992, and then the width at most 8.
  if (x + b.mWidthStep > b.mMaxWidth || x + width > b.mMaxWidth ||
      y + b.mHeightStep > b.mMaxHeight || y + height > b.mMaxHeight) {
    qWarning() << "setRoi"
               << "not successful!"
               << "Parameters out of range";
    status = sNotSuccessful;
  } else {
    status = ZQ_API_SetROI(mSensor, x, width, y, height);
    if (status != 0) {
      qWarning() << "setRoi"
                 << "not successful!"
                 << "x" << x << "w" << width << "y" << y << "h" << height;
    }
  }
  (void)readBackRoi();
  // The result is that of the check or the write; the status of the read-back is dropped.
  return status;
}

// Refreshes the region rows and the stored origin from the sensor.
int SensorProperties::readBackRoi() {
  if (mSensor == nullptr) return sNotSuccessful;
  const SRoiBounds& b = mRoiBounds;
  // The outputs start as the whole area, so a failed read that leaves them untouched shows the
  // full region.
  int rx = 0;
  int rw = b.mMaxWidth;
  int ry = 0;
  int rh = b.mMaxHeight;
  const int status = ZQ_API_GetROI(mSensor, &rx, &rw, &ry, &rh);
  const bool full = rx == 0 && ry == 0 && rw >= b.mMaxWidth && rh >= b.mMaxHeight;
  showRoi(rx, rw, ry, rh, full);
  const int originX = full ? 0 : rx;
  const int originY = full ? 0 : ry;
  // The origin signals are sent only on a real change, and the member is updated first so that a
  // listener reading it back sees the new value.
  if (originX != mRoiOriginX) {
    mRoiOriginX = originX;
    emit roiOriginXChanged(mRoiOriginX);
  }
  if (originY != mRoiOriginY) {
    mRoiOriginY = originY;
    emit roiOriginYChanged(mRoiOriginY);
  }
  return status;
}

// Distinguishes two failures: without a sensor the rectangle is empty, while an unreadable region
// is reported as the whole sensor area.
QRect SensorProperties::getROI() const {
  if (mSensor == nullptr) return QRect();
  int x = 0;
  int width = 0;
  int y = 0;
  int height = 0;
  if (ZQ_API_GetROI(mSensor, &x, &width, &y, &height) != 0) {
    return QRect(0, 0, mRoiBounds.mMaxWidth, mRoiBounds.mMaxHeight);
  }
  return QRect(x, y, width, height);
}

// mExposureIndex plays no part here, unlike in the ExposureDurationValue row.
int SensorProperties::setExposureTime(int time) {
  if (mSensor == nullptr) return sNotSuccessful;
  return ZQ_API_SetExposureTime(mSensor, 0, time);
}

// Locks or unlocks the panel rows. Without acquisition all rows in the range below are editable,
// during acquisition none, and during a live image just those listed; liveImage has no effect
// unless acquiring is true.
void SensorProperties::setAcquisitionState(bool acquiring, bool liveImage) {
  // While a live image streams, its exposure, gain and region stay editable.
  static const QVector<int> sLiveEditable{EParameter::ExposureTimeAmount,
                                          EParameter::ExposureTimeSelection,
                                          EParameter::ExposureDurationValue,
                                          EParameter::Gain,
                                          EParameter::RoiFull,
                                          EParameter::RoiX,
                                          EParameter::RoiY,
                                          EParameter::RoiWidth,
                                          EParameter::RoiHeight};
  QVector<QPair<int, bool>> states;
  // Walks the numeric ids, so it depends on the enum's order: a parameter declared outside these
  // two limits keeps its editable state.
  for (int id = EParameter::ExposureTimeAmount; id <= EParameter::ExportPointCloud; ++id) {
    states.append({id, !acquiring || (liveImage && sLiveEditable.contains(id))});
  }
  mDataContainer->setParametersEditable(states);
}

// Makes either the point cloud export row or the other three export rows editable; their values
// stay as they are. setAcquisitionState also sets the ExportPointCloud row, so the later of the
// two calls decides its state.
void SensorProperties::setPointCloudMode(bool pointCloud) {
  mDataContainer->setParametersEditable({{EParameter::ExportProfile, !pointCloud},
                                         {EParameter::ExportIntensity, !pointCloud},
                                         {EParameter::ExportLlt, !pointCloud},
                                         {EParameter::ExportPointCloud, pointCloud}});
}

// Sets the image type, then refreshes the stored z-map size from the current region and
// resolution. The size is queried even if the type was refused, and the returned status speaks for
// the type alone.
int SensorProperties::configureImageAquisition(ImageAquisitionType type) {
  if (mSensor == nullptr) return sNotSuccessful;
  qDebug() << "configureImageAquisition"
           << "configuring the image type to: " << static_cast<int>(type);
  const int status = ZQ_API_SetImageAcquisitionType(mSensor, type);
  // getROI and getResolutionZmap fall back to the whole area and to 1.0, so the query below has
  // usable inputs even if either read fails.
  const QRect region = getROI();
  const auto [lateral, vertical] = getResolutionZmap();
  unsigned width = 0;
  float range = 0.0F;
  float xMin = 0.0F;
  float xMax = 0.0F;
  if (ZQ_API_GetZmapDimensions(mSensor, region.x(), region.width(), lateral, vertical, &width,
                               &range, &xMin, &xMax) == 0) {
    // Stored together and only on success, so width, range and x limits come from the same query;
    // a failed one leaves the previous set in place.
    mZmapWidth = width;
    mZmapDimensions = {range, xMin, xMax};
    qDebug() << "configureImageAquisition" << width << range << xMin << xMax;
  }
  return status;
}

// Returns lateral first, then vertical; setParameter and configureImageAquisition unpack the pair
// in that order.
std::pair<float, float> SensorProperties::getResolutionZmap() const {
  float lateral = 1.0F;
  float vertical = 1.0F;
  if (mSensor == nullptr || ZQ_API_GetZmapResolution(mSensor, &lateral, &vertical) != 0) {
    // Fresh constants are returned rather than the variables, since a failed call may already have
    // written one of them.
    return {1.0F, 1.0F};
  }
  return {lateral, vertical};
}

// Can be const because the setting is held by the sensor and no member changes.
int SensorProperties::setMetaDataExportEnabled(bool enabled) const {
  if (mSensor == nullptr) return sNotSuccessful;
  return ZQ_API_SetMetaDataExportEnabled(mSensor, enabled);
}
