#include "zq/serial/json/zq_json_value_reader.h"

namespace zq {

namespace {

// Large enough for lists of some ten thousand numbers; a larger stack is given back.
constexpr size_t sKeptStackCapacity = 16384;

thread_local std::vector<CJsonValue> tSpareStack;

}  // namespace

TStatus CJsonValueReader::parse(AStream* stream, CJsonValue& value) {
  CJsonValueReader reader(value);
  // A parse inside a parse on this thread finds the spare taken and starts empty.
  reader.mStack.swap(tSpareStack);
  const TStatus status = CJsonReader::parse(stream, &reader);
  if (ZQ_FAILED(status)) value = CJsonValue(CJsonValue::eNull);
  reader.mStack.clear();
  if (reader.mStack.capacity() <= sKeptStackCapacity &&
      reader.mStack.capacity() > tSpareStack.capacity()) {
    reader.mStack.swap(tSpareStack);
  }
  return status;
}

TStatus CJsonValueReader::onStartObject() {
  mOpen.push_back(mStack.size());
  mStack.push_back(CJsonValue::createObject());
  return StatusOk;
}

TStatus CJsonValueReader::onEndObject() {
  if (mOpen.empty()) return StatusSyntaxError;
  mOpen.pop_back();
  return closeValue();
}

TStatus CJsonValueReader::onStartArray() {
  mOpen.push_back(mStack.size());
  mStack.push_back(CJsonValue::createArray());
  return StatusOk;
}

TStatus CJsonValueReader::onEndArray() {
  if (mOpen.empty()) return StatusSyntaxError;
  const size_t start = mOpen.back();
  CJsonValue::TArray& items = *mStack[start].mArray;
  items.reserve(mStack.size() - start - 1);
  for (size_t i = start + 1; i < mStack.size(); ++i) items.push_back(std::move(mStack[i]));
  mStack.erase(mStack.begin() + static_cast<std::ptrdiff_t>(start) + 1, mStack.end());
  mOpen.pop_back();
  return closeValue();
}

TStatus CJsonValueReader::onKey(const char* text, unsigned int length) {
  if (mOpen.empty()) return StatusSyntaxError;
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

// The value on top of the stack is complete: it becomes the result, a member of the open
// object, or stays where it is as an item of the open array.
TStatus CJsonValueReader::closeValue() {
  if (mStack.empty()) return StatusSyntaxError;
  if (mOpen.empty()) {
    mValue = std::move(mStack.back());
    mStack.pop_back();
    return StatusOk;
  }
  CJsonValue& parent = mStack[mOpen.back()];
  if (parent.mArray) return StatusOk;
  if (!parent.mObject) return StatusSyntaxError;
  if (mKeys.empty()) return StatusWrongState;
  // A later member with the same key is dropped.
  parent.addObjectProperty(std::move(mKeys.back()), std::move(mStack.back()));
  mKeys.pop_back();
  mStack.pop_back();
  return StatusOk;
}

}  // namespace zq
