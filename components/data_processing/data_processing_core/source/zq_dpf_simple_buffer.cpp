/*
 * Holds a byte array that only grows, and a current length checked against its capacity.
 */
#include "zq/data_processing/zq_dpf_simple_buffer.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

// Growing replaces the storage with zeroed bytes and drops the old content; a request that fits,
// such as 20 after 100, changes nothing.
void CDPFSimpleBuffer::validate(uint32_t size) {
  if (mCapacity >= size) return;
  mStorage.reset(new uint8_t[size]());
  mCapacity = size;
}

int32_t CDPFSimpleBuffer::setCurrentLength(uint32_t length) {
  if (length > mCapacity) return DPFStatusInvalidArgument;
  mCurrentLength = length;
  return 0;
}

int32_t CDPFSimpleBuffer::getCurrentLength(uint32_t& length) const {
  length = mCurrentLength;
  return 0;
}

int32_t CDPFSimpleBuffer::getMaxLength(uint32_t& length) const {
  length = mCapacity;
  return 0;
}

int32_t CDPFSimpleBuffer::lock(uint8_t*& data, uint32_t& maxLength, uint32_t& currentLength) {
  data = mStorage.get();
  maxLength = mCapacity;
  currentLength = mCurrentLength;
  return 0;
}

}  // namespace zq
