#pragma once
// A task that behaves like a thread living on the work queue: once added, it
// runs again after every run until suspended or terminated. suspend, resume
// and terminate may be called from any thread but the task's own run.

#include <atomic>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/concurrency/zq_task.h"

namespace zq {

class AThreadTask : public ATask {
 public:
  explicit AThreadTask(const std::string& name);
  ~AThreadTask() override;

  void getProcessStartTimestamp(CTimestamp& timestamp) const override;
  void process() override;
  void onEnterWorkQueue(CWorkQueue* queue) override;

  void fire();
  virtual void suspend();
  virtual bool resume();
  void terminate();

 private:
  CEvent mEvent;
  CRecursiveMutex mMutex;
  std::atomic<bool> mTerminated{false};
  bool mSuspended = false;
  bool mInQueue = false;
  CAtomicTimestamp mStartTimestamp;
};

}  // namespace zq
