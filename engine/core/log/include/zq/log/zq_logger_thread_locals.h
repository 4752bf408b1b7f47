#pragma once
// Per-thread logging state, read on every log site without a lock. Only the
// owning thread writes it, except that a log manager being destroyed clears
// the registration pointer of threads that are still alive.

#include <thread>

namespace zq {

struct SLoggerThreadLocalBufferData;

struct SLoggerThreadLocals {
  // Through __atomic builtins: a dying log manager clears it from its own thread.
  SLoggerThreadLocalBufferData* mBufferData;
  // Set on the log consumer thread and once the thread has left the log manager.
  bool mLoggingDisabled;
  // A record is open on this thread; a nested record would land inside it.
  bool mStreamOpen;

  SLoggerThreadLocalBufferData* getBufferData() const {
    return __atomic_load_n(&mBufferData, __ATOMIC_ACQUIRE);
  }
  void setBufferData(SLoggerThreadLocalBufferData* data) {
    __atomic_store_n(&mBufferData, data, __ATOMIC_RELEASE);
  }
};

// Constant-initialised, so a log site reaches it without a TLS guard call.
extern __thread SLoggerThreadLocals tLoggerThreadLocals __attribute__((tls_model("initial-exec")));

}  // namespace zq
