#pragma once
// Aravis's fake GigE Vision camera (Debian's aravis-tools), an independent
// implementation of the protocol, as a child process on 127.0.0.1:3956 of the
// caller's network namespace; ended by its pid. Owned by one thread.

#include <sys/types.h>

namespace zq_test {

class CFakeCamera {
 public:
  static constexpr const char* sProgram = "/usr/bin/arv-fake-gv-camera-0.8";
  static constexpr unsigned short sPort = 3956;

  static bool isInstalled();
  CFakeCamera() = default;
  ~CFakeCamera();
  CFakeCamera(const CFakeCamera&) = delete;
  CFakeCamera& operator=(const CFakeCamera&) = delete;

  // Only inside a network namespace of the caller's own.
  bool start();

 private:
  pid_t mPid = 0;
};

}  // namespace zq_test
