#pragma once
// Names threads with pthread_setname_np (and for the log), binds them to
// processors. Thread-safe.

#include "zq/platform/zq_concurrency_manager.h"

namespace zq {

class CConcurrencyManagerLinux : public AConcurrencyManager {
 public:
  void setThreadName(std::thread& thread, const std::string& name) override;
  void setCurrentThreadName(const std::string& name) override;
  void setThreadAffinityMask(unsigned mask, unsigned long threadHandle) override;
  unsigned getNumberOfProcessors() const override;

  // Names longer than 15 characters are refused by the system (the result
  // says so); the log keeps the full name all the same.
  int setThreadNameInternal(unsigned long handle, std::thread::id id, const std::string& name);
};

}  // namespace zq
