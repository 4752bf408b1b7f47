#pragma once
// Interface of the writers that serialise a described object to a stream.
// A writer is used by one thread for one document.

#include "zq/base/zq_status.h"

namespace zq {

class CObject;

class IObjectWriter {
 public:
  virtual ~IObjectWriter() = default;
  ZQ_NODISCARD virtual TStatus serialize(const CObject* object) = 0;
};

}  // namespace zq
