#pragma once
// A dedicated, named thread: onStarted, then onProcess until stopped or it
// returns false, then onStopped. start/stop are called by the owner's thread,
// never by the thread itself.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "concurrency/zq_event.h"
#include "time/zq_timespan.h"

namespace zq {

class AThread {
 public:
  AThread() = default;
  virtual ~AThread();
  AThread(const AThread&) = delete;
  AThread& operator=(const AThread&) = delete;

  // False when the thread exists already. Names it through the platform's
  // concurrency manager when a name is given. Does not wait for the thread.
  virtual bool start(const std::string& name);
  // Starts and waits for onStarted(); a zero time-out waits without limit.
  bool startSynchronized(const CTimespan& timeout, const std::string& name);
  // Clears running and joins; false when no thread exists. Does not wake it.
  virtual bool stop();

  bool isStarted() const { return mThread != nullptr; }
  bool isRunning() const { return mRunning.load(std::memory_order_acquire); }
  std::thread::native_handle_type getNativeHandle();

  static void doProcess(AThread* thread);
  static void sleep(const CTimespan& span);

 protected:
  virtual bool onStarted() { return true; }
  virtual bool onProcess() = 0;
  virtual void onStopped() {}

 private:
  std::unique_ptr<std::thread> mThread;
  std::atomic<bool> mRunning{true};
  CEvent mStartEvent;
  bool mStartResult = false;
};

}  // namespace zq
