#pragma once
// A fixed queue of N elements (N a power of two) between one producer thread and one
// consumer thread: only the producer writes the write index and the slot it fills, only the
// consumer the read index; the atomic count, updated after the slot, publishes it. No lock,
// no allocation after construction.

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace zq {

template <typename T, uint32_t N>
class CSPSCRingBuffer {
  static_assert(N > 0 && (N & (N - 1)) == 0, "the capacity is a power of two");

 public:
  CSPSCRingBuffer() = default;
  CSPSCRingBuffer(const CSPSCRingBuffer&) = delete;
  CSPSCRingBuffer& operator=(const CSPSCRingBuffer&) = delete;
  ~CSPSCRingBuffer() {
    while (!isEmpty()) pop();
  }

  // Producer: false (nothing stored) when full.
  bool push(const T& element) {
    if (mCount.load(std::memory_order_acquire) == N) return false;
    new (slot(mWriteIndex)) T(element);
    mWriteIndex = (mWriteIndex + 1) & (N - 1);
    mCount.fetch_add(1, std::memory_order_release);
    return true;
  }
  // Consumer: moves the oldest element out; false when empty.
  bool pop(T& element) {
    if (isEmpty()) return false;
    T* source = slot(mReadIndex);
    element = std::move(*source);
    source->~T();
    advanceRead();
    return true;
  }
  // Consumer: drops the oldest element; false when empty.
  bool pop() {
    if (isEmpty()) return false;
    slot(mReadIndex)->~T();
    advanceRead();
    return true;
  }
  // Consumer: the oldest element, null when empty.
  T* front() { return isEmpty() ? nullptr : slot(mReadIndex); }

  bool isEmpty() const { return mCount.load(std::memory_order_acquire) == 0; }
  bool isFull() const { return mCount.load(std::memory_order_acquire) == N; }
  uint32_t getCount() const { return mCount.load(std::memory_order_acquire); }
  static constexpr uint32_t getCapacity() { return N; }

 private:
  T* slot(uint32_t index) {
    return std::launder(reinterpret_cast<T*>(&mStorage[index * sizeof(T)]));
  }
  void advanceRead() {
    mReadIndex = (mReadIndex + 1) & (N - 1);
    mCount.fetch_sub(1, std::memory_order_release);
  }

  std::atomic<uint32_t> mCount{0};
  uint32_t mWriteIndex = 0;
  uint32_t mReadIndex = 0;
  alignas(T) unsigned char mStorage[sizeof(T) * N];
};

}  // namespace zq
