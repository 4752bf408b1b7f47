/*
 * Turns an object's property descriptions into nested XML text on a stream through one public
 * call, serialize, with private steps for each level of the document. Begin and end steps come in
 * pairs for the object, its property block and a single property, and between them the value steps
 * are chosen by type. The steps share the stream, the indentation and the closing-tag flag, so
 * their order decides the layout as well as the content. Results are int statuses, and a failed
 * one has to reach serialize for the walk to stop.
 */
#pragma once
// Writes one described object as an indented XML document: the class element, its Properties,
// one element per property with its type code, array items and nested objects. Numbers are
// written in the "C" notation whatever the process locale. Not thread-safe (one thread).

#include <cstdarg>
#include <string>

#include "zq/serial/zq_object_writer.h"

namespace zq {

class AStream;
class CPropertyRef;

class CXmlObjectWriter : public IObjectWriter {
 public:
  // These spellings are the file format shared with CXmlObjectReader, so changing one makes
  // documents already written unreadable to it.
  static constexpr const char* sHeaderString = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  static constexpr const char* sPropertiesString = "Properties";
  static constexpr const char* sContainerTypeString = "ContainerType";
  static constexpr const char* sKeyTypeString = "KeyType";
  static constexpr const char* sValueTypeString = "ValueType";
  static constexpr const char* sItemString = "item";
  static constexpr const char* sIndexAttribute = "index";
  static constexpr const char* sNullPtr = "nullptr";
  static constexpr const char* sTrueValueAsString = "True";
  static constexpr const char* sFalseValueAsString = "False";
  static constexpr unsigned sStringCapacity = 1024;
  static constexpr unsigned sIdentSize = 2;

  // The stream is not owned and must not be null.
  explicit CXmlObjectWriter(AStream* stream);

  // StatusInvalidArgument for a null object; a stream failure stops the walk, leaving the document
  // truncated.
  ZQ_NODISCARD TStatus serialize(const CObject* object) override;

 private:
  int writeHeader();
  // Nothing follows the root's closing tag in a complete XML document, so this step only reports
  // success.
  int writeFooter() { return 0; }
  int writeObject(const CObject* object);
  int writeObjectBegin(const CObject* object);
  int writeObjectEnd(const CObject* object);
  int writePropertiesBegin(const CObject* object);
  int writePropertiesEnd(const CObject* object);
  int writeProperties(const CObject* object);
  int writeProperty(const CPropertyRef& reference);
  int writePropertyBegin(const CPropertyRef& reference);
  int writePropertyEnd(const CPropertyRef& reference);
  int writePropertyValue(const CPropertyRef& reference);
  int writeNonCompoundPropertyValue(const CPropertyRef& reference);
  // T cannot be deduced from the argument, so a call must name it, as in
  // writeScalarPropertyValue<int>(reference).
  template <class T>
  int writeScalarPropertyValue(const CPropertyRef& reference);

  // Overloads are picked by the static type of the value. A const char* would land here and not in
  // the std::string overload, because pointer to bool is a standard conversion; a plain char
  // promotes to the int overload.
  int writePropertyValue(const CPropertyRef& reference, const bool& value);
  int writePropertyValue(const CPropertyRef& reference, const unsigned char& value);
  int writePropertyValue(const CPropertyRef& reference, const signed char& value);
  int writePropertyValue(const CPropertyRef& reference, const unsigned short& value);
  int writePropertyValue(const CPropertyRef& reference, const short& value);
  int writePropertyValue(const CPropertyRef& reference, const unsigned int& value);
  int writePropertyValue(const CPropertyRef& reference, const int& value);
  int writePropertyValue(const CPropertyRef& reference, const unsigned long long& value);
  int writePropertyValue(const CPropertyRef& reference, const long long& value);
  int writePropertyValue(const CPropertyRef& reference, const float& value);
  int writePropertyValue(const CPropertyRef& reference, const double& value);
  int writePropertyValue(const CPropertyRef& reference, const std::string& value);

  int writeArrayProperty(const CPropertyRef& reference);
  template <class T>
  int writeArrayPropertyValue(const CPropertyRef& reference);
  int writeEnumArrayPropertyValues(const CPropertyRef& reference);
  int writeObjectPtrArrayPropertyValue(const CPropertyRef& reference);

  // The format is argument 2 because the implicit this counts as 1. Text containing '%' must be
  // passed as an argument, never as the format.
  int openElement(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int closeElement(const char* name);
  int writeString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The caller starts and ends the argument list and must not read from it after this call.
  int writeStringV(const char* format, va_list arguments);
  int writeData(const char* data, size_t length);
  int writeEscaped(const std::string& text);

  AStream* mStream;
  // Unsigned, so lowering it below zero would wrap to a huge indentation; each increase needs
  // exactly one matching decrease.
  unsigned mIndentation = 0;
  bool mLastWasClosingTag = false;
};

}  // namespace zq
