/*
 * Draws a one-line prompt with terminal escape sequences and reads single keys from standard
 * input. The drawing methods build text and pass it to writeOutput(); getCharacter() switches the
 * terminal to raw mode for one byte and puts the old settings back.
 */
#include "zq/linux/base/io/zq_cprompt.h"

#include <termios.h>
#include <unistd.h>

#include <string>

#include "zq/log/zq_log.h"

namespace zq {

namespace {

std::string cursorBackward(unsigned count) { return "\x1b[" + std::to_string(count) + "D"; }
constexpr const char* sEraseToEndOfLine = "\x1b[K";

}  // namespace

void CPrompt::moveTerminalCursorBackward(unsigned count) const {
  writeOutput(cursorBackward(count));
}

void CPrompt::carriageReturn() const { writeOutput("\r"); }

void CPrompt::removeCharsRightOfCursor() const { writeOutput(sEraseToEndOfLine); }

// Redraws from column one and then steps back to the cursor: with "hello" and the cursor at 2, it
// moves back 5 - 2 = 3.
void CPrompt::printInputBuffer() const {
  // One write, so that the line never shows half drawn.
  std::string text = "\r> " + getInputBuffer() + sEraseToEndOfLine;
  // Skipped at the end of the text, because terminals commonly take a count of 0 as 1.
  if (getCursor() < getInputBuffer().size()) {
    text += cursorBackward(static_cast<unsigned>(getInputBuffer().size() - getCursor()));
  }
  writeOutput(text);
}

TStatus CPrompt::getCharacter(char& character) const {
  termios saved;
  int ret = tcgetattr(STDIN_FILENO, &saved);
  ZQ_CHECK_RETURN(0 != ret, StatusUnknownError);
  termios raw = saved;
  cfmakeraw(&raw);
  ret = tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ZQ_CHECK_RETURN(0 != ret, StatusUnknownError);
  const ssize_t count = read(STDIN_FILENO, &character, 1);
  // The end of the input counts as a failed read: there will be no more keys.
  ret = count == 1 ? 0 : -1;
  // Restored before the read is judged, so a failed read does not leave the terminal raw.
  const int restored = tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  ZQ_CHECK_RETURN(0 != ret, StatusUnknownError);
  ret = restored;
  ZQ_CHECK_RETURN(0 != ret, StatusUnknownError);
  return StatusOk;
}

TStatus CPrompt::isInteractiveTerminal(bool& interactive) const {
  static const bool sInteractive = isatty(STDIN_FILENO) == 1;
  interactive = sInteractive;
  return StatusOk;
}

}  // namespace zq
