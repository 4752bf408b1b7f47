#pragma once
// Reads one command line at a time from standard input: on a terminal it
// edits the line key by key (cursor, word jumps, overwrite mode, history,
// completion); from a pipe it reads the next line. Not thread-safe: one
// thread reads through a prompt at a time; it takes no locks.

#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "zq/base/zq_status.h"

namespace zq {

class CLogger;
class CLogManager;

class APrompt {
 public:
  enum EDeletePostion { eLeftOfCursor = 0, eAtCursor = 1 };
  using TAutoCompleteFn = std::function<std::list<std::string>(const std::string&)>;

  APrompt();
  virtual ~APrompt() = default;
  APrompt(const APrompt&) = delete;
  APrompt& operator=(const APrompt&) = delete;

  // The next line, trimmed on a terminal; end is set by Ctrl+D, or from a
  // pipe by an empty line or the end of the input.
  ZQ_NODISCARD TStatus readInput(std::string& line, bool& end);
  ZQ_NODISCARD TStatus readLineInteractive(std::string& line, bool& end);
  ZQ_NODISCARD TStatus readLineFromPipe(std::string& line, bool& end);

  void setAutoCompleteFn(TAutoCompleteFn function);
  // Ignores an empty line and a repeat of the newest entry.
  void addToHistory(const std::string& line);
  // One entry per line, oldest first.
  ZQ_NODISCARD TStatus writeHistory(const std::filesystem::path& path) const;
  // Takes every line that ends with a line feed, as it is.
  ZQ_NODISCARD TStatus readHistory(const std::filesystem::path& path, bool clearFirst);

  // Editing steps on the input buffer and the cursor.
  void resetInputBuffer();
  void insertCharacter(char character);
  void deleteCharacter(EDeletePostion position);
  void moveCursorLeft();
  void moveCursorRight();
  void jumpCursorLeft();
  void jumpCursorRight();
  void goBackInHistory();
  void goForwardInHistory();
  // Reads and acts on the bytes after an ESC.
  ZQ_NODISCARD TStatus handleEscape();
  void autoCompletion();

  const std::string& getInputBuffer() const { return mInputBuffer; }
  unsigned getCursor() const { return mCursor; }
  bool isOverwriteMode() const { return mOverwriteMode; }
  const std::vector<std::string>& getHistory() const { return mHistory; }

 protected:
  virtual void moveTerminalCursorBackward(unsigned count) const = 0;
  virtual void carriageReturn() const = 0;
  virtual void removeCharsRightOfCursor() const = 0;
  virtual void printInputBuffer() const = 0;
  ZQ_NODISCARD virtual TStatus getCharacter(char& character) const = 0;
  ZQ_NODISCARD virtual TStatus isInteractiveTerminal(bool& interactive) const = 0;

  // Writes text to standard output at once.
  static void writeOutput(const std::string& text);

  CLogger* getLogger() const { return mLogger; }

 private:
  void flushLog() const;

  std::string mInputBuffer;
  unsigned mCursor = 0;
  CLogger* mLogger;
  bool mOverwriteMode = false;
  std::vector<std::string> mHistory;
  unsigned mHistoryPosition = 0;
  TAutoCompleteFn mAutoCompleteFn;
  unsigned mCompletionCount = 0;
  // The process's log manager when the prompt was made (the platform deletes
  // the prompt first); flushed before each interactive line.
  CLogManager* mLogManager;
};

}  // namespace zq
