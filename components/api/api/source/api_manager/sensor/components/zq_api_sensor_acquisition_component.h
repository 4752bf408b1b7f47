#pragma once
// What the sensor acquires and how: the image acquisition type and its flags, single frame or
// continuous, the metadata level, the 3D laser-line brightness threshold, the layout of the
// profile packets and the rates the packet decoders measure. Threading: as the component base;
// the acquisition information is published by one decoder thread and read under the sensor mutex.

#include <cstdint>

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "api_manager/sensor/zq_api_sensor_enums.h"
#include "zq/concurrency/zq_triple_buffer.h"

namespace zq {

// The layout of one profile packet, as the device describes it.
struct SPILPacketInfo {
  uint32_t mProfileOffset = 0;
  uint32_t mProfileElementCount = 0;
  uint32_t mProfileElementBitWidth = 0;
  uint32_t mIntensityOffset = 0;
  uint32_t mIntensityElementCount = 0;
  uint32_t mIntensityElementBitWidth = 0;
  uint32_t mLaserLineThicknessOffset = 0;
  uint32_t mLaserLineThicknessElementCount = 0;
  uint32_t mLaserLineThicknessElementBitWidth = 0;
  uint32_t mExtendedDataOffset = 0;
  uint32_t mExtendedDataElementCount = 0;
  uint32_t mExtendedDataElementBitWidth = 0;

  // Where the last component ends: the bytes a profile block holds.
  uint64_t getEnd() const;
};

class CApiSensorAcquisitionComponent : public CApiSensorComponentBase {
 public:
  // What the packet decoders last measured.
  struct SAcquisitionInfo {
    uint32_t mProfilePeriod = 0;          // clock ticks between profiles, 0 while none arrived
    uint32_t mStatusWord = 0;             // bit 1: the rate is not to be trusted
    uint32_t mExternalTriggerPeriod = 0;  // clock ticks between trigger pulses, 0 without
    uint32_t mTransmissionRate = 0;
  };

  static constexpr unsigned sLiveImageFlag = 0x1000;

  explicit CApiSensorAcquisitionComponent(CApiSensor& sensor);

  EApiErrorCode initializeAfterConnected() override;
  EApiErrorCode prepareAcquisition() override;

  // Image acquisition type and flags.
  static unsigned convertFromImageAcquisitionTypeToFlags(ImageAquisitionType type);
  static ImageAquisitionType convertFromFlagsToImageAcquisitionType(unsigned flags);
  EApiErrorCode setImageAcquisitionType(ImageAquisitionType type);
  EApiErrorCode setAcquisitionImageTypeFlags(unsigned flags, ImageAquisitionType type);
  EApiErrorCode setAcquisitionImageTypeFlags(unsigned flags);
  EApiErrorCode getImageAcquisitionType(ImageAquisitionType& type) const;
  EApiErrorCode getAcquisitionImageTypeFlags(unsigned& flags) const;
  bool isComponentAvailable(EComponentSelector component) const;

  // Acquisition mode.
  EApiErrorCode applyAcquisitionMode(AcquisitionMode mode);
  EApiErrorCode setAcquisitionMode(AcquisitionMode mode);
  EApiErrorCode getAcquisitionMode(AcquisitionMode& mode) const;
  // Continuous for a live image, else the stored mode.
  EApiErrorCode applyAcquisitionModeRegardingToImageAcquisitionType();
  EApiErrorCode readActualAcquisitionMode(AcquisitionMode& mode) const;

  // What arming writes first: the stream component and the data granularities of the flags.
  EApiErrorCode applyImageAcquisitionType();

  // The device's acquisition: arming writes the type and the mode first; each device command
  // that fails gives ApiErrorCode_NotSuccessful.
  EApiErrorCode armAcquisition();
  EApiErrorCode startAcquisition();
  EApiErrorCode stopAcquisition();
  EApiErrorCode abortAcquisition();

  // Metadata.
  EApiErrorCode setMetaDataLevel(ZQ_MetaDataLevel level);
  EApiErrorCode getMetaDataLevel(ZQ_MetaDataLevel& level) const;
  EApiErrorCode setMetaDataExportEnabled(bool enabled);
  EApiErrorCode getMetaDataExportEnabled(bool& enabled) const;
  // One clock tick in nanoseconds, 32 fraction bits.
  EApiErrorCode getMetaDataTimeStampPeriod(unsigned long long& period) const;

  // One threshold for all exposures; the index is only checked.
  EApiErrorCode set3DLaserLineBrightnessThreshold(int exposureIndex, int threshold);
  EApiErrorCode get3DLaserLineBrightnessThreshold(int exposureIndex, int& threshold) const;

  // Rates from the latest acquisition information.
  EApiErrorCode getScanRate(int& rate, int& flag) const;
  EApiErrorCode getExternalTriggerRate(int& rate) const;
  EApiErrorCode getTransmissionRate(int& rate) const;
  EApiErrorCode getMaximumScanRate(int& rate) const;
  // The decoders' side: publishes one whole record.
  void publishAcquisitionInfo(const SAcquisitionInfo& info) { mAcquisitionInfo.write(info); }
  // FPGA clock ticks per second of this connection (0 before it was read).
  unsigned long long getClockFrequency() const { return mClockFrequency; }
  // Exposure times of the prepared acquisition (0 before one was prepared).
  int getExposureCount() const { return mExposureCount; }

  EApiErrorCode getPILPacketInfo(SPILPacketInfo& info) const;

 private:
  SAcquisitionInfo latestAcquisitionInfo() const { return mAcquisitionInfo.lockToRead(); }

  CGenICamClientEnumerationRef<EApiAcquisitionMode> mAcquisitionModeFeature{"AcquisitionMode"};
  CGenICamClientEnumerationRef<EComponentSelector> mComponentSelector{"ComponentSelector"};
  CGenICamClientIntegerRef mPromProfileGranularity{"PromProfileGranularity"};
  CGenICamClientIntegerRef mPromIntensityGranularity{"PromIntensityGranularity"};
  CGenICamClientIntegerRef mPromLLTGranularity{"PromLLTGranularity"};
  CGenICamClientIntegerRef mProfileOffset{"DD_ProfileOffset"};
  CGenICamClientIntegerRef mIntensityOffset{"DD_IntensityOffset"};
  CGenICamClientIntegerRef mLLTOffset{"DD_LLTOffset"};
  CGenICamClientIntegerRef mExtendedDataOffset{"DD_ExtendedDataOffset"};
  CGenICamClientIntegerRef mProfileElementNb{"DD_ProfileElementNb"};
  CGenICamClientIntegerRef mIntensityElementNb{"DD_IntensityElementNb"};
  CGenICamClientIntegerRef mLLTElementNb{"DD_LLTElementNb"};
  CGenICamClientIntegerRef mExtendedDataElementNb{"DD_ExtendedDataElementNb"};
  CGenICamClientIntegerRef mProfileElementBitWidth{"DD_ProfileElementBitWidth"};
  CGenICamClientIntegerRef mIntensityElementBitWidth{"DD_IntensityElementBitWidth"};
  CGenICamClientIntegerRef mLLTElementBitWidth{"DD_LLTElementBitWidth"};
  CGenICamClientIntegerRef mExtendedDataElementBitWidth{"DD_ExtendedDataElementBitWidth"};
  CGenICamClientIntegerRef mMaxExternalTriggerRate{"MaxExternalTriggerRate"};
  CGenICamClientIntegerRef mZilgDarklevelOffset{"ZilgDarklevelOffset"};

  unsigned long long mClockFrequency = 0;
  int mExposureCount = 0;
  mutable CTripleBuffer<SAcquisitionInfo> mAcquisitionInfo;
};

}  // namespace zq
