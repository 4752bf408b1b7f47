/*
 * Runs a start hook, a repeated process step and a stop hook on an owned std::thread. The thread
 * body hands the start hook's result to startSynchronized through an event, then loops until the
 * running flag is cleared or a step returns false. stop() clears the flag and joins, so a step
 * must return before stop() can.
 */
#include "concurrency/zq_thread.h"

#include <chrono>

#include "concurrency/zq_library_thread.h"
#include "platform/zq_platform.h"

namespace zq {

AThread::~AThread() {
  if (mThread != nullptr) stop();
}

bool AThread::start(const std::string& name) {
  // A thread whose loop ended by itself still counts as started until stop() is called.
  if (mThread != nullptr) return false;
  // The flag and the event are set up before the thread exists, because its body uses both at
  // once.
  mRunning.store(true, std::memory_order_release);
  mStartResult = false;
  mStartEvent.reset();
  mThread = std::make_unique<std::thread>(&AThread::doProcess, this);
  if (!name.empty() && CPlatform::sInstance != nullptr &&
      CPlatform::sInstance->getConcurrencyManager() != nullptr) {
    CPlatform::sInstance->getConcurrencyManager()->setThreadName(*mThread, name);
  }
  return true;
}

bool AThread::startSynchronized(const CTimespan& timeout, const std::string& name) {
  if (!start(name)) return false;
  if (timeout.isZero()) {
    mStartEvent.wait();
    return mStartResult;
  }
  // After a timeout or a refused start the thread object stays, so stop() is needed before another
  // start.
  if (!mStartEvent.wait(timeout)) return false;
  return mStartResult;
}

bool AThread::stop() {
  if (mThread == nullptr) return false;
  mRunning.store(false, std::memory_order_release);
  if (mThread->joinable()) mThread->join();
  mThread.reset();
  return true;
}

std::thread::native_handle_type AThread::getNativeHandle() {
  return mThread != nullptr ? mThread->native_handle() : std::thread::native_handle_type();
}

void AThread::doProcess(AThread* thread) {
  CLibraryThread::markCurrent();
  // The event publishes the start result to startSynchronized.
  thread->mStartResult = thread->onStarted();
  const bool started = thread->mStartResult;
  thread->mStartEvent.fire();
  if (started) {
    while (thread->mRunning.load(std::memory_order_acquire)) {
      if (!thread->onProcess()) break;
    }
  }
  // Runs even when onStarted() returned false.
  thread->onStopped();
}

void AThread::sleep(const CTimespan& span) {
  const int64_t ns = span.getTotalNanoseconds();
  if (ns <= 0) return;
  // sleep_for resumes after signals with the remaining time.
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

}  // namespace zq
