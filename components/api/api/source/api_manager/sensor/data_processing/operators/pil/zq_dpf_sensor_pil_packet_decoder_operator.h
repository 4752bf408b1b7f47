#pragma once
// Decodes the sensor's profile blocks (one profile per block, its components at the byte ranges
// the sensor's packet layout announces) into one profile, intensity, laser-line thickness and
// extended-data sample per profile, in order, with substitutes and fillers for what was lost.
// Threading: the node's task; the switches and the environment are set before the start.
//
// Set-up by the sensor's graph builder: setEnvironment (settings, packet layout, status
// messages, acquisition figures), setSensor, and before every start the switches
// mOperatorEnabled (not in candidate mode), mIntensityOutputEnabled (image-type flags & 0x222)
// and mLaserLineThicknessOutputEnabled (flags & 0x444).

#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_block_decoder_operator.h"

namespace zq {

class CDPFSensorPILPacketDecoderOperator : public ADPFSensorBlockDecoderOperator {
 public:
  enum EOutputPortType : uint32_t {
    OutputProfile = 0,
    OutputIntensity = 1,
    OutputLaserLineThickness = 2,
    OutputExtendedData = 3,
  };
  static const char* const sOperatorName;
  static const uint32_t sOutputPortsType[4];
  static const char* const sOutputPortTypeNames[4];
  static constexpr uint32_t sMono16 = 0x01100007;
  // Bounds of the announced layout beyond the maximum width: what an extended-data record may
  // take.
  static constexpr uint32_t sMaxExtendedDataLength = 65536;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorPILPacketDecoderOperator(IDPFContext* context,
                                              const IClock& clock = getPlatformClock());

  bool mIntensityOutputEnabled = true;
  bool mLaserLineThicknessOutputEnabled = true;

  const char* getName() const override { return sOperatorName; }
  uint16_t getProfileOffset() const { return mProfileOffset; }

 protected:
  int32_t configure(const SDPFDecoderSettings& settings) override;
  bool processLeader(CMemoryStream& stream) override;
  bool processTrailer(CMemoryStream& stream) override;
  void onBlockBegun() override;
  void onComponentsComplete() override;
  uint32_t getSampleSize(uint32_t port) const override;
  void writeSample(uint32_t port, const SItem& item, void* destination) const override;
  void moveSample(uint32_t port, SItem& item, void* destination) const override;
  void getItemSize(uint32_t port, bool substitute, uint32_t& width,
                   uint32_t& height) const override;

 private:
  void logOutputAddressRanges() const;
  // Makes the port's sample from the item in destination, all but its buffer.
  CDPFSharedPtr<IDPFBuffer>& writeHeader(uint32_t port, const SItem& item, void* destination) const;

  SDPFPILPacketInfo mPacketInfo;
  uint32_t mXOrigin = 0;
  uint16_t mProfileOffset = 0;
};

}  // namespace zq
