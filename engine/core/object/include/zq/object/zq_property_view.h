#pragma once
// Typed views on a property reference: each accepts only properties of one
// type code and stays empty otherwise. Borrow object and property; not
// thread-safe (the object's owner serialises access).

#include <string>
#include <vector>

#include "zq/object/zq_object.h"

namespace zq {

// Takes a reference only when both parts are set and the code is TypeCode.
template <unsigned short TypeCode>
class CTypedPropertyView : public CPropertyRef {
 public:
  CTypedPropertyView() = default;
  CTypedPropertyView(const CPropertyRef& ref) { setPropertyRef(ref); }
  CTypedPropertyView(CObject* object, const CProperty* property) {
    setPropertyRef(CPropertyRef(object, property));
  }
  CTypedPropertyView(const CTypedPropertyView&) = default;
  CTypedPropertyView& operator=(const CTypedPropertyView&) = default;

  void setPropertyRef(const CPropertyRef& ref) {
    CPropertyRef::operator=(CPropertyRef());
    if (!ref.isEmpty() && ref.getProperty()->isType(TypeCode)) CPropertyRef::operator=(ref);
  }
};

class CEnumPropertyView : public CTypedPropertyView<0x000D> {
 public:
  using CTypedPropertyView::CTypedPropertyView;
  bool getValue(std::string& name) const;
  bool setValue(const std::string& name) const;
  bool loadValue(const std::string& name) const;
};

class CObjectPropertyView : public CTypedPropertyView<0x000E> {
 public:
  using CTypedPropertyView::CTypedPropertyView;
  bool getValue(CObject*& object) const;
  // Whole embedded objects are not assigned: always false.
  bool setValue(CObject const* object) const;
};

class CEnumArrayPropertyView : public CTypedPropertyView<0x100D> {
 public:
  using CTypedPropertyView::CTypedPropertyView;
  CEnumArrayPropertyView& operator=(const CPropertyRef& ref) {
    setPropertyRef(ref);
    return *this;
  }
  bool getSize(unsigned& size) const;
  bool isEmpty(bool& empty) const;
  bool clear() const;
  bool removeItem(unsigned index) const;
  bool getItem(unsigned index, std::string& name) const;
  bool setItem(unsigned index, const std::string& name) const;
  bool addItem(const std::string& name) const;

 private:
  bool makeValue(const std::string& name, CEnumBase& value) const;
};

template <class TElement>
class CArrayPropertyView
    : public CTypedPropertyView<CProperty::typeCodeOf<std::vector<TElement>>()> {
 public:
  using CTypedPropertyView<CProperty::typeCodeOf<std::vector<TElement>>()>::CTypedPropertyView;
  bool addItem(TElement const& item) const {
    return !this->CPropertyRef::isEmpty() &&
           this->getProperty()->template addArrayItem<std::vector<TElement>>(this->getObject(),
                                                                             item);
  }
};

}  // namespace zq
