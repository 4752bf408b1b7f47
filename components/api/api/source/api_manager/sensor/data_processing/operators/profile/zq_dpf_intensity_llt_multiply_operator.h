#pragma once
// Pairs the intensity and the laser-line-thickness row of one profile and publishes their
// value-by-value product (saturating at 65535) as an intensity row. Rows that do not pair
// lose only the older one, so one lost row does not misalign every later pair. Threading: the
// node's task calls it; canInputAcceptData may also be asked from a producer's task (atomic
// mask).

#include <atomic>
#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class CDPFIntensityLltMultiplyOperator : public ADPFSensorOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  static constexpr unsigned sPreallocatedBuffers = 128;

  explicit CDPFIntensityLltMultiplyOperator(IDPFContext* context);
  // Written by the graph's owner before a start: the intensity rows reach no other node, so
  // the product overwrites them instead of taking a buffer of its own (one pool round trip and
  // a row of cold lines a profile).
  bool mProductInPlace = false;
  ~CDPFIntensityLltMultiplyOperator() override;
  const char* getName() const override { return sOperatorName; }

  uint32_t getInputCount() const override { return 2; }
  uint32_t getOutputCount() const override { return 1; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  // Closed on both inputs until onStart.
  bool canInputAcceptData(uint32_t port) override;
  bool hasOutputAvailable(uint32_t port) override;
  void processInput(uint32_t port, const void* sample, uint32_t size) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;
  int32_t onStart() override;
  int32_t onStop() override;

  // The product of one row of values (also the benchmark's entry).
  static void multiplyRow(const uint16_t* intensity, const uint16_t* thickness, size_t count,
                          uint16_t* product);

 private:
  // Pairs the two stored rows; reopens the inputs that may take the next row.
  void compute();
  void publish();

  uint32_t mInputTypes[2] = {0, 0};
  uint32_t mOutputType = 0;
  int32_t mMaxWidth = 0;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  // Bit p: input p may take a row.
  std::atomic<uint32_t> mWaitingInputs{0};
  std::atomic<bool> mOutputAvailable{false};
  SDPFSensorRows mInputs[2];
  SDPFSensorRows mPending;
};

}  // namespace zq
