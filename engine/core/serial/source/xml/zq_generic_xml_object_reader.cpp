/*
 * Builds a tree of CObject from XML events, with an ITagObjectMapper deciding which class or
 * property a tag or attribute stands for. parse() runs CXmlReader::read() over one
 * CXmlEventHandler, which keeps a stack with an entry per open element or attribute. An entry
 * names the object in work and, where text is expected, the property that takes it; start events
 * push, end events store the collected text and pop. The handler owns the root, and through owning
 * entries the objects no property took, until takeRoot() hands the root out; after a failed read
 * its destructor deletes them.
 */
#include "zq/serial/xml/zq_generic_xml_object_reader.h"

#include "zq/base/zq_status.h"
#include "zq/object/zq_object.h"
#include "zq/object/zq_property_view.h"

namespace zq {

CGenericXmlObjectReader::CXmlEventHandler::CXmlEventHandler(ITagObjectMapper* mapper)
    : mMapper(mapper) {
  mText.reserve(512);
  mAttributeValue.reserve(128);
  mStack.reserve(16);
}

// After takeRoot() the stack and mRoot are empty, so this deletes only what an unfinished read
// left.
CGenericXmlObjectReader::CXmlEventHandler::~CXmlEventHandler() { onErrorOccurred(); }

int CGenericXmlObjectReader::CXmlEventHandler::constructObject(const CClassDesc* classDesc,
                                                               CObject*& object) {
  object = nullptr;
  if (classDesc == nullptr) return StatusClassNotRegistered;
  object = classDesc->construct();
  return object == nullptr ? StatusNoObjectConstructed : StatusOk;
}

int CGenericXmlObjectReader::CXmlEventHandler::startObject(const char* tag, bool owned) {
  CObject* object = nullptr;
  const int status = constructObject(mMapper->getClassDescByTag(tag), object);
  if (status < 0) return status;
  // The root is owned through mRoot, so its entry must not own it as well, or it would be deleted
  // twice.
  if (mRoot == nullptr) {
    mRoot = object;
    owned = false;
  }
  mStack.push_back(SStackItem{CPropertyRef(), object, owned, false});
  return status;
}

int CGenericXmlObjectReader::CXmlEventHandler::onStartElement(const char* element) {
  mText.clear();
  mEndOfElement = false;
  if (mStack.empty()) return startObject(element, false);

  const SStackItem top = mStack.back();
  // Text elements hold no elements; an entry without object has nothing to fill.
  if (!top.mReference.isEmpty() || top.mObject == nullptr) return StatusUnknownError;
  const CPropertyRef reference = mMapper->getPropertyByTag(top.mObject, element);
  if (reference.isEmpty()) {
    // Not a property: an object of the class the tag names, stored nowhere.
    return startObject(element, true);
  }
  const CProperty* property = reference.getProperty();
  switch (property->getValueType()) {
    case CProperty::eTypeObject: {
      CObject* member = nullptr;
      if (!CObjectPropertyView(reference).getValue(member) || member == nullptr) {
        return startObject(element, true);
      }
      // The member is filled in place and belongs to its parent, so the entry does not own it.
      mStack.push_back(SStackItem{CPropertyRef(), member, false, false});
      return StatusOk;
    }
    case CProperty::eTypeObjectPtr: {
      CObject* object = nullptr;
      int status = constructObject(property->getClassDesc(), object);
      if (status < 0) return status;
      bool stored = false;
      if (property->getContainerType() == CProperty::eContainerNone) {
        // A repeated element replaces the object of the one before, which nothing would own else.
        CObject* previous = nullptr;
        property->getObjectPtrValueInternal<CObject>(reference.getObject(), previous);
        stored = property->setValue(reference.getObject(), object);
        if (stored) delete previous;
      } else if (std::vector<CObject*>* items =
                     property->getArray<std::vector<CObject*>>(reference.getObject())) {
        items->push_back(object);
        stored = true;
      }
      // Until a property or array holds the new object, this method is its only owner.
      if (!stored) {
        delete object;
        return StatusTypeMismatch;
      }
      mStack.push_back(SStackItem{CPropertyRef(), object, false, false});
      return status;
    }
    default:
      // The object stays in the entry so that attributes of this text element are still looked up
      // on it.
      mStack.push_back(SStackItem{reference, top.mObject, false, false});
      return StatusOk;
  }
}

int CGenericXmlObjectReader::CXmlEventHandler::onElementPart(const char*, const char* data) {
  mText += data;
  return StatusOk;
}

int CGenericXmlObjectReader::CXmlEventHandler::store(const CPropertyRef& reference,
                                                     const std::string& text) {
  return reference.deserializeValue(text);
}

// Only the text of an element without children is stored, in the entry's property or else in the
// object's mValue. If element a holds just "5", a stores "5". If a child b follows that "5", the
// start of b clears the text and the end of b sets mEndOfElement, so a stores nothing.
int CGenericXmlObjectReader::CXmlEventHandler::onEndElement() {
  if (mStack.empty()) return StatusUnknownError;
  int status = StatusOk;
  const SStackItem top = mStack.back();
  // With child elements the text after the last child is not the element's value.
  if (!mEndOfElement) {
    if (!top.mReference.isEmpty()) {
      status = store(top.mReference, mText);
    } else if (top.mObject != nullptr) {
      const CPropertyRef value = top.mObject->getProperty("mValue");
      if (!value.isEmpty()) status = store(value, mText);
    }
    // Returning before the pop keeps an owned object on the stack, where releaseOwnedObjects()
    // still finds it.
    if (status < 0) return status;
  }
  mStack.pop_back();
  if (top.mOwnsObject) delete top.mObject;
  mText.clear();
  mEndOfElement = true;
  return status;
}

int CGenericXmlObjectReader::CXmlEventHandler::onStartAttribute(const char*,
                                                                const char* attribute) {
  if (mStack.empty()) return StatusUnknownError;
  CObject* object = mStack.back().mObject;
  const CPropertyRef reference =
      object == nullptr ? CPropertyRef() : mMapper->getPropertyByAttribute(object, attribute);
  // An unknown attribute is pushed too, with an empty reference: onEndAttribute() then drops its
  // value and still has an entry to pop.
  mStack.push_back(SStackItem{reference, object, false, true});
  mAttributeValue.clear();
  return StatusOk;
}

int CGenericXmlObjectReader::CXmlEventHandler::onAttributePart(const char*, const char*,
                                                               const char* data) {
  mAttributeValue += data;
  return StatusOk;
}

int CGenericXmlObjectReader::CXmlEventHandler::onEndAttribute(const char*, const char*) {
  if (mStack.empty() || !mStack.back().mIsAttribute) return StatusUnknownError;
  const CPropertyRef reference = mStack.back().mReference;
  if (!reference.isEmpty()) {
    const int status = store(reference, mAttributeValue);
    if (status < 0) return status;
  }
  mStack.pop_back();
  return StatusOk;
}

// Entries without ownership point to the root, or to objects held by another object, so they are
// skipped here.
void CGenericXmlObjectReader::CXmlEventHandler::releaseOwnedObjects() {
  for (const SStackItem& item : mStack) {
    if (item.mOwnsObject) delete item.mObject;
  }
  mStack.clear();
}

void CGenericXmlObjectReader::CXmlEventHandler::onErrorOccurred() {
  releaseOwnedObjects();
  delete mRoot;
  mRoot = nullptr;
}

CObject* CGenericXmlObjectReader::CXmlEventHandler::takeRoot() {
  releaseOwnedObjects();
  CObject* root = mRoot;
  mRoot = nullptr;
  return root;
}

// A status of zero or more counts as success. In the other cases, a null mapper included, root
// stays null.
int CGenericXmlObjectReader::parse(AStream* stream, ITagObjectMapper* mapper, CObject*& root) {
  root = nullptr;
  if (mapper == nullptr) return StatusInvalidArgument;
  CXmlEventHandler handler(mapper);
  const int status = CXmlReader::read(stream, &handler);
  if (status >= 0) root = handler.takeRoot();
  return status;
}

}  // namespace zq
