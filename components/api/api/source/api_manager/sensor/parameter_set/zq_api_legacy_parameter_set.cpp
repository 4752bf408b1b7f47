/*
 * Loads a parameter image of one fixed length into mImage and decodes single fields from it on
 * demand. loadFromFile opens the file and hands the stream to loadFromStream, which accepts only
 * the exact length. The getters then read mImage without changing it and without checking that a
 * load succeeded, so the caller has to test the load result first. Multi-byte numbers go through
 * read, single bytes are indexed directly, and enum numbers taken from the image pass through
 * toEntry before they reach the caller.
 */
#include "api_manager/sensor/parameter_set/zq_api_legacy_parameter_set.h"

#include <cfloat>
#include <cstring>
#include <memory>

#include "api_manager/sensor/zq_api_sensor_enums.h"
#include "zq/base/io/zq_file_manager.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {

// Stored doubles below this count as absent, so a zeroed slot sends getExposureTime to the older
// integer fields.
constexpr double sExposureTimeFloor = 1e-12;

// A stored number becomes a value of the C enum only when the like-named described enum has an
// entry for it: other numbers are no value of that type at all.
template <class TApiEnum, class TCEnum>
bool toEntry(int stored, TCEnum& value) {
  // The described enum does the range check: a number it has no entry for leaves entry unset. In
  // that case value is not written, so the caller keeps whatever it held before.
  TApiEnum entry;
  entry.setValue(stored);
  if (!entry.isSet()) return false;
  value = static_cast<TCEnum>(stored);
  return true;
}

}  // namespace

// The vector gets its full size here and loading only refills it, so the fixed offsets stay inside
// the image even when nothing was loaded.
CApiLegacyParameterSet::CApiLegacyParameterSet() : mImage(sImageSize, 0) {}

template <class T>
T CApiLegacyParameterSet::read(unsigned offset) const {
  // The image is little-endian, as every host the library is built for.
  T value;
  // memcpy is needed because fields are not aligned for their type: sExposureTimes is 187380,
  // which is no multiple of 8. There is no bounds check, so offset + sizeof(T) must stay within
  // sImageSize.
  std::memcpy(&value, mImage.data() + offset, sizeof(T));
  return value;
}

EApiErrorCode CApiLegacyParameterSet::loadFromFile(const char* path, AFileManager* files) {
  // Cleared before any early return, so a file that cannot be opened leaves zeros and not the
  // fields of a previous load.
  std::fill(mImage.begin(), mImage.end(), 0);
  if (files == nullptr && CPlatform::sInstance != nullptr) {
    files = CPlatform::sInstance->getFileManager();
  }
  if (path == nullptr || files == nullptr) return ApiErrorCode_InvalidPath;
  // The host names the file: a FIFO or device there must not block or feed the reader.
  AFileStream* opened = nullptr;
  const TStatus status = files->openRegularFile(path, sImageSize, opened);
  // Tested ahead of the general failure, so that an overlong file gets the same code
  // loadFromStream gives for a wrong length and not the one for a bad path.
  if (status == StatusTooLong) return ApiErrorCode_FileNotReadable;
  if (ZQ_FAILED(status) || opened == nullptr) return ApiErrorCode_InvalidPath;
  const std::unique_ptr<AStream> stream(opened);  // deleting it closes the file
  return loadFromStream(stream.get());
}

EApiErrorCode CApiLegacyParameterSet::loadFromStream(AStream* stream) {
  std::fill(mImage.begin(), mImage.end(), 0);
  if (stream == nullptr) return ApiErrorCode_InvalidPath;
  unsigned long long length = 0;
  if (ZQ_FAILED(stream->getLength(length))) return ApiErrorCode_NotSuccessful;
  // Shorter and longer streams are both refused, since the fixed offsets hold for this one layout
  // only.
  if (length != sImageSize) return ApiErrorCode_FileNotReadable;
  unsigned read = 0;
  // A read that succeeds but delivers fewer bytes also counts as unreadable.
  if (ZQ_FAILED(stream->readData(mImage.data(), sImageSize, read)) || read != sImageSize) {
    return ApiErrorCode_FileNotReadable;
  }
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getImageAcquisitionType(ImageAquisitionType& type) const {
  // Preset so that type is defined on the failing paths too: an unknown kind, or kind 1 with a
  // number toEntry refuses, returns this value along with ApiErrorCode_NotSuccessful.
  type = ImageAquisitionType_ProfileIntensityLaserLineThickness;
  switch (mImage[sAcquisitionKind]) {
    case 0:
      type = ImageAquisitionType_LiveImage;
      return ApiErrorCode_Success;
    case 1:
      return toEntry<EApiImageAcquisitionType>(mImage[sImageAcquisitionType], type)
                 ? ApiErrorCode_Success
                 : ApiErrorCode_NotSuccessful;
    default:
      return ApiErrorCode_NotSuccessful;
  }
}

EApiErrorCode CApiLegacyParameterSet::getAcquisitionMode(AcquisitionMode& mode) const {
  static constexpr char sStop[] = "stop";
  // sizeof counts the terminating zero, so five bytes are compared: "stop" matches, "stopped" does
  // not. Any other text, an empty field included, means continuous.
  const bool stopped = std::memcmp(mImage.data() + sAcquisitionState, sStop, sizeof(sStop)) == 0;
  mode = stopped ? AcquisitionMode_SingleFrame : AcquisitionMode_Continuous;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getNumberOfProfilesToCapture(unsigned short& number) const {
  number = read<unsigned short>(sNumberOfProfiles);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getPacketSize(unsigned short& size) const {
  size = read<unsigned short>(sPacketSize);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getRoi(short& x, short& y, short& width,
                                             short& height) const {
  x = read<short>(sRoiOriginX);
  y = read<short>(sRoiOriginY);
  width = read<short>(sRoiWidth);
  height = read<short>(sRoiHeight);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getNumberOfExposureTimes(int& number) const {
  const unsigned short count = read<unsigned short>(sNumberOfExposureTimes);
  number = count;
  // A zero count means the field was not filled in, and the dual-exposure flag decides between one
  // and two. A count above 8 is still handed out in number, but with ApiErrorCode_NotSuccessful.
  if (count == 0) number = mImage[sDualExposure] != 0 ? 2 : 1;
  return count > 8 ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

// Prefers the double in slot index and falls back to the older integer fields, chosen by index,
// when that double is below the floor. Only an index outside 0 to 7 is an error; a time found in
// neither place comes back with success.
EApiErrorCode CApiLegacyParameterSet::getExposureTime(int index, double& time) const {
  time = 0.0;
  if (index < 0 || index > 7) return ApiErrorCode_ExposureIndexNotSupported;
  // Slots are 8 bytes apart: index 2 reads at 187380 + 16 = 187396.
  const double stored = read<double>(sExposureTimes + 8u * static_cast<unsigned>(index));
  if (stored >= sExposureTimeFloor) {
    time = stored;
    return ApiErrorCode_Success;
  }
  // Older files kept the times as integers in separate fields.
  const int count = read<unsigned short>(sNumberOfExposureTimes);
  // The first two old times are 32-bit integers, the later ones 16-bit in two separate runs. Index
  // 3 reads at 187350 + 2 = 187352, index 4 starts the second run at 187362, and index 7 reads at
  // 187368. From index 2 on, the old field is used only below the stored count: with a count of 3,
  // index 2 is read from it and index 3 returns the tiny stored double.
  switch (index) {
    case 0:
      time = read<int>(sExposure0Old);
      break;
    case 1:
      time = mImage[sDualExposure] == 1 ? read<int>(sExposure1Old) : 0.0;
      break;
    case 2:
    case 3:
      time = index < count ? read<unsigned short>(sExposure2Old + 2u * (index - 2)) : stored;
      break;
    default:
      time = index < count ? read<unsigned short>(sExposure4Old + 2u * (index - 4)) : stored;
      break;
  }
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getMultiExposureMergeMode(unsigned short& mode) const {
  mode = read<unsigned short>(sMergeMode);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getMultiExposureMergeModeOptimalValue(
    MultiExposureMergeModeOptimalValueType& type, unsigned short& value) const {
  // Read before the type is checked, so value is filled in even when the type number is refused.
  value = read<unsigned short>(sOptimalValue);
  return toEntry<EApiMultiExposureMergeModeOptimalValueType>(
             read<unsigned short>(sOptimalValueType), type)
             ? ApiErrorCode_Success
             : ApiErrorCode_NotSuccessful;
}

EApiErrorCode CApiLegacyParameterSet::getGain(bool& enabled, int& gain) const {
  // 100 was the old files' mark for "no gain".
  const unsigned char stored = mImage[sGain];
  // The mark is tested on the raw byte, before the sign is applied. Other bytes are signed gains:
  // 5 gives 5 and 254 gives -2, both enabled.
  enabled = stored != 100;
  gain = enabled ? static_cast<signed char>(stored) : 0;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getLaserPowerEnabled(bool& enabled) const {
  enabled = mImage[sLaserPower] != 0;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getLaserBrightness(unsigned char& brightness) const {
  brightness = mImage[sLaserBrightness];
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getLaserMode(LaserMode& mode) const {
  return toEntry<EApiLaserMode>(mImage[sLaserMode], mode) ? ApiErrorCode_Success
                                                          : ApiErrorCode_NotSuccessful;
}

EApiErrorCode CApiLegacyParameterSet::getDataTriggerMode(DataTriggerMode& mode) const {
  return toEntry<EApiDataTriggerMode>(mImage[sDataTriggerMode], mode) ? ApiErrorCode_Success
                                                                      : ApiErrorCode_NotSuccessful;
}

EApiErrorCode CApiLegacyParameterSet::getDataTriggerExternalTriggerSource(
    DataTriggerSource& source) const {
  return toEntry<EApiDataTriggerSource>(mImage[sDataTriggerSource], source)
             ? ApiErrorCode_Success
             : ApiErrorCode_NotSuccessful;
}

EApiErrorCode CApiLegacyParameterSet::getDataTriggerExternalTriggerParameters(
    unsigned short& divider, unsigned short& delay, TriggerEdgeMode& edge) const {
  divider = read<unsigned short>(sDataTriggerDivider);
  // A divider of 0 is reported as 1, so callers never receive zero.
  if (divider == 0) divider = 1;
  delay = read<unsigned short>(sDataTriggerDelay);
  return toEntry<EApiTriggerEdgeMode>(mImage[sDataTriggerEdge], edge) ? ApiErrorCode_Success
                                                                      : ApiErrorCode_NotSuccessful;
}

EApiErrorCode CApiLegacyParameterSet::getDataTriggerInternalFrequency(
    unsigned short& frequency) const {
  frequency = read<unsigned short>(sDataTriggerFrequency);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getStartTrigger(StartTriggerSource& source, bool& enabled,
                                                      TriggerEdgeMode& edge) const {
  // The lowest enabled input wins and later ones are ignored: with inputs 1 and 3 enabled, source
  // is the value 1 and the edge comes from sStartTriggerEdge + 1. If that edge has no enum entry,
  // source and enabled are already set although the call fails.
  for (unsigned input = 0; input < 4; ++input) {
    if (mImage[sStartTriggerEnable + input] == 0) continue;
    source = static_cast<StartTriggerSource>(input);
    enabled = true;
    return toEntry<EApiTriggerEdgeMode>(static_cast<signed char>(mImage[sStartTriggerEdge + input]),
                                        edge)
               ? ApiErrorCode_Success
               : ApiErrorCode_NotSuccessful;
  }
  // With no input enabled the outputs still get defined values, and the call succeeds.
  source = StartTriggerSource_None;
  enabled = false;
  edge = TriggerEdgeMode_FallingEdge;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getReadyForAcquisition(int& channel, bool& enabled) const {
  enabled = mImage[sReadyForAcquisition] != 0;
  // The image holds only an on/off byte, so the channel is derived: 1 when enabled, otherwise 0.
  channel = enabled ? 1 : 0;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getTiltCorrectionPitch(float& pitch) const {
  pitch = read<float>(sTiltPitch);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getTiltCorrectionYaw(float& yaw) const {
  yaw = read<float>(sTiltYaw);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getTransportResolution(float& resolution) const {
  resolution = read<float>(sTransportResolution);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getLateralResolution(float& resolution) const {
  resolution = read<float>(sZMapLateralResolution);
  // Zero and negative resolutions are raised to the smallest step, so a blank field cannot yield a
  // zero divisor. getVerticalResolution does the same.
  if (resolution < FLT_EPSILON) resolution = FLT_EPSILON;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getVerticalResolution(float& resolution) const {
  resolution = read<float>(sZMapVerticalResolution);
  if (resolution < FLT_EPSILON) resolution = FLT_EPSILON;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::get3DLaserLineBrightnessThreshold(
    int index, unsigned char& threshold) const {
  // The cast turns a negative index into a huge number, so one comparison refuses both ends: -1
  // becomes 4294967295 with 32-bit unsigned.
  if (static_cast<unsigned>(index) > 7) return ApiErrorCode_ExposureIndexNotSupported;
  // Index 0 has its own byte, while indexes 1 to 7 share one.
  threshold = mImage[index == 0 ? sLaserLineThreshold0 : sLaserLineThresholdOthers];
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getReflectionFilter(bool& enabled, int& algorithm,
                                                          unsigned short& preset) const {
  // One signed byte holds both the switch and the algorithm number plus one: 3 means enabled with
  // algorithm 2, while 0 or a negative byte means disabled with algorithm 0. The preset is
  // returned in either case.
  const signed char stored = static_cast<signed char>(mImage[sReflectionFilter]);
  enabled = stored > 0;
  algorithm = enabled ? stored - 1 : 0;
  preset = read<unsigned short>(sReflectionFilterPreset);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getTurbano(bool& enabled) const {
  enabled = read<unsigned short>(sTurbano) != 0;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiLegacyParameterSet::getPrecidoMode(unsigned short& mode) const {
  mode = read<unsigned short>(sPrecidoMode);
  return ApiErrorCode_Success;
}

}  // namespace zq
