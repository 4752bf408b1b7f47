/*
 * Builds the small platform the network tests run on and captures what the code under test logs.
 * CTestPlatform starts the clock, the log, the workers and, if wanted, the network manager in that
 * order, and takes them down with the notifier first. CLogCapture attaches a writer to a logger
 * and needs that platform's log manager to be running.
 */
#include "zq_network_test_support.h"

#include <arpa/inet.h>
#include <sched.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/log/zq_log_manager.h"
#include "zq/log/zq_log_writer.h"
#include "zq/log/zq_logger.h"
#include "zq_test/zq_log_test_support.h"

namespace zq {

CTestPlatform::CTestPlatform(bool withNetworkManager, unsigned workers) : CPlatform(eLinux) {
  sInstance = this;
  setTimeManager(std::make_unique<CTimeManagerLinux>());
  // The log manager takes its clock from the time manager, which therefore has to be set first.
  setLogManager(std::make_unique<CLogManager>(*getTimeManager()->getClock()));
  mInitialized = ZQ_SUCCEEDED(getLogManager()->start());
  auto concurrency = std::make_unique<CConcurrencyManagerLinux>();
  // The call stands left of && so that it runs even if an earlier step failed.
  mInitialized = concurrency->initialize(workers) && mInitialized;
  setConcurrencyManager(std::move(concurrency));
  if (withNetworkManager) {
    auto network = std::make_unique<CNetworkManagerLinux>();
    mInitialized = network->initialize() && mInitialized;
    setNetworkManager(std::move(network));
  }
}

CTestPlatform::~CTestPlatform() {
  // The notifier's reader task runs on the workers: it goes before them.
  if (getLinuxNetworkManager() != nullptr)
    getLinuxNetworkManager()->deinitializeIpInterfaceChangeNotifier();
  destroyManagers();
  sInstance = nullptr;
}

CNetworkManagerLinux* CTestPlatform::getLinuxNetworkManager() const {
  return static_cast<CNetworkManagerLinux*>(getNetworkManager());
}

namespace test {

// The store is shared with the writer, which stays on the logger after this object is gone and may
// still be called.
CLogCapture::CLogCapture(const std::string& loggerName) : mStore(std::make_shared<SStore>()) {
  CLogManager* manager = CLogManager::getInstance();
  if (manager == nullptr) return;
  CLogger* logger = manager->getOrCreateLogger(loggerName);
  logger->setLevel(ELogLevel::Trace);
  logger->addWriter(std::make_unique<CCaptureWriter>(
      [store = mStore](const SCapturedRecord& record) {
        std::lock_guard<std::mutex> lock(store->mMutex);
        store->mLines.push_back(SLine{record.mLevel, record.mText});
      },
      "${logdata}"));
}

std::vector<CLogCapture::SLine> CLogCapture::lines() const {
  // Flushing comes before the lock: the writer takes the same mutex, so waiting for it with the
  // lock held could deadlock.
  if (CLogManager::getInstance() != nullptr) CLogManager::getInstance()->flush();
  std::lock_guard<std::mutex> lock(mStore->mMutex);
  return mStore->mLines;
}

std::vector<std::string> CLogCapture::texts(ELogLevel level) const {
  std::vector<std::string> result;
  for (const SLine& line : lines()) {
    if (line.mLevel.getValue() == level.getValue()) result.push_back(line.mText);
  }
  return result;
}

uint32_t address(const char* dotted) {
  in_addr parsed{};
  inet_aton(dotted, &parsed);
  return ntohl(parsed.s_addr);
}

}  // namespace test

}  // namespace zq
