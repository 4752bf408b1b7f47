/*
 * Runs a thread through its start, its repeated rounds and its end, each step reporting a throw
 * instead of letting it leave the thread. start() launches it, startSynchronized() also waits for
 * the result of onStarted(), and stop() clears the running flag and joins. Rounds go on until
 * onProcess() returns false or throws, or the flag is cleared.
 */
#include "zq/concurrency/zq_thread.h"

#include <chrono>

#include "zq/concurrency/zq_library_thread.h"
#include "zq/concurrency/zq_task.h"

namespace zq {

namespace {
std::atomic<void (*)(std::thread&, const std::string&)> sSetThreadName{nullptr};
std::atomic<void (*)(unsigned, unsigned long)> sSetThreadAffinityMask{nullptr};
}  // namespace

void AThread::installHooks(const SHooks& hooks) {
  sSetThreadName.store(hooks.mSetThreadName, std::memory_order_release);
  sSetThreadAffinityMask.store(hooks.mSetThreadAffinityMask, std::memory_order_release);
}

void AThread::setThreadAffinityMask(unsigned mask, unsigned long threadHandle) {
  auto* hook = sSetThreadAffinityMask.load(std::memory_order_acquire);
  if (hook != nullptr) hook(mask, threadHandle);
}

// By now the derived part is gone, so a class that overrides the steps calls stop() in its own
// destructor, as CWorkerThread does.
AThread::~AThread() {
  if (mThread != nullptr) stop();
}

bool AThread::start(const std::string& name) {
  if (mThread != nullptr) return false;
  // Set before the thread exists: set later, the new thread could find it false and end without a
  // round.
  mRunning.store(true, std::memory_order_release);
  mName = name.empty() ? "thread" : name;
  mStartResult = false;
  mStartEvent.reset();
  mThread = std::make_unique<std::thread>(&AThread::doProcess, this);
  // An unnamed thread is called "thread" in failure reports, but the hook is not called for it.
  if (!name.empty()) {
    auto* hook = sSetThreadName.load(std::memory_order_acquire);
    if (hook != nullptr) hook(*mThread, name);
  }
  return true;
}

bool AThread::startSynchronized(const CTimespan& timeout, const std::string& name) {
  if (!start(name)) return false;
  if (timeout.isZero()) {
    mStartEvent.wait();
    return mStartResult;
  }
  // A time-out does not end the thread: it runs on, and stop() is still needed to join it.
  if (!mStartEvent.wait(timeout)) return false;
  return mStartResult;
}

bool AThread::stop() {
  if (mThread == nullptr) return false;
  mRunning.store(false, std::memory_order_release);
  // The flag is read only between rounds, so this waits for the current onProcess() to return.
  if (mThread->joinable()) mThread->join();
  mThread.reset();
  return true;
}

std::thread::native_handle_type AThread::getNativeHandle() {
  return mThread != nullptr ? mThread->native_handle() : std::thread::native_handle_type();
}

void AThread::doProcess(AThread* thread) {
  CLibraryThread::markCurrent();
  // The event publishes the start result to startSynchronized; a start that threw failed, and
  // its waiter still hears of it.
  bool started = false;
  if (runReportingFailure(thread->mName, [&] { started = thread->onStarted(); })) started = false;
  thread->mStartResult = started;
  thread->mStartEvent.fire();
  // A failed start skips the rounds, but onStopped() still runs.
  if (started) {
    // A round that threw has lost its state: the thread ends as if onProcess had said so.
    bool more = true;
    while (more && thread->mRunning.load(std::memory_order_acquire)) {
      if (runReportingFailure(thread->mName, [&] { more = thread->onProcess(); })) more = false;
    }
  }
  (void)runReportingFailure(thread->mName, [thread] { thread->onStopped(); });
}

void AThread::sleep(const CTimespan& span) {
  const int64_t ns = span.getTotalNanoseconds();
  if (ns <= 0) return;
  // sleep_for resumes after signals with the remaining time.
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

}  // namespace zq
