#pragma once
// GVSP packet formats and the decoded header, leader and trailer records.
// Plain records; not thread-safe (the owner serialises).

#include <cstdint>

#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

// The low four bits of the format byte.
enum class EGVSPPacketFormat : uint8_t {
  Leader = 1,
  Trailer = 2,
  Payload = 3,
};

constexpr uint8_t sGVSPExtendedIdFlag = 0x80;
constexpr uint8_t sGVSPPacketFormatMask = 0x0F;
constexpr unsigned sGVSPStandardHeaderSize = 8;
constexpr unsigned sGVSPExtendedHeaderSize = 20;

constexpr uint16_t sGVSPPayloadTypeImage = 0x0001;
constexpr uint16_t sGVSPPayloadTypeFile = 0x0003;
constexpr uint16_t sGVSPPayloadTypeRawPCOG = 0x8001;

constexpr unsigned sGVSPImageLeaderSize = 56;
constexpr unsigned sGVSPImageTrailerSize = 28;
constexpr unsigned sGVSPRawPCOGLeaderSize = 61;
constexpr unsigned sGVSPRawPCOGTrailerSize = 24;
constexpr unsigned sGVSPFileTrailerSize = 24;
constexpr unsigned sGVSPFileLeaderFixedSize = 40;
constexpr unsigned sGVSPMaxFileNameLength = 254;
// A file leader needs room for the longest name whatever the actual one.
constexpr unsigned sGVSPFileLeaderBufferSize =
    sGVSPFileLeaderFixedSize + sGVSPMaxFileNameLength + 1;

// A decoded GVSP header of either form.
struct SStreamChannelPacketHeaderExtended {
  EGigEVisionStatus mStatus;
  uint16_t mFlags;
  // The format byte as received: form in bit 7, packet format in bits 0-3.
  uint8_t mPacketFormat;
  uint64_t mBlockId;
  uint32_t mPacketId;
};

// Image leader from offset 20 on.
struct SGEVImageLeaderPacketData {
  uint8_t mFieldInfo;
  uint8_t mReserved;
  uint16_t mPayloadType;
  uint32_t mTimestampHigh;
  uint32_t mTimestampLow;
  uint32_t mPixelFormat;
  uint32_t mSizeX;
  uint32_t mSizeY;
  uint32_t mOffsetX;
  uint32_t mOffsetY;
  uint16_t mPaddingX;
  uint16_t mPaddingY;
};

struct SGEVImageTrailerPacketData {
  uint16_t mReserved;
  uint16_t mPayloadType;
  uint32_t mSizeY;
};

// Raw candidate leader from offset 20 on; the device words and byte are
// carried for the device and not interpreted by the host.
struct SGEVRawPCOGLeaderPacketData {
  uint16_t mReserved;
  uint16_t mPayloadType;
  uint32_t mDeviceWord1;
  uint32_t mDeviceWord2;
  uint32_t mDeviceWord3;
  uint32_t mDeviceWord4;
  uint32_t mPcogOffset;
  uint32_t mPcogSize;
  uint32_t mExtendedDataOffset;
  uint32_t mExtendedDataSize;
  uint32_t mPcogElementCount;
  uint8_t mDeviceByte;
};

struct SGEVRawPCOGTrailerPacketData {
  uint16_t mReserved;
  uint16_t mPayloadType;
};

}  // namespace zq
