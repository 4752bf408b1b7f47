#pragma once
// The last node of the 3D graph: queues the packets of the two packetizers and hands them, a
// few per run of its own task ("CallbackSinkTask", on the context's work queue), to the sensor's
// PIL, point-cloud and ZIL delivery functions, so that a slow host never holds up the graph. A
// plane reaches a callback only when its switch is on and its buffer holds the whole plane. Packets
// still queued at stop are dropped, never delivered, also not after the next start. Threading:
// processInput, onStart and onStop on the node's task; deliveries on the sink's task, one at a
// time, without any sink lock held. The queue lock guards the queue and the pause; lock order:
// queue lock, then the task's lock.

#include <atomic>
#include <cstdint>
#include <thread>
#include <variant>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/gev/channels/zq_dynamic_ring_buffer.h"
#include "zq_api.h"

namespace zq {

class CDPFSensorCallbackSinkOperator : public ADPFSensorOperator {
 public:
  using TPilCallback = int (*)(CApiSensor* sensor, int xOrigin, const SSize2I& size,
                               const uint16_t* profile, const uint16_t* intensity,
                               const uint16_t* thickness, const void* metadata,
                               unsigned metadataSize);
  using TPointCloudCallback = int (*)(CApiSensor* sensor, const SSize2I& size,
                                      const ZQ_3DPOINT* points, const uint16_t* intensity,
                                      const uint16_t* thickness, const void* metadata,
                                      unsigned metadataSize);
  using TZilCallback = int (*)(CApiSensor* sensor, const SSize2I& size, float lateralResolution,
                               float verticalResolution, float lateralOrigin, const uint16_t* z,
                               const uint16_t* intensity, const uint16_t* thickness,
                               const void* metadata, unsigned metadataSize);

  static const char* const sOperatorName;
  static const uint32_t sInputPortsType[2];
  static IDPFOperator* create(IDPFContext* context);

  // queue: null is the platform's work queue.
  explicit CDPFSensorCallbackSinkOperator(IDPFContext* context, CWorkQueue* queue = nullptr);
  ~CDPFSensorCallbackSinkOperator() override;

  // Written by the sensor's set-up before the graph runs.
  void setPilCallback(TPilCallback callback) { mPilCallback = callback; }
  void setPointCloudCallback(TPointCloudCallback callback) { mPointCloudCallback = callback; }
  void setZilCallback(TZilCallback callback) { mZilCallback = callback; }

  const char* getName() const override { return sOperatorName; }
  uint32_t getInputCount() const override { return 2; }
  uint32_t getOutputCount() const override { return 0; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t port) override { return port < 2; }
  bool hasOutputAvailable(uint32_t) override { return false; }
  void processInput(uint32_t port, const void* sample, uint32_t size) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;
  int32_t onStart() override;
  int32_t onStop() override;

  // Returns once no delivery runs; at once when called from inside a delivery (a callback
  // that stops the acquisition).
  void waitUntilNoDelivery();
  // Ends the delivery task and drops the queued packets: before any node of the graph goes, as
  // the packets hold buffers of the pools upstream. Idempotent; the destructor calls it too.
  void stopDelivery();
  size_t getQueuedCount() const;

 private:
  class CCallbackTask : public AEventTask {
   public:
    CCallbackTask(CDPFSensorCallbackSinkOperator& sink, CWorkQueue* queue)
        : AEventTask(queue, "CallbackSinkTask"), mSink(sink) {}
    ~CCallbackTask() override { stop(); }
    void onProcess() override { mSink.process(); }

   private:
    CDPFSensorCallbackSinkOperator& mSink;
  };
  using TPacket = std::variant<CDPFSensorBasicPacketType, CDPFSensorZILPacketType>;

  static constexpr uint32_t sPacketsPerRun = 16;

  void process();
  // False when nothing was delivered (none queued, or paused).
  bool processOnePacket();
  void processPacket(const CDPFSensorBasicPacketType& packet);
  void processPacket(const CDPFSensorZILPacketType& packet);
  void drainPackets();
  bool isPaused() const { return mPaused.load(std::memory_order_acquire); }
  // True when the plane's switch is on and its buffer holds count × size bytes.
  static bool lockBuffer(bool enabled, const CDPFSharedPtr<IDPFBuffer>& buffer, uint64_t count,
                         uint32_t size, uint8_t*& data);
  static void unlockBuffer(bool locked, const CDPFSharedPtr<IDPFBuffer>& buffer);

  uint32_t mInputTypes[2] = {};
  TPilCallback mPilCallback = nullptr;
  TPointCloudCallback mPointCloudCallback = nullptr;
  TZilCallback mZilCallback = nullptr;
  mutable CMutex mQueueLock;
  CDynamicRingBuffer<TPacket> mQueue ZQ_GUARDED_BY(mQueueLock);
  std::atomic<bool> mPaused{true};
  bool mFiredWhilePaused ZQ_GUARDED_BY(mQueueLock) = false;
  // The delivery in flight, for stop to wait for (or not, from inside it). The lock and the
  // condition are for the waiters, whom a delivery counts before it broadcasts.
  CMutex mDeliveryLock;
  CConditionVariable mDeliveryEnded;
  std::atomic<bool> mDelivering{false};
  std::atomic<uint32_t> mDeliveryWaiters{0};
  std::atomic<std::thread::id> mDeliveringThread{};
  CCallbackTask mTask;
};

}  // namespace zq
