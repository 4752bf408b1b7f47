#pragma once
// The sensor's IO-poll task ("<sensor name>_io_poll", on the platform's work queue unless given
// one): one poll per run, at most one in flight; the next starts one interval after the previous
// start (or after a late completion), also after a failed read; a poll that throws ends the
// polling. Thread-safe: the mutex guards
// the start time and the stop and in-flight flags; stop waits for the read in flight.

#include <functional>
#include <string>

#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

class CApiSensorIOPollingTask : public AEventTask {
 public:
  // Starts one read pair; calls done once, on any thread, when it ended (read or not).
  using TPoll = std::function<void(const std::function<void()>& done)>;

  // The longest a stop waits for the read in flight (the device client's own time-outs end it
  // sooner).
  static constexpr int sStopWaitSeconds = 10;

  // A null clock means the platform's; give the clock of the queue the task runs on. The first
  // poll is due one interval from now.
  CApiSensorIOPollingTask(const std::string& name, TPoll poll, const CTimespan& interval,
                          const IClock* clock = nullptr, CWorkQueue* queue = nullptr)
      : AEventTask(queue, name),
        mPoll(std::move(poll)),
        mInterval(interval),
        mClock(clock != nullptr ? *clock : getPlatformClock()),
        mStart(mClock.getTimestamp() + interval) {}
  ~CApiSensorIOPollingTask() override { stop(); }

  void getStartTimestamp(CTimestamp& timestamp) const override {
    CMutexGuard<CMutex> guard(mMutex);
    timestamp = mStart;
  }

  void onProcess() override {
    {
      CMutexGuard<CMutex> guard(mMutex);
      if (mStopRequested || mPollingEnded) return;
      mInFlight = true;
    }
    try {
      mPoll([this] { onCompleted(); });
    } catch (...) {
      // A poll that could not even start would fail the same way each time: polling ends for
      // this connection, and a stop need not wait for a read that never went out. The work
      // queue logs the exception.
      CMutexGuard<CMutex> guard(mMutex);
      mPollingEnded = true;
      mInFlight = false;
      mEnded.broadcast();
      throw;
    }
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
      if (mStopRequested || mPollingEnded) return;
      CTimestamp next = mStart + mInterval;
      const CTimestamp now = mClock.getTimestamp();
      if (now >= next) next = now + mInterval;
      mStart = next;
    }
    fire();
  }

  const TPoll mPoll;
  const CTimespan mInterval;
  const IClock& mClock;
  mutable CMutex mMutex;
  CConditionVariable mEnded;
  CTimestamp mStart;
  bool mStopRequested = false;
  bool mInFlight = false;
  // Set when a poll threw: no further poll on this task.
  bool mPollingEnded = false;
};

}  // namespace zq
