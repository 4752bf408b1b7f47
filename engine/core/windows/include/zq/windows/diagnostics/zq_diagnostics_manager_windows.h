#pragma once
// Windows reports: debug text to the debugger's output, assertion reports to standard output,
// the debugger's output and a message box whose answer (abort, retry, ignore) goes back to the
// assertion. No state beyond the message-box function; any thread.

#include "zq/platform/diagnostics/zq_diagnostics_manager.h"

namespace zq {

class CDiagnosticsManagerWindows : public CDiagnosticsManager {
 public:
  // MessageBoxA's shape; tests answer in its place.
  using TMessageBox = int (*)(void* owner, const char* text, const char* caption, unsigned style);

  CDiagnosticsManagerWindows();
  explicit CDiagnosticsManagerWindows(TMessageBox messageBox) : mMessageBox(messageBox) {}

  void printDebugMessage(const char* text) override;
  // 0 for abort, a failed box or a null text (nothing shown); 1 retry, 2 ignore.
  ZQ_NODISCARD TStatus showErrorMessage(ENotificationType type, const char* text) override;

  static constexpr unsigned sMessageBoxStyle = 0x1012;  // system modal, error icon, 3 buttons

 private:
  TMessageBox mMessageBox;
};

}  // namespace zq
