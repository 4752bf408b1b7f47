#pragma once
// Builds a CJsonValue tree from the events of CJsonReader. One parse runs on
// one thread; the result value belongs to the caller.

#include <string>
#include <vector>

#include "zq/serial/json/zq_json_reader.h"
#include "zq/serial/json/zq_json_value.h"

namespace zq {

class CJsonValueReader : private CJsonReader::IEventHandler {
 public:
  // One JSON value from the stream into value; on failure value is null and
  // nothing built before the failure remains.
  static TStatus parse(AStream* stream, CJsonValue& value);

  explicit CJsonValueReader(CJsonValue& value) : mValue(value) {}

 private:
  TStatus onStartObject() override;
  TStatus onEndObject() override;
  TStatus onStartArray() override;
  TStatus onEndArray() override;
  TStatus onKey(const char* text, unsigned int length) override;
  TStatus onStartStringValue() override;
  TStatus onStringValuePart(const char* text, unsigned int length) override;
  TStatus onEndStringValue() override;
  TStatus onNumericValue(double value) override;
  TStatus onBooleanValue(bool value) override;
  TStatus onNullValue() override;
  void onParseError(unsigned long long position, const char* message) override;

  TStatus pushAndClose(CJsonValue&& value);
  TStatus closeValue();

  CJsonValue& mValue;
  std::vector<CJsonValue> mStack;
  std::vector<std::string> mKeys;
  std::string mString;
};

}  // namespace zq
