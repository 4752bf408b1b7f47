#pragma once
// Base of the sensor operators: the context that made the operator, its logger
// ("Dpf.Operator." + registered name), the hosting node's listener and the sensor whose data
// it handles. Holds no lock: the listener and the sensor are set on the set-up thread before
// the graph runs and only read afterwards.

#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_operator.h"

namespace zq {

class CApiSensor;
class CLogger;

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

 protected:
  IDPFContext* mContext;
  CLogger* mLogger;
  IEventListener* mEventListener = nullptr;
  CApiSensor* mSensor = nullptr;
};

}  // namespace zq
