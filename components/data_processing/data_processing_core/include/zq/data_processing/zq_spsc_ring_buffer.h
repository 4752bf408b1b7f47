#pragma once
// A fixed queue of N elements (N a power of two) between one producer thread and one
// consumer thread: only the producer writes the write position and the slot it fills, only the
// consumer the read position; each publishes its position with a release store after the slot,
// so that neither side needs a locked instruction (which would also wait for every store
// before it, such as a sample's payload written into a line another core holds). Each side
// reads the other's position again only when the ring looks full (producer) or empty
// (consumer) by the value it saw last, so that a busy ring does not move the other side's line
// for every element. No lock, no allocation after construction.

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
  bool push(const T& element) { return emplace(element); }
  // The same, moving the element in; a full ring leaves it with the caller.
  bool push(T&& element) { return emplace(std::move(element)); }
  // Consumer: moves the oldest element out; false when empty.
  bool pop(T& element) {
    if (!hasElementForConsumer()) return false;
    T* source = slot(mReadPosition.load(std::memory_order_relaxed));
    element = std::move(*source);
    source->~T();
    advanceRead();
    return true;
  }
  // Consumer: drops the oldest element; false when empty.
  bool pop() {
    if (!hasElementForConsumer()) return false;
    slot(mReadPosition.load(std::memory_order_relaxed))->~T();
    advanceRead();
    return true;
  }
  // Consumer: the oldest element, null when empty.
  T* front() {
    return hasElementForConsumer() ? slot(mReadPosition.load(std::memory_order_relaxed)) : nullptr;
  }

  bool isEmpty() const { return getCount() == 0; }
  bool isFull() const { return getCount() == N; }
  uint32_t getCount() const {
    // The read position first: the write position, read after it, is never behind it. Taken
    // by an onlooker, the two may be from different moments: never more than N.
    const uint32_t read = mReadPosition.load(std::memory_order_acquire);
    const uint32_t count = mWritePosition.load(std::memory_order_acquire) - read;
    return count < N ? count : N;
  }
  static constexpr uint32_t getCapacity() { return N; }

 private:
  template <typename U>
  bool emplace(U&& element) {
    const uint32_t write = mWritePosition.load(std::memory_order_relaxed);
    if (write - mReadSeen == N) {
      // Acquire: the consumer is done with the slot before it is made again.
      mReadSeen = mReadPosition.load(std::memory_order_acquire);
      if (write - mReadSeen == N) return false;
    }
    new (slot(write)) T(std::forward<U>(element));
    mWritePosition.store(write + 1, std::memory_order_release);
    return true;
  }
  T* slot(uint32_t position) {
    return std::launder(reinterpret_cast<T*>(&mStorage[(position & (N - 1)) * sizeof(T)]));
  }
  bool hasElementForConsumer() {
    const uint32_t read = mReadPosition.load(std::memory_order_relaxed);
    if (read != mWriteSeen) return true;
    // Acquire: the element is made before the consumer reads it.
    mWriteSeen = mWritePosition.load(std::memory_order_acquire);
    return read != mWriteSeen;
  }
  void advanceRead() {
    mReadPosition.store(mReadPosition.load(std::memory_order_relaxed) + 1,
                        std::memory_order_release);
  }

  // Free-running positions (their difference is the count): the producer's, then the
  // consumer's on a line of its own.
  // Each with the other's as last seen by its side.
  alignas(64) std::atomic<uint32_t> mWritePosition{0};
  uint32_t mReadSeen = 0;
  alignas(64) std::atomic<uint32_t> mReadPosition{0};
  uint32_t mWriteSeen = 0;
  // Away from the consumer's line, which the producer would otherwise write with the first slot.
  alignas(alignof(T) > 64 ? alignof(T) : 64) unsigned char mStorage[sizeof(T) * N];
};

}  // namespace zq
