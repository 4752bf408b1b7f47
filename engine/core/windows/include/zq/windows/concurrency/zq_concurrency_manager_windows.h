#pragma once
// Names threads for the log and for an attached debugger, binds them to processors.
// Thread-safe.

#include "zq/platform/zq_concurrency_manager.h"

namespace zq {

class CConcurrencyManagerWindows : public AConcurrencyManager {
 public:
  void setThreadName(std::thread& thread, const std::string& name) override;
  void setCurrentThreadName(const std::string& name) override;
  void setThreadAffinityMask(unsigned mask, unsigned long threadHandle) override;
  unsigned getNumberOfProcessors() const override;

  // The log's name for the id; a debugger that watches for it learns the name too.
  void setThreadNameInternal(void* handle, std::thread::id id, const std::string& name);
};

}  // namespace zq
