/*
 * Sets up a platform from the real managers for one test and records what the channel loggers
 * write. The constructor installs the managers one by one, and the capture writers pass each
 * formatted record to CCapturedLog::add. A test reads the lines back through getLines or find. The
 * destructor detaches the list from the log manager before the managers go.
 */
#include "zq_channel_test_support.h"

#if !defined(_WIN32)
#include <sched.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "zq/log/zq_log.h"
#include "zq/log/zq_log_writer.h"
#include "zq_test/zq_log_test_support.h"

#if defined(_WIN32)
#include "zq/windows/base/io/zq_file_manager_windows.h"
#include "zq/windows/concurrency/zq_concurrency_manager_windows.h"
#include "zq/windows/network/zq_network_manager_windows.h"
#include "zq/windows/time/zq_time_manager_windows.h"
#else
#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#endif

namespace zq {
namespace test {

namespace {

// The platform's own managers: the channels run on them as in the library.
#if defined(_WIN32)
constexpr CPlatform::EPlatformType sPlatformType = CPlatform::eWindows;
using CTestTimeManager = CTimeManagerWindows;
using CTestFileManager = CFileManagerWindows;
using CTestConcurrencyManager = CConcurrencyManagerWindows;
using CTestNetworkManager = CNetworkManagerWindows;
#else
constexpr CPlatform::EPlatformType sPlatformType = CPlatform::eLinux;
using CTestTimeManager = CTimeManagerLinux;
using CTestFileManager = CFileManagerLinux;
using CTestConcurrencyManager = CConcurrencyManagerLinux;
using CTestNetworkManager = CNetworkManagerLinux;
#endif

const char* const sChannelLoggers[] = {"Gev.RequestChannel", "Gev.RequestConsumerChannel",
                                       "Gev.StreamChannel"};

}  // namespace

void CCapturedLog::add(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard<std::mutex> lock(mMutex);
  mLines.push_back(std::move(line));
}

// The flush comes before the lock because the records it pushes out arrive through add(), which
// takes the same mutex.
std::vector<std::string> CCapturedLog::getLines() const {
  flush();
  std::lock_guard<std::mutex> lock(mMutex);
  return mLines;
}

std::vector<std::string> CCapturedLog::find(const std::string& text) const {
  std::vector<std::string> result;
  for (const std::string& line : getLines())
    if (line.find(text) != std::string::npos) result.push_back(line);
  return result;
}

// Without a manager, as after the platform's destructor, the lines gathered so far stay readable.
void CCapturedLog::flush() const {
  if (mManager != nullptr) mManager->flush();
}

CChannelTestPlatform::CChannelTestPlatform(unsigned workers)
    : CPlatform(sPlatformType), mLog(std::make_shared<CCapturedLog>()) {
  sInstance = this;
  setTimeManager(std::make_unique<CTestTimeManager>());
  setFileManager(std::make_unique<CTestFileManager>());
  // Needs the time manager set above for its clock.
  auto logManager = std::make_unique<CLogManager>(*getTimeManager()->getClock());
  for (const char* name : sChannelLoggers) {
    CLogger* logger = logManager->getOrCreateLogger(name);
    logger->setLevel(ELogLevel::Trace);
    // Keeps the records away from the parent logger's writers.
    logger->setCallParentLogger(false);
    // The writer's callback shares ownership of the list, so a late record still finds it alive.
    logger->addWriter(std::make_unique<CCaptureWriter>(
        [log = mLog](const SCapturedRecord& record) { log->add(record.mFormatted); },
        "${level}|${logger}|${logdata}"));
  }
  mInitialized = logManager->start() == StatusOk;
  // The pointer is taken before the move below, which leaves logManager empty.
  mLog->setManager(logManager.get());
  setLogManager(std::move(logManager));
  auto concurrency = std::make_unique<CTestConcurrencyManager>();
  // The call stands left of && so that it runs even after an earlier step failed.
  mInitialized = concurrency->initialize(workers) && mInitialized;
  setConcurrencyManager(std::move(concurrency));
  auto network = std::make_unique<CTestNetworkManager>();
  mInitialized = network->initialize() && mInitialized;
  setNetworkManager(std::move(network));
}

CChannelTestPlatform::~CChannelTestPlatform() {
#if !defined(_WIN32)
  // Windows: the network manager's destructor ends its notifier.
  auto* network = static_cast<CNetworkManagerLinux*>(getNetworkManager());
  if (network != nullptr) network->deinitializeIpInterfaceChangeNotifier();
#endif
  // The list can outlive the managers through its shared owners, so its pointer is cleared before
  // the log manager is destroyed.
  mLog->setManager(nullptr);
  destroyManagers();
  sInstance = nullptr;
}

void CChannelTest::SetUp() {
  ZQ_REQUIRE_ISOLATED_NETWORK();
  mPlatform = std::make_unique<CChannelTestPlatform>();
  // A fatal failure here keeps the test body from running, while TearDown still does.
  ASSERT_TRUE(mPlatform->isInitialized());
}

void CChannelTest::TearDown() { mPlatform.reset(); }

}  // namespace test
}  // namespace zq
