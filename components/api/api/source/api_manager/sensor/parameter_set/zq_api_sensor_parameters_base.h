#pragma once
// Root of the described parameter classes of a sensor: reading a JSON object into the members in
// property-table order, and calling an operation on every embedded parameter member. Not
// thread-safe: the owning sensor object serialises access under its mutex.

#include "api_manager/sensor/zq_api_sensor_enums.h"
#include "zq/object/zq_object.h"
#include "zq/object/zq_property_view.h"
#include "zq/serial/json/zq_json_value.h"
#include "zq_api.h"

namespace zq {

class ASensor;
class CApiLegacyParameterSet;

class SApiSensorParametersBase : public CObject {
  ZQ_DECLARE_CLASS(SApiSensorParametersBase, CObject)

  // Longest list a JSON array may fill in a list property (no limit here).
  static constexpr unsigned sUnlimitedArrayLength = 0xFFFFFFFFu;

  // Reads the JSON object into this object: keys in property-table order, so that of two keys that
  // set the same value the later one in the table wins. Absent keys keep their values, unknown keys
  // are ignored. ApiErrorCode_NotSuccessful when anything does not fit; what was read before stays.
  virtual EApiErrorCode set(const CJsonValue& value);
  // Fills the members from a legacy image (each class takes its own fields).
  virtual EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy);
  // Sends the members to the sensor: embedded members first, then this class's own operations.
  // Every operation runs; the first negative result is returned.
  virtual EApiErrorCode apply(ASensor& sensor) const;
  // The longest JSON array that the list property takes; a longer one is refused.
  virtual unsigned getMaxArrayLength(const CProperty& property) const;

 protected:
  // Calls method on every embedded member derived from this class, in table order, whatever
  // earlier results were: the first negative result, else the last member's (0 without any).
  template <class TMethod, class TArgument>
  EApiErrorCode invokeMethodOnParameterMembers(TMethod method, TArgument& argument) const {
    EApiErrorCode result = ApiErrorCode_Success;
    bool failed = false;
    for (CPropertyPosition it = begin(); it != end(); ++it) {
      const CPropertyRef ref = *it;
      if (ref.isEmpty() ||
          !ref.getProperty()->isType(CProperty::typeCode(CProperty::eTypeObject))) {
        continue;
      }
      CObject* member = nullptr;
      if (!CObjectPropertyView(ref).getValue(member) || member == nullptr ||
          !member->getClassDesc()->isKindOf(SApiSensorParametersBase::classDesc())) {
        continue;
      }
      const EApiErrorCode status =
          (static_cast<SApiSensorParametersBase*>(member)->*method)(argument);
      if (!failed) {
        result = status;
        failed = status < 0;
      }
    }
    return result;
  }
};

// Keeps the first negative code of a sequence of calls that all run.
class CApiFirstError {
 public:
  void add(int code) {
    if (mResult == ApiErrorCode_Success && code < 0) mResult = static_cast<EApiErrorCode>(code);
  }
  EApiErrorCode get() const { return mResult; }

 private:
  EApiErrorCode mResult = ApiErrorCode_Success;
};

}  // namespace zq
