#include "zq/base/io/zq_memory_stream.h"

#include <algorithm>
#include <cstring>

namespace zq {

CMemoryStream::CMemoryStream(unsigned int n)
    : mOwnsBuffer(true),
      mGrowable(true),
      mReadOnly(false),
      mBuffer(n > 0 ? new unsigned char[n] : nullptr),
      mCapacity(n),
      mLength(0) {}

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

TStatus CMemoryStream::writeDataSlowly(const void* data, unsigned n, unsigned& written) {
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
  put(data, count);
  written = count;
  return StatusOk;
}

}  // namespace zq
