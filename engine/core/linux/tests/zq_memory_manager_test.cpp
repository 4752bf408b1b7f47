/*
 * Checks the tracking allocator and the pool of fixed-size buffers. Allocator tests look at the
 * header in front of a block and the guard word behind it, then at what is reported for overruns,
 * foreign pointers and unreleased blocks. The statistics and logger pointers are static and shared
 * by these tests, so each test compares with values read beforehand and releases what it
 * allocated. Pool tests follow slots through handles that give their slot back when they are
 * released, overwritten or destroyed, also with several threads at once.
 */
#include "zq/platform/memory/zq_memory_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zq/platform/memory/zq_buffer_manager_fixed_size.h"

namespace zq {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

using Header = CMemoryManager::SMemoryHeaderDesc;

// Allocates a single object (the true flag), so blocks obtained here must be released with true as
// well.
void* allocate(size_t size, size_t alignment = 1, const char* file = nullptr, unsigned line = 0) {
  return CMemoryManager::allocate(size, std::align_val_t(alignment), true, file, line);
}

TEST(MemoryManagerTest, BlocksAreAlignedAndCarryTheirHeader) {
  for (const size_t alignment : {size_t{1}, size_t{2}, size_t{16}, size_t{64}, size_t{256}}) {
    void* pointer = allocate(24, alignment, "a.cpp", 17);
    ASSERT_NE(nullptr, pointer) << alignment;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pointer) % alignment) << alignment;
    const Header* header = CMemoryManager::getHeader(pointer);
    // The header size rounded up to the alignment; the surplus is the recorded offset. With an
    // 80-byte header, alignment 64 gives 128 and an offset of 48, and 256 gives 256 and an offset
    // of 176.
    const size_t room = (CMemoryManager::sHeaderSize + alignment - 1) / alignment * alignment;
    EXPECT_EQ(alignment == 1 ? 0u : room - CMemoryManager::sHeaderSize, header->mAlignmentOffset);
    // Bit 0 marks a single object and bit 1 a block with an alignment above one.
    EXPECT_EQ(alignment == 1 ? 1u : 3u, header->mFlags) << alignment;
    EXPECT_EQ(0xBE91, header->mMagic);
    EXPECT_EQ(24u, header->mSize);
    EXPECT_STREQ("a.cpp", header->mFile);
    EXPECT_EQ(17u, header->mLine);
    EXPECT_NE(nullptr, header->mCallStack[0]);
    uint32_t guard = 0;
    // The guard follows the requested size directly, at an address that need not suit a 32-bit
    // read, hence the copy.
    memcpy(&guard, static_cast<unsigned char*>(pointer) + 24, sizeof(guard));
    EXPECT_EQ(0x3CD0F3E3u, guard);
    memset(pointer, 0xAB, 24);
    CMemoryManager::release(pointer, true);
  }
  // The magic sits right before the block whatever the pointer width.
  EXPECT_EQ(CMemoryManager::sHeaderSize - 2, offsetof(Header, mMagic));
  EXPECT_EQ(sizeof(void*) == 4 ? 48u : 80u, CMemoryManager::sHeaderSize);
}

// The block format read as raw bytes in front of the pointer: two list links, five call-stack
// entries and the file name (pointers), then line, number and size (32 bits each), flags and
// alignment offset (8 bits each) and the magic (16 bits). The magic 0xBE91 and guard word
// 0x3CD0F3E3 are the format's own constants: a block is recognised by them, so they are
// written here rather than read from the code.
TEST(MemoryManagerTest, TheHeaderLayoutFollowsTheBlockFormat) {
  const size_t pointers = 2 + 5 + 1;
  // With 8-byte pointers this is 64 + 12 + 4 = 80, with 4-byte pointers 32 + 12 + 4 = 48.
  const size_t headerSize = pointers * sizeof(void*) + 3 * 4 + 1 + 1 + 2;
  EXPECT_EQ(CMemoryManager::sHeaderSize, headerSize);
  static const char sFile[] = "layout.cpp";
  unsigned char* pointer = static_cast<unsigned char*>(allocate(10, 16, sFile, 4242));
  ASSERT_NE(nullptr, pointer);
  // Distances count backwards from the block, so a field keeps its place whatever alignment gap
  // lies in front of the header.
  const auto at = [pointer](size_t before, auto& value) {
    std::memcpy(&value, pointer - before, sizeof(value));
  };
  uint16_t magic = 0;
  // Starts at 0xFF because the expected offset is 0 here: 80 is already a multiple of 16, and a
  // variable starting at zero would pass without being read.
  uint8_t alignmentOffset = 0xFF;
  uint8_t flags = 0;
  uint32_t size = 0;
  uint32_t number = 0;
  uint32_t line = 0;
  const char* file = nullptr;
  at(2, magic);
  at(3, alignmentOffset);
  at(4, flags);
  at(8, size);
  at(12, number);
  at(16, line);
  at(16 + sizeof(void*), file);
  EXPECT_EQ(magic, 0xBE91);
  EXPECT_EQ(flags, 3u);  // a single object, aligned as asked
  EXPECT_EQ(alignmentOffset, (headerSize + 15) / 16 * 16 - headerSize);
  EXPECT_EQ(size, 10u);
  // Nothing else may be allocated through the manager between the two blocks, or their numbers
  // would not be consecutive.
  void* next = allocate(1);
  uint32_t nextNumber = 0;
  std::memcpy(&nextNumber, static_cast<unsigned char*>(next) - 12, sizeof(nextNumber));
  EXPECT_EQ(nextNumber, number + 1);  // the counter before each allocation
  CMemoryManager::release(next, true);
  EXPECT_EQ(line, 4242u);
  // Compares addresses, not text: the header keeps the pointer it was given, so the name has to
  // outlive the block.
  EXPECT_EQ(file, sFile);
  uint32_t guard = 0;
  std::memcpy(&guard, pointer + 10, sizeof(guard));
  EXPECT_EQ(guard, 0x3CD0F3E3u);
  CMemoryManager::release(pointer, true);
}

TEST(MemoryManagerTest, RefusesAlignmentsTheHeaderCannotRecord) {
  // Rounding an 80-byte header up to 512 would need an offset of 432, more than the 8-bit field
  // can hold. The other two values are not powers of two.
  EXPECT_EQ(nullptr, allocate(8, 512));
  EXPECT_EQ(nullptr, allocate(8, 24));
  EXPECT_EQ(nullptr, allocate(8, 0));
}

TEST(MemoryManagerTest, OverrunIsReportedAndTheBlockStillFreedAndCounted) {
  const uint32_t releases = CMemoryManager::sStatistics.mReleases.load();
  const uint32_t outstanding = CMemoryManager::sStatistics.mBytesOutstanding.load();
  auto* bytes = static_cast<unsigned char*>(allocate(16));
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(outstanding + 16, CMemoryManager::sStatistics.mBytesOutstanding.load());
  bytes[16] = 0;  // one byte past the end, onto the guard word
  testing::internal::CaptureStdout();
  CMemoryManager::release(bytes, true);
  // The report must leave the stdio buffer before the capture is read.
  fflush(stdout);
  const std::string report = testing::internal::GetCapturedStdout();
  // The report shows the call stack stored at allocation time, not the place of the release.
  EXPECT_THAT(report, StartsWith("Buffer overflow! Buffer was allocated at:\n  #0  0x"));
  EXPECT_EQ(releases + 1, CMemoryManager::sStatistics.mReleases.load());
  EXPECT_EQ(outstanding, CMemoryManager::sStatistics.mBytesOutstanding.load());
}

TEST(MemoryManagerTest, ForeignPointerIsReportedAndLeftAlone) {
  // The pointer passed below has 96 zeroed bytes in front of it, enough for a header of up to 80,
  // so the check reads inside this array and finds a magic of 0.
  alignas(16) unsigned char foreign[128] = {};
  const uint32_t releases = CMemoryManager::sStatistics.mReleases.load();
  testing::internal::CaptureStderr();
  CMemoryManager::release(foreign + 96, true);
  EXPECT_EQ("  Unexpected header magic number: 0\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(releases, CMemoryManager::sStatistics.mReleases.load());
  // Releasing null is accepted and needs no header.
  CMemoryManager::release(nullptr, true);
}

TEST(MemoryManagerTest, ExitReportListsTheUnreleasedBlocksOldestFirst) {
  // Other tests release everything they allocate.
  ASSERT_EQ(CMemoryManager::sStatistics.mAllocations.load(),
            CMemoryManager::sStatistics.mReleases.load());
  testing::internal::CaptureStdout();
  CMemoryManager::onExit();
  fflush(stdout);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  void* first = allocate(10, 1, "first.cpp", 1);
  void* second = CMemoryManager::allocate(20, std::align_val_t(1), false, nullptr, 0);
  void* third = allocate(30, 64, "third.cpp", 3);
  // Leaves 10 + 30 = 40 bytes in two blocks, the figures in the report below. The block is an
  // array, hence false.
  CMemoryManager::release(second, false);
  testing::internal::CaptureStdout();
  CMemoryManager::onExit();
  fflush(stdout);
  // Allocation numbers depend on the tests that ran before, so they are read from the headers
  // while the blocks are still alive.
  const auto number = [](void* p) {
    return std::to_string(CMemoryManager::getHeader(p)->mAllocationNumber);
  };
  EXPECT_EQ("\nLeaks: 2 pointers (40 bytes)\n#" + number(first) +
                "  Leak: 10 bytes at first.cpp:1\n#" + number(third) +
                "  Leak: 30 bytes at third.cpp:3\n",
            testing::internal::GetCapturedStdout());
  // onExit() only reports; the blocks remain valid and have to be released here to keep the counts
  // balanced.
  CMemoryManager::release(third, true);
  CMemoryManager::release(first, true);
}

TEST(MemoryManagerTest, LoggingIsRefusedWhileTheThreadIsAlreadyLogging) {
  ASSERT_EQ(nullptr, CMemoryManager::sAllocationLogger);
  EXPECT_FALSE(CMemoryManager::beginLogging());  // no loggers
  // A refused beginLogging() still counts and needs its endLogging(). Below, the counter goes 1,
  // 2, 1, 0, 1, 0.
  CMemoryManager::endLogging();

  // Stand-ins: the pointers are only tested against null here.
  alignas(16) static unsigned char fakeLoggers[2][64];
  {
    // Both pointers change under the write lock, and the inner scope gives it up before
    // beginLogging() runs on this thread.
    CWriteLockGuard guard(CMemoryManager::sLoggerRWLock);
    CMemoryManager::sAllocationLogger = reinterpret_cast<CLogger*>(fakeLoggers[0]);
    CMemoryManager::sReleaseLogger = reinterpret_cast<CLogger*>(fakeLoggers[1]);
  }
  EXPECT_TRUE(CMemoryManager::beginLogging());
  EXPECT_FALSE(CMemoryManager::beginLogging());  // nested: the outer record is being written
  CMemoryManager::endLogging();
  CMemoryManager::endLogging();
  EXPECT_TRUE(CMemoryManager::beginLogging());
  CMemoryManager::endLogging();
  EXPECT_EQ(0u, CMemoryManager::sIsLoggingDisabledCounter);
  // Removes the fake loggers before any later allocation could try to log through them.
  CMemoryManager::deinitializeLoggers();
  EXPECT_EQ(nullptr, CMemoryManager::sReleaseLogger);
}

TEST(BufferManagerFixedSizeTest, HandsOutSlotsInOrderAndReusesReleasedOnes) {
  // Declared before the handles, so that they are destroyed first and return their slots to a pool
  // that still exists.
  CBufferManagerFixedSize pool(100, 4);
  ASSERT_EQ(StatusOk, pool.initialize());
  std::vector<IBufferManager::CBuffer> buffers(5);
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(StatusOk, pool.acquireBuffer(i == 0 ? 100 : 1, buffers[i]));
    EXPECT_EQ(i, buffers[i].getIndex());
    // A request for 1 byte still gets a whole slot, and the length reported is that of the slot.
    EXPECT_EQ(100u, buffers[i].getLength());
    EXPECT_EQ(&pool, buffers[i].getManager());
    if (i > 0) {
      EXPECT_EQ(static_cast<unsigned char*>(buffers[i - 1].getData()) + 100, buffers[i].getData());
    }
  }
  EXPECT_EQ(StatusNoRoom, pool.acquireBuffer(1, buffers[4]));
  EXPECT_EQ(nullptr, buffers[4].getData());

  buffers[2] = IBufferManager::CBuffer();  // gives slot 2 back
  ASSERT_EQ(StatusOk, pool.acquireBuffer(1, buffers[4]));
  EXPECT_EQ(2u, buffers[4].getIndex());

  // Moving hands the slot over; the source is empty and gives nothing back.
  IBufferManager::CBuffer moved(std::move(buffers[4]));
  EXPECT_EQ(nullptr, buffers[4].getData());
  EXPECT_EQ(2u, moved.getIndex());
  buffers[4].release();
  // Still full, which proves that releasing the moved-from handle did not free slot 2 a second
  // time.
  EXPECT_EQ(StatusNoRoom, pool.acquireBuffer(1, buffers[4]));
  moved.release();
  EXPECT_EQ(StatusOk, pool.acquireBuffer(1, buffers[4]));
  EXPECT_EQ(2u, buffers[4].getIndex());
}

TEST(BufferManagerFixedSizeTest, RefusesOversizedRequestsAndEmptyPools) {
  CBufferManagerFixedSize pool(100, 4);
  ASSERT_EQ(StatusOk, pool.initialize());
  IBufferManager::CBuffer held;
  ASSERT_EQ(StatusOk, pool.acquireBuffer(10, held));
  void* data = held.getData();
  // 101 bytes exceed the slot size. The request is refused before the handle is touched, so it
  // keeps slot 0.
  EXPECT_EQ(StatusInvalidArgument, pool.acquireBuffer(101, held));
  EXPECT_EQ(data, held.getData());
  EXPECT_EQ(0u, held.getIndex());

  // Acquiring into a handle that holds a slot gives that slot back.
  ASSERT_EQ(StatusOk, pool.acquireBuffer(10, held));
  // Index 1 shows the order: the new slot is taken while slot 0 is still held, and slot 0 is freed
  // afterwards. In a full pool such a call could not reuse its own slot.
  EXPECT_EQ(1u, held.getIndex());
  IBufferManager::CBuffer next;
  ASSERT_EQ(StatusOk, pool.acquireBuffer(10, next));
  EXPECT_EQ(0u, next.getIndex());

  EXPECT_EQ(StatusWrongState, CBufferManagerFixedSize(0, 4).initialize());
  EXPECT_EQ(StatusWrongState, CBufferManagerFixedSize(100, 0).initialize());
  // 0x10000 times 0x10000 is 2^32, one more than 32 bits can hold.
  EXPECT_EQ(StatusInvalidArgument, CBufferManagerFixedSize(0x10000, 0x10000).initialize());
  CBufferManagerFixedSize uninitialized(100, 4);
  EXPECT_EQ(StatusNoRoom, uninitialized.acquireBuffer(1, next));
  EXPECT_EQ(IBufferManager::CBuffer::sNoIndex, IBufferManager::CBuffer().getIndex());
}

TEST(BufferManagerFixedSizeConcurrencyTest, NoSlotIsHeldTwiceAtOnce) {
  CBufferManagerFixedSize pool(sizeof(uint32_t), 8);
  ASSERT_EQ(StatusOk, pool.initialize());
  std::atomic<unsigned> collisions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &collisions, t] {
      for (int round = 0; round < 2000; ++round) {
        // Lives for one round only, so the slot goes back at the end of each pass.
        IBufferManager::CBuffer buffer;
        if (pool.acquireBuffer(4, buffer) != StatusOk) continue;
        auto* owner = static_cast<uint32_t*>(buffer.getData());
        *owner = static_cast<uint32_t>(t);
        // Yielding between the write and the check gives other threads a chance to overwrite the
        // slot if it had been handed out twice.
        std::this_thread::yield();
        if (*owner != static_cast<uint32_t>(t)) ++collisions;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0u, collisions.load());
  std::vector<IBufferManager::CBuffer> all(8);
  // All eight slots must be available again after the threads have ended, so none was lost on the
  // way.
  for (auto& buffer : all) EXPECT_EQ(StatusOk, pool.acquireBuffer(4, buffer));
}

}  // namespace
}  // namespace zq
