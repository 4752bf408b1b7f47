#pragma once
// Tells the threads the library started (workers, selector, log consumer ...) from the host's,
// so that a call which joins those threads can refuse to run on one of them.
// Thread-safe: each thread reads and sets only its own mark.

namespace zq {

class CLibraryThread {
 public:
  CLibraryThread() = delete;

  // True once markCurrent() ran on the calling thread; every AThread marks itself.
  static bool isCurrent();
  static void markCurrent();
};

}  // namespace zq
