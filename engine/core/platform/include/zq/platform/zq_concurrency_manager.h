#pragma once
// The platform's manager for threads: owns the process-wide work queue,
// names threads for the operating system and the log, binds them to
// processors. Created and deleted by the platform; naming is thread-safe.

#include <memory>
#include <string>
#include <thread>

#include "zq/concurrency/zq_work_queue.h"

namespace zq {

class AConcurrencyManager {
 public:
  virtual ~AConcurrencyManager();

  // Worker count: the request, or the processor count for 0; clamped to 2..32.
  virtual bool initialize(unsigned requestedWorkers);
  virtual void setThreadName(std::thread& thread, const std::string& name) = 0;
  virtual void setCurrentThreadName(const std::string& name) = 0;
  // A handle of 0 means the calling thread.
  virtual void setThreadAffinityMask(unsigned mask, unsigned long threadHandle) = 0;
  virtual unsigned getNumberOfProcessors() const = 0;

  CWorkQueue* getWorkQueue() const { return mWorkQueue.get(); }
  // Hands the name to the log manager so that log lines can show it.
  void registerThreadName(std::thread::id id, const std::string& name);

  static constexpr unsigned sMinWorkers = 2;
  static constexpr unsigned sMaxWorkers = 32;

 private:
  std::unique_ptr<CWorkQueue> mWorkQueue;
};

}  // namespace zq
