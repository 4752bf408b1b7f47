#pragma once
// The bytes a sample describes, shared by reference: a reader or writer locks the buffer,
// works on the bytes and unlocks it; lengths are byte counts. A buffer is written only
// before it is shared and read only afterwards, so implementations hold no lock.

#include <cstdint>

#include "zq/data_processing/zq_dpf_ref_object.h"

namespace zq {

class IDPFBuffer : public CDPFRefObject {
 public:
  virtual int32_t setCurrentLength(uint32_t length) = 0;
  virtual int32_t getCurrentLength(uint32_t& length) const = 0;
  virtual int32_t getMaxLength(uint32_t& length) const = 0;
  virtual int32_t lock(uint8_t*& data, uint32_t& maxLength, uint32_t& currentLength) = 0;
  virtual int32_t unlock() = 0;
};

}  // namespace zq
