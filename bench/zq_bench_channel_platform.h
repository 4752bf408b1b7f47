#pragma once
// The platform the channel benchmarks stand on: clock, files, four workers and
// the Linux network manager. Made once by the benchmark's main thread.

#include <memory>

#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/platform/zq_platform.h"

namespace zq {

class CBenchChannelPlatform : public CPlatform {
 public:
  CBenchChannelPlatform() : CPlatform(eLinux) {
    sInstance = this;
    setTimeManager(std::make_unique<CTimeManagerLinux>());
    setFileManager(std::make_unique<CFileManagerLinux>());
    auto concurrency = std::make_unique<CConcurrencyManagerLinux>();
    concurrency->initialize(4);
    setConcurrencyManager(std::move(concurrency));
    auto network = std::make_unique<CNetworkManagerLinux>();
    network->initialize();
    setNetworkManager(std::move(network));
  }
  ~CBenchChannelPlatform() override {
    static_cast<CNetworkManagerLinux*>(getNetworkManager())
        ->deinitializeIpInterfaceChangeNotifier();
    destroyManagers();
    sInstance = nullptr;
  }
};

}  // namespace zq
