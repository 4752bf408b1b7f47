/*
 * Parses control channel datagrams, commands as well as acknowledges, from a memory stream into
 * plain records. A caller reads the header first, which leaves the stream at the payload, and then
 * hands that header to the payload reader that fits the command or answer. The payload readers
 * judge the payload by the header's length field, which the header reader has already matched with
 * the datagram's real length. Structural faults are answered with InvalidHeader, while unusable
 * counts in the memory commands give InvalidParameter.
 */
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"

#include <algorithm>
#include <cstring>

#include "channels/zq_gev_stream_chain.h"
#include "zq/base/zq_math_i.h"

namespace zq {

// The datagram's length is checked against the header's first; a read that still runs past the
// end fails whole and leaves its field as the reset payload has it (zero), which the checks
// after it refuse. The single reads' and seeks' statuses are therefore dropped.

namespace {

constexpr EGigEVisionStatus sSuccess = EGigEVisionStatus::Success;
constexpr EGigEVisionStatus sInvalidHeader = EGigEVisionStatus::InvalidHeader;

// Both headers are four 16-bit words after the command's key byte has been
// split off. Reads them in place when the stream stands at the start of the
// datagram (every caller's case), else field by field, with the same results
// and stream positions either way. The total length is checked first and the
// length field against it, so no reader goes by the length field alone.
struct SHeaderWords {
  uint16_t mWords[4];
};

// Tells the reasons for a refusal apart because the callers still fill in the header for some of
// them; TooShort and NoLength mean that no word was read.
enum class EHeaderCheck { Done, BadKey, LengthMismatch, ZeroId, NoLength, TooShort };

// The words come back in host order. withKey makes the first byte subject to the key check;
// acknowledges carry a status in that place and pass false. On success the stream stands just
// behind the header.
EHeaderCheck readHeaderWords(CMemoryStream& stream, bool withKey, SHeaderWords& words) {
  unsigned long long total = 0;
  if (ZQ_FAILED(stream.CMemoryStream::getLength(total))) return EHeaderCheck::NoLength;
  if (total < sGEVPacketHeaderSize) return EHeaderCheck::TooShort;
  unsigned long long position = 0;
  (void)stream.CMemoryStream::getPosition(position);
  // Reading four words straight from the buffer stays in bounds because the total was found to be
  // at least a header's size above.
  if (position == 0) {
    const unsigned char* packet = stream.getBuffer();
    for (unsigned i = 0; i < 4; ++i) words.mWords[i] = CMathI::readUInt16BigEndian(packet + 2 * i);
    if (withKey && packet[0] != sGEVCommandKey) {
      // Keeps only the offending key byte and steps 1 byte on, just as the field-by-field path
      // does when it stops after the key.
      words = SHeaderWords{{static_cast<uint16_t>(packet[0] << 8), 0, 0, 0}};
      (void)stream.CMemoryStream::seek(AStream::SeekBegin, 1);
      return EHeaderCheck::BadKey;
    }
    // The two must match exactly, so trailing bytes are refused as well as missing ones: with an
    // 8-byte header, a length field of 12 needs a datagram of 20 bytes.
    if (total != words.mWords[2] + unsigned{sGEVPacketHeaderSize}) {
      // The id was already read above, but the other path stops before it. Clearing it and seeking
      // to 6, just behind the length field, keeps both paths alike.
      words.mWords[3] = 0;
      (void)stream.CMemoryStream::seek(AStream::SeekBegin, 6);
      return EHeaderCheck::LengthMismatch;
    }
    (void)stream.CMemoryStream::seek(AStream::SeekBegin, sGEVPacketHeaderSize);
  } else {
    // Cleared first, so that words not reached before an early return are zero.
    words = SHeaderWords{};
    CGEVStreamReadChain chain(stream);
    if (withKey) {
      uint8_t key = 0;
      uint8_t flags = 0;
      chain.u8(key);
      if (key != sGEVCommandKey) {
        words.mWords[0] = static_cast<uint16_t>(key << 8);
        return EHeaderCheck::BadKey;
      }
      chain.u8(flags);
      words.mWords[0] = static_cast<uint16_t>((key << 8) | flags);
    } else {
      chain.u16(words.mWords[0]);
    }
    chain.u16(words.mWords[1]).u16(words.mWords[2]);
    // Compared before the id is read, so a mismatch reports id 0.
    if (total != words.mWords[2] + unsigned{sGEVPacketHeaderSize})
      return EHeaderCheck::LengthMismatch;
    chain.u16(words.mWords[3]);
  }
  // An id of 0 is refused for commands and acknowledges alike, which lets callers use 0 to mean
  // that there is no id yet.
  return words.mWords[3] == 0 ? EHeaderCheck::ZeroId : EHeaderCheck::Done;
}

// Only a stream that cannot tell its length counts as a general Error; each other refusal is a
// fault of the header itself.
EGigEVisionStatus toHeaderStatus(EHeaderCheck check) {
  switch (check) {
    case EHeaderCheck::Done:
      return sSuccess;
    case EHeaderCheck::NoLength:
      return EGigEVisionStatus::Error;
    default:
      return sInvalidHeader;
  }
}

}  // namespace

// Fills in the words that were read even when the header is refused, so a caller can look at them;
// the returned status alone tells whether they may be acted on. With NoLength or TooShort the
// header stays as reset.
EGigEVisionStatus CGEVControlChannelPacketReader::readCommandHeaderGeneral(
    CMemoryStream& stream, SGEVCommandHeader& header) {
  header = SGEVCommandHeader{};
  SHeaderWords words{};
  const EHeaderCheck check = readHeaderWords(stream, true, words);
  if (check != EHeaderCheck::NoLength && check != EHeaderCheck::TooShort) {
    // The first word holds two bytes: 0x4201 splits into key 0x42 and flags 0x01.
    header.mKey = static_cast<uint8_t>(words.mWords[0] >> 8);
    header.mFlags = static_cast<uint8_t>(words.mWords[0]);
    header.mCommand = words.mWords[1];
    header.mLength = words.mWords[2];
    header.mRequestId = words.mWords[3];
  }
  return toHeaderStatus(check);
}

// Works like readCommandHeaderGeneral, except that the first word is taken whole as the device's
// status and no key is checked.
EGigEVisionStatus CGEVControlChannelPacketReader::readAcknowledgeHeaderGeneral(
    CMemoryStream& stream, SGEVAcknowledgeHeader& header) {
  header = SGEVAcknowledgeHeader{};
  SHeaderWords words{};
  const EHeaderCheck check = readHeaderWords(stream, false, words);
  if (check != EHeaderCheck::NoLength && check != EHeaderCheck::TooShort) {
    header.mStatus = words.mWords[0];
    header.mAnswer = words.mWords[1];
    header.mLength = words.mWords[2];
    header.mAckId = words.mWords[3];
  }
  return toHeaderStatus(check);
}

// The number of addresses follows from the length alone: 12 bytes give 3 addresses. An empty
// payload, a remainder or more addresses than the record can hold is refused before anything is
// read.
EGigEVisionStatus CGEVControlChannelPacketReader::readReadRegCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header, SGEVReadRegCmdPayload& payload) {
  payload = SGEVReadRegCmdPayload{};
  const unsigned count = header.mLength / 4u;
  if (header.mLength % 4u != 0 || count < 1 || count > sGEVMaxReadRegCount) return sInvalidHeader;
  payload.mCount = static_cast<uint8_t>(count);
  for (unsigned i = 0; i < count; ++i) (void)stream.readUInt32BigEndian(payload.mAddresses[i]);
  return sSuccess;
}

// Each register takes 8 bytes, the address followed by its value, so a length of 24 gives 3 pairs
// and a length of 20 is refused.
EGigEVisionStatus CGEVControlChannelPacketReader::readWriteRegCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header, SGEVWriteRegCmdPayload& payload) {
  payload = SGEVWriteRegCmdPayload{};
  const unsigned count = header.mLength / 8u;
  if (header.mLength % 8u != 0 || count < 1 || count > sGEVMaxWriteRegCount) {
    return sInvalidHeader;
  }
  payload.mCount = static_cast<uint8_t>(count);
  for (unsigned i = 0; i < count; ++i) {
    (void)stream.readUInt32BigEndian(payload.mRegisters[i].mAddress);
    (void)stream.readUInt32BigEndian(payload.mRegisters[i].mValue);
  }
  return sSuccess;
}

// Only a payload longer than 8 bytes is a header fault. A shorter one goes on to the count check:
// with 6 bytes the address and the reserved word are read, the count is not, and the answer is
// InvalidParameter.
EGigEVisionStatus CGEVControlChannelPacketReader::readReadMemCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header, SGEVReadMemCmdPayload& payload) {
  payload = SGEVReadMemCmdPayload{};
  if (header.mLength > 8) return sInvalidHeader;
  (void)stream.readUInt32BigEndian(payload.mAddress);
  (void)stream.readUInt16BigEndian(payload.mReserved);
  (void)stream.readUInt16BigEndian(payload.mCount);
  // A short payload leaves the count 0, which is refused here as well.
  if (payload.mCount < 1 || payload.mCount > sGEVMaxMemoryDataSize) {
    return EGigEVisionStatus::InvalidParameter;
  }
  return sSuccess;
}

// The payload is a 4-byte address followed by the data, so a length of 12 carries 8 data bytes.
// The upper limit keeps the data within the largest size allowed for one memory command.
EGigEVisionStatus CGEVControlChannelPacketReader::readWriteMemCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header, SGEVWriteMemCmdPayload& payload) {
  payload = SGEVWriteMemCmdPayload{};
  if (header.mLength > sGEVMaxMemoryDataSize + 4) return sInvalidHeader;
  (void)stream.readUInt32BigEndian(payload.mAddress);
  // A length of 4 is an address without data. The check comes after the address is read, so the
  // caller still learns which address was meant, and it keeps the subtraction below from reaching
  // zero or wrapping.
  if (header.mLength < 5) return EGigEVisionStatus::InvalidParameter;
  unsigned read = 0;
  (void)stream.readData(payload.mData, header.mLength - 4u, read);
  return sSuccess;
}

// This form has 2 + 2 + 4 + 4 = 12 bytes, with a 16-bit block id ahead of the packet ids.
EGigEVisionStatus CGEVControlChannelPacketReader::readLegacyPacketResendCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header,
    SGEVPacketResendCmdPayloadLegacy& payload) {
  payload = SGEVPacketResendCmdPayloadLegacy{};
  if (header.mLength != 12) return sInvalidHeader;
  (void)stream.readUInt16BigEndian(payload.mStreamChannelIndex);
  (void)stream.readUInt16BigEndian(payload.mBlockId);
  (void)stream.readUInt32BigEndian(payload.mFirstPacketId);
  (void)stream.readUInt32BigEndian(payload.mLastPacketId);
  return sSuccess;
}

// This form has 20 bytes: the place of the short block id is reserved, and the 64-bit one follows
// the packet ids. The order has to stay in step with writePacketResendCmdPayload.
EGigEVisionStatus CGEVControlChannelPacketReader::readExtendedPacketResendCmdPayload(
    CMemoryStream& stream, const SGEVCommandHeader& header,
    SGEVPacketResendCmdPayloadExtended& payload) {
  payload = SGEVPacketResendCmdPayloadExtended{};
  if (header.mLength != 20) return sInvalidHeader;
  (void)stream.readUInt16BigEndian(payload.mStreamChannelIndex);
  (void)stream.readUInt16BigEndian(payload.mReserved);
  (void)stream.readUInt32BigEndian(payload.mFirstPacketId);
  (void)stream.readUInt32BigEndian(payload.mLastPacketId);
  (void)stream.readUInt64BigEndian(payload.mBlockId);
  return sSuccess;
}

// The payload starts with 12 bytes of mixed fields and 15 further words, 72 bytes in all, and the
// texts follow. Only a wrong length in the header is refused; a stream that ends early still gives
// Success with the unread fields at zero.
EGigEVisionStatus CGEVControlChannelPacketReader::readDiscoveryAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVDiscoveryAckPayload& payload) {
  payload = SGEVDiscoveryAckPayload{};
  if (header.mLength != sGEVDiscoveryAckPayloadSize) return sInvalidHeader;

  (void)stream.readUInt32BigEndian(payload.mVersion);
  (void)stream.readUInt32BigEndian(payload.mDeviceMode);
  (void)stream.readUInt16BigEndian(payload.mReserved);
  (void)stream.readUInt16BigEndian(payload.mMacAddressHigh);
  // The order of this table is the order on the wire, not that of the record; moving an entry puts
  // values into the wrong fields.
  uint32_t* const words[] = {
      &payload.mMacAddressLow,    &payload.mIpConfigOptions,   &payload.mIpConfigCurrent,
      &payload.mReserved1[0],     &payload.mReserved1[1],      &payload.mReserved1[2],
      &payload.mCurrentIpAddress, &payload.mReserved2[0],      &payload.mReserved2[1],
      &payload.mReserved2[2],     &payload.mCurrentSubnetMask, &payload.mReserved3[0],
      &payload.mReserved3[1],     &payload.mReserved3[2],      &payload.mDefaultGateway};
  TStatus status = StatusOk;
  // Only the last word's status is kept. If that word could not be read, the stream has ended and
  // no text is tried.
  for (uint32_t* word : words) status = stream.readUInt32BigEndian(*word);

  // A short text ends the texts: the rest stays zero.
  struct SText {
    char* mField;
    unsigned mSize;
  };
  // Also in wire order. Each text is read at its full field size, and no terminating zero is
  // added.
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
    // A partly filled text keeps the bytes that came but counts as the end.
    complete = ZQ_SUCCEEDED(status) && read == text.mSize;
  }
  return sSuccess;
}

// The reserved word goes into a local just to move the stream on to the index. On a refused length
// the index is 0, while the rest of the payload record is left as it was.
EGigEVisionStatus CGEVControlChannelPacketReader::readWriteRegAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVWriteRegAckPayload& payload) {
  payload.mIndex = 0;
  if (header.mLength != 4) return sInvalidHeader;
  uint16_t reserved = 0;
  (void)stream.readUInt16BigEndian(reserved);
  (void)stream.readUInt16BigEndian(payload.mIndex);
  return sSuccess;
}

// Has the same 4-byte layout and the same treatment of a refused length as readWriteRegAckPayload.
EGigEVisionStatus CGEVControlChannelPacketReader::readWriteMemAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVWriteMemAckPayload& payload) {
  payload.mIndex = 0;
  if (header.mLength != 4) return sInvalidHeader;
  uint16_t reserved = 0;
  (void)stream.readUInt16BigEndian(reserved);
  (void)stream.readUInt16BigEndian(payload.mIndex);
  return sSuccess;
}

// Copies the data straight into the caller's buffer. The length must be a multiple of 4 and at
// least 8, that is, the address and one word of data. On a refusal address and count are both 0.
EGigEVisionStatus CGEVControlChannelPacketReader::readReadMemAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, uint32_t& address, void* buffer,
    uint16_t capacity, uint16_t& count) {
  address = 0;
  count = 0;
  if (header.mLength % 4u != 0 || header.mLength < 8 ||
      header.mLength > sGEVMaxMemoryDataSize + 4) {
    return sInvalidHeader;
  }
  // Takes the smaller of what was sent and what fits: a length of 20 offers 16 bytes, and a
  // capacity of 8 cuts that to 8 without an error. A null buffer takes none, but the address is
  // still delivered.
  const unsigned wanted = std::min<unsigned>(header.mLength - 4u, buffer != nullptr ? capacity : 0);
  (void)stream.readUInt32BigEndian(address);
  if (wanted > 0) {
    unsigned read = 0;
    (void)stream.readData(buffer, wanted, read);
    // What actually arrived, should the stream hold less than the header said.
    count = static_cast<uint16_t>(read);
  }
  return sSuccess;
}

// Reads into the record's own array. Only the address and the count are reset, so bytes of mData
// beyond mCount keep whatever they held before.
EGigEVisionStatus CGEVControlChannelPacketReader::readReadMemAckPayload(
    const SGEVAcknowledgeHeader& header, CMemoryStream& stream, SGEVReadMemAckPayload& payload) {
  return readReadMemAckPayload(header, stream, payload.mAddress, payload.mData,
                               sizeof(payload.mData), payload.mCount);
}

}  // namespace zq
