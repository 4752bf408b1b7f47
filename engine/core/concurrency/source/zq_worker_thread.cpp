/*
 * Runs a queue's tasks on a thread of its own: each pass of the loop blocks for one task and runs
 * it, and a null task ends the loop.
 */
#include "zq/concurrency/zq_worker_thread.h"

#include <atomic>

#include "zq/concurrency/zq_work_queue.h"

namespace zq {

namespace {
std::atomic<void (*)()> sWorkerThreadStartHook{nullptr};
}  // namespace

void installWorkerThreadStartHook(void (*hook)()) {
  sWorkerThreadStartHook.store(hook, std::memory_order_release);
}

bool CWorkerThread::onStarted() {
  // The acquire load pairs with the release store, so whatever the installer wrote before storing
  // the hook is visible to it here.
  void (*hook)() = sWorkerThreadStartHook.load(std::memory_order_acquire);
  if (hook != nullptr) hook();
  return true;
}

bool CWorkerThread::start(const std::string& name) {
  const bool started = AThread::start(name);
  if (started && mAffinityMask != 0) {
    setThreadAffinityMask(mAffinityMask, static_cast<unsigned long>(getNativeHandle()));
  }
  return started;
}

bool CWorkerThread::onProcess() {
  ATask* task = mWorkQueue->waitForTask();
  if (task == nullptr) return false;
  mWorkQueue->runTask(task);
  return true;
}

}  // namespace zq
