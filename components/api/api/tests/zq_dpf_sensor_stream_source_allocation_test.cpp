// Counts the process's allocations while a window is open: once its queue and pool have held
// the largest backlog, the stream source takes and hands on packets without allocating.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "zq/data_processing/zq_dpf_context.h"

namespace {
std::atomic<bool> sCounting{false};
std::atomic<uint64_t> sAllocations{0};

void* countedAllocate(size_t size) {
  if (sCounting.load(std::memory_order_relaxed)) sAllocations.fetch_add(1);
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
}  // namespace

void* operator new(size_t size) { return countedAllocate(size); }
void* operator new[](size_t size) { return countedAllocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
// The nothrow forms too: the library allocates some buffers so, and a delete of ours must
// never free what the runtime's own operator new handed out.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace zq {
namespace {

// Blocks of 6 packets go in while the node takes them out up to 700 behind (more than the
// preallocated 512), as a receiver ahead of a busy graph does.
TEST(StreamSourceAllocationTest, PacketsPassWithoutAllocationOnceTheBacklogWasReached) {
  CDPFContext context;
  CDPFSensorStreamSourceOperator source(&context);
  ASSERT_EQ(source.onStart(), 0);
  alignas(uint16_t) unsigned char slot[64] = {};
  auto* record = reinterpret_cast<CGEVTransmitterStreamChannelBufferRef*>(slot);
  record->setLength(40);
  uint64_t block = 0;
  auto run = [&](int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (int b = 0; b < 120; ++b) {
        source.onBlockBegin(++block);
        for (unsigned p = 1; p <= 6; ++p)
          source.onNextPacket(p, IGevStreamListener::CPacketRef(nullptr, record));
        source.onBlockEnd(true);
      }
      for (int taken = 0; taken < 720; ++taken) {
        alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
        ASSERT_EQ(source.getOutput(0, out, sizeof(out)), 0);
        reinterpret_cast<CDPFSensorStreamPacketType*>(out)->~CDPFSensorStreamPacketType();
      }
    }
  };
  run(2);
  sAllocations.store(0);
  sCounting.store(true);
  run(100);
  sCounting.store(false);
  EXPECT_EQ(sAllocations.load(), 0u);
  EXPECT_FALSE(source.hasOutputAvailable(0));
  (void)source.onStop();
}

}  // namespace
}  // namespace zq
