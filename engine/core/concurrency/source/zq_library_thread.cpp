/*
 * Keeps one flag per thread, false until that thread marks itself; nothing here clears it.
 */
#include "zq/concurrency/zq_library_thread.h"

namespace zq {

namespace {

thread_local bool tLibraryThread = false;

}  // namespace

bool CLibraryThread::isCurrent() { return tLibraryThread; }

void CLibraryThread::markCurrent() { tLibraryThread = true; }

}  // namespace zq
