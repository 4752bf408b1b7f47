#pragma once
// Hands built GVSP blocks to a stream listener as the receiver does: packet slots (length, then
// bytes) that stay alive with the feed, lost packets as empty references. Slots belong to no
// receiver, so releasing a reference does nothing. Not thread-safe.

#include <cstring>
#include <memory>
#include <vector>

#include "zq/gev/client/stream_channel/zq_gev_stream_listener.h"
#include "zq_test/zq_gvsp_block_builder.h"

namespace zq {
namespace test {

class CGvspFeed {
 public:
  IGevStreamListener::CPacketRef slot(const SGvspPacket& packet) {
    if (packet.mLost) return IGevStreamListener::CPacketRef();
    mSlots.emplace_back(new uint16_t[1 + (packet.mBytes.size() + 1) / 2]);
    auto* record = reinterpret_cast<CGEVTransmitterStreamChannelBufferRef*>(mSlots.back().get());
    record->setLength(static_cast<uint16_t>(packet.mBytes.size()));
    if (!packet.mBytes.empty())
      std::memcpy(record->getData(), packet.mBytes.data(), packet.mBytes.size());
    return IGevStreamListener::CPacketRef(nullptr, record);
  }

  void block(IGevStreamListener& listener, const std::vector<SGvspPacket>& packets) {
    listener.onBlockBegin(packets.empty() ? 0 : packets.front().mBlockId);
    for (const SGvspPacket& packet : packets) listener.onNextPacket(packet.mPacketId, slot(packet));
    listener.onBlockEnd(true);
  }

 private:
  std::vector<std::unique_ptr<uint16_t[]>> mSlots;
};

}  // namespace test
}  // namespace zq
