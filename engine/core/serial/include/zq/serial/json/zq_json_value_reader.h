#pragma once
// Builds a CJsonValue tree from the events of CJsonReader. One parse runs on
// one thread; the result value belongs to the caller.

#include <cstddef>
#include <string>
#include <vector>

#include "zq/serial/json/zq_json_reader.h"
#include "zq/serial/json/zq_json_value.h"

namespace zq {

class CJsonValueReader : private CJsonReader::IEventHandler {
 public:
  // One JSON value from the stream into value; on failure value is null and
  // nothing built before the failure remains.
  ZQ_NODISCARD static TStatus parse(AStream* stream, CJsonValue& value);

  explicit CJsonValueReader(CJsonValue& value) : mValue(value) {}

 private:
  ZQ_NODISCARD TStatus onStartObject() override;
  ZQ_NODISCARD TStatus onEndObject() override;
  ZQ_NODISCARD TStatus onStartArray() override;
  ZQ_NODISCARD TStatus onEndArray() override;
  ZQ_NODISCARD TStatus onKey(const char* text, unsigned int length) override;
  ZQ_NODISCARD TStatus onStartStringValue() override;
  ZQ_NODISCARD TStatus onStringValuePart(const char* text, unsigned int length) override;
  ZQ_NODISCARD TStatus onEndStringValue() override;
  ZQ_NODISCARD TStatus onNumericValue(double value) override;
  ZQ_NODISCARD TStatus onBooleanValue(bool value) override;
  ZQ_NODISCARD TStatus onNullValue() override;
  void onParseError(unsigned long long position, const char* message) override;

  ZQ_NODISCARD TStatus pushAndClose(CJsonValue&& value);
  ZQ_NODISCARD TStatus closeValue();

  CJsonValue& mValue;
  // The open containers and, above an open array, its items so far: an array is
  // built at its end with room for exactly its items. Kept per thread between
  // parses, so that a long list does not ask the system for memory every time.
  std::vector<CJsonValue> mStack;
  // Where the open containers stand in mStack.
  std::vector<size_t> mOpen;
  std::vector<std::string> mKeys;
  std::string mString;
};

}  // namespace zq
