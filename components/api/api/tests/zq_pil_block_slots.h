#pragma once
// Prepared rawPIL blocks of one width as the emulated sensor lays them out (16-bit profile,
// 8-bit intensity and thickness, the extended record; payload packets only, ids from 1), each
// packet in a slot as the receiver keeps it (length, then the datagram), for feeding a stream
// source without a network. Block k of an acquisition (id k + 1) uses the slots of k mod
// slotCount; stamp(k) writes its ids and identity, and feed(k) hands it over: neither
// allocates. The surface moves with k as the emulated sensor's does (a 256-block period).
// Not thread-safe: one feeding thread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zq/gev/client/stream_channel/zq_gev_stream_listener.h"

namespace zq {
namespace test {

class CPilBlockSlots {
 public:
  static constexpr uint32_t sExtendedSize = 308;  // the 8-byte prefix and the record
  static constexpr uint32_t sHeaderSize = 20;

  // packetBytes: the stream channel's packet size (SCPS), IP and UDP headers included.
  CPilBlockSlots(uint32_t width, uint32_t packetBytes, uint32_t shift, uint64_t sequenceLength,
                 uint32_t slotCount)
      : mWidth(width), mSequenceLength(sequenceLength), mSlotCount(slotCount) {
    const uint32_t payload = 4 * width + sExtendedSize;
    const uint32_t room = packetBytes - 28 - sHeaderSize;
    mPacketsPerBlock = (payload + room - 1) / room;
    mWordsPerSlot = 1 + (sHeaderSize + room + 1) / 2;
    mStorage.assign(size_t(mSlotCount) * mPacketsPerBlock * mWordsPerSlot, 0);
    std::vector<uint8_t> data(payload, 0);
    for (uint32_t s = 0; s < mSlotCount; ++s) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint16_t v = uint16_t((200 + ((x + s % 256) & 255) + 100 * ((x >> 7) & 1)) << shift);
        data[2 * x] = uint8_t(v);
        data[2 * x + 1] = uint8_t(v >> 8);
        data[2 * width + x] = uint8_t(100 + x % 100);
        data[3 * width + x] = uint8_t(4 + (x & 7));
      }
      for (uint32_t p = 0; p < mPacketsPerBlock; ++p) {
        CGEVTransmitterStreamChannelBufferRef* slot = packet(s, p);
        const uint32_t n = std::min(room, payload - p * room);
        slot->setLength(uint16_t(sHeaderSize + n));
        uint8_t* bytes = slot->getData();
        bytes[4] = 0x80 | 3;  // extended ids, payload
        putBig(bytes + 16, p + 1, 4);
        std::memcpy(bytes + sHeaderSize, data.data() + size_t(p) * room, n);
      }
    }
    mRecordPacket = (4 * width + 8) / room;
    mRecordAt = (4 * width + 8) % room;
  }

  uint32_t getPacketsPerBlock() const { return mPacketsPerBlock; }
  uint32_t getWidth() const { return mWidth; }
  uint32_t getSlotCount() const { return mSlotCount; }
  CGEVTransmitterStreamChannelBufferRef* packet(uint64_t block, uint32_t p) {
    return reinterpret_cast<CGEVTransmitterStreamChannelBufferRef*>(
        &mStorage[(size_t(block % mSlotCount) * mPacketsPerBlock + p) * mWordsPerSlot]);
  }

  // Block k: ids in the headers, sequence, id and index in the record.
  void stamp(uint64_t k) {
    const uint64_t id = k + 1;
    for (uint32_t p = 0; p < mPacketsPerBlock; ++p) putBig(packet(k, p)->getData() + 8, id, 8);
    uint8_t* record = packet(k, mRecordPacket)->getData() + sHeaderSize + mRecordAt;
    const uint64_t n = mSequenceLength;
    putLittle(record, n ? k / n + 1 : 1);
    putLittle(record + 4, id);
    putLittle(record + 8, n ? k % n + 1 : k + 1);
  }

  // Stamps block k and hands it to the listener as the receiver does.
  void feed(IGevStreamListener& listener, uint64_t k) {
    stamp(k);
    listener.onBlockBegin(k + 1);
    for (uint32_t p = 0; p < mPacketsPerBlock; ++p)
      listener.onNextPacket(p + 1, IGevStreamListener::CPacketRef(nullptr, packet(k, p)));
    listener.onBlockEnd(true);
  }

 private:
  static void putBig(uint8_t* at, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) at[i] = uint8_t(value >> (8 * (width - 1 - i)));
  }
  static void putLittle(uint8_t* at, uint64_t value) {
    for (unsigned i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
  }

  uint32_t mWidth;
  uint64_t mSequenceLength;
  uint32_t mSlotCount;
  uint32_t mPacketsPerBlock = 0;
  uint32_t mWordsPerSlot = 0;
  uint32_t mRecordPacket = 0;
  uint32_t mRecordAt = 0;
  std::vector<uint16_t> mStorage;
};

}  // namespace test
}  // namespace zq
