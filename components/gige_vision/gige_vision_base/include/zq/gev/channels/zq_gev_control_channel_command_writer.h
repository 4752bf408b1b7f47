#pragma once
// The host control channel's command records and the writers of their GVCP
// command payloads. CGEVRequestProducerControlChannel derives from it, so the
// records and writers are reachable under that class's name. Stateless; any thread.

#include <cstdint>
#include <functional>
#include <variant>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_status.h"
#include "zq/gev/channels/zq_gev_packet_type.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

class CGEVControlChannelCommandWriter {
 public:
  // Register values are four-byte wire images, not numbers: the value's bytes
  // go out in memory order.
  struct SReadRegCmdInfo {
    uint32_t mAddress = 0;
    std::function<void(EGigEVisionStatus status, unsigned value)> mCompletion;
  };
  // With pairs, the command carries them (address, value image; not owned, read when the
  // packet is built) instead of the single address and value, and the acknowledgement's index
  // goes to mIndex (not owned) when it decodes.
  struct SWriteRegCmdInfo {
    uint32_t mAddress = 0;
    uint32_t mValue = 0;
    const uint32_t* mPairs = nullptr;
    uint16_t mPairCount = 0;
    uint16_t* mIndex = nullptr;
    std::function<void(EGigEVisionStatus status)> mCompletion;
  };
  // The destination is not owned and is written when the acknowledgement arrives.
  struct SReadMemCmdInfo {
    uint32_t mAddress = 0;
    void* mDestination = nullptr;
    uint16_t mCount = 0;
    std::function<void(EGigEVisionStatus status, unsigned short bytesRead)> mCompletion;
  };
  // The source is not owned and is read when the packet is built.
  struct SWriteMemCmdInfo {
    uint32_t mAddress = 0;
    const unsigned char* mSource = nullptr;
    uint16_t mCount = 0;
    std::function<void(EGigEVisionStatus status, unsigned short bytesWritten)> mCompletion;
  };
  struct SPacketResendCmdInfo {
    uint64_t mBlockId = 0;
    uint32_t mFirstPacketId = 0;
    uint32_t mLastPacketId = 0;
    uint16_t mStreamChannelIndex = 0;
  };
  using TCommandData = std::variant<std::monostate, SReadRegCmdInfo, SWriteRegCmdInfo,
                                    SReadMemCmdInfo, SWriteMemCmdInfo, SPacketResendCmdInfo>;
  // The command code and the alternative always agree; code 0 is "none".
  struct SCommandInfo {
    bool mAckRequired = true;
    EGEVPacketType mCommand = static_cast<EGEVPacketType>(0);
    TCommandData mData;
  };

  // Each returns the result of its last write only. A stream that refuses a field refuses every
  // later one too (it is full, or cannot be written), so that one speaks for the payload.
  ZQ_NODISCARD static TStatus writeReadRegCmdPayload(CMemoryStream& stream,
                                                     const SReadRegCmdInfo& info) {
    return stream.writeUInt32BigEndian(info.mAddress);
  }
  ZQ_NODISCARD static TStatus writeWriteRegCmdPayload(CMemoryStream& stream,
                                                      const SWriteRegCmdInfo& info) {
    unsigned written = 0;
    if (info.mPairs == nullptr || info.mPairCount == 0) {
      (void)stream.writeUInt32BigEndian(info.mAddress);
      return stream.writeData(&info.mValue, sizeof(info.mValue), written);
    }
    TStatus status = StatusOk;
    for (unsigned i = 0; i < info.mPairCount; ++i) {
      (void)stream.writeUInt32BigEndian(info.mPairs[2 * i]);
      status = stream.writeData(&info.mPairs[2 * i + 1], sizeof(uint32_t), written);
    }
    return status;
  }
  ZQ_NODISCARD static TStatus writeReadMemCmdPayload(CMemoryStream& stream,
                                                     const SReadMemCmdInfo& info) {
    (void)stream.writeUInt32BigEndian(info.mAddress);
    (void)stream.writeUInt16BigEndian(0);
    return stream.writeUInt16BigEndian(info.mCount);
  }
  // A count of 0 writes the address only and returns StatusInvalidArgument.
  ZQ_NODISCARD static TStatus writeWriteMemCmdPayload(CMemoryStream& stream,
                                                      const SWriteMemCmdInfo& info) {
    (void)stream.writeUInt32BigEndian(info.mAddress);
    unsigned written = 0;
    return stream.writeData(info.mSource, info.mCount, written);
  }
  // Always the 20-byte form with the 64-bit block id.
  ZQ_NODISCARD static TStatus writePacketResendCmdPayload(CMemoryStream& stream,
                                                          const SPacketResendCmdInfo& info) {
    (void)stream.writeUInt16BigEndian(info.mStreamChannelIndex);
    (void)stream.writeUInt16BigEndian(0);
    (void)stream.writeUInt32BigEndian(info.mFirstPacketId);
    (void)stream.writeUInt32BigEndian(info.mLastPacketId);
    return stream.writeUInt64BigEndian(info.mBlockId);
  }
  // By the record's command code; StatusUnknownError and nothing written for a code
  // without a payload writer. Throws std::bad_variant_access when the code and
  // the alternative disagree. All inline: a stream on the caller's stack never has its
  // address taken, so its fields stay in registers.
  ZQ_NODISCARD static TStatus writeCommandPayload(CMemoryStream& stream, const SCommandInfo& info) {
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

 protected:
  CGEVControlChannelCommandWriter() = default;
  ~CGEVControlChannelCommandWriter() = default;
};

}  // namespace zq
