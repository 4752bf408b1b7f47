#pragma once
// Mapping between serialised keys and properties: the member name without
// its leading m, the next letter in lower case (mLogBufferSize <-> logBufferSize).
// Stateless; usable from any thread.

#include <string>

#include "zq/object/zq_property_ref.h"

namespace zq {

class IPropertyMapper {
 public:
  virtual ~IPropertyMapper() = default;
  virtual CPropertyRef getPropertyByKey(CObject* object, const std::string& key) const = 0;
};

class CDefaultPropertyMapper : public IPropertyMapper {
 public:
  static constexpr size_t sMaxKeyLength = 62;

  // Empty for keys of 63 characters or more.
  CPropertyRef getPropertyByKey(CObject* object, const std::string& key) const override;
  // The member name without its first character, the next one in lower case.
  static void getSerializedName(const char* memberName, std::string& name);
};

}  // namespace zq
