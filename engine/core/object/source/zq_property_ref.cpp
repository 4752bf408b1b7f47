/*
 * Converts text into the value of the property a CPropertyRef points to. deserializeValue chooses
 * by container: a plain property is overwritten, an array property gains one item per call.
 * Numbers are parsed at the widest width, range-checked, narrowed, and stored only if the
 * property's type code matches exactly. Failures are reported as a status.
 */
#include "zq/object/zq_property_ref.h"

#include <limits>

#include "zq/base/zq_number_text.h"
#include "zq/base/zq_string_helper.h"
#include "zq/object/zq_object.h"
#include "zq/object/zq_property_view.h"

namespace zq {

namespace {

// Base 16 only after exactly "0x" (the C conversion then skips the prefix).
int numberBase(const std::string& text) {
  // The test is case-sensitive, so "0X1F" is handed on with base 10.
  return text.size() >= 2 && text[0] == '0' && text[1] == 'x' ? 16 : 10;
}

template <class T>
TStatus loadChecked(const CPropertyRef& ref, const T& value) {
  // Dereferences the property without a null test, so callers must have ruled out an empty
  // reference.
  const CProperty* property = ref.getProperty();
  // T is deduced from the argument and must be the property's exact type; nothing is converted
  // here.
  if (!property->isType(CProperty::typeCodeOf<T>())) return StatusUnknownError;
  return property->loadValue(ref.getObject(), value) ? StatusOk : StatusUnknownError;
}

template <class T>
TStatus deserializeUnsignedIntProperty(const CPropertyRef& ref, const std::string& text) {
  const unsigned long long value = CNumberText::parseUnsigned(text.c_str(), numberBase(text));
  // Compared before the cast, which would wrap: "300" for an unsigned char exceeds 255 and fails
  // instead of storing 44. For the 64-bit type the test can never be true.
  if (value > std::numeric_limits<T>::max()) return StatusUnknownError;
  return loadChecked(ref, static_cast<T>(value));
}

template <class T>
TStatus deserializeSignedIntProperty(const CPropertyRef& ref, const std::string& text) {
  const long long value = CNumberText::parseSigned(text.c_str(), numberBase(text));
  // Both ends count: a signed char takes "-128" but refuses "-129".
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    return StatusUnknownError;
  }
  return loadChecked(ref, static_cast<T>(value));
}

}  // namespace

// Only "0" and "false" in any letter case give false; "no", "00" and empty text all give true.
bool CPropertyRef::textToBool(const std::string& text) {
  // "False" must not turn a switch on; the rest keeps "any other text is true".
  return !(text == "0" || CStringHelper::iequals(text, "false"));
}

bool CPropertyRef::isEnum() const {
  return !isEmpty() && mProperty->isType(CProperty::typeCode(CProperty::eTypeEnum));
}

TStatus CPropertyRef::deserializeValue(const std::string& text) const {
  if (isEmpty()) return StatusNoSuchProperty;
  const unsigned container = mProperty->getContainerType();
  if (container == CProperty::eContainerNone) return deserializeNonCompoundValue(text);
  // Appends, so deserializing "a" and then "b" into a string array leaves both, after any items it
  // already had.
  if (container == CProperty::eContainerArray) return deserializeArrayValue(text);
  return StatusUnknownError;
}

TStatus CPropertyRef::deserializeNonCompoundValue(const std::string& text) const {
  if (isEmpty()) return StatusNoSuchProperty;
  switch (mProperty->getValueType()) {
    case CProperty::eTypeBool:
      return loadChecked(*this, textToBool(text));
    case CProperty::eTypeUInt8:
      return deserializeUnsignedIntProperty<unsigned char>(*this, text);
    case CProperty::eTypeUInt16:
      return deserializeUnsignedIntProperty<unsigned short>(*this, text);
    case CProperty::eTypeUInt32:
      return deserializeUnsignedIntProperty<unsigned int>(*this, text);
    case CProperty::eTypeUInt64:
      return deserializeUnsignedIntProperty<unsigned long long>(*this, text);
    case CProperty::eTypeInt8:
      return deserializeSignedIntProperty<signed char>(*this, text);
    case CProperty::eTypeInt16:
      return deserializeSignedIntProperty<short>(*this, text);
    case CProperty::eTypeInt32:
      return deserializeSignedIntProperty<int>(*this, text);
    case CProperty::eTypeInt64:
      return deserializeSignedIntProperty<long long>(*this, text);
    case CProperty::eTypeFloat:
      return loadChecked(*this, CNumberText::parseFloat(text.c_str()));
    case CProperty::eTypeDouble:
      return loadChecked(*this, CNumberText::parseDouble(text.c_str()));
    case CProperty::eTypeString:
      // Strings do not pass through loadChecked, so its type test is repeated here.
      if (!mProperty->isType(CProperty::typeCode(CProperty::eTypeString))) {
        return StatusUnknownError;
      }
      return mProperty->loadValue(mObject, text) ? StatusOk : StatusUnknownError;
    case CProperty::eTypeEnum:
      // Enum text goes through the view, which works with entry names rather than numbers.
      return CEnumPropertyView(*this).loadValue(text) ? StatusOk : StatusUnknownError;
    default:
      return StatusUnknownError;
  }
}

TStatus CPropertyRef::deserializeArrayValue(const std::string& text) const {
  if (isEmpty()) return StatusNoSuchProperty;
  switch (mProperty->getValueType()) {
    case CProperty::eTypeBool:
      return mProperty->addArrayItem<std::vector<bool>>(mObject, textToBool(text))
                 ? StatusOk
                 : StatusUnknownError;
    case CProperty::eTypeString:
      return mProperty->addArrayItem<std::vector<std::string>>(mObject, text) ? StatusOk
                                                                              : StatusUnknownError;
    // Text can be appended only to bool and string arrays; other element types are refused.
    default:
      return StatusUnknownError;
  }
}

}  // namespace zq
