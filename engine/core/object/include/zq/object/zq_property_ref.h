#pragma once
// An object paired with one of its properties, and the conversion of text
// into that property's value. Borrows both; not thread-safe (the owner of the
// object serialises access to it).

#include <string>

#include "zq/base/zq_status.h"

namespace zq {

class CObject;
class CProperty;

class CPropertyRef {
 public:
  CPropertyRef() = default;
  CPropertyRef(CObject* object, const CProperty* property) : mObject(object), mProperty(property) {}

  CObject* getObject() const { return mObject; }
  const CProperty* getProperty() const { return mProperty; }
  bool isEmpty() const { return mObject == nullptr || mProperty == nullptr; }
  bool isEnum() const;

  // Loads the text into the property (the read-only flag is ignored): StatusNoSuchProperty
  // for an empty reference, StatusUnknownError when the type or the text is unusable.
  // Array properties of bools or strings gain one item per call.
  ZQ_NODISCARD TStatus deserializeValue(const std::string& text) const;
  ZQ_NODISCARD TStatus deserializeNonCompoundValue(const std::string& text) const;
  ZQ_NODISCARD TStatus deserializeArrayValue(const std::string& text) const;

  // The boolean a text stands for: "0" and "false" in any case are false.
  static bool textToBool(const std::string& text);

 private:
  CObject* mObject = nullptr;
  const CProperty* mProperty = nullptr;
};

}  // namespace zq
