#pragma once
// The Linux platform: builds the managers in the thirteen start-up steps and
// deletes them in reverse, takes over SIGINT (queued as an interrupt
// message) and SIGPIPE (ignored) while it exists, and runs the application
// frame's message loop. Created and destroyed only through createPlatform()
// and destroyPlatform(), which the caller serialises.

#include <signal.h>

#include <memory>

#include "zq/platform/zq_application_base.h"
#include "zq/platform/zq_platform.h"

namespace zq {

class CPlatformLinux : public CPlatform {
 public:
  // The existing platform, or a new one stored as the singleton.
  static CPlatformLinux* create();
  static void destroy();

  // The start-up steps; false at the first that fails (what was built stays
  // until destroy). Runs once per platform object: a second call fails at
  // once and leaves the saved signal dispositions alone.
  bool initialize();
  // Gives SIGINT and SIGPIPE back their dispositions from before initialize().
  void deinitialize();

  void initializeSignalHandler();
  void deinitializeSignalHandler();
  // SIGINT only counts; the interrupt message is queued by the next queue access.
  static void handleSignals(int signal);

  std::unique_ptr<ILibrary> loadLibrary(const char* name) const override;
  // From HOME; StatusUnknownError when it is not set.
  ZQ_NODISCARD TStatus getHomeDir(std::filesystem::path& path) const override;
  // From /proc/self/exe; StatusUnknownError when it cannot be read.
  ZQ_NODISCARD TStatus initExecutablePath() override;

  // The platform owns the application from now on.
  void setApplication(CApplicationBase* application) { mApplication.reset(application); }
  // Hands each message to the application, or calls onIdle when there is
  // none, until it declines or a quit message was delivered; returns the
  // application's exit code (0 without one).
  int run();

 private:
  CPlatformLinux() : CPlatform(eLinux) {}
  ~CPlatformLinux() override;

  std::unique_ptr<CApplicationBase> mApplication;
  struct sigaction mSavedSigInt {};
  struct sigaction mSavedSigPipe {};
  bool mSignalHandlersInstalled = false;
  bool mInitializeStarted = false;
};

// Makes the program's application object; null ends the program.
using TApplicationFactory = CApplicationBase* (*)(CPlatform* platform, int argc, char** argv);

// The frame of a program built on the platform: installs the crash handler,
// fills the registered settings from the command line (or prints the usage
// for help or a bad command line), creates the platform, runs the
// factory's application on the message loop and tears everything down.
// Returns the application's exit code, or 0 when it never ran.
int applicationExec(int argc, char** argv, TApplicationFactory factory);

}  // namespace zq
