#pragma once
// One worker of a CWorkQueue: takes due tasks and processes them until the
// queue shuts down. Started and stopped by the queue.

#include <string>

#include "zq/concurrency/zq_thread.h"

namespace zq {

class CWorkQueue;

// Run on every worker thread as it starts, before its first task; installed by a layer above
// that prepares its threads (the log registers them, so that a first run allocates nothing).
void installWorkerThreadStartHook(void (*hook)());

class CWorkerThread : public AThread {
 public:
  CWorkerThread(CWorkQueue* queue, unsigned index, unsigned affinityMask)
      : mWorkQueue(queue), mIndex(index), mAffinityMask(affinityMask) {}
  ~CWorkerThread() override { stop(); }

  bool start(const std::string& name) override;
  unsigned getIndex() const { return mIndex; }
  unsigned getAffinityMask() const { return mAffinityMask; }

 protected:
  bool onStarted() override;
  bool onProcess() override;

 private:
  CWorkQueue* mWorkQueue;
  unsigned mIndex;
  unsigned mAffinityMask;
};

}  // namespace zq
