#pragma once
// A named unit of work that a worker of a CWorkQueue runs; may ask to start
// no earlier than a given time (the zero timestamp: at once). The queue never
// owns tasks. Threading is defined by each task kind.

#include <atomic>
#include <exception>
#include <string>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "zq/base/time/zq_timestamp.h"

namespace zq {

class CWorkQueue;

// Where a run that threw is reported (the platform logs it; until then, and when it answers
// false, standard error). Called on the thread whose run threw, with the task's or thread's
// name and the exception's text.
using TRunFailureReporter = bool (*)(const std::string& name, const char* what);
void installRunFailureReporter(TRunFailureReporter reporter);
// Calls run(); an exception leaving it goes to the reporter and no further. True when it threw.
// Nothing may leave a library thread: the host process would end.
template <typename F>
bool runReportingFailure(const std::string& name, F&& run);
void reportRunFailure(const std::string& name, const char* what);

class ATask {
 public:
  explicit ATask(const std::string& name) : mName(name) {}
  virtual ~ATask() = default;
  ATask(const ATask&) = delete;
  ATask& operator=(const ATask&) = delete;

  // What the queue asks to decide whether the task may run now.
  virtual void getProcessStartTimestamp(CTimestamp& timestamp) const {
    getStartTimestamp(timestamp);
  }
  // What a worker calls.
  virtual void process() {
    (void)runReportingFailure(mName, [this] { onProcess(); });
  }
  virtual void setWorkQueue(CWorkQueue* queue) {
    mWorkQueue.store(queue, std::memory_order_release);
  }
  // Overridden to delay the next run.
  virtual void getStartTimestamp(CTimestamp& timestamp) const { timestamp = CTimestamp::getZero(); }
  virtual void onProcess() = 0;
  // Called by CWorkQueue::addTask before the task enters the list.
  // Stored only when it changes: the line is then not taken from the
  // worker that ran the task last.
  virtual void onEnterWorkQueue(CWorkQueue* queue) {
    if (getWorkQueue() != queue) setWorkQueue(queue);
  }
  // Called only when a queue is destroyed with the task still listed.
  virtual void onLeaveWorkQueue() {}

  const std::string& getName() const { return mName; }
  CWorkQueue* getWorkQueue() const { return mWorkQueue.load(std::memory_order_acquire); }
  // Runs bounded by their own time box (an operator graph's nodes): a worker may keep such a
  // task of its own waiting behind another run of its own instead of waking a sleeper for it.
  bool hasBoundedRuns() const { return mBoundedRuns; }
  // The worker that took it from a queue last (a key of the queue's), null before the first run.
  const void* getLastRunBy() const { return mLastRunBy.load(std::memory_order_relaxed); }
  void setLastRunBy(const void* worker) {
    // Stored only when it changes, as the queue is.
    if (getLastRunBy() != worker) mLastRunBy.store(worker, std::memory_order_relaxed);
  }

 private:
  std::string mName;
  // Set when entering a queue, read by threads that signal it.
  std::atomic<CWorkQueue*> mWorkQueue{nullptr};
  std::atomic<const void*> mLastRunBy{nullptr};

 protected:
  // Set once, before the task is first listed.
  bool mBoundedRuns = false;
};

template <typename F>
bool runReportingFailure(const std::string& name, F&& run) {
  try {
    run();
    return false;
#if defined(__GLIBCXX__)
  } catch (abi::__forced_unwind&) {
    // A cancelled thread must unwind to its end.
    throw;
#endif
  } catch (const std::exception& e) {
    reportRunFailure(name, e.what());
  } catch (...) {
    reportRunFailure(name, "an exception of no standard type");
  }
  return true;
}

}  // namespace zq
