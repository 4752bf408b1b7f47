// The Windows library's only operations of the multi-sensor sensor package: its two assignments.
#include "zq_api.h"

#if defined(_WIN32)
ZQ_MSR_SensorPackage& ZQ_MSR_SensorPackage::operator=(const ZQ_MSR_SensorPackage& other) {
  value0 = other.value0;
  value1 = other.value1;
  value2 = other.value2;
  value3 = other.value3;
  value4 = other.value4;
  value5 = other.value5;
  value6 = other.value6;
  value7 = other.value7;
  value8 = other.value8;
  value9 = other.value9;
  value10 = other.value10;
  return *this;
}

// Nothing to take over: the source keeps its members.
ZQ_MSR_SensorPackage& ZQ_MSR_SensorPackage::operator=(ZQ_MSR_SensorPackage&& other) {
  return *this = static_cast<const ZQ_MSR_SensorPackage&>(other);
}
#endif
