/*
 * Writes debug text to the debugger and presents error reports in a message box, whose answer
 * becomes the returned number: 1 for retry, 2 for ignore, 0 for the rest. The box is reached
 * through a function pointer that the constructor sets to the system's own.
 */
#include "zq/windows/diagnostics/zq_diagnostics_manager_windows.h"

#include <cstdio>

#include "zq_windows_system.h"

namespace zq {

namespace {

int systemMessageBox(void* owner, const char* text, const char* caption, unsigned style) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

// Indexed by the notification type; assertions are the only reports shown.
constexpr const char* sCaptions[] = {"Assert"};

}  // namespace

CDiagnosticsManagerWindows::CDiagnosticsManagerWindows() : mMessageBox(&systemMessageBox) {}

void CDiagnosticsManagerWindows::printDebugMessage(const char* text) {
  if (text != nullptr) OutputDebugStringA(text);
  OutputDebugStringA("\n");
}

TStatus CDiagnosticsManagerWindows::showErrorMessage(ENotificationType type, const char* text) {
  if (text == nullptr) return 0;
  // The text goes out before the box opens, since the box blocks until it is answered.
  fputs(text, stdout);
  fflush(stdout);
  OutputDebugStringA(text);
  // A type beyond the table, such as 1, falls back to caption 0.
  const size_t caption = static_cast<size_t>(type) < sizeof(sCaptions) / sizeof(sCaptions[0])
                             ? static_cast<size_t>(type)
                             : 0;
  switch (mMessageBox(nullptr, text, sCaptions[caption], sMessageBoxStyle)) {
    case IDRETRY:
      return 1;
    case IDIGNORE:
      return 2;
    default:
      return 0;
  }
}

}  // namespace zq
