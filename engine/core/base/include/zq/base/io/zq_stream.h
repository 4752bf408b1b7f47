#pragma once
// Abstract byte stream with copy operations and fixed-width readers and writers
// in either byte order. Not thread-safe: one thread uses a stream at a time.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {

class AStream {
 public:
  // Fixed width: a value from outside the three is answered, not undefined.
  enum ESeekType : int { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

  static constexpr unsigned sCopyChunkSize = 16384;

  AStream() = default;
  AStream(const AStream&) = delete;
  AStream& operator=(const AStream&) = delete;
  virtual ~AStream() = default;

  virtual bool canWrite() const = 0;
  virtual bool canRead() const = 0;
  virtual bool canSeek() const = 0;
  virtual bool hasLength() const = 0;
  ZQ_NODISCARD virtual TStatus seek(ESeekType type, long long offset) = 0;
  ZQ_NODISCARD virtual TStatus isEOF(bool& eof) const = 0;
  ZQ_NODISCARD virtual TStatus getPosition(unsigned long long& position) const = 0;
  ZQ_NODISCARD virtual TStatus getLength(unsigned long long& length) const = 0;
  // Both may transfer fewer bytes than asked; the count says how many.
  ZQ_NODISCARD virtual TStatus writeData(const void* data, unsigned n, unsigned& written) = 0;
  ZQ_NODISCARD virtual TStatus readData(void* data, unsigned n, unsigned& read) = 0;
  ZQ_NODISCARD virtual TStatus flush() { return StatusOk; }

  // Repeats writeData until all n bytes are taken, an error comes or a write
  // takes nothing (a growable memory stream takes a large write in parts).
  ZQ_NODISCARD TStatus writeAll(const void* data, unsigned n, unsigned& written);
  // Copies until isEOF reports the end; stops without error when the target
  // takes no more.
  ZQ_NODISCARD TStatus copyTo(AStream* target, unsigned& total);
  // Copies at most n bytes.
  ZQ_NODISCARD TStatus copyTo(AStream* target, unsigned n, unsigned& total);
  // Exactly n bytes or StatusUnknownError; a seekable stream is moved back after a short read.
  ZQ_NODISCARD TStatus tryReadBytes(unsigned char* data, unsigned n);

  // A failed read leaves the value untouched, and a seekable stream where it was.
  ZQ_NODISCARD TStatus readUInt8(uint8_t& value);
  ZQ_NODISCARD TStatus readInt8(int8_t& value);
  ZQ_NODISCARD TStatus readUInt16LittleEndian(uint16_t& value);
  ZQ_NODISCARD TStatus readInt16LittleEndian(int16_t& value);
  ZQ_NODISCARD TStatus readUInt16BigEndian(uint16_t& value);
  ZQ_NODISCARD TStatus readInt16BigEndian(int16_t& value);
  ZQ_NODISCARD TStatus readUInt24LittleEndian(uint32_t& value);
  ZQ_NODISCARD TStatus readInt24LittleEndian(int32_t& value);
  ZQ_NODISCARD TStatus readUInt24BigEndian(uint32_t& value);
  ZQ_NODISCARD TStatus readInt24BigEndian(int32_t& value);
  ZQ_NODISCARD TStatus readUInt32LittleEndian(uint32_t& value);
  ZQ_NODISCARD TStatus readInt32LittleEndian(int32_t& value);
  ZQ_NODISCARD TStatus readFloatLittleEndian(float& value);
  ZQ_NODISCARD TStatus readUInt32BigEndian(uint32_t& value);
  ZQ_NODISCARD TStatus readInt32BigEndian(int32_t& value);
  ZQ_NODISCARD TStatus readFloatBigEndian(float& value);
  ZQ_NODISCARD TStatus readUInt64LittleEndian(uint64_t& value);
  ZQ_NODISCARD TStatus readInt64LittleEndian(int64_t& value);
  ZQ_NODISCARD TStatus readUInt64BigEndian(uint64_t& value);
  ZQ_NODISCARD TStatus readInt64BigEndian(int64_t& value);

  // Wider writers answer StatusStreamNotWritable when the stream cannot be written; a short
  // write gives StatusUnknownError.
  ZQ_NODISCARD TStatus writeUInt8(uint8_t value);
  ZQ_NODISCARD TStatus writeInt8(int8_t value);
  ZQ_NODISCARD TStatus writeUInt16LittleEndian(uint16_t value);
  ZQ_NODISCARD TStatus writeInt16LittleEndian(int16_t value);
  ZQ_NODISCARD TStatus writeUInt16BigEndian(uint16_t value);
  ZQ_NODISCARD TStatus writeInt16BigEndian(int16_t value);
  ZQ_NODISCARD TStatus writeUInt24LittleEndian(uint32_t value);
  ZQ_NODISCARD TStatus writeInt24LittleEndian(int32_t value);
  ZQ_NODISCARD TStatus writeUInt24BigEndian(uint32_t value);
  ZQ_NODISCARD TStatus writeInt24BigEndian(int32_t value);
  ZQ_NODISCARD TStatus writeUInt32LittleEndian(uint32_t value);
  ZQ_NODISCARD TStatus writeInt32LittleEndian(int32_t value);
  ZQ_NODISCARD TStatus writeFloatLittleEndian(float value);
  ZQ_NODISCARD TStatus writeUInt32BigEndian(uint32_t value);
  ZQ_NODISCARD TStatus writeInt32BigEndian(int32_t value);
  ZQ_NODISCARD TStatus writeFloatBigEndian(float value);
  ZQ_NODISCARD TStatus writeUInt64LittleEndian(uint64_t value);
  ZQ_NODISCARD TStatus writeInt64LittleEndian(int64_t value);
  ZQ_NODISCARD TStatus writeUInt64BigEndian(uint64_t value);
  ZQ_NODISCARD TStatus writeInt64BigEndian(int64_t value);

 private:
  ZQ_NODISCARD TStatus writeExactly(const unsigned char* data, unsigned n);
};

}  // namespace zq
