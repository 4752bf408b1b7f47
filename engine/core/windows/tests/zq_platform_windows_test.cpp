/*
 * Checks the Windows platform layer against the real system: start and stop, Ctrl+C handling, the
 * home directory, library loading, assertion boxes, call stacks, the prompt and thread exit. The
 * platform tests share one global instance, which createPlatform sets and destroyPlatform clears,
 * and the fixture destroys it again after each of them. Process-wide state that they change, such
 * as the SIGINT handler and USERPROFILE, is saved first and put back. The message box is replaced
 * by a scripted function, so nothing waits for a user.
 */
#include "zq/windows/platform/zq_platform_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zq/windows/base/io/zq_cprompt.h"
#include "zq/windows/diagnostics/zq_call_stack_manager_windows.h"
#include "zq/windows/diagnostics/zq_diagnostics_manager_windows.h"
#include "zq_windows_system.h"

namespace zq {
namespace {

std::atomic<int> sHostInterrupts{0};
void hostHandler(int) { sHostInterrupts.fetch_add(1); }

// Restores USERPROFILE on every way out.
class CUserProfileGuard {
 public:
  // getenv's pointer is not ours to keep, so the value is copied. mHad tells a missing variable
  // from one with a value.
  CUserProfileGuard() {
    const char* value = std::getenv("USERPROFILE");
    mHad = value != nullptr;
    if (mHad) mValue = value;
  }
  // A null value deletes the variable, so one that was missing at the start is missing again and
  // not left with the tester's path.
  ~CUserProfileGuard() { SetEnvironmentVariableA("USERPROFILE", mHad ? mValue.c_str() : nullptr); }
  CUserProfileGuard(const CUserProfileGuard&) = delete;
  CUserProfileGuard& operator=(const CUserProfileGuard&) = delete;

 private:
  bool mHad = false;
  std::string mValue;
};

class PlatformWindowsTest : public testing::Test {
 protected:
  // Also runs after a failed ASSERT has left the test early, and after tests that destroyed the
  // platform themselves, so destroyPlatform must accept that there is nothing left to destroy.
  void TearDown() override { destroyPlatform(); }
};

TEST_F(PlatformWindowsTest, StartsEveryManagerAndGivesTheHostsHandlerBack) {
  const auto previous = std::signal(SIGINT, &hostHandler);
  // The second round shows that destroyPlatform leaves a state from which createPlatform can start
  // again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(createPlatform()) << round;
    CPlatform* platform = CPlatform::sInstance;
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->getPlatformType(), CPlatform::eWindows);
    EXPECT_NE(platform->getConsole(), nullptr);
    EXPECT_NE(platform->getDiagnosticsManager(), nullptr);
    EXPECT_NE(platform->getTimeManager(), nullptr);
    EXPECT_NE(platform->getFileManager(), nullptr);
    EXPECT_NE(platform->getLogManager(), nullptr);
    EXPECT_NE(platform->getConcurrencyManager(), nullptr);
    ASSERT_NE(platform->getNetworkManager(), nullptr);
    EXPECT_NE(platform->getNetworkManager()->getSelector(), nullptr);
    EXPECT_NE(platform->getNetworkManager()->getIpInterfaceChangeNotifier(), nullptr);
    EXPECT_NE(platform->getPrompt(), nullptr);
    EXPECT_NE(platform->getExecutablePath().string().find("core_windows_tests"), std::string::npos);
    destroyPlatform();
    EXPECT_EQ(CPlatform::sInstance, nullptr);
    // The host's handler is the one installed again.
    EXPECT_EQ(std::signal(SIGINT, &hostHandler), &hostHandler) << round;
  }
  std::signal(SIGINT, previous);
}

TEST_F(PlatformWindowsTest, AnInterruptIsQueuedAndPassedOnToTheHost) {
  const auto previous = std::signal(SIGINT, &hostHandler);
  sHostInterrupts.store(0);
  ASSERT_TRUE(createPlatform());
  // raise runs the handler on this thread before it returns, so the counter and the message queue
  // can be checked without waiting.
  ASSERT_EQ(std::raise(SIGINT), 0);
  // The C run time's reset of the handler is undone: a second Ctrl+C is handled too.
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_EQ(sHostInterrupts.load(), 2);
  CMessage message;
  // Two interrupts give two messages, not one merged message: the first two reads succeed and the
  // third finds the queue empty.
  ASSERT_TRUE(CPlatform::sInstance->getMessage(message));
  EXPECT_EQ(message.mType, CMessage::eInterrupt);
  ASSERT_TRUE(CPlatform::sInstance->getMessage(message));
  EXPECT_FALSE(CPlatform::sInstance->getMessage(message));
  destroyPlatform();

  // Default and ignore actions of the host are not called.
  for (const auto handler : {SIG_DFL, SIG_IGN}) {
    // SIG_DFL and SIG_IGN are special values, not functions. Calling one as the previous handler
    // would crash, so the interrupt must only be queued.
    std::signal(SIGINT, handler);
    ASSERT_TRUE(createPlatform());
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_TRUE(CPlatform::sInstance->getMessage(message));
    destroyPlatform();
  }
  std::signal(SIGINT, previous);
}

TEST_F(PlatformWindowsTest, HomeComesFromUserProfileAndIsEmptyWithoutIt) {
  ASSERT_TRUE(createPlatform());
  CUserProfileGuard guard;
  // The old content shows that getHomeDir overwrites its output, also when it has no directory to
  // give.
  std::filesystem::path home = "stale";
  ASSERT_TRUE(SetEnvironmentVariableA("USERPROFILE", "C:\\users\\tester"));
  ASSERT_EQ(CPlatform::sInstance->getHomeDir(home), StatusOk);
  EXPECT_EQ(home.string(), "C:\\users\\tester");
  // Null removes the variable. A missing home is not an error: the status stays StatusOk and the
  // path comes back empty.
  ASSERT_TRUE(SetEnvironmentVariableA("USERPROFILE", nullptr));
  ASSERT_EQ(CPlatform::sInstance->getHomeDir(home), StatusOk);
  EXPECT_TRUE(home.empty());
  EXPECT_EQ(CPlatform::sInstance->loadLibrary(nullptr), nullptr);
  EXPECT_EQ(CPlatform::sInstance->loadLibrary("zq_no_such_library.dll"), nullptr);
  auto kernel = CPlatform::sInstance->loadLibrary("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_NE(kernel->getSymbol("GetTickCount64"), nullptr);
  EXPECT_EQ(kernel->getSymbol("zq_no_such_symbol"), nullptr);
  EXPECT_EQ(kernel->getSymbol(nullptr), nullptr);
}

// Answers the message box in a user's place.
int sBoxAnswer = 0;
int sBoxCalls = 0;
unsigned sBoxStyle = 0;
std::string sBoxCaption;
// Stands in for MessageBoxA: records the caption and style of the latest call and returns the
// answer that the test has set.
int scriptedBox(void*, const char*, const char* caption, unsigned style) {
  ++sBoxCalls;
  sBoxCaption = caption;
  sBoxStyle = style;
  return sBoxAnswer;
}

TEST(DiagnosticsManagerWindowsTest, TheMessageBoxAnswerGoesBackToTheAssertion) {
  CDiagnosticsManagerWindows diagnostics(&scriptedBox);
  struct SCase {
    int mAnswer;
    TStatus mResult;
  };
  // Abort gives 0, Retry 1 and Ignore 2. MessageBox returns 0 when it can't show the box, and that
  // counts as Abort.
  for (const SCase& c : {SCase{IDABORT, 0}, SCase{IDRETRY, 1}, SCase{IDIGNORE, 2}, SCase{0, 0}}) {
    sBoxAnswer = c.mAnswer;
    EXPECT_EQ(diagnostics.showErrorMessage(CDiagnosticsManager::eError, "report\n"), c.mResult);
  }
  EXPECT_EQ(sBoxCaption, "Assert");
  EXPECT_EQ(sBoxStyle, static_cast<unsigned>(MB_SYSTEMMODAL | MB_ICONERROR | MB_ABORTRETRYIGNORE));
  const int calls = sBoxCalls;
  // Without a text no box is shown: the result is 0, as for Abort, and the call count stays where
  // it was.
  EXPECT_EQ(diagnostics.showErrorMessage(CDiagnosticsManager::eError, nullptr), 0);
  EXPECT_EQ(sBoxCalls, calls);
  // An assertion's report reaches the box, and its answer the assertion.
  sBoxAnswer = IDIGNORE;
  EXPECT_EQ(diagnostics.handleAssert("here", "broken"), 2);
  EXPECT_EQ(sBoxCalls, calls + 1);
}

TEST(CallStackManagerWindowsTest, CapturesFramesAndRefusesNothingToDescribe) {
  const ICallStackManager& manager = CDiagnosticsManager::getCallStackManager();
  void* frames[8] = {};
  // Starts above the array's size, so the 0 expected after the refused call must have been written
  // by that call.
  unsigned count = 9;
  EXPECT_EQ(manager.saveCallStackOfCurrentThreadContext(frames, 0, 0, count),
            StatusInvalidArgument);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(manager.saveCallStackOfCurrentThreadContext(nullptr, 0, 8, count),
            StatusInvalidArgument);
  ASSERT_EQ(manager.saveCallStackOfCurrentThreadContext(frames, 0, 8, count), StatusOk);
  EXPECT_GT(count, 0u);
  EXPECT_NE(frames[0], nullptr);

  ICallStackManager::SFrameInfo info{};
  EXPECT_EQ(manager.getFrameInformation(nullptr, info), StatusInvalidArgument);
  // An address outside every module.
  void* nowhere = reinterpret_cast<void*>(static_cast<uintptr_t>(0x10));
  // The lookup fails, yet the address is filled in and the name is an empty string, so a caller
  // can still print the frame.
  EXPECT_EQ(manager.getFrameInformation(nowhere, info), StatusUnknownError);
  EXPECT_EQ(info.mAddress, nowhere);
  EXPECT_EQ(info.mFunctionName[0], 0);
}

// The using declarations make the two base members public here, so the test can call them
// directly.
class CPromptProbe : public CPrompt {
 public:
  using CPrompt::getCharacter;
  using CPrompt::isInteractiveTerminal;
};

TEST(PromptWindowsTest, ReadsNoSingleKeysAndAnswersWhetherInputIsATerminal) {
  const CPromptProbe prompt;
  char character = 'q';
  EXPECT_EQ(prompt.getCharacter(character), StatusNotSupported);
  EXPECT_EQ(character, 'q');
  bool interactive = true;
  ASSERT_EQ(prompt.isInteractiveTerminal(interactive), StatusOk);
  // The answer depends on how the tests were started, so it can't be predicted. Starting from the
  // opposite value shows that the call writes its output and answers the same twice.
  bool again = !interactive;
  ASSERT_EQ(prompt.isInteractiveTerminal(again), StatusOk);
  EXPECT_EQ(again, interactive);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// A thread_local that owns heap memory and reads it in its destructor, as the log streams do.
std::mutex sExitTextsMutex;
std::vector<std::string> sExitTexts;

struct SThreadExitProbe {
  // 200 characters are too long for the string's internal buffer, so the text lies on the heap and
  // a destructor that runs too late would read freed memory.
  std::string mText = std::string(200, 'k');
  ~SThreadExitProbe() {
    std::lock_guard<std::mutex> lock(sExitTextsMutex);
    sExitTexts.push_back(mText);
  }
};

TEST(ThreadExitWindowsTest, ThreadLocalsAreDestroyedBeforeTheirStorageGoes) {
  {
    std::lock_guard<std::mutex> lock(sExitTextsMutex);
    sExitTexts.clear();
  }
  constexpr int sThreads = 32;
  for (int round = 0; round < 4; ++round) {
    std::vector<std::thread> threads;
    // 8 threads in each of 4 rounds make the 32 texts expected at the end.
    for (int i = 0; i < sThreads / 4; ++i) {
      threads.emplace_back([] {
        // Constructed when a thread first gets here, so each thread has its own probe and leaves
        // one text of 200 'k' and an 'x'.
        static thread_local SThreadExitProbe tProbe;
        tProbe.mText += 'x';
      });
    }
    // A thread's thread_local destructors have finished when join returns, so the round's texts
    // are all stored by then.
    for (std::thread& thread : threads) thread.join();
  }
  std::lock_guard<std::mutex> lock(sExitTextsMutex);
  ASSERT_EQ(sExitTexts.size(), static_cast<size_t>(sThreads));
  for (const std::string& text : sExitTexts) EXPECT_EQ(text, std::string(200, 'k') + 'x');
  // A null block makes HeapValidate check the whole process heap, which would show damage that the
  // texts don't.
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

}  // namespace
}  // namespace zq
