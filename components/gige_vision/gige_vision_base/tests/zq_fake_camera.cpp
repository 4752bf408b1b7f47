/*
 * Starts the fake camera as a child process and ends it in the destructor, first with SIGTERM,
 * then with SIGKILL.
 */
#include "zq_fake_camera.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace zq_test {

bool CFakeCamera::isInstalled() { return ::access(sProgram, X_OK) == 0; }

bool CFakeCamera::start() {
  if (mPid > 0) return true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>(sProgram), const_cast<char*>("-i"),
                        const_cast<char*>("127.0.0.1"), nullptr};
  // mPid is unspecified after a failed spawn, so it goes back to 0 and the destructor leaves it
  // alone.
  if (posix_spawn(&mPid, sProgram, &actions, nullptr, argv, environ) != 0) mPid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return mPid > 0;
}

CFakeCamera::~CFakeCamera() {
  if (mPid <= 0) return;
  ::kill(mPid, SIGTERM);
  int status = 0;
  // Waits up to 200 times 10 ms, about 2 s, for the exit.
  for (int i = 0; i < 200 && ::waitpid(mPid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A child reaped in the loop yields -1 here, not 0, so no signal reaches a reused pid.
  if (::waitpid(mPid, &status, WNOHANG) == 0) {
    ::kill(mPid, SIGKILL);
    ::waitpid(mPid, &status, 0);
  }
}

}  // namespace zq_test
