#pragma once
// ThreadSanitizer's view of a QTest program. Qt 5's QThread tells a finished thread through a
// futex-based QMutex that the tool cannot see, so the teardown of QThread's own wait condition
// (a render thread's, and QTest's watchdog's) looks unordered; OpenCV's image reading goes
// through GDAL, whose own locks are taken in an order the tool reports. The suppressions name
// only those libraries' frames: the code under test stays checked. Include once per test
// program; the function is visible because the tool looks it up among the dynamic symbols.

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:libQt5Test.so.5\n"
         "deadlock:libgdal.so\n";
}
