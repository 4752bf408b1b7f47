#pragma once
// Decodes the sensor's raw-candidate blocks (the packed candidates of one profile and its
// extended data, at the ranges each block's leader announces) into one raw-candidate and one
// extended-data sample per profile, in order, with substitutes and fillers for what was lost.
// Threading: the node's task; the switch and the environment are set before the start.
//
// Set-up by the sensor's graph builder: setEnvironment (settings, status messages, acquisition
// figures), setSensor, and before every start mOperatorEnabled (true exactly in candidate mode).

#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_block_decoder_operator.h"

namespace zq {

class CDPFSensorRawPCOGPacketDecoderOperator : public ADPFSensorBlockDecoderOperator {
 public:
  enum EOutputPortType : uint32_t {
    OutputPCOG = 0,
    OutputExtendedData = 1,
  };
  static const char* const sOperatorName;
  static const uint32_t sOutputPortsType[2];
  static const char* const sOutputPortTypeNames[2];
  static constexpr uint16_t sPayloadTypeRawCandidates = 0x8001;
  static constexpr uint32_t sCandidateSize = 8;
  // A leader may announce at most this many candidates per column of the maximum width.
  static constexpr uint32_t sMaxCandidatesPerColumn = 4;
  static constexpr uint32_t sMinExtendedDataLength = 308;
  // Without a known payload size, the most extended data a leader may announce.
  static constexpr uint32_t sMaxExtendedDataLength = 65536;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorRawPCOGPacketDecoderOperator(IDPFContext* context,
                                                  const IClock& clock = getPlatformClock());

  const char* getName() const override { return sOperatorName; }

 protected:
  int32_t configure(const SDPFDecoderSettings& settings) override;
  bool processLeader(CMemoryStream& stream) override;
  bool processTrailer(CMemoryStream& stream) override;
  void onBlockBegun() override;
  uint32_t getSampleSize(uint32_t port) const override;
  void writeSample(uint32_t port, const SItem& item, void* destination) const override;
  void getItemSize(uint32_t port, bool substitute, uint32_t& width,
                   uint32_t& height) const override;
  int32_t fillDummyBuffer(uint32_t port, uint32_t sequence, uint32_t index,
                          IDPFBuffer& buffer) override;

 private:
  uint32_t mCandidateCapacity = 0;
  uint32_t mCandidateCount = 0;
};

}  // namespace zq
