#pragma once
// The sensor's temperature delivery ("TemperatureData Callback Task", on the platform's work
// queue): each run hands the newest logged batch to the host's callback while delivery is on.
// Thread-safe: the gate's mutex guards the on flag and the run in progress, so that ending the
// delivery can wait for a callback that is running on another thread.

#include <thread>

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

class CApiSensor::CTemperatureDataLoggingCallbackTask : public AEventTask {
 public:
  static constexpr const char* sTaskName = "TemperatureData Callback Task";

  explicit CTemperatureDataLoggingCallbackTask(CApiSensor& sensor)
      : AEventTask(nullptr, sTaskName), mSensor(sensor) {}
  ~CTemperatureDataLoggingCallbackTask() override { stop(); }

  // Runs from now on deliver.
  void enable() {
    CMutexGuard<CMutex> guard(mGateMutex);
    mEnabled = true;
  }
  // No run delivers from now on; the number to wait with for the runs that started before.
  unsigned int disable() {
    CMutexGuard<CMutex> guard(mGateMutex);
    mEnabled = false;
    return ++mGeneration;
  }
  // Returns once no run that started before that disable() is in progress, unless the caller is
  // that run (a stop from inside the callback).
  void waitForRunsBefore(unsigned int generation) {
    CMutexGuard<CMutex> guard(mGateMutex);
    while (mRunning && mRunner != std::this_thread::get_id() && mRunGeneration < generation)
      mIdle.wait(guard);
  }

 protected:
  void onProcess() override {
    {
      CMutexGuard<CMutex> guard(mGateMutex);
      if (!mEnabled) return;
      mRunning = true;
      mRunner = std::this_thread::get_id();
      mRunGeneration = mGeneration;
    }
    // A host callback that throws loses its own batch only; the run ends as any other, so that
    // a stop does not wait for it.
    (void)runReportingFailure(getName(), [this] { mSensor.deliverTemperatureData(); });
    CMutexGuard<CMutex> guard(mGateMutex);
    mRunning = false;
    mRunner = std::thread::id();
    mIdle.broadcast();
  }

 private:
  CApiSensor& mSensor;
  CMutex mGateMutex;
  CConditionVariable mIdle;
  bool mEnabled = false;
  bool mRunning = false;
  std::thread::id mRunner;
  // Each disable starts a generation; a run belongs to the one it started in.
  unsigned int mGeneration = 0;
  unsigned int mRunGeneration = 0;
};

}  // namespace zq
