#pragma once
// A task that runs whenever its schedulable says it is due, until stopped.
// stop() may be called from any thread but the task's own run.

#include <atomic>

#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_task.h"

namespace zq {

class ISchedulable {
 public:
  virtual ~ISchedulable() = default;
  virtual void getNextScheduledTimestamp(CTimestamp& timestamp) const = 0;
  virtual void onSchedule() = 0;
};

class CSchedulerTask : public ATask {
 public:
  CSchedulerTask(ISchedulable* schedulable, const std::string& name);
  ~CSchedulerTask() override;

  void getStartTimestamp(CTimestamp& timestamp) const override;
  void onProcess() override;
  void onEnterWorkQueue(CWorkQueue* queue) override;

  // Signals the queue so that a changed schedule is seen.
  void activate();
  // Waits for the stopped task's last run; returns at once when it never entered a queue.
  void stop();

 private:
  ISchedulable* mSchedulable;
  CEvent mEvent;
  std::atomic<bool> mStopped{false};
  CMutex mMutex;
  bool mInQueue = false;
};

}  // namespace zq
