#pragma once
// Byte stream over memory: a read-only view on caller bytes, a writable
// stream over a fixed caller buffer, or an owned buffer that grows.
// Not thread-safe: one thread uses a stream at a time.

#include <cstring>
#include <type_traits>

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
  explicit CMemoryStream(unsigned int n)
      : mOwnsBuffer(true),
        mGrowable(true),
        mReadOnly(false),
        mBuffer(n > 0 ? new unsigned char[n] : nullptr),
        mCapacity(n),
        mLength(0) {}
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
  ZQ_NODISCARD TStatus reserve(unsigned int n) {
    if (!mGrowable) return StatusWrongState;
    if (mCapacity >= n) return StatusOk;
    mBuffer = reallocate(mBuffer, mOwnsBuffer, mLength, n);
    mOwnsBuffer = true;
    mCapacity = n;
    return StatusOk;
  }

  // The valid bytes are getBuffer()[0 .. getLength()).
  const unsigned char* getBuffer() const { return mBuffer; }
  unsigned int getCapacity() const { return mCapacity; }

  // The fixed-width fields straight from and into the buffer, with the results, the failures
  // and the stream positions of AStream's (which they hide).
  ZQ_NODISCARD TStatus readUInt8(uint8_t& value) { return readField<1, false>(value); }
  ZQ_NODISCARD TStatus writeUInt8(uint8_t value) { return writeField<1, false>(value); }
  ZQ_NODISCARD TStatus readInt8(int8_t& value) { return readField<1, false>(value); }
  ZQ_NODISCARD TStatus writeInt8(int8_t value) { return writeField<1, false>(value); }
  ZQ_NODISCARD TStatus readUInt16LittleEndian(uint16_t& value) {
    return readField<2, false>(value);
  }
  ZQ_NODISCARD TStatus writeUInt16LittleEndian(uint16_t value) {
    return writeField<2, false>(value);
  }
  ZQ_NODISCARD TStatus readInt16LittleEndian(int16_t& value) { return readField<2, false>(value); }
  ZQ_NODISCARD TStatus writeInt16LittleEndian(int16_t value) { return writeField<2, false>(value); }
  ZQ_NODISCARD TStatus readUInt16BigEndian(uint16_t& value) { return readField<2, true>(value); }
  ZQ_NODISCARD TStatus writeUInt16BigEndian(uint16_t value) { return writeField<2, true>(value); }
  ZQ_NODISCARD TStatus readInt16BigEndian(int16_t& value) { return readField<2, true>(value); }
  ZQ_NODISCARD TStatus writeInt16BigEndian(int16_t value) { return writeField<2, true>(value); }
  ZQ_NODISCARD TStatus readUInt24LittleEndian(uint32_t& value) {
    return readField<3, false>(value);
  }
  ZQ_NODISCARD TStatus writeUInt24LittleEndian(uint32_t value) {
    return writeField<3, false>(value);
  }
  ZQ_NODISCARD TStatus readInt24LittleEndian(int32_t& value) { return readField<3, false>(value); }
  ZQ_NODISCARD TStatus writeInt24LittleEndian(int32_t value) { return writeField<3, false>(value); }
  ZQ_NODISCARD TStatus readUInt24BigEndian(uint32_t& value) { return readField<3, true>(value); }
  ZQ_NODISCARD TStatus writeUInt24BigEndian(uint32_t value) { return writeField<3, true>(value); }
  ZQ_NODISCARD TStatus readInt24BigEndian(int32_t& value) { return readField<3, true>(value); }
  ZQ_NODISCARD TStatus writeInt24BigEndian(int32_t value) { return writeField<3, true>(value); }
  ZQ_NODISCARD TStatus readUInt32LittleEndian(uint32_t& value) {
    return readField<4, false>(value);
  }
  ZQ_NODISCARD TStatus writeUInt32LittleEndian(uint32_t value) {
    return writeField<4, false>(value);
  }
  ZQ_NODISCARD TStatus readInt32LittleEndian(int32_t& value) { return readField<4, false>(value); }
  ZQ_NODISCARD TStatus writeInt32LittleEndian(int32_t value) { return writeField<4, false>(value); }
  ZQ_NODISCARD TStatus readFloatLittleEndian(float& value) { return readField<4, false>(value); }
  ZQ_NODISCARD TStatus writeFloatLittleEndian(float value) { return writeField<4, false>(value); }
  ZQ_NODISCARD TStatus readUInt32BigEndian(uint32_t& value) { return readField<4, true>(value); }
  ZQ_NODISCARD TStatus writeUInt32BigEndian(uint32_t value) { return writeField<4, true>(value); }
  ZQ_NODISCARD TStatus readInt32BigEndian(int32_t& value) { return readField<4, true>(value); }
  ZQ_NODISCARD TStatus writeInt32BigEndian(int32_t value) { return writeField<4, true>(value); }
  ZQ_NODISCARD TStatus readFloatBigEndian(float& value) { return readField<4, true>(value); }
  ZQ_NODISCARD TStatus writeFloatBigEndian(float value) { return writeField<4, true>(value); }
  ZQ_NODISCARD TStatus readUInt64LittleEndian(uint64_t& value) {
    return readField<8, false>(value);
  }
  ZQ_NODISCARD TStatus writeUInt64LittleEndian(uint64_t value) {
    return writeField<8, false>(value);
  }
  ZQ_NODISCARD TStatus readInt64LittleEndian(int64_t& value) { return readField<8, false>(value); }
  ZQ_NODISCARD TStatus writeInt64LittleEndian(int64_t value) { return writeField<8, false>(value); }
  ZQ_NODISCARD TStatus readUInt64BigEndian(uint64_t& value) { return readField<8, true>(value); }
  ZQ_NODISCARD TStatus writeUInt64BigEndian(uint64_t value) { return writeField<8, true>(value); }
  ZQ_NODISCARD TStatus readInt64BigEndian(int64_t& value) { return readField<8, true>(value); }
  ZQ_NODISCARD TStatus writeInt64BigEndian(int64_t value) { return writeField<8, true>(value); }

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
  // Inline like the rest: a stream whose address never leaves the caller keeps its fields in
  // registers. Only the reallocation is out of line, and it does not see the stream.
  TStatus writeDataSlowly(const void* data, unsigned n, unsigned& written) {
    written = 0;
    if (data == nullptr || n == 0) return StatusInvalidArgument;
    if (mReadOnly) return StatusWrongState;
    if (static_cast<unsigned long long>(mPosition) + n > mCapacity) {
      const TStatus status = reserve(grownCapacity(mCapacity));
      if (ZQ_FAILED(status)) return status;
    }
    const unsigned int count = n < mCapacity - mPosition ? n : mCapacity - mPosition;
    if (count == 0) return StatusNoRoom;
    put(data, count);
    written = count;
    return StatusOk;
  }
  // Doubled, at least 64 bytes, at most what the positions can address.
  static unsigned int grownCapacity(unsigned int capacity) {
    const unsigned long long doubled = 2ull * capacity;
    return doubled < 64              ? 64u
           : doubled > 0xFFFFFFFFull ? 0xFFFFFFFFu
                                     : static_cast<unsigned>(doubled);
  }
  // A new buffer of n bytes holding the first length bytes of the old one, which is freed
  // when owned.
  static unsigned char* reallocate(unsigned char* buffer, bool owned, unsigned int length,
                                   unsigned int n);

  // AStream's writers answer a stream that cannot be written with StatusStreamNotWritable
  // from two bytes up, a single byte with the writeData status, and a short write with
  // StatusUnknownError.
  TStatus writeFieldSlowly(const unsigned char* bytes, unsigned n) {
    if (n > 1 && mReadOnly) return StatusStreamNotWritable;
    unsigned written = 0;
    const TStatus status = writeDataSlowly(bytes, n, written);
    if (ZQ_FAILED(status)) return status;
    return written == n ? StatusOk : StatusUnknownError;
  }

  template <unsigned Width, bool BigEndian, typename TValue>
  TStatus readField(TValue& value) {
    const unsigned char* bytes = nullptr;
    const TStatus status = take(Width, bytes);
    if (ZQ_FAILED(status)) return status;
    value = fromBits<TValue, Width>(decodeBits<Width, BigEndian>(bytes));
    return StatusOk;
  }
  template <unsigned Width, bool BigEndian, typename TValue>
  TStatus writeField(TValue value) {
    unsigned char bytes[Width];
    encodeBits<Width, BigEndian>(toBits<Width>(value), bytes);
    if (mReadOnly || mCapacity - mPosition < Width) return writeFieldSlowly(bytes, Width);
    put(bytes, Width);
    return StatusOk;
  }

  // The unsigned image of a field of Width bytes.
  template <unsigned Width, bool BigEndian>
  static uint64_t decodeBits(const unsigned char* bytes) {
    static_assert(Width == 1 || Width == 2 || Width == 3 || Width == 4 || Width == 8, "width");
    if constexpr (Width == 1) {
      return bytes[0];
    } else if constexpr (Width == 2) {
      return BigEndian ? CMathI::readUInt16BigEndian(bytes) : CMathI::readUInt16LittleEndian(bytes);
    } else if constexpr (Width == 3) {
      return BigEndian ? CMathI::readUInt24BigEndian(bytes) : CMathI::readUInt24LittleEndian(bytes);
    } else if constexpr (Width == 4) {
      return BigEndian ? CMathI::readUInt32BigEndian(bytes) : CMathI::readUInt32LittleEndian(bytes);
    } else {
      return BigEndian ? CMathI::readUInt64BigEndian(bytes) : CMathI::readUInt64LittleEndian(bytes);
    }
  }
  template <unsigned Width, bool BigEndian>
  static void encodeBits(uint64_t bits, unsigned char* bytes) {
    if constexpr (Width == 1) {
      bytes[0] = static_cast<unsigned char>(bits);
    } else if constexpr (Width == 2) {
      const auto word = static_cast<uint16_t>(bits);
      BigEndian ? CMathI::writeUInt16BigEndian(word, bytes)
                : CMathI::writeUInt16LittleEndian(word, bytes);
    } else if constexpr (Width == 3 || Width == 4) {
      const auto word = static_cast<uint32_t>(bits);
      if constexpr (Width == 3) {
        BigEndian ? CMathI::writeUInt24BigEndian(word, bytes)
                  : CMathI::writeUInt24LittleEndian(word, bytes);
      } else {
        BigEndian ? CMathI::writeUInt32BigEndian(word, bytes)
                  : CMathI::writeUInt32LittleEndian(word, bytes);
      }
    } else {
      BigEndian ? CMathI::writeUInt64BigEndian(bits, bytes)
                : CMathI::writeUInt64LittleEndian(bits, bytes);
    }
  }
  // Signed 24-bit fields are sign-extended, floats taken bit for bit.
  template <typename TValue, unsigned Width>
  static TValue fromBits(uint64_t bits) {
    if constexpr (std::is_same<TValue, float>::value) {
      return bitsToFloat(static_cast<uint32_t>(bits));
    } else if constexpr (Width == 3 && std::is_signed<TValue>::value) {
      return static_cast<TValue>(signExtend24(static_cast<uint32_t>(bits)));
    } else {
      return static_cast<TValue>(bits);
    }
  }
  template <unsigned Width, typename TValue>
  static uint64_t toBits(TValue value) {
    if constexpr (std::is_same<TValue, float>::value) {
      return floatBits(value);
    } else if constexpr (Width == 3 && std::is_signed<TValue>::value) {
      return packSigned24(value);
    } else {
      return static_cast<typename std::make_unsigned<TValue>::type>(value);
    }
  }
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
