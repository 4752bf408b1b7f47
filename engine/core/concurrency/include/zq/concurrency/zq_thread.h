#pragma once
// A dedicated, named thread: onStarted, then onProcess until stopped or it
// returns false, then onStopped. start/stop are called by the owner's thread,
// never by the thread itself.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "zq/base/time/zq_timespan.h"
#include "zq/concurrency/zq_event.h"

namespace zq {

class AThread {
 public:
  AThread() = default;
  virtual ~AThread();
  AThread(const AThread&) = delete;
  AThread& operator=(const AThread&) = delete;

  // Naming and processor binding belong to the platform, which installs them
  // here; until then (and in tests without a platform) they do nothing.
  struct SHooks {
    void (*mSetThreadName)(std::thread& thread, const std::string& name) = nullptr;
    // A handle of 0 means the calling thread.
    void (*mSetThreadAffinityMask)(unsigned mask, unsigned long threadHandle) = nullptr;
  };
  static void installHooks(const SHooks& hooks);
  static void setThreadAffinityMask(unsigned mask, unsigned long threadHandle);

  // False when the thread exists already. Names it through the installed
  // hook when a name is given. Does not wait for the thread.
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
  // Written by start() before the thread exists; read by the thread for its reports.
  std::string mName;
  std::atomic<bool> mRunning{true};
  CEvent mStartEvent;
  bool mStartResult = false;
};

}  // namespace zq
