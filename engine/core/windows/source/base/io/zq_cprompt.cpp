/*
 * Answers the prompt's terminal operations with empty bodies or a fixed status; only the terminal
 * check asks the system.
 */
#include "zq/windows/base/io/zq_cprompt.h"

#include <io.h>

#include <cstdio>

namespace zq {

void CPrompt::moveTerminalCursorBackward(unsigned) const {}

void CPrompt::carriageReturn() const {}

void CPrompt::removeCharsRightOfCursor() const {}

void CPrompt::printInputBuffer() const {}

TStatus CPrompt::getCharacter(char&) const { return StatusNotSupported; }

TStatus CPrompt::isInteractiveTerminal(bool& interactive) const {
  // Initialised on the first call; later calls reuse the answer.
  static const bool sTerminal = _isatty(_fileno(stdin)) != 0;
  interactive = sTerminal;
  return StatusOk;
}

}  // namespace zq
