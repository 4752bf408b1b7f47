/*
 * Holds one JSON value of a tree: mType names the kind, and objects and arrays keep their children
 * in owned containers that only createObject and createArray allocate.
 */
#include "zq/serial/json/zq_json_value.h"

#include <utility>

namespace zq {

CJsonValue& CJsonValue::operator=(CJsonValue&& other) noexcept {
  if (this != &other) {
    mType = std::exchange(other.mType, eNull);
    mObject = std::move(other.mObject);
    mArray = std::move(other.mArray);
    mString = std::move(other.mString);
    // A moved-from string has unspecified content; clearing it leaves the source a plain null.
    other.mString.clear();
    mNumber = std::exchange(other.mNumber, 0.0);
    mBoolean = std::exchange(other.mBoolean, false);
  }
  return *this;
}

CJsonValue CJsonValue::createObject() {
  CJsonValue value(eObject);
  value.mObject = std::make_unique<TObject>();
  return value;
}

CJsonValue CJsonValue::createArray() {
  CJsonValue value(eArray);
  value.mArray = std::make_unique<TArray>();
  return value;
}

// Returns false without an object container or for a key already present, whose first value stays.
bool CJsonValue::addObjectProperty(std::string&& key, CJsonValue&& value) {
  if (!mObject) return false;
  return mObject->try_emplace(std::move(key), std::move(value)).second;
}

void CJsonValue::addArrayItem(CJsonValue&& value) {
  // Does nothing unless the value was made by createArray.
  if (!mArray) return;
  // Fewer reallocations (each moves every item) for the usual short arrays.
  if (mArray->capacity() == 0) mArray->reserve(8);
  mArray->push_back(std::move(value));
}

const CJsonValue* CJsonValue::findMember(const std::string& key) const {
  if (!mObject) return nullptr;
  const TObject::const_iterator it = mObject->find(key);
  return it != mObject->end() ? &it->second : nullptr;
}

}  // namespace zq
