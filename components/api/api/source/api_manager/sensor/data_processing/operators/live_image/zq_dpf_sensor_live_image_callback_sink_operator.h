#pragma once
// Copies each live image into one contiguous 8-bit image and hands the newest one to the
// sensor's live-image delivery function on its own task ("LiveImageCallbackTask"); a newer image
// replaces one not yet delivered. Threading: processInput on the node's task, the delivery on
// the task's worker; the triple buffer lets both work at once (its spin lock only picks or
// publishes a slot). The callback and the sensor are set before the graph runs. Once stopped
// it delivers nothing until the next start; waitUntilNoDelivery waits for a delivery in progress
// (returning at once inside the callback itself).

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_triple_buffer.h"

namespace zq {

class CDPFSensorLiveImageCallbackSinkOperator : public ADPFSensorOperator {
 public:
  using TLiveImageCallback = int (*)(CApiSensor* sensor, const SRectI& rectangle,
                                     const uint8_t* image);
  struct SImageData {
    SRectI mRectangle;
    uint32_t mPixelFormat = 0;
    uint32_t mBitsPerPixel = 0;
    uint32_t mCapacity = 0;  // only grows
    std::unique_ptr<uint8_t[]> mData;
    // Whole images count from 1; 0 marks a slot whose copy failed (published, never delivered).
    uint64_t mSerial = 0;
  };

  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  // 8 for Mono8, 0 for every format this sink does not deliver.
  static uint32_t getBitsPerPixel(uint32_t pixelFormat);

  // A null queue means the platform's work queue.
  explicit CDPFSensorLiveImageCallbackSinkOperator(IDPFContext* context,
                                                   CWorkQueue* queue = nullptr);
  ~CDPFSensorLiveImageCallbackSinkOperator() override;

  // The sensor's live-image delivery function; set before the graph runs.
  void setLiveImageCallback(TLiveImageCallback callback) { mCallback = callback; }

  const char* getName() const override { return sOperatorName; }
  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return 0; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t port) override { return port == 0; }
  bool hasOutputAvailable(uint32_t) override { return false; }
  void processInput(uint32_t port, const void* data, uint32_t length) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t length) override;
  int32_t onStart() override;
  int32_t onStop() override;
  void waitUntilNoDelivery();

 private:
  class CCallbackTask : public AEventTask {
   public:
    CCallbackTask(CDPFSensorLiveImageCallbackSinkOperator& owner, CWorkQueue* queue)
        : AEventTask(queue, "LiveImageCallbackTask"), mOwner(owner) {}
    void getStartTimestamp(CTimestamp& timestamp) const override {
      timestamp = CTimestamp::getZero();
    }
    void onProcess() override { mOwner.deliver(); }

   private:
    CDPFSensorLiveImageCallbackSinkOperator& mOwner;
  };

  void deliver();
  // True when the slot holds the whole image.
  bool copyImage(const CDPFSensorLiveImageType& image, SImageData& slot);

  TLiveImageCallback mCallback = nullptr;
  uint32_t mInputType = 0;
  uint32_t mWarnedPixelFormat = 0;
  uint64_t mImageCount = 0;       // the node's task
  uint64_t mDeliveredSerial = 0;  // the delivery task
  CTripleBuffer<SImageData> mImages;
  CMutex mDeliveryLock;
  CConditionVariable mDeliveryEnded;
  bool mStopped ZQ_GUARDED_BY(mDeliveryLock) = false;
  bool mDelivering ZQ_GUARDED_BY(mDeliveryLock) = false;
  std::atomic<std::thread::id> mDeliveringThread{};
  // Last: destroyed first, so that no delivery outlives the images.
  CCallbackTask mTask;
};

}  // namespace zq
