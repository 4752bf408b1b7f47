#pragma once
// Packs the Z-map, intensity and thickness rows of the height-map road into packets of up to
// the packet size rows, each with its row offset within the sequence (see
// ADPFSensorPacketizerOperatorBase). Output buffers are sized by the width of the row that opens
// them: the Z-map's width is known only then, so each pool is filled for the packets in flight
// at the first packet of a start and of a new width. Threading: as the base.

#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_packetizer_operator_base.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class CDPFSensorZILPacketizerOperator : public ADPFSensorPacketizerOperatorBase {
 public:
  static const char* const sOperatorName;
  static constexpr uint32_t sComponentCount = 3;
  static const uint32_t sInputPortsType[sComponentCount];
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorZILPacketizerOperator(IDPFContext* context, const IClock* clock = nullptr);
  ~CDPFSensorZILPacketizerOperator() override;

  const char* getName() const override { return sOperatorName; }
  int32_t onStart() override;

 protected:
  void prepareBufferPools() override;
  CDPFSharedPtr<IDPFBuffer> allocateComponentOutputBuffer(SComponentData& component) override;
  bool isComponentSwitchedOn(uint32_t index) const override;
  bool readInputSample(uint32_t port, const void* sample, uint32_t size,
                       SElementData& input) override;
  uint32_t getPacketTypeSize() const override { return sizeof(CDPFSensorZILPacketType); }
  void buildPacket(void* destination) override;
  void onPacketTaken() override;
  // The rows come from the height-map node alone, which reads nothing it handed on.
  bool passesWholeSamples(const SComponentData&) const override { return true; }
  uint64_t getWholeSampleCapacity(const SComponentData& component) const override;

 private:
  CDPFRefObjectPool<CDPFSimpleBuffer> mPools[sComponentCount];
  // The capacity each pool holds buffers for since the start (0: none yet).
  uint32_t mReservedCapacity[sComponentCount] = {};
  uint32_t mLastSequenceNumber = 0;
  int32_t mRowOffset = 0;
  float mLateralResolution = 0;
  float mVerticalResolution = 0;
  float mLateralOrigin = 0;
};

}  // namespace zq
