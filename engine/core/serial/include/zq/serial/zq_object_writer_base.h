#pragma once
// Walks a described object and its properties (ancestors' first) and calls a
// fixed sequence of overridable hooks that produce the text; stops at the
// first failure. A writer is used by one thread for one document.

#include <cstdarg>

#include "zq/base/io/zq_stream.h"
#include "zq/object/zq_property_ref.h"
#include "zq/serial/zq_object_writer.h"

namespace zq {

class CObjectWriterBase : public IObjectWriter {
 public:
  static constexpr unsigned sStringCapacity = 1024;
  static constexpr unsigned sIdentSize = 2;

  explicit CObjectWriterBase(AStream* stream) : mStream(stream) {}

  // StatusInvalidArgument for a null object; header, object, footer.
  ZQ_NODISCARD TStatus serialize(const CObject* object) override;

  ZQ_NODISCARD virtual TStatus writeHeader() { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writeFooter() { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writeNullObject() { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writeObjectBegin(const CObject*) { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writeObjectEnd(const CObject*) { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writePropertiesBegin(const CObject*) { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writePropertiesEnd(const CObject*) { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writePropertyBegin(const CPropertyRef&) { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writePropertyEnd(const CPropertyRef&) { return StatusOk; }
  ZQ_NODISCARD virtual TStatus writePropertyValue(const CPropertyRef&) { return StatusOk; }

  ZQ_NODISCARD TStatus writeObject(const CObject* object);
  ZQ_NODISCARD TStatus writeProperties(const CObject* object);
  ZQ_NODISCARD TStatus writeProperty(const CPropertyRef& property);
  // printf-style into a buffer of sStringCapacity bytes; a text that does not
  // fit is refused (StatusTooLong) rather than cut.
  ZQ_NODISCARD TStatus writeString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ZQ_NODISCARD TStatus writeString(const char* format, va_list arguments);
  // The bytes as they are; a short write gives StatusUnknownError.
  ZQ_NODISCARD TStatus writeBytes(const char* data, unsigned length);

 protected:
  AStream* mStream;
  unsigned mIndent = 0;
};

}  // namespace zq
