/*
 * Drives the ring buffer from a single thread, so that wrapping, growing and refusing happen at
 * known byte offsets. A packet takes its payload plus two length bytes, and the sizes in the tests
 * are worked out from that. Payloads are seeded patterns, so lost, shifted or swapped bytes show
 * up when the packet read back is compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zq/log/zq_spmc_dynamic_ring_buffer.h"

namespace zq {
namespace {

// Values run modulo 256: seed 1 gives 1, 8, 15 and so on. As 7 is odd, a value comes back only
// after 256 bytes, so small shifts are noticed.
std::vector<unsigned char> pattern(unsigned size, unsigned char seed) {
  std::vector<unsigned char> bytes(size);
  for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
  return bytes;
}

void writePacket(CSpmcDynamicRingBuffer& ring, const std::vector<unsigned char>& payload) {
  ring.startPacket();
  ring.writeBytes(payload.data(), static_cast<unsigned>(payload.size()));
  ring.endPacket();
}

std::vector<unsigned char> readPacket(CSpmcDynamicRingBuffer& ring) {
  // 65535 is the largest length two bytes can hold, so StatusNoRoom cannot occur here. If the read
  // fails, size is 0 and the result is empty.
  std::vector<unsigned char> out(65535);
  unsigned short size = 0;
  EXPECT_EQ(ring.readPacket(out.data(), 65535, size), StatusOk);
  out.resize(size);
  return out;
}

// Checks both sides of the steps: 1024 still fits the smallest storage, while one byte more
// doubles it.
TEST(LogRingBufferTest, ReservationOnAnEmptyRingGivesThePowerOfTwoTimes1024ThatHoldsIt) {
  const struct {
    unsigned reserve;
    unsigned capacity;
  } cases[] = {{1, 1024}, {1024, 1024}, {1025, 2048}, {524288, 524288}, {524289, 1048576}};
  for (const auto& c : cases) {
    CSpmcDynamicRingBuffer ring;
    EXPECT_EQ(ring.getCapacity(), 0u);
    ring.reserve(c.reserve);
    EXPECT_EQ(ring.getCapacity(), c.capacity) << "reserve " << c.reserve;
  }
}

TEST(LogRingBufferTest, EmptyRingHasNoPacketAndStaysUnchanged) {
  CSpmcDynamicRingBuffer ring;
  ring.reserve(1024);
  unsigned char out[16];
  // Starts at a value other than 0 to show that a failed read clears it.
  unsigned short size = 7;
  // readPacket returns StatusWouldBlock when fewer than two bytes are committed, so the literal
  // also pins that status to its number.
  EXPECT_EQ(ring.readPacket(out, sizeof(out), size), -20484);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ring.getCommittedBytes(), 0u);
  // An open packet is not visible to the reader either.
  ring.startPacket();
  ring.writeBytes("ab", 2);
  EXPECT_EQ(ring.readPacket(out, sizeof(out), size), -20484);
  ring.endPacket();
  EXPECT_EQ(readPacket(ring), (std::vector<unsigned char>{'a', 'b'}));
}

TEST(LogRingBufferTest, LengthFieldSplitAcrossTheEndReadsBack) {
  CSpmcDynamicRingBuffer ring;
  ring.reserve(1024);
  // 2 + 1021 bytes leave the write position on the last byte of the storage.
  writePacket(ring, pattern(1021, 1));
  ASSERT_EQ(readPacket(ring).size(), 1021u);
  const std::vector<unsigned char> payload = pattern(300, 9);
  // The first length byte lands at offset 1023 and the second at 0, with the payload from offset
  // 1. The 302 bytes fit, so the capacity must not change.
  writePacket(ring, payload);
  EXPECT_EQ(ring.getCapacity(), 1024u);
  EXPECT_EQ(readPacket(ring), payload);

  // And with the length field starting exactly at the first byte after a wrap.
  CSpmcDynamicRingBuffer exact;
  exact.reserve(1024);
  // 2 + 1022 bytes fill the storage exactly, which puts the write position back at offset 0.
  writePacket(exact, pattern(1022, 3));
  ASSERT_EQ(readPacket(exact).size(), 1022u);
  writePacket(exact, payload);
  EXPECT_EQ(readPacket(exact), payload);
}

TEST(LogRingBufferTest, GrowthWhileCommittedDataWrapsKeepsOrderAndTheOpenPacket) {
  CSpmcDynamicRingBuffer ring;
  ring.reserve(1024);
  writePacket(ring, pattern(600, 1));
  ASSERT_EQ(readPacket(ring).size(), 600u);
  const std::vector<unsigned char> wrapped = pattern(600, 2);  // runs over the end
  // Starts at offset 602, so 422 of its 602 bytes lie before the end and 180 at the start.
  writePacket(ring, wrapped);
  const std::vector<unsigned char> head = pattern(100, 3);
  const std::vector<unsigned char> tail = pattern(3000, 4);
  ring.startPacket();
  ring.writeBytes(head.data(), static_cast<unsigned>(head.size()));
  // 602 committed bytes, 102 in the open packet and 3000 new ones need 3704, so the capacity
  // doubles twice, to 4096.
  ring.writeBytes(tail.data(), static_cast<unsigned>(tail.size()));  // grows
  ring.endPacket();
  EXPECT_EQ(ring.getCapacity(), 4096u);

  EXPECT_EQ(readPacket(ring), wrapped);
  std::vector<unsigned char> joined = head;
  joined.insert(joined.end(), tail.begin(), tail.end());
  EXPECT_EQ(readPacket(ring), joined);
  EXPECT_EQ(ring.getCommittedBytes(), 0u);
}

TEST(LogRingBufferTest, DirectWritesRefuseWhatDoesNotFitBeforeTheEnd) {
  CSpmcDynamicRingBuffer ring;
  ring.reserve(1024);
  writePacket(ring, pattern(1000, 1));
  ASSERT_EQ(readPacket(ring).size(), 1000u);
  ring.startPacket();  // at 1002: 22 bytes before the end
  const std::vector<unsigned char> piece = pattern(30, 5);
  // The length bytes have used two of the 22, so 20 remain before the end, too few for 30.
  EXPECT_FALSE(ring.tryWriteDirect(piece.data(), 30));
  ring.writePacketFragmentBytes(piece.data(), 30);  // wraps instead
  // The wrapped piece put 20 bytes at the end and 10 at the start, so from offset 10 there is room
  // in one stretch.
  EXPECT_TRUE(ring.tryWriteDirect(piece.data(), 30));
  ring.endPacket();
  std::vector<unsigned char> twice = piece;
  twice.insert(twice.end(), piece.begin(), piece.end());
  EXPECT_EQ(readPacket(ring), twice);
}

TEST(LogRingBufferTest, TooSmallDestinationConsumesTheLength) {
  CSpmcDynamicRingBuffer ring;
  // Nothing was reserved, so this first write makes the ring allocate its storage.
  writePacket(ring, pattern(40, 1));
  unsigned char out[8];
  unsigned short size = 0;
  EXPECT_EQ(ring.readPacket(out, sizeof(out), size), StatusNoRoom);
  // Of the 42 committed bytes the two length bytes are gone and the payload is still there.
  EXPECT_EQ(ring.getCommittedBytes(), 40u);
  ring.destroy();
  EXPECT_EQ(ring.getCapacity(), 0u);
  EXPECT_EQ(ring.getCommittedBytes(), 0u);
}

}  // namespace
}  // namespace zq
