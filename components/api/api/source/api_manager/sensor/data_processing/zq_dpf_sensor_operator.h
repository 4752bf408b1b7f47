#pragma once
// Base of the sensor operators: the context that made the operator, its logger
// ("Dpf.Operator." + registered name), the hosting node's listener, the sensor whose data
// it handles and the switches the sensor's set-up writes before every start. Holds no lock:
// the listener, the sensor and the switches are written on the set-up thread while the graph
// does not run and only read afterwards (the session's start orders the two); the switches are
// atomic, as a restart may write them while the sink's last delivery still runs.

#include <atomic>
#include <cstdint>

#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_operator.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class CApiSensor;
class CLogger;
class CWorkQueue;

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
  // No other node reads the operator's inputs: it may hand their buffers on instead of copying
  // them (a host writing into what a callback got then changes no other branch's data).
  SoleConsumer,
  // No other node reads the operator's row inputs (all but the profile, which a point cloud may
  // be made of): it may hand those on.
  SoleConsumerOfRows,
  Count
};

class ADPFSensorOperator : public IDPFOperator {
 public:
  static constexpr const char* sLoggerNamePrefix = "Dpf.Operator.";
  // The profiles a steady stream keeps in flight by default (the acquisition benchmark keeps
  // 256 between its feed and the callback); the sensor's set-up writes its own figure.
  static constexpr uint32_t sDefaultProfilesInFlight = 256;

  ADPFSensorOperator(IDPFContext* context, const char* name);

  void setEventListener(IEventListener* listener) override { mEventListener = listener; }
  IEventListener* getEventListener() const override { return mEventListener; }
  int32_t onStart() override { return 0; }
  int32_t onStop() override { return 0; }
  IDPFContext* getContext() const override { return mContext; }

  CLogger* getLogger() const { return mLogger; }
  // The work queue of the context's environment, where an operator's own tasks run beside the
  // nodes; null (the platform's) for another context or none given.
  static CWorkQueue* getContextWorkQueue(IDPFContext* context);
  // Makes count buffers of at least size bytes wait in the pool: the allocations of a stream
  // happen here, before it flows. Nothing of the pool may be in use elsewhere meanwhile.
  static void reserveBuffers(CDPFRefObjectPool<CDPFSimpleBuffer>& pool, uint32_t count,
                             uint32_t size);
  // Written by the sensor's set-up right after the operator is made.
  void setSensor(CApiSensor* sensor) { mSensor = sensor; }
  CApiSensor* getSensor() const { return mSensor; }
  void setSwitch(EDPFSensorSwitch which, bool on) {
    mSwitches[static_cast<uint32_t>(which)].store(on, std::memory_order_relaxed);
  }
  bool getSwitch(EDPFSensorSwitch which) const {
    return mSwitches[static_cast<uint32_t>(which)].load(std::memory_order_relaxed);
  }
  // How many buffers a per-profile pool holds from each start on: more than the profiles that
  // wait between the operator and the packetizer that copies them, so that a running
  // acquisition allocates none. A larger backlog grows the pool, which keeps what it grew to.
  // Written by the set-up before a start.
  void setProfilesInFlight(uint32_t count) { mProfilesInFlight = count; }
  uint32_t getProfilesInFlight() const { return mProfilesInFlight; }

 protected:
  IDPFContext* mContext;
  CLogger* mLogger;
  IEventListener* mEventListener = nullptr;
  CApiSensor* mSensor = nullptr;
  uint32_t mProfilesInFlight = sDefaultProfilesInFlight;
  std::atomic<bool> mSwitches[static_cast<uint32_t>(EDPFSensorSwitch::Count)] = {
      true, true, true, true, true, true, true, true, true, true, true};
};

}  // namespace zq
