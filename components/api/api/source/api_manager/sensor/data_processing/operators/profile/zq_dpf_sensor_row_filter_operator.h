#pragma once
// The shape the translate, scale, crop and upsample filters share: one kind of row (profile,
// intensity or thickness, fixed by the type set on the input) in, one computed row out, the
// input buffer forwarded untouched while disabled. Threading: the node's task calls it;
// canInputAcceptData may also be asked from a producer's task (atomic flags). The enabled flag
// and the parameters are written by the graph's owner before the start.

#include <atomic>
#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class ADPFSensorRowFilterOperator : public ADPFSensorOperator {
 public:
  static constexpr unsigned sPreallocatedBuffers = 128;
  // Profile, intensity, laser-line thickness: the kinds every row filter takes.
  static const uint32_t* getSupportedTypes();

  ADPFSensorRowFilterOperator(IDPFContext* context, const char* name);
  ~ADPFSensorRowFilterOperator() override;

  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return 1; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  // Either sets both: the output carries the input's kind.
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

  int32_t getMaxWidth() const { return mMaxWidth; }

  bool mEnabled = true;

 protected:
  // Values per output row for an input row of width values.
  virtual uint32_t getOutputWidth(uint32_t width) const { return width; }
  // Computes height output rows of getOutputWidth(width) values from height input rows.
  virtual void computeRows(const uint16_t* in, uint32_t width, uint32_t height, uint16_t* out) = 0;

 private:
  int32_t processBuffer(const SSize2I& size, const CDPFSharedPtr<IDPFBuffer>& values);
  void publish();

  uint32_t mInputType = 0;
  uint32_t mOutputType = 0;
  std::atomic<bool> mCanAccept{true};
  std::atomic<bool> mHasOutput{false};
  int32_t mMaxWidth = 0;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  // The next output; a profile record holds every kind's fields.
  CDPFSensorProfileType mPending;
};

}  // namespace zq
