#pragma once
// The Windows platform: builds the managers in the start-up steps and deletes them in
// reverse, and takes over SIGINT (queued as an interrupt message, then passed on to the
// handler it replaced) while it exists. Created and destroyed only through createPlatform()
// and destroyPlatform(), which the caller serialises.

#include <csignal>
#include <memory>

#include "zq/platform/zq_application_base.h"
#include "zq/platform/zq_platform.h"

namespace zq {

class CPlatformWindows : public CPlatform {
 public:
  using TSignalHandler = void (*)(int);

  // The existing platform, or a new one stored as the singleton.
  static CPlatformWindows* create();
  static void destroy();

  // The start-up steps; false at the first that fails (what was built stays until destroy).
  bool initialize();
  // Gives SIGINT back the handler from before initialize().
  void deinitialize();
  static void handleSignals(int signal);

  std::unique_ptr<ILibrary> loadLibrary(const char* name) const override;
  // From USERPROFILE; 0 and an empty path when it is not set.
  ZQ_NODISCARD TStatus getHomeDir(std::filesystem::path& path) const override;
  // The process's executable (not this library); StatusUnknownError when it cannot be read.
  ZQ_NODISCARD TStatus initExecutablePath() override;

  void setApplication(CApplicationBase* application) { mApplication.reset(application); }

 private:
  CPlatformWindows() : CPlatform(eWindows) {}
  ~CPlatformWindows() override;

  std::unique_ptr<CApplicationBase> mApplication;
  bool mSignalHandlerInstalled = false;
  bool mInitializeStarted = false;
  // Read by the handler, which may run on any thread.
  static TSignalHandler sPreviousSigInt;
};

}  // namespace zq
