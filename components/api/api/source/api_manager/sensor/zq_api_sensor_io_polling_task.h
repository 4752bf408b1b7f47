#pragma once
// The sensor's IO-poll task ("<sensor name>_io_poll", on the platform's work queue): one poll
// per run, at most one in flight; the next starts 200 ms after the previous start (or after a
// late completion), also after a failed read. Thread-safe: the mutex guards the start time and
// the stop and in-flight flags; stop waits for the read in flight.

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

class CApiSensor::CIOPollingTask : public AEventTask {
 public:
  // The longest a stop waits for the read in flight (the device client's own time-outs end it
  // sooner).
  static constexpr int sStopWaitSeconds = 10;

  explicit CIOPollingTask(CApiSensor& sensor)
      : AEventTask(nullptr, sensor.getName() + "_io_poll"),
        mSensor(sensor),
        mClock(getPlatformClock()),
        mStart(mClock.getTimestamp() + sIOPollInterval) {}
  ~CIOPollingTask() override { stop(); }

  void getStartTimestamp(CTimestamp& timestamp) const override {
    CMutexGuard<CMutex> guard(mMutex);
    timestamp = mStart;
  }

  void onProcess() override {
    {
      CMutexGuard<CMutex> guard(mMutex);
      if (mStopRequested) return;
      mInFlight = true;
    }
    mSensor.pollIOStatesAsync([this](bool) { onCompleted(); });
  }

  void stop() override {
    {
      CMutexGuard<CMutex> guard(mMutex);
      mStopRequested = true;
      for (int waited = 0; mInFlight && waited < sStopWaitSeconds; ++waited)
        (void)mEnded.wait(guard, CTimespan(1, 0));
    }
    AEventTask::stop();
  }

 private:
  // A failed read keeps the schedule: the device may answer the next one.
  void onCompleted() {
    {
      CMutexGuard<CMutex> guard(mMutex);
      mInFlight = false;
      mEnded.broadcast();
      if (mStopRequested) return;
      CTimestamp next = mStart + sIOPollInterval;
      const CTimestamp now = mClock.getTimestamp();
      if (now >= next) next = now + sIOPollInterval;
      mStart = next;
    }
    fire();
  }

  CApiSensor& mSensor;
  const IClock& mClock;
  mutable CMutex mMutex;
  CConditionVariable mEnded;
  CTimestamp mStart;
  bool mStopRequested = false;
  bool mInFlight = false;
};

}  // namespace zq
