/*
 * Serialises a described object as indented JSON by overriding the hooks that CObjectWriterBase
 * calls. serialize first walks the object graph for numbers the reader would refuse, and only then
 * lets the base write, so such a number costs no half-written document. Three members carry state
 * between hooks: mIndent is the current depth in spaces, mFirstElement tells whether a comma is
 * still unneeded, and mDeclaredClass hands the declared type of a pointer to the object written
 * next. An openElement needs its matching closeElement, and the property hooks rely on running in
 * the order begin, value, end.
 */
#include "zq/serial/json/zq_json_object_writer.h"

#include <vector>

#include "zq/base/zq_number_text.h"
#include "zq/log/zq_log.h"
#include "zq/object/zq_object.h"
#include "zq/object/zq_property_mapper.h"
#include "zq/object/zq_property_view.h"
#include "zq/serial/json/zq_json_reader.h"
#include "zq/serial/json/zq_json_value_object_deserializer.h"

namespace zq {

namespace {

// NaN, infinities and numbers whose fixed-point text exceeds what the reader
// takes (64 characters, reached from about 1e57) would make a document that
// the reader refuses.
bool isReadableNumber(double value) {
  char buffer[CObjectWriterBase::sStringCapacity];
  const size_t length = CNumberText::formatFixed(value, buffer, sizeof(buffer));
  // A length of 0 means that formatFixed produced no text. The upper bound is the reader's own
  // constant, so both sides change together.
  return length > 0 && length <= CJsonReader::sMaxNumberLength;
}

template <class T>
bool allReadable(const std::vector<T>* values) {
  // A missing array passes here; writeArrayPropertyValue reports it later as StatusUnknownError.
  if (values == nullptr) return true;
  for (const T& value : *values) {
    if (!isReadableNumber(value)) return false;
  }
  return true;
}

}  // namespace

// Without a name function the keys come from the default mapper, so mNameFunction can be called
// without a null check.
CJsonObjectWriter::CJsonObjectWriter(AStream* stream, TNameFunction nameFunction)
    : CObjectWriterBase(stream),
      mNameFunction(nameFunction != nullptr ? nameFunction
                                            : &CDefaultPropertyMapper::getSerializedName) {}

// Takes the arguments with which writePropertyBegin calls mNameFunction, but copies the member
// name unchanged. A null name becomes an empty key, because assigning a null pointer to a
// std::string is undefined.
void CJsonObjectWriter::keepPropertyName(const char* memberName, std::string& key) {
  key = memberName != nullptr ? memberName : "";
}

// Searches the properties depth first and stops at the first number the reader would refuse.
// Objects reached through members, pointers and pointer arrays are searched by recursion, so a NaN
// several levels down is found before any byte is written. A null object counts as readable, which
// also ends the recursion.
bool CJsonObjectWriter::hasOnlyReadableNumbers(const CObject* object) {
  if (object == nullptr) return true;
  for (CObject::CPropertyPosition it = object->begin(); it != object->end(); ++it) {
    const CPropertyRef ref = *it;
    if (ref.isEmpty()) continue;
    const CProperty* p = ref.getProperty();
    CObject* target = ref.getObject();
    // Only types that hold or lead to floating-point numbers need a case; the default lets the
    // others pass. Codes with 0x1000 added are the vector forms of the same element: 0x000A reads
    // one float, 0x100A a vector of floats.
    switch (p->getType()) {
      case 0x000A: {
        float value = 0;
        // A value that cannot be fetched is not judged here; writeScalar returns
        // StatusUnknownError for it during the writing pass.
        if (p->getValue(target, value) && !isReadableNumber(value)) return false;
        break;
      }
      case 0x000B: {
        double value = 0;
        if (p->getValue(target, value) && !isReadableNumber(value)) return false;
        break;
      }
      case 0x100A:
        if (!allReadable(p->getArray<std::vector<float>>(target))) return false;
        break;
      case 0x100B:
        if (!allReadable(p->getArray<std::vector<double>>(target))) return false;
        break;
      case 0x000E: {
        CObject* member = nullptr;
        if (CObjectPropertyView(ref).getValue(member) && !hasOnlyReadableNumbers(member))
          return false;
        break;
      }
      case 0x000F: {
        CObject* pointed = nullptr;
        if (p->getObjectPtrValueInternal<CObject>(target, pointed) &&
            !hasOnlyReadableNumbers(pointed)) {
          return false;
        }
        break;
      }
      case 0x100F: {
        const std::vector<CObject*>* items = p->getArray<std::vector<CObject*>>(target);
        if (items == nullptr) break;
        for (const CObject* item : *items) {
          if (!hasOnlyReadableNumbers(item)) return false;
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// The search has to finish before the base starts, since text already sent to the stream is not
// taken back. A null object passes the search and is left for the base to refuse.
TStatus CJsonObjectWriter::serialize(const CObject* object) {
  ZQ_CHECK_RETURN(!hasOnlyReadableNumbers(object), StatusInvalidArgument);
  return CObjectWriterBase::serialize(object);
}

TStatus CJsonObjectWriter::writeNullObject() {
  // The declared class must not outlive the null pointer it was set for. Otherwise an embedded
  // object written next, which sets none itself, would be compared with a foreign class and could
  // gain a wrong "_meta".
  mDeclaredClass = nullptr;
  return writeString("%s", sNullPtr);
}

// Opens the brace and, where the object's class differs from the declared one of its pointer, puts
// a "_meta" object with the class name before the properties. The root and embedded objects have
// no declared class here and get no "_meta".
TStatus CJsonObjectWriter::writeObjectBegin(const CObject* object) {
  const CClassDesc* declared = mDeclaredClass;
  // Cleared before the properties are written, so that nested objects do not inherit it.
  mDeclaredClass = nullptr;
  ZQ_RETURN_IF_FAILED(openElement(sObjectOpenChr));
  // The reader builds the declared class unless "_meta" names another.
  if (declared == nullptr || object == nullptr || object->getClassDesc() == declared)
    return StatusOk;
  // With mIndent 2 on entry, the brace raises it to 4 and "_meta" is indented by 4. The inner
  // brace raises it to 6 for the class key, and closeElement brings it back to 4 for the object's
  // own properties.
  ZQ_RETURN_IF_FAILED(writeString("\n%*s\"%s\": ", static_cast<int>(mIndent), "",
                                  CJsonValueObjectDeserializer::sMetaKey));
  ZQ_RETURN_IF_FAILED(openElement(sObjectOpenChr));
  ZQ_RETURN_IF_FAILED(writeString("\n%*s\"%s\": ", static_cast<int>(mIndent), "",
                                  CJsonValueObjectDeserializer::sClassKey));
  ZQ_RETURN_IF_FAILED(writeEscaped(object->getClassDesc()->getName()));
  // The class name was written without the property hooks, so the flag still says "empty".
  // Clearing it makes closeElement put the brace on its own line; closeElement then leaves it
  // false, which gives the first real property its comma.
  mFirstElement = false;
  ZQ_RETURN_IF_FAILED(closeElement(sObjectCloseChr));
  mFirstElement = false;
  return StatusOk;
}

TStatus CJsonObjectWriter::writeObjectEnd(const CObject*) { return closeElement(sObjectCloseChr); }

// Writes an opening brace or bracket and enters a new level: what follows is the first element and
// is indented sIdentSize further.
TStatus CJsonObjectWriter::openElement(char character) {
  ZQ_RETURN_IF_FAILED(writeBytes(&character, 1));
  mFirstElement = true;
  mIndent += sIdentSize;
  return StatusOk;
}

TStatus CJsonObjectWriter::closeElement(char character) {
  // mIndent is unsigned, so closing more levels than were opened would wrap to a huge indentation.
  ZQ_CHECK_RETURN(mIndent < sIdentSize, StatusUnknownError);
  mIndent -= sIdentSize;
  TStatus status;
  // Nothing was written since the opening character, so the pair stays on one line as {} or [].
  // Otherwise the closing character gets a line of its own at the outer indentation.
  if (mFirstElement) {
    status = writeBytes(&character, 1);
  } else {
    status = writeString("\n%*s%c", static_cast<int>(mIndent), "", character);
  }
  // The closed element is itself an element of the level around it, so whatever follows there
  // needs a comma.
  mFirstElement = false;
  return status;
}

// Writes the separator, line break, indentation and key of a property. Indentation and key
// together must fit the buffer of writeString, which refuses a longer text instead of cutting it.
TStatus CJsonObjectWriter::writePropertyBegin(const CPropertyRef& property) {
  ZQ_CHECK_RETURN(property.isEmpty(), StatusInvalidArgument);
  if (!mFirstElement) ZQ_RETURN_IF_FAILED(writeBytes(",", 1));
  mNameFunction(property.getProperty()->getName(), mKey);
  // A single element written in an array's place starts on a line of its own.
  const CProperty* p = property.getProperty();
  unsigned size = 0;
  // The condition must agree with the unwrap test in writeArrayProperty. In that case
  // writeArrayItemSeparator begins a new line right after the colon, so the key is written without
  // the trailing space.
  const bool ownLine = p->getContainerType() == CProperty::eContainerArray &&
                       p->unwrapsSingleElementArray() &&
                       p->getArraySize(property.getObject(), size) && size == 1;
  return writeString(ownLine ? "\n%*s\"%s\":" : "\n%*s\"%s\": ", static_cast<int>(mIndent), "",
                     mKey.c_str());
}

TStatus CJsonObjectWriter::writePropertyEnd(const CPropertyRef&) {
  mFirstElement = false;
  return StatusOk;
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef& property) {
  switch (property.getProperty()->getContainerType()) {
    case CProperty::eContainerNone:
      return writeNonCompoundPropertyValue(property);
    case CProperty::eContainerArray:
      return writeArrayProperty(property);
    default:
      return StatusOk;
  }
}

// Fetches the value as T, whereupon the overload of writePropertyValue for T decides its text
// form.
template <class T>
TStatus CJsonObjectWriter::writeScalar(const CPropertyRef& property) {
  T value{};
  if (!property.getProperty()->getValue(property.getObject(), value)) return StatusUnknownError;
  return writePropertyValue(property, value);
}

TStatus CJsonObjectWriter::writeNonCompoundPropertyValue(const CPropertyRef& property) {
  const CProperty* p = property.getProperty();
  switch (p->getValueType()) {
    case CProperty::eTypeNone:
      return StatusOk;
    case CProperty::eTypeBool:
      return writeScalar<bool>(property);
    case CProperty::eTypeUInt8:
      return writeScalar<unsigned char>(property);
    case CProperty::eTypeInt8:
      return writeScalar<signed char>(property);
    case CProperty::eTypeUInt16:
      return writeScalar<unsigned short>(property);
    case CProperty::eTypeInt16:
      return writeScalar<short>(property);
    case CProperty::eTypeUInt32:
      return writeScalar<unsigned int>(property);
    case CProperty::eTypeInt32:
      return writeScalar<int>(property);
    case CProperty::eTypeUInt64:
      return writeScalar<unsigned long long>(property);
    case CProperty::eTypeInt64:
      return writeScalar<long long>(property);
    case CProperty::eTypeFloat:
      return writeScalar<float>(property);
    case CProperty::eTypeDouble:
      return writeScalar<double>(property);
    case CProperty::eTypeString: {
      std::string value;
      if (!p->getValue(property.getObject(), value)) return StatusUnknownError;
      return writePropertyValue(property, value);
    }
    // Enums are written by name, the form in which the deserializer loads them.
    case CProperty::eTypeEnum: {
      std::string name;
      if (!CEnumPropertyView(property).getValue(name)) return StatusUnknownError;
      return writeEscaped(name);
    }
    // An embedded object has the type its property declares, so mDeclaredClass stays unset and no
    // "_meta" is written.
    case CProperty::eTypeObject: {
      CObject* member = nullptr;
      if (!CObjectPropertyView(property).getValue(member)) return StatusUnknownError;
      return writeObject(member);
    }
    case CProperty::eTypeObjectPtr: {
      CObject* pointed = nullptr;
      if (!p->getObjectPtrValueInternal<CObject>(property.getObject(), pointed)) {
        return StatusUnknownError;
      }
      // Must be set right before writeObject: the next writeObjectBegin or writeNullObject uses it
      // up.
      mDeclaredClass = p->getClassDesc();
      return writeObject(pointed);
    }
    default:
      return StatusOk;
  }
}

// Puts a comma after the previous item, if there is one, and starts a new line at the current
// indentation. The callers clear mFirstElement after each item, because writing a plain value does
// not touch it.
TStatus CJsonObjectWriter::writeArrayItemSeparator() {
  if (!mFirstElement) ZQ_RETURN_IF_FAILED(writeBytes(",", 1));
  return writeString("\n%*s", static_cast<int>(mIndent), "");
}

template <class T>
TStatus CJsonObjectWriter::writeArrayPropertyValue(const CPropertyRef& property) {
  const std::vector<T>* items =
      property.getProperty()->getArray<std::vector<T>>(property.getObject());
  if (items == nullptr) return StatusUnknownError;
  for (size_t i = 0; i < items->size(); ++i) {
    ZQ_RETURN_IF_FAILED(writeArrayItemSeparator());
    // std::vector<bool> yields a proxy object instead of a bool; the copy gives the overloads a
    // plain T for each element type.
    const T item = (*items)[i];
    ZQ_RETURN_IF_FAILED(writePropertyValue(property, item));
    mFirstElement = false;
  }
  return StatusOk;
}

TStatus CJsonObjectWriter::writeEnumArrayPropertyValues(const CPropertyRef& property) {
  const CEnumArrayPropertyView view(property);
  unsigned size = 0;
  if (!view.getSize(size)) return StatusUnknownError;
  for (unsigned i = 0; i < size; ++i) {
    ZQ_RETURN_IF_FAILED(writeArrayItemSeparator());
    std::string name;
    if (!view.getItem(i, name)) return StatusUnknownError;
    ZQ_RETURN_IF_FAILED(writeEscaped(name));
    mFirstElement = false;
  }
  return StatusOk;
}

TStatus CJsonObjectWriter::writeObjectPtrArrayPropertyValue(const CPropertyRef& property) {
  const std::vector<CObject*>* items =
      property.getProperty()->getArray<std::vector<CObject*>>(property.getObject());
  if (items == nullptr) return StatusUnknownError;
  for (const CObject* item : *items) {
    ZQ_RETURN_IF_FAILED(writeArrayItemSeparator());
    // Set anew for each item, since writing the previous one, null or not, has cleared it.
    mDeclaredClass = property.getProperty()->getClassDesc();
    ZQ_RETURN_IF_FAILED(writeObject(item));
    mFirstElement = false;
  }
  return StatusOk;
}

// Writes an array in brackets, or a lone element in the array's place if the property asks for
// that. An empty array is not unwrapped and comes out as []. The deserializer accepts the bare
// form because setArrayPropertyValue treats a value that is no array as item 0.
TStatus CJsonObjectWriter::writeArrayProperty(const CPropertyRef& property) {
  const CProperty* p = property.getProperty();
  unsigned size = 0;
  if (!p->getArraySize(property.getObject(), size)) return StatusUnknownError;
  const bool unwrap = p->unwrapsSingleElementArray() && size == 1;
  if (unwrap) {
    // No bracket is opened, so the flag still describes the surrounding object. For a second
    // property it would be false and writeArrayItemSeparator would put a comma between key and
    // value.
    mFirstElement = true;
  } else {
    ZQ_RETURN_IF_FAILED(openElement(sArrayOpenChr));
  }
  TStatus status = StatusOk;
  switch (p->getValueType()) {
    case CProperty::eTypeBool:
      status = writeArrayPropertyValue<bool>(property);
      break;
    case CProperty::eTypeUInt8:
      status = writeArrayPropertyValue<unsigned char>(property);
      break;
    case CProperty::eTypeInt8:
      status = writeArrayPropertyValue<signed char>(property);
      break;
    case CProperty::eTypeUInt16:
      status = writeArrayPropertyValue<unsigned short>(property);
      break;
    case CProperty::eTypeInt16:
      status = writeArrayPropertyValue<short>(property);
      break;
    case CProperty::eTypeUInt32:
      status = writeArrayPropertyValue<unsigned int>(property);
      break;
    case CProperty::eTypeInt32:
      status = writeArrayPropertyValue<int>(property);
      break;
    case CProperty::eTypeUInt64:
      status = writeArrayPropertyValue<unsigned long long>(property);
      break;
    case CProperty::eTypeInt64:
      status = writeArrayPropertyValue<long long>(property);
      break;
    case CProperty::eTypeFloat:
      status = writeArrayPropertyValue<float>(property);
      break;
    case CProperty::eTypeDouble:
      status = writeArrayPropertyValue<double>(property);
      break;
    case CProperty::eTypeString:
      status = writeArrayPropertyValue<std::string>(property);
      break;
    case CProperty::eTypeEnum:
      status = writeEnumArrayPropertyValues(property);
      break;
    case CProperty::eTypeObjectPtr:
      status = writeObjectPtrArrayPropertyValue(property);
      break;
    default:
      break;
  }
  ZQ_RETURN_IF_FAILED(status);
  if (unwrap) {
    // Restores what closeElement would have left, for the next property of the surrounding object.
    mFirstElement = false;
    return StatusOk;
  }
  return closeElement(sArrayCloseChr);
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef& property,
                                              const unsigned char& value) {
  // The cast creates a temporary unsigned int that lives until the call returns. It selects the
  // overload that knows the hexadecimal form, so small unsigned types get it too.
  return writePropertyValue(property, static_cast<const unsigned int&>(value));
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef& property,
                                              const unsigned short& value) {
  return writePropertyValue(property, static_cast<const unsigned int&>(value));
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef& property,
                                              const unsigned int& value) {
  if (property.getProperty()->hasHexadecimalRepresentation()) {
    // Hexadecimal digits are no JSON number, hence the quotes: 255 is written as "#FF".
    return writeString("\"#%X\"", value);
  }
  return writeString("%u", value);
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef& property,
                                              const unsigned long long& value) {
  if (property.getProperty()->hasHexadecimalRepresentation()) {
    return writeString("\"#%llX\"", value);
  }
  return writeString("%llu", value);
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef&, const bool& value) {
  return writeString("%s", value ? sTrueValueAsString : sFalseValueAsString);
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef& property,
                                              const signed char& value) {
  // Widening to int prints the number instead of a character. Signed types ignore the hexadecimal
  // setting.
  return writePropertyValue(property, static_cast<const int&>(value));
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef& property, const short& value) {
  return writePropertyValue(property, static_cast<const int&>(value));
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef&, const int& value) {
  return writeString("%i", value);
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef&, const long long& value) {
  return writeString("%lli", value);
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef& property, const float& value) {
  return writePropertyValue(property, static_cast<const double&>(value));
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef&, const double& value) {
  // printf's "%f" would follow the host's locale (a decimal comma is not JSON).
  char buffer[CObjectWriterBase::sStringCapacity];
  const size_t length = CNumberText::formatFixed(value, buffer, sizeof(buffer));
  // Applies the limits of isReadableNumber again, for calls that do not come through serialize.
  ZQ_CHECK_RETURN(length == 0 || length > CJsonReader::sMaxNumberLength, StatusInvalidArgument);
  return writeBytes(buffer, static_cast<unsigned>(length));
}

TStatus CJsonObjectWriter::writePropertyValue(const CPropertyRef&, const std::string& value) {
  return writeEscaped(value);
}

// Writes the text in quotes with a backslash before each quote, apostrophe and backslash;
// parseString in the reader undoes all three. The bytes between them go out in runs through
// writeBytes, so the text may be longer than the buffer of writeString.
TStatus CJsonObjectWriter::writeEscaped(const std::string& value) {
  ZQ_RETURN_IF_FAILED(writeBytes("\"", 1));
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"' || c == '\'' || c == '\\') {
      ZQ_RETURN_IF_FAILED(writeBytes(value.data() + start, static_cast<unsigned>(i - start)));
      ZQ_RETURN_IF_FAILED(writeBytes("\\", 1));
      // The next run starts at the special character itself, which puts it right after its
      // backslash: a"b is written as the run a, a backslash, and the run "b.
      start = i;
    }
  }
  ZQ_RETURN_IF_FAILED(
      writeBytes(value.data() + start, static_cast<unsigned>(value.size() - start)));
  return writeBytes("\"", 1);
}

}  // namespace zq
