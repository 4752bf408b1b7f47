#pragma once
// The Linux platform: creates the managers in start-up order and deletes them
// in reverse. Created and destroyed only through createPlatform() and
// destroyPlatform(), which the caller serialises.

#include "platform/zq_platform.h"

namespace zq {

class CPlatformLinux : public CPlatform {
 public:
  static CPlatformLinux* create();
  static void destroy();

  bool initialize();
  void deinitialize();

  // From the HOME variable; -4096 when it is not set.
  TStatus getHomeDir(std::filesystem::path& path) const override;
  // Reads /proc/self/exe.
  TStatus initExecutablePath() override;

 private:
  CPlatformLinux() : CPlatform(eLinux) {}
};

}  // namespace zq
