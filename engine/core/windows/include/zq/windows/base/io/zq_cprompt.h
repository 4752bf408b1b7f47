#pragma once
// The Windows prompt: no line editing (the terminal operations do nothing and single keys
// cannot be read); lines come from standard input as from a pipe. Not thread-safe, as APrompt.

#include "zq/platform/io/zq_aprompt.h"

namespace zq {

class CPrompt : public APrompt {
 protected:
  void moveTerminalCursorBackward(unsigned count) const override;
  void carriageReturn() const override;
  void removeCharsRightOfCursor() const override;
  void printInputBuffer() const override;
  // StatusNotSupported.
  ZQ_NODISCARD TStatus getCharacter(char& character) const override;
  // Whether standard input is a terminal, decided once per process.
  ZQ_NODISCARD TStatus isInteractiveTerminal(bool& interactive) const override;
};

}  // namespace zq
