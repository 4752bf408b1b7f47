#pragma once
// Base of the application object that the platform's message loop drives.
// Called only on the thread that runs the loop.

#include <cstdint>

#include "zq/platform/zq_message.h"

namespace zq {

class CApplicationBase {
 public:
  virtual ~CApplicationBase() = default;

  // True to keep running; the base stops on an interrupt.
  virtual bool processMessage(const CMessage& message) {
    return message.mType != CMessage::eInterrupt;
  }
  // Called whenever the queue is empty; true to keep running. The loop does
  // not sleep by itself: this is where the application works or waits.
  virtual bool onIdle() { return true; }

  int32_t getExitCode() const { return mExitCode; }

 protected:
  int32_t mExitCode = 0;
};

}  // namespace zq
