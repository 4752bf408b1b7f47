#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_basic_packetizer_operator.h"
#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_zil_packetizer_operator.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_result_operators_support.h"
#include "zq_test/zq_manual_clock.h"

namespace zq {
namespace {

using test::CManualClock;
using test::CRowFactory;
using test::CTakingListener;
using test::readValues;

constexpr uint32_t sWidth = test::sPacketizerWidth;

using CBasic = test::CSetPacketizer<CDPFSensorBasicPacketizerOperator>;
using CZil = test::CSetPacketizer<CDPFSensorZILPacketizerOperator>;

// Profiles only, or profiles with intensity: the other components switched off.
void switchPlanes(ADPFSensorOperator& op, bool intensity) {
  op.setSwitch(EDPFSensorSwitch::PointCloudPlane, false);
  op.setSwitch(EDPFSensorSwitch::IntensityPlane, intensity);
  op.setSwitch(EDPFSensorSwitch::ThicknessPlane, false);
  op.setSwitch(EDPFSensorSwitch::MetaDataPlane, false);
}

// As a node hears of outputs: announcements from any thread are counted, and the packets are
// taken on the node's own task (the caller of take), one per announcement.
class CNodeListener : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t, uint32_t count) override {
    mAnnounced.fetch_add(count);
    return 0;
  }
  void onInputAcceptDataChanged() override {}
  template <typename F>
  void take(IDPFOperator& op, F&& onPacket) {
    while (mAnnounced.load() > mTaken) {
      alignas(CDPFSensorBasicPacketType) unsigned char storage[sizeof(CDPFSensorBasicPacketType)];
      if (op.getOutput(0, storage, sizeof(storage)) != 0) return;
      ++mTaken;
      auto* packet = reinterpret_cast<CDPFSensorBasicPacketType*>(storage);
      onPacket(*packet);
      packet->~CDPFSensorBasicPacketType();
    }
  }
  std::atomic<uint32_t> mAnnounced{0};
  uint32_t mTaken = 0;
};

class PacketizerTest : public ::testing::Test {
 protected:
  CDPFSensorProfileType profile(uint32_t index, uint32_t height) {
    CDPFSensorProfileType sample;
    sample.mFlags = index == 1 ? static_cast<uint32_t>(DPFSampleFirstProfile) : 0u;
    sample.mSequenceNumber = 3;
    sample.mProfileIndex = index;
    sample.mXOrigin = 40;
    sample.mWidth = sWidth;
    sample.mHeight = height;
    sample.mBuffer = mRows.rows(sWidth, height, static_cast<uint16_t>((index - 1) * sWidth));
    return sample;
  }
  CDPFSensorIntensityType intensity(uint32_t index, uint32_t height) {
    CDPFSensorIntensityType sample;
    sample.mSequenceNumber = 3;
    sample.mProfileIndex = index;
    sample.mWidth = sWidth;
    sample.mHeight = height;
    sample.mBuffer = mRows.rows(sWidth, height, static_cast<uint16_t>(1000 + (index - 1) * sWidth));
    return sample;
  }
  template <typename T>
  static T event(uint32_t sequence) {
    T sample;
    sample.mFlags = DPFSampleSequenceEnd;
    sample.mSequenceNumber = sequence;
    return sample;
  }
  // The values of rows [first, first + count) of the profile stream.
  static std::vector<uint16_t> expected(uint32_t first, uint32_t count, uint16_t base = 0) {
    std::vector<uint16_t> values;
    for (uint32_t i = 0; i < count * sWidth; ++i)
      values.push_back(static_cast<uint16_t>(base + (first - 1) * sWidth + i));
    return values;
  }

  CManualClock mClock;
  CRowFactory mRows;
};

// Rows gather into packets of the packet size, whatever the samples' sizes; a sample with more
// rows than the packet still needs keeps the rest for the next one.
TEST_F(PacketizerTest, RowsGatherIntoPacketsOfThePacketSize) {
  struct SCase {
    uint32_t mPacketSize;
    std::vector<uint32_t> mSampleRows;
    std::vector<int32_t> mPacketRows;
  };
  const SCase cases[] = {
      {1, {1, 1, 3}, {1, 1, 1, 1, 1}},
      {10, {3, 4, 5, 8}, {10, 10}},
      {10, {10}, {10}},
      {4, {9}, {4, 4}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mPacketSize);
    CBasic op(c.mPacketSize, 0, mClock);
    switchPlanes(op, false);
    CTakingListener<CDPFSensorBasicPacketType> listener(op);
    ASSERT_EQ(op.onStart(), 0);
    EXPECT_EQ(op.getExpectedMask(), 1u);
    uint32_t index = 1;
    for (uint32_t rows : c.mSampleRows) {
      ASSERT_TRUE(op.canInputAcceptData(0));
      const CDPFSensorProfileType sample = profile(index, rows);
      op.processInput(0, &sample, sizeof(sample));
      index += rows;
    }
    ASSERT_EQ(listener.mTaken.size(), c.mPacketRows.size());
    uint32_t first = 1;
    for (size_t p = 0; p < listener.mTaken.size(); ++p) {
      const CDPFSensorBasicPacketType& packet = listener.mTaken[p];
      EXPECT_EQ(packet.mHeight, c.mPacketRows[p]);
      EXPECT_EQ(packet.mWidth, static_cast<int32_t>(sWidth));
      EXPECT_EQ(packet.mXOrigin, 40u);
      EXPECT_EQ(packet.mProfileIndex, first);
      EXPECT_EQ(packet.mFlags & DPFSampleFirstProfile, first == 1 ? 1u : 0u);
      EXPECT_EQ(readValues(packet.mProfile), expected(first, c.mPacketRows[p]));
      EXPECT_FALSE(packet.mIntensity);
      EXPECT_FALSE(packet.mPointCloud);
      first += static_cast<uint32_t>(c.mPacketRows[p]);
    }
  }
}

// An event after partial data closes the packet at the largest row count: a data packet, then,
// once the event arrived on every enabled input, an event packet without buffers.
TEST_F(PacketizerTest, AnEventClosesThePacketThenGivesAnEventPacket) {
  CBasic op(10, 0, mClock);
  switchPlanes(op, true);
  CTakingListener<CDPFSensorBasicPacketType> listener(op);
  ASSERT_EQ(op.onStart(), 0);
  EXPECT_EQ(op.getExpectedMask(), 0x5u);
  const CDPFSensorProfileType rows = profile(1, 3);
  const CDPFSensorIntensityType values = intensity(1, 3);
  op.processInput(0, &rows, sizeof(rows));
  op.processInput(2, &values, sizeof(values));
  EXPECT_TRUE(listener.mTaken.empty());
  const auto profileEnd = event<CDPFSensorProfileType>(3);
  op.processInput(0, &profileEnd, sizeof(profileEnd));
  ASSERT_EQ(listener.mTaken.size(), 1u);
  EXPECT_EQ(listener.mTaken[0].mHeight, 3);
  EXPECT_EQ(readValues(listener.mTaken[0].mProfile), expected(1, 3));
  EXPECT_EQ(readValues(listener.mTaken[0].mIntensity), expected(1, 3, 1000));
  // The profile input holds its event until the intensity's arrives too.
  EXPECT_FALSE(op.canInputAcceptData(0));
  const auto intensityEnd = event<CDPFSensorIntensityType>(3);
  op.processInput(2, &intensityEnd, sizeof(intensityEnd));
  ASSERT_EQ(listener.mTaken.size(), 2u);
  const CDPFSensorBasicPacketType& end = listener.mTaken[1];
  EXPECT_EQ(end.mHeight, 0);
  EXPECT_EQ(end.mFlags, static_cast<uint32_t>(DPFSampleSequenceEnd));
  EXPECT_EQ(end.mSequenceNumber, 3u);
  EXPECT_FALSE(end.mProfile);
  EXPECT_FALSE(end.mIntensity);
  EXPECT_TRUE(op.canInputAcceptData(0));
  EXPECT_TRUE(op.canInputAcceptData(2));
  // The next sequence starts a packet of the full size again.
  const CDPFSensorProfileType next = profile(1, 10);
  const CDPFSensorIntensityType nextValues = intensity(1, 10);
  op.processInput(0, &next, sizeof(next));
  op.processInput(2, &nextValues, sizeof(nextValues));
  ASSERT_EQ(listener.mTaken.size(), 3u);
  EXPECT_EQ(listener.mTaken[2].mHeight, 10);
}

// The time-out counts from the start and from each complete data packet: a row at or after the
// deadline closes the packet (after a quiet gap, the packet of the first row that comes), and
// without further rows the timer's check does; a time-out of 0 never closes early.
TEST_F(PacketizerTest, ThePacketTimeOutClosesAShortPacket) {
  for (const uint32_t timeOut : {0u, 100u}) {
    SCOPED_TRACE(timeOut);
    CBasic op(10, timeOut, mClock);
    switchPlanes(op, false);
    CTakingListener<CDPFSensorBasicPacketType> listener(op);
    ASSERT_EQ(op.onStart(), 0);
    mClock.advanceMilliseconds(1000);  // a quiet start: the first rows go out at once
    const CDPFSensorProfileType first = profile(1, 2);
    op.processInput(0, &first, sizeof(first));
    if (timeOut != 0) {
      ASSERT_EQ(listener.mTaken.size(), 1u);
      EXPECT_EQ(listener.mTaken[0].mHeight, 2);
      EXPECT_EQ(readValues(listener.mTaken[0].mProfile), expected(1, 2));
    }
    mClock.advanceMilliseconds(99);
    op.checkPacketTimeout();
    const CDPFSensorProfileType second = profile(3, 1);
    op.processInput(0, &second, sizeof(second));
    EXPECT_EQ(listener.mTaken.size(), timeOut != 0 ? 1u : 0u);
    mClock.advanceMilliseconds(1);
    const CDPFSensorProfileType third = profile(4, 2);
    op.processInput(0, &third, sizeof(third));
    if (timeOut == 0) {
      mClock.advanceMilliseconds(100000);
      op.checkPacketTimeout();
      EXPECT_TRUE(listener.mTaken.empty());
      continue;
    }
    ASSERT_EQ(listener.mTaken.size(), 2u);
    EXPECT_EQ(listener.mTaken[1].mHeight, 3);
    EXPECT_EQ(readValues(listener.mTaken[1].mProfile), expected(3, 3));
    // Quiet after one row: the check closes the packet once the time-out passed since the last.
    const CDPFSensorProfileType fourth = profile(6, 1);
    op.processInput(0, &fourth, sizeof(fourth));
    mClock.advanceMilliseconds(99);
    op.checkPacketTimeout();
    EXPECT_EQ(listener.mTaken.size(), 2u);
    mClock.advanceMilliseconds(1);
    op.checkPacketTimeout();
    ASSERT_EQ(listener.mTaken.size(), 3u);
    EXPECT_EQ(listener.mTaken[2].mHeight, 1);
    EXPECT_EQ(listener.mTaken[2].mProfileIndex, 6u);
    // A row after a gap longer than the time-out goes out alone, at once.
    mClock.advanceMilliseconds(250);
    const CDPFSensorProfileType seventh = profile(7, 1);
    op.processInput(0, &seventh, sizeof(seventh));
    ASSERT_EQ(listener.mTaken.size(), 4u);
    EXPECT_EQ(listener.mTaken[3].mHeight, 1);
  }
}

// With several planes the row after the deadline closes the packet too: at the latest once
// every plane has that row, whatever number of rows came before.
TEST_F(PacketizerTest, ThePacketTimeOutClosesAPacketOfSeveralPlanes) {
  for (const uint32_t before : {1u, 2u, 3u}) {
    SCOPED_TRACE(before);
    CBasic op(10, 100, mClock);
    switchPlanes(op, true);
    CTakingListener<CDPFSensorBasicPacketType> listener(op);
    ASSERT_EQ(op.onStart(), 0);
    auto feed = [&](uint32_t index) {
      const CDPFSensorProfileType values = profile(index, 1);
      const CDPFSensorIntensityType plane = intensity(index, 1);
      op.processInput(0, &values, sizeof(values));
      op.processInput(2, &plane, sizeof(plane));
    };
    for (uint32_t i = 1; i <= before; ++i) feed(i);
    mClock.advanceMilliseconds(100);
    EXPECT_TRUE(listener.mTaken.empty());
    feed(before + 1);
    ASSERT_EQ(listener.mTaken.size(), 1u);
    EXPECT_EQ(listener.mTaken[0].mHeight, int32_t(before + 1));
    EXPECT_EQ(readValues(listener.mTaken[0].mIntensity), expected(1, before + 1, 1000));
  }
}

// On the platform's clock the timer task, on the context's work queue, closes a short packet.
// A packet that follows a complete one arms a later deadline while the task is still due for
// the first one's: that run must look again, or the second packet would never close.
TEST_F(PacketizerTest, TheTimerClosesAShortPacketAfterACompleteOne) {
  CWorkQueue queue(1, 0);
  ASSERT_TRUE(queue.initialize());
  SDPFEnvironment environment;
  environment.mWorkQueue = &queue;
  CDPFContext context(environment);
  CNodeListener listener;
  struct CTimedBasic : CDPFSensorBasicPacketizerOperator {
    explicit CTimedBasic(IDPFContext* c) : CDPFSensorBasicPacketizerOperator(c, nullptr) {}
    int32_t readSettings(SSettings& settings) override {
      settings.mPacketSize = 3;
      settings.mPacketTimeOut = 200;
      settings.mMaxWidth = sWidth;
      return 0;
    }
  } op(&context);
  switchPlanes(op, false);
  std::vector<int32_t> heights;
  auto take = [&] {
    listener.take(op, [&](const CDPFSensorBasicPacketType& p) { heights.push_back(p.mHeight); });
  };
  op.setEventListener(&listener);
  ASSERT_EQ(op.onStart(), 0);
  const CDPFSensorProfileType full = profile(1, 3);
  op.processInput(0, &full, sizeof(full));
  take();
  // Well inside the first deadline, so that the task wakes before the second one (a later
  // wake-up only makes the check weaker).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const CDPFSensorProfileType one = profile(4, 1);
  op.processInput(0, &one, sizeof(one));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (heights.size() < 2 && std::chrono::steady_clock::now() < until) {
    take();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(heights, (std::vector<int32_t>{3, 1}));
  (void)op.onStop();
  op.setEventListener(nullptr);
}

// The timer task and the node's task meet only in atomics: rows of two planes come on this
// thread (the node's), with pauses past the time-out between bursts, while the timer claims
// overdue packets from a worker; announcements from any thread are counted and taken here, as
// the node takes them. Every row arrives once and in order, however the packets were cut, and
// every announcement brings its packet (an extra one would leave the node's count up for good).
TEST_F(PacketizerTest, TimedOutPacketsReachTheNodeWhileRowsKeepComing) {
  CWorkQueue queue(2, 0);
  ASSERT_TRUE(queue.initialize());
  SDPFEnvironment environment;
  environment.mWorkQueue = &queue;
  CDPFContext context(environment);
  constexpr uint32_t packetSize = 4;
  CNodeListener listener;
  struct CTimedBasic : CDPFSensorBasicPacketizerOperator {
    explicit CTimedBasic(IDPFContext* c) : CDPFSensorBasicPacketizerOperator(c, nullptr) {}
    int32_t readSettings(SSettings& settings) override {
      settings.mPacketSize = packetSize;
      settings.mPacketTimeOut = 1;
      settings.mMaxWidth = sWidth;
      return 0;
    }
  } op(&context);
  switchPlanes(op, true);
  op.setEventListener(&listener);
  ASSERT_EQ(op.onStart(), 0);
  std::vector<uint16_t> profiles;
  std::vector<uint16_t> intensities;
  // A bound for a fault only: the rows' pauses alone take most of a second.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto take = [&] {
    listener.take(op, [&](const CDPFSensorBasicPacketType& packet) {
      EXPECT_GE(packet.mHeight, 1);
      EXPECT_LE(packet.mHeight, int32_t(packetSize));
      const std::vector<uint16_t> p = readValues(packet.mProfile);
      const std::vector<uint16_t> i = readValues(packet.mIntensity);
      EXPECT_EQ(p.size(), packet.mHeight * sWidth);
      EXPECT_EQ(i.size(), packet.mHeight * sWidth);
      profiles.insert(profiles.end(), p.begin(), p.end());
      intensities.insert(intensities.end(), i.begin(), i.end());
    });
  };
  constexpr uint32_t rows = 2000;
  for (uint32_t index = 1; index <= rows; ++index) {
    const CDPFSensorProfileType values = profile(index, 1);
    const CDPFSensorIntensityType plane = intensity(index, 1);
    // The packet taken (or refused) on this thread between a row's two planes too.
    for (const uint32_t port : {0u, 2u}) {
      while (!op.canInputAcceptData(port) && std::chrono::steady_clock::now() < until) {
        take();
        std::this_thread::yield();
      }
      ASSERT_TRUE(op.canInputAcceptData(port)) << index;
      if (port == 0) {
        op.processInput(0, &values, sizeof(values));
      } else {
        op.processInput(2, &plane, sizeof(plane));
      }
      take();
    }
    if (index % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1500));
  }
  // The last short packet closes on the timer alone.
  while (profiles.size() < rows * sWidth && std::chrono::steady_clock::now() < until) {
    take();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(profiles, expected(1, rows));
  EXPECT_EQ(intensities, expected(1, rows, 1000));
  // A stray announcement of the timer's claim would be one the node never gets a packet for.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  take();
  EXPECT_EQ(listener.mAnnounced.load(), listener.mTaken);
  (void)op.onStop();
}

// A component switched off takes part in nothing, but takes its samples (its producer would
// keep them for it until it stopped); the packetizer switched off takes nothing.
TEST_F(PacketizerTest, SwitchedOffComponentsAndPacketizersTakeNothing) {
  CBasic op(2, 0, mClock);
  switchPlanes(op, false);
  CTakingListener<CDPFSensorBasicPacketType> listener(op);
  ASSERT_EQ(op.onStart(), 0);
  EXPECT_TRUE(op.canInputAcceptData(2));
  const CDPFSensorIntensityType values = intensity(1, 2);
  op.processInput(2, &values, sizeof(values));
  EXPECT_EQ(values.mBuffer->getReferenceCount(), 1);
  EXPECT_TRUE(op.canInputAcceptData(2));
  const CDPFSensorProfileType rows = profile(1, 2);
  op.processInput(0, &rows, sizeof(rows));
  ASSERT_EQ(listener.mTaken.size(), 1u);
  EXPECT_FALSE(listener.mTaken[0].mIntensity);
  EXPECT_TRUE(op.canInputAcceptData(2));

  CBasic off(2, 0, mClock);
  off.setSwitch(EDPFSensorSwitch::Enabled, false);
  CTakingListener<CDPFSensorBasicPacketType> offListener(off);
  ASSERT_EQ(off.onStart(), 0);
  EXPECT_EQ(off.getExpectedMask(), 0u);
  // The first packet carries the rows' own buffer: the switched-off packetizer adds no holder.
  const auto holders = rows.mBuffer->getReferenceCount();
  off.processInput(0, &rows, sizeof(rows));
  EXPECT_TRUE(offListener.mTaken.empty());
  EXPECT_EQ(rows.mBuffer->getReferenceCount(), holders);
}

// A waiting packet holds the inputs; taking it with the wrong length changes nothing; a stop
// discards the packet being built and gives every buffer back.
TEST_F(PacketizerTest, AWaitingPacketHoldsTheInputsAndAStopDiscardsTheBuildingOne) {
  CBasic op(2, 0, mClock);
  switchPlanes(op, false);
  CTakingListener<CDPFSensorBasicPacketType> listener(op);
  listener.mTaking = false;
  ASSERT_EQ(op.onStart(), 0);
  const CDPFSensorProfileType rows = profile(1, 3);
  op.processInput(0, &rows, sizeof(rows));
  ASSERT_TRUE(op.hasOutputAvailable(0));
  EXPECT_FALSE(op.canInputAcceptData(0));
  alignas(CDPFSensorBasicPacketType) unsigned char storage[sizeof(CDPFSensorBasicPacketType)];
  EXPECT_EQ(op.getOutput(1, storage, sizeof(storage)), DPFStatusNoSuchPort);
  EXPECT_EQ(op.getOutput(0, storage, 31), DPFStatusInvalidArgument);
  EXPECT_TRUE(op.hasOutputAvailable(0));
  ASSERT_EQ(op.getOutput(0, storage, sizeof(storage)), 0);
  auto* packet = reinterpret_cast<CDPFSensorBasicPacketType*>(storage);
  EXPECT_EQ(packet->mHeight, 2);
  packet->~CDPFSensorBasicPacketType();
  // The third row went into the next packet.
  EXPECT_FALSE(op.hasOutputAvailable(0));
  EXPECT_TRUE(op.canInputAcceptData(0));
  EXPECT_EQ(op.getOutput(0, storage, sizeof(storage)), DPFStatusNoOutput);
  EXPECT_EQ(op.onStop(), 0);
  EXPECT_EQ(rows.mBuffer->getReferenceCount(), 1);
}

// Rows wider than the packet was sized for are not written past its buffer: the plane comes out
// short, which the sink refuses to hand on.
TEST_F(PacketizerTest, RowsWiderThanTheSensorStayInsideTheBuffer) {
  CBasic op(2, 0, mClock);
  switchPlanes(op, false);
  CTakingListener<CDPFSensorBasicPacketType> listener(op);
  ASSERT_EQ(op.onStart(), 0);
  CDPFSensorProfileType wide = profile(1, 2);
  wide.mWidth = 3 * sWidth;
  wide.mBuffer = mRows.rows(3 * sWidth, 2, 0);
  op.processInput(0, &wide, sizeof(wide));
  ASSERT_EQ(listener.mTaken.size(), 1u);
  uint32_t length = 0;
  ASSERT_EQ(listener.mTaken[0].mProfile->getCurrentLength(length), 0);
  EXPECT_EQ(length, 2 * 2 * sWidth);
  EXPECT_EQ(listener.mTaken[0].mWidth, static_cast<int32_t>(3 * sWidth));
}

// A sample that is a whole packet gives the packet its rows and nothing else: a buffer that runs
// on past them, or ends before them, gives the plane the length a copy of the rows would have.
TEST_F(PacketizerTest, AWholePacketSampleGivesThePlaneOnlyItsRows) {
  struct SCase {
    uint32_t mSampleRows;
    uint32_t mBufferRows;
    uint32_t mPlaneRows;
  };
  const SCase cases[] = {{1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {3, 3, 3}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mSampleRows << " rows, buffer of " << c.mBufferRows);
    CBasic op(c.mSampleRows, 0, mClock);
    switchPlanes(op, false);
    CTakingListener<CDPFSensorBasicPacketType> listener(op);
    ASSERT_EQ(op.onStart(), 0);
    CDPFSensorProfileType sample = profile(1, c.mSampleRows);
    sample.mBuffer = mRows.rows(sWidth, c.mBufferRows, 0);
    op.processInput(0, &sample, sizeof(sample));
    ASSERT_EQ(listener.mTaken.size(), 1u);
    EXPECT_EQ(listener.mTaken[0].mHeight, static_cast<int32_t>(c.mSampleRows));
    uint32_t length = 0;
    ASSERT_EQ(listener.mTaken[0].mProfile->getCurrentLength(length), 0);
    EXPECT_EQ(length, 2 * sWidth * c.mPlaneRows);
    EXPECT_EQ(readValues(listener.mTaken[0].mProfile), expected(1, c.mPlaneRows));
  }
}

// The sample's own buffer goes into the packet only where no other node reads it: elsewhere a
// host writing into what its callback got would change another branch's data.
TEST_F(PacketizerTest, AWholePacketSampleIsSharedOnlyWhereThePacketizerIsItsSoleConsumer) {
  for (const bool sole : {true, false}) {
    SCOPED_TRACE(sole);
    CBasic op(1, 0, mClock);
    switchPlanes(op, false);
    op.setSwitch(EDPFSensorSwitch::SoleConsumer, sole);
    CTakingListener<CDPFSensorBasicPacketType> listener(op);
    ASSERT_EQ(op.onStart(), 0);
    CDPFSensorProfileType sample = profile(1, 1);
    op.processInput(0, &sample, sizeof(sample));
    ASSERT_EQ(listener.mTaken.size(), 1u);
    EXPECT_EQ(static_cast<const void*>(listener.mTaken[0].mProfile.get()) ==
                  static_cast<const void*>(sample.mBuffer.get()),
              sole);
    EXPECT_EQ(readValues(listener.mTaken[0].mProfile), expected(1, 1));
  }
}

// Point clouds without height maps: only the profile is read by another node (the point cloud),
// so the other planes of a packet of one go on uncopied; with height maps, which read the point
// cloud, intensity and thickness, every plane is copied.
TEST_F(PacketizerTest, OnlyPlanesNoOtherNodeReadsAreSharedWithThePacket) {
  struct SCase {
    bool mSole;
    bool mSoleOfRows;
  };
  const SCase cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "sole " << c.mSole << ", of rows " << c.mSoleOfRows);
    CBasic op(1, 0, mClock);
    op.setSwitch(EDPFSensorSwitch::MetaDataPlane, false);
    op.setSwitch(EDPFSensorSwitch::SoleConsumer, c.mSole);
    op.setSwitch(EDPFSensorSwitch::SoleConsumerOfRows, c.mSoleOfRows);
    CTakingListener<CDPFSensorBasicPacketType> listener(op);
    ASSERT_EQ(op.onStart(), 0);
    const CDPFSensorProfileType p = profile(1, 1);
    CDPFSensorPointCloudType points;
    points.mProfileIndex = 1;
    points.mWidth = sWidth;
    points.mHeight = 1;
    points.mBuffer = mRows.rows(sWidth, 1, 500, 12);
    const CDPFSensorIntensityType i = intensity(1, 1);
    CDPFSensorLaserLineThicknessType t;
    t.mProfileIndex = 1;
    t.mWidth = sWidth;
    t.mHeight = 1;
    t.mBuffer = mRows.rows(sWidth, 1, 2000);
    op.processInput(0, &p, sizeof(p));
    op.processInput(1, &points, sizeof(points));
    op.processInput(2, &i, sizeof(i));
    op.processInput(3, &t, sizeof(t));
    ASSERT_EQ(listener.mTaken.size(), 1u);
    const CDPFSensorBasicPacketType& packet = listener.mTaken[0];
    const bool rowsShared = c.mSole || c.mSoleOfRows;
    const struct {
      const CDPFSharedPtr<IDPFBuffer>& mPlane;
      const CDPFSharedPtr<IDPFBuffer>& mSample;
      bool mShared;
    } planes[] = {{packet.mProfile, p.mBuffer, c.mSole},
                  {packet.mPointCloud, points.mBuffer, rowsShared},
                  {packet.mIntensity, i.mBuffer, rowsShared},
                  {packet.mLaserLineThickness, t.mBuffer, rowsShared}};
    for (size_t n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      ASSERT_TRUE(planes[n].mPlane);
      EXPECT_EQ(planes[n].mPlane.get() == planes[n].mSample.get(), planes[n].mShared);
      EXPECT_EQ(readValues(planes[n].mPlane), readValues(planes[n].mSample));
    }
  }
}

// The ZIL packets of a sequence carry the rows delivered before them; a new sequence starts at 0.
TEST_F(PacketizerTest, ZilPacketsCarryTheirRowOffsetWithinTheSequence) {
  CZil op(2, 0, mClock);
  op.setSwitch(EDPFSensorSwitch::IntensityPlane, false);
  op.setSwitch(EDPFSensorSwitch::ThicknessPlane, false);
  CTakingListener<CDPFSensorZILPacketType> listener(op);
  ASSERT_EQ(op.onStart(), 0);
  const auto z = [&](uint32_t sequence, uint32_t height) {
    CDPFSensorZMapType sample;
    sample.mSequenceNumber = sequence;
    sample.mLateralResolution = 0.5f;
    sample.mVerticalResolution = 0.25f;
    sample.mLateralOrigin = -3.0f;
    sample.mWidth = 6;
    sample.mHeight = height;
    sample.mBuffer = mRows.rows(6, height, 0);
    return sample;
  };
  const CDPFSensorZMapType first = z(1, 2);
  const CDPFSensorZMapType second = z(1, 2);
  const auto end = event<CDPFSensorZMapType>(1);
  const CDPFSensorZMapType next = z(2, 2);
  for (const CDPFSensorZMapType* sample : {&first, &second, &end, &next})
    op.processInput(0, sample, sizeof(*sample));
  ASSERT_EQ(listener.mTaken.size(), 4u);
  const uint32_t offsets[] = {0, 2, 4, 0};
  const int32_t heights[] = {2, 2, 0, 2};
  for (size_t p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(listener.mTaken[p].mRowOffset, offsets[p]);
    EXPECT_EQ(listener.mTaken[p].mHeight, heights[p]);
    EXPECT_EQ(static_cast<bool>(listener.mTaken[p].mZ), heights[p] != 0);
    EXPECT_FALSE(listener.mTaken[p].mIntensity);
  }
  EXPECT_EQ(listener.mTaken[3].mSequenceNumber, 2u);
  EXPECT_EQ(listener.mTaken[3].mWidth, 6);
  EXPECT_EQ(listener.mTaken[3].mVerticalResolution, 0.25f);
  EXPECT_EQ(listener.mTaken[3].mLateralOrigin, -3.0f);
  EXPECT_EQ(readValues(listener.mTaken[3].mZ).size(), 12u);
}

// The height-map rows have no other reader: a packet of one row carries the rows' own buffers,
// a larger one copies them; the values are the same either way.
TEST_F(PacketizerTest, ZilRowsGoIntoPacketsOfOneRowUncopied) {
  for (const uint32_t packet : {1u, 2u}) {
    SCOPED_TRACE(packet);
    CZil op(packet, 0, mClock);
    CTakingListener<CDPFSensorZILPacketType> listener(op);
    ASSERT_EQ(op.onStart(), 0);
    std::vector<CDPFSharedPtr<IDPFBuffer>> sent[3];
    for (uint32_t row = 0; row < 2; ++row) {
      CDPFSensorZMapType z;
      z.mWidth = sWidth;
      z.mHeight = 1;
      z.mProfileIndex = row;
      z.mBuffer = mRows.rows(sWidth, 1, static_cast<uint16_t>(row * sWidth));
      CDPFSensorIntensityType intensity;
      CDPFSensorLaserLineThicknessType thickness;
      for (SDPFSensorRows* plane :
           {static_cast<SDPFSensorRows*>(&intensity), static_cast<SDPFSensorRows*>(&thickness)}) {
        plane->mWidth = sWidth;
        plane->mHeight = 1;
        plane->mProfileIndex = row;
      }
      intensity.mBuffer = mRows.rows(sWidth, 1, static_cast<uint16_t>(100 + row * sWidth));
      thickness.mBuffer = mRows.rows(sWidth, 1, static_cast<uint16_t>(200 + row * sWidth));
      sent[0].push_back(z.mBuffer);
      sent[1].push_back(intensity.mBuffer);
      sent[2].push_back(thickness.mBuffer);
      op.processInput(0, &z, sizeof(z));
      op.processInput(1, &intensity, sizeof(SDPFSensorRows));
      op.processInput(2, &thickness, sizeof(SDPFSensorRows));
    }
    ASSERT_EQ(listener.mTaken.size(), 2u / packet);
    for (size_t p = 0; p < listener.mTaken.size(); ++p) {
      const CDPFSensorZILPacketType& taken = listener.mTaken[p];
      const CDPFSharedPtr<IDPFBuffer>* planes[] = {&taken.mZ, &taken.mIntensity,
                                                   &taken.mLaserLineThickness};
      for (uint32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(*planes[c]);
        EXPECT_EQ(planes[c]->get() == sent[c][p].get(), packet == 1);
        EXPECT_EQ(readValues(*planes[c]),
                  expected(uint32_t(p * packet) + 1, packet, uint16_t(c * 100)));
      }
    }
  }
}

}  // namespace
}  // namespace zq
