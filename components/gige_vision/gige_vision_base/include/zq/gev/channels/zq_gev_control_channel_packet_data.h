#pragma once
// GVCP headers and payloads as decoded in memory (the wire is big-endian).
// Plain records; not thread-safe (the owner serialises).

#include <cstdint>

namespace zq {

// Size of every GVCP send and receive buffer: the largest packet fits exactly.
constexpr unsigned sGEVControlChannelPacketSize = 548;
constexpr unsigned sGEVPacketHeaderSize = 8;
constexpr uint8_t sGEVCommandKey = 0x42;
// Flag byte of a command header.
constexpr uint8_t sGEVFlagAcknowledge = 0x01;
constexpr uint8_t sGEVFlagExtendedIds = 0x10;
// These sensors listen for discovery and control on port 40, not on the
// standard 3956.
constexpr uint16_t sGEVControlPort = 40;

constexpr unsigned sGEVMaxReadRegCount = 135;
constexpr unsigned sGEVMaxWriteRegCount = 67;
constexpr unsigned sGEVMaxMemoryDataSize = 536;
constexpr unsigned sGEVDiscoveryAckPayloadSize = 248;

struct SGEVCommandHeader {
  uint8_t mKey;
  uint8_t mFlags;
  uint16_t mCommand;
  uint16_t mLength;
  uint16_t mRequestId;
};

struct SGEVAcknowledgeHeader {
  uint16_t mStatus;
  uint16_t mAnswer;
  uint16_t mLength;
  uint16_t mAckId;
};

struct SGEVReadRegCmdPayload {
  uint8_t mCount;
  uint32_t mAddresses[sGEVMaxReadRegCount];
};

struct SGEVWriteRegCmdPayload {
  struct SRegister {
    uint32_t mAddress;
    uint32_t mValue;
  };
  uint8_t mCount;
  SRegister mRegisters[sGEVMaxWriteRegCount];
};

struct SGEVReadMemCmdPayload {
  uint32_t mAddress;
  uint16_t mReserved;
  uint16_t mCount;
};

// The number of valid data bytes is the header length minus 4.
struct SGEVWriteMemCmdPayload {
  uint32_t mAddress;
  unsigned char mData[sGEVMaxMemoryDataSize];
};

// Each value is the register's four wire bytes, unchanged.
struct SGEVReadRegAckPayload {
  uint8_t mCount;
  uint32_t mValues[sGEVMaxReadRegCount];
};

struct SGEVWriteRegAckPayload {
  uint16_t mReserved;
  uint16_t mIndex;
};

struct SGEVReadMemAckPayload {
  uint32_t mAddress;
  uint16_t mCount;
  unsigned char mData[sGEVMaxMemoryDataSize];
};

struct SGEVWriteMemAckPayload {
  uint16_t mReserved;
  uint16_t mIndex;
};

struct SGEVPacketResendCmdPayloadLegacy {
  uint16_t mStreamChannelIndex;
  uint16_t mBlockId;
  uint32_t mFirstPacketId;
  uint32_t mLastPacketId;
};

struct SGEVPacketResendCmdPayloadExtended {
  uint16_t mStreamChannelIndex;
  uint16_t mReserved;
  uint32_t mFirstPacketId;
  uint32_t mLastPacketId;
  uint64_t mBlockId;
};

// One event record; mBlockId holds the 16-bit id of a record without
// extended identifiers.
struct SGEVEventCmdPayloadExtended {
  uint16_t mReserved;
  uint16_t mEventId;
  uint16_t mStreamChannelIndex;
  uint64_t mBlockId;
  uint64_t mTimestamp;
};

// The first 248 bytes of the device's bootstrap space; the texts hold their
// full width and may be unterminated.
struct SGEVDiscoveryAckPayload {
  uint32_t mVersion;
  uint32_t mDeviceMode;
  uint16_t mReserved;
  uint16_t mMacAddressHigh;
  uint32_t mMacAddressLow;
  uint32_t mIpConfigOptions;
  uint32_t mIpConfigCurrent;
  uint32_t mReserved1[3];
  uint32_t mCurrentIpAddress;
  uint32_t mReserved2[3];
  uint32_t mCurrentSubnetMask;
  uint32_t mReserved3[3];
  uint32_t mDefaultGateway;
  char mManufacturerName[32];
  char mModelName[32];
  char mDeviceVersion[32];
  char mManufacturerInfo[48];
  char mSerialNumber[16];
  char mUserDefinedName[16];
};

}  // namespace zq
