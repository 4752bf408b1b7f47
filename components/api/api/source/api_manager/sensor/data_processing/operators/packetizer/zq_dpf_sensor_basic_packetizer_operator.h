#pragma once
// Packs the profile, point-cloud, intensity, thickness and metadata rows of the 3D graph into
// packets of up to the packet size profiles (see ADPFSensorPacketizerOperatorBase). Output
// buffers come from one pool per component, made at start for the packet size and the maximum
// width. Threading: as the base.

#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_packetizer_operator_base.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class CDPFSensorBasicPacketizerOperator : public ADPFSensorPacketizerOperatorBase {
 public:
  static const char* const sOperatorName;
  static constexpr uint32_t sComponentCount = 5;
  static constexpr uint32_t sMaxMetaDataRecordSize = 60;
  static const uint32_t sInputPortsType[sComponentCount];
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorBasicPacketizerOperator(IDPFContext* context, const IClock* clock = nullptr);
  ~CDPFSensorBasicPacketizerOperator() override;

  const char* getName() const override { return sOperatorName; }
  int32_t onStart() override;

 protected:
  void prepareBufferPools() override;
  CDPFSharedPtr<IDPFBuffer> allocateComponentOutputBuffer(SComponentData& component) override;
  bool isComponentSwitchedOn(uint32_t index) const override;
  bool readInputSample(uint32_t port, const void* sample, uint32_t size,
                       SElementData& input) override;
  uint32_t getPacketTypeSize() const override { return sizeof(CDPFSensorBasicPacketType); }
  void buildPacket(void* destination) override;
  bool passesWholeSamples(const SComponentData& component) const override;

 private:
  CDPFRefObjectPool<CDPFSimpleBuffer> mPools[sComponentCount];
  uint32_t mXOrigin = 0;
  uint32_t mMetaDataSize = 0;
};

}  // namespace zq
