#pragma once
// The Linux console: standard output understands ANSI sequences. See AConsole
// for threading.

#include "zq/platform/io/zq_console.h"

namespace zq {

class CConsoleLinux : public AConsole {
 public:
  bool hasAnsiSupport() const override { return true; }
};

}  // namespace zq
