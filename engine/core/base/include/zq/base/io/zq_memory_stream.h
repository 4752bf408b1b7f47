#pragma once
// Byte stream over memory: a read-only view on caller bytes, a writable
// stream over a fixed caller buffer, or an owned buffer that grows.
// Not thread-safe: one thread uses a stream at a time.

#include <cstring>

#include "zq/base/io/zq_stream.h"
#include "zq/base/zq_math_i.h"

namespace zq {

// Final, and its hot members inline: the codecs build one per packet on the stack and read
// every field through it, so calls on a CMemoryStream& bind statically.
class CMemoryStream final : public AStream {
 public:
  // Read-only view on n caller bytes.
  CMemoryStream(unsigned char const* data, unsigned int n)
      : mOwnsBuffer(false),
        mGrowable(false),
        mReadOnly(true),
        mBuffer(const_cast<unsigned char*>(data)),
        mCapacity(n),
        mLength(n) {}
  // Writable, initially empty stream over a caller buffer of capacity n.
  CMemoryStream(unsigned char* buffer, unsigned int n)
      : mOwnsBuffer(false),
        mGrowable(false),
        mReadOnly(false),
        mBuffer(buffer),
        mCapacity(n),
        mLength(0) {}
  // Owned, growable stream reserving n bytes.
  explicit CMemoryStream(unsigned int n);
  ~CMemoryStream() override {
    if (mOwnsBuffer) delete[] mBuffer;
  }

  // The overrides are not ZQ_NODISCARD: bound statically now, they would start to warn where
  // code has long read a position or length the memory stream never fails to give.
  bool canWrite() const override { return !mReadOnly; }
  bool canRead() const override { return true; }
  bool canSeek() const override { return true; }
  bool hasLength() const override { return true; }
  TStatus seek(ESeekType type, long long offset) override;
  TStatus isEOF(bool& eof) const override {
    eof = mEndOfStream;
    return StatusOk;
  }
  TStatus getPosition(unsigned long long& position) const override {
    position = mPosition;
    return StatusOk;
  }
  TStatus getLength(unsigned long long& length) const override {
    length = mLength;
    return StatusOk;
  }
  TStatus writeData(const void* data, unsigned n, unsigned& written) override {
    if (data == nullptr || n == 0 || mReadOnly || mCapacity - mPosition < n) {
      return writeDataSlowly(data, n, written);
    }
    put(data, n);
    written = n;
    return StatusOk;
  }
  TStatus readData(void* data, unsigned n, unsigned& read) override {
    read = 0;
    if (data == nullptr || n == 0) return StatusInvalidArgument;
    mEndOfStream = mPosition == mLength;
    if (mEndOfStream) return StatusEndOfStream;
    const unsigned int count = n < mLength - mPosition ? n : mLength - mPosition;
    std::memcpy(data, mBuffer + mPosition, count);
    mPosition += count;
    read = count;
    return StatusOk;
  }

  // StatusWrongState when the stream cannot grow.
  ZQ_NODISCARD TStatus reserve(unsigned int n);

  // The valid bytes are getBuffer()[0 .. getLength()).
  const unsigned char* getBuffer() const { return mBuffer; }
  unsigned int getCapacity() const { return mCapacity; }

  // The fixed-width fields straight from and into the buffer, with the results, the failures
  // and the stream positions of AStream's (which they hide); growing falls back to those.
#define ZQ_MEMORY_STREAM_FIELD(Suffix, Type, Width, Decode, Encode) \
  ZQ_NODISCARD TStatus read##Suffix(Type& value) {                  \
    const unsigned char* bytes = nullptr;                           \
    const TStatus status = take(Width, bytes);                      \
    if (ZQ_FAILED(status)) return status;                           \
    value = static_cast<Type>(Decode);                              \
    return StatusOk;                                                \
  }                                                                 \
  ZQ_NODISCARD TStatus write##Suffix(Type value) {                  \
    if (mReadOnly || mCapacity - mPosition < Width) {               \
      return AStream::write##Suffix(value);                         \
    }                                                               \
    unsigned char bytes[Width];                                     \
    Encode;                                                         \
    put(bytes, Width);                                              \
    return StatusOk;                                                \
  }

  ZQ_MEMORY_STREAM_FIELD(UInt8, uint8_t, 1, bytes[0], bytes[0] = value)
  ZQ_MEMORY_STREAM_FIELD(Int8, int8_t, 1, bytes[0], bytes[0] = static_cast<unsigned char>(value))
  ZQ_MEMORY_STREAM_FIELD(UInt16LittleEndian, uint16_t, 2, CMathI::readUInt16LittleEndian(bytes),
                         CMathI::writeUInt16LittleEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(Int16LittleEndian, int16_t, 2, CMathI::readInt16LittleEndian(bytes),
                         CMathI::writeInt16LittleEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(UInt16BigEndian, uint16_t, 2, CMathI::readUInt16BigEndian(bytes),
                         CMathI::writeUInt16BigEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(Int16BigEndian, int16_t, 2, CMathI::readInt16BigEndian(bytes),
                         CMathI::writeInt16BigEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(UInt24LittleEndian, uint32_t, 3, CMathI::readUInt24LittleEndian(bytes),
                         CMathI::writeUInt24LittleEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(Int24LittleEndian, int32_t, 3,
                         signExtend24(CMathI::readUInt24LittleEndian(bytes)),
                         CMathI::writeUInt24LittleEndian(packSigned24(value), bytes))
  ZQ_MEMORY_STREAM_FIELD(UInt24BigEndian, uint32_t, 3, CMathI::readUInt24BigEndian(bytes),
                         CMathI::writeUInt24BigEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(Int24BigEndian, int32_t, 3,
                         signExtend24(CMathI::readUInt24BigEndian(bytes)),
                         CMathI::writeUInt24BigEndian(packSigned24(value), bytes))
  ZQ_MEMORY_STREAM_FIELD(UInt32LittleEndian, uint32_t, 4, CMathI::readUInt32LittleEndian(bytes),
                         CMathI::writeUInt32LittleEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(Int32LittleEndian, int32_t, 4, CMathI::readInt32LittleEndian(bytes),
                         CMathI::writeInt32LittleEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(FloatLittleEndian, float, 4,
                         bitsToFloat(CMathI::readUInt32LittleEndian(bytes)),
                         CMathI::writeUInt32LittleEndian(floatBits(value), bytes))
  ZQ_MEMORY_STREAM_FIELD(UInt32BigEndian, uint32_t, 4, CMathI::readUInt32BigEndian(bytes),
                         CMathI::writeUInt32BigEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(Int32BigEndian, int32_t, 4, CMathI::readInt32BigEndian(bytes),
                         CMathI::writeInt32BigEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(FloatBigEndian, float, 4, bitsToFloat(CMathI::readUInt32BigEndian(bytes)),
                         CMathI::writeUInt32BigEndian(floatBits(value), bytes))
  ZQ_MEMORY_STREAM_FIELD(UInt64LittleEndian, uint64_t, 8, CMathI::readUInt64LittleEndian(bytes),
                         CMathI::writeUInt64LittleEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(Int64LittleEndian, int64_t, 8, CMathI::readInt64LittleEndian(bytes),
                         CMathI::writeInt64LittleEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(UInt64BigEndian, uint64_t, 8, CMathI::readUInt64BigEndian(bytes),
                         CMathI::writeUInt64BigEndian(value, bytes))
  ZQ_MEMORY_STREAM_FIELD(Int64BigEndian, int64_t, 8, CMathI::readInt64BigEndian(bytes),
                         CMathI::writeInt64BigEndian(value, bytes))

#undef ZQ_MEMORY_STREAM_FIELD

 private:
  // Exactly n bytes, or nothing taken: StatusEndOfStream at the end, else
  // StatusUnknownError for fewer than n left.
  TStatus take(unsigned n, const unsigned char*& bytes) {
    mEndOfStream = mPosition == mLength;
    if (mEndOfStream) return StatusEndOfStream;
    if (mLength - mPosition < n) return StatusUnknownError;
    bytes = mBuffer + mPosition;
    mPosition += n;
    return StatusOk;
  }
  // The caller has checked that n bytes fit.
  void put(const void* data, unsigned n) {
    std::memcpy(mBuffer + mPosition, data, n);
    mPosition += n;
    if (mLength < mPosition) mLength = mPosition;
    mEndOfStream = false;
  }
  ZQ_NODISCARD TStatus writeDataSlowly(const void* data, unsigned n, unsigned& written);

  static uint32_t signExtend24(uint32_t value) {
    return (value & 0x800000u) != 0 ? (value | 0xFF000000u) : value;
  }
  // Bit 31 becomes bit 23, followed by the low 23 bits.
  static uint32_t packSigned24(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    return ((bits >> 31) << 23) | (bits & 0x7FFFFFu);
  }
  static uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
  static float bitsToFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }

  bool mOwnsBuffer;
  bool mGrowable;
  bool mReadOnly;
  unsigned char* mBuffer;
  unsigned int mCapacity;
  unsigned int mLength;
  unsigned int mPosition = 0;
  bool mEndOfStream = false;
};

inline TStatus CMemoryStream::seek(ESeekType type, long long offset) {
  long long target;
  switch (type) {
    case SeekBegin:
      target = offset;
      break;
    case SeekCurrent:
      if (offset > static_cast<long long>(mLength) || offset < -static_cast<long long>(mLength)) {
        return StatusInvalidArgument;
      }
      target = static_cast<long long>(mPosition) + offset;
      break;
    case SeekEnd:
      if (offset > 0 || offset < -static_cast<long long>(mLength)) return StatusInvalidArgument;
      target = static_cast<long long>(mLength) + offset;
      break;
    default:
      mEndOfStream = false;
      return StatusOk;
  }
  if (target < 0 || target > static_cast<long long>(mLength)) return StatusInvalidArgument;
  mPosition = static_cast<unsigned int>(target);
  mEndOfStream = false;
  return StatusOk;
}

}  // namespace zq
