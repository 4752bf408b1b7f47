#pragma once
// A view of length bytes at an offset into another buffer, which it keeps alive. Locking it
// locks the target; a second lock without an unlock is refused. Not thread-safe: one user at
// a time, as every buffer.

#include "zq/data_processing/zq_dpf_buffer.h"
#include "zq/data_processing/zq_dpf_shared_ptr.h"

namespace zq {

class CDPFWrappedBuffer : public IDPFBuffer {
 public:
  CDPFWrappedBuffer() = default;
  CDPFWrappedBuffer(const CDPFSharedPtr<IDPFBuffer>& target, uint32_t offset, uint32_t length) {
    validate(target, offset, length);
  }

  void validate(const CDPFSharedPtr<IDPFBuffer>& target, uint32_t offset, uint32_t length);
  void invalidate() override;

  int32_t setCurrentLength(uint32_t length) override;
  int32_t getCurrentLength(uint32_t& length) const override;
  int32_t getMaxLength(uint32_t& length) const override;
  int32_t lock(uint8_t*& data, uint32_t& maxLength, uint32_t& currentLength) override;
  int32_t unlock() override;

 private:
  uint32_t mOffset = 0;
  uint32_t mLength = 0;
  CDPFSharedPtr<IDPFBuffer> mTarget;
  bool mLocked = false;
  uint8_t* mLockedData = nullptr;
  uint32_t mLockedMaxLength = 0;
  uint32_t mLockedCurrentLength = 0;
};

}  // namespace zq
