#pragma once
// Under ThreadSanitizer: Debian's Qt is not instrumented, so the hand-over between QTest's
// watchdog thread and the main thread (QWaitCondition inside QTest::qRun) shows up as a race of
// Qt's own; only those frames are suppressed.

#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:QWaitCondition::wakeAll\n"
         "race:QTest::qRun\n";
}
#endif
