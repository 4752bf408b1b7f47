/*
 * Turns an object and its reflected properties into indented XML text on a stream. The walk goes
 * depth first: an object opens an element named after its class, then a properties element, then
 * one element per property, and embedded or pointed-to objects re-enter the same path through
 * writeObject. The value type and container type of a property decide which overload formats it.
 * openElement and closeElement share the indentation and a flag for the last tag written, so their
 * calls must be paired. A negative status ends the walk at once and leaves the text written so far
 * on the stream.
 */
#include "zq/serial/xml/zq_xml_object_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zq/base/io/zq_stream.h"
#include "zq/base/zq_number_text.h"
#include "zq/base/zq_status.h"
#include "zq/object/zq_object.h"
#include "zq/object/zq_property_view.h"

namespace zq {

namespace {

// Typed getters take a mutable object; the writer only reads through them.
CObject* readable(const CPropertyRef& reference) { return reference.getObject(); }

}  // namespace

// A null stream is accepted here and shows up as StatusWrongState from the first non-empty write.
CXmlObjectWriter::CXmlObjectWriter(AStream* stream) : mStream(stream) {}

// Null is refused before any output. Nested null objects are handled differently, by writeObject,
// which has a text for them.
TStatus CXmlObjectWriter::serialize(const CObject* object) {
  if (object == nullptr) return StatusInvalidArgument;
  // A document that failed half-way must not shift the next one.
  mIndentation = 0;
  mLastWasClosingTag = false;
  int status = writeHeader();
  if (status < 0) return status;
  status = writeObject(object);
  if (status < 0) return status;
  return writeFooter();
}

// The formatting and escaping methods below hand their text to the stream through here, so this is
// the place where stream failures become a status.
int CXmlObjectWriter::writeData(const char* data, size_t length) {
  // Empty pieces succeed before the stream is looked at. writeEscaped relies on this when a
  // special character has no plain text before it.
  if (length == 0) return StatusOk;
  if (mStream == nullptr) return StatusWrongState;
  unsigned written = 0;
  const int status = mStream->writeData(data, static_cast<unsigned>(length), written);
  if (status < 0) return status;
  // A stream may report success and still take fewer bytes. The rest is not retried; the short
  // write counts as a failure.
  return written == length ? status : StatusUnknownError;
}

// Formats into a stack buffer first and goes to the heap when the text does not fit, so output is
// not cut at sStringCapacity.
int CXmlObjectWriter::writeStringV(const char* format, va_list arguments) {
  if (format == nullptr) return StatusInvalidArgument;
  char buffer[sStringCapacity] = {};
  va_list copy;
  // The first vsnprintf uses up the argument list. The second pass needs its own copy, and each
  // return after this point must release it.
  va_copy(copy, arguments);
  // The result is the length the whole text needs, without the terminator. With a buffer of 8
  // bytes, 7 characters fit, while 8 take the branch with the vector.
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  if (length < 0) {
    va_end(copy);
    return StatusUnknownError;
  }
  int status;
  if (static_cast<unsigned>(length) < sizeof(buffer)) {
    status = writeData(buffer, static_cast<size_t>(length));
  } else {
    // A longer piece (a tag with a long name) is written whole.
    std::vector<char> large(static_cast<size_t>(length) + 1);
    // The extra byte in the vector is for the terminator, which is not sent to the stream.
    std::vsnprintf(large.data(), large.size(), format, copy);
    status = writeData(large.data(), static_cast<size_t>(length));
  }
  va_end(copy);
  return status;
}

// Output goes out unescaped. Text that may hold markup characters belongs in writeEscaped.
int CXmlObjectWriter::writeString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int status = writeStringV(format, arguments);
  va_end(arguments);
  return status;
}

// Sends plain runs in one write and puts an entity between them: "a<b" becomes the three writes
// "a", the lt entity and "b". Quotes stay as they are, so this suits element content and not
// attribute values.
int CXmlObjectWriter::writeEscaped(const std::string& text) {
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      default:
        // This continues the for loop, so the writes below are reached with entity set.
        continue;
    }
    int status = writeData(text.data() + runStart, i - runStart);
    if (status < 0) return status;
    status = writeData(entity, std::strlen(entity));
    if (status < 0) return status;
    runStart = i + 1;
  }
  // The tail after the last special character, or the whole text when there was none.
  return writeData(text.data() + runStart, text.size() - runStart);
}

// The format supplies the name and any attributes; the angle brackets are added here. Indentation
// and flag change after the last write has succeeded.
int CXmlObjectWriter::openElement(const char* format, ...) {
  // The width argument pads an empty string, which yields mIndentation blanks, and none at depth
  // zero.
  int status = writeString("\n%*s<", static_cast<int>(mIndentation), "");
  if (status < 0) return status;
  va_list arguments;
  va_start(arguments, format);
  status = writeStringV(format, arguments);
  va_end(arguments);
  if (status < 0) return status;
  status = writeData(">", 1);
  if (status < 0) return status;
  mIndentation += sIdentSize;
  mLastWasClosingTag = false;
  return status;
}

// Takes the bare name, without the attributes given to openElement. A call without a matching open
// element is refused, since the indentation would drop below zero.
int CXmlObjectWriter::closeElement(const char* name) {
  if (mIndentation < sIdentSize) return StatusWrongState;
  mIndentation -= sIdentSize;
  int status = StatusOk;
  // After a child's closing tag this tag gets its own line. After text, or with no content, it
  // follows directly, so no white space is added to the value.
  if (mLastWasClosingTag) {
    status = writeString("\n%*s", static_cast<int>(mIndentation), "");
    if (status < 0) return status;
  }
  status = writeString("</%s>", name);
  if (status < 0) return status;
  mLastWasClosingTag = true;
  return status;
}

int CXmlObjectWriter::writeHeader() { return writeData(sHeaderString, std::strlen(sHeaderString)); }

// Null becomes the text sNullPtr with no element around it; null entries of pointer arrays arrive
// here that way.
int CXmlObjectWriter::writeObject(const CObject* object) {
  if (object == nullptr) return writeData(sNullPtr, std::strlen(sNullPtr));
  int status = writeObjectBegin(object);
  if (status < 0) return status;
  status = writePropertiesBegin(object);
  if (status < 0) return status;
  status = writeProperties(object);
  if (status < 0) return status;
  status = writePropertiesEnd(object);
  if (status < 0) return status;
  return writeObjectEnd(object);
}

// The class name is used as the tag without escaping, so it has to be a valid XML name.
// writeObjectEnd asks for it again and must get the same one.
int CXmlObjectWriter::writeObjectBegin(const CObject* object) {
  return openElement("%s", object->getClassDesc()->getName());
}

int CXmlObjectWriter::writeObjectEnd(const CObject* object) {
  return closeElement(object->getClassDesc()->getName());
}

// The element is written for an object without properties too; it then stays empty.
int CXmlObjectWriter::writePropertiesBegin(const CObject*) {
  return openElement("%s", sPropertiesString);
}

int CXmlObjectWriter::writePropertiesEnd(const CObject*) { return closeElement(sPropertiesString); }

// Elements follow the order of the object's own property positions. No properties means success
// with no output.
int CXmlObjectWriter::writeProperties(const CObject* object) {
  int status = StatusOk;
  for (CObject::CPropertyPosition position = object->begin(); position != object->end();
       ++position) {
    status = writeProperty(object->getProperty(position.getIndex()));
    if (status < 0) return status;
  }
  return status;
}

int CXmlObjectWriter::writeProperty(const CPropertyRef& reference) {
  if (reference.isEmpty()) return StatusWrongState;
  int status = writePropertyBegin(reference);
  if (status < 0) return status;
  status = writePropertyValue(reference);
  if (status < 0) return status;
  return writePropertyEnd(reference);
}

// The type codes are written as decimal numbers, so renumbering the enumerators in CProperty would
// change the document format.
int CXmlObjectWriter::writePropertyBegin(const CPropertyRef& reference) {
  if (reference.isEmpty()) return StatusInvalidArgument;
  const CProperty* property = reference.getProperty();
  return openElement("%s %s=\"%u\" %s=\"%u\" %s=\"%u\"", property->getName(), sContainerTypeString,
                     property->getContainerType(), sKeyTypeString, property->getKeyType(),
                     sValueTypeString, property->getValueType());
}

int CXmlObjectWriter::writePropertyEnd(const CPropertyRef& reference) {
  if (reference.isEmpty()) return StatusInvalidArgument;
  return closeElement(reference.getProperty()->getName());
}

// Containers other than a single value or an array produce an element with no content and no
// error. The property must exist; writeProperty has checked that.
int CXmlObjectWriter::writePropertyValue(const CPropertyRef& reference) {
  switch (reference.getProperty()->getContainerType()) {
    case CProperty::eContainerNone:
      return writeNonCompoundPropertyValue(reference);
    case CProperty::eContainerArray:
      return writeArrayProperty(reference);
    default:
      return StatusOk;
  }
}

// T selects both the getter and the writePropertyValue overload, so it must be the exact type that
// belongs to the value type code.
template <class T>
int CXmlObjectWriter::writeScalarPropertyValue(const CPropertyRef& reference) {
  // A getter that refuses leaves the zero value, which is written.
  T value{};
  reference.getProperty()->getValue(readable(reference), value);
  return writePropertyValue(reference, value);
}

// Maps the value type code to a C++ type. A code without a case leaves the element empty and
// counts as success.
int CXmlObjectWriter::writeNonCompoundPropertyValue(const CPropertyRef& reference) {
  const CProperty* property = reference.getProperty();
  if (property == nullptr) return StatusOk;
  switch (property->getValueType()) {
    case CProperty::eTypeBool:
      return writeScalarPropertyValue<bool>(reference);
    case CProperty::eTypeUInt8:
      return writeScalarPropertyValue<unsigned char>(reference);
    case CProperty::eTypeInt8:
      return writeScalarPropertyValue<signed char>(reference);
    case CProperty::eTypeUInt16:
      return writeScalarPropertyValue<unsigned short>(reference);
    case CProperty::eTypeInt16:
      return writeScalarPropertyValue<short>(reference);
    case CProperty::eTypeUInt32:
      return writeScalarPropertyValue<unsigned int>(reference);
    case CProperty::eTypeInt32:
      return writeScalarPropertyValue<int>(reference);
    case CProperty::eTypeUInt64:
      return writeScalarPropertyValue<unsigned long long>(reference);
    case CProperty::eTypeInt64:
      return writeScalarPropertyValue<long long>(reference);
    case CProperty::eTypeFloat:
      return writeScalarPropertyValue<float>(reference);
    case CProperty::eTypeDouble:
      return writeScalarPropertyValue<double>(reference);
    // If the getter fails, the string stays empty and so does the element.
    case CProperty::eTypeString: {
      std::string value;
      property->getValue(readable(reference), value);
      return writePropertyValue(reference, value);
    }
    // Enums are written by name, not by number. Unlike the scalars, a value that cannot be fetched
    // ends the document with an error.
    case CProperty::eTypeEnum: {
      std::string name;
      if (!CEnumPropertyView(reference).getValue(name)) return StatusUnknownError;
      return writeEscaped(name);
    }
    // An embedded object has to exist, so null is an error here, in contrast to the pointer case
    // below.
    case CProperty::eTypeObject: {
      CObject* embedded = nullptr;
      if (!CObjectPropertyView(reference).getValue(embedded) || embedded == nullptr) {
        return StatusUnknownError;
      }
      return writeObject(embedded);
    }
    // The pointee is written in full at this place, so an object reached through two pointers
    // appears twice. A null pointer gives an empty element.
    case CProperty::eTypeObjectPtr: {
      CObject* pointee = nullptr;
      if (!property->getObjectPtrValueInternal<CObject>(readable(reference), pointee)) {
        return StatusUnknownError;
      }
      return pointee == nullptr ? StatusOk : writeObject(pointee);
    }
    default:
      return StatusOk;
  }
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef&, const bool& value) {
  return writeString("%s", value ? sTrueValueAsString : sFalseValueAsString);
}

namespace {

// Asked by the unsigned overloads; the signed ones ignore the flag and write decimal.
bool isHexadecimal(const CPropertyRef& reference) {
  return reference.getProperty() != nullptr &&
         reference.getProperty()->hasHexadecimalRepresentation();
}

}  // namespace

// The cast makes the byte a number rather than a character: 255 becomes "0xff" with the flag and
// "255" without it.
int CXmlObjectWriter::writePropertyValue(const CPropertyRef& reference,
                                         const unsigned char& value) {
  return writeString(isHexadecimal(reference) ? "0x%x" : "%u", static_cast<unsigned>(value));
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef&, const signed char& value) {
  return writeString("%i", static_cast<int>(value));
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef& reference,
                                         const unsigned short& value) {
  return writeString(isHexadecimal(reference) ? "0x%x" : "%u", static_cast<unsigned>(value));
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef&, const short& value) {
  return writeString("%i", static_cast<int>(value));
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef& reference, const unsigned int& value) {
  return writeString(isHexadecimal(reference) ? "0x%x" : "%u", value);
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef&, const int& value) {
  return writeString("%i", value);
}

// The ll in both formats must match the 64-bit argument; the shorter formats above would read it
// wrongly.
int CXmlObjectWriter::writePropertyValue(const CPropertyRef& reference,
                                         const unsigned long long& value) {
  return writeString(isHexadecimal(reference) ? "0x%llx" : "%llu", value);
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef&, const long long& value) {
  return writeString("%lli", value);
}

// Widening to double is exact, so floats share the handling of NaN and infinity.
int CXmlObjectWriter::writePropertyValue(const CPropertyRef& reference, const float& value) {
  return writePropertyValue(reference, static_cast<double>(value));
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef&, const double& value) {
  // As "%f" in the "C" locale, without switching the process's locale.
  if (std::isnan(value)) return writeString("%s", std::signbit(value) ? "-nan" : "nan");
  if (std::isinf(value)) return writeString("%s", value < 0 ? "-inf" : "inf");
  // The largest double has 309 digits before the point. With sign, point, six decimals and
  // terminator that makes 318 bytes.
  char buffer[400];
  const size_t length = CNumberText::formatFixed(value, buffer, sizeof(buffer));
  if (length == 0) return StatusUnknownError;
  return writeData(buffer, length);
}

int CXmlObjectWriter::writePropertyValue(const CPropertyRef&, const std::string& value) {
  return writeEscaped(value);
}

// Picks the item type as writeNonCompoundPropertyValue does for single values. Enums and object
// pointers have methods of their own. Other codes, eTypeObject among them, leave the array element
// empty.
int CXmlObjectWriter::writeArrayProperty(const CPropertyRef& reference) {
  if (reference.getProperty() == nullptr) return StatusOk;
  switch (reference.getProperty()->getValueType()) {
    case CProperty::eTypeBool:
      return writeArrayPropertyValue<bool>(reference);
    case CProperty::eTypeUInt8:
      return writeArrayPropertyValue<unsigned char>(reference);
    case CProperty::eTypeInt8:
      return writeArrayPropertyValue<signed char>(reference);
    case CProperty::eTypeUInt16:
      return writeArrayPropertyValue<unsigned short>(reference);
    case CProperty::eTypeInt16:
      return writeArrayPropertyValue<short>(reference);
    case CProperty::eTypeUInt32:
      return writeArrayPropertyValue<unsigned int>(reference);
    case CProperty::eTypeInt32:
      return writeArrayPropertyValue<int>(reference);
    case CProperty::eTypeUInt64:
      return writeArrayPropertyValue<unsigned long long>(reference);
    case CProperty::eTypeInt64:
      return writeArrayPropertyValue<long long>(reference);
    case CProperty::eTypeFloat:
      return writeArrayPropertyValue<float>(reference);
    case CProperty::eTypeDouble:
      return writeArrayPropertyValue<double>(reference);
    case CProperty::eTypeString:
      return writeArrayPropertyValue<std::string>(reference);
    case CProperty::eTypeEnum:
      return writeEnumArrayPropertyValues(reference);
    case CProperty::eTypeObjectPtr:
      return writeObjectPtrArrayPropertyValue(reference);
    default:
      return StatusOk;
  }
}

// Writes one item element per entry, with its position as an attribute, and formats the content
// through the scalar overloads.
template <class T>
int CXmlObjectWriter::writeArrayPropertyValue(const CPropertyRef& reference) {
  const CProperty* property = reference.getProperty();
  // The items are read as a std::vector<T>, so the stored type must be exactly that. Testing for
  // an empty reference first keeps the property from being used when there is none.
  if (reference.isEmpty() || !property->isType(CProperty::typeCodeOf<std::vector<T>>())) {
    return StatusUnknownError;
  }
  unsigned count = 0;
  if (!property->getArraySize(reference.getObject(), count)) return StatusUnknownError;
  int status = StatusOk;
  for (unsigned i = 0; i < count; ++i) {
    status = openElement("%s %s=\"%u\"", sItemString, sIndexAttribute, i);
    if (status < 0) return status;
    T item{};
    // A failure here leaves the item element open, and the document ends at that point.
    if (!property->getArrayItem<std::vector<T>>(reference.getObject(), i, item)) {
      return StatusUnknownError;
    }
    // The array's hexadecimal flag applies to every item.
    status = writePropertyValue(reference, item);
    if (status < 0) return status;
    status = closeElement(sItemString);
    if (status < 0) return status;
  }
  return status;
}

int CXmlObjectWriter::writeEnumArrayPropertyValues(const CPropertyRef& reference) {
  const CEnumArrayPropertyView view(reference);
  unsigned count = 0;
  if (!view.getSize(count)) return StatusUnknownError;
  int status = StatusOk;
  for (unsigned i = 0; i < count; ++i) {
    std::string name;
    // The name is fetched before the item is opened, so a failed lookup adds no opening tag.
    if (!view.getItem(i, name)) return StatusUnknownError;
    status = openElement("%s %s=\"%u\"", sItemString, sIndexAttribute, i);
    if (status < 0) return status;
    status = writeEscaped(name);
    if (status < 0) return status;
    status = closeElement(sItemString);
    if (status < 0) return status;
  }
  return status;
}

// A null entry still gets an item, holding the sNullPtr text, so later indexes keep their meaning.
int CXmlObjectWriter::writeObjectPtrArrayPropertyValue(const CPropertyRef& reference) {
  if (reference.isEmpty()) return StatusUnknownError;
  // The vector is read in place through this pointer and must not change while its objects are
  // being written.
  const std::vector<CObject*>* items =
      reference.getProperty()->getArray<std::vector<CObject*>>(reference.getObject());
  if (items == nullptr) return StatusUnknownError;
  int status = StatusOk;
  for (unsigned i = 0; i < items->size(); ++i) {
    status = openElement("%s %s=\"%u\"", sItemString, sIndexAttribute, i);
    if (status < 0) return status;
    status = writeObject((*items)[i]);
    if (status < 0) return status;
    status = closeElement(sItemString);
    if (status < 0) return status;
  }
  return status;
}

}  // namespace zq
