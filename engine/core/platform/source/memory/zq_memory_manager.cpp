/*
 * Allocates memory with a header in front and a guard word behind, to find leaks and overruns.
 * allocate fills the header, links it into the list from getMemoryInfo under its mutex and logs
 * the call; release checks header and guard, unlinks the block and frees it. The counters in
 * sStatistics are kept beside the list, and onExit compares them to decide whether to print the
 * blocks still linked. Log records are written between beginLogging and endLogging, which hold
 * sLoggerRWLock for reading.
 */
#include "zq/platform/memory/zq_memory_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/log/zq_log.h"
#include "zq/platform/diagnostics/zq_diagnostics_manager.h"

namespace zq {

CMemoryManager::SStatistics CMemoryManager::sStatistics;
CLogger* CMemoryManager::sAllocationLogger = nullptr;
CLogger* CMemoryManager::sReleaseLogger = nullptr;
CRWLock CMemoryManager::sLoggerRWLock;
// Per thread, so that a thread which is logging does not silence the others.
thread_local unsigned CMemoryManager::sIsLoggingDisabledCounter = 0;

namespace {

// The Windows C run time has no aligned_alloc; its aligned blocks need their own release.
void* alignedAllocate(size_t alignment, size_t size) {
#if defined(_WIN32)
  return _aligned_malloc(size, alignment);
#else
  return aligned_alloc(alignment, size);
#endif
}

void alignedRelease(void* block) {
#if defined(_WIN32)
  _aligned_free(block);
#else
  free(block);
#endif
}

constexpr const char* sSourcePath = "engine/core/platform/source/memory/zq_memory_manager";
constexpr unsigned sCallStackFramesToSkip = 3;
constexpr unsigned sCallStackFrames = 5;

unsigned char* guardOf(void* pointer, uint32_t size) {
  return static_cast<unsigned char*>(pointer) + size;
}

}  // namespace

CMemoryManager::SMemoryInfo& CMemoryManager::getMemoryInfo() {
  // Built on first use, so that allocations made while other static objects are constructed
  // already find it.
  static SMemoryInfo sInfo;
  return sInfo;
}

bool CMemoryManager::initializeLoggers() {
  CWriteLockGuard guard(sLoggerRWLock);
  if (sAllocationLogger != nullptr || sReleaseLogger != nullptr) return false;
  sAllocationLogger = CLogger::getOrCreate(sAllocationLoggerName);
  sReleaseLogger = CLogger::getOrCreate(sReleaseLoggerName);
  return true;
}

void CMemoryManager::deinitializeLoggers() {
  // The write lock waits for threads between beginLogging and endLogging, so no log call there
  // still uses a logger afterwards.
  CWriteLockGuard guard(sLoggerRWLock);
  sAllocationLogger = nullptr;
  sReleaseLogger = nullptr;
}

// Only the outermost call of a thread may log: writing a record can itself allocate, and logging
// that would start the next record without end. Lock and counter are taken even if the result is
// false, so endLogging must follow in any case.
bool CMemoryManager::beginLogging() {
  sLoggerRWLock.readLock();
  const bool first = sIsLoggingDisabledCounter++ == 0;
  return first && sAllocationLogger != nullptr && sReleaseLogger != nullptr;
}

void CMemoryManager::endLogging() {
  --sIsLoggingDisabledCounter;
  sLoggerRWLock.readUnlock();
}

void* CMemoryManager::allocate(size_t size, std::align_val_t alignment, bool singleObject,
                               const char* file, unsigned line) {
  static std::once_flag sExitHandler;
  std::call_once(sExitHandler, [] { atexit(&CMemoryManager::onExit); });

  const size_t align = static_cast<size_t>(alignment);
  // A power of two has no bit in common with the number below it: 16 & 15 is 0, but 24 & 23 is 16.
  // Zero would pass that test and is refused on its own.
  if (align == 0 || (align & (align - 1)) != 0 || align > sMaxAlignment) return nullptr;
  // The header keeps the size in 32 bits, and the second limit keeps the sums below from
  // overflowing.
  if (size > UINT32_MAX || size > SIZE_MAX - sMaxAlignment - sHeaderSize - sizeof(sGuardWord)) {
    return nullptr;
  }

  unsigned char* allocation = nullptr;
  size_t headerRoom = sHeaderSize;
  uint8_t flags = singleObject ? sFlagSingleObject : 0;
  if (align == 1) {
    allocation = static_cast<unsigned char*>(malloc(sHeaderSize + size + sizeof(sGuardWord)));
  } else {
    // The smallest multiple of the alignment that holds the header.
    headerRoom = (align + sHeaderSize - 1) & ~(align - 1);
    // The header itself needs pointer alignment even when less was asked for.
    const size_t systemAlign =
        align < alignof(SMemoryHeaderDesc) ? alignof(SMemoryHeaderDesc) : align;
    // With alignment 64 and a header of up to 64 bytes headerRoom is 64, so the pointer handed out
    // stays on a multiple of 64.
    size_t total = headerRoom + size + sizeof(sGuardWord);
    // aligned_alloc wants a size that is a multiple of the alignment.
    total = (total + systemAlign - 1) & ~(systemAlign - 1);
    allocation = static_cast<unsigned char*>(alignedAllocate(systemAlign, total));
    flags |= sFlagAligned;
  }
  if (allocation == nullptr) return nullptr;

  void* pointer = allocation + headerRoom;
  SMemoryHeaderDesc* header = getHeader(pointer);
  // Copied bytewise, since the guard follows the last byte asked for and may be unaligned: for 5
  // bytes it starts at offset 5.
  memcpy(guardOf(pointer, static_cast<uint32_t>(size)), &sGuardWord, sizeof(sGuardWord));
  header->mAllocationNumber = sStatistics.mAllocations.fetch_add(1);
  header->mFlags = flags;
  header->mSize = static_cast<uint32_t>(size);
  // release goes back by this many bytes from the header to the start of the allocation.
  header->mAlignmentOffset = static_cast<uint8_t>(headerRoom - sHeaderSize);
  header->mFile = file;
  header->mLine = line;
  header->mMagic = sHeaderMagic;

  unsigned frames = 0;
  // A manager that cannot tell leaves frames at 0: the record then has no call stack.
  (void)CDiagnosticsManager::getCallStackManager().saveCallStackOfCurrentThreadContext(
      header->mCallStack, sCallStackFramesToSkip, sCallStackFrames, frames);
  // printCallstack stops at the first null; a full array needs none, as the loop there also ends
  // at sCallStackFrames.
  if (frames < sCallStackFrames) header->mCallStack[frames] = nullptr;

  sStatistics.mBytesOutstanding.fetch_add(static_cast<uint32_t>(size));
  {
    SMemoryInfo& info = getMemoryInfo();
    CMutexGuard<CMutex> guard(info.mMutex);
    header->mPrevious = info.mLast;
    header->mNext = nullptr;
    if (info.mLast != nullptr) {
      info.mLast->mNext = header;
    } else {
      info.mFirst = header;
    }
    info.mLast = header;
  }

  // Done after the list's mutex is released, because the logger may allocate and come back to the
  // list.
  if (beginLogging()) {
    CLogger::openStream(sAllocationLogger, ELogLevel::Trace, sSourcePath, "allocate",
                        static_cast<unsigned short>(__LINE__))
            .self()
        << (singleObject ? "Allocated " : "Allocated (array) ") << size << " bytes with alignment "
        << align << ", ptr: " << pointer;
  }
  endLogging();
  return pointer;
}

void CMemoryManager::release(void* pointer, bool singleObject) {
  if (pointer == nullptr) return;
  if (beginLogging()) {
    CLogger::openStream(sReleaseLogger, ELogLevel::Trace, sSourcePath, "release",
                        static_cast<unsigned short>(__LINE__))
            .self()
        << (singleObject ? "Release ptr: " : "Release array ptr: ") << pointer;
  }
  endLogging();

  SMemoryHeaderDesc* header = getHeader(pointer);
  if (header->mMagic != sHeaderMagic) {
    // Not ours: handing it to free() could corrupt the heap, so it is left alone.
    fprintf(stderr, "  Unexpected header magic number: %u\n", header->mMagic);
    return;
  }
  uint32_t guard = 0;
  memcpy(&guard, guardOf(pointer, header->mSize), sizeof(guard));
  // An overrun is only reported; the block is still unlinked and released.
  if (guard != sGuardWord) {
    puts("Buffer overflow! Buffer was allocated at:");
    printCallstack(*header);
  }
  sStatistics.mReleases.fetch_add(1);
  sStatistics.mBytesOutstanding.fetch_sub(header->mSize);
  {
    SMemoryInfo& info = getMemoryInfo();
    CMutexGuard<CMutex> lock(info.mMutex);
    if (header->mPrevious != nullptr) {
      header->mPrevious->mNext = header->mNext;
    } else {
      info.mFirst = header->mNext;
    }
    if (header->mNext != nullptr) {
      header->mNext->mPrevious = header->mPrevious;
    } else {
      info.mLast = header->mPrevious;
    }
  }
  // A released block no longer passes for one of ours.
  header->mMagic = 0;
  unsigned char* allocation = reinterpret_cast<unsigned char*>(header) - header->mAlignmentOffset;
  if ((header->mFlags & sFlagAligned) != 0) {
    alignedRelease(allocation);
  } else {
    free(allocation);
  }
}

void CMemoryManager::printCallstack(const SMemoryHeaderDesc& header) {
  const ICallStackManager& callStacks = CDiagnosticsManager::getCallStackManager();
  for (size_t i = 0; i < sCallStackFrames && header.mCallStack[i] != nullptr; ++i) {
    printf("  #%zu  0x%p", i, header.mCallStack[i]);
    ICallStackManager::SFrameInfo frame;
    if (ZQ_SUCCEEDED(callStacks.getFrameInformation(header.mCallStack[i], frame))) {
      printf(" in %s at %s:%u", frame.mFunctionName, frame.mFilePath, frame.mLine);
    }
    printf("\n");
  }
}

void CMemoryManager::dumpLeaks() {
  SMemoryInfo& info = getMemoryInfo();
  CMutexGuard<CMutex> guard(info.mMutex);
  // Runs from the oldest linked block to the newest, since allocate appends at the end.
  for (const SMemoryHeaderDesc* header = info.mFirst; header != nullptr; header = header->mNext) {
    printf("#%u  Leak: %u bytes", header->mAllocationNumber, header->mSize);
    if (header->mFile != nullptr) printf(" at %s:%u", header->mFile, header->mLine);
    printf("\n");
  }
}

void CMemoryManager::onExit() {
  const uint32_t allocations = sStatistics.mAllocations.load();
  const uint32_t releases = sStatistics.mReleases.load();
  // Compares counts, not bytes, so that leaked blocks of size 0 are noticed too.
  if (allocations == releases) return;
  printf("\nLeaks: %u pointers (%zu bytes)\n", allocations - releases,
         static_cast<size_t>(sStatistics.mBytesOutstanding.load()));
  dumpLeaks();
}

}  // namespace zq
