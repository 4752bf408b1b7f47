#pragma once
// Interface of the readers that build a described object from a stream.
// A reader is used by one thread for one document.

#include "zq/base/zq_status.h"

namespace zq {

class CObject;

class IObjectReader {
 public:
  virtual ~IObjectReader() = default;
  // object receives a new object the caller owns, or null on failure.
  ZQ_NODISCARD virtual TStatus deserialize(CObject*& object) = 0;
};

}  // namespace zq
