#pragma once
// Turns one GVSP file block (leader with payload type file, payload packets
// with consecutive pieces, trailer) into file begin, data and end events for
// a derived class. A block with a hole never ends well: a lost packet, a
// packet with a non-zero status (such as the device's "packet unavailable"),
// packets out of order or a byte count that differs from the announced size
// all give onFileEnd(false).
// Threading: called on the receiver's manager task under its listener lock,
// one call at a time; the derived class synchronises its waiting thread with
// onFileEnd itself.

#include <cstdint>

#include "zq/base/zq_status.h"
#include "zq/gev/client/stream_channel/zq_gev_stream_listener.h"

namespace zq {

class CMemoryStream;

class AGevFileStreamListener : public IGevStreamListener {
 public:
  // Files announced above this are refused unless the owner sets another cap.
  static constexpr uint32_t sDefaultMaxFileSize = 256u << 20;

  ~AGevFileStreamListener() override = default;

  void onBlockBegin(unsigned long long blockId) override;
  void onNextPacket(unsigned packetId, CPacketRef&& packet) override;
  void onBlockEnd(bool complete) override;

  // The size the host expects of the next files (0: any size up to the cap).
  void setExpectedFileSize(uint32_t size) { mExpectedFileSize = size; }
  void setMaxFileSize(uint32_t size) { mMaxFileSize = size; }

 protected:
  // The name and the data point into the packet slot, valid during the call.
  virtual void onFileBegin(const char* fileName, unsigned int fileSize) = 0;
  virtual void onData(const unsigned char* data, unsigned int length) = 0;
  virtual void onFileEnd(bool ok) = 0;

  // Each stream stands behind the GVSP header; a negative status fails the
  // transfer.
  TStatus onLeaderPacketArrived(CMemoryStream& stream);
  TStatus onPayloadPacketArrived(CMemoryStream& stream);
  TStatus onTrailerPacketArrived(CMemoryStream& stream);

 private:
  void resetTransfer();

  bool mIsTransferOk = true;
  uint8_t mLastPacketFormat = 0;  // EGVSPPacketFormat of the last packet accepted, 0 none
  uint64_t mAnnouncedSize = 0;
  uint64_t mReceivedSize = 0;
  uint32_t mExpectedFileSize = 0;
  uint32_t mMaxFileSize = sDefaultMaxFileSize;
};

}  // namespace zq
