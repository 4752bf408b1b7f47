/*
 * Runs a real platform and checks its log manager from the outside. The first test writes one line
 * from the main thread and one from a named thread, then compares the captured text, thread names
 * included. The second sends probes through the platform's work queue and through a queue of its
 * own to see whether their workers already hold a log buffer. Both tests pair createPlatform()
 * with destroyPlatform(), because the log manager and its loggers exist only between the two.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_thread.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/log/zq_log.h"
#include "zq/log/zq_log_manager.h"
#include "zq/log/zq_log_writer.h"
#include "zq/platform/zq_platform.h"
#include "zq_test/zq_log_test_support.h"

namespace zq {
namespace {

class CLoggingThread : public AThread {
 public:
  // Stops the thread here because mGo and mDone are destroyed before the base class, and
  // onProcess() uses both.
  ~CLoggingThread() override { stop(); }
  bool onProcess() override {
    // start() names the thread after creating it; log only once it has.
    if (!mGo.wait(CTimespan::fromMilliseconds(5000))) return false;
    ZQ_LOG_INFO(getLogger("Platform.Test")) << "from the thread";
    mDone.fire();
    AThread::sleep(CTimespan::fromMilliseconds(1));
    return false;
  }
  CEvent mGo;
  CEvent mDone;
};

TEST(PlatformLogTest, ThePlatformsLogManagerKnowsTheNamesItsThreadsWereGiven) {
  ASSERT_TRUE(createPlatform());
  CLogManager* manager = CPlatform::sInstance->getLogManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(CLogManager::getInstance(), manager);
  EXPECT_TRUE(manager->isStarted());

  auto lines = std::make_shared<test::CLines>();
  CLogger* logger = getLogger("Platform.Test");
  logger->setLevel(ELogLevel::Trace);
  logger->addWriter(std::make_unique<test::CCaptureWriter>(lines, "${thread}: ${logdata}"));

  ZQ_LOG_INFO(logger) << "from main";
  CLoggingThread thread;
  ASSERT_TRUE(thread.start("log_probe_thread"));
  thread.mGo.fire();
  ASSERT_TRUE(thread.mDone.wait(CTimespan::fromMilliseconds(5000)));
  thread.stop();
  // The thread is stopped and the manager flushed before the comparison, so both lines have
  // reached the writer.
  manager->flush();
  EXPECT_EQ(lines->get(), (std::vector<std::string>{"Main Thread: from main",
                                                    "log_probe_thread: from the thread"}));
  destroyPlatform();
  EXPECT_EQ(CLogManager::getInstance(), nullptr);
  EXPECT_EQ(getLogger("Platform.Test"), nullptr);
}

// Reads whether its worker was registered with the log before any log site ran on it.
class CRegistrationProbe : public AEventTask {
 public:
  explicit CRegistrationProbe(CWorkQueue* queue) : AEventTask(queue, "RegistrationProbe") {}
  ~CRegistrationProbe() override { stop(); }
  void onProcess() override {
    // Stored before mDone fires, so the waiting test reads the answer and not the initial false.
    mRegistered.store(tLoggerThreadLocals.getBufferData() != nullptr);
    mDone.fire();
  }
  std::atomic<bool> mRegistered{false};
  CEvent mDone;
};

TEST(PlatformLogTest, WorkersAreRegisteredWithTheLogAsTheyStart) {
  // A first log site on a worker would reserve the thread's ring in the middle of a run.
  ASSERT_TRUE(createPlatform());
  {
    // The inner scope destroys this queue while the platform still exists.
    CWorkQueue own(2, 0);
    ASSERT_TRUE(own.initialize());
    for (CWorkQueue* queue : {getPlatformWorkQueue(), &own}) {
      ASSERT_NE(queue, nullptr);
      // The queue picks the worker, so there are more probes than workers: two workers get four
      // rounds.
      for (unsigned round = 0; round < 2 * queue->getWorkerCount(); ++round) {
        CRegistrationProbe probe(queue);
        probe.fire();
        ASSERT_TRUE(probe.mDone.wait(CTimespan::fromMilliseconds(5000)));
        EXPECT_TRUE(probe.mRegistered.load()) << "round " << round;
      }
    }
  }
  destroyPlatform();
}

}  // namespace
}  // namespace zq
