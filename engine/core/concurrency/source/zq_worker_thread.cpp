#include "zq/concurrency/zq_worker_thread.h"

#include "zq/concurrency/zq_work_queue.h"

namespace zq {

bool CWorkerThread::start(const std::string& name) {
  const bool started = AThread::start(name);
  if (started && mAffinityMask != 0) {
    setThreadAffinityMask(mAffinityMask, static_cast<unsigned long>(getNativeHandle()));
  }
  return started;
}

bool CWorkerThread::onProcess() {
  ATask* task = mWorkQueue->waitForTask(static_cast<int>(mIndex));
  if (task == nullptr) return false;
  mWorkQueue->runTask(task);
  return true;
}

}  // namespace zq
