#pragma once
// Joins two producers of one sample type into one stream through a single slot: a sample from
// either input is stored and offered on the output; while it is unread neither input takes more.
// Threading: the node's task calls it; canInputAcceptData may also be asked from a producer's
// task (atomic flags).

#include <atomic>
#include <new>
#include <utility>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

template <typename T>
class ADPFSensorMultiplexerOperator : public ADPFSensorOperator {
 public:
  ADPFSensorMultiplexerOperator(IDPFContext* context, const char* name)
      : ADPFSensorOperator(context, name) {}

  uint32_t getInputCount() const override { return 2; }
  uint32_t getOutputCount() const override { return 1; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override {
    type = 0;
    if (port > 1) return DPFStatusNoSuchPort;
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
    if (port > 1) return DPFStatusNoSuchPort;
    return type == T::getDesc().mId ? 0 : DPFStatusTypeNotAccepted;
  }
  int32_t getInputType(uint32_t port, uint32_t& type) override {
    type = 0;
    if (port > 1) return DPFStatusNoSuchPort;
    type = T::getDesc().mId;
    return 0;
  }
  int32_t setOutputType(uint32_t port, uint32_t type) override {
    if (port != 0) return DPFStatusNoSuchPort;
    return type == T::getDesc().mId ? 0 : DPFStatusTypeNotAccepted;
  }
  int32_t getOutputType(uint32_t port, uint32_t& type) override {
    type = 0;
    if (port != 0) return DPFStatusNoSuchPort;
    type = T::getDesc().mId;
    return 0;
  }
  bool canInputAcceptData(uint32_t port) override {
    return port <= 1 && mCanAccept.load(std::memory_order_acquire);
  }
  bool hasOutputAvailable(uint32_t port) override {
    return port == 0 && mHasOutput.load(std::memory_order_acquire);
  }
  void processInput(uint32_t port, const void* sample, uint32_t size) override {
    if (sample == nullptr || size != sizeof(T) || port > 1) return;
    // A full slot is overwritten: the replaced buffer loses its reference.
    mSlot = *static_cast<const T*>(sample);
    if (mEventListener == nullptr) return;
    mCanAccept.store(false, std::memory_order_release);
    mHasOutput.store(true, std::memory_order_release);
    (void)mEventListener->onOutputAvailable(0, 1);
  }
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override {
    if (port != 0) return DPFStatusNoSuchPort;
    if (!mHasOutput.load(std::memory_order_acquire)) return DPFStatusNoOutput;
    if (destination != nullptr) {
      if (size != sizeof(T)) return DPFStatusInvalidArgument;
      // Moved on: the buffer's count is not touched twice per sample.
      new (destination) T(std::move(mSlot));
    }
    mSlot = T();
    mHasOutput.store(false, std::memory_order_release);
    mCanAccept.store(true, std::memory_order_release);
    return 0;
  }
  int32_t onStart() override {
    (void)ADPFSensorOperator::onStart();
    mCanAccept.store(true, std::memory_order_release);
    mHasOutput.store(false, std::memory_order_release);
    return 0;
  }

 private:
  std::atomic<bool> mCanAccept{true};
  std::atomic<bool> mHasOutput{false};
  T mSlot;
};

}  // namespace zq
