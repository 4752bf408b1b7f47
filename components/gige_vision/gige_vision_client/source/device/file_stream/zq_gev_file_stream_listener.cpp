/*
 * Turns the packets of one stream block into one file for a derived class, which gets the begin,
 * the data pieces in order and the end with a verdict. Each packet must parse, report success and
 * fit the order leader, payloads, trailer, and the byte count must match the size the leader
 * announced. The first violation marks the transfer as failed, and later packets are then dropped
 * until the block ends, when the state is reset for the next one.
 */
#include "zq/gev/client/file_stream/zq_gev_file_stream_listener.h"

#include <utility>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"

namespace zq {

namespace {
constexpr uint8_t sNone = 0;
constexpr uint8_t sLeader = static_cast<uint8_t>(EGVSPPacketFormat::Leader);
constexpr uint8_t sTrailer = static_cast<uint8_t>(EGVSPPacketFormat::Trailer);
constexpr uint8_t sPayload = static_cast<uint8_t>(EGVSPPacketFormat::Payload);
}  // namespace

void AGevFileStreamListener::resetTransfer() {
  mIsTransferOk = true;
  mLastPacketFormat = sNone;
  mAnnouncedSize = 0;
  mReceivedSize = 0;
}

void AGevFileStreamListener::onBlockBegin(unsigned long long) { resetTransfer(); }

void AGevFileStreamListener::onNextPacket(unsigned, CPacketRef&& packet) {
  // The slot goes back to the receiver when this call ends, whatever happens.
  CPacketRef local(std::move(packet));
  if (!mIsTransferOk) return;
  if (!local.hasData()) {
    mIsTransferOk = false;
    return;
  }
  CMemoryStream stream(local.getData(), local.getLength());
  SStreamChannelPacketHeaderExtended header{};
  if (ZQ_FAILED(CGEVStreamChannelPacketReader::readPacketHeader(stream, header)) ||
      header.mStatus != EGigEVisionStatus::Success) {
    // A resend answered "packet unavailable" (or any other device status)
    // leaves a hole in the file.
    mIsTransferOk = false;
    return;
  }
  const uint8_t format = header.mPacketFormat & sGVSPPacketFormatMask;
  const bool afterLeader = mLastPacketFormat == sLeader || mLastPacketFormat == sPayload;
  // Stands for every packet the order does not allow, such as a second leader, a payload before
  // the leader or anything after the trailer. A trailer straight after the leader is allowed,
  // which fits a file of size 0.
  TStatus status = StatusSyntaxError;
  if (format == sLeader && mLastPacketFormat == sNone) {
    status = onLeaderPacketArrived(stream);
  } else if (format == sPayload && afterLeader) {
    status = onPayloadPacketArrived(stream);
  } else if (format == sTrailer && afterLeader) {
    status = onTrailerPacketArrived(stream);
  }
  mIsTransferOk = status >= 0;
  if (mIsTransferOk) mLastPacketFormat = format;
}

void AGevFileStreamListener::onBlockEnd(bool complete) {
  // Only a trailer after every byte of the announced size is a whole file.
  const bool ok = complete && mIsTransferOk && mLastPacketFormat == sTrailer;
  // Called for each block, even when no leader was accepted and so onFileBegin never ran.
  onFileEnd(ok);
  resetTransfer();
}

TStatus AGevFileStreamListener::onLeaderPacketArrived(CMemoryStream& stream) {
  uint16_t reserved = 0;
  uint16_t payloadType = 0;
  TStatus status = CGEVStreamChannelPacketReader::readLeaderPacketHeaderAdditionalData(
      stream, reserved, payloadType);
  if (ZQ_FAILED(status)) return status;
  if (payloadType != sGVSPPayloadTypeFile) return StatusSyntaxError;
  uint64_t timestamp = 0;
  uint64_t fileSize = 0;
  const char* fileName = nullptr;
  status =
      CGEVFilePacketReader::readLeaderPacketAdditionalData(stream, timestamp, fileSize, fileName);
  if (ZQ_FAILED(status)) return status;
  // The size comes from the device: refuse what the host cannot hold or did
  // not ask for before anyone allocates for it.
  if (fileSize > mMaxFileSize) return StatusTooLong;
  // An expected size of 0 accepts any size up to the maximum.
  if (mExpectedFileSize != 0 && fileSize != mExpectedFileSize) return StatusInvalidArgument;
  mAnnouncedSize = fileSize;
  mReceivedSize = 0;
  onFileBegin(fileName, static_cast<unsigned int>(fileSize));
  return status;
}

TStatus AGevFileStreamListener::onPayloadPacketArrived(CMemoryStream& stream) {
  unsigned long long position = 0;
  unsigned long long length = 0;
  TStatus status = stream.getPosition(position);
  if (ZQ_FAILED(status)) return status;
  status = stream.getLength(length);
  if (ZQ_FAILED(status)) return status;
  // A payload packet without data is accepted and adds nothing.
  if (position >= length) return status;
  const unsigned long long count = length - position;
  // Checked before the data is handed on: with 1000 bytes announced and 900 received, a packet of
  // 200 is refused whole, so onData never gets more than onFileBegin announced.
  if (mReceivedSize + count > mAnnouncedSize) return StatusTooLong;
  mReceivedSize += count;
  // The pointer holds only during this call, as the stream and the packet's slot end with
  // onNextPacket.
  onData(stream.getBuffer() + position, static_cast<unsigned int>(count));
  return status;
}

TStatus AGevFileStreamListener::onTrailerPacketArrived(CMemoryStream& stream) {
  uint16_t payloadType = 0;
  const TStatus status =
      CGEVStreamChannelPacketReader::readTrailerPacketHeaderAdditionalData(stream, payloadType);
  if (ZQ_FAILED(status)) return status;
  if (payloadType != sGVSPPayloadTypeFile) return StatusSyntaxError;
  // Catches a file that ended short, since the payload step already refuses any excess.
  if (mReceivedSize != mAnnouncedSize) return StatusSyntaxError;
  return status;
}

}  // namespace zq
