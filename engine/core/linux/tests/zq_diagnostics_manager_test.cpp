/*
 * Exercises call-stack capture, file name extraction, error and debug output, and assert reports,
 * mostly by capturing standard output and comparing the text. The stack tests go through the
 * static accessor and need no manager object. The assert tests build on them, since a report is
 * the location and message followed by numbered frames. The last test depends on process-wide
 * state: debugAssert writes a plain line while no platform is installed and a full report once one
 * is.
 */
#include "zq/platform/diagnostics/zq_diagnostics_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "zq/linux/diagnostics/zq_call_stack_manager_linux.h"
#include "zq/platform/zq_platform.h"

namespace zq {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// Static access, so the stack tests run without creating a manager or a platform.
const ICallStackManager& callStacks() { return CDiagnosticsManager::getCallStackManager(); }

// Captures the same stack twice from one call site: all of it, and without its innermost frame.
__attribute__((noinline)) void captureTwice(void** full, unsigned& fullCount, void** skipped,
                                            unsigned& skippedCount) {
  // The loop makes both captures from the same call instruction. Two written-out calls would have
  // different return addresses in this function, and frames that should match could differ.
  void** targets[2] = {full, skipped};
  unsigned* counts[2] = {&fullCount, &skippedCount};
  for (unsigned skip = 0; skip < 2; ++skip) {
    // With skip 0 four frames are asked for, with skip 1 three, so both captures end at the same
    // outer frame.
    EXPECT_EQ(StatusOk, callStacks().saveCallStackOfCurrentThreadContext(targets[skip], skip,
                                                                         4 - skip, *counts[skip]));
  }
}

TEST(CallStackManagerTest, RefusesEmptyRequestsAndCountsNothingPastTheStack) {
  void* frames[8] = {};
  // Preset to a value no capture into eight slots can give, so the zero checked below must have
  // been written by the refused call.
  unsigned count = 99;
  EXPECT_EQ(StatusInvalidArgument,
            callStacks().saveCallStackOfCurrentThreadContext(frames, 0, 0, count));
  EXPECT_EQ(0u, count);
  count = 99;
  EXPECT_EQ(StatusInvalidArgument,
            callStacks().saveCallStackOfCurrentThreadContext(nullptr, 0, 8, count));
  EXPECT_EQ(0u, count);
  // Skipping 200 frames goes past the outermost one. That is a success with no frames, not an
  // error.
  EXPECT_EQ(StatusOk, callStacks().saveCallStackOfCurrentThreadContext(frames, 200, 8, count));
  EXPECT_EQ(0u, count);

  // The test runner's stack is deeper than four frames; skipping one frame
  // of the same stack shifts it by one.
  void* full[4] = {};
  // One slot more than the three frames requested, so the untouched last entry shows that the
  // capture respects its maximum.
  void* skipped[4] = {};
  unsigned fullCount = 0;
  unsigned skippedCount = 0;
  captureTwice(full, fullCount, skipped, skippedCount);
  ASSERT_EQ(4u, fullCount);
  ASSERT_EQ(3u, skippedCount);
  for (void* frame : full) EXPECT_NE(nullptr, frame);
  EXPECT_EQ(nullptr, skipped[3]);
  // full[1], full[2] and full[3] must equal skipped[0], skipped[1] and skipped[2].
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(full[i + 1], skipped[i]) << i;
}

TEST(CallStackManagerTest, FrameInformationCarriesTheSymbolTextOnly) {
  ICallStackManager::SFrameInfo info;
  // Filled with junk so that empty fields prove the call clears the structure, even when it
  // refuses a null address.
  memset(&info, 'x', sizeof(info));
  EXPECT_EQ(StatusInvalidArgument, callStacks().getFrameInformation(nullptr, info));
  EXPECT_EQ(nullptr, info.mAddress);
  EXPECT_STREQ("", info.mFilePath);
  EXPECT_STREQ("", info.mModulePath);
  EXPECT_EQ(0u, info.mLine);

  void* frames[1] = {};
  unsigned count = 0;
  ASSERT_EQ(StatusOk, callStacks().saveCallStackOfCurrentThreadContext(frames, 0, 1, count));
  ASSERT_EQ(1u, count);
  memset(&info, 'x', sizeof(info));
  EXPECT_EQ(StatusOk, callStacks().getFrameInformation(frames[0], info));
  EXPECT_EQ(frames[0], info.mAddress);
  // The whole symbol text is delivered in mFilePath; module, function and line stay empty although
  // the call succeeds.
  EXPECT_THAT(info.mFilePath, HasSubstr("["));
  EXPECT_STREQ("", info.mModulePath);
  EXPECT_STREQ("", info.mFunctionName);
  EXPECT_EQ(0u, info.mLine);
}

TEST(DiagnosticsManagerTest, FileNameOfPathTakesTheLastSeparator) {
  EXPECT_STREQ("c.cpp", getFileNameOfPath("/a/b/c.cpp"));
  EXPECT_STREQ("c.cpp", getFileNameOfPath("a\\b\\c.cpp"));
  // With both kinds present the forward slash decides, even though a backslash follows it.
  // Backslashes count only in a path without slashes, as in the case above.
  EXPECT_STREQ("b\\c.cpp", getFileNameOfPath("/a/b\\c.cpp"));
  EXPECT_STREQ("c.cpp", getFileNameOfPath("c.cpp"));
}

TEST(DiagnosticsManagerTest, ErrorMessagesAreWrittenVerbatim) {
  CDiagnosticsManager diagnostics;
  testing::internal::CaptureStdout();
  // The percent signs must come out unchanged, which fails if the message is ever used as a printf
  // format.
  EXPECT_EQ(StatusOk, diagnostics.showErrorMessage(CDiagnosticsManager::eError, "100% %s %d\n"));
  fflush(stdout);
  EXPECT_EQ("100% %s %d\n", testing::internal::GetCapturedStdout());

  testing::internal::CaptureStderr();
  diagnostics.printDebugMessage("ordering buffer full");
  EXPECT_EQ(" *** DIAGNOSTICS DEBUG MESSAGE: ordering buffer full\n",
            testing::internal::GetCapturedStderr());
}

TEST(DiagnosticsManagerTest, AssertReportStartsWithLocationAndListsCallerFrames) {
  CDiagnosticsManager diagnostics;
  testing::internal::CaptureStdout();
  EXPECT_EQ(StatusOk, diagnostics.handleAssert("f.cpp:7: x > 0", "x is -1"));
  fflush(stdout);
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_THAT(report, testing::StartsWith("f.cpp:7: x > 0 x is -1\n#0  "));
  // Checks each frame line to the end of the report: a single-digit index up to 5, a hexadecimal
  // address, some text, and line number 0.
  EXPECT_THAT(report, MatchesRegex("f.cpp:7: x > 0 x is -1\n(#[0-5] +0x[0-9a-f]+ +[^\n]*:0\n)+"));
}

TEST(DiagnosticsManagerTest, DebugPrintNeedsFileAndFunction) {
  testing::internal::CaptureStdout();
  debugPrint("src/a.cpp", 12, "run", "value %d", 5);
  // A missing function name or file name suppresses the whole message, so neither "hidden" may
  // appear in the output.
  debugPrint("src/a.cpp", 12, nullptr, "hidden");
  debugPrint(nullptr, 12, "run", "hidden");
  // writeDbg formats its arguments but adds no location and no newline.
  writeDbg("%s|", "raw");
  fflush(stdout);
  EXPECT_EQ("src/a.cpp(12): value 5\nraw|", testing::internal::GetCapturedStdout());
}

// A platform holding nothing but a diagnostics manager.
class CDiagnosticsPlatform : public CPlatform {
 public:
  CDiagnosticsPlatform() : CPlatform(eLinux) {
    setDiagnosticsManager(std::make_unique<CDiagnosticsManager>());
    // Installing the instance is what switches debugAssert to the full report; the destructor
    // clears it so that later tests again run without a platform.
    sInstance = this;
  }
  ~CDiagnosticsPlatform() override { sInstance = nullptr; }
};

TEST(DiagnosticsManagerTest, DebugAssertReportsThroughThePlatformOrPlainly) {
  testing::internal::CaptureStdout();
  // Without an expression only the formatted message is written, with no location.
  EXPECT_EQ(StatusOk, debugAssert(nullptr, "run", 3, "a.cpp", "only %s", "this"));
  fflush(stdout);
  EXPECT_EQ("only this", testing::internal::GetCapturedStdout());

  testing::internal::CaptureStdout();
  // With no platform the message appears twice: first alone, then after the line that gives
  // expression, function, line and file.
  EXPECT_EQ(StatusOk, debugAssert("n < 4", "run", 3, "src/a.cpp", "n=%d", 9));
  fflush(stdout);
  EXPECT_EQ("n=9n < 4 run[3]: src/a.cpp\nn=9", testing::internal::GetCapturedStdout());

  // From here to the end of the test the same call reports through the platform's manager. The
  // leading message stays, and the location, expression and call stack follow it.
  CDiagnosticsPlatform platform;
  testing::internal::CaptureStdout();
  EXPECT_EQ(StatusOk, debugAssert("n < 4", "run", 3, "src/a.cpp", "n=%d", 9));
  fflush(stdout);
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::StartsWith("n=9src/a.cpp:3: n < 4 n=9\n#0 "));
}

}  // namespace
}  // namespace zq
