/*
 * Prints error messages to standard output; a null text prints nothing and still succeeds.
 */
#include "zq/linux/diagnostics/zq_diagnostics_manager_linux.h"

#include <cstdio>

namespace zq {

TStatus CDiagnosticsManagerLinux::showErrorMessage(ENotificationType /*type*/, const char* text) {
  if (text != nullptr) fputs(text, stdout);
  return StatusOk;
}

}  // namespace zq
