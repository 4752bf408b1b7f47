/*
 * Applies a parsed JSON tree to an existing described object. deserialize looks up a property for
 * each member through the mapper and passes it on by container and value type, down to templates
 * that convert the value and store it. Embedded objects and array items that are objects lead back
 * to deserialize. getClassDesc chooses the class of new array items. The first failure stops the
 * work, and what was stored before it stays in the object.
 */
#include "zq/serial/json/zq_json_value_object_deserializer.h"

#include <cmath>
#include <limits>
#include <memory>

#include "zq/object/zq_property_view.h"

namespace zq {

namespace {

// A number for an integer property, rounded half away from zero: the low end
// of the range is checked on the number as read (-0.4 fails for unsigned
// targets), the high end on the rounded number (255.4 gives 255, 255.5 fails).
template <class T>
bool toInteger(const CJsonValue& value, T& out) {
  if (value.mType != CJsonValue::eNumber) return false;
  const double number = value.mNumber;
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  const double high = static_cast<double>(std::numeric_limits<T>::max());
  // Written as a negated comparison so that NaN fails as well.
  if (!(number >= low)) return false;
  const double rounded = std::round(number);
  if (!(rounded <= high)) return false;
  // The largest 64-bit maxima are 2^63 and 2^64 as doubles, one past the
  // integer range: those store the maximum.
  out = rounded >= high ? std::numeric_limits<T>::max() : static_cast<T>(rounded);
  return true;
}

// Converts a JSON value to a property value of type T; false when it does not fit.
template <class T>
bool convert(const CJsonValue& value, T& out) {
  // There is no conversion between JSON kinds: the number 1 is no bool and the string "1" is no
  // number. The type bool needs its own branch, or it would end up in toInteger.
  if constexpr (std::is_same_v<T, bool>) {
    if (value.mType != CJsonValue::eBoolean) return false;
    out = value.mBoolean;
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (value.mType != CJsonValue::eString) return false;
    out = value.mString;
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    if (value.mType != CJsonValue::eNumber) return false;
    const double limit = static_cast<double>(std::numeric_limits<float>::max());
    // Casting a double outside the range of float is undefined, so it is refused first. NaN fails
    // both comparisons and is refused too.
    if (!(value.mNumber >= -limit && value.mNumber <= limit)) return false;
    out = static_cast<float>(value.mNumber);
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    if (value.mType != CJsonValue::eNumber) return false;
    out = value.mNumber;
    return true;
  } else {
    return toInteger(value, out);
  }
}

// Converts first and stores only on success, so a value that does not fit leaves the property as
// it was.
template <class T>
TStatus loadScalar(const CPropertyRef& ref, const CJsonValue& value) {
  T converted{};
  if (!convert(value, converted)) return StatusUnknownError;
  return ref.getProperty()->loadValue(ref.getObject(), converted) ? StatusOk : StatusUnknownError;
}

// Replaces the element at index, or appends it.
template <class T>
TStatus storeArrayItem(const CPropertyRef& ref, unsigned index, const CJsonValue& value) {
  T converted{};
  // Conversion comes before the array is touched, so a bad item changes nothing.
  if (!convert(value, converted)) return StatusUnknownError;
  std::vector<T>* items = ref.getProperty()->getArray<std::vector<T>>(ref.getObject());
  if (items == nullptr) return StatusUnknownError;
  // An index past the end appends, whatever its distance. Callers count up from 0, so an appended
  // item still lands at its own index.
  if (index < items->size()) {
    (*items)[index] = converted;
  } else {
    items->push_back(converted);
  }
  return StatusOk;
}

}  // namespace

// Both the root and nested objects come through here. The value must be a JSON object and the
// target must exist; nothing is constructed at this level.
TStatus CJsonValueObjectDeserializer::deserialize(const CJsonValue& value, CObject* object,
                                                  const IPropertyMapper* mapper) {
  if (object == nullptr || mapper == nullptr || value.mType != CJsonValue::eObject ||
      !value.mObject) {
    return StatusInvalidArgument;
  }
  for (const CJsonValue::TObject::value_type& member : *value.mObject) {
    CPropertyRef ref = mapper->getPropertyByKey(object, member.first);
    // Keys without a property are skipped, not refused. That includes "_meta", unless the mapper
    // finds a property for it.
    if (ref.isEmpty()) continue;
    const TStatus status = setPropertyValue(ref, member.second, mapper);
    if (ZQ_FAILED(status)) return status;
  }
  return StatusOk;
}

// Chooses between single value and array by the property's container, not by the kind of the JSON
// value; setArrayPropertyValue deals with a lone value itself.
TStatus CJsonValueObjectDeserializer::setPropertyValue(CPropertyRef& property,
                                                       const CJsonValue& value,
                                                       const IPropertyMapper* mapper) {
  switch (property.getProperty()->getContainerType()) {
    case CProperty::eContainerNone:
      return setNonCompoundPropertyValue(property, value, mapper);
    case CProperty::eContainerArray:
      return setArrayPropertyValue(property, value, mapper);
    default:
      return StatusUnknownError;
  }
}

// The property's value type decides which JSON kind is accepted. A mismatch gives
// StatusUnknownError, which ends the whole deserialization.
TStatus CJsonValueObjectDeserializer::setNonCompoundPropertyValue(CPropertyRef& property,
                                                                  const CJsonValue& value,
                                                                  const IPropertyMapper* mapper) {
  switch (property.getProperty()->getValueType()) {
    case CProperty::eTypeBool:
      return loadScalar<bool>(property, value);
    case CProperty::eTypeUInt8:
      return loadScalar<unsigned char>(property, value);
    case CProperty::eTypeInt8:
      return loadScalar<signed char>(property, value);
    case CProperty::eTypeUInt16:
      return loadScalar<unsigned short>(property, value);
    case CProperty::eTypeInt16:
      return loadScalar<short>(property, value);
    case CProperty::eTypeUInt32:
      return loadScalar<unsigned int>(property, value);
    case CProperty::eTypeInt32:
      return loadScalar<int>(property, value);
    case CProperty::eTypeUInt64:
      return loadScalar<unsigned long long>(property, value);
    case CProperty::eTypeInt64:
      return loadScalar<long long>(property, value);
    case CProperty::eTypeFloat:
      return loadScalar<float>(property, value);
    case CProperty::eTypeDouble:
      return loadScalar<double>(property, value);
    case CProperty::eTypeString: {
      if (value.mType != CJsonValue::eString) return StatusUnknownError;
      const CProperty* p = property.getProperty();
      // The string is passed on directly; loadScalar would first copy it into a local.
      return p->loadValue(property.getObject(), value.mString) ? StatusOk : StatusUnknownError;
    }
    case CProperty::eTypeEnum:
      if (value.mType != CJsonValue::eString) return StatusUnknownError;
      // Enums are given by name; a JSON number is refused by the check above.
      return CEnumPropertyView(property).loadValue(value.mString) ? StatusOk : StatusUnknownError;
    // The member already exists inside its owner and is filled in place, so members missing from
    // the document keep their values.
    case CProperty::eTypeObject: {
      if (value.mType != CJsonValue::eObject) return StatusUnknownError;
      CObject* member = nullptr;
      if (!CObjectPropertyView(property).getValue(member)) return StatusUnknownError;
      return deserialize(value, member, mapper);
    }
    default:
      return StatusUnknownError;
  }
}

TStatus CJsonValueObjectDeserializer::setArrayPropertyValue(CPropertyRef& property,
                                                            const CJsonValue& value,
                                                            const IPropertyMapper* mapper) {
  if (value.mType != CJsonValue::eArray || !value.mArray) {
    // A lone value stands for an array of one element, the form writeArrayProperty produces for
    // unwrapped arrays.
    return setArrayPropertyItemValue(property, 0, value, mapper);
  }
  unsigned index = 0;
  // Items overwrite existing elements by position and the array is not cleared first: [7] applied
  // to 1, 2, 3 gives 7, 2, 3. An empty JSON array changes nothing.
  for (const CJsonValue& item : *value.mArray) {
    const TStatus status = setArrayPropertyItemValue(property, index++, item, mapper);
    if (ZQ_FAILED(status)) return status;
  }
  return StatusOk;
}

// Stores one item at index, replacing the element there or appending. Objects differ from the
// other types: an existing one is updated in place, a new one is built and filled before the array
// takes it.
TStatus CJsonValueObjectDeserializer::setArrayPropertyItemValue(CPropertyRef& property,
                                                                unsigned int index,
                                                                const CJsonValue& value,
                                                                const IPropertyMapper* mapper) {
  const CProperty* p = property.getProperty();
  const unsigned valueType = p->getValueType();
  // The switch below picks the vector type from the value type alone, so the property must first
  // be confirmed as the array form of that type.
  if (!p->isType(CProperty::typeCode(static_cast<CProperty::EBasicType>(valueType), true))) {
    return StatusUnknownError;
  }
  switch (valueType) {
    case CProperty::eTypeBool:
      return storeArrayItem<bool>(property, index, value);
    case CProperty::eTypeUInt8:
      return storeArrayItem<unsigned char>(property, index, value);
    case CProperty::eTypeInt8:
      return storeArrayItem<signed char>(property, index, value);
    case CProperty::eTypeUInt16:
      return storeArrayItem<unsigned short>(property, index, value);
    case CProperty::eTypeInt16:
      return storeArrayItem<short>(property, index, value);
    case CProperty::eTypeUInt32:
      return storeArrayItem<unsigned int>(property, index, value);
    case CProperty::eTypeInt32:
      return storeArrayItem<int>(property, index, value);
    case CProperty::eTypeUInt64:
      return storeArrayItem<unsigned long long>(property, index, value);
    case CProperty::eTypeInt64:
      return storeArrayItem<long long>(property, index, value);
    case CProperty::eTypeFloat:
      return storeArrayItem<float>(property, index, value);
    case CProperty::eTypeDouble:
      return storeArrayItem<double>(property, index, value);
    case CProperty::eTypeString:
      return storeArrayItem<std::string>(property, index, value);
    case CProperty::eTypeEnum: {
      if (value.mType != CJsonValue::eString) return StatusUnknownError;
      CEnumArrayPropertyView view(property);
      unsigned size = 0;
      if (!view.getSize(size)) return StatusUnknownError;
      const bool stored =
          index < size ? view.setItem(index, value.mString) : view.addItem(value.mString);
      return stored ? StatusOk : StatusUnknownError;
    }
    case CProperty::eTypeObjectPtr: {
      if (value.mType != CJsonValue::eObject) return StatusUnknownError;
      std::vector<CObject*>* items = p->getArray<std::vector<CObject*>>(property.getObject());
      if (items == nullptr) return StatusUnknownError;
      // The object keeps its identity and class; a "_meta" in the item is not consulted on this
      // path. A null element falls through and is filled with a new object.
      if (index < items->size() && (*items)[index] != nullptr) {
        return deserialize(value, (*items)[index], mapper);
      }
      const CClassDesc* classDesc = nullptr;
      const TStatus classStatus = getClassDesc(property, value, classDesc);
      if (ZQ_FAILED(classStatus)) return classStatus;
      // "_meta" without a class: the element class.
      if (classDesc == nullptr) classDesc = p->getClassDesc();
      if (classDesc == nullptr) return StatusNoObjectConstructed;
      // Owned here until it is completely filled. If a member fails, the half-filled object is
      // deleted and the array still has its old contents.
      std::unique_ptr<CObject> item(classDesc->construct());
      if (!item) return StatusNoObjectConstructed;
      const TStatus status = deserialize(value, item.get(), mapper);
      if (ZQ_FAILED(status)) return status;
      // Only a null element can be overwritten here, since others were updated in place above, so
      // no object is lost. From release() on, the array holds the pointer.
      if (index < items->size()) {
        (*items)[index] = item.release();
      } else {
        items->push_back(item.release());
      }
      return StatusOk;
    }
    default:
      return StatusUnknownError;
  }
}

// Finds the class for a new array item. Without "_meta" it is the property's own class; with one
// that names a class, that class, if it is registered and derives from the property's. A "_meta"
// without a class name gives StatusOk and a null classDesc, so the caller has to supply a
// fallback.
TStatus getClassDesc(const CPropertyRef& property, const CJsonValue& item,
                     const CClassDesc*& classDesc) {
  classDesc = nullptr;
  // An empty property has no class, so the result can be null without "_meta" as well.
  const CClassDesc* base = property.isEmpty() ? nullptr : property.getProperty()->getClassDesc();
  if (!item.mObject) return StatusInvalidArgument;
  const CJsonValue* meta = item.findMember(CJsonValueObjectDeserializer::sMetaKey);
  if (meta == nullptr) {
    classDesc = base;
    return StatusOk;
  }
  // A "_meta" of the wrong kind is an error instead of being ignored, as is a class name that is
  // not a string.
  if (meta->mType != CJsonValue::eObject || !meta->mObject) return StatusTypeMismatch;
  const CJsonValue* className = meta->findMember(CJsonValueObjectDeserializer::sClassKey);
  if (className == nullptr) return StatusOk;
  if (className->mType != CJsonValue::eString) return StatusTypeMismatch;
  const CClassDesc* named = CClassDB::findByName(className->mString.c_str());
  // The name comes from the document, so it may be unknown to CClassDB; this gets its own status,
  // distinct from a class that exists but does not fit.
  if (named == nullptr) return StatusClassNotRegistered;
  // The array's users expect objects of the property's class. Without this check a document could
  // put an unrelated registered class into it.
  if (!named->isKindOf(base)) return StatusTypeMismatch;
  classDesc = named;
  return StatusOk;
}

}  // namespace zq
