/*
 * Shows part of another buffer, from an offset on, without copying. The view shares ownership of
 * its target from validate until invalidate, and lock and unlock go through to the target. Room is
 * measured against the target's current length, not its capacity.
 */
#include "zq/data_processing/zq_dpf_wrapped_buffer.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

void CDPFWrappedBuffer::validate(const CDPFSharedPtr<IDPFBuffer>& target, uint32_t offset,
                                 uint32_t length) {
  if (target != mTarget) mTarget = target;
  mOffset = offset;
  mLength = length;
}

void CDPFWrappedBuffer::invalidate() {
  mOffset = 0;
  mLength = 0;
  mTarget.reset();
}

int32_t CDPFWrappedBuffer::getCurrentLength(uint32_t& length) const {
  length = mLength;
  return 0;
}

int32_t CDPFWrappedBuffer::getMaxLength(uint32_t& length) const {
  length = 0;
  if (!mTarget) return DPFStatusWrongState;
  uint32_t targetLength = 0;
  const int32_t status = mTarget->getCurrentLength(targetLength);
  // An offset past the target's end leaves no room (the subtraction must not wrap).
  length = targetLength > mOffset ? targetLength - mOffset : 0;
  return status;
}

int32_t CDPFWrappedBuffer::setCurrentLength(uint32_t length) {
  uint32_t maxLength = 0;
  const int32_t status = getMaxLength(maxLength);
  if (status < 0) return status;
  // With a target length of 1000 and an offset of 200, 800 is accepted; 801 is refused and the old
  // length stays.
  if (length > maxLength) return DPFStatusInvalidArgument;
  mLength = length;
  return 0;
}

int32_t CDPFWrappedBuffer::lock(uint8_t*& data, uint32_t& maxLength, uint32_t& currentLength) {
  data = nullptr;
  maxLength = 0;
  currentLength = 0;
  // One lock at a time: a second one gets cleared outputs and leaves the first in force.
  if (!mTarget || mLocked) return DPFStatusWrongState;
  const int32_t status = mTarget->lock(mLockedData, mLockedMaxLength, mLockedCurrentLength);
  if (status < 0) return status;
  // An offset exactly at the target's end still locks, with a maximum length of 0.
  if (mLockedCurrentLength < mOffset) {
    (void)mTarget->unlock();  // refused anyway: an offset past the target's end
    mLockedData = nullptr;
    mLockedMaxLength = mLockedCurrentLength = 0;
    return DPFStatusWrongState;
  }
  mLocked = true;
  data = mLockedData + mOffset;
  maxLength = mLockedCurrentLength - mOffset;
  currentLength = mLength;
  return 0;
}

int32_t CDPFWrappedBuffer::unlock() {
  if (!mLocked) return DPFStatusWrongState;
  const int32_t status = mTarget->unlock();
  // If the target refuses, the view stays locked and unlock can be called again.
  if (status >= 0) {
    mLocked = false;
    mLockedData = nullptr;
    mLockedMaxLength = 0;
    mLockedCurrentLength = 0;
  }
  return status;
}

}  // namespace zq
