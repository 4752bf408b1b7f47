#pragma once
// Sends a sensor's stream datagrams from its stream socket: consecutive
// packets of one block go out as one UDP GSO message (UDP_SEGMENT) where the
// kernel has it, in sendmmsg batches, paced to the link speed and GevSCPD.
// Sending is incremental: sendDue() sends what the pace allows and returns,
// so that the owner's loop keeps answering control requests meanwhile.
// Not thread-safe: one owner thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq {

// One datagram; points into memory the producer keeps until the next output.
struct SEmulatorStreamPacket {
  static constexpr uint8_t sFragmentable = 1;  // sent without do-not-fragment
  static constexpr uint8_t sAlone = 2;         // never part of a segmented send
  const uint8_t* mData = nullptr;
  uint32_t mSize = 0;
  uint8_t mFlags = 0;
};

// Stream datagrams for the host's stream channel (SCDA:SCP), in send order.
struct SEmulatorStreamOutput {
  uint32_t mAddress = 0;
  uint16_t mPort = 0;
  uint64_t mPacketIntervalNs = 0;  // GevSCPD in time
  uint32_t mLinkSpeedMbps = 0;     // 0: as fast as the host takes them
  std::vector<SEmulatorStreamPacket> mPackets;
  std::vector<uint8_t> mScratch;  // copies the packets may point into
};

class CEmulatorStreamSender {
 public:
  explicit CEmulatorStreamSender(int socket = -1) : mSocket(socket) {}
  void setSocket(int socket) { mSocket = socket; }
  // Off: plain sendmmsg only (also chosen by itself when the kernel refuses GSO).
  void setSegmentation(bool on) { mGso = on; }
  bool usesSegmentation() const { return mGso; }

  // Takes the output's packets (swapped out of output) and starts sending them.
  void start(SEmulatorStreamOutput& output, uint64_t nowNs);
  bool busy() const { return mCursor < mOut.mPackets.size(); }
  // Resends and test packets while a block is under way: they go out from the
  // next sendDue on, ahead of the rest of the block, at the block's pace.
  // Swapped out of output.
  void startUrgent(SEmulatorStreamOutput& output);
  bool urgentBusy() const { return !mUrgent.mPackets.empty(); }
  // Sends what is due at nowNs; returns the time of the next due packet, 0 when done.
  uint64_t sendDue(uint64_t nowNs);
  // Blocks until everything is sent (benchmarks, tests).
  void sendAll();
  // The output last sent, to be reused (its vectors keep their capacity).
  SEmulatorStreamOutput& recycled() { return mOut; }

  uint64_t getSentPackets() const { return mSentPackets; }
  uint64_t getSentBytes() const { return mSentBytes; }
  uint64_t getSendCalls() const { return mSendCalls; }

  static uint64_t nowNs();

 private:
  void sendUrgent(uint64_t nowNs);
  // Packets [at, at + count) that can travel as one GSO message.
  size_t groupAt(size_t at) const;
  uint64_t paceNs(size_t first, size_t count) const;

  int mSocket = -1;
  bool mGso = true;
  uint32_t mGsoFailures = 0;
  SEmulatorStreamOutput mOut;
  SEmulatorStreamOutput mUrgent;
  size_t mUrgentCursor = 0;
  size_t mCursor = 0;
  uint64_t mNextNs = 0;
  uint64_t mSentPackets = 0;
  uint64_t mSentBytes = 0;
  uint64_t mSendCalls = 0;
};

}  // namespace zq
