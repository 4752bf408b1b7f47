#include "zq/models/zq_ping_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <vector>

extern char** environ;

namespace {

// The child's end of the pipe becomes its standard output; stdin and stderr are /dev/null.
pid_t spawnPing(const QByteArray& aProgram, const QByteArray& aAddress, int aOutput) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return -1;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, aOutput, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char count[] = "3";
  char option[] = "-c";
  std::vector<char*> arguments{const_cast<char*>(aProgram.constData()),
                               const_cast<char*>(aAddress.constData()), option, count, nullptr};
  pid_t pid = -1;
  // posix_spawn does not copy this process's page tables as fork does: starting 252 children
  // of a large process stays cheap and holds up none of its other threads.
  const int error =
      posix_spawn(&pid, aProgram.constData(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int exitResult(int aStatus) { return WIFEXITED(aStatus) ? WEXITSTATUS(aStatus) : -1; }

}  // namespace

PingWorker::PingWorker(const QString& aProgram) : mProgram(aProgram) {}

PingWorker::~PingWorker() {
  mWaiting.clear();
  // Ending the scan is no answer: nothing is reported and nothing new starts.
  for (auto& child : mChildren) {
    ::kill(child.second.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child.second.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(child.first);
  }
  mChildren.clear();
}

void PingWorker::ping(const QStringList& aAddresses) {
  mWaiting += aAddresses;
  startWaiting();
}

void PingWorker::startWaiting() {
  while (int(mChildren.size()) < sMaxRunning && !mWaiting.isEmpty()) {
    const QString address = mWaiting.takeFirst();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
      emit pingFinished(address, -1, QByteArray());
      continue;
    }
    const pid_t pid = spawnPing(mProgram.toLocal8Bit(), address.toLatin1(), pipe[1]);
    ::close(pipe[1]);
    if (pid < 0) {
      ::close(pipe[0]);
      emit pingFinished(address, -1, QByteArray());
      continue;
    }
    SChild& child = mChildren[pipe[0]];
    child.pid = pid;
    child.address = address;
    child.notifier = std::make_unique<QSocketNotifier>(pipe[0], QSocketNotifier::Read);
    const int output = pipe[0];
    connect(child.notifier.get(), &QSocketNotifier::activated, this,
            [this, output] { readOutput(output); });
  }
}

void PingWorker::readOutput(int aOutput) {
  auto found = mChildren.find(aOutput);
  if (found == mChildren.end()) {
    return;
  }
  char buffer[4096];
  const ssize_t size = ::read(aOutput, buffer, sizeof buffer);
  if (size > 0) {
    found->second.output.append(buffer, int(size));
    return;
  }
  if (size < 0 && (errno == EINTR || errno == EAGAIN)) {
    return;
  }
  // End of output: ping closes it only as it exits, so the wait is short.
  SChild child = std::move(found->second);
  mChildren.erase(found);
  child.notifier.reset();
  ::close(aOutput);
  int status = 0;
  pid_t ended = -1;
  do {
    ended = ::waitpid(child.pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  const int result = ended == child.pid ? exitResult(status) : -1;
  emit pingFinished(child.address, result, result == 0 ? child.output : QByteArray());
  startWaiting();
}
