#pragma once
// The fixed head of a log record and the byte codes of the packets and value
// fragments that travel through a thread's log ring. Plain data; any thread.

#include <cstdint>

#include "zq/log/zq_log_level.h"

namespace zq {

struct SLoggerThreadLocalBufferData;

struct SLogRecordHeader {
  uint32_t mSequenceNumber = 0;
  int64_t mTimestamp = 0;  // wall clock, nanoseconds since 1970-01-01 UTC
  ELogLevel mLevel;
  uint16_t mLoggerId = 0;
  SLoggerThreadLocalBufferData* mThreadData = nullptr;
  uint16_t mLine = 0;
  const char* mFile = nullptr;
  const char* mFunction = nullptr;
};

// First byte of every packet after its 16-bit length.
enum ELogPacketKind : uint8_t {
  LogPacketRecord = 0,
  LogPacketThreadExit = 1,
  LogPacketFlush = 2,
};

// Tag bytes of the value and format fragments of a record.
enum ELogFragmentTag : uint8_t {
  LogTagCopiedText = 2,
  LogTagStaticText = 3,
  LogTagPointer = 4,
  LogTagFloat = 11,
  LogTagDouble = 12,
  LogTagInt8 = 13,
  LogTagUInt8 = 14,
  LogTagInt16 = 15,
  LogTagUInt16 = 16,
  LogTagInt32 = 17,
  LogTagUInt32 = 18,
  LogTagInt64 = 19,
  LogTagUInt64 = 20,
  LogTagBool = 21,
  LogTagChar = 22,
  LogTagWidth = 0x80,
  LogTagOct = 0x81,
  LogTagDec = 0x82,
  LogTagHex = 0x83,
  LogTagBoolAlpha = 0x84,
  LogTagNoBoolAlpha = 0x85,
  LogTagShowBase = 0x86,
  LogTagNoShowBase = 0x87,
  LogTagLeft = 0x88,
  LogTagRight = 0x89,
  LogTagInternal = 0x8A,
  LogTagFill = 0x8B,
  LogTagPrecision = 0x8C,
  LogTagFixed = 0x8D,
  LogTagScientific = 0x8E,
};

// A packet carries at most this many bytes after its length field.
constexpr unsigned sMaxLogPacketSize = 65535;

// A record packet as it travels through a ring: the kind byte, then the head's
// fields at these offsets, unaligned and in the machine's byte order, then the
// fragments. The thread is the ring's own; the consumer fills it in.
namespace logpacket {
constexpr unsigned sSequenceNumber = 1;
constexpr unsigned sTimestamp = sSequenceNumber + 4;
constexpr unsigned sLevel = sTimestamp + 8;
constexpr unsigned sLoggerId = sLevel + 4;
constexpr unsigned sLine = sLoggerId + 2;
constexpr unsigned sFile = sLine + 2;
constexpr unsigned sFunction = sFile + sizeof(const char*);
constexpr unsigned sRecordHeadSize = sFunction + sizeof(const char*);
// Room for the fragments: what a record held when the whole header travelled,
// so that long records are cut where they always were.
constexpr unsigned sRecordDataRoom = sMaxLogPacketSize - 1 - sizeof(SLogRecordHeader);
}  // namespace logpacket

}  // namespace zq
