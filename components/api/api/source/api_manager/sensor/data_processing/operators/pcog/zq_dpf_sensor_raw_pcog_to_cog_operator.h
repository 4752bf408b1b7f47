#pragma once
// Unpacks the sensor's packed candidates of one profile (8 bytes each) into candidate records
// sorted by column and row; samples without candidates pass with their header. One output
// per input. Threading: the node's task, one call at a time.

#include <atomic>
#include <cstdint>
#include <vector>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_row_simd.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/algorithmics/zq_dataCOG.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class CDPFSensorRawPCOGToCOGOperator : public ADPFSensorOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  static constexpr unsigned sPreallocatedBuffers = 128;
  static constexpr uint32_t sPackedCandidateSize = 8;

  explicit CDPFSensorRawPCOGToCOGOperator(IDPFContext* context);
  ~CDPFSensorRawPCOGToCOGOperator() override;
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
  // Reads the maximum width, which the candidate capacity starts at.
  int32_t onStart() override;
  int32_t onStop() override;

  // One packed candidate (little-endian 64-bit word) as a record.
  static algorithmics::ZQDataCOG unpack(const uint8_t* packed);
  // count packed candidates into records in column, then row order (also the benchmark's entry).
  static void unpackSorted(const uint8_t* packed, uint32_t count, algorithmics::ZQDataCOG* out);
  // The same noting the records' thickness and intensity ranges.
  static void unpackSorted(const uint8_t* packed, uint32_t count, algorithmics::ZQDataCOG* out,
                           algorithmics::ZQCandidateRanges& ranges);
  // The same with the instruction sets up to set (at most bestRowSimd()), for tests.
  static void unpackSorted(const uint8_t* packed, uint32_t count, algorithmics::ZQDataCOG* out,
                           algorithmics::ZQCandidateRanges& ranges, ERowSimd set);

  uint32_t getCandidateCapacity() const { return mCandidateCapacity; }

 private:
  void process(const CDPFSensorRawPCOGType& sample);

  uint32_t mInputType = 0;
  uint32_t mOutputType = 0;
  // Read by the neighbours' tasks (announcing input, taking output) while this node runs.
  std::atomic<bool> mCanAccept{true};
  std::atomic<bool> mHasOutput{false};
  uint32_t mMaxWidth = 0;
  uint32_t mCandidateCapacity = 0;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  CDPFSensorCOGType mOutput;
};

}  // namespace zq
