#pragma once
// A task that runs onProcessTask() every period (start to start) once added
// to a queue, until terminated. terminate() may be called from any thread but
// the task's own run; onProcessTask() runs under the task's lock.

#include <atomic>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/concurrency/zq_task.h"

namespace zq {

class CPeriodicTask : public ATask {
 public:
  // A null clock means the platform's; give the clock of the queue the task runs on.
  CPeriodicTask(const CTimespan& period, const std::string& name, const IClock* clock = nullptr);
  ~CPeriodicTask() override;

  void getStartTimestamp(CTimestamp& timestamp) const override;
  void onProcess() override;
  void onEnterWorkQueue(CWorkQueue* queue) override;
  virtual void onProcessTask() {}

  // Waits until the next due run has seen the flag (at most one period).
  void terminate();

 private:
  CTimespan mPeriod;
  CAtomicTimestamp mNextStart;
  CEvent mEvent;
  const IClock* mClock;
  CRecursiveMutex mMutex;
  bool mTerminated = false;
  bool mInQueue = false;
};

}  // namespace zq
