#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "zq/data_processing/zq_dpf_buffer_array.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq/data_processing/zq_dpf_single_taker_pool.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/data_processing/zq_dpf_wrapped_buffer.h"
#include "zq/data_processing/zq_spsc_ring_buffer.h"

namespace zq {
namespace {

class CCountingPool : public IDPFRefObjectPool {
 public:
  int32_t deallocate(CDPFRefObject* object) override {
    ++mReturns;
    mLast = object;
    return 0;
  }
  int mReturns = 0;
  CDPFRefObject* mLast = nullptr;
};

TEST(DPFSharedPtrTest, LastOfThreeReferencesReturnsTheObjectOnce) {
  CCountingPool pool;
  CDPFSimpleBuffer buffer(8);
  {
    CDPFSharedPtr<CDPFSimpleBuffer> first(&buffer, &pool);
    CDPFSharedPtr<IDPFBuffer> second(first);
    CDPFSharedPtr<CDPFSimpleBuffer> third = first;
    EXPECT_EQ(buffer.getReferenceCount(), 3);
    first.reset();
    second.reset();
    EXPECT_EQ(pool.mReturns, 0);
    CDPFSharedPtr<CDPFSimpleBuffer> moved(std::move(third));
    EXPECT_EQ(pool.mReturns, 0);
  }
  EXPECT_EQ(pool.mReturns, 1);
  EXPECT_EQ(pool.mLast, &buffer);
  // Without a pool the count only goes down.
  { CDPFSharedPtr<CDPFSimpleBuffer> unpooled(&buffer, nullptr); }
  EXPECT_EQ(buffer.getReferenceCount(), 0);
  EXPECT_EQ(pool.mReturns, 1);
}

TEST(DPFRefObjectPoolTest, GrowsARecycledBufferZeroFilledAndKeepsItsCapacity) {
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  CDPFSimpleBuffer* first = nullptr;
  {
    auto buffer = pool.allocate(50u);
    first = buffer.get();
    uint8_t* data = nullptr;
    uint32_t max = 0, current = 0;
    ASSERT_EQ(buffer->lock(data, max, current), 0);
    std::fill(data, data + max, 0xAB);
    ASSERT_EQ(buffer->setCurrentLength(50), 0);
  }
  EXPECT_EQ(pool.getFreeCount(), 1u);
  {
    auto buffer = pool.allocate(100u);
    EXPECT_EQ(buffer.get(), first);
    uint8_t* data = nullptr;
    uint32_t max = 0, current = 0;
    ASSERT_EQ(buffer->lock(data, max, current), 0);
    EXPECT_EQ(max, 100u);
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(std::count(data, data + 100, 0), 100);
    data[99] = 7;
    ASSERT_EQ(buffer->setCurrentLength(100), 0);
  }
  auto buffer = pool.allocate(20u);
  EXPECT_EQ(buffer.get(), first);
  uint32_t max = 0, current = 0;
  EXPECT_EQ(buffer->getMaxLength(max), 0);
  EXPECT_EQ(buffer->getCurrentLength(current), 0);
  EXPECT_EQ(max, 100u);
  EXPECT_EQ(current, 0u);
  // One byte past the capacity is refused and the length stays.
  EXPECT_EQ(buffer->setCurrentLength(100), 0);
  EXPECT_EQ(buffer->setCurrentLength(101), DPFStatusInvalidArgument);
  EXPECT_EQ(buffer->getCurrentLength(current), 0);
  EXPECT_EQ(current, 100u);
}

TEST(DPFRefObjectPoolTest, HandsOutTheMostRecentlyReturnedFirst) {
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  pool.preallocate(3);
  auto a = pool.allocate(4u);
  auto b = pool.allocate(4u);
  CDPFSimpleBuffer* returned = a.get();
  a.reset();
  EXPECT_EQ(pool.allocate(4u).get(), returned);
  EXPECT_EQ(pool.getFreeCount(), 2u);
}

// Several returns in a row stack up: each comes back once, newest first, and the never-used
// preallocated one only after them, before anything new is made.
TEST(DPFRefObjectPoolTest, HandsOutEveryReturnedObjectOnceBeforeTheUnusedOnes) {
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  pool.preallocate(4);
  std::vector<CDPFSharedPtr<CDPFSimpleBuffer>> held;
  for (int i = 0; i < 3; ++i) held.push_back(pool.allocate(4u));
  std::vector<const CDPFSimpleBuffer*> expected;
  for (auto it = held.rbegin(); it != held.rend(); ++it) expected.push_back(it->get());
  for (auto& buffer : held) buffer.reset();
  EXPECT_EQ(pool.getFreeCount(), 4u);
  std::vector<CDPFSharedPtr<CDPFSimpleBuffer>> again;
  for (int i = 0; i < 4; ++i) again.push_back(pool.allocate(4u));
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(again[i].get(), expected[i]) << i;
  const CDPFSimpleBuffer* unused = again[3].get();
  EXPECT_EQ(std::count(expected.begin(), expected.end(), unused), 0);
  EXPECT_EQ(pool.getFreeCount(), 0u);
}

// One thread allocates (an operator's node), three others drop the last references (its
// consumers). Returns what the taker saw: the distinct objects and how many came shared.
struct SReturnRun {
  std::vector<const CDPFSimpleBuffer*> mSeen;
  uint32_t mShared = 0;
};
constexpr uint32_t kReturners = 3;
constexpr uint32_t kRing = 16;
// At most what the rings and the returners hold, plus the one being handed over.
constexpr size_t kInFlight = kReturners * (kRing + 1) + 1;

template <typename TPool>
SReturnRun returnOnOtherThreads(TPool& pool, uint32_t allocations) {
  std::vector<std::unique_ptr<CSPSCRingBuffer<CDPFSharedPtr<CDPFSimpleBuffer>, kRing>>> rings;
  for (uint32_t r = 0; r < kReturners; ++r)
    rings.push_back(std::make_unique<CSPSCRingBuffer<CDPFSharedPtr<CDPFSimpleBuffer>, kRing>>());
  std::atomic<bool> done{false};
  std::vector<std::thread> returners;
  for (uint32_t r = 0; r < kReturners; ++r)
    returners.emplace_back([&, r] {
      CDPFSharedPtr<CDPFSimpleBuffer> buffer;
      for (;;) {
        if (!rings[r]->pop(buffer)) {
          if (done.load()) return;
          std::this_thread::yield();
          continue;
        }
        buffer.reset();
      }
    });
  SReturnRun run;
  for (uint32_t i = 0; i < allocations; ++i) {
    CDPFSharedPtr<CDPFSimpleBuffer> buffer = pool.allocate(8u);
    // Handed out as nobody's: another holder would show in the count.
    if (buffer->getReferenceCount() != 1) ++run.mShared;
    if (std::find(run.mSeen.begin(), run.mSeen.end(), buffer.get()) == run.mSeen.end())
      run.mSeen.push_back(buffer.get());
    while (!rings[i % kReturners]->push(buffer)) std::this_thread::yield();
  }
  done = true;
  for (std::thread& returner : returners) returner.join();
  return run;
}

// Every object comes back once, so that the taker ends up re-using the few objects in flight
// instead of making new ones, and none is handed out while another holder has it.
TEST(DPFRefObjectPoolTest, ObjectsReturnedOnOtherThreadsComeBackEachOnce) {
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  const SReturnRun run = returnOnOtherThreads(pool, 30000);
  EXPECT_EQ(run.mShared, 0u);
  EXPECT_LE(run.mSeen.size(), kInFlight);
  EXPECT_EQ(pool.getFreeCount(), run.mSeen.size());
}

// The single taker pops while others push: a return landing during a pop is kept, so after the
// run every object made is in the pool, and taking them all makes nothing new.
TEST(DPFSingleTakerPoolTest, ObjectsReturnedDuringAllocationsAreAllKept) {
  CDPFSingleTakerPool<CDPFSimpleBuffer> pool;
  const SReturnRun run = returnOnOtherThreads(pool, 100000);
  EXPECT_EQ(run.mShared, 0u);
  EXPECT_LE(run.mSeen.size(), kInFlight);
  const size_t made = pool.getSize();
  EXPECT_EQ(made, run.mSeen.size());
  std::vector<CDPFSharedPtr<CDPFSimpleBuffer>> all;
  for (size_t i = 0; i < made; ++i) all.push_back(pool.allocate(8u));
  EXPECT_EQ(pool.getSize(), made);
  std::vector<const CDPFSimpleBuffer*> distinct;
  for (const auto& buffer : all) distinct.push_back(buffer.get());
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
}

// Preallocated objects are used before new ones, returned ones before both, newest first.
TEST(DPFSingleTakerPoolTest, TakesReturnedThenPreallocatedThenNewObjects) {
  CDPFSingleTakerPool<CDPFSimpleBuffer> pool;
  pool.preallocate(3);
  std::vector<CDPFSharedPtr<CDPFSimpleBuffer>> held;
  for (int i = 0; i < 2; ++i) held.push_back(pool.allocate(4u));
  const CDPFSimpleBuffer* first = held[0].get();
  const CDPFSimpleBuffer* second = held[1].get();
  held[0].reset();
  held[1].reset();
  EXPECT_EQ(pool.allocate(4u).get(), second);  // dropped at once: back on the stack
  held.clear();
  held.push_back(pool.allocate(4u));
  held.push_back(pool.allocate(4u));
  EXPECT_EQ(held[0].get(), second);
  EXPECT_EQ(held[1].get(), first);
  held.push_back(pool.allocate(4u));  // the third preallocated one
  EXPECT_EQ(pool.getSize(), 3u);
  held.push_back(pool.allocate(4u));
  EXPECT_EQ(pool.getSize(), 4u);
  // A recycled buffer is validated again for its new size.
  ASSERT_EQ(held[0]->setCurrentLength(4), 0);
  held[0].reset();
  auto grown = pool.allocate(64u);
  uint32_t max = 0, current = 9;
  EXPECT_EQ(grown->getMaxLength(max), 0);
  EXPECT_EQ(grown->getCurrentLength(current), 0);
  EXPECT_EQ(max, 64u);
  EXPECT_EQ(current, 0u);
}

TEST(DPFWrappedBufferTest, ViewsTheTargetFromItsOffsetAndRefusesWrongLockStates) {
  CDPFRefObjectPool<CDPFSimpleBuffer> targets;
  CDPFRefObjectPool<CDPFWrappedBuffer> views;
  CDPFSharedPtr<IDPFBuffer> target = targets.allocate(1000u);
  ASSERT_EQ(target->setCurrentLength(1000), 0);
  auto view = views.allocate(target, 200u, 100u);
  EXPECT_EQ(target->getReferenceCount(), 2);
  uint32_t length = 0;
  EXPECT_EQ(view->getMaxLength(length), 0);
  EXPECT_EQ(length, 800u);
  EXPECT_EQ(view->setCurrentLength(801), DPFStatusInvalidArgument);
  EXPECT_EQ(view->unlock(), DPFStatusWrongState);
  uint8_t* data = nullptr;
  uint8_t* targetData = nullptr;
  uint32_t max = 0, current = 0;
  ASSERT_EQ(target->lock(targetData, max, current), 0);
  ASSERT_EQ(view->lock(data, max, current), 0);
  EXPECT_EQ(data, targetData + 200);
  EXPECT_EQ(max, 800u);
  EXPECT_EQ(current, 100u);
  EXPECT_EQ(view->lock(data, max, current), DPFStatusWrongState);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(view->unlock(), 0);
  EXPECT_EQ(view->unlock(), DPFStatusWrongState);
  // Past the target's end there is no room, not a wrapped-around length.
  view->validate(target, 1200u, 0u);
  EXPECT_EQ(view->getMaxLength(length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(view->lock(data, max, current), DPFStatusWrongState);
  // Back in its pool the view lets go of the target.
  view.reset();
  EXPECT_EQ(target->getReferenceCount(), 1);
  CDPFWrappedBuffer empty;
  EXPECT_EQ(empty.getMaxLength(length), DPFStatusWrongState);
  EXPECT_EQ(empty.lock(data, max, current), DPFStatusWrongState);
}

TEST(DPFBufferArrayTest, DropsItsPiecesWhenRecycled) {
  CDPFRefObjectPool<CDPFSimpleBuffer> pieces;
  CDPFRefObjectPool<CDPFBufferArray> arrays;
  {
    auto array = arrays.allocate();
    array->addBuffer(pieces.allocate(4u));
    CDPFSharedPtr<IDPFBuffer> kept = pieces.allocate(4u);
    array->addBuffer(kept);
    EXPECT_EQ(array->size(), 2u);
    EXPECT_EQ(kept->getReferenceCount(), 2);
  }
  EXPECT_EQ(pieces.getFreeCount(), 2u);
}

TEST(SPSCRingBufferTest, RefusesAFifthElementUntilOneIsTaken) {
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  CSPSCRingBuffer<CDPFSharedPtr<CDPFSimpleBuffer>, 4> ring;
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(pool.allocate(i + 1)));
  auto fifth = pool.allocate(5u);
  EXPECT_FALSE(ring.push(fifth));
  // Moved in only when there is room: refused, the caller keeps it.
  EXPECT_FALSE(ring.push(std::move(fifth)));
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->getReferenceCount(), 1);
  EXPECT_TRUE(ring.isFull());
  CDPFSharedPtr<CDPFSimpleBuffer> oldest;
  ASSERT_TRUE(ring.pop(oldest));
  uint32_t max = 0;
  EXPECT_EQ(oldest->getMaxLength(max), 0);
  EXPECT_EQ(max, 1u);
  EXPECT_TRUE(ring.push(fifth));
  EXPECT_EQ(fifth->getReferenceCount(), 2);
  oldest.reset();
  fifth.reset();
  // Wraps around in order.
  for (uint32_t expected : {2u, 3u, 4u, 5u}) {
    ASSERT_TRUE(ring.pop(oldest));
    EXPECT_EQ(oldest->getMaxLength(max), 0);
    EXPECT_EQ(max, expected);
  }
  EXPECT_FALSE(ring.pop(oldest));
}

// The consumer sees every element once, in order and fully made, while the two threads keep
// meeting at a full and an empty ring.
TEST(SPSCRingBufferTest, CarriesEveryElementInOrderBetweenTwoThreads) {
  struct SElement {
    uint64_t mSequence;
    uint64_t mCheck;
  };
  constexpr uint64_t kElements = 50000;
  CSPSCRingBuffer<SElement, 8> ring;
  std::thread producer([&] {
    for (uint64_t i = 0; i < kElements;) {
      if (ring.push(SElement{i, ~i})) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  uint64_t received = 0;
  uint64_t wrong = 0;
  while (received < kElements) {
    SElement element{};
    if (!ring.pop(element)) {
      std::this_thread::yield();
      continue;
    }
    if (element.mSequence != received || element.mCheck != ~received) ++wrong;
    ++received;
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(ring.isEmpty());
}

}  // namespace
}  // namespace zq
