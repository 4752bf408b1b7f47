/*
 * Writes an object as a fixed sequence of begin, content and end steps, and stops at the first
 * step that fails. Formatted text passes through writeString into a buffer of limited size and
 * from there through writeBytes to mStream.
 */
#include "zq/serial/zq_object_writer_base.h"

#include <cstdio>

#include "zq/log/zq_log.h"
#include "zq/object/zq_object.h"

namespace zq {

TStatus CObjectWriterBase::serialize(const CObject* object) {
  if (object == nullptr) return StatusInvalidArgument;
  ZQ_RETURN_IF_FAILED(writeHeader());
  ZQ_RETURN_IF_FAILED(writeObject(object));
  return writeFooter();
}

TStatus CObjectWriterBase::writeObject(const CObject* object) {
  // Null is written as a value here, whereas serialize refuses it as the root.
  if (object == nullptr) return writeNullObject();
  ZQ_RETURN_IF_FAILED(writeObjectBegin(object));
  ZQ_RETURN_IF_FAILED(writePropertiesBegin(object));
  ZQ_RETURN_IF_FAILED(writeProperties(object));
  ZQ_RETURN_IF_FAILED(writePropertiesEnd(object));
  return writeObjectEnd(object);
}

TStatus CObjectWriterBase::writeProperties(const CObject* object) {
  for (CObject::CPropertyPosition it = object->begin(); it != object->end(); ++it) {
    ZQ_RETURN_IF_FAILED(writeProperty(object->getProperty(it.getIndex())));
  }
  return StatusOk;
}

TStatus CObjectWriterBase::writeProperty(const CPropertyRef& property) {
  ZQ_CHECK_RETURN(property.isEmpty(), StatusWrongState);
  ZQ_RETURN_IF_FAILED(writePropertyBegin(property));
  ZQ_RETURN_IF_FAILED(writePropertyValue(property));
  return writePropertyEnd(property);
}

TStatus CObjectWriterBase::writeString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Overload resolution prefers the va_list version to the ellipsis, so this does not call itself.
  const TStatus status = writeString(format, arguments);
  va_end(arguments);
  return status;
}

TStatus CObjectWriterBase::writeString(const char* format, va_list arguments) {
  if (format == nullptr) return StatusInvalidArgument;
  char buffer[sStringCapacity];
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  if (length < 0) return StatusUnknownError;
  // vsnprintf returns the full length without the terminator, so a length equal to the buffer size
  // already means lost text. Text that is too long is refused whole, not written in part.
  if (static_cast<unsigned>(length) >= sizeof(buffer)) return StatusTooLong;
  return writeBytes(buffer, static_cast<unsigned>(length));
}

TStatus CObjectWriterBase::writeBytes(const char* data, unsigned length) {
  if (length == 0) return StatusOk;
  unsigned written = 0;
  const TStatus status = mStream->writeAll(data, length, written);
  if (ZQ_FAILED(status)) return status;
  // A stream that reports success but took fewer bytes still counts as a failure.
  return written == length ? StatusOk : StatusUnknownError;
}

}  // namespace zq
