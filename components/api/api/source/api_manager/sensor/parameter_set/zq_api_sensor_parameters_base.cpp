/*
 * Fills a described parameter object from a JSON object and passes operations on to the parameter
 * objects embedded in it. Reading walks the property table, looks up each property's serialized
 * name in the JSON and takes one of three paths: list, embedded object (by recursion) or plain
 * value. The first failure ends the walk at whatever depth it occurs. The legacy and apply
 * operations only forward to embedded members here, so a derived class has to add the handling of
 * its own fields.
 */
#include "api_manager/sensor/parameter_set/zq_api_sensor_parameters_base.h"

#include "zq/object/zq_property_mapper.h"
#include "zq/serial/json/zq_json_value_object_deserializer.h"

namespace zq {

namespace {

// The reader's hash map has no order of its own; walking the property table instead makes the
// outcome of keys that touch the same value (a type and its flags) fixed.
TStatus readInTableOrder(const CJsonValue& value, CObject* object) {
  if (object == nullptr || value.mType != CJsonValue::eObject || !value.mObject) {
    return StatusInvalidArgument;
  }
  const CDefaultPropertyMapper mapper;
  CJsonValueObjectDeserializer deserializer;
  // Only parameter classes can state list limits; other objects get the unlimited value. The
  // recursion works this out afresh, so an embedded object's limits come from its own class and
  // not from its parent's.
  const SApiSensorParametersBase* limits =
      object->getClassDesc()->isKindOf(SApiSensorParametersBase::classDesc())
          ? static_cast<const SApiSensorParametersBase*>(object)
          : nullptr;
  std::string key;
  for (CObject::CPropertyPosition it = object->begin(); it != object->end(); ++it) {
    CPropertyRef ref = *it;
    if (ref.isEmpty()) continue;
    const CProperty* property = ref.getProperty();
    CDefaultPropertyMapper::getSerializedName(property->getName(), key);
    const CJsonValue* member = value.findMember(key);
    if (member == nullptr) continue;
    TStatus status;
    if (property->getContainerType() == CProperty::eContainerArray) {
      const unsigned limit = limits != nullptr ? limits->getMaxArrayLength(*property)
                                               : SApiSensorParametersBase::sUnlimitedArrayLength;
      // A value that is no array counts as one element and is left to the deserializer to judge.
      // With a limit of 8, an array of 8 passes and one of 9 ends the read before this list is
      // touched.
      const size_t length =
          member->mType == CJsonValue::eArray && member->mArray ? member->mArray->size() : 1;
      if (length > limit) return StatusInvalidArgument;
      status = deserializer.setArrayPropertyValue(ref, *member, &mapper);
    } else if (property->isType(CProperty::typeCode(CProperty::eTypeObject))) {
      CObject* embedded = nullptr;
      if (member->mType != CJsonValue::eObject || !CObjectPropertyView(ref).getValue(embedded)) {
        return StatusUnknownError;
      }
      status = readInTableOrder(*member, embedded);
    } else {
      status = deserializer.setNonCompoundPropertyValue(ref, *member, &mapper);
    }
    if (ZQ_FAILED(status)) return status;
  }
  return StatusOk;
}

}  // namespace

ZQ_DEFINE_CLASS(SApiSensorParametersBase, true)
ZQ_NO_PROPERTIES(SApiSensorParametersBase)

EApiErrorCode SApiSensorParametersBase::set(const CJsonValue& value) {
  return ZQ_FAILED(readInTableOrder(value, this)) ? ApiErrorCode_NotSuccessful
                                                  : ApiErrorCode_Success;
}

EApiErrorCode SApiSensorParametersBase::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // The pointer names a virtual method, so each embedded member runs its own override.
  return invokeMethodOnParameterMembers(&SApiSensorParametersBase::setFromLegacyParameterSet,
                                        legacy);
}

EApiErrorCode SApiSensorParametersBase::apply(ASensor& sensor) const {
  return invokeMethodOnParameterMembers(&SApiSensorParametersBase::apply, sensor);
}

unsigned SApiSensorParametersBase::getMaxArrayLength(const CProperty&) const {
  return sUnlimitedArrayLength;
}

}  // namespace zq
