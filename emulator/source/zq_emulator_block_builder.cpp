/*
 * Builds complete GVSP blocks as lists of packets, holding either a file or synthetic raw
 * candidates. A build call makes the leader, cuts the data into numbered payload packets through
 * appendPayload and closes with a trailer whose id follows the last payload packet. The body
 * methods make leaders and trailers the same way but cut off the 20-byte header. The raw leader
 * and the raw data work out their counts and offsets separately, so a layout change has to be made
 * in both. Packet sizes out of range and refused leaders give an empty result.
 */
#include "zq/emulator/zq_emulator_block_builder.h"

#include <algorithm>

#include "zq/gev/channels/stream_channel/zq_gev_file_packet_writer.h"
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_writer.h"

namespace zq {

namespace {

// The packet size counts the IPv4 header (20 bytes) and the UDP header (8 bytes), so both come off
// before the payload room is known.
constexpr uint32_t sIpUdpHeaders = 28;
constexpr uint32_t sGvspHeader = 20;

// Lowest byte first: 0x01020304 is stored as 04 03 02 01. The caller must have four bytes ready
// from the given position.
void putLe32(std::vector<uint8_t>& data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Cuts block data into payload packets behind headers the writer makes.
template <typename TWriteHeader>
void appendPayload(CEmulatorBlockBuilder::TPackets& packets, const uint8_t* data, size_t size,
                   size_t chunk, uint32_t& packetId, TWriteHeader writeHeader) {
  // The chunk must not be zero, or the loop would never advance; the callers' packet size checks
  // see to that. With 1452-byte chunks, 3000 bytes become packets of 1452, 1452 and 96. Empty data
  // adds no packet.
  for (size_t at = 0; at < size; at += chunk) {
    const size_t n = std::min(chunk, size - at);
    std::vector<uint8_t> packet(sGvspHeader + n);
    uint16_t length = 0;
    // Counting up before use gives the first payload packet id 1. The counter is the caller's own,
    // so it later holds the last id used and the trailer can take the next one.
    writeHeader(++packetId, packet.data(), length);
    std::copy(data + at, data + at + n, packet.begin() + sGvspHeader);
    packets.push_back(std::move(packet));
  }
}

}  // namespace

std::vector<uint8_t> CEmulatorBlockBuilder::fileLeaderBody(const std::string& name,
                                                           uint64_t fileSize,
                                                           uint64_t timestampNs) {
  std::vector<uint8_t> leader(295);
  uint16_t length = 0;
  // Splits nanoseconds into whole seconds and a remainder: 1500000000 becomes 1 s and 500000000
  // ns.
  const CTimestamp timestamp(time_t(timestampNs / 1000000000ull),
                             int32_t(timestampNs % 1000000000ull));
  if (!CGEVFilePacketWriter::writeLeader(sFileBlockId, timestamp, name.c_str(), fileSize,
                                         uint16_t(leader.size()), leader.data(), length))
    return {};
  // The writer reports how much of the 295-byte buffer it used; only that part, without the
  // header, is the body.
  return std::vector<uint8_t>(leader.begin() + sGvspHeader, leader.begin() + length);
}

std::vector<uint8_t> CEmulatorBlockBuilder::fileTrailerBody() {
  // Room for the header and a 4-byte body. The packet id can be 0 here because the header carrying
  // it is cut off below.
  std::vector<uint8_t> trailer(24);
  uint16_t length = 0;
  CGEVFilePacketWriter::writeTrailer(sFileBlockId, 0, uint16_t(trailer.size()), trailer.data(),
                                     length);
  return std::vector<uint8_t>(trailer.begin() + sGvspHeader, trailer.begin() + length);
}

CEmulatorBlockBuilder::TPackets CEmulatorBlockBuilder::buildFileBlock(
    const std::string& name, const std::vector<uint8_t>& data, uint32_t packetSize,
    uint64_t timestampNs, EEmulatorFileStreamFault fault) {
  TPackets packets;
  // The lower limit is 28 + 20 + 4 = 52, which leaves at least four payload bytes and keeps the
  // subtraction for the chunk from wrapping.
  if (packetSize > 9000 || packetSize < sIpUdpHeaders + sGvspHeader + 4) return packets;
  std::vector<uint8_t> leader(295);
  uint16_t length = 0;
  const CTimestamp timestamp(time_t(timestampNs / 1000000000ull),
                             int32_t(timestampNs % 1000000000ull));
  if (!CGEVFilePacketWriter::writeLeader(sFileBlockId, timestamp, name.c_str(), data.size(),
                                         uint16_t(leader.size()), leader.data(), length))
    return packets;
  leader.resize(length);
  packets.push_back(std::move(leader));
  const size_t chunk = packetSize - sIpUdpHeaders - sGvspHeader;
  uint32_t packetId = 0;
  auto header = [](uint32_t id, uint8_t* at, uint16_t& n) {
    CGEVFilePacketWriter::writePayloadHeader(sFileBlockId, id, sGvspHeader, at, n);
  };
  appendPayload(packets, data.data(), data.size(), chunk, packetId, header);
  // Drops the last data packet and takes its id back, so the trailer still follows without a gap.
  // The leader keeps announcing the full size: 3000 bytes at packet size 1500 arrive as 2904. An
  // empty file has nothing to drop.
  if (fault == EEmulatorFileStreamFault::Short && packetId > 0) {
    packets.pop_back();
    --packetId;
  } else if (fault == EEmulatorFileStreamFault::Long) {
    // One full chunk beyond the size in the leader. Ids carry on from the real data, so the only
    // mismatch is the amount: 4452 bytes instead of 3000 in the same example.
    const std::vector<uint8_t> extra(chunk, 0xA5);
    appendPayload(packets, extra.data(), extra.size(), chunk, packetId, header);
  }
  // An endless block is its leader and payload with no trailer to close it.
  if (fault != EEmulatorFileStreamFault::Endless) {
    std::vector<uint8_t> trailer(24);
    CGEVFilePacketWriter::writeTrailer(sFileBlockId, packetId + 1, uint16_t(trailer.size()),
                                       trailer.data(), length);
    packets.push_back(std::move(trailer));
  }
  return packets;
}

// Thickness is split: its low four bits sit above the column, its high four above the row. Column
// 5, row 100 and thickness 26 (0x1A) give the low word 0x1064A005. Values too large for their
// field lose their upper bits, and a negative row keeps its low twelve.
uint64_t CEmulatorBlockBuilder::packCandidate(uint32_t column, int32_t row, int32_t subPixel,
                                              uint32_t intensity, uint32_t thickness) {
  return uint64_t(column & 0xFFF) | (uint64_t(thickness & 0xF) << 12) |
         (uint64_t(uint32_t(row) & 0xFFF) << 16) | (uint64_t((thickness >> 4) & 0xF) << 28) |
         (uint64_t(uint32_t(subPixel) & 0xFFFF) << 32) | (uint64_t(intensity & 0xFFFF) << 48);
}

// Each column gives one candidate per exposure and a reflecting column gives two: 8 columns, 3 of
// them reflecting, with 2 exposures make 22. This must match what rawCandidateData writes.
uint32_t CEmulatorBlockBuilder::candidateCount(uint32_t columns, uint32_t exposures,
                                               uint32_t period) {
  uint32_t reflecting = 0;
  for (uint32_t x = 0; x < columns; ++x) reflecting += reflects(x, period) ? 1 : 0;
  return (columns + reflecting) * exposures;
}

std::vector<uint8_t> CEmulatorBlockBuilder::rawCandidateData(const SEmulatorRawCandidates& block) {
  const size_t count = candidateCount(block.mColumns, block.mExposures, block.mReflectionPeriod);
  std::vector<uint8_t> data(count * 8 + sExtendedDataSize, 0);
  const size_t candidates = block.mExtendedDataFirst ? sExtendedDataSize : 0;
  const size_t extended = block.mExtendedDataFirst ? 0 : count * 8;
  size_t at = candidates;
  // Writes one candidate with the lowest byte first and moves on. There is no bounds check, so the
  // number of calls must equal the count that sized the buffer.
  auto put = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) data[at + size_t(i)] = uint8_t(v >> (8 * i));
    at += 8;
  };
  // With row base 200 and block id 5, column 130 gets row 200 + 135 + 100 = 435 and intensity 130.
  for (uint32_t x = 0; x < block.mColumns; ++x) {
    // A surface with steps that moves with the block id.
    const int32_t row =
        int32_t(block.mRowBase + (x + block.mBlockId) % 256 + ((x / 128) % 2) * 100);
    const uint32_t intensity = 100 + x % 100;
    for (uint32_t e = 0; e < block.mExposures; ++e)
      put(packCandidate(x, row, row * 16 + int32_t(x % 16), intensity + 10 * e, 4 + x % 8));
    if (!reflects(x, block.mReflectionPeriod)) continue;
    // The reflection is a second candidate at a fixed row distance with twice the base intensity,
    // so picking the brightest candidate finds the wrong one.
    const int32_t mirrored = row + sReflectionRows;
    for (uint32_t e = 0; e < block.mExposures; ++e)
      put(packCandidate(x, mirrored, mirrored * 16 + int32_t(x % 16), 2 * intensity + 10 * e,
                        4 + x % 8));
  }
  // The record behind the 8-byte prefix: sequence number, profile index, scan period.
  putLe32(data, extended + 8, block.mSequenceNumber);
  // Offsets count from the start of the extended data. With 10 candidates in front it starts at
  // 80, and the three words land at 88, 96 and 348.
  putLe32(data, extended + 8 + 8, block.mProfileIndex);
  putLe32(data, extended + 8 + 260, block.mScanPeriodTicks);
  return data;
}

namespace {

// The whole 61-byte leader; empty when the writer refuses it.
std::vector<uint8_t> rawCandidateLeader(const SEmulatorRawCandidates& block) {
  const uint32_t count = CEmulatorBlockBuilder::candidateCount(block.mColumns, block.mExposures,
                                                               block.mReflectionPeriod);
  const uint32_t size = CEmulatorBlockBuilder::sExtendedDataSize;
  // Must mirror the layout in rawCandidateData, since these offsets tell a host where each part
  // begins.
  const uint32_t candidateOffset = block.mExtendedDataFirst ? size : 0;
  const uint32_t extendedOffset = block.mExtendedDataFirst ? 0 : count * 8;
  std::vector<uint8_t> leader(61);
  uint16_t length = 0;
  // The device words carry the ROI width, the exposure count, the sequence
  // number and the profile index; the host reads none of them.
  if (!CGEVRawPCOGPacketWriter::writeLeader(block.mBlockId, block.mColumns, block.mExposures,
                                            block.mSequenceNumber, block.mProfileIndex,
                                            candidateOffset, count * 8, extendedOffset, size, count,
                                            0, uint16_t(leader.size()), leader.data(), length))
    return {};
  return leader;
}

std::vector<uint8_t> rawCandidateTrailer(uint64_t blockId, uint32_t packetId) {
  // The host reads the first 24 bytes; the 4 behind them (one line, as an
  // image trailer's size y) let standard receivers read the trailer whole,
  // since they take the device-specific type for an image.
  std::vector<uint8_t> trailer(CEmulatorBlockBuilder::sRawCandidateTrailerSize);
  uint16_t length = 0;
  CGEVRawPCOGPacketWriter::writeTrailer(blockId, packetId, uint16_t(trailer.size()), trailer.data(),
                                        length);
  // Sets the lowest byte of a big-endian 32-bit one. It comes after the writer has filled the
  // buffer, so the writer cannot overwrite it.
  trailer[27] = 1;
  return trailer;
}

}  // namespace

std::vector<uint8_t> CEmulatorBlockBuilder::rawCandidateLeaderBody(
    const SEmulatorRawCandidates& block) {
  std::vector<uint8_t> leader = rawCandidateLeader(block);
  // A refused leader is empty, and stepping past its header would run beyond its end.
  if (leader.empty()) return leader;
  return std::vector<uint8_t>(leader.begin() + sGvspHeader, leader.end());
}

std::vector<uint8_t> CEmulatorBlockBuilder::rawCandidateTrailerBody() {
  const std::vector<uint8_t> trailer = rawCandidateTrailer(1, 1);
  return std::vector<uint8_t>(trailer.begin() + sGvspHeader, trailer.end());
}

CEmulatorBlockBuilder::TPackets CEmulatorBlockBuilder::buildRawCandidateBlock(
    const SEmulatorRawCandidates& block, uint32_t packetSize) {
  TPackets packets;
  // The lower limit is 28 + 20 + 64 = 112 bytes.
  if (packetSize > 9000 || packetSize < sIpUdpHeaders + sGvspHeader + 64) return packets;
  std::vector<uint8_t> leader = rawCandidateLeader(block);
  if (leader.empty()) return packets;
  packets.push_back(std::move(leader));
  const std::vector<uint8_t> data = rawCandidateData(block);
  // The payload room a host computes from the packet size.
  const size_t chunk = packetSize - sIpUdpHeaders - sGvspHeader;
  uint32_t packetId = 0;
  const uint64_t id = block.mBlockId;
  appendPayload(packets, data.data(), data.size(), chunk, packetId,
                [id](uint32_t p, uint8_t* at, uint16_t& n) {
                  CGEVRawPCOGPacketWriter::writePayloadHeader(id, p, sGvspHeader, at, n);
                });
  packets.push_back(rawCandidateTrailer(id, packetId + 1));
  return packets;
}

}  // namespace zq
