/*
 * Builds the packets of one GVSP block as byte vectors. The chained setters store the leader,
 * payload parts and trailer along with statuses and losses, and build() puts a header before each
 * body. Packet ids are positions in that sequence, so lose() and status() take 0 for the leader, 1
 * for the first payload part and the part count plus one for the trailer.
 */
#include "zq_test/zq_gvsp_block_builder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace zq {
namespace test {

// Appends the lowest width bytes, highest first: 0x1234 with width 2 adds 0x12, then 0x34.
void putBigEndian(TBytes& bytes, uint64_t value, unsigned width) {
  for (unsigned i = width; i-- > 0;) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putLittleEndian(TBytes& bytes, size_t offset, uint64_t value, unsigned width) {
  // Grows the buffer only when the field runs past its end; any gap before the offset is zero.
  if (bytes.size() < offset + width) bytes.resize(offset + width);
  for (unsigned i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Gives 20 bytes, with the block id at offset 8 and the packet id at offset 16.
TBytes CGvspBlockBuilder::header(uint8_t format, uint64_t blockId, uint32_t packetId,
                                 uint16_t status) {
  TBytes bytes;
  bytes.push_back(static_cast<uint8_t>(status));  // little-endian, as the sensors send it
  bytes.push_back(static_cast<uint8_t>(status >> 8));
  putBigEndian(bytes, 0, 2);  // flags
  bytes.push_back(static_cast<uint8_t>(0x80 | format));
  putBigEndian(bytes, 0, 3);
  putBigEndian(bytes, blockId, 8);
  putBigEndian(bytes, packetId, 4);
  return bytes;
}

CGvspBlockBuilder& CGvspBlockBuilder::leader(TBytes fields) {
  mLeader = std::move(fields);
  return *this;
}

CGvspBlockBuilder& CGvspBlockBuilder::imageLeader(const SGvspImageLeader& leader) {
  TBytes fields;
  putBigEndian(fields, 0, 2);
  putBigEndian(fields, leader.mPayloadType, 2);
  putBigEndian(fields, leader.mTimestamp, 8);
  for (uint32_t value :
       {leader.mPixelFormat, leader.mSizeX, leader.mSizeY, leader.mOffsetX, leader.mOffsetY})
    putBigEndian(fields, value, 4);
  putBigEndian(fields, 0, 4);  // padding x, y
  return this->leader(std::move(fields));
}

CGvspBlockBuilder& CGvspBlockBuilder::trailer(TBytes fields) {
  mTrailer = std::move(fields);
  return *this;
}

CGvspBlockBuilder& CGvspBlockBuilder::imageTrailer(uint32_t sizeY, uint16_t payloadType) {
  TBytes fields;
  putBigEndian(fields, 0, 2);
  putBigEndian(fields, payloadType, 2);
  putBigEndian(fields, sizeY, 4);
  return trailer(std::move(fields));
}

CGvspBlockBuilder& CGvspBlockBuilder::payload(const TBytes& bytes, uint32_t bytesPerPacket) {
  // Replaces the parts of an earlier call. Ten bytes at 4 per packet become parts of 4, 4 and 2;
  // bytesPerPacket must be above zero for the loop to advance, and empty input leaves no parts, so
  // the trailer gets id 1.
  mPayloads.clear();
  for (size_t at = 0; at < bytes.size(); at += bytesPerPacket) {
    const size_t end = std::min(bytes.size(), at + bytesPerPacket);
    mPayloads.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return *this;
}

CGvspBlockBuilder& CGvspBlockBuilder::status(uint32_t packetId, uint16_t status) {
  mStatuses[packetId] = status;
  return *this;
}

CGvspBlockBuilder& CGvspBlockBuilder::lose(uint32_t packetId) {
  mLost.insert(packetId);
  return *this;
}

std::vector<SGvspPacket> CGvspBlockBuilder::build() const {
  std::vector<SGvspPacket> packets;
  auto add = [&](uint8_t format, const TBytes& fields) {
    SGvspPacket packet;
    packet.mBlockId = mBlockId;
    // The entries so far give the id, so a lost packet is appended as well, without bytes: the ids
    // after it stay the same. A status set for a lost packet has no effect.
    packet.mPacketId = static_cast<uint32_t>(packets.size());
    packet.mLost = mLost.count(packet.mPacketId) != 0;
    if (!packet.mLost) {
      const auto status = mStatuses.find(packet.mPacketId);
      packet.mBytes = header(format, mBlockId, packet.mPacketId,
                             status == mStatuses.end() ? 0 : status->second);
      packet.mBytes.insert(packet.mBytes.end(), fields.begin(), fields.end());
    }
    packets.push_back(std::move(packet));
  };
  add(sLeader, mLeader);
  for (const TBytes& part : mPayloads) add(sPayload, part);
  add(sTrailer, mTrailer);
  return packets;
}

}  // namespace test
}  // namespace zq
