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

  // StatusInvalidArgument, with nothing written, when a float or double anywhere in the
  // object is NaN, infinite or too large for the reader's number length.
  ZQ_NODISCARD TStatus serialize(const CObject* object) override;

  ZQ_NODISCARD TStatus writeNullObject() override;
  ZQ_NODISCARD TStatus writeObjectBegin(const CObject* object) override;
  ZQ_NODISCARD TStatus writeObjectEnd(const CObject* object) override;
  ZQ_NODISCARD TStatus writePropertyBegin(const CPropertyRef& property) override;
  ZQ_NODISCARD TStatus writePropertyEnd(const CPropertyRef& property) override;
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property) override;

  ZQ_NODISCARD TStatus openElement(char character);
  ZQ_NODISCARD TStatus closeElement(char character);
  ZQ_NODISCARD TStatus writeArrayProperty(const CPropertyRef& property);
  ZQ_NODISCARD TStatus writeNonCompoundPropertyValue(const CPropertyRef& property);
  ZQ_NODISCARD TStatus writeEnumArrayPropertyValues(const CPropertyRef& property);
  ZQ_NODISCARD TStatus writeObjectPtrArrayPropertyValue(const CPropertyRef& property);
  template <class T>
  ZQ_NODISCARD TStatus writeArrayPropertyValue(const CPropertyRef& property);

  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const unsigned char& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property,
                                          const unsigned short& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const unsigned int& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property,
                                          const unsigned long long& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const bool& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const signed char& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const short& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const int& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const long long& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const float& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const double& value);
  ZQ_NODISCARD TStatus writePropertyValue(const CPropertyRef& property, const std::string& value);

  // Whether every float and double in the object (nested ones included) can
  // be read back.
  static bool hasOnlyReadableNumbers(const CObject* object);

 private:
  template <class T>
  ZQ_NODISCARD TStatus writeScalar(const CPropertyRef& property);
  ZQ_NODISCARD TStatus writeArrayItemSeparator();
  ZQ_NODISCARD TStatus writeEscaped(const std::string& value);

  TNameFunction mNameFunction;
  std::string mKey;
  bool mFirstElement = true;
  // The declared class of the object-pointer property whose object is written next, else null.
  const CClassDesc* mDeclaredClass = nullptr;
};

}  // namespace zq
