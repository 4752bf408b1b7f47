/*
 * Holds the acquisition settings of one sensor, carries them to the device and turns the device's
 * figures into rates and a packet layout. Image type flags and metadata settings go into the
 * sensor's parameter set alone; acquisition mode and brightness threshold are written to the
 * device first and stored once that write succeeds. Arming reads the parameter set back and writes
 * component, granularities and mode before the device client is armed. The scan rate depends on
 * two earlier calls: initializeAfterConnected for the clock frequency and prepareAcquisition for
 * the exposure count.
 */
#include "api_manager/sensor/components/zq_api_sensor_acquisition_component.h"

#include <algorithm>
#include <climits>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/genicam/zq_genicam_client_node.h"
#include "zq/genicam/zq_genicam_client_read_together.h"
#include "zq/genicam/zq_genicam_client_write_together.h"

namespace zq {

namespace {

// One hex digit per product: profile lowest, then Z map, then point cloud. Within the profile and
// Z map digits, bit 2 adds intensity and bit 4 laser line thickness, which is how the flag decoder
// below reads them.
constexpr unsigned sZMapFlags = 0x70;
constexpr unsigned sPointCloudFlags = 0x700;
constexpr unsigned sProfileFlags = 0x7;
// An intensity or laser-line-thickness part of any product.
constexpr unsigned sIntensityOrThicknessFlags = 0x666;

// Clock ticks per second over a period in ticks, to the nearest integer.
unsigned long long ratePerSecond(unsigned long long clock, uint32_t period) {
  // Adding half the period before the division rounds halves up: clock 50 and period 4 give (50 +
  // 2) / 4 = 13 for 12.5. A period of 0 yields rate 0 instead of a division by zero.
  return period == 0 ? 0 : (clock + period / 2) / period;
}

// Saturates at INT_MAX, so that a large rate does not turn negative in the int results of the API.
// The input is unsigned and needs no lower bound.
int clampToInt(unsigned long long value) {
  return value > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

}  // namespace

// The base constructor runs before these members are constructed, so at that point it may keep
// their addresses but not use the features. A new feature member has to be added here for the base
// to know of it.
CApiSensorAcquisitionComponent::CApiSensorAcquisitionComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(
          sensor,
          {&mAcquisitionModeFeature, &mComponentSelector, &mPromProfileGranularity,
           &mPromIntensityGranularity, &mPromLLTGranularity, &mProfileOffset, &mIntensityOffset,
           &mLLTOffset, &mExtendedDataOffset, &mProfileElementNb, &mIntensityElementNb,
           &mLLTElementNb, &mExtendedDataElementNb, &mProfileElementBitWidth,
           &mIntensityElementBitWidth, &mLLTElementBitWidth, &mExtendedDataElementBitWidth,
           &mMaxExternalTriggerRate, &mZilgDarklevelOffset}) {}

EApiErrorCode CApiSensorAcquisitionComponent::initializeAfterConnected() {
  // A nonzero frequency is in place before the query. The rate getters use this stored value and
  // do not ask the sensor again.
  mClockFrequency = 1;
  return mSensor.getFpgaClockFrequency(mClockFrequency);
}

EApiErrorCode CApiSensorAcquisitionComponent::prepareAcquisition() {
  const EApiErrorCode result = CApiSensorComponentBase::prepareAcquisition();
  // Cleared before the result is checked, so a failed preparation leaves 0 and getScanRate then
  // reports 0 instead of a rate based on the previous exposure count.
  mExposureCount = 0;
  if (result < 0) return result;
  return mSensor.getNumberOfExposureTimes(mExposureCount);
}

// Image acquisition type and flags.

unsigned CApiSensorAcquisitionComponent::convertFromImageAcquisitionTypeToFlags(
    ImageAquisitionType type) {
  return convertImageAcquisitionTypeToFlags(type);
}

// Reduces a flag word to the one type that describes it best. With several products the Z map wins
// over the point cloud, and that over the profile: 0x31 has Z map bits, not 0x40 but 0x20, and
// becomes ZMapIntensity, its profile bit 0x1 being dropped. The full word therefore has to be
// stored beside the type.
ImageAquisitionType CApiSensorAcquisitionComponent::convertFromFlagsToImageAcquisitionType(
    unsigned flags) {
  if (flags == sLiveImageFlag) return ImageAquisitionType_LiveImage;
  if ((flags & sZMapFlags) != 0) {
    if ((flags & 0x40) != 0) return ImageAquisitionType_ZMapIntensityLaserLineThickness;
    if ((flags & 0x20) != 0) return ImageAquisitionType_ZMapIntensity;
    return ImageAquisitionType_ZMap;
  }
  // The point cloud has a single type, so its intensity and thickness bits do not show in the
  // result.
  if ((flags & sPointCloudFlags) != 0) return ImageAquisitionType_PointCloud;
  // Reached by words without any product bit, 0 included. The result is a fallback and no sign
  // that the word is valid; the setter checks that itself.
  if ((flags & sProfileFlags) == 0) return ImageAquisitionType_LiveImage;
  if ((flags & 0x4) != 0) return ImageAquisitionType_ProfileIntensityLaserLineThickness;
  // Intensity without the profile bit has a type of its own: 0x2 gives Intensity and 0x3
  // ProfileIntensity. Thickness, tested before, takes the combined type whatever the lower two
  // bits are.
  if ((flags & 0x2) != 0) {
    return (flags & 0x1) != 0 ? ImageAquisitionType_ProfileIntensity
                              : ImageAquisitionType_Intensity;
  }
  return ImageAquisitionType_Profile;
}

EApiErrorCode CApiSensorAcquisitionComponent::setImageAcquisitionType(ImageAquisitionType type) {
  const unsigned flags = convertFromImageAcquisitionTypeToFlags(type);
  // A type that maps to no flags ends here with NotSuccessful; passed on, it would come back as
  // AcquisitionDataTypeInvalid.
  if (flags == 0) return ApiErrorCode_NotSuccessful;
  return setAcquisitionImageTypeFlags(flags, type);
}

EApiErrorCode CApiSensorAcquisitionComponent::setAcquisitionImageTypeFlags(
    unsigned flags, ImageAquisitionType type) {
  // The live image cannot be combined with another product. This test comes first, so a live image
  // flag with unknown bits beside it also reports the exclusive error.
  if ((flags & sLiveImageFlag) != 0 && flags != sLiveImageFlag) {
    return ApiErrorCode_LiveImageTypeExclusive;
  }
  // A flag word without a product, or with bits no product has, would deliver nothing.
  if (flags == 0 ||
      (flags & ~(sLiveImageFlag | sZMapFlags | sPointCloudFlags | sProfileFlags)) != 0)
    return ApiErrorCode_AcquisitionDataTypeInvalid;
  // Flags and type are stored together, after all checks, so a rejected call leaves the former
  // pair intact. The device learns of them when applyImageAcquisitionType runs during arming.
  SApiSensorAcquisitionParameters& acquisition = mSensor.getParameterSet().mAcquisition;
  acquisition.mAcquisitionImageTypeFlags = flags;
  acquisition.mImageAcquisitionType.setValue(type);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::setAcquisitionImageTypeFlags(unsigned flags) {
  // The type is derived before the word is checked, which does no harm: the two-argument overload
  // rejects a bad word before it stores either value.
  return setAcquisitionImageTypeFlags(flags, convertFromFlagsToImageAcquisitionType(flags));
}

EApiErrorCode CApiSensorAcquisitionComponent::getImageAcquisitionType(
    ImageAquisitionType& type) const {
  type = static_cast<ImageAquisitionType>(
      mSensor.getParameterSet().mAcquisition.mImageAcquisitionType.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::getAcquisitionImageTypeFlags(unsigned& flags) const {
  flags = mSensor.getParameterSet().mAcquisition.mAcquisitionImageTypeFlags;
  return ApiErrorCode_Success;
}

bool CApiSensorAcquisitionComponent::isComponentAvailable(EComponentSelector component) const {
  return mComponentSelector.isEntryAvailable(component);
}

// Acquisition mode.

EApiErrorCode CApiSensorAcquisitionComponent::applyAcquisitionMode(AcquisitionMode mode) {
  if (mode != AcquisitionMode_SingleFrame && mode != AcquisitionMode_Continuous) {
    return ApiErrorCode_AcquisitionModeInvalid;
  }
  EApiAcquisitionMode value;
  value.setValue(mode);
  return failed(mAcquisitionModeFeature.setValue(value)) ? ApiErrorCode_NotSuccessful
                                                         : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::setAcquisitionMode(AcquisitionMode mode) {
  // The device is written first, and the parameter set takes the mode only if that worked, so a
  // refused mode is not applied again at the next arming.
  const EApiErrorCode result = applyAcquisitionMode(mode);
  if (result >= 0) mSensor.getParameterSet().mAcquisition.mAcquisitionMode.setValue(mode);
  return result;
}

EApiErrorCode CApiSensorAcquisitionComponent::getAcquisitionMode(AcquisitionMode& mode) const {
  mode = static_cast<AcquisitionMode>(
      mSensor.getParameterSet().mAcquisition.mAcquisitionMode.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode
CApiSensorAcquisitionComponent::applyAcquisitionModeRegardingToImageAcquisitionType() {
  const SApiSensorAcquisitionParameters& acquisition = mSensor.getParameterSet().mAcquisition;
  // A live image runs continuously whatever mode is stored. The stored mode is left alone, so a
  // SingleFrame setting takes effect again at the first arming after the live image is deselected.
  if ((acquisition.mAcquisitionImageTypeFlags & sLiveImageFlag) != 0) {
    return applyAcquisitionMode(AcquisitionMode_Continuous);
  }
  return applyAcquisitionMode(
      static_cast<AcquisitionMode>(acquisition.mAcquisitionMode.getValue()));
}

// Asks the device instead of the parameter set, so during a live image it can differ from
// getAcquisitionMode. On failure the mode is left at SingleFrame and the error code tells the
// difference.
EApiErrorCode CApiSensorAcquisitionComponent::readActualAcquisitionMode(
    AcquisitionMode& mode) const {
  mode = AcquisitionMode_SingleFrame;
  IGenICamEnumeration* feature = mAcquisitionModeFeature.getInterface();
  if (feature == nullptr) return ApiErrorCode_NotSuccessful;
  long long value = 0;
  if (failed(feature->getIntValue(value))) return ApiErrorCode_NotSuccessful;
  // The entry's name decides first, because the device's number for a mode need not equal the
  // API's enum value. The number itself is used if the entry is absent or has another name, and
  // then must be one of the two known modes.
  const IGenICamEnumEntry* entry = feature->getEntry(value);
  if (entry != nullptr && entry->getSymbolic() == "SingleFrame") return ApiErrorCode_Success;
  if (entry != nullptr && entry->getSymbolic() == "Continuous") {
    mode = AcquisitionMode_Continuous;
    return ApiErrorCode_Success;
  }
  if (value != AcquisitionMode_SingleFrame && value != AcquisitionMode_Continuous) {
    return ApiErrorCode_NotSuccessful;
  }
  mode = static_cast<AcquisitionMode>(value);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::applyImageAcquisitionType() {
  bool pcog = false;
  const EApiErrorCode result = mSensor.isPCOGModeEnabled(pcog);
  if (result < 0) return result;
  const unsigned flags = mSensor.getParameterSet().mAcquisition.mAcquisitionImageTypeFlags;
  // For a live image the component selector is the one thing written; the granularities keep their
  // values on the device.
  if ((flags & sLiveImageFlag) != 0) {
    return failed(mComponentSelector.setValue(EComponentSelector::Live2D))
               ? ApiErrorCode_NotSuccessful
               : ApiErrorCode_Success;
  }
  const long long profile = pcog ? 0 : 4;
  // Intensity and thickness share this value, so asking for either sets both: 0x30 & 0x666 is 0x20
  // and gives 2, while a bare Z map, 0x10, gives 0. In PCOG mode all three granularities are 0.
  const long long parts = !pcog && (flags & sIntensityOrThicknessFlags) != 0 ? 2 : 0;
  // One code for any of these writes: they may go out together.
  CGenICamClientWriteTogether together(mSensor.getDevicePort());
  // The chain stops at the first failure. finish() stands last so that it follows all four writes
  // and an error it reports also fails the call.
  if (failed(mComponentSelector.setValue(pcog ? EComponentSelector::rawpCOG
                                              : EComponentSelector::rawPIL)) ||
      failed(mPromProfileGranularity.setValue(profile)) ||
      failed(mPromIntensityGranularity.setValue(parts)) ||
      failed(mPromLLTGranularity.setValue(parts)) || failed(together.finish())) {
    return ApiErrorCode_NotSuccessful;
  }
  return ApiErrorCode_Success;
}

// The device's acquisition.

EApiErrorCode CApiSensorAcquisitionComponent::armAcquisition() {
  // Component and mode must be on the device before the client is armed; the first failure ends
  // the sequence and leaves the client unarmed.
  EApiErrorCode result = applyImageAcquisitionType();
  if (result >= 0) result = applyAcquisitionModeRegardingToImageAcquisitionType();
  if (result < 0) return result;
  return failed(mSensor.getDeviceClient().armAcquisition()) ? ApiErrorCode_NotSuccessful
                                                            : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::startAcquisition() {
  return failed(mSensor.getDeviceClient().startAcquisition()) ? ApiErrorCode_NotSuccessful
                                                              : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::stopAcquisition() {
  return failed(mSensor.getDeviceClient().stopAcquisition()) ? ApiErrorCode_NotSuccessful
                                                             : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::abortAcquisition() {
  return failed(mSensor.getDeviceClient().abortAcquisition()) ? ApiErrorCode_NotSuccessful
                                                              : ApiErrorCode_Success;
}

// Metadata.

EApiErrorCode CApiSensorAcquisitionComponent::setMetaDataLevel(ZQ_MetaDataLevel level) {
  // The cast turns a negative level into a huge unsigned number, so one comparison rejects both
  // ends of the range.
  if (static_cast<unsigned>(level) > ZQ_MetaDataLevel_Version2) {
    return ApiErrorCode_ValueOutOfRange;
  }
  SApiSensorAcquisitionParameters& acquisition = mSensor.getParameterSet().mAcquisition;
  acquisition.mMetaDataLevel.setValue(level);
  acquisition.mMetaDataExportEnabled = level != ZQ_MetaDataLevel_Off;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::getMetaDataLevel(ZQ_MetaDataLevel& level) const {
  const SApiSensorAcquisitionParameters& acquisition = mSensor.getParameterSet().mAcquisition;
  level = acquisition.mMetaDataExportEnabled
              ? static_cast<ZQ_MetaDataLevel>(acquisition.mMetaDataLevel.getValue())
              : ZQ_MetaDataLevel_Off;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::setMetaDataExportEnabled(bool enabled) {
  SApiSensorAcquisitionParameters& acquisition = mSensor.getParameterSet().mAcquisition;
  acquisition.mMetaDataExportEnabled = enabled;
  // Keeps level and switch in step. Disabling discards the level: after Version2, disabling and
  // enabling again gives Basic. Enabling while a level is already set leaves it as it is.
  if (!enabled) {
    acquisition.mMetaDataLevel = EApiMetaDataLevel::Off;
  } else if (acquisition.mMetaDataLevel == EApiMetaDataLevel::Off) {
    acquisition.mMetaDataLevel = EApiMetaDataLevel::Basic;
  }
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::getMetaDataExportEnabled(bool& enabled) const {
  const SApiSensorAcquisitionParameters& acquisition = mSensor.getParameterSet().mAcquisition;
  enabled =
      acquisition.mMetaDataExportEnabled && acquisition.mMetaDataLevel != EApiMetaDataLevel::Off;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::getMetaDataTimeStampPeriod(
    unsigned long long& period) const {
  // The result is nanoseconds per clock tick with 32 fractional bits, truncated: a 125 MHz clock
  // has 8 ns ticks and gives 8 * 2^32 = 34359738368. It stays 0 if the frequency cannot be read.
  period = 0;
  unsigned long long frequency = 0;
  const EApiErrorCode result = mSensor.getFpgaClockFrequency(frequency);
  if (result < 0) return result;
  // 10^9 * 2^32 fits 64 bits (about 4.3e18).
  period = 1000000000ull * (1ull << 32) / frequency;
  return ApiErrorCode_Success;
}

// 3D laser-line brightness threshold.

EApiErrorCode CApiSensorAcquisitionComponent::set3DLaserLineBrightnessThreshold(int exposureIndex,
                                                                                int threshold) {
  int exposures = 0;
  EApiErrorCode result = mSensor.getExposureComponent().getMaxNumberOfExposureTimes(exposures);
  if (result < 0) return result;
  // The index is checked but selects nothing: one threshold is written and stored for all
  // exposures, so setting it through index 1 also changes what index 0 reports.
  if (exposureIndex < 0 || exposureIndex >= exposures) {
    return ApiErrorCode_ExposureIndexNotSupported;
  }
  long long min = 0;
  long long max = 0;
  if (failed(mZilgDarklevelOffset.getMin(min)) || failed(mZilgDarklevelOffset.getMax(max))) {
    return ApiErrorCode_NotSuccessful;
  }
  // The threshold is stored unsigned, so a negative lower limit of the device is raised to 0.
  if (min < 0) min = 0;
  if (threshold < min || threshold > max) return ApiErrorCode_LaserLineThresholdOutOfRange;
  if (failed(mZilgDarklevelOffset.setValue(threshold))) return ApiErrorCode_NotSuccessful;
  mSensor.getParameterSet().mAcquisition.m3DLaserLineBrightnessThreshold =
      static_cast<unsigned>(threshold);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::get3DLaserLineBrightnessThreshold(
    int exposureIndex, int& threshold) const {
  threshold = 0;
  int exposures = 0;
  const EApiErrorCode result =
      mSensor.getExposureComponent().getMaxNumberOfExposureTimes(exposures);
  if (result < 0) return result;
  if (exposureIndex < 0 || exposureIndex >= exposures) {
    return ApiErrorCode_ExposureIndexNotSupported;
  }
  threshold =
      static_cast<int>(mSensor.getParameterSet().mAcquisition.m3DLaserLineBrightnessThreshold);
  return ApiErrorCode_Success;
}

// Rates.

EApiErrorCode CApiSensorAcquisitionComponent::getScanRate(int& rate, int& flag) const {
  const SAcquisitionInfo info = latestAcquisitionInfo();
  // The profile rate is rounded before it is multiplied by the exposure count: clock 1000 and
  // period 300 give 3, and with two exposures 6. Without a prepared acquisition's count the rate
  // is 0.
  const unsigned long long profiles = ratePerSecond(mClockFrequency, info.mProfilePeriod);
  rate = clampToInt(profiles *
                    static_cast<unsigned long long>(mExposureCount > 0 ? mExposureCount : 0));
  flag = static_cast<int>((info.mStatusWord >> 1) & 1u);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::getExternalTriggerRate(int& rate) const {
  rate = clampToInt(ratePerSecond(mClockFrequency, latestAcquisitionInfo().mExternalTriggerPeriod));
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::getTransmissionRate(int& rate) const {
  rate = static_cast<int>(latestAcquisitionInfo().mTransmissionRate);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAcquisitionComponent::getMaximumScanRate(int& rate) const {
  rate = 0;
  long long value = 0;
  // A value beyond int is reported as a failure with rate 0, unlike the measured rates above,
  // which saturate.
  if (failed(mMaxExternalTriggerRate.getValue(value)) || value < INT_MIN || value > INT_MAX) {
    return ApiErrorCode_NotSuccessful;
  }
  rate = static_cast<int>(value);
  return ApiErrorCode_Success;
}

// Packet layout.

uint64_t SPILPacketInfo::getEnd() const {
  // Byte position just past one part: offset 64 with 1000 elements of 16 bits ends at 64 + 1000 *
  // 2 = 2064. The count is widened to 64 bits first, since a 32-bit product of device values could
  // wrap and make the packet look short.
  auto end = [](uint32_t offset, uint32_t count, uint32_t bits) {
    return offset + uint64_t(count) * (bits / 8);
  };
  // The largest end counts, so the parts may lie in any order. A part without elements still
  // contributes its offset.
  return std::max(
      {end(mProfileOffset, mProfileElementCount, mProfileElementBitWidth),
       end(mIntensityOffset, mIntensityElementCount, mIntensityElementBitWidth),
       end(mLaserLineThicknessOffset, mLaserLineThicknessElementCount,
           mLaserLineThicknessElementBitWidth),
       end(mExtendedDataOffset, mExtendedDataElementCount, mExtendedDataElementBitWidth)});
}

EApiErrorCode CApiSensorAcquisitionComponent::getPILPacketInfo(SPILPacketInfo& info) const {
  const std::pair<const CGenICamClientIntegerRef*, uint32_t*> fields[] = {
      {&mProfileOffset, &info.mProfileOffset},
      {&mProfileElementNb, &info.mProfileElementCount},
      {&mProfileElementBitWidth, &info.mProfileElementBitWidth},
      {&mIntensityOffset, &info.mIntensityOffset},
      {&mIntensityElementNb, &info.mIntensityElementCount},
      {&mIntensityElementBitWidth, &info.mIntensityElementBitWidth},
      {&mLLTOffset, &info.mLaserLineThicknessOffset},
      {&mLLTElementNb, &info.mLaserLineThicknessElementCount},
      {&mLLTElementBitWidth, &info.mLaserLineThicknessElementBitWidth},
      {&mExtendedDataOffset, &info.mExtendedDataOffset},
      {&mExtendedDataElementNb, &info.mExtendedDataElementCount},
      {&mExtendedDataElementBitWidth, &info.mExtendedDataElementBitWidth},
  };
  // The twelve lie side by side on the device: one request instead of twelve.
  std::vector<CGenICamClientNode*> nodes;
  // An unbound feature contributes a null node here; its getValue in the loop below then decides
  // the outcome.
  for (const auto& entry : fields) {
    nodes.push_back(entry.first->isBound()
                        ? CGenICamClientNode::fromInterface(entry.first->getInterface())
                        : nullptr);
  }
  // The named object lives until the function returns, so the reads in the loop happen while it
  // exists; an unnamed temporary would be gone before them.
  const CGenICamClientReadTogether together(nodes);
  for (const auto& [feature, field] : fields) {
    *field = 0;
    // The field is zeroed before its read and set only if the value fits 32 unsigned bits. After a
    // failure the fields before it are new and those after it untouched, so the structure is
    // usable only on success.
    long long value = 0;
    if (failed(feature->getValue(value)) || value < 0 || value > 0xFFFFFFFFll) {
      return ApiErrorCode_NotSuccessful;
    }
    *field = static_cast<uint32_t>(value);
  }
  return ApiErrorCode_Success;
}

}  // namespace zq
