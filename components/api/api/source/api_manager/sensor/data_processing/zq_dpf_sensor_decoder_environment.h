#pragma once
// What the stream decoders need of their sensor: the settings they read once at start, the
// acquisition figures they publish and the status messages they send. The sensor's set-up hands
// each decoder one environment (setEnvironment) before the graph starts; tests hand a fake.
// Threading: the decoders call it from their node's task only; the implementation makes the
// published figures safe for readers on other threads.

#include <cstdint>

namespace zq {

// The settings the profile and raw-candidate decoders read at start.
struct SDPFDecoderSettings {
  // ROI component: WidthMax, and the bounding box of the regions last applied.
  int32_t mMaxWidth = 0;
  int32_t mRoiX = 0;
  int32_t mRoiY = 0;
  int32_t mRoiWidth = 0;
  int32_t mRoiHeight = 0;
  // Profiles per sequence; 0 means one sequence without end.
  uint32_t mProfilesPerSequence = 0;
  // Fractional bits of a profile position (ZilgCogBitshift).
  uint32_t mCogBitShift = 0;
  bool mVerticalSubsamplingX2 = false;
  // FPGA clock ticks per second (DD_NbFpgaClkTicksPerSecond); must be positive.
  uint64_t mFpgaClockFrequency = 0;
  // Bytes of a block's payload (PayloadSize), 0 when not known: wire values beyond it are
  // refused.
  uint32_t mPayloadSize = 0;
};

// Where one component lies in a profile block's payload (the sensor's DD_* features).
struct SDPFComponentLayout {
  uint32_t mOffset = 0;
  uint32_t mElementCount = 0;
  uint32_t mElementBitWidth = 0;
};

// Profile, intensity, laser-line thickness and extended data, in that order.
struct SDPFPILPacketInfo {
  SDPFComponentLayout mComponents[4];
};

// What the decoders take from each profile's extended data, for the rate getters.
struct SDPFAcquisitionInfo {
  uint32_t mScanPeriod = 0;  // FPGA clock ticks
  uint32_t mStatusWord = 0;  // bit 1: the scan-rate flag
  uint32_t mExternalTriggerPeriod = 0;
  uint32_t mTransmissionRate = 0;  // profiles per second
};

// The region currently configured on the sensor: the live image's default geometry.
struct SDPFRegion {
  uint32_t mX = 0;
  uint32_t mY = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
};

class IDPFSensorDecoderEnvironment {
 public:
  virtual ~IDPFSensorDecoderEnvironment() = default;
  // 0, or the code of the first read that failed.
  virtual int32_t readDecoderSettings(SDPFDecoderSettings& settings) = 0;
  virtual int32_t readPILPacketInfo(SDPFPILPacketInfo& info) = 0;
  virtual int32_t readCurrentRegion(SDPFRegion& region) = 0;
  virtual void publishAcquisitionInfo(const SDPFAcquisitionInfo& info) = 0;
  // A status message of this sensor; text is complete (no format).
  virtual void notifyUser(int type, int subType, int value, const char* text) = 0;
  virtual unsigned getSensorIndex() const = 0;
};

}  // namespace zq
