#pragma once
// The platform's settings (worker count, log configuration path), a
// command-line configuration with the defaults the library runs with.
// Written only before the platform starts; read-only afterwards.

#include <string>

#include "zq/platform/config/zq_cli_configurator.h"
#include "zq/platform/zq_platform.h"

namespace zq {

class CPlatform::CConfig : public CObject, public CCliConfigBase<CPlatform::CConfig> {
  ZQ_DECLARE_CLASS(CPlatform::CConfig, CObject)
  bool hasLogConfigFile() const { return !mLogConfigFile.empty(); }
  const std::string& getLogConfigFile() const { return mLogConfigFile; }

  // 0: one per processor, 2 to 32.
  unsigned int mWorkerThreads = 0;
  std::string mLogConfigFile;
};

}  // namespace zq

ZQ_REGISTER_CLI_CONFIGURATION(::zq::CPlatform::CConfig)
