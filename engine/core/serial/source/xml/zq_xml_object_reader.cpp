/*
 * Rebuilds a CObject tree from XML whose element names are class and property names. deserialize()
 * resets the handler and runs CXmlReader::read(), whose events move a stack of states: an object
 * element holds a Properties element, that holds property elements, and those hold text, an object
 * or item elements. A start event picks its processor by the state on top; an end event turns the
 * collected text into a value or an array item. Objects are attached to their owner before they
 * are filled, so the root alone carries ownership until a successful read hands it to the caller.
 */
#include "zq/serial/xml/zq_xml_object_reader.h"

#include <cstdio>
#include <cstring>

#include "zq/base/zq_number_text.h"
#include "zq/base/zq_status.h"
#include "zq/base/zq_string_helper.h"
#include "zq/log/zq_log.h"
#include "zq/object/zq_object.h"
#include "zq/object/zq_property_view.h"

namespace zq {

namespace {

const char sPropertiesElement[] = "Properties";
const char sItemElement[] = "item";
// An item of a pointer array adds a null pointer only if its text is exactly this, without spaces
// around it.
const char sNullPtrText[] = "nullptr";

bool hasHexPrefix(const std::string& text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The standard scan of one value; integer conversions do not depend on the locale.
template <class T>
bool scanOne(const char* text, const char* format, T& value) {
  // Scanning into a local leaves the caller's value untouched on failure. Text after the number is
  // not looked at: "12abc" yields 12.
  T scanned{};
  if (std::sscanf(text, format, &scanned) != 1) return false;
  value = scanned;
  return true;
}

// Both formats must fit T, since scanOne() hands sscanf a pointer to a T. The prefix is skipped
// before the hex scan, so "0x1F" scans "1F" and gives 31, while "31" takes the decimal format.
// "0x" alone leaves nothing to scan and fails.
template <class T>
int parseUnsigned(const std::string& text, const char* hexFormat, const char* decimalFormat,
                  T& value) {
  const bool ok = hasHexPrefix(text) ? scanOne(text.c_str() + 2, hexFormat, value)
                                     : scanOne(text.c_str(), decimalFormat, value);
  return ok ? StatusOk : StatusSyntaxError;
}

// The callers pass formats of the "%i" kind, which take the base from the text: "0x1F" gives 31
// and "010" is octal and gives 8, whereas parseUnsigned() reads "010" as 10. A failure is
// StatusUnknownError here, not StatusSyntaxError.
template <class T>
int parseSigned(const std::string& text, const char* format, T& value) {
  return scanOne(text.c_str(), format, value) ? StatusOk : StatusUnknownError;
}

// As the scan "%f" / "%lf", but always with '.' as the decimal point.
bool startsWithNumber(const std::string& text) {
  // A number was found only if end has moved off the start of the text; what follows the number is
  // not checked.
  const char* end = nullptr;
  CNumberText::parseDouble(text.c_str(), &end);
  return end != text.c_str();
}

}  // namespace

// Indexed by the state on top of the stack, so the order must follow the values of the State
// constants, and a new state needs its own entry.
const CXmlObjectReader::CXmlEventHandler::TStartElementProcessor
    CXmlObjectReader::CXmlEventHandler::sOnStartElementProcessors[5] = {
        &CXmlEventHandler::onStartElementInInvalidState,
        &CXmlEventHandler::onStartElementInObjectState,
        &CXmlEventHandler::onStartElementInPropertiesState,
        &CXmlEventHandler::onStartElementInPropertyState,
        &CXmlEventHandler::onStartElementInArrayItemState,
};

CXmlObjectReader::CXmlEventHandler::CXmlEventHandler(CXmlObjectReader* reader)
    : mReader(reader), mLogger(getLogger("Core.Base.Rtti.Serialization.Xml.EventHandler")) {
  mText.reserve(256);
}

// Leaves mResult alone, since after a successful read the tree is the caller's. Deleting an
// unfinished tree is the task of onErrorOccurred().
CXmlObjectReader::CXmlEventHandler::~CXmlEventHandler() = default;

// Needed before each read: a result left in mResult would make onStartElementInInvalidState()
// refuse the next root. The pointer is dropped without a delete.
void CXmlObjectReader::CXmlEventHandler::reset() {
  mResult = nullptr;
  mStack.clear();
  mText.clear();
}

void CXmlObjectReader::CXmlEventHandler::push(int state, CObject* object,
                                              const CPropertyRef& reference) {
  mStack.push_back(SStackItem{state, object, reference, false});
}

int CXmlObjectReader::CXmlEventHandler::onStartElement(const char* name) {
  const int state = mStack.empty() ? StateNone : mStack.back().mState;
  // The text of an element is what stands inside it, not the indentation before it.
  mText.clear();
  return (this->*sOnStartElementProcessors[state])(name);
}

// Handles the root element. mResult stays set after the root's entry is popped, so a second root
// is refused although the stack is empty again.
int CXmlObjectReader::CXmlEventHandler::onStartElementInInvalidState(const char* name) {
  if (mResult != nullptr || std::strcmp(name, sPropertiesElement) == 0) {
    return StatusClassNotRegistered;
  }
  const CClassDesc* classDesc = CClassDB::findByName(name);
  if (classDesc == nullptr) return StatusClassNotRegistered;
  CObject* object = classDesc->construct();
  if (object == nullptr) return StatusNoObjectConstructed;
  mResult = object;
  push(StateObject, object, CPropertyRef());
  return StatusOk;
}

// The new entry repeats the object, because the property elements inside look up their names on
// it.
int CXmlObjectReader::CXmlEventHandler::onStartElementInObjectState(const char* name) {
  if (std::strcmp(name, sPropertiesElement) != 0) return StatusSyntaxError;
  const SStackItem top = mStack.back();
  push(StateProperties, top.mObject, top.mReference);
  return StatusOk;
}

// The entry keeps the owning object beside the reference, since checkPropertyAttribute() looks the
// property up on that object.
int CXmlObjectReader::CXmlEventHandler::onStartElementInPropertiesState(const char* name) {
  CObject* object = mStack.back().mObject;
  const CPropertyRef reference = object->getProperty(name);
  if (reference.getProperty() == nullptr) return StatusNoSuchProperty;
  push(StateProperty, object, reference);
  return StatusOk;
}

int CXmlObjectReader::CXmlEventHandler::onStartElementInPropertyState(const char* name) {
  // An index, not a reference: startObjectPtrPropertyElement() pushes an entry, which may move the
  // stack's storage before mHoldsObject is set below. The property reference is copied for the
  // same reason.
  const size_t top = mStack.size() - 1;
  CPropertyRef reference = mStack[top].mReference;
  if (reference.isEmpty()) return StatusSyntaxError;
  const CProperty* property = reference.getProperty();
  if (property->getContainerType() == CProperty::eContainerArray) {
    if (std::strcmp(name, sItemElement) != 0) return StatusSyntaxError;
    push(StateArrayItem, mStack[top].mObject, reference);
    return StatusOk;
  }
  if (property->getContainerType() != CProperty::eContainerNone) return StatusSyntaxError;
  switch (property->getValueType()) {
    case CProperty::eTypeObject:
      return startObjectPropertyElement(reference, name);
    case CProperty::eTypeObjectPtr: {
      // A second object would overwrite the first, which nothing would own any more.
      if (mStack[top].mHoldsObject) return StatusSyntaxError;
      const int status =
          startObjectPtrPropertyElement(reference, name, &setNonCompoundObjectPtrProperty);
      if (status >= 0) mStack[top].mHoldsObject = true;
      return status;
    }
    default:
      return StatusSyntaxError;
  }
}

// Only pointer arrays take objects inside an item; scalar items are plain text and are added by
// onEndElement(). mHoldsObject is not consulted, as an append displaces nothing: two objects in
// one item become two entries of the array.
int CXmlObjectReader::CXmlEventHandler::onStartElementInArrayItemState(const char* name) {
  CPropertyRef reference = mStack.back().mReference;
  if (reference.getProperty() == nullptr || !reference.getProperty()->isType(0x100F)) {
    return StatusSyntaxError;
  }
  return startObjectPtrPropertyElement(reference, name, &setArrayObjectPtrProperty);
}

// Constructs nothing: the entry points to the member inside its owner, and the elements that
// follow fill it in place.
int CXmlObjectReader::CXmlEventHandler::startObjectPropertyElement(CPropertyRef& reference,
                                                                   const char* className) {
  if (className == nullptr) return StatusInvalidArgument;
  CObject* embedded = nullptr;
  if (reference.isEmpty() || !CObjectPropertyView(reference).getValue(embedded) ||
      embedded == nullptr) {
    return StatusTypeMismatch;
  }
  // Exactly the member's class: an embedded object cannot change its class.
  if (std::strcmp(embedded->getClassDesc()->getName(), className) != 0) return StatusTypeMismatch;
  push(StateObject, embedded, CPropertyRef());
  return StatusOk;
}

int CXmlObjectReader::CXmlEventHandler::startObjectPtrPropertyElement(CPropertyRef& reference,
                                                                      const char* className,
                                                                      TAttachFunction attach) {
  if (className == nullptr || reference.getObject() == nullptr) return StatusInvalidArgument;
  if (reference.getProperty() == nullptr || attach == nullptr) return StatusInvalidArgument;
  const CClassDesc* declared = reference.getProperty()->getClassDesc();
  if (declared == nullptr) return StatusUnknownError;
  const CClassDesc* found = CClassDB::findByName(className);
  if (found == nullptr) return StatusClassNotRegistered;
  // A derived class is accepted, unlike for an embedded object: if B derives from A, a pointer
  // declared as A may receive a B.
  if (!found->isKindOf(declared)) return StatusTypeMismatch;
  CObject* object = found->construct();
  if (object == nullptr) return StatusNoObjectConstructed;
  // Attached before it is pushed: if attach refuses, the object still belongs to this method and
  // is deleted, and no entry points to it. After a success the property or array holds it.
  const int status = attach(reference, object);
  if (status < 0) {
    delete object;
    return status;
  }
  push(StateObject, object, CPropertyRef());
  return status;
}

// The old pointer must be read before loadValue() overwrites it, and deleted only after the load
// succeeds. On failure the property keeps its old object, and the caller deletes the new one.
int CXmlObjectReader::CXmlEventHandler::setNonCompoundObjectPtrProperty(CPropertyRef& reference,
                                                                        CObject* object) {
  if (reference.isEmpty() || !reference.getProperty()->isType(0x000F)) return StatusTypeMismatch;
  // A repeated element replaces the object of the one before, which nothing would own else.
  CObject* previous = nullptr;
  reference.getProperty()->getObjectPtrValueInternal<CObject>(reference.getObject(), previous);
  if (!reference.getProperty()->loadValue(reference.getObject(), object)) return StatusTypeMismatch;
  delete previous;
  return StatusOk;
}

// Appending at the start of the object's element keeps the array in document order; the object
// itself is filled later, through the pointer on the stack.
int CXmlObjectReader::CXmlEventHandler::setArrayObjectPtrProperty(CPropertyRef& reference,
                                                                  CObject* object) {
  if (reference.isEmpty() || !reference.getProperty()->isType(0x100F)) return StatusTypeMismatch;
  std::vector<CObject*>* items =
      reference.getProperty()->getArray<std::vector<CObject*>>(reference.getObject());
  if (items == nullptr) return StatusTypeMismatch;
  items->push_back(object);
  return StatusOk;
}

int CXmlObjectReader::CXmlEventHandler::onElementPart(const char*, const char* text) {
  mText += text;
  return StatusOk;
}

// Closes the innermost element. Only the property and item states use the text; for object and
// Properties elements it is dropped. A positive status from addArrayPropertyValue() is passed on
// as it is.
int CXmlObjectReader::CXmlEventHandler::onEndElement() {
  int status = StatusOk;
  if (mStack.empty()) {
    status = StatusSyntaxError;
  } else {
    SStackItem& top = mStack.back();
    if (top.mState == StateProperty) {
      if (top.mReference.isEmpty()) {
        status = StatusSyntaxError;
      } else {
        const CProperty* property = top.mReference.getProperty();
        // A plain value such as "5" is converted here. A single pointer is left out, so the text
        // "nullptr" in its element leaves the property unchanged.
        const unsigned valueType = property->getValueType();
        // Arrays were filled item by item, objects by their own elements.
        if (property->getContainerType() == CProperty::eContainerNone &&
            property->getKeyType() == 0 && valueType != CProperty::eTypeObject &&
            valueType != CProperty::eTypeObjectPtr) {
          status = setNonCompoundPropertyValue(top.mReference, mText);
        }
      }
    } else if (top.mState == StateArrayItem) {
      if (top.mReference.isEmpty()) {
        status = StatusSyntaxError;
      } else if (top.mReference.getProperty()->getContainerType() == CProperty::eContainerArray) {
        status = addArrayPropertyValue(top.mReference, mText);
      } else {
        status = StatusUnknownError;
      }
    }
    // The pop comes after the conversion because top refers to this entry. It happens on failure
    // too, so the stack stays in step with the elements.
    mStack.pop_back();
  }
  mText.clear();
  return status;
}

// Attributes share mText with element text. Clearing it here and in onEndAttribute() keeps an
// attribute's value out of the text that follows it.
int CXmlObjectReader::CXmlEventHandler::onStartAttribute(const char*, const char*) {
  mText.clear();
  return StatusOk;
}

int CXmlObjectReader::CXmlEventHandler::onAttributePart(const char*, const char*,
                                                        const char* text) {
  mText += text;
  return StatusOk;
}

int CXmlObjectReader::CXmlEventHandler::onEndAttribute(const char* element, const char* attribute) {
  const int status = checkAttribute(element, attribute, mText.c_str());
  mText.clear();
  return status;
}

// Only the root is deleted: the entries own nothing, as objects below the root were attached
// before they were pushed. Setting mResult to null keeps a second call from deleting it again.
void CXmlObjectReader::CXmlEventHandler::onErrorOccurred() {
  delete mResult;
  mResult = nullptr;
  // The items point into the deleted tree.
  mStack.clear();
}

// Attributes are checked but never stored. Property and item elements alone may carry them; in the
// object and Properties states an attribute ends in StatusSyntaxError.
int CXmlObjectReader::CXmlEventHandler::checkAttribute(const char* element, const char* attribute,
                                                       const char* value) const {
  if (mStack.empty()) return StatusSyntaxError;
  const int state = mStack.back().mState;
  if (state == StateProperty) {
    const int status = checkPropertyAttribute(element, attribute, value);
    if (status < 0) {
      ZQ_LOG_WARNING(mLogger) << "Invalid property attribute (property: " << element
                              << " attribute: " << attribute << " value: " << value << ")";
    }
    return status;
  }
  if (state == StateArrayItem) {
    // Items are appended in document order; their index is not used.
    if (std::strcmp(attribute, "index") == 0) return StatusOk;
    ZQ_LOG_TRACE(mLogger) << "Invalid array item format at attribute: " << attribute;
    return StatusSyntaxError;
  }
  ZQ_LOG_WARNING(mLogger) << "Invalid state " << state << " (property: " << element
                          << " attribute: " << attribute << " value: " << value << ")";
  return StatusSyntaxError;
}

// Compares the type facts written in the document with those of the registered property, so that a
// document saved from a different layout is refused before its value is read. Attributes may be
// absent or come in a different order, since each is checked by itself.
int CXmlObjectReader::CXmlEventHandler::checkPropertyAttribute(const char* element,
                                                               const char* attribute,
                                                               const char* value) const {
  const CProperty* property = mStack.back().mObject->getProperty(element).getProperty();
  if (property == nullptr) {
    ZQ_LOG_WARNING(mLogger) << "Property " << element << " is unkown!";
    return StatusNoSuchProperty;
  }
  unsigned expected;
  if (std::strcmp(attribute, "ContainerType") == 0) {
    expected = property->getContainerType();
  } else if (std::strcmp(attribute, "KeyType") == 0) {
    expected = property->getKeyType();
  } else if (std::strcmp(attribute, "ValueType") == 0) {
    expected = property->getValueType();
  } else {
    ZQ_LOG_WARNING(mLogger) << "Invalid format";
    return StatusSyntaxError;
  }
  unsigned number = 0;
  if (std::sscanf(value, "%u", &number) != 1) {
    ZQ_LOG_WARNING(mLogger) << "Invalid format";
    return StatusSyntaxError;
  }
  // Only the low 16 bits count: 65539 is 0x10003, so it matches an expected 3.
  if ((number & 0xFFFFu) != expected) {
    ZQ_LOG_WARNING(mLogger) << "Type mismatch at property " << element;
    return StatusTypeMismatch;
  }
  return StatusOk;
}

// Never fails: text that does not equal "True" becomes false, so "1" and an empty element both
// give false.
int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, bool& value) {
  value = CStringHelper::iequals(text, "True");
  return StatusOk;
}

// The parse() overloads are picked by the value type T of setScalarPropertyValue() and
// addScalarArrayItem(). A further scalar type needs an overload here and a case in both switches
// below.
int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, unsigned char& value) {
  return parseUnsigned(text, "%hhx", "%hhu", value);
}

int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, unsigned short& value) {
  return parseUnsigned(text, "%hx", "%hu", value);
}

int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, unsigned int& value) {
  return parseUnsigned(text, "%x", "%u", value);
}

int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, unsigned long long& value) {
  return parseUnsigned(text, "%llx", "%llu", value);
}

int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, signed char& value) {
  return parseSigned(text, "%hhi", value);
}

int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, short& value) {
  return parseSigned(text, "%hi", value);
}

int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, int& value) {
  return parseSigned(text, "%i", value);
}

int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, long long& value) {
  return parseSigned(text, "%lli", value);
}

// The check comes first because parseFloat() is called without an end pointer and could not tell
// "abc" from a number here. On failure the value is not written.
int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, float& value) {
  if (!startsWithNumber(text)) return StatusUnknownError;
  value = CNumberText::parseFloat(text.c_str());
  return StatusOk;
}

int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, double& value) {
  if (!startsWithNumber(text)) return StatusUnknownError;
  value = CNumberText::parseDouble(text.c_str());
  return StatusOk;
}

// Nothing is trimmed: spaces and line breaks inside the element become part of the string, and an
// empty element gives an empty string.
int CXmlObjectReader::CXmlEventHandler::parse(const std::string& text, std::string& value) {
  value = text;
  return StatusOk;
}

// Converts the text to T first and touches the object only if that worked. A parse failure keeps
// its own status; a missing object, a property whose type code is not that of T, or a refused load
// becomes StatusTypeMismatch. The property keeps its old value when parsing fails.
template <class T>
int CXmlObjectReader::CXmlEventHandler::setScalarPropertyValue(CPropertyRef& reference,
                                                               const std::string& text) {
  const CProperty* property = reference.getProperty();
  T value{};
  int status = parse(text, value);
  if (status >= 0 &&
      (reference.getObject() == nullptr || !property->isType(CProperty::typeCodeOf<T>()) ||
       !property->loadValue(reference.getObject(), value))) {
    status = StatusTypeMismatch;
  }
  if (status < 0) {
    ZQ_LOG_ERROR(mLogger) << "Failed to load property " << property->getName() << " with value '"
                          << text << "'";
  }
  return status;
}

// Maps the property's value type to the C++ type whose parse() overload and type code must agree
// with it; a wrong pairing would fail the isType() test in setScalarPropertyValue().
int CXmlObjectReader::CXmlEventHandler::setNonCompoundPropertyValue(CPropertyRef& reference,
                                                                    const std::string& text) {
  const CProperty* property = reference.getProperty();
  if (property == nullptr) return StatusOk;
  switch (property->getValueType()) {
    case CProperty::eTypeBool:
      return setScalarPropertyValue<bool>(reference, text);
    case CProperty::eTypeUInt8:
      return setScalarPropertyValue<unsigned char>(reference, text);
    case CProperty::eTypeInt8:
      return setScalarPropertyValue<signed char>(reference, text);
    case CProperty::eTypeUInt16:
      return setScalarPropertyValue<unsigned short>(reference, text);
    case CProperty::eTypeInt16:
      return setScalarPropertyValue<short>(reference, text);
    case CProperty::eTypeUInt32:
      return setScalarPropertyValue<unsigned int>(reference, text);
    case CProperty::eTypeInt32:
      return setScalarPropertyValue<int>(reference, text);
    case CProperty::eTypeUInt64:
      return setScalarPropertyValue<unsigned long long>(reference, text);
    case CProperty::eTypeInt64:
      return setScalarPropertyValue<long long>(reference, text);
    case CProperty::eTypeFloat:
      return setScalarPropertyValue<float>(reference, text);
    case CProperty::eTypeDouble:
      return setScalarPropertyValue<double>(reference, text);
    case CProperty::eTypeString:
      return setScalarPropertyValue<std::string>(reference, text);
    // Enums have no parse() overload; the view gets the text itself and does both the conversion
    // and the store.
    case CProperty::eTypeEnum:
      if (!CEnumPropertyView(reference).loadValue(text)) {
        ZQ_LOG_ERROR(mLogger) << "Failed to load property " << property->getName()
                              << " with value: " << text;
        return StatusTypeMismatch;
      }
      return StatusOk;
    // A value type without a case is skipped and counts as success, whereas
    // addArrayPropertyValue() reports an error for it.
    default:
      return StatusOk;
  }
}

// Parses before it appends, so a bad item leaves the array as it was. For example, items "1", "x"
// and "3" give an error at "x" with only 1 stored by then. An array that cannot be had as a vector
// of T gives StatusTypeMismatch.
template <class T>
int CXmlObjectReader::CXmlEventHandler::addScalarArrayItem(CPropertyRef& reference,
                                                           const std::string& text) {
  const CProperty* property = reference.getProperty();
  int status = StatusTypeMismatch;
  std::vector<T>* items = reference.getObject() == nullptr
                              ? nullptr
                              : property->getArray<std::vector<T>>(reference.getObject());
  if (items != nullptr) {
    T value{};
    status = parse(text, value);
    if (status >= 0) items->push_back(value);
  }
  if (status < 0) {
    ZQ_LOG_WARNING(mLogger) << "Failed to add item to " << property->getName() << " array property";
  }
  return status;
}

// Runs once per item element, when it ends, and adds at most one value. Value types must match the
// vector's element type, as getArray() is asked for exactly that vector.
int CXmlObjectReader::CXmlEventHandler::addArrayPropertyValue(CPropertyRef& reference,
                                                              const std::string& text) {
  const CProperty* property = reference.getProperty();
  if (property == nullptr) return StatusNoSuchProperty;
  switch (property->getValueType()) {
    case CProperty::eTypeBool:
      return addScalarArrayItem<bool>(reference, text);
    case CProperty::eTypeUInt8:
      return addScalarArrayItem<unsigned char>(reference, text);
    case CProperty::eTypeInt8:
      return addScalarArrayItem<signed char>(reference, text);
    case CProperty::eTypeUInt16:
      return addScalarArrayItem<unsigned short>(reference, text);
    case CProperty::eTypeInt16:
      return addScalarArrayItem<short>(reference, text);
    case CProperty::eTypeUInt32:
      return addScalarArrayItem<unsigned int>(reference, text);
    case CProperty::eTypeInt32:
      return addScalarArrayItem<int>(reference, text);
    case CProperty::eTypeUInt64:
      return addScalarArrayItem<unsigned long long>(reference, text);
    case CProperty::eTypeInt64:
      return addScalarArrayItem<long long>(reference, text);
    case CProperty::eTypeFloat:
      return addScalarArrayItem<float>(reference, text);
    case CProperty::eTypeDouble:
      return addScalarArrayItem<double>(reference, text);
    case CProperty::eTypeString:
      return addScalarArrayItem<std::string>(reference, text);
    case CProperty::eTypeEnum:
      if (reference.getObject() == nullptr || !CEnumArrayPropertyView(reference).addItem(text)) {
        ZQ_LOG_WARNING(mLogger) << "Failed to add " << text << " to " << property->getName()
                                << " enum array property";
        return StatusTypeMismatch;
      }
      return StatusOk;
    // An item with an object inside arrives here after the object was appended, and its remaining
    // text, say a line break, adds nothing. An item with the text "nullptr" adds a null pointer,
    // so the entries after it keep their positions.
    case CProperty::eTypeObjectPtr: {
      // Objects are appended when their own elements start; other text is indentation.
      if (text != sNullPtrText || reference.getObject() == nullptr) return StatusOk;
      std::vector<CObject*>* items =
          property->getArray<std::vector<CObject*>>(reference.getObject());
      if (items == nullptr) return StatusOk;
      items->push_back(nullptr);
      // Positive, so callers that test for a status below zero take it as success.
      return 1;
    }
    default:
      return StatusNoSuchProperty;
  }
}

// The handler's constructor only stores the pointer to this reader, which is not fully built at
// that point.
CXmlObjectReader::CXmlObjectReader(AStream* stream) : mStream(stream), mHandler(this) {}

CXmlObjectReader::~CXmlObjectReader() = default;

// On success the caller receives the root and owns the tree. On failure object stays null, and no
// pointer to a partly filled tree gets out.
TStatus CXmlObjectReader::deserialize(CObject*& object) {
  object = nullptr;
  // A reader may serve several documents; what an earlier call handed out is the caller's.
  mHandler.reset();
  const int status = CXmlReader::read(mStream, &mHandler);
  if (status >= 0) object = mHandler.getResult();
  return status;
}

}  // namespace zq
