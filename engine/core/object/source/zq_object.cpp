/*
 * Implements the root of the described class hierarchy and access to an object's properties by
 * name, index or shortcut. Each access starts from the virtual-style getClassDesc() result, walks
 * the descriptions, and pairs the property found with the object in a CPropertyRef. The value
 * functions then test that reference and the property's type before CProperty touches the member.
 */
#include "zq/object/zq_object.h"

namespace zq {

const CClassDesc* CObject::classDesc() {
  // Built and registered on the first call, and the language makes that initialisation
  // thread-safe. The null parent is what ends every walk up the chain that reaches CObject.
  static const CClassDesc sClassDesc("CObject", nullptr, sizeof(CObject), false,
                                     &CObject::getPropertiesStorage, &CObject::constructObject);
  return &sClassDesc;
}

const CClassDesc* CObject::getClassDesc() const { return classDesc(); }

unsigned CObject::getPropertiesStorage(const CProperty*& properties) {
  // C++ allows no array of length zero, so one placeholder fills it; the returned count 0 keeps
  // callers from reading it.
  static const CProperty sProperties[] = {CProperty::invalid()};
  properties = sProperties;
  return 0;
}

const CProperty* CObject::findPropertyInternal(const char* memberName) const {
  if (memberName == nullptr) return nullptr;
  // Starts at the most derived class, so a property there hides one of the same name in a base
  // class.
  for (const CClassDesc* desc = getClassDesc(); desc != nullptr; desc = desc->getParent()) {
    const CProperty* property = desc->findProperty(memberName);
    if (property != nullptr) return property;
  }
  return nullptr;
}

unsigned CObject::getPropertyCount() const {
  const CClassDesc* desc = getClassDesc();
  return desc != nullptr ? desc->getPropertyCount() : 0;
}

CPropertyRef CObject::getProperty(const char* memberName) const {
  // A failed lookup still returns a reference, with a null property, so callers test it before
  // use. The const_cast lets a reference obtained from a const object be used for writing.
  return CPropertyRef(const_cast<CObject*>(this), findPropertyInternal(memberName));
}

CPropertyRef CObject::getProperty(unsigned int index) const {
  const CClassDesc* desc = getClassDesc();
  return CPropertyRef(const_cast<CObject*>(this),
                      desc != nullptr ? desc->getProperty(index) : nullptr);
}

CPropertyRef CObject::getPropertyByShortcut(char shortcut) const {
  const unsigned count = getPropertyCount();
  // Goes up by index, so the lowest index wins when several properties share a shortcut.
  for (unsigned i = 0; i < count; ++i) {
    const CPropertyRef ref = getProperty(i);
    if (ref.getProperty() != nullptr && ref.getProperty()->getShortcut() == shortcut) return ref;
  }
  return CPropertyRef(const_cast<CObject*>(this), nullptr);
}

bool CObject::getPropertyValue(const char* memberName, std::string& value) const {
  const CPropertyRef ref = getProperty(memberName);
  if (ref.isEmpty()) return false;
  const CProperty* property = ref.getProperty();
  if (!property->isType(0x000C) && !property->isType(0x000D)) return false;
  return property->getValue(ref.getObject(), value);
}

bool CObject::setPropertyValue(const char* memberName, const std::string& value) {
  const CPropertyRef ref = getProperty(memberName);
  if (ref.isEmpty()) return false;
  const CProperty* property = ref.getProperty();
  if (!property->isType(0x000C) && !property->isType(0x000D)) return false;
  return property->setValue(ref.getObject(), value);
}

bool CObject::setPropertyValue(const char* memberName, CObject* value) {
  const CPropertyRef ref = getProperty(memberName);
  // The order matters: isEmpty() must be ruled out before getProperty() is dereferenced.
  return !ref.isEmpty() && ref.getProperty()->isType(0x000F) &&
         ref.getProperty()->setValue(ref.getObject(), value);
}

}  // namespace zq
