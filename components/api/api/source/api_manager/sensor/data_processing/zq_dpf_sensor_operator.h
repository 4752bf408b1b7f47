#pragma once
// Base of the sensor operators: the context that made the operator, its logger
// ("Dpf.Operator." + registered name), the hosting node's listener, the sensor whose data
// it handles and the switches the sensor's set-up writes before every start. Holds no lock:
// the listener, the sensor and the switches are written on the set-up thread while the graph
// does not run and only read afterwards (the session's start orders the two).

#include <cstdint>

#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_operator.h"

namespace zq {

class CApiSensor;
class CLogger;

// What the sensor's set-up switches on or off before a start; an operator reads the ones that
// concern it (a packetizer's components, the sink's planes) and ignores the others. All are on
// at construction.
enum class EDPFSensorSwitch : uint32_t {
  Enabled,
  IntensityOutput,
  ThicknessOutput,
  // The packetizers' components and the callback sink's planes.
  ProfilePlane,
  PointCloudPlane,
  IntensityPlane,
  ThicknessPlane,
  ZPlane,
  MetaDataPlane,
  Count
};

class ADPFSensorOperator : public IDPFOperator {
 public:
  static constexpr const char* sLoggerNamePrefix = "Dpf.Operator.";

  ADPFSensorOperator(IDPFContext* context, const char* name);

  void setEventListener(IEventListener* listener) override { mEventListener = listener; }
  IEventListener* getEventListener() const override { return mEventListener; }
  int32_t onStart() override { return 0; }
  int32_t onStop() override { return 0; }
  IDPFContext* getContext() const override { return mContext; }

  CLogger* getLogger() const { return mLogger; }
  // Written by the sensor's set-up right after the operator is made.
  void setSensor(CApiSensor* sensor) { mSensor = sensor; }
  CApiSensor* getSensor() const { return mSensor; }
  void setSwitch(EDPFSensorSwitch which, bool on) { mSwitches[static_cast<uint32_t>(which)] = on; }
  bool getSwitch(EDPFSensorSwitch which) const { return mSwitches[static_cast<uint32_t>(which)]; }

 protected:
  IDPFContext* mContext;
  CLogger* mLogger;
  IEventListener* mEventListener = nullptr;
  CApiSensor* mSensor = nullptr;
  bool mSwitches[static_cast<uint32_t>(EDPFSensorSwitch::Count)] = {true, true, true, true, true,
                                                                    true, true, true, true};
};

}  // namespace zq
