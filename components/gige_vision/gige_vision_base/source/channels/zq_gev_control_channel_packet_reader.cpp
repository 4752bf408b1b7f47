#include "channels/zq_gev_control_channel_packet_reader.h"

#include <algorithm>

#include "base/io/zq_memory_stream.h"

namespace zq {

namespace {

constexpr EGigEVisionStatus sSuccess = EGigEVisionStatus::Success;
constexpr EGigEVisionStatus sInvalidHeader = EGigEVisionStatus::InvalidHeader;

// Checks the total length first and the field it announces after, so that a
// reader never goes by the length field alone.
template <typename THeader, typename TReadFields>
EGigEVisionStatus readHeader(CMemoryStream& stream, THeader& header, TReadFields readFields) {
  header = THeader{};
  unsigned long long total = 0;
  if (ZQ_FAILED(stream.getLength(total))) return EGigEVisionStatus::Error;
  if (total < sGEVPacketHeaderSize) return sInvalidHeader;
  if (!readFields()) return sInvalidHeader;
  if (total != header.mLength + unsigned{sGEVPacketHeaderSize}) return sInvalidHeader;
  return sSuccess;
}

}  // namespace

EGigEVisionStatus CGEVControlChannelPacketReader::readCommandHeader(CMemoryStream& stream,
                                                                    SGEVCommandHeader& header) {
  const EGigEVisionStatus status = readHeader(stream, header, [&] {
    stream.readUInt8(header.mKey);
    if (header.mKey != sGEVCommandKey) return false;
    stream.readUInt8(header.mFlags);
    stream.readUInt16BigEndian(header.mCommand);
    stream.readUInt16BigEndian(header.mLength);
    return true;
  });
  if (status != sSuccess) return status;
  stream.readUInt16BigEndian(header.mRequestId);
  return header.mRequestId == 0 ? sInvalidHeader : sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readAcknowledgeHeader(
    CMemoryStream& stream, SGEVAcknowledgeHeader& header) {
  const EGigEVisionStatus status = readHeader(stream, header, [&] {
    stream.readUInt16BigEndian(header.mStatus);
    stream.readUInt16BigEndian(header.mAnswer);
    stream.readUInt16BigEndian(header.mLength);
    return true;
  });
  if (status != sSuccess) return status;
  stream.readUInt16BigEndian(header.mAckId);
  return header.mAckId == 0 ? sInvalidHeader : sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readReadRegCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header, SGEVReadRegCmdPayload& payload) {
  payload = SGEVReadRegCmdPayload{};
  const unsigned count = header.mLength / 4u;
  if (header.mLength % 4u != 0 || count < 1 || count > sGEVMaxReadRegCount) return sInvalidHeader;
  payload.mCount = static_cast<uint8_t>(count);
  for (unsigned i = 0; i < count; ++i) stream.readUInt32BigEndian(payload.mAddresses[i]);
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readWriteRegCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header, SGEVWriteRegCmdPayload& payload) {
  payload = SGEVWriteRegCmdPayload{};
  const unsigned count = header.mLength / 8u;
  if (header.mLength % 8u != 0 || count < 1 || count > sGEVMaxWriteRegCount) {
    return sInvalidHeader;
  }
  payload.mCount = static_cast<uint8_t>(count);
  for (unsigned i = 0; i < count; ++i) {
    stream.readUInt32BigEndian(payload.mRegisters[i].mAddress);
    stream.readUInt32BigEndian(payload.mRegisters[i].mValue);
  }
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readReadMemCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header, SGEVReadMemCmdPayload& payload) {
  payload = SGEVReadMemCmdPayload{};
  if (header.mLength > 8) return sInvalidHeader;
  stream.readUInt32BigEndian(payload.mAddress);
  stream.readUInt16BigEndian(payload.mReserved);
  stream.readUInt16BigEndian(payload.mCount);
  // A short payload leaves the count 0, which is refused here as well.
  if (payload.mCount < 1 || payload.mCount > sGEVMaxMemoryDataSize) {
    return EGigEVisionStatus::InvalidParameter;
  }
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readWriteMemCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header, SGEVWriteMemCmdPayload& payload) {
  payload = SGEVWriteMemCmdPayload{};
  if (header.mLength > sGEVMaxMemoryDataSize + 4) return sInvalidHeader;
  stream.readUInt32BigEndian(payload.mAddress);
  if (header.mLength < 5) return EGigEVisionStatus::InvalidParameter;
  unsigned read = 0;
  stream.readData(payload.mData, header.mLength - 4u, read);
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readLegacyPacketResendCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header,
    SGEVPacketResendCmdPayloadLegacy& payload) {
  payload = SGEVPacketResendCmdPayloadLegacy{};
  if (header.mLength != 12) return sInvalidHeader;
  stream.readUInt16BigEndian(payload.mStreamChannelIndex);
  stream.readUInt16BigEndian(payload.mBlockId);
  stream.readUInt32BigEndian(payload.mFirstPacketId);
  stream.readUInt32BigEndian(payload.mLastPacketId);
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readExtendedPacketResendCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header,
    SGEVPacketResendCmdPayloadExtended& payload) {
  payload = SGEVPacketResendCmdPayloadExtended{};
  if (header.mLength != 20) return sInvalidHeader;
  stream.readUInt16BigEndian(payload.mStreamChannelIndex);
  stream.readUInt16BigEndian(payload.mReserved);
  stream.readUInt32BigEndian(payload.mFirstPacketId);
  stream.readUInt32BigEndian(payload.mLastPacketId);
  stream.readUInt64BigEndian(payload.mBlockId);
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readDiscoveryAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVDiscoveryAckPayload& payload) {
  payload = SGEVDiscoveryAckPayload{};
  if (header.mLength != sGEVDiscoveryAckPayloadSize) return sInvalidHeader;

  stream.readUInt32BigEndian(payload.mVersion);
  stream.readUInt32BigEndian(payload.mDeviceMode);
  stream.readUInt16BigEndian(payload.mReserved);
  stream.readUInt16BigEndian(payload.mMacAddressHigh);
  uint32_t* const words[] = {
      &payload.mMacAddressLow,    &payload.mIpConfigOptions,   &payload.mIpConfigCurrent,
      &payload.mReserved1[0],     &payload.mReserved1[1],      &payload.mReserved1[2],
      &payload.mCurrentIpAddress, &payload.mReserved2[0],      &payload.mReserved2[1],
      &payload.mReserved2[2],     &payload.mCurrentSubnetMask, &payload.mReserved3[0],
      &payload.mReserved3[1],     &payload.mReserved3[2],      &payload.mDefaultGateway};
  TStatus status = StatusOk;
  for (uint32_t* word : words) status = stream.readUInt32BigEndian(*word);

  // A short text ends the texts: the rest stays zero.
  struct SText {
    char* mField;
    unsigned mSize;
  };
  const SText texts[] = {{payload.mManufacturerName, sizeof(payload.mManufacturerName)},
                         {payload.mModelName, sizeof(payload.mModelName)},
                         {payload.mDeviceVersion, sizeof(payload.mDeviceVersion)},
                         {payload.mManufacturerInfo, sizeof(payload.mManufacturerInfo)},
                         {payload.mSerialNumber, sizeof(payload.mSerialNumber)},
                         {payload.mUserDefinedName, sizeof(payload.mUserDefinedName)}};
  bool complete = ZQ_SUCCEEDED(status);
  for (const SText& text : texts) {
    if (!complete) break;
    unsigned read = 0;
    status = stream.readData(text.mField, text.mSize, read);
    complete = ZQ_SUCCEEDED(status) && read == text.mSize;
  }
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readReadRegAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVReadRegAckPayload& payload) {
  payload.mCount = 0;
  const unsigned count = header.mLength / 4u;
  if (header.mLength % 4u != 0 || count < 1 || count > sGEVMaxReadRegCount) return sInvalidHeader;
  payload.mCount = static_cast<uint8_t>(count);
  for (unsigned i = 0; i < count; ++i) {
    // The wire image, unchanged: the caller converts by the register's byte order.
    if (ZQ_FAILED(stream.tryReadBytes(reinterpret_cast<unsigned char*>(&payload.mValues[i]), 4))) {
      payload.mValues[i] = 0;
    }
  }
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readWriteRegAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVWriteRegAckPayload& payload) {
  payload.mIndex = 0;
  if (header.mLength != 4) return sInvalidHeader;
  uint16_t reserved = 0;
  stream.readUInt16BigEndian(reserved);
  stream.readUInt16BigEndian(payload.mIndex);
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readWriteMemAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVWriteMemAckPayload& payload) {
  payload.mIndex = 0;
  if (header.mLength != 4) return sInvalidHeader;
  uint16_t reserved = 0;
  stream.readUInt16BigEndian(reserved);
  stream.readUInt16BigEndian(payload.mIndex);
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readReadMemAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, uint32_t& address, void* buffer,
    uint16_t capacity, uint16_t& count) {
  address = 0;
  count = 0;
  if (header.mLength % 4u != 0 || header.mLength < 8 ||
      header.mLength > sGEVMaxMemoryDataSize + 4) {
    return sInvalidHeader;
  }
  const unsigned wanted = std::min<unsigned>(header.mLength - 4u, buffer != nullptr ? capacity : 0);
  stream.readUInt32BigEndian(address);
  if (wanted > 0) {
    unsigned read = 0;
    stream.readData(buffer, wanted, read);
    // What actually arrived, should the stream hold less than the header said.
    count = static_cast<uint16_t>(read);
  }
  return sSuccess;
}

EGigEVisionStatus CGEVControlChannelPacketReader::readReadMemAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVReadMemAckPayload& payload) {
  return readReadMemAckPayload(header, stream, payload.mAddress, payload.mData,
                               sizeof(payload.mData), payload.mCount);
}

}  // namespace zq
