/*
 * Runs a derived class's filter() over one profile: process() checks the sizes, locks the input,
 * takes an output buffer from the pool, lets filter() fill it and report its size, then moves the
 * buffer into the output sample. Both buffers are unlocked before the result is handed on.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_filter_operator_base.h"

#include <algorithm>

namespace zq {

ADPFProfileFilterOperatorBase::ADPFProfileFilterOperatorBase(IDPFContext* context, const char* name)
    : ADPFSensorDataFilterOperatorBase(context, name) {}

int32_t ADPFProfileFilterOperatorBase::process(const CDPFSensorProfileType& in,
                                               CDPFSensorProfileType& out) {
  // Called only on the paths that succeed, so an error return leaves out as it was.
  const auto copyHeader = [&in, &out] {
    out.mFlags = in.mFlags;
    out.mSequenceNumber = in.mSequenceNumber;
    out.mProfileIndex = in.mProfileIndex;
    out.mXOrigin = in.mXOrigin;
  };
  // An empty profile is a valid result: its header passes on with no buffer, and filter() is not
  // called.
  if (in.mWidth == 0 || in.mHeight == 0) {
    copyHeader();
    out.mWidth = 0;
    out.mHeight = 0;
    out.mBuffer.reset();
    return 0;
  }
  if (!in.mBuffer) return DPFStatusInvalidArgument;
  const uint64_t count = uint64_t{in.mWidth} * in.mHeight;
  const uint64_t bytes =
      std::max<uint64_t>(in.mWidth, static_cast<uint32_t>(mMaxWidth)) * in.mHeight * 2;
  // SSize2I holds signed 32-bit sizes and the pool takes a 32-bit byte count, so larger values are
  // refused before the casts below.
  if (in.mWidth > INT32_MAX || in.mHeight > INT32_MAX || bytes > UINT32_MAX)
    return DPFStatusInvalidArgument;
  uint8_t* inData = nullptr;
  uint32_t inMax = 0, inLength = 0;
  int32_t status = in.mBuffer->lock(inData, inMax, inLength);
  if (status < 0) return status;
  // A row the buffer does not hold is not read past its end.
  if (inLength < count * 2) {
    (void)in.mBuffer->unlock();
    return DPFStatusInvalidArgument;
  }
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPool.allocate(static_cast<uint32_t>(bytes));
  const SSize2I inSize{static_cast<int32_t>(in.mWidth), static_cast<int32_t>(in.mHeight)};
  SSize2I outSize;
  uint8_t* outData = nullptr;
  uint32_t outMax = 0, outLength = 0;
  if (buffer->lock(outData, outMax, outLength) >= 0) {
    filter(reinterpret_cast<const uint16_t*>(inData), inSize, reinterpret_cast<uint16_t*>(outData),
           outSize);
    (void)buffer->unlock();
  }
  status = in.mBuffer->unlock();
  if (status < 0) return status;
  // The length follows the size filter() reported, not the allocation: 1000 x 1 values give 2000
  // bytes, even in a buffer allocated for 2048 values.
  status = buffer->setCurrentLength(static_cast<uint32_t>(outSize.mWidth) *
                                    static_cast<uint32_t>(outSize.mHeight) * 2);
  if (status < 0) return status;
  copyHeader();
  out.mWidth = static_cast<uint32_t>(outSize.mWidth);
  out.mHeight = static_cast<uint32_t>(outSize.mHeight);
  out.mBuffer = std::move(buffer);
  return 0;
}

}  // namespace zq
