#pragma once
// Builds the GVSP packets of one block as a sensor sends them (extended-id headers: leader id
// 0, payload packets 1..n, trailer n + 1), with chosen statuses and losses, for tests that feed
// receivers or decoders. Byte helpers compose block payloads (profiles, extended data).
// Not thread-safe: one test at a time uses a builder.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace zq {
namespace test {

using TBytes = std::vector<uint8_t>;

struct SGvspPacket {
  uint64_t mBlockId = 0;
  uint32_t mPacketId = 0;
  // A lost packet keeps its id; its bytes are empty.
  bool mLost = false;
  TBytes mBytes;
};

struct SGvspImageLeader {
  uint16_t mPayloadType = 1;
  uint64_t mTimestamp = 0;
  uint32_t mPixelFormat = 0x01100007;  // Mono16
  uint32_t mSizeX = 0;
  uint32_t mSizeY = 1;
  uint32_t mOffsetX = 0;
  uint32_t mOffsetY = 0;
};

class CGvspBlockBuilder {
 public:
  static constexpr uint32_t sHeaderSize = 20;
  static constexpr uint8_t sLeader = 1;
  static constexpr uint8_t sTrailer = 2;
  static constexpr uint8_t sPayload = 3;

  explicit CGvspBlockBuilder(uint64_t blockId) : mBlockId(blockId) {}

  // The leader's and trailer's fields after the header, as they stand on the wire.
  CGvspBlockBuilder& leader(TBytes fields);
  CGvspBlockBuilder& imageLeader(const SGvspImageLeader& leader);
  CGvspBlockBuilder& trailer(TBytes fields);
  CGvspBlockBuilder& imageTrailer(uint32_t sizeY, uint16_t payloadType = 1);
  // The block payload, cut into packets of at most bytesPerPacket.
  CGvspBlockBuilder& payload(const TBytes& bytes, uint32_t bytesPerPacket);
  CGvspBlockBuilder& status(uint32_t packetId, uint16_t status);
  CGvspBlockBuilder& lose(uint32_t packetId);

  std::vector<SGvspPacket> build() const;

  // A raw header, for packets no builder call makes (short, standard-id, odd formats).
  static TBytes header(uint8_t format, uint64_t blockId, uint32_t packetId, uint16_t status = 0);

 private:
  uint64_t mBlockId;
  TBytes mLeader;
  TBytes mTrailer;
  std::vector<TBytes> mPayloads;
  std::map<uint32_t, uint16_t> mStatuses;
  std::set<uint32_t> mLost;
};

void putBigEndian(TBytes& bytes, uint64_t value, unsigned width);
// Writes value at offset (growing the bytes as needed), little-endian.
void putLittleEndian(TBytes& bytes, size_t offset, uint64_t value, unsigned width);

}  // namespace test
}  // namespace zq
