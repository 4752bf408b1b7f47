#pragma once
// The tests' emulated sensor: re-runs the test program inside scripts/netns-run (the library
// broadcasts on every interface it sees) and starts orvo-emulator there as a child process.
// Not thread-safe: used from the test's main thread.

#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zq_test {

// Returns only inside the private network namespace; outside it replaces the process by the
// same program run through scripts/netns-run (or returns false when that cannot be done).
inline bool enterNetworkNamespace(int argc, char** argv, const char* aNetnsRun) {
  const char* inside = std::getenv("ZQ_DEMONSTRATOR_NETNS");
  if (inside != nullptr && std::strcmp(inside, "1") == 0) return true;
  std::vector<char*> args;
  args.push_back(const_cast<char*>(aNetnsRun));
  args.push_back(const_cast<char*>("env"));
  args.push_back(const_cast<char*>("ZQ_DEMONSTRATOR_NETNS=1"));
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(aNetnsRun, args.data());
  return false;
}

class CEmulatedSensor {
 public:
  // orvo-emulator on aAddress, GVCP port aPort, with its arguments; waits (bounded) for "ready".
  // Its error channel goes to aLogFile when one is named (its debug lines), else to ours.
  bool start(const QString& aProgram, const QString& aAddress, int aPort,
             const QStringList& aArguments = {}, const QString& aLogFile = {}) {
    if (aLogFile.isEmpty()) {
      mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    } else {
      mProcess.setStandardErrorFile(aLogFile);
    }
    mProcess.start(aProgram, QStringList{"--address", aAddress, "--port", QString::number(aPort)}
                                 << aArguments);
    if (!mProcess.waitForStarted(30000)) return false;
    while (!mProcess.canReadLine()) {
      if (!mProcess.waitForReadyRead(60000)) return false;
    }
    return mProcess.readLine().startsWith("ready " + aAddress.toUtf8());
  }

  // Ends the emulator at once by its pid (SIGKILL), as a sensor that loses its power does; true
  // once it ended.
  bool kill() {
    if (mProcess.state() == QProcess::NotRunning) return false;
    (void)::kill(static_cast<pid_t>(mProcess.processId()), SIGKILL);
    return mProcess.waitForFinished(10000);
  }

  ~CEmulatedSensor() {
    if (mProcess.state() == QProcess::NotRunning) return;
    mProcess.terminate();
    if (!mProcess.waitForFinished(10000)) {
      mProcess.kill();
      mProcess.waitForFinished(10000);
    }
  }

 private:
  QProcess mProcess;
};

}  // namespace zq_test
