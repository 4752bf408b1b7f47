#pragma once
// The platform the GenICam benchmarks stand on: clock, files and a few
// workers (the description parser runs on them). Made once by the
// benchmark's main thread.

#include <memory>

#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/platform/zq_platform.h"

namespace zq {

class CGenICamBenchPlatform : public CPlatform {
 public:
  explicit CGenICamBenchPlatform(unsigned workers) : CPlatform(eLinux) {
    sInstance = this;
    setTimeManager(std::make_unique<CTimeManagerLinux>());
    setFileManager(std::make_unique<CFileManagerLinux>());
    auto concurrency = std::make_unique<CConcurrencyManagerLinux>();
    concurrency->initialize(workers);
    setConcurrencyManager(std::move(concurrency));
  }
  ~CGenICamBenchPlatform() override {
    destroyManagers();
    sInstance = nullptr;
  }
};

}  // namespace zq
