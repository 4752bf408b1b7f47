#pragma once
// Fills an existing described object from a JSON object value: members are
// matched to properties through a property mapper, checked against the type
// codes, converted and stored (read-only properties included). Nothing is
// rolled back on failure. Stateless; the object's owner serialises access.

#include "zq/object/zq_object.h"
#include "zq/object/zq_property_mapper.h"
#include "zq/serial/json/zq_json_value.h"

namespace zq {

class CJsonValueObjectDeserializer {
 public:
  static constexpr const char* sMetaKey = "_meta";
  static constexpr const char* sClassKey = "class";

  ZQ_NODISCARD TStatus deserialize(const CJsonValue& value, CObject* object,
                                   const IPropertyMapper* mapper);
  ZQ_NODISCARD TStatus setPropertyValue(CPropertyRef& property, const CJsonValue& value,
                                        const IPropertyMapper* mapper);
  ZQ_NODISCARD TStatus setNonCompoundPropertyValue(CPropertyRef& property, const CJsonValue& value,
                                                   const IPropertyMapper* mapper);
  ZQ_NODISCARD TStatus setArrayPropertyValue(CPropertyRef& property, const CJsonValue& value,
                                             const IPropertyMapper* mapper);
  ZQ_NODISCARD TStatus setArrayPropertyItemValue(CPropertyRef& property, unsigned int index,
                                                 const CJsonValue& value,
                                                 const IPropertyMapper* mapper);
};

// The class of a new object-pointer array item: the element class, or the
// class named by the item's "_meta" member when it derives from it.
ZQ_NODISCARD TStatus getClassDesc(const CPropertyRef& property, const CJsonValue& item,
                                  const CClassDesc*& classDesc);

}  // namespace zq
