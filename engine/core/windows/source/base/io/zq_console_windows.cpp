/*
 * Tests for ANSI support by trying to switch it on; output redirected to a file or pipe fails
 * GetConsoleMode and gives false.
 */
#include "zq/windows/base/io/zq_console_windows.h"

#include "zq_windows_system.h"

namespace zq {

bool CConsoleWindows::hasAnsiSupport() const {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (!GetConsoleMode(output, &mode)) return false;
  return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace zq
