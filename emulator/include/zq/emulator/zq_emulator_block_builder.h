#pragma once
// Builds the GVSP packets of the device's file and raw-candidate blocks with
// the stream codecs: whole packets in send order, 20-byte extended headers.
// Stateless; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace zq {

// How a file transfer goes wrong on purpose.
enum class EEmulatorFileStreamFault {
  None,
  Short,    // the last payload packet is never sent; ids stay contiguous
  Long,     // one payload packet more than the leader announces
  Endless,  // no trailer
};

// One profile of raw candidates, column by column: each exposure's line
// candidate, and in reflecting columns each exposure's reflection behind them.
struct SEmulatorRawCandidates {
  uint64_t mBlockId = 1;
  uint32_t mColumns = 0;
  uint32_t mExposures = 1;
  uint32_t mRowBase = 0;  // the surface's row in column 0
  // Runs of 8 columns, one in every mReflectionPeriod (at least 2), also see a
  // brighter reflection sReflectionRows below the line; 0: none.
  uint32_t mReflectionPeriod = 0;
  uint32_t mSequenceNumber = 1;
  uint32_t mProfileIndex = 1;
  uint32_t mScanPeriodTicks = 0;
  bool mExtendedDataFirst = false;
};

class CEmulatorBlockBuilder {
 public:
  using TPackets = std::vector<std::vector<uint8_t>>;
  static constexpr uint32_t sExtendedDataSize = 308;  // 8-byte prefix and the 300-byte record
  static constexpr uint64_t sFileBlockId = 1;
  static constexpr uint32_t sRawCandidateTrailerSize = 28;
  static constexpr int32_t sReflectionRows = 48;

  // packetSize counts IP and UDP headers, as SCPS does. Empty for a name the
  // leader cannot carry or a packet size without room for data.
  static TPackets buildFileBlock(const std::string& name, const std::vector<uint8_t>& data,
                                 uint32_t packetSize, uint64_t timestampNs,
                                 EEmulatorFileStreamFault fault = EEmulatorFileStreamFault::None);
  // What follows the 20-byte header in a file block's leader (empty for a name it cannot carry)
  // and trailer, for a sender that writes the headers and the data itself.
  static std::vector<uint8_t> fileLeaderBody(const std::string& name, uint64_t fileSize,
                                             uint64_t timestampNs);
  static std::vector<uint8_t> fileTrailerBody();
  // The candidate bytes (8 per candidate) and the extended-data component,
  // in block-data order, as a host reassembles them.
  static std::vector<uint8_t> rawCandidateData(const SEmulatorRawCandidates& block);
  static bool reflects(uint32_t column, uint32_t period) {
    return period >= 2 && (column / 8) % period == 1;
  }
  static uint32_t candidateCount(uint32_t columns, uint32_t exposures, uint32_t period);
  static TPackets buildRawCandidateBlock(const SEmulatorRawCandidates& block, uint32_t packetSize);
  // What follows the 20-byte header in the leader (41 bytes) and in the trailer
  // (8 bytes: reserved, payload type, size y 1), for a sender that writes the headers.
  static std::vector<uint8_t> rawCandidateLeaderBody(const SEmulatorRawCandidates& block);
  static std::vector<uint8_t> rawCandidateTrailerBody();
  // A packed candidate: column, row (signed 12 bits), sub-pixel position,
  // intensity and laser-line thickness.
  static uint64_t packCandidate(uint32_t column, int32_t row, int32_t subPixel, uint32_t intensity,
                                uint32_t thickness);
};

}  // namespace zq
