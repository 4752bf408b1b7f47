/*
 * Runs the memory manager inside a full platform and checks which allocations and releases turn
 * into log records. Capturing writers on its two loggers collect the lines, and an allocation made
 * while the same thread has a record open must leave no trace. The platform has to exist before
 * the loggers are fetched, and the log has to be flushed before the lines are read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zq/log/zq_log.h"
#include "zq/log/zq_log_writer.h"
#include "zq/platform/memory/zq_memory_manager.h"
#include "zq/platform/zq_platform.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"

namespace zq {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

TEST(MemoryManagerLoggingTest, AllocationsAreLoggedExceptWhileTheThreadIsWritingARecord) {
  ZQ_REQUIRE_ISOLATED_NETWORK();  // the platform opens its selector and netlink sockets
  ASSERT_TRUE(createPlatform());
  // Start-up set the loggers up; a second time is refused.
  EXPECT_FALSE(CMemoryManager::initializeLoggers());
  // Shared with the writers, which belong to the loggers.
  const auto lines = std::make_shared<test::CLines>();
  for (const char* name :
       {CMemoryManager::sAllocationLoggerName, CMemoryManager::sReleaseLoggerName}) {
    CLogger* logger = getLogger(name);
    ASSERT_NE(nullptr, logger);
    logger->setLevel(ELogLevel::Trace);
    // Keeps the records from being passed on to the parent logger.
    logger->setCallParentLogger(false);
    logger->addWriter(
        std::make_unique<test::CCaptureWriter>(lines, "${logger}|${function}|${logdata}"));
  }

  // False marks an array and true a single object, which is why the messages differ; each release
  // has to pass the same value.
  void* logged = CMemoryManager::allocate(24, std::align_val_t(1), false, nullptr, 0);
  void* silent = nullptr;
  {
    // The record stays open until this scope ends, so the 8-byte allocation below happens in the
    // middle of it.
    CLogStream open =
        CLogger::openStream(getLogger(CMemoryManager::sReleaseLoggerName), ELogLevel::Info,
                            __FILE__, "outer", static_cast<unsigned short>(__LINE__));
    ASSERT_TRUE(open.isActive());
    open << "record open";
    silent = CMemoryManager::allocate(8, std::align_val_t(1), true, nullptr, 0);
  }
  CMemoryManager::release(silent, true);
  CMemoryManager::release(logged, false);
  CPlatform::sInstance->getLogManager()->flush();
  // Four records for two blocks: the 8-byte block is missing as an allocation, yet its release is
  // logged because no record was open by then.
  EXPECT_THAT(
      lines->get(),
      ElementsAre(
          MatchesRegex("Core\\.Memory\\.Allocate\\|allocate\\|Allocated \\(array\\) 24 "
                       "bytes with alignment 1, ptr: 0x[0-9a-f]+"),
          "Core.Memory.Release|outer|record open",
          MatchesRegex("Core\\.Memory\\.Release\\|release\\|Release ptr: 0x[0-9a-f]+"),
          MatchesRegex("Core\\.Memory\\.Release\\|release\\|Release array ptr: 0x[0-9a-f]+")));
  destroyPlatform();
  // Shutting the platform down must clear the logger pointer, or later allocations would use a
  // logger that is gone.
  EXPECT_EQ(nullptr, CMemoryManager::sAllocationLogger);
}

}  // namespace
}  // namespace zq
