#pragma once
// Replaces the program's global operator new and delete with ones that count the allocations
// made while a window is open, for tests that hold a steady state to no allocation at all.
// Every thread counts, or (ECountedThreads::Marked) only the threads that marked themselves
// with countAllocationsOfThisThread(): a graph's workers, without the connection's polling or
// an in-process emulated sensor beside them. An observer, when set, sees each counted one.
// Include it in exactly one file of a program: it defines the replacements.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zq::test {

enum class ECountedThreads { All, Marked };

inline std::atomic<bool> sCountingAllocations{false};
inline std::atomic<bool> sCountingMarkedThreadsOnly{false};
inline std::atomic<uint64_t> sCountedAllocations{0};
// Those of every thread in the window, whichever threads count.
inline std::atomic<uint64_t> sAllThreadsAllocations{0};
// Called (on the allocating thread, outside any lock of ours) for each counted allocation.
inline std::atomic<void (*)(size_t)> sAllocationObserver{nullptr};
inline thread_local bool tAllocationsCounted = false;

// From the thread itself (a task on each worker of a queue marks its worker).
inline void countAllocationsOfThisThread(bool counted = true) { tAllocationsCounted = counted; }

inline void startCountingAllocations(ECountedThreads threads = ECountedThreads::All) {
  sCountedAllocations.store(0);
  sAllThreadsAllocations.store(0);
  sCountingMarkedThreadsOnly.store(threads == ECountedThreads::Marked);
  sCountingAllocations.store(true);
}

// The allocations since the start.
inline uint64_t stopCountingAllocations() {
  sCountingAllocations.store(false);
  return sCountedAllocations.load();
}

inline void countAllocation(size_t size) {
  if (!sCountingAllocations.load(std::memory_order_relaxed)) return;
  sAllThreadsAllocations.fetch_add(1, std::memory_order_relaxed);
  if (sCountingMarkedThreadsOnly.load(std::memory_order_relaxed) && !tAllocationsCounted) return;
  sCountedAllocations.fetch_add(1);
  if (void (*observer)(size_t) = sAllocationObserver.load(std::memory_order_relaxed))
    observer(size);
}

inline void* countedAllocate(size_t size) {
  countAllocation(size);
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

inline void* countedAllocate(size_t size, std::align_val_t alignment) {
  countAllocation(size);
  const size_t a = static_cast<size_t>(alignment);
  // aligned_alloc takes whole multiples of the alignment only.
  void* memory = std::aligned_alloc(a, ((size == 0 ? 1 : size) + a - 1) / a * a);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

template <typename... TAlignment>
void* countedAllocateNoThrow(size_t size, TAlignment... alignment) noexcept {
  try {
    return countedAllocate(size, alignment...);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zq::test

void* operator new(size_t size) { return zq::test::countedAllocate(size); }
void* operator new[](size_t size) { return zq::test::countedAllocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
// The nothrow and aligned forms too: the library allocates some buffers so, and a delete of
// ours must never free what the runtime's own operator new handed out.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return zq::test::countedAllocateNoThrow(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return zq::test::countedAllocateNoThrow(size);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void* operator new(size_t size, std::align_val_t alignment) {
  return zq::test::countedAllocate(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return zq::test::countedAllocate(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return zq::test::countedAllocateNoThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return zq::test::countedAllocateNoThrow(size, alignment);
}
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
