// Counts the process's allocations while a window is open: once its queue and pool have held
// the largest backlog, the stream source takes and hands on packets without allocating.
#include <gtest/gtest.h>

#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq_test/zq_counting_allocator.h"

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
  test::startCountingAllocations();
  run(100);
  EXPECT_EQ(test::stopCountingAllocations(), 0u);
  EXPECT_FALSE(source.hasOutputAvailable(0));
  (void)source.onStop();
}

}  // namespace
}  // namespace zq
