#pragma once
// Collects the status messages the library delivers to the host's callback. The callback is a
// plain C function, so the recorder is one process-wide object. Thread-safe.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "zq_api.h"

namespace zq_test {

class CStatusRecorder {
 public:
  struct SMessage {
    ZQSensor* mSensor;
    MessageType mType;
    SubMessageType mSubType;
    int mValue;
    std::string mText;
  };

  static CStatusRecorder& instance() {
    static CStatusRecorder sRecorder;
    return sRecorder;
  }

  // The host callback: records the message, then waits while the gate is closed (ten seconds
  // at the most, so that a failing test cannot hang a worker forever).
  static int onStatus(ZQSensor* sensor, MessageType type, SubMessageType subType, int value,
                      char* text) {
    CStatusRecorder& self = instance();
    const int inside = ++self.mInside;
    std::unique_lock<std::mutex> lock(self.mMutex);
    if (inside > self.mMostInside) self.mMostInside = inside;
    self.mMessages.push_back({sensor, type, subType, value, text});
    self.mChanged.notify_all();
    self.mChanged.wait_for(lock, std::chrono::seconds(10), [&self] { return !self.mGateClosed; });
    --self.mInside;
    return 0;
  }

  void reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mMessages.clear();
    mMostInside = 0;
    mGateClosed = false;
  }

  void closeGate() {
    std::lock_guard<std::mutex> lock(mMutex);
    mGateClosed = true;
  }

  void openGate() {
    std::lock_guard<std::mutex> lock(mMutex);
    mGateClosed = false;
    mChanged.notify_all();
  }

  // True once at least count messages arrived, false after five seconds.
  bool waitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(5),
                             [this, count] { return mMessages.size() >= count; });
  }

  std::vector<SMessage> messages() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mMessages;
  }

  // The most callbacks that ran at the same time.
  int mostInside() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mMostInside;
  }

 private:
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<SMessage> mMessages;
  std::atomic<int> mInside{0};
  int mMostInside = 0;
  bool mGateClosed = false;
};

}  // namespace zq_test
