#include "zq/base/io/zq_memory_stream.h"

#include <algorithm>
#include <cstring>

namespace zq {

CMemoryStream::CMemoryStream(unsigned char const* data, unsigned int n)
    : mOwnsBuffer(false),
      mGrowable(false),
      mReadOnly(true),
      mBuffer(const_cast<unsigned char*>(data)),
      mCapacity(n),
      mLength(n) {}

CMemoryStream::CMemoryStream(unsigned char* buffer, unsigned int n)
    : mOwnsBuffer(false),
      mGrowable(false),
      mReadOnly(false),
      mBuffer(buffer),
      mCapacity(n),
      mLength(0) {}

CMemoryStream::CMemoryStream(unsigned int n)
    : mOwnsBuffer(true),
      mGrowable(true),
      mReadOnly(false),
      mBuffer(n > 0 ? new unsigned char[n] : nullptr),
      mCapacity(n),
      mLength(0) {}

CMemoryStream::~CMemoryStream() {
  if (mOwnsBuffer) delete[] mBuffer;
}

TStatus CMemoryStream::reserve(unsigned int n) {
  if (!mGrowable) return StatusWrongState;
  if (mCapacity >= n) return StatusOk;
  unsigned char* grown = new unsigned char[n];
  if (mLength > 0) std::memcpy(grown, mBuffer, mLength);
  if (mOwnsBuffer) delete[] mBuffer;
  mBuffer = grown;
  mOwnsBuffer = true;
  mCapacity = n;
  return StatusOk;
}

TStatus CMemoryStream::writeData(const void* data, unsigned n, unsigned& written) {
  written = 0;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  if (mReadOnly) return StatusWrongState;
  if (static_cast<unsigned long long>(mPosition) + n > mCapacity) {
    const unsigned long long doubled = 2ull * mCapacity;
    const unsigned int grown = static_cast<unsigned int>(
        std::min<unsigned long long>(std::max(doubled, 64ull), 0xFFFFFFFFull));
    const TStatus status = reserve(grown);
    if (ZQ_FAILED(status)) return status;
  }
  const unsigned int count = std::min(n, mCapacity - mPosition);
  if (count == 0) return StatusNoRoom;
  std::memcpy(mBuffer + mPosition, data, count);
  mPosition += count;
  mLength = std::max(mLength, mPosition);
  written = count;
  mEndOfStream = false;
  return StatusOk;
}

TStatus CMemoryStream::readData(void* data, unsigned n, unsigned& read) {
  read = 0;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  mEndOfStream = mPosition == mLength;
  if (mEndOfStream) return StatusEndOfStream;
  const unsigned int count = std::min(n, mLength - mPosition);
  std::memcpy(data, mBuffer + mPosition, count);
  mPosition += count;
  read = count;
  return StatusOk;
}

TStatus CMemoryStream::seek(ESeekType type, long long offset) {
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

TStatus CMemoryStream::isEOF(bool& eof) const {
  eof = mEndOfStream;
  return StatusOk;
}

TStatus CMemoryStream::getPosition(unsigned long long& position) const {
  position = mPosition;
  return StatusOk;
}

TStatus CMemoryStream::getLength(unsigned long long& length) const {
  length = mLength;
  return StatusOk;
}

}  // namespace zq
