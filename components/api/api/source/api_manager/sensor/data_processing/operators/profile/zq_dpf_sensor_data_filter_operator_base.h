#pragma once
// Base of the one-input, one-output operators that turn each sample into one output sample
// through process(); owns the pool of the output buffers, sized by the sensor's maximum width.
// Threading: the node's task calls it; canInputAcceptData may also be asked from a producer's
// task (atomic flags).

#include <atomic>
#include <new>
#include <utility>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_max_width.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq/data_processing/zq_dpf_single_taker_pool.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

template <typename T>
class ADPFSensorDataFilterOperatorBase : public ADPFSensorOperator {
 public:
  static constexpr unsigned sPreallocatedBuffers = 128;

  ADPFSensorDataFilterOperatorBase(IDPFContext* context, const char* name)
      : ADPFSensorOperator(context, name) {
    mPool.preallocate(sPreallocatedBuffers);
  }
  // The output's buffer goes back to the pool before the pool goes.
  ~ADPFSensorDataFilterOperatorBase() override { mOutput = T(); }

  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return 1; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override {
    type = 0;
    if (port != 0) return DPFStatusNoSuchPort;
    if (index != 0) return DPFStatusTypeIndexPastEnd;
    type = T::getDesc().mId;
    return 0;
  }
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override {
    type = 0;
    if (port != 0) return StatusInvalidArgument;
    if (index != 0) return DPFStatusTypeIndexPastEnd;
    type = T::getDesc().mId;
    return 0;
  }
  int32_t setInputType(uint32_t port, uint32_t type) override {
    if (port != 0) return DPFStatusNoSuchPort;
    if (type != T::getDesc().mId) return DPFStatusTypeNotAccepted;
    mInputType = type;
    return 0;
  }
  int32_t getInputType(uint32_t port, uint32_t& type) override {
    type = 0;
    if (port != 0) return DPFStatusNoSuchPort;
    type = mInputType;
    return 0;
  }
  int32_t setOutputType(uint32_t port, uint32_t type) override {
    if (port != 0) return DPFStatusNoSuchPort;
    if (type != T::getDesc().mId) return DPFStatusTypeNotAccepted;
    mOutputType = type;
    return 0;
  }
  int32_t getOutputType(uint32_t port, uint32_t& type) override {
    type = 0;
    if (port != 0) return DPFStatusNoSuchPort;
    type = mOutputType;
    return 0;
  }
  bool canInputAcceptData(uint32_t port) override {
    return port == 0 && mCanAccept.load(std::memory_order_acquire);
  }
  bool hasOutputAvailable(uint32_t port) override {
    return port == 0 && mHasOutput.load(std::memory_order_acquire);
  }
  void processInput(uint32_t port, const void* sample, uint32_t size) override {
    if (port != 0 || sample == nullptr || mInputType != T::getDesc().mId || size != sizeof(T))
      return;
    if (process(*static_cast<const T*>(sample), mOutput) < 0) return;
    if (mEventListener == nullptr) return;
    mCanAccept.store(false, std::memory_order_release);
    mHasOutput.store(true, std::memory_order_release);
    (void)mEventListener->onOutputAvailable(0, 1);
  }
  // The destination takes the output's buffer reference over; without one the output only
  // stops being offered and keeps its buffer until the next process replaces it.
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override {
    if (port != 0) return DPFStatusNoSuchPort;
    if (!mHasOutput.load(std::memory_order_acquire)) return DPFStatusNoOutput;
    if (destination != nullptr) {
      if (size != sizeof(T)) return DPFStatusInvalidArgument;
      new (destination) T(std::move(mOutput));
    }
    mHasOutput.store(false, std::memory_order_release);
    mCanAccept.store(true, std::memory_order_release);
    return 0;
  }
  int32_t onStart() override {
    mCanAccept.store(true, std::memory_order_release);
    mHasOutput.store(false, std::memory_order_release);
    mMaxWidth = 0;
    mMaxWidth = readDPFSensorMaxWidth(mSensor);
    // One row a profile of the maximum width, as the decoders give them.
    if (mMaxWidth > 0 && this->getSwitch(EDPFSensorSwitch::Enabled))
      mPool.reserve(getProfilesInFlight(), static_cast<uint32_t>(mMaxWidth) * sizeof(uint16_t));
    return 0;
  }
  int32_t onStop() override { return 0; }

  int32_t getMaxWidth() const { return mMaxWidth; }

 protected:
  // Makes out from in; a negative status drops the input and leaves out as it was.
  virtual int32_t process(const T& in, T& out) = 0;

  int32_t mMaxWidth = 0;
  // Allocated from by process() on the node's task only (and at start, before it runs).
  CDPFSingleTakerPool<CDPFSimpleBuffer> mPool;

 private:
  uint32_t mInputType = 0;
  uint32_t mOutputType = 0;
  std::atomic<bool> mCanAccept{true};
  std::atomic<bool> mHasOutput{false};
  T mOutput;
};

}  // namespace zq
