/*
 * A line editor for a console. readInput asks whether the terminal is interactive: if so,
 * readLineInteractive takes keys one at a time from getCharacter and edits mInputBuffer at
 * mCursor, otherwise readLineFromPipe takes a whole line from std::cin. Both hand the finished
 * line to addToHistory. mCursor stays between 0 and the buffer's length, and an mHistoryPosition
 * equal to the history's size means that no old entry is shown. The cursor and history methods
 * change only this state; the key loop draws the result afterwards.
 */
#include "zq/platform/io/zq_aprompt.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "zq/log/zq_log.h"

namespace zq {

namespace {

// Ctrl with a letter arrives as that letter's place in the alphabet: C is 3, D is 4. Enter is the
// carriage return, 13, so getCharacter must not turn it into a line feed, which would be inserted
// as text.
constexpr char sKeyCtrlC = 3;
constexpr char sKeyCtrlD = 4;
constexpr char sKeyBackspace = 8;
constexpr char sKeyTab = 9;
constexpr char sKeyEnter = 13;
constexpr char sKeyEscape = 27;
constexpr char sKeyToggleOverwrite = '~';
constexpr char sKeyDelete = 127;
constexpr unsigned sCandidatesPerRow = 3;

}  // namespace

APrompt::APrompt()
    : mLogger(zq::getLogger("Core.Prompt")), mLogManager(CLogManager::getInstance()) {}

void APrompt::flushLog() const {
  if (mLogManager != nullptr) mLogManager->flush();
}

void APrompt::writeOutput(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stdout);
  // Text without a line feed at its end could otherwise stay in the buffer of stdout while the
  // prompt waits for a key.
  fflush(stdout);
}

TStatus APrompt::readInput(std::string& line, bool& end) {
  bool interactive = false;
  ZQ_RETURN_IF_FAILED(isInteractiveTerminal(interactive));
  ZQ_LOG_TRACE(mLogger) << "Terminal is interactive: " << interactive;
  if (interactive) {
    // Pending log lines appear before the prompt, not inside it.
    flushLog();
    ZQ_RETURN_IF_FAILED(readLineInteractive(line, end));
  } else {
    ZQ_RETURN_IF_FAILED(readLineFromPipe(line, end));
  }
  return StatusOk;
}

// Enter and Ctrl+D both finish the line and return the text typed so far, Ctrl+D with end set. A
// failing read leaves line and the history as they were.
TStatus APrompt::readLineInteractive(std::string& line, bool& end) {
  end = false;
  resetInputBuffer();
  printInputBuffer();

  TStatus status = StatusOk;
  for (;;) {
    char key = 0;
    status = getCharacter(key);
    if (ZQ_FAILED(status)) break;
    if (key == sKeyEnter) break;
    if (key == sKeyTab) {
      ++mCompletionCount;
      autoCompletion();
      printInputBuffer();
      continue;
    }
    mCompletionCount = 0;
    if (key == sKeyCtrlD) {
      end = true;
      break;
    }
    switch (key) {
      case sKeyCtrlC:
        resetInputBuffer();
        writeOutput("^C\n");
        printInputBuffer();
        break;
      case sKeyBackspace:
      case sKeyDelete:
        deleteCharacter(eLeftOfCursor);
        printInputBuffer();
        break;
      case sKeyEscape:
        ZQ_RETURN_IF_FAILED(handleEscape());
        printInputBuffer();
        break;
      case sKeyToggleOverwrite:
        mOverwriteMode = !mOverwriteMode;
        break;
      default:
        insertCharacter(key);
        printInputBuffer();
        break;
    }
  }
  writeOutput("\n");
  ZQ_RETURN_IF_FAILED(status);

  static const char* const sBlanks = " \n\t\r";
  const size_t first = mInputBuffer.find_first_not_of(sBlanks);
  if (first == std::string::npos) {
    line.clear();
  } else {
    // For "  ls -l  " first is 2 and the last non-blank is at 6, so 6 - 2 + 1 = 5 characters are
    // taken.
    line = mInputBuffer.substr(first, mInputBuffer.find_last_not_of(sBlanks) - first + 1);
  }
  addToHistory(line);
  return StatusOk;
}

// An empty line and the end of input look the same here, since line is empty after both: either
// sets end. Blanks around the text are kept, unlike in readLineInteractive.
TStatus APrompt::readLineFromPipe(std::string& line, bool& end) {
  end = false;
  line.clear();
  std::getline(std::cin, line);
  ZQ_LOG_DEBUG(mLogger) << "Read line: \"" << line << "\"";
  end = line.empty();
  addToHistory(line);
  return StatusOk;
}

void APrompt::setAutoCompleteFn(TAutoCompleteFn function) { mAutoCompleteFn = std::move(function); }

void APrompt::addToHistory(const std::string& line) {
  if (line.empty()) return;
  if (!mHistory.empty() && mHistory.back() == line) return;
  mHistory.push_back(line);
  mHistoryPosition = static_cast<unsigned>(mHistory.size());
}

TStatus APrompt::writeHistory(const std::filesystem::path& path) const {
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  ZQ_CHECK_RETURN(!file.good(), StatusFailedToOpenFile);
  for (const auto& entry : mHistory) {
    file << entry << '\n';
    file.flush();
  }
  ZQ_CHECK_RETURN(!file.good(), StatusUnknownError);
  file.close();
  return StatusOk;
}

TStatus APrompt::readHistory(const std::filesystem::path& path, bool clearFirst) {
  // Cleared before the file is opened, so the old entries are gone even if opening fails.
  if (clearFirst) mHistory.clear();
  std::ifstream file(path);
  ZQ_CHECK_RETURN(!file.good(), StatusFailedToOpenFile);
  std::string line;
  // A last line without its line feed sets end-of-file and is not taken.
  while (std::getline(file, line) && !file.eof()) mHistory.push_back(line);
  ZQ_CHECK_RETURN(file.bad(), StatusUnknownError);
  mHistoryPosition = static_cast<unsigned>(mHistory.size());
  return StatusOk;
}

void APrompt::resetInputBuffer() {
  mInputBuffer.clear();
  mCursor = 0;
  mCompletionCount = 0;
  mHistoryPosition = static_cast<unsigned>(mHistory.size());
}

void APrompt::insertCharacter(char character) {
  // At the end of the line both modes append. With abc and the cursor at 1, X gives aXbc, or aXc
  // in overwrite mode.
  if (mCursor >= mInputBuffer.size()) {
    mInputBuffer.push_back(character);
  } else if (mOverwriteMode) {
    mInputBuffer[mCursor] = character;
  } else {
    mInputBuffer.insert(mInputBuffer.begin() + mCursor, character);
  }
  ++mCursor;
}

void APrompt::deleteCharacter(EDeletePostion position) {
  if (position == eLeftOfCursor) {
    if (mCursor == 0) return;
    mInputBuffer.erase(mCursor - 1, 1);
    --mCursor;
  } else if (mCursor < mInputBuffer.size()) {
    mInputBuffer.erase(mCursor, 1);
  }
}

void APrompt::moveCursorLeft() {
  if (mCursor > 0) --mCursor;
}

void APrompt::moveCursorRight() {
  if (mCursor < mInputBuffer.size()) ++mCursor;
}

void APrompt::jumpCursorLeft() {
  if (mCursor == 0) return;
  // Starts left of the cursor, so that from the start of a word the jump goes to the word before.
  // In "ab cd" from 5 the blank at 2 is found and the cursor lands on 3; from 3, position moves
  // back to 1, no blank lies before it and the cursor lands on 0.
  size_t position = mCursor - 1;
  while (position > 1 && mInputBuffer[position] == ' ') --position;
  if (position == 0) {
    mCursor = 0;
    return;
  }
  const size_t blank = mInputBuffer.rfind(' ', position - 1);
  mCursor = blank == std::string::npos ? 0 : static_cast<unsigned>(blank + 1);
}

void APrompt::jumpCursorRight() {
  // In "ab   cd" from 0, blank is 2 and next is 5, the start of cd. Without a following word the
  // cursor goes to the end.
  const size_t blank = mInputBuffer.find(' ', mCursor);
  if (blank == std::string::npos) {
    mCursor = static_cast<unsigned>(mInputBuffer.size());
    return;
  }
  const size_t next = mInputBuffer.find_first_not_of(' ', blank);
  mCursor = static_cast<unsigned>(next == std::string::npos ? mInputBuffer.size() : next);
}

void APrompt::goBackInHistory() {
  if (mHistory.empty() || mHistoryPosition == 0) return;
  --mHistoryPosition;
  mInputBuffer = mHistory[mHistoryPosition];
  mCursor = static_cast<unsigned>(mInputBuffer.size());
}

void APrompt::goForwardInHistory() {
  if (mHistory.empty() || mHistoryPosition >= mHistory.size()) return;
  if (mHistoryPosition + 1 == mHistory.size()) {
    mHistoryPosition = static_cast<unsigned>(mHistory.size());
    mInputBuffer.clear();
    mCursor = 0;
    return;
  }
  ++mHistoryPosition;
  mInputBuffer = mHistory[mHistoryPosition];
  mCursor = static_cast<unsigned>(mInputBuffer.size());
}

// Called after the escape byte. Two more bytes are taken even if the first is not '[', so ESC O P
// vanishes as a whole.
TStatus APrompt::handleEscape() {
  char first = 0;
  char second = 0;
  ZQ_RETURN_IF_FAILED(getCharacter(first));
  ZQ_RETURN_IF_FAILED(getCharacter(second));
  if (first != '[') return StatusOk;
  switch (second) {
    case 'A':
      goBackInHistory();
      break;
    case 'B':
      goForwardInHistory();
      break;
    case 'C':
      moveCursorRight();
      break;
    case 'D':
      moveCursorLeft();
      break;
    case 'F':
      mCursor = static_cast<unsigned>(mInputBuffer.size());
      break;
    case 'H':
      mCursor = 0;
      break;
    case '3': {
      char third = 0;
      ZQ_RETURN_IF_FAILED(getCharacter(third));
      if (third == '~') deleteCharacter(eAtCursor);
      break;
    }
    case '1': {
      char rest[3] = {};
      // The tail is read to its end before it is judged, so that an unknown one such as ;2C does
      // not end up as text.
      for (char& byte : rest) ZQ_RETURN_IF_FAILED(getCharacter(byte));
      if (rest[0] == ';' && rest[1] == '5' && rest[2] == 'C') jumpCursorRight();
      if (rest[0] == ';' && rest[1] == '5' && rest[2] == 'D') jumpCursorLeft();
      break;
    }
    default:
      // The rest of a longer sequence arrives as ordinary keys (Insert's '~'
      // toggles overwrite mode that way).
      break;
  }
  return StatusOk;
}

void APrompt::autoCompletion() {
  if (!mAutoCompleteFn) {
    ZQ_LOG_WARNING(mLogger) << "No function for autocomplete registered";
    return;
  }
  size_t start = 0;
  size_t end = 0;
  // With the cursor on a leading blank the searches below would give start 1 and end 0; that
  // passes the test for equality, and the length end - start would wrap around. Here both stay 0
  // instead and nothing is completed.
  const bool leadingBlank = mCursor == 0 && !mInputBuffer.empty() && mInputBuffer[0] == ' ';
  if (!leadingBlank && !mInputBuffer.empty()) {
    const size_t blank = mInputBuffer.rfind(' ', mCursor == 0 ? 0 : mCursor - 1);
    start = blank == std::string::npos ? 0 : blank + 1;
    const size_t after = mInputBuffer.find(' ', mCursor);
    end = after == std::string::npos ? mInputBuffer.size() : after;
  }
  if (start == end) {
    ZQ_LOG_TRACE(mLogger) << "startPos == endPos, returning ";
    return;
  }

  // Quotes around the word stay in the buffer around the completion.
  if (start < end && mInputBuffer[start] == '"') ++start;
  if (start < end && mInputBuffer[start] == '\'') ++start;
  if (start < end && mInputBuffer[end - 1] == '"') --end;
  if (start < end && mInputBuffer[end - 1] == '\'') --end;

  std::list<std::string> candidates = mAutoCompleteFn(mInputBuffer.substr(start, end - start));
  if (candidates.empty()) {
    ZQ_LOG_TRACE(mLogger) << "complResults.empty(), returning ";
    return;
  }
  const std::string completion = candidates.front();
  candidates.pop_front();
  mInputBuffer.replace(start, end - start, completion);
  // Behind the completion but before a closing quote: 'se' becomes 'set' and the next key goes in
  // after the t.
  mCursor = static_cast<unsigned>(start + completion.size());

  // Only the second Tab in a row lists, and it leaves out the candidate just taken; other keys set
  // the count back to 0.
  if (mCompletionCount != 2) return;
  mCompletionCount = 0;
  size_t width = 0;
  for (const auto& candidate : candidates) width = std::max(width, candidate.size());
  width += 2;
  std::string listing;
  unsigned column = 0;
  for (const auto& candidate : candidates) {
    if (column++ % sCandidatesPerRow == 0) listing += '\n';
    listing += candidate;
    listing.append(width - candidate.size(), ' ');
  }
  listing += '\n';
  writeOutput(listing);
}

}  // namespace zq
