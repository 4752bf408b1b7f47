/*
 * The tests check how loggers form a tree by their dotted names and how a record travels from its
 * logger up through the ancestors' writers. Each test builds part of the tree in a manager of its
 * own, and the routing tests attach capture writers that share one list of lines. They log, flush
 * and compare that list, so it shows both which writers accepted a record and in what order.
 * getMinimalLevel() is checked beside the routing, as it sums up what the reachable writers would
 * accept.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zq/log/zq_log.h"
#include "zq_test/zq_log_test_support.h"

namespace zq {
namespace {

using test::CCaptureWriter;
using test::CLines;
using test::CSettableClock;

class LoggerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running with a manager that did not start.
  void SetUp() override { ASSERT_EQ(mManager.start(), StatusOk); }

  // Logger and writer get the same level. Calling it again for a name adds a further writer to the
  // same logger.
  CLogger* withWriter(const std::string& name, ELogLevel level, std::shared_ptr<CLines> lines) {
    CLogger* logger = mManager.getOrCreateLogger(name);
    logger->setLevel(level);
    logger->addWriter(
        std::make_unique<CCaptureWriter>(lines, "${logger} ${level} ${logdata}", level));
    return logger;
  }

  // Declared before the manager, which is constructed with it, so the clock is built first and
  // destroyed last.
  CSettableClock mClock;
  CLogManager mManager{mClock};
};

TEST_F(LoggerTest, LoggersAreLinkedToTheirAncestorsCreatedOnDemand) {
  CLogger* client = mManager.getOrCreateLogger("Gev.GevDeviceClient");
  CLogger* gev = mManager.getLogger("Gev");
  CLogger* root = mManager.getLogger("");
  ASSERT_NE(gev, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(client->getParent(), gev);
  EXPECT_EQ(gev->getParent(), root);
  EXPECT_EQ(root->getParent(), nullptr);
  EXPECT_EQ(root->getId(), 0);  // created first, while adding the others
  EXPECT_EQ(mManager.getLoggerById(client->getId()), client);
  EXPECT_EQ(mManager.getLoggerNameById(client->getId()), "Gev.GevDeviceClient");
  EXPECT_EQ(mManager.getOrCreateLogger("Gev.GevDeviceClient"), client);
  // A plain lookup creates nothing, unlike getOrCreateLogger.
  EXPECT_EQ(mManager.getLogger(".hidden") != nullptr, false);

  // The name is taken by the logger created on demand above, so this second object is refused.
  CLogger duplicate("Gev", mManager);
  EXPECT_EQ(mManager.addLogger(&duplicate), StatusInvalidArgument);

  const struct {
    const char* name;
    const char* parent;
  } parents[] = {
      {"Gev.GevDeviceClient", "Gev"}, {"Gev", ""}, {"", ""}, {".x", ""}, {"a.b.c", "a.b"}};
  // The parent's name is what stands before the last dot, or "" without one. The root also yields
  // "", so the name alone does not mark the top of the tree; getParent() does, with null.
  for (const auto& p : parents) EXPECT_EQ(CLogger::getParentName(p.name), p.parent) << p.name;
}

TEST_F(LoggerTest, OnDemandLoggerLogsAtInfoWithoutWritersAndPassesRecordsToItsParents) {
  auto lines = std::make_shared<CLines>();
  CLogger* client = mManager.getOrCreateLogger("Gev.GevDeviceClient");
  EXPECT_EQ(client->getLevel(), ELogLevel::Info);
  EXPECT_TRUE(client->getWriters().empty());
  EXPECT_TRUE(client->getCallParentLogger());
  EXPECT_EQ(client->getMinimalLevel(), ELogLevel::NumberOfLevels);  // nothing would write

  withWriter("Gev", ELogLevel::Debug, lines);
  withWriter("", ELogLevel::Warning, lines);
  // The lowest level among the reachable writers wins: Debug from Gev, not Warning from the root.
  // The client's own Info does not count, as it has no writers.
  EXPECT_EQ(client->getMinimalLevel(), ELogLevel::Debug);

  // Trace reaches no writer, Debug only Gev's, and Error both, which makes three lines.
  ZQ_LOG_TRACE(client) << "trace";
  ZQ_LOG_DEBUG(client) << "debug";
  ZQ_LOG_ERROR(client) << "error";
  mManager.flush();
  EXPECT_EQ(lines->get(), (std::vector<std::string>{
                              "Gev.GevDeviceClient Debug debug", "Gev.GevDeviceClient Error error",
                              "Gev.GevDeviceClient Error error",  // Gev's writer, then the root's
                          }));
}

TEST_F(LoggerTest, WithoutCallParentRecordsStopAtTheLoggerAndItsLevelIgnoresTheAncestors) {
  auto lines = std::make_shared<CLines>();
  withWriter("", ELogLevel::Trace, lines);
  CLogger* own = withWriter("Own", ELogLevel::Error, lines);
  // The root's Trace writer is still reachable, so it sets the minimum despite Own's Error.
  EXPECT_EQ(own->getMinimalLevel(), ELogLevel::Trace);
  own->setCallParentLogger(false);
  EXPECT_EQ(own->getMinimalLevel(), ELogLevel::Error);
  CLogger* child = mManager.getOrCreateLogger("Own.Child");
  // The child still passes records to Own, but the path ends there, so the root's Trace no longer
  // counts.
  EXPECT_EQ(child->getMinimalLevel(), ELogLevel::Error);

  ZQ_LOG_WARNING(child) << "dropped";
  ZQ_LOG_ERROR(child) << "kept once";
  mManager.flush();
  EXPECT_EQ(lines->get(), (std::vector<std::string>{"Own.Child Error kept once"}));

  // A writer's own level and enabled flag filter it alone.
  own->clearWriters();
  // With Own's writer gone and the root cut off, no writer is left on the child's path.
  EXPECT_EQ(child->getMinimalLevel(), ELogLevel::NumberOfLevels);
}

TEST_F(LoggerTest, ALoggersOwnLevelFiltersOnlyItsOwnWriters) {
  auto lines = std::make_shared<CLines>();
  withWriter("", ELogLevel::Trace, lines);
  CLogger* quiet = withWriter("Quiet", ELogLevel::Error, lines);
  // Quiet's Error level holds this back from its own writer, but the root's still takes it, under
  // the name of the logger it was sent to.
  ZQ_LOG_INFO(quiet) << "info";
  mManager.flush();
  EXPECT_EQ(lines->get(), (std::vector<std::string>{"Quiet Info info"}));  // from the root only
}

}  // namespace
}  // namespace zq
