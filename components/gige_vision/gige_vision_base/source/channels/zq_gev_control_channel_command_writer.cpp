/*
 * Writes the payloads of outgoing control channel commands into a memory stream, numbers in
 * big-endian order and memory data as raw bytes. The packet header is not written here. One
 * dispatching method picks the writer by the command code and takes the matching record out of the
 * command's data; a code it has no case for yields StatusUnknownError and leaves the stream
 * untouched.
 */
#include "zq/gev/channels/zq_gev_control_channel_command_writer.h"

#include "zq/base/io/zq_memory_stream.h"

namespace zq {

// The last write's status speaks for the whole payload and the earlier ones are dropped.

TStatus CGEVControlChannelCommandWriter::writeReadMemCmdPayload(CMemoryStream& stream,
                                                                const SReadMemCmdInfo& info) {
  (void)stream.writeUInt32BigEndian(info.mAddress);
  (void)stream.writeUInt16BigEndian(0);
  return stream.writeUInt16BigEndian(info.mCount);
}

// The data's size has no field of its own: the receiving side gets it as the header's length less
// the 4 address bytes.
TStatus CGEVControlChannelCommandWriter::writeWriteMemCmdPayload(CMemoryStream& stream,
                                                                 const SWriteMemCmdInfo& info) {
  (void)stream.writeUInt32BigEndian(info.mAddress);
  unsigned written = 0;
  return stream.writeData(info.mSource, info.mCount, written);
}

// Lays out 2 + 2 + 4 + 4 + 8 = 20 bytes, the exact length readExtendedPacketResendCmdPayload
// demands.
TStatus CGEVControlChannelCommandWriter::writePacketResendCmdPayload(
    CMemoryStream& stream, const SPacketResendCmdInfo& info) {
  (void)stream.writeUInt16BigEndian(info.mStreamChannelIndex);
  (void)stream.writeUInt16BigEndian(0);
  (void)stream.writeUInt32BigEndian(info.mFirstPacketId);
  (void)stream.writeUInt32BigEndian(info.mLastPacketId);
  return stream.writeUInt64BigEndian(info.mBlockId);
}

TStatus CGEVControlChannelCommandWriter::writeOtherCommandPayload(CMemoryStream& stream,
                                                                  const SCommandInfo& info) {
  // The code and the record held in mData must agree, as std::get throws std::bad_variant_access
  // on a mismatch.
  switch (info.mCommand) {
    case EGEVPacketType::ReadRegCmd:
      return writeReadRegCmdPayload(stream, std::get<SReadRegCmdInfo>(info.mData));
    case EGEVPacketType::WriteRegCmd:
      return writeWriteRegCmdPayload(stream, std::get<SWriteRegCmdInfo>(info.mData));
    case EGEVPacketType::ReadMemCmd:
      return writeReadMemCmdPayload(stream, std::get<SReadMemCmdInfo>(info.mData));
    case EGEVPacketType::WriteMemCmd:
      return writeWriteMemCmdPayload(stream, std::get<SWriteMemCmdInfo>(info.mData));
    case EGEVPacketType::PacketResendCmd:
      return writePacketResendCmdPayload(stream, std::get<SPacketResendCmdInfo>(info.mData));
    default:
      return StatusUnknownError;
  }
}

}  // namespace zq
