#pragma once
// A program the test starts and ends itself, by its pid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zq_test {

// A child program, its standard output read line by line; ended by its pid.
class CChildProcess {
 public:
  explicit CChildProcess(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    mOutput = ::fdopen(pipeEnds[0], "r");
  }
  ~CChildProcess() {
    stop();
    if (mOutput != nullptr) ::fclose(mOutput);
  }
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  bool isRunning() const { return mPid > 0; }
  pid_t pid() const { return mPid; }
  // The next line of its output, without the line end; empty at its end.
  std::string readLine() {
    char line[512];
    if (mOutput == nullptr || ::fgets(line, sizeof(line), mOutput) == nullptr) return "";
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  void stop() {
    if (mPid <= 0) return;
    ::kill(mPid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(mPid, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(mPid, &status, WNOHANG) == 0) {
      ::kill(mPid, SIGKILL);
      ::waitpid(mPid, &status, 0);
    }
    mPid = 0;
  }

 private:
  pid_t mPid = 0;
  FILE* mOutput = nullptr;
};

}  // namespace zq_test
