#pragma once
// Writes a described object as indented JSON (two spaces per level, no line
// feed at the end, {} and [] for empty objects and arrays, floats with six
// decimals in any locale). Refuses numbers its reader could not read back
// (NaN, infinities, magnitudes from about 1e57) before writing anything. A
// writer is used by one thread for one document.

#include <string>

#include "zq/serial/zq_object_writer_base.h"

namespace zq {

class CClassDesc;
class CProperty;

class CJsonObjectWriter : public CObjectWriterBase {
 public:
  using TNameFunction = void (*)(const char* memberName, std::string& key);

  static constexpr char sObjectOpenChr = '{';
  static constexpr char sObjectCloseChr = '}';
  static constexpr char sArrayOpenChr = '[';
  static constexpr char sArrayCloseChr = ']';
  static constexpr const char* sTrueValueAsString = "true";
  static constexpr const char* sFalseValueAsString = "false";
  static constexpr const char* sNullPtr = "null";

  // A null name function means CDefaultPropertyMapper::getSerializedName.
  CJsonObjectWriter(AStream* stream, TNameFunction nameFunction = nullptr);

  // The member name unchanged.
  static void keepPropertyName(const char* memberName, std::string& key);

  // -4097, with nothing written, when a float or double anywhere in the
  // object is NaN, infinite or too large for the reader's number length.
  TStatus serialize(const CObject* object) override;

  TStatus writeNullObject() override;
  TStatus writeObjectBegin(const CObject* object) override;
  TStatus writeObjectEnd(const CObject* object) override;
  TStatus writePropertyBegin(const CPropertyRef& property) override;
  TStatus writePropertyEnd(const CPropertyRef& property) override;
  TStatus writePropertyValue(const CPropertyRef& property) override;

  TStatus openElement(char character);
  TStatus closeElement(char character);
  TStatus writeArrayProperty(const CPropertyRef& property);
  TStatus writeNonCompoundPropertyValue(const CPropertyRef& property);
  TStatus writeEnumArrayPropertyValues(const CPropertyRef& property);
  TStatus writeObjectPtrArrayPropertyValue(const CPropertyRef& property);
  template <class T>
  TStatus writeArrayPropertyValue(const CPropertyRef& property);

  TStatus writePropertyValue(const CPropertyRef& property, const unsigned char& value);
  TStatus writePropertyValue(const CPropertyRef& property, const unsigned short& value);
  TStatus writePropertyValue(const CPropertyRef& property, const unsigned int& value);
  TStatus writePropertyValue(const CPropertyRef& property, const unsigned long long& value);
  TStatus writePropertyValue(const CPropertyRef& property, const bool& value);
  TStatus writePropertyValue(const CPropertyRef& property, const signed char& value);
  TStatus writePropertyValue(const CPropertyRef& property, const short& value);
  TStatus writePropertyValue(const CPropertyRef& property, const int& value);
  TStatus writePropertyValue(const CPropertyRef& property, const long long& value);
  TStatus writePropertyValue(const CPropertyRef& property, const float& value);
  TStatus writePropertyValue(const CPropertyRef& property, const double& value);
  TStatus writePropertyValue(const CPropertyRef& property, const std::string& value);

  // Whether every float and double in the object (nested ones included) can
  // be read back.
  static bool hasOnlyReadableNumbers(const CObject* object);

 private:
  template <class T>
  TStatus writeScalar(const CPropertyRef& property);
  TStatus writeArrayItemSeparator();
  TStatus writeEscaped(const std::string& value);

  TNameFunction mNameFunction;
  std::string mKey;
  bool mFirstElement = true;
  // The declared class of the object-pointer property whose object is written next, else null.
  const CClassDesc* mDeclaredClass = nullptr;
};

}  // namespace zq
