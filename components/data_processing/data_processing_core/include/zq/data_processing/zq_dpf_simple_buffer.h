#pragma once
// An owned, growable block of bytes: validate(size) grows it (zero-filled, old bytes gone)
// and never shrinks it. One writer (its producer) before it is shared, readers afterwards.

#include <memory>

#include "zq/data_processing/zq_dpf_buffer.h"

namespace zq {

class CDPFSimpleBuffer : public IDPFBuffer {
 public:
  explicit CDPFSimpleBuffer(uint32_t size = 0) { validate(size); }

  void validate(uint32_t size);
  void invalidate() override { mCurrentLength = 0; }

  int32_t setCurrentLength(uint32_t length) override;
  int32_t getCurrentLength(uint32_t& length) const override;
  int32_t getMaxLength(uint32_t& length) const override;
  int32_t lock(uint8_t*& data, uint32_t& maxLength, uint32_t& currentLength) override;
  int32_t unlock() override { return 0; }

 private:
  uint32_t mCapacity = 0;
  uint32_t mCurrentLength = 0;
  std::unique_ptr<uint8_t[]> mStorage;
};

}  // namespace zq
