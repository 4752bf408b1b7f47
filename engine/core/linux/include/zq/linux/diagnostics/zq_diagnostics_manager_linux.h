#pragma once
// The Linux diagnostics manager: error messages go to standard output.
// No state: any thread.

#include "zq/platform/diagnostics/zq_diagnostics_manager.h"

namespace zq {

class CDiagnosticsManagerLinux : public CDiagnosticsManager {
 public:
  // A null text prints nothing.
  ZQ_NODISCARD TStatus showErrorMessage(ENotificationType type, const char* text) override;
};

}  // namespace zq
