#pragma once
// Tracking allocator for debugging: every block carries a header in front
// and a guard word behind, stays in a process-wide list, is checked for
// overruns when released and reported as a leak at exit. Thread-safe: the
// counters are atomic, the list has its own mutex, the loggers a
// reader-writer lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_rw_lock.h"

namespace zq {

class CLogger;

class CMemoryManager {
 public:
  // Laid out from the pointer width: 48 bytes on 32-bit targets, 80 on
  // 64-bit ones; the magic is always the last two bytes before the block.
  struct SMemoryHeaderDesc {
    SMemoryHeaderDesc* mPrevious;  // older block
    SMemoryHeaderDesc* mNext;      // newer block
    void* mCallStack[5];           // ends at the first null unless all five are used
    const char* mFile;
    uint32_t mLine;
    uint32_t mAllocationNumber;
    uint32_t mSize;
    uint8_t mFlags;
    uint8_t mAlignmentOffset;  // bytes between the allocation and the header
    uint16_t mMagic;
  };
  static_assert(sizeof(SMemoryHeaderDesc) == 8 * sizeof(void*) + 16, "header must stay packed");

  struct SStatistics {
    std::atomic<uint32_t> mAllocations{0};
    std::atomic<uint32_t> mReleases{0};
    std::atomic<uint32_t> mBytesOutstanding{0};
  };

  struct SMemoryInfo {
    CMutex mMutex;
    SMemoryHeaderDesc* mFirst = nullptr;
    SMemoryHeaderDesc* mLast = nullptr;
  };

  static constexpr size_t sHeaderSize = sizeof(SMemoryHeaderDesc);
  static constexpr uint16_t sHeaderMagic = 0xBE91;
  static constexpr uint32_t sGuardWord = 0x3CD0F3E3;
  static constexpr uint8_t sFlagSingleObject = 0x01;
  static constexpr uint8_t sFlagAligned = 0x02;
  // The alignment offset is one byte wide.
  static constexpr size_t sMaxAlignment = 256;
  static constexpr const char* sAllocationLoggerName = "Core.Memory.Allocate";
  static constexpr const char* sReleaseLoggerName = "Core.Memory.Release";

  // False when the loggers were set already.
  static bool initializeLoggers();
  static void deinitializeLoggers();

  // Null when the underlying allocation fails, the size does not fit the
  // header's 32 bits, or the alignment is not a power of two up to 256.
  static void* allocate(size_t size, std::align_val_t alignment, bool singleObject,
                        const char* file, unsigned line);
  // A pointer that is not one of this allocator's blocks is reported and left alone.
  static void release(void* pointer, bool singleObject);

  static void dumpLeaks();
  static void onExit();
  static void printCallstack(const SMemoryHeaderDesc& header);

  // True when this allocation or release may be logged; endLogging() follows every call.
  static bool beginLogging() ZQ_ACQUIRE_SHARED(sLoggerRWLock);
  static void endLogging() ZQ_RELEASE_SHARED(sLoggerRWLock);

  static SMemoryInfo& getMemoryInfo();
  static SMemoryHeaderDesc* getHeader(void* pointer) {
    return reinterpret_cast<SMemoryHeaderDesc*>(static_cast<unsigned char*>(pointer) - sHeaderSize);
  }

  static SStatistics sStatistics;
  static CLogger* sAllocationLogger;
  static CLogger* sReleaseLogger;
  static CRWLock sLoggerRWLock;
  // Raised by every open log record of the thread, so that logging never logs itself.
  static thread_local unsigned sIsLoggingDisabledCounter;
};

}  // namespace zq
