#pragma once
// Replaces the program's global operator new and delete with ones that count the allocations
// made while a window is open, for tests that hold a steady state to no allocation at all.
// Include it in exactly one file of a test program: it defines the replacements.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zq::test {

inline std::atomic<bool> sCountingAllocations{false};
inline std::atomic<uint64_t> sCountedAllocations{0};

inline void startCountingAllocations() {
  sCountedAllocations.store(0);
  sCountingAllocations.store(true);
}

// The allocations since the start; every thread of the process counts.
inline uint64_t stopCountingAllocations() {
  sCountingAllocations.store(false);
  return sCountedAllocations.load();
}

inline void* countedAllocate(size_t size) {
  if (sCountingAllocations.load(std::memory_order_relaxed)) sCountedAllocations.fetch_add(1);
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

inline void* countedAllocateNoThrow(size_t size) noexcept {
  try {
    return countedAllocate(size);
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
// The nothrow forms too: the library allocates some buffers so, and a delete of ours must
// never free what the runtime's own operator new handed out.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return zq::test::countedAllocateNoThrow(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return zq::test::countedAllocateNoThrow(size);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
