/*
 * Builds block copies and typed number access on a stream's own readData, writeData, isEOF and
 * seek. Copies pass through a stack buffer and writeAll, which goes on after partial writes;
 * multi-byte numbers pass through tryReadBytes or writeExactly, which treat a short transfer as a
 * failure. CMathI does the byte order, and the helpers here add 24-bit sign handling and the bit
 * patterns of floats.
 */
#include "zq/base/io/zq_stream.h"

#include <algorithm>
#include <cstring>

#include "zq/base/zq_math_i.h"

namespace zq {

namespace {

// Bit 23 is the sign of a 24-bit number: 0xFFFFFE becomes 0xFFFFFFFE, which is -2 as int32_t,
// while 0x7FFFFF stays as it is.
uint32_t signExtend24(uint32_t value) {
  return (value & 0x800000u) != 0 ? (value | 0xFF000000u) : value;
}

// Bit 31 becomes bit 23, followed by the low 23 bits.
uint32_t packSigned24(int32_t value) {
  // For -2, 0xFFFFFFFE gives 0x800000 | 0x7FFFFE = 0xFFFFFE. Values outside -8388608 to 8388607
  // lose bits 23 to 30 without an error.
  const uint32_t bits = static_cast<uint32_t>(value);
  return ((bits >> 31) << 23) | (bits & 0x7FFFFFu);
}

// memcpy takes the bit pattern without breaking the aliasing rules; a cast to uint32_t would
// convert the number instead.
uint32_t floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float bitsToFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

// Copies until the source ends. A success status can also mean that the target stopped taking
// bytes or that the source gave nothing before its end, so total tells how much really arrived.
TStatus AStream::copyTo(AStream* target, unsigned& total) {
  total = 0;
  if (target == nullptr) return StatusInvalidArgument;
  unsigned char buffer[sCopyChunkSize];
  bool eof = false;
  TStatus status = isEOF(eof);
  if (ZQ_FAILED(status)) return status;
  while (!eof) {
    unsigned read = 0;
    status = readData(buffer, sCopyChunkSize, read);
    if (ZQ_FAILED(status)) return status;
    if (read == 0) {
      // A file stream learns of its end only through an empty read; a stream
      // that gives nothing without reaching its end would otherwise spin here.
      status = isEOF(eof);
      if (ZQ_FAILED(status) || !eof) return status;
      break;
    }
    unsigned written = 0;
    status = target->writeAll(buffer, read, written);
    // Counted before the status check, so that total includes the bytes of a write that failed
    // part way.
    total += written;
    if (ZQ_FAILED(status)) return status;
    // The source is not moved back over the bytes that were read but not taken.
    if (written < read) return StatusOk;
    status = isEOF(eof);
    if (ZQ_FAILED(status)) return status;
  }
  return StatusOk;
}

// Copies at most n bytes and, unlike the other overload, does not ask isEOF: an empty read ends
// the copy with the read's own status and a total below n.
TStatus AStream::copyTo(AStream* target, unsigned n, unsigned& total) {
  total = 0;
  if (target == nullptr) return StatusInvalidArgument;
  unsigned char buffer[sCopyChunkSize];
  while (n > 0) {
    unsigned read = 0;
    TStatus status = readData(buffer, std::min(n, sCopyChunkSize), read);
    if (ZQ_FAILED(status) || read == 0) return status;
    unsigned written = 0;
    status = target->writeAll(buffer, read, written);
    total += written;
    if (ZQ_FAILED(status)) return status;
    n -= written;
    if (written < read) return status;
  }
  return StatusOk;
}

// Repeats writeData until n bytes are taken, an error comes or a call takes nothing. The last case
// returns a success status with written below n, so callers have to compare the two.
TStatus AStream::writeAll(const void* data, unsigned n, unsigned& written) {
  written = 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // The body runs once even for n = 0, so the stream's own answer to an empty write comes back.
  do {
    unsigned count = 0;
    const TStatus status = writeData(bytes + written, n - written, count);
    written += count;
    if (ZQ_FAILED(status) || count == 0) return status;
  } while (written < n);
  return StatusOk;
}

// All or nothing for fixed-width reads: a short read is a failure, and a seekable stream is asked
// to step back so that the same position can be read again. If 3 of 4 bytes arrive, it seeks by
// -3. An error from readData itself returns without that step.
TStatus AStream::tryReadBytes(unsigned char* data, unsigned n) {
  unsigned read = 0;
  const TStatus status = readData(data, n, read);
  if (ZQ_FAILED(status)) return status;
  if (read == n) return StatusOk;
  // Best effort: the short read is reported either way.
  if (read > 0 && canSeek()) (void)seek(SeekCurrent, -static_cast<long long>(read));
  return StatusUnknownError;
}

// Makes one writeData call instead of looping as writeAll does, so a partial write is an error,
// and nothing here takes back the bytes already accepted.
TStatus AStream::writeExactly(const unsigned char* data, unsigned n) {
  if (!canWrite()) return StatusStreamNotWritable;
  unsigned written = 0;
  const TStatus status = writeData(data, n, written);
  if (ZQ_FAILED(status)) return status;
  return written == n ? StatusOk : StatusUnknownError;
}

// A single byte cannot arrive in part, so no step back is needed; value changes only on success.
TStatus AStream::readUInt8(uint8_t& value) {
  uint8_t byte = 0;
  unsigned read = 0;
  const TStatus status = readData(&byte, 1, read);
  if (ZQ_FAILED(status)) return status;
  if (read != 1) return StatusUnknownError;
  value = byte;
  return StatusOk;
}

TStatus AStream::readInt8(int8_t& value) {
  uint8_t raw = 0;
  const TStatus status = readUInt8(raw);
  if (ZQ_SUCCEEDED(status)) value = static_cast<int8_t>(raw);
  return status;
}

TStatus AStream::writeUInt8(uint8_t value) {
  unsigned written = 0;
  const TStatus status = writeData(&value, 1, written);
  if (ZQ_FAILED(status)) return status;
  return written == 1 ? StatusOk : StatusUnknownError;
}

TStatus AStream::writeInt8(int8_t value) { return writeUInt8(static_cast<uint8_t>(value)); }

// One reader and one writer per width, order and signedness: the bytes are
// read with tryReadBytes and decoded by CMathI, or encoded by CMathI and
// written with a single writeData. A failed read leaves the value as it was.
#define ZQ_STREAM_READER(Name, Type, Width, Decode)    \
  TStatus AStream::Name(Type& value) {                 \
    unsigned char bytes[Width];                        \
    const TStatus status = tryReadBytes(bytes, Width); \
    if (ZQ_FAILED(status)) return status;              \
    value = static_cast<Type>(Decode);                 \
    return StatusOk;                                   \
  }
// Encode is a statement that fills bytes from value, whereas the reader's Decode is an expression
// over bytes, so the arguments below depend on these two names.
#define ZQ_STREAM_WRITER(Name, Type, Width, Encode) \
  TStatus AStream::Name(Type value) {               \
    unsigned char bytes[Width];                     \
    Encode;                                         \
    return writeExactly(bytes, Width);              \
  }

// The signed 24-bit readers extend the sign themselves: a plain cast to int32_t would turn
// 0xFFFFFE into 16777214 rather than -2. Floats travel as the 32-bit integer with the same bits.
ZQ_STREAM_READER(readUInt16LittleEndian, uint16_t, 2, CMathI::readUInt16LittleEndian(bytes))
ZQ_STREAM_READER(readInt16LittleEndian, int16_t, 2, CMathI::readInt16LittleEndian(bytes))
ZQ_STREAM_READER(readUInt16BigEndian, uint16_t, 2, CMathI::readUInt16BigEndian(bytes))
ZQ_STREAM_READER(readInt16BigEndian, int16_t, 2, CMathI::readInt16BigEndian(bytes))
ZQ_STREAM_READER(readUInt24LittleEndian, uint32_t, 3, CMathI::readUInt24LittleEndian(bytes))
ZQ_STREAM_READER(readInt24LittleEndian, int32_t, 3,
                 signExtend24(CMathI::readUInt24LittleEndian(bytes)))
ZQ_STREAM_READER(readUInt24BigEndian, uint32_t, 3, CMathI::readUInt24BigEndian(bytes))
ZQ_STREAM_READER(readInt24BigEndian, int32_t, 3, signExtend24(CMathI::readUInt24BigEndian(bytes)))
ZQ_STREAM_READER(readUInt32LittleEndian, uint32_t, 4, CMathI::readUInt32LittleEndian(bytes))
ZQ_STREAM_READER(readInt32LittleEndian, int32_t, 4, CMathI::readInt32LittleEndian(bytes))
ZQ_STREAM_READER(readFloatLittleEndian, float, 4,
                 bitsToFloat(CMathI::readUInt32LittleEndian(bytes)))
ZQ_STREAM_READER(readUInt32BigEndian, uint32_t, 4, CMathI::readUInt32BigEndian(bytes))
ZQ_STREAM_READER(readInt32BigEndian, int32_t, 4, CMathI::readInt32BigEndian(bytes))
ZQ_STREAM_READER(readFloatBigEndian, float, 4, bitsToFloat(CMathI::readUInt32BigEndian(bytes)))
ZQ_STREAM_READER(readUInt64LittleEndian, uint64_t, 8, CMathI::readUInt64LittleEndian(bytes))
ZQ_STREAM_READER(readInt64LittleEndian, int64_t, 8, CMathI::readInt64LittleEndian(bytes))
ZQ_STREAM_READER(readUInt64BigEndian, uint64_t, 8, CMathI::readUInt64BigEndian(bytes))
ZQ_STREAM_READER(readInt64BigEndian, int64_t, 8, CMathI::readInt64BigEndian(bytes))

ZQ_STREAM_WRITER(writeUInt16LittleEndian, uint16_t, 2,
                 CMathI::writeUInt16LittleEndian(value, bytes))
ZQ_STREAM_WRITER(writeInt16LittleEndian, int16_t, 2, CMathI::writeInt16LittleEndian(value, bytes))
ZQ_STREAM_WRITER(writeUInt16BigEndian, uint16_t, 2, CMathI::writeUInt16BigEndian(value, bytes))
ZQ_STREAM_WRITER(writeInt16BigEndian, int16_t, 2, CMathI::writeInt16BigEndian(value, bytes))
ZQ_STREAM_WRITER(writeUInt24LittleEndian, uint32_t, 3,
                 CMathI::writeUInt24LittleEndian(value, bytes))
ZQ_STREAM_WRITER(writeInt24LittleEndian, int32_t, 3,
                 CMathI::writeUInt24LittleEndian(packSigned24(value), bytes))
ZQ_STREAM_WRITER(writeUInt24BigEndian, uint32_t, 3, CMathI::writeUInt24BigEndian(value, bytes))
ZQ_STREAM_WRITER(writeInt24BigEndian, int32_t, 3,
                 CMathI::writeUInt24BigEndian(packSigned24(value), bytes))
ZQ_STREAM_WRITER(writeUInt32LittleEndian, uint32_t, 4,
                 CMathI::writeUInt32LittleEndian(value, bytes))
ZQ_STREAM_WRITER(writeInt32LittleEndian, int32_t, 4, CMathI::writeInt32LittleEndian(value, bytes))
ZQ_STREAM_WRITER(writeFloatLittleEndian, float, 4,
                 CMathI::writeUInt32LittleEndian(floatBits(value), bytes))
ZQ_STREAM_WRITER(writeUInt32BigEndian, uint32_t, 4, CMathI::writeUInt32BigEndian(value, bytes))
ZQ_STREAM_WRITER(writeInt32BigEndian, int32_t, 4, CMathI::writeInt32BigEndian(value, bytes))
ZQ_STREAM_WRITER(writeFloatBigEndian, float, 4,
                 CMathI::writeUInt32BigEndian(floatBits(value), bytes))
ZQ_STREAM_WRITER(writeUInt64LittleEndian, uint64_t, 8,
                 CMathI::writeUInt64LittleEndian(value, bytes))
ZQ_STREAM_WRITER(writeInt64LittleEndian, int64_t, 8, CMathI::writeInt64LittleEndian(value, bytes))
ZQ_STREAM_WRITER(writeUInt64BigEndian, uint64_t, 8, CMathI::writeUInt64BigEndian(value, bytes))
ZQ_STREAM_WRITER(writeInt64BigEndian, int64_t, 8, CMathI::writeInt64BigEndian(value, bytes))

#undef ZQ_STREAM_READER
#undef ZQ_STREAM_WRITER

}  // namespace zq
