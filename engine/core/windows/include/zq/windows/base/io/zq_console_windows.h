#pragma once
// The Windows console: colours through the console's virtual-terminal mode, which it switches
// on when it is asked whether ANSI sequences work. Thread-safe as AConsole.

#include "zq/platform/io/zq_console.h"

namespace zq {

class CConsoleWindows : public AConsole {
 public:
  bool hasAnsiSupport() const override;
};

}  // namespace zq
