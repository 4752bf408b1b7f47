#pragma once
// The Linux line prompt: reads single keys in raw terminal mode and redraws
// the line with ANSI cursor sequences on standard output. Not thread-safe
// (one reading thread, as for every prompt).

#include "zq/platform/io/zq_aprompt.h"

namespace zq {

class CPrompt : public APrompt {
 protected:
  void moveTerminalCursorBackward(unsigned count) const override;
  void carriageReturn() const override;
  void removeCharsRightOfCursor() const override;
  // "\r> <line>", erased to the end of the line, cursor put back in place.
  void printInputBuffer() const override;
  // One byte in raw mode; the terminal's settings are restored after it.
  ZQ_NODISCARD TStatus getCharacter(char& character) const override;
  // Decided at the first call and kept for the rest of the process.
  ZQ_NODISCARD TStatus isInteractiveTerminal(bool& interactive) const override;
};

}  // namespace zq
