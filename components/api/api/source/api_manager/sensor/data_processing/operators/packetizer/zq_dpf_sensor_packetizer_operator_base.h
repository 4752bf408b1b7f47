#pragma once
// What both packetizers share: one component per input port, each gathering the rows of its
// input into its part of the building packet; a packet is complete when every enabled component
// holds the target rows (the packet size, or after an early close the largest count reached).
// An event (a sample without rows) closes the building packet and, once it has arrived on every
// enabled input, gives an event packet without buffers. A packet is closed early when the
// packet time-out has passed since the start or since the previous data packet was complete:
// checked as rows arrive and, once a packet holds rows, by a timer task while the sensor is
// quiet; a row after a quiet gap longer than the time-out so closes its packet at once. Packets
// still being built at stop are discarded.
// Threading: the node's task calls the operator, which keeps its state without a lock. The
// timer task (checkPacketTimeout) touches only atomics: it claims the overdue deadline and
// announces one output, and the packet is closed on the node's task, by the getOutput that
// announcement brings (or by the next row). A claimed packet's own announcement is left out,
// so that the node's count of announced outputs stays that of the packets it is given.
// canInputAcceptData and hasOutputAvailable read atomic flags.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class ADPFSensorPacketizerOperatorBase : public ADPFSensorOperator {
 public:
  // What onStart reads from the sensor.
  struct SSettings {
    uint32_t mPacketSize = 0;
    uint32_t mPacketTimeOut = 0;  // milliseconds, 0: none
    uint32_t mMaxWidth = 0;
  };

  // One side (input or output) of a component.
  struct SElementData {
    uint32_t mFlags = 0;
    uint32_t mSequenceNumber = 0;
    uint32_t mProfileIndex = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    CDPFSharedPtr<IDPFBuffer> mBuffer;
    uint8_t* mData = nullptr;
    uint32_t mMaxLength = 0;
    uint32_t mCurrentLength = 0;
    uint32_t mRowBytes = 0;
    uint32_t mRowsDone = 0;
    uint32_t mBytesDone = 0;
  };

  enum EPendingInput : uint32_t { PendingNone = 0, PendingData = 1, PendingEvent = 2 };

  struct SComponentData {
    uint32_t mIndex = ~0u;
    uint32_t mElementSize = 0;
    bool mEnabled = true;
    // Stored with release: a sequentially consistent store is a locked exchange, which right
    // after a row's copy waits for the copy's stores.
    std::atomic<bool> mAccepting{true};
    uint32_t mOutputCapacity = 0;
    uint32_t mPendingInput = PendingNone;
    // The last input's buffer, let go at the next input: its reference count's locked
    // decrement right after the copy would wait for the copy's stores.
    CDPFSharedPtr<IDPFBuffer> mSpentInput;
    SElementData mInput;
    SElementData mOutput;
  };

  // clock: null is the platform's, which also runs the timer task; another clock (tests) runs
  // no timer, and its owner calls checkPacketTimeout.
  // inputTypes: the accepted type of each input port (componentCount of them).
  ADPFSensorPacketizerOperatorBase(IDPFContext* context, const char* name, uint32_t componentCount,
                                   const uint32_t* inputTypes, uint32_t outputType,
                                   const IClock* clock);
  ~ADPFSensorPacketizerOperatorBase() override;

  uint32_t getInputCount() const override { return static_cast<uint32_t>(mComponents.size()); }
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

  // Claims the building packet when it holds rows and its time-out has passed, and announces
  // it; any thread.
  void checkPacketTimeout();

  uint32_t getPacketSize() const { return mPacketSize; }
  uint32_t getExpectedMask() const { return mExpectedMask; }
  const SComponentData& getComponent(uint32_t index) const { return mComponents[index]; }

 protected:
  static constexpr int32_t sNoSettings = 1;
  // A negative code fails the start, sNoSettings (no sensor) starts without settings.
  virtual int32_t readSettings(SSettings& settings);
  virtual void prepareBufferPools() = 0;
  virtual CDPFSharedPtr<IDPFBuffer> allocateComponentOutputBuffer(SComponentData& component) = 0;
  // The plane switch of a component: cleared, it takes part in nothing.
  virtual bool isComponentSwitchedOn(uint32_t index) const = 0;
  // Reads the sample's fields into the input side; false for a sample of the wrong size.
  virtual bool readInputSample(uint32_t port, const void* sample, uint32_t size,
                               SElementData& input) = 0;
  virtual uint32_t getPacketTypeSize() const = 0;
  // Writes the finished packet into destination (constructed in place), moving the output
  // planes' buffers into it: every plane of a finished packet is unlocked already.
  virtual void buildPacket(void* destination) = 0;
  // Before and after the packet was passed on (or dropped).
  virtual void onPacketTaken() {}
  // True: a sample of the component that is a whole packet byte for byte goes into it as it
  // is, its buffer shared, not copied (the packet's consumers only read it).
  virtual bool passesWholeSamples(const SComponentData& component) const {
    (void)component;
    return false;
  }
  // The most bytes of a component's plane a packet takes, for a sample passed whole.
  virtual uint64_t getWholeSampleCapacity(const SComponentData& component) const {
    return component.mOutputCapacity;
  }

  void initializeComponentData(uint32_t index, uint32_t elementSize);
  // The timer stopped and every buffer reference dropped: a subclass's destructor calls it
  // before its pools go.
  void shutDown();
  std::vector<SComponentData>& getComponents() { return mComponents; }
  uint32_t getMaxWidth() const { return mMaxWidth; }
  // What the output buffers reserved for one component may take at most.
  static constexpr uint64_t sReservedBytesPerComponent = 32ull << 20;
  // Buffers of the capacity for the packets of the profiles in flight, the building one, the one
  // being delivered and one handed over; large packets as many as fit the budget, two at least.
  void reservePacketBuffers(CDPFRefObjectPool<CDPFSimpleBuffer>& pool, uint32_t capacity) const;

 private:
  class CTimeoutTask : public AEventTask {
   public:
    explicit CTimeoutTask(ADPFSensorPacketizerOperatorBase& owner);
    ~CTimeoutTask() override { stop(); }
    void onProcess() override { mOwner.checkPacketTimeout(); }
    void getStartTimestamp(CTimestamp& timestamp) const override;

   private:
    ADPFSensorPacketizerOperatorBase& mOwner;
  };

  void continueProcessInput(SComponentData& component);
  void continueWithData(SComponentData& component);
  void continueWithEvent(SComponentData& component);
  void finishComponent(SComponentData& component, bool log);
  void lockComponentInputBuffer(SComponentData& component);
  void lockComponentOutputBuffer(SComponentData& component);
  void unlockComponentOutputBuffer(SComponentData& component);
  void dropInput(SComponentData& component);
  void copyComponentInput(SComponentData& component);
  bool passWholeInput(SComponentData& component);
  void closeBuildingPacket();
  void closeClaimedPacket();
  void takeDeadline();
  void checkCompleteComponents();
  void openBuildingPacket();
  // A complete data packet: the time-out counts from now for the next one, then it is
  // announced.
  void publishDataPacket();
  void armDeadline();
  void fireTimeoutTask(int64_t deadline);
  static int64_t toNanoseconds(const CTimestamp& timestamp);
  static CTimestamp fromNanoseconds(int64_t nanoseconds);
  bool isPacketEmpty() const;
  void signalAvailableOutput(const char* what);
  void onOutputPassed();
  void resetBuffers();

  const IClock& mClock;
  const uint32_t* const mAcceptedInputTypes;
  const uint32_t mAcceptedOutputType;
  std::vector<uint32_t> mInputTypes;
  uint32_t mOutputType = 0;
  std::atomic<bool> mOutputAvailable{false};
  uint32_t mExpectedMask = 0;
  uint32_t mPacketSize = 0;
  uint32_t mPacketTimeOut = 0;
  CTimespan mTimeOut;
  // Inputs since the clock was last read for the deadline: it is read once per row of every
  // enabled component, not once per input.
  uint32_t mInputsSinceClockRead = 0;
  uint32_t mEnabledCount = 0;
  uint32_t mMaxWidth = 0;
  // Where the building packet's time-out counts from: the start, or the completion of the
  // previous data packet (an event packet does not move it). Node's task only.
  CTimestamp mPacketTimeBase;
  // Nanoseconds of the platform's clock (or the test's): mPacketTimeBase plus the time-out,
  // armed by the first row of a packet; zero while none is armed, sClaimed once the timer task
  // took it.
  static constexpr int64_t sClaimed = -1;
  std::atomic<int64_t> mDeadline{0};
  // The deadline the timer task was last fired for; zero once that run came.
  std::atomic<int64_t> mTimeoutDue{0};
  // The timer announced an output for the building packet: the packet that comes next is
  // not announced again.
  bool mClaimPending = false;
  bool mPacketClosed = false;
  uint32_t mTargetRows = 0;
  uint32_t mCompleteMask = 0;
  uint32_t mEventMask = 0;
  std::vector<SComponentData> mComponents;
  std::unique_ptr<CTimeoutTask> mTimeoutTask;
};

}  // namespace zq
