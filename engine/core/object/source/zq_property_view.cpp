/*
 * Gives typed access to enum, object and enum-array properties on top of CPropertyRef. Each method
 * rules out an empty reference and then forwards to the CProperty with the referenced object. Enum
 * array items cross this interface as names: makeValue turns a name into a CEnumBase before a
 * write, and getItem turns one back into text.
 */
#include "zq/object/zq_property_view.h"

namespace zq {

bool CEnumPropertyView::getValue(std::string& name) const {
  return !CPropertyRef::isEmpty() && getProperty()->getValue(getObject(), name);
}

bool CEnumPropertyView::setValue(const std::string& name) const {
  return !CPropertyRef::isEmpty() && getProperty()->setValue(getObject(), name);
}

bool CEnumPropertyView::loadValue(const std::string& name) const {
  return !CPropertyRef::isEmpty() && getProperty()->loadValue(getObject(), name);
}

bool CObjectPropertyView::getValue(CObject*& object) const {
  if (CPropertyRef::isEmpty()) return false;
  // Cleared before the read, so a failed read leaves null; with an empty reference the caller's
  // pointer stays untouched.
  object = nullptr;
  return getProperty()->getObjectValueInternal<CObject>(getObject(), object);
}

bool CObjectPropertyView::setValue(CObject const* /*object*/) const { return false; }

bool CEnumArrayPropertyView::getSize(unsigned& size) const {
  // The qualified name is needed because isEmpty(bool&) in this class hides the base version.
  return !CPropertyRef::isEmpty() && getProperty()->getArraySize(getObject(), size);
}

bool CEnumArrayPropertyView::isEmpty(bool& empty) const {
  empty = false;
  unsigned size = 0;
  const bool result = getSize(size);
  // When getSize fails, size is still 0 and empty becomes true, so check the result before
  // trusting it.
  empty = size == 0;
  return result;
}

bool CEnumArrayPropertyView::clear() const {
  return !CPropertyRef::isEmpty() && getProperty()->clearArray(getObject());
}

bool CEnumArrayPropertyView::removeItem(unsigned index) const {
  return !CPropertyRef::isEmpty() && getProperty()->removeArrayItem(getObject(), index);
}

bool CEnumArrayPropertyView::getItem(unsigned index, std::string& name) const {
  if (CPropertyRef::isEmpty()) return false;
  CEnumBase item;
  if (!getProperty()->getArrayItem<std::vector<CEnumBase>>(getObject(), index, item)) return false;
  // Also false when the stored number matches no entry, even though the item exists.
  return item.toString(name);
}

bool CEnumArrayPropertyView::makeValue(const std::string& name, CEnumBase& value) const {
  // Does not test for an empty reference; setItem and addItem do so before calling.
  const CEnumDesc* desc = getProperty()->getEnumDesc();
  if (desc == nullptr) return false;
  // The constructed value brings the enum's entries, which assign searches for the name.
  value = desc->construct();
  return value.assign(name);
}

bool CEnumArrayPropertyView::setItem(unsigned index, const std::string& name) const {
  if (CPropertyRef::isEmpty()) return false;
  CEnumBase value;
  // The array is touched only once the name has been resolved, so an unknown name changes nothing.
  return makeValue(name, value) &&
         getProperty()->setArrayItem<std::vector<CEnumBase>>(getObject(), index, value);
}

bool CEnumArrayPropertyView::addItem(const std::string& name) const {
  if (CPropertyRef::isEmpty()) return false;
  CEnumBase value;
  return makeValue(name, value) &&
         getProperty()->addArrayItem<std::vector<CEnumBase>>(getObject(), value);
}

}  // namespace zq
