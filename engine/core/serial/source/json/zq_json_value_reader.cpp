#include "zq/serial/json/zq_json_value_reader.h"

namespace zq {

TStatus CJsonValueReader::parse(AStream* stream, CJsonValue& value) {
  CJsonValueReader reader(value);
  const TStatus status = CJsonReader::parse(stream, &reader);
  if (ZQ_FAILED(status)) value = CJsonValue(CJsonValue::eNull);
  return status;
}

TStatus CJsonValueReader::onStartObject() {
  mStack.push_back(CJsonValue::createObject());
  return StatusOk;
}

TStatus CJsonValueReader::onEndObject() { return closeValue(); }

TStatus CJsonValueReader::onStartArray() {
  mStack.push_back(CJsonValue::createArray());
  return StatusOk;
}

TStatus CJsonValueReader::onEndArray() { return closeValue(); }

TStatus CJsonValueReader::onKey(const char* text, unsigned int length) {
  if (mStack.empty()) return StatusSyntaxError;
  mKeys.emplace_back(text, length);
  return StatusOk;
}

TStatus CJsonValueReader::onStartStringValue() {
  mString.clear();
  return StatusOk;
}

TStatus CJsonValueReader::onStringValuePart(const char* text, unsigned int length) {
  mString.append(text, length);
  return StatusOk;
}

TStatus CJsonValueReader::onEndStringValue() {
  return pushAndClose(CJsonValue(std::move(mString)));
}

TStatus CJsonValueReader::onNumericValue(double value) { return pushAndClose(CJsonValue(value)); }

TStatus CJsonValueReader::onBooleanValue(bool value) { return pushAndClose(CJsonValue(value)); }

TStatus CJsonValueReader::onNullValue() { return pushAndClose(CJsonValue(CJsonValue::eNull)); }

void CJsonValueReader::onParseError(unsigned long long /*position*/, const char* /*message*/) {}

TStatus CJsonValueReader::pushAndClose(CJsonValue&& value) {
  mStack.push_back(std::move(value));
  return closeValue();
}

TStatus CJsonValueReader::closeValue() {
  if (mStack.empty()) return StatusSyntaxError;
  CJsonValue& innermost = mStack.back();
  if (mStack.size() == 1) {
    mValue = std::move(innermost);
  } else {
    CJsonValue& parent = mStack[mStack.size() - 2];
    if (parent.mObject) {
      if (mKeys.empty()) return StatusWrongState;
      // A later member with the same key is dropped.
      parent.addObjectProperty(std::move(mKeys.back()), std::move(innermost));
      mKeys.pop_back();
    } else if (parent.mArray) {
      parent.addArrayItem(std::move(innermost));
    } else {
      return StatusSyntaxError;
    }
  }
  mStack.pop_back();
  return StatusOk;
}

}  // namespace zq
