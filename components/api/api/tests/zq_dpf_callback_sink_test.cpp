#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/sensor/data_processing/operators/sink/zq_dpf_sensor_callback_sink_operator.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_result_operators_support.h"

namespace zq {
namespace {

using test::CRowFactory;

// What the callbacks saw, one text per call; the sink calls them on its task.
struct SDeliveries {
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::string> mCalls;
  // The first PIL call waits here until released (to hold the task in a delivery).
  bool mHoldFirst = false;
  bool mReleased = false;
  CDPFSensorCallbackSinkOperator* mStopFromCallback = nullptr;
  std::atomic<std::thread::id> mLastPilThread{};

  void add(const std::string& call) {
    std::unique_lock<std::mutex> lock(mMutex);
    mCalls.push_back(call);
    mChanged.notify_all();
    if (mHoldFirst && mCalls.size() == 1) {
      mChanged.wait(lock, [this] { return mReleased; });
    }
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(20),
                             [&] { return mCalls.size() >= count; });
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
  }
};
SDeliveries* sDeliveries = nullptr;

std::string planes(const void* a, const void* b, const void* c) {
  return std::string(a ? "1" : "0") + (b ? "1" : "0") + (c ? "1" : "0");
}

int onPil(CApiSensor*, int x, const SSize2I& size, const uint16_t* profile,
          const uint16_t* intensity, const uint16_t* thickness, const void* metadata,
          unsigned metadataSize) {
  sDeliveries->mLastPilThread = std::this_thread::get_id();
  sDeliveries->add("pil x" + std::to_string(x) + " " + std::to_string(size.mWidth) + "x" +
                   std::to_string(size.mHeight) + " v" + std::to_string(profile[0]) + " " +
                   planes(intensity, thickness, metadata) + " m" + std::to_string(metadataSize));
  if (sDeliveries->mStopFromCallback != nullptr) {
    CDPFSensorCallbackSinkOperator& sink = *sDeliveries->mStopFromCallback;
    (void)sink.onStop();
    sink.waitUntilNoDelivery();  // from inside: returns at once
  }
  return 0;
}

int onPointCloud(CApiSensor*, const SSize2I& size, const ZQ_3DPOINT* points,
                 const uint16_t* intensity, const uint16_t* thickness, const void* metadata,
                 unsigned) {
  sDeliveries->add("cloud " + std::to_string(size.mWidth) + "x" + std::to_string(size.mHeight) +
                   (points != nullptr ? " p " : " - ") + planes(intensity, thickness, metadata));
  return 0;
}

int onZil(CApiSensor*, const SSize2I& size, float lateral, float vertical, float origin,
          const uint16_t* z, const uint16_t* intensity, const uint16_t* thickness,
          const void* metadata, unsigned metadataSize) {
  sDeliveries->add("zil " + std::to_string(size.mWidth) + "x" + std::to_string(size.mHeight) + " " +
                   std::to_string(lateral) + " " + std::to_string(vertical) + " " +
                   std::to_string(origin) + " " + planes(z, intensity, thickness) +
                   (metadata == nullptr && metadataSize == 0 ? " nometa" : " meta"));
  return 0;
}

class CallbackSinkTest : public ::testing::Test {
 protected:
  CallbackSinkTest() : mQueue(1, 0), mSink(&mContext, &mQueue) {
    sDeliveries = &mDeliveries;
    EXPECT_TRUE(mQueue.initialize());
    mSink.setPilCallback(&onPil);
    mSink.setPointCloudCallback(&onPointCloud);
    mSink.setZilCallback(&onZil);
  }
  ~CallbackSinkTest() override {
    {
      std::lock_guard<std::mutex> lock(mDeliveries.mMutex);
      mDeliveries.mReleased = true;
      mDeliveries.mChanged.notify_all();
    }
    (void)mSink.onStop();
    mSink.waitUntilNoDelivery();
  }

  CDPFSensorBasicPacketType packet(uint16_t first, uint32_t width = 3, uint32_t height = 2) {
    CDPFSensorBasicPacketType p;
    p.mXOrigin = 8;
    p.mWidth = static_cast<int32_t>(width);
    p.mHeight = static_cast<int32_t>(height);
    p.mMetaDataSize = 56;
    p.mProfile = mRows.rows(width, height, first);
    p.mPointCloud = mRows.rows(width, height, 0, 12);
    p.mIntensity = mRows.rows(width, height, 0);
    p.mLaserLineThickness = mRows.rows(width, height, 0);
    p.mMetaData = mRows.rows(28, height, 0);  // 56 bytes per profile
    return p;
  }
  void put(const CDPFSensorBasicPacketType& p) { mSink.processInput(0, &p, sizeof(p)); }

  CDPFContext mContext;
  CWorkQueue mQueue;
  SDeliveries mDeliveries;
  CRowFactory mRows;
  CDPFSensorCallbackSinkOperator mSink;
};

// Packets reach the callbacks in arrival order across both inputs, PIL before point cloud;
// planes whose switch is off come as null.
TEST_F(CallbackSinkTest, DeliversInArrivalOrderWithThePlanesSwitchedOn) {
  mSink.setSwitch(EDPFSensorSwitch::IntensityPlane, false);
  ASSERT_EQ(mSink.onStart(), 0);
  put(packet(5));
  CDPFSensorZILPacketType zil;
  zil.mLateralResolution = 0.5f;
  zil.mVerticalResolution = 0.25f;
  zil.mLateralOrigin = -2.0f;
  zil.mWidth = 4;
  zil.mHeight = 1;
  zil.mZ = mRows.rows(4, 1, 0);
  mSink.processInput(1, &zil, sizeof(zil));
  CDPFSensorBasicPacketType end;  // an event packet: dropped silently
  end.mFlags = DPFSampleSequenceEnd;
  put(end);
  ASSERT_TRUE(mDeliveries.waitFor(3));
  mSink.waitUntilNoDelivery();
  EXPECT_EQ(mDeliveries.calls(),
            (std::vector<std::string>{"pil x8 3x2 v5 011 m56", "cloud 3x2 p 011",
                                      "zil 4x1 0.500000 0.250000 -2.000000 100 nometa"}));
}

// A plane shorter than width × height elements is not handed on: a short profile plane calls
// no PIL callback, a short intensity plane comes as null.
TEST_F(CallbackSinkTest, PlanesShorterThanThePacketSaysAreNotHandedOn) {
  ASSERT_EQ(mSink.onStart(), 0);
  CDPFSensorBasicPacketType shortIntensity = packet(1);
  shortIntensity.mIntensity = mRows.rows(3, 1, 0);
  shortIntensity.mPointCloud = CDPFSharedPtr<IDPFBuffer>();
  put(shortIntensity);
  CDPFSensorBasicPacketType shortProfile = packet(2);
  shortProfile.mProfile = mRows.rows(2, 2, 0);
  shortProfile.mMetaData = mRows.rows(27, 2, 0);
  put(shortProfile);
  ASSERT_TRUE(mDeliveries.waitFor(2));
  mSink.waitUntilNoDelivery();
  EXPECT_EQ(mDeliveries.calls(),
            (std::vector<std::string>{"pil x8 3x2 v1 011 m56", "cloud 3x2 p 110"}));
}

// Packets queued at stop are dropped, never delivered, also not after the next start; the one
// being delivered finishes first.
TEST_F(CallbackSinkTest, PacketsQueuedAtStopAreDroppedForGood) {
  mDeliveries.mHoldFirst = true;
  mSink.setPointCloudCallback(nullptr);
  ASSERT_EQ(mSink.onStart(), 0);
  put(packet(1));
  ASSERT_TRUE(mDeliveries.waitFor(1));
  CDPFSensorBasicPacketType second = packet(2);
  put(second);
  put(packet(3));
  EXPECT_EQ(mSink.getQueuedCount(), 2u);
  EXPECT_EQ(second.mProfile->getReferenceCount(), 2);
  (void)mSink.onStop();
  EXPECT_EQ(mSink.getQueuedCount(), 0u);
  EXPECT_EQ(second.mProfile->getReferenceCount(), 1);
  {
    std::lock_guard<std::mutex> lock(mDeliveries.mMutex);
    mDeliveries.mReleased = true;
    mDeliveries.mChanged.notify_all();
  }
  mSink.waitUntilNoDelivery();
  ASSERT_EQ(mSink.onStart(), 0);
  put(packet(4));
  ASSERT_TRUE(mDeliveries.waitFor(2));
  mSink.waitUntilNoDelivery();
  EXPECT_EQ(mDeliveries.calls(),
            (std::vector<std::string>{"pil x8 3x2 v1 111 m56", "pil x8 3x2 v4 111 m56"}));
}

// A callback that stops the sink returns at once and gets nothing more of the acquisition,
// not even the point cloud of its own packet.
TEST_F(CallbackSinkTest, AStopFromInsideACallbackEndsTheDeliveries) {
  mDeliveries.mStopFromCallback = &mSink;
  // Both wait before the start, so that the second is still queued when the first stops.
  put(packet(1));
  put(packet(2));
  ASSERT_EQ(mSink.onStart(), 0);
  ASSERT_TRUE(mDeliveries.waitFor(1));
  mSink.waitUntilNoDelivery();
  EXPECT_EQ(mDeliveries.calls(), (std::vector<std::string>{"pil x8 3x2 v1 111 m56"}));
  EXPECT_EQ(mSink.getQueuedCount(), 0u);
}

// Put from a run on a worker, a packet is delivered by that worker once the run ends, where its
// planes are in cache, not by a sleeper woken for it.
TEST_F(CallbackSinkTest, APacketPutOnAWorkerIsDeliveredByItAfterItsRun) {
  CWorkQueue queue(2, 0);
  ASSERT_TRUE(queue.initialize());
  CDPFSensorCallbackSinkOperator sink(&mContext, &queue);
  sink.setPilCallback(&onPil);
  ASSERT_EQ(sink.onStart(), 0);
  class CPutTask : public AEventTask {
   public:
    CPutTask(CWorkQueue* queue, CDPFSensorCallbackSinkOperator& sink,
             const CDPFSensorBasicPacketType& packet, SDeliveries& deliveries)
        : AEventTask(queue, "Put"), mSink(sink), mPacket(packet), mDeliveries(deliveries) {}
    ~CPutTask() override { stop(); }
    void onProcess() override {
      mPutOn = std::this_thread::get_id();
      const size_t before = mDeliveries.calls().size();
      mSink.processInput(0, &mPacket, sizeof(mPacket));
      // Held until the packet was delivered elsewhere, or for a bound: it must not be
      // delivered before this run ends.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      while (mDeliveries.calls().size() == before && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    }
    CDPFSensorCallbackSinkOperator& mSink;
    const CDPFSensorBasicPacketType& mPacket;
    SDeliveries& mDeliveries;
    std::atomic<std::thread::id> mPutOn{};
  };
  const CDPFSensorBasicPacketType p = packet(3);
  CPutTask put(&queue, sink, p, mDeliveries);
  constexpr size_t sRounds = 10;
  size_t moved = 0;
  for (size_t round = 0; round < sRounds; ++round) {
    // Both workers past their polling, asleep: a poller would take the delivery as it may.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queue.getSleepingWorkerCount() < 2 && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    put.fire();
    ASSERT_TRUE(mDeliveries.waitFor(round + 1));
    if (mDeliveries.mLastPilThread.load() != put.mPutOn.load()) ++moved;
  }
  // A spurious wake-up of the other worker takes one now and then.
  EXPECT_LT(moved, sRounds / 4);
  (void)sink.onStop();
  sink.waitUntilNoDelivery();
}

}  // namespace
}  // namespace zq
