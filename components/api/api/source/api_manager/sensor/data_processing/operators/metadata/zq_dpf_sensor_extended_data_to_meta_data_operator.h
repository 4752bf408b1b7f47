#pragma once
// Turns the 300-byte extended-data records of a sample into the C interface's metadata records
// (ZQ_MetaData at level Basic, ZQ_MetaDataV2 at level Version2), clock ticks converted into
// nanoseconds, one metadata sample per input sample; events pass as events without buffer.
// Threading: the node's task (onStart on the starting thread); canInputAcceptData and
// hasOutputAvailable may be asked from a producer's task (atomic flags).

#include <atomic>
#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq_api.h"

namespace zq {

class CDPFSensorExtendedDataToMetaDataOperator : public ADPFSensorOperator {
 public:
  static const char* const sOperatorName;
  static constexpr uint32_t sExtendedDataRecordSize = 300;
  static constexpr unsigned sPreallocatedBuffers = 128;
  static IDPFOperator* create(IDPFContext* context);

  // What onStart reads from the sensor.
  struct SSettings {
    uint64_t mClockFrequency = 1;
    ZQ_MetaDataLevel mLevel = ZQ_MetaDataLevel_Off;
  };

  explicit CDPFSensorExtendedDataToMetaDataOperator(IDPFContext* context);
  ~CDPFSensorExtendedDataToMetaDataOperator() override;

  const char* getName() const override { return sOperatorName; }
  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return 1; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t port) override;
  bool hasOutputAvailable(uint32_t port) override;
  void processInput(uint32_t port, const void* sample, uint32_t size) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;
  int32_t onStart() override;
  int32_t onStop() override;

  // record: one extended-data record (sExtendedDataRecordSize bytes, little-endian).
  static void fillMetadata(const uint8_t* record, uint64_t clockFrequency, ZQ_MetaData& metadata);
  static void fillMetadata(const uint8_t* record, uint64_t clockFrequency, ZQ_MetaDataV2& metadata);
  static uint64_t ticksToNanoseconds(uint32_t ticks, uint64_t clockFrequency);

  uint32_t getRecordSize() const { return mRecordSize; }
  uint64_t getClockFrequency() const { return mClockFrequency; }

 protected:
  // The sensor's clock and metadata level; a negative code fails the start, sNoSettings (no
  // sensor) starts with the defaults.
  static constexpr int32_t sNoSettings = 1;
  virtual int32_t readSettings(SSettings& settings);

 private:
  void processExtendedData(const CDPFSensorExtendedDataType& sample);

  uint32_t mInputType = 0;
  uint32_t mOutputType = 0;
  ZQ_MetaDataLevel mLevel = ZQ_MetaDataLevel_Off;
  uint32_t mRecordSize = 0;
  uint64_t mClockFrequency = 1;
  std::atomic<bool> mOutputAvailable{false};
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  CDPFSensorMetaDataType mOutput;
};

}  // namespace zq
