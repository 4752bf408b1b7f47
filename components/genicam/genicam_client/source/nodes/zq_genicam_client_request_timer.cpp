#include "nodes/zq_genicam_client_request_timer.h"

#include <atomic>
#include <cstring>
#include <list>
#include <vector>

#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_work_queue.h"

namespace zq {

struct CGenICamClientRequestTimer::SRequest {
  // Whoever sets it first (the transport's completion or the timer) completes.
  std::atomic<bool> mDone{false};
  TGenICamCompletion mCompletion;
  CTimestamp mDeadline;
  std::vector<unsigned char> mBytes;
  // Guarded by the shared mutex.
  std::list<std::shared_ptr<SRequest>>::iterator mPosition;
  bool mListed = false;
};

namespace {
// The completions of one timer that run on this thread (a completion may
// start a request that completes at once, inside it).
struct SRunningHere {
  const void* timer = nullptr;
  unsigned depth = 0;
};
thread_local SRunningHere tRunningHere;
}  // namespace

// Outlives the timer while a transport still holds a completion.
struct CGenICamClientRequestTimer::SShared {
  const IClock* mClock = nullptr;
  CMutex mMutex;
  CTimespan mLimit ZQ_GUARDED_BY(mMutex);
  // One limit for all: start order is deadline order.
  std::list<std::shared_ptr<SRequest>> mPending ZQ_GUARDED_BY(mMutex);
  // Completions run into the nodes: the timer's destructor (the nodes go
  // right after it) waits until none runs and lets none start.
  bool mClosed ZQ_GUARDED_BY(mMutex) = false;
  unsigned mRunning ZQ_GUARDED_BY(mMutex) = 0;
  CConditionVariable mIdle;

  // Runs the request's completion with the status unless it completed
  // already (or was claimed by the caller: claimed) or the timer is gone;
  // before runs first (the copy into the caller's buffer).
  template <class TBefore>
  void finish(SRequest& request, EGenICamStatus status, TBefore before, bool claimed = false) {
    if (!claimed && request.mDone.exchange(true, std::memory_order_acq_rel)) return;
    {
      CMutexGuard<CMutex> guard(mMutex);
      if (request.mListed) {
        request.mListed = false;
        mPending.erase(request.mPosition);
      }
      if (mClosed) return;
      ++mRunning;
    }
    const SRunningHere outer = tRunningHere;
    tRunningHere = {this, outer.timer == this ? outer.depth + 1 : 1};
    before();
    const TGenICamCompletion done = std::move(request.mCompletion);
    if (done) done(status);
    tRunningHere = outer;
    CMutexGuard<CMutex> guard(mMutex);
    --mRunning;
    mIdle.broadcast();
  }

  // Lets no completion start and waits for those running on other threads
  // (one running on this thread is the caller: it cannot be waited for).
  void close() {
    const unsigned ownDepth = tRunningHere.timer == this ? tRunningHere.depth : 0;
    CMutexGuard<CMutex> guard(mMutex);
    mClosed = true;
    while (mRunning > ownDepth) mIdle.wait(guard);
  }
};

class CGenICamClientRequestTimer::CTask : public AEventTask {
 public:
  CTask(CWorkQueue* queue, std::shared_ptr<SShared> shared)
      : AEventTask(queue, "GenICamRequestTimer"), mShared(std::move(shared)) {}
  ~CTask() override { stop(); }

  void getStartTimestamp(CTimestamp& timestamp) const override {
    CMutexGuard<CMutex> guard(mShared->mMutex);
    timestamp =
        mShared->mPending.empty() ? CTimestamp::getZero() : mShared->mPending.front()->mDeadline;
  }

  void onProcess() override {
    std::vector<std::shared_ptr<SRequest>> expired;
    bool more = false;
    {
      CMutexGuard<CMutex> guard(mShared->mMutex);
      const CTimestamp now = mShared->mClock->getTimestamp();
      auto& pending = mShared->mPending;
      while (!pending.empty() && pending.front()->mDeadline <= now) {
        std::shared_ptr<SRequest> request = std::move(pending.front());
        pending.pop_front();
        request->mListed = false;
        if (!request->mDone.exchange(true, std::memory_order_acq_rel)) {
          expired.push_back(std::move(request));
        }
      }
      more = !pending.empty();
    }
    for (const std::shared_ptr<SRequest>& request : expired) {
      mShared->finish(
          *request, EGenICamStatus::Busy, [] {}, true);
    }
    if (more) fire();
  }

 private:
  std::shared_ptr<SShared> mShared;
};

CGenICamClientRequestTimer::CGenICamClientRequestTimer(CWorkQueue* queue, CTimespan limit)
    : mShared(std::make_shared<SShared>()) {
  if (queue == nullptr) queue = getPlatformWorkQueue();
  if (queue == nullptr) {
    mOwnQueue = std::make_unique<CWorkQueue>(1, 0);
    if (!mOwnQueue->initialize()) mOwnQueue.reset();
    queue = mOwnQueue.get();
  }
  mShared->mClock = queue != nullptr ? &queue->getClock() : &getPlatformClock();
  {
    CMutexGuard<CMutex> guard(mShared->mMutex);
    mShared->mLimit = limit;
  }
  mTask = std::make_unique<CTask>(queue, mShared);
}

CGenICamClientRequestTimer::~CGenICamClientRequestTimer() {
  close();
  mTask.reset();
  mOwnQueue.reset();
}

void CGenICamClientRequestTimer::close() {
  mTask->stop();
  mShared->close();
  CMutexGuard<CMutex> guard(mShared->mMutex);
  for (const std::shared_ptr<SRequest>& request : mShared->mPending) {
    request->mDone.store(true, std::memory_order_release);
    request->mListed = false;
  }
  mShared->mPending.clear();
}

void CGenICamClientRequestTimer::setTimeLimit(CTimespan limit) {
  CMutexGuard<CMutex> guard(mShared->mMutex);
  mShared->mLimit = limit;
}

std::shared_ptr<CGenICamClientRequestTimer::SRequest> CGenICamClientRequestTimer::start(
    long long length, const TGenICamCompletion& completion) {
  auto request = std::make_shared<SRequest>();
  request->mCompletion = completion;
  request->mBytes.resize(static_cast<size_t>(length > 0 ? length : 0));
  bool first = false;
  {
    CMutexGuard<CMutex> guard(mShared->mMutex);
    request->mDeadline = mShared->mClock->getTimestamp() + mShared->mLimit;
    first = mShared->mPending.empty();
    request->mPosition = mShared->mPending.insert(mShared->mPending.end(), request);
    request->mListed = true;
  }
  // Later requests end no earlier than the first: the task is due already.
  if (first) mTask->fire();
  return request;
}

void CGenICamClientRequestTimer::readAsync(IGenICamTransportLayer& layer, unsigned char* buffer,
                                           long long address, long long length,
                                           const TGenICamCompletion& completion) {
  std::shared_ptr<SRequest> request = start(length, completion);
  layer.readAsync(request->mBytes.data(), address, length,
                  [shared = mShared, request, buffer](EGenICamStatus status) {
                    shared->finish(*request, status, [&] {
                      if (!isGenICamFailure(status) && !request->mBytes.empty()) {
                        std::memcpy(buffer, request->mBytes.data(), request->mBytes.size());
                      }
                    });
                  });
}

void CGenICamClientRequestTimer::writeAsync(IGenICamTransportLayer& layer,
                                            const unsigned char* buffer, long long address,
                                            long long length,
                                            const TGenICamCompletion& completion) {
  std::shared_ptr<SRequest> request = start(length, completion);
  if (!request->mBytes.empty()) std::memcpy(request->mBytes.data(), buffer, request->mBytes.size());
  layer.writeAsync(request->mBytes.data(), address, length,
                   [shared = mShared, request](EGenICamStatus status) {
                     shared->finish(*request, status, [] {});
                   });
}

}  // namespace zq
