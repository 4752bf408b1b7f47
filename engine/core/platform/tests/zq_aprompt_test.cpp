/*
 * Tests APrompt without a terminal. CScriptedPrompt overrides the terminal methods, so that
 * getCharacter returns bytes from a string and drawing does nothing; type appends keys, and the
 * reading call then takes them until Enter, Ctrl+D or the end of the script. Because drawing is
 * dropped, captured stdout holds only what the prompt sends through writeOutput. The pipe test
 * swaps the buffer of std::cin instead, and the history file tests work in a temporary directory.
 */
#include "zq/platform/io/zq_aprompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace zq {
namespace {

using testing::ElementsAre;

// Keys come from a script; the terminal's output is dropped. A script that
// runs out fails the next read.
class CScriptedPrompt : public APrompt {
 public:
  explicit CScriptedPrompt(bool interactive = true) : mInteractive(interactive) {}

  void type(const std::string& keys) { mKeys += keys; }

 protected:
  void moveTerminalCursorBackward(unsigned) const override {}
  void carriageReturn() const override {}
  void removeCharsRightOfCursor() const override {}
  void printInputBuffer() const override {}
  TStatus getCharacter(char& character) const override {
    // The failure also keeps a script without Enter from looping for ever.
    if (mNext >= mKeys.size()) return StatusUnknownError;
    character = mKeys[mNext++];
    return StatusOk;
  }
  TStatus isInteractiveTerminal(bool& interactive) const override {
    interactive = mInteractive;
    return StatusOk;
  }

 private:
  bool mInteractive;
  std::string mKeys;
  mutable size_t mNext = 0;
};

// The bytes after the escape are what handleEscape reads: two for the arrows, Home and End, one
// more for Delete, three more for Ctrl with an arrow.
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kDelete = "\x1b[3~";
const std::string kInsert = "\x1b[2~";
const std::string kCtrlLeft = "\x1b[1;5D";
const std::string kCtrlRight = "\x1b[1;5C";

// Each case reads a whole line, so the result is also trimmed. After abc, Left, Left the cursor is
// at 1, so X gives aXbc, or aXc once the tilde or Insert has switched to overwriting. Unknown
// sequences, such as ESC [ 3 x or ESC [ 1 ; 2 C, must leave nothing in the line.
TEST(APromptTest, KeysEditTheLine) {
  struct SCase {
    std::string keys;
    std::string line;
  };
  // Some literals are split after a hex escape, because the escape would otherwise swallow a
  // following a, b, c or d as a further hex digit.
  const std::vector<SCase> cases = {
      {"abc" + kLeft + kLeft + "X", "aXbc"},
      {"~abc" + kLeft + kLeft + "X", "aXc"},
      {"abc" + kLeft + kLeft + kInsert + "X", "aXc"},
      {"\x7f"
       "a",
       "a"},
      {"ab\x7f", "a"},
      {"ab\x08"
       "c",
       "ac"},
      {"ab" + kDelete, "ab"},
      {"ab" + kHome + kDelete, "b"},
      {"ab" + kLeft + "\x1b[3x" + "c", "acb"},
      {"bc" + kHome + "a" + kEnd + "d" + kRight + "e", "abcde"},
      {kLeft + "a", "a"},
      {"ab cd" + kCtrlLeft + "X", "ab Xcd"},
      {"ab cd" + kCtrlLeft + kCtrlLeft + "X", "Xab cd"},
      {"ab   cd" + kHome + kCtrlRight + "X", "ab   Xcd"},
      {"ab" + kHome + kCtrlRight + "X", "abX"},
      {"ab\x1b[1;2C"
       "c",
       "abc"},
      {"a" + std::string("\x1bOP") + "b", "ab"},
      {"  ls -l  ", "ls -l"},
      {" \t ", ""},
      {"abc\x03"
       "d",
       "d"},
      {"a\x01"
       "b",
       "a\x01"
       "b"},
  };
  for (const auto& c : cases) {
    CScriptedPrompt prompt;
    prompt.type(c.keys + "\r");
    // Both start with the wrong value, to show that readInput sets them.
    std::string line = "stale";
    bool end = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(StatusOk, prompt.readInput(line, end)) << testing::PrintToString(c.keys);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.line, line) << testing::PrintToString(c.keys);
    EXPECT_FALSE(end);
  }
}

// insertCharacter leaves the cursor at the end, so each case first walks left to its start. With
// three blanks before x, the jump left from 3 gives 1: the loop in jumpCursorLeft ends at position
// 1, and the blank at 0 is then the one found.
TEST(APromptTest, WordJumpsLandOnWordStarts) {
  struct SCase {
    std::string buffer;
    unsigned cursor;
    unsigned left;
    unsigned right;
  };
  const std::vector<SCase> cases = {
      {"ab cd", 5, 3, 5}, {"ab cd", 3, 0, 5}, {"ab cd", 1, 0, 3}, {"ab cd", 0, 0, 3},
      {"   x", 3, 1, 4},  {" b", 2, 1, 2},    {"a b", 2, 0, 3},   {"ab  ", 4, 0, 4},
  };
  for (const auto& c : cases) {
    CScriptedPrompt prompt;
    for (const char ch : c.buffer) prompt.insertCharacter(ch);
    for (unsigned i = c.buffer.size(); i > c.cursor; --i) prompt.moveCursorLeft();
    ASSERT_EQ(c.cursor, prompt.getCursor());
    prompt.jumpCursorLeft();
    EXPECT_EQ(c.left, prompt.getCursor()) << "'" << c.buffer << "' from " << c.cursor;
    while (prompt.getCursor() < c.cursor) prompt.moveCursorRight();
    while (prompt.getCursor() > c.cursor) prompt.moveCursorLeft();
    // The loops above have put the cursor back, so both jumps are measured from the same place.
    prompt.jumpCursorRight();
    EXPECT_EQ(c.right, prompt.getCursor()) << "'" << c.buffer << "' from " << c.cursor;
  }
}

TEST(APromptTest, CtrlDEndsWithTheTextTypedSoFar) {
  CScriptedPrompt prompt;
  prompt.type("ab\x04");
  std::string line;
  bool end = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(StatusOk, prompt.readLineInteractive(line, end));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("ab", line);
  EXPECT_TRUE(end);
}

TEST(APromptTest, AFailingTerminalEndsTheLineWithoutHistory) {
  // The scripts run dry in three places: in the key loop, on the second byte of handleEscape, and
  // on the last of the three bytes after ESC [ 1.
  for (const std::string keys : {"ab", "ab\x1b[", "ab\x1b[1;5"}) {
    CScriptedPrompt prompt;
    prompt.type(keys);
    std::string line = "untouched";
    bool end = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(StatusUnknownError, prompt.readInput(line, end)) << testing::PrintToString(keys);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("untouched", line);
    EXPECT_TRUE(prompt.getHistory().empty());
  }
}

// The history is a, b and the position starts at 2. Up goes to 1, then 0, and stays there, so
// three Ups and a Down end at 1, which is b; one more Down leaves the history with an empty line.
TEST(APromptTest, HistoryWalksBackAndForward) {
  struct SCase {
    std::string keys;
    std::string line;
  };
  const std::vector<SCase> cases = {
      {kUp, "b"},
      {kUp + kUp, "a"},
      {kUp + kUp + kUp, "a"},
      {kUp + kUp + kUp + kDown, "b"},
      {kUp + kUp + kUp + kDown + kDown, ""},
      {kDown, ""},
      {kUp + "x", "bx"},
  };
  for (const auto& c : cases) {
    CScriptedPrompt prompt;
    prompt.addToHistory("a");
    prompt.addToHistory("b");
    prompt.type(c.keys + "\r");
    std::string line;
    bool end = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(StatusOk, prompt.readInput(line, end));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.line, line) << testing::PrintToString(c.keys);
  }
}

TEST(APromptTest, HistoryKeepsNoEmptyLinesAndNoDirectRepeats) {
  CScriptedPrompt prompt;
  prompt.type("ls\rls\r\r  \rpwd\rls\r");
  std::string line;
  bool end = false;
  testing::internal::CaptureStdout();
  // Six lines are read but three kept: the second ls repeats the newest entry, and the third and
  // fourth lines are empty after trimming. The last ls stays, as pwd lies between.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(StatusOk, prompt.readInput(line, end));
  testing::internal::GetCapturedStdout();
  EXPECT_THAT(prompt.getHistory(), ElementsAre("ls", "pwd", "ls"));
}

class APromptCompletionTest : public testing::Test {
 protected:
  void SetUp() override {
    mPrompt.setAutoCompleteFn([this](const std::string& word) {
      // Records the word as autoCompletion cut it out, so the tests can check its limits.
      mWords.push_back(word);
      if (word == "se") return std::list<std::string>{"set", "select"};
      if (word == "set")
        return std::list<std::string>{"set", "settings", "setup", "set-all", "setq"};
      return std::list<std::string>{};
    });
  }

  std::string enter(const std::string& keys) {
    mPrompt.type(keys + "\r");
    std::string line;
    bool end = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(StatusOk, mPrompt.readInput(line, end));
    mOutput = testing::internal::GetCapturedStdout();
    return line;
  }

  CScriptedPrompt mPrompt;
  std::vector<std::string> mWords;
  std::string mOutput;
};

TEST_F(APromptCompletionTest, TabCompletesTheWordAtTheCursor) {
  EXPECT_EQ("set", enter("se\t"));
  EXPECT_EQ("setX", enter("se\tX"));
  EXPECT_EQ("set foo", enter("se foo" + kHome + "\t"));
  EXPECT_EQ("get set", enter("get se\t"));
  // The quotes are not part of the word asked for but stay on the line; in the next case the
  // cursor ends before the closing quote, where X goes in.
  EXPECT_EQ("\"set", enter("\"se\t"));
  EXPECT_EQ("'setX'", enter("'se'\tX"));
  EXPECT_EQ("xy", enter("xy\t"));
  EXPECT_THAT(mWords, ElementsAre("se", "se", "se", "se", "se", "se", "xy"));
}

TEST_F(APromptCompletionTest, NothingToCompleteAfterABlankOrOnAnEmptyLine) {
  EXPECT_EQ("set", enter("set \t"));
  EXPECT_EQ("", enter("\t"));
  // The cursor is on the leading blank, which autoCompletion treats apart; the blank is then
  // trimmed from the line.
  EXPECT_EQ("se", enter(" se" + kHome + "\t"));
  EXPECT_TRUE(mWords.empty());
}

TEST_F(APromptCompletionTest, SecondTabListsTheOtherCandidates) {
  // The first Tab turns se into set, so the second asks for set. Its first candidate is taken as
  // the completion and the other four are listed.
  EXPECT_EQ("set", enter("se\t\t"));
  EXPECT_THAT(mWords, ElementsAre("se", "set"));
  // Three per row, each padded to the longest candidate plus two; then the
  // line feed of Enter.
  EXPECT_EQ(
      "\n"
      "settings  setup     set-all   \n"
      "setq      \n"
      "\n",
      mOutput);

  // A key between the two Tabs starts the count again.
  mWords.clear();
  // Left and Right bring the cursor back but reset the count, so the second Tab counts as a first
  // and only Enter's line feed is written.
  EXPECT_EQ("set", enter("se\t" + kLeft + kRight + "\t"));
  EXPECT_EQ("\n", mOutput);
}

TEST(APromptPipeTest, LinesComeFromStandardInputUntilAnEmptyOne) {
  std::istringstream input("first line\n  second  \n\nafter\n");
  std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
  CScriptedPrompt prompt(false);
  std::vector<std::pair<std::string, bool>> lines;
  // The prompt keeps no end state: after the empty third line reading goes on with "after", and
  // the fifth read meets the end of input.
  for (int i = 0; i < 5; ++i) {
    std::string line;
    bool end = false;
    EXPECT_EQ(StatusOk, prompt.readInput(line, end));
    lines.emplace_back(line, end);
  }
  // input is local, so std::cin must get its own buffer back before the test returns.
  std::cin.rdbuf(saved);
  std::cin.clear();
  EXPECT_THAT(lines, ElementsAre(std::make_pair(std::string("first line"), false),
                                 std::make_pair(std::string("  second  "), false),
                                 std::make_pair(std::string(), true),
                                 std::make_pair(std::string("after"), false),
                                 std::make_pair(std::string(), true)));
  EXPECT_THAT(prompt.getHistory(), ElementsAre("first line", "  second  ", "after"));
}

class APromptHistoryFileTest : public testing::Test {
 protected:
  void SetUp() override {
    mDirectory =
        std::filesystem::temp_directory_path() / ("zq_prompt_history_" + std::to_string(getpid()));
    std::filesystem::create_directories(mDirectory);
  }
  void TearDown() override { std::filesystem::remove_all(mDirectory); }

  void writeFile(const std::string& name, const std::string& contents) {
    // The temporary stream is closed at the end of the statement, so the contents are written out
    // before a test reads them.
    std::ofstream(mDirectory / name, std::ios::binary) << contents;
  }

  std::filesystem::path mDirectory;
};

TEST_F(APromptHistoryFileTest, ReadTakesOnlyLinesEndedByALineFeed) {
  CScriptedPrompt prompt;
  writeFile("plain", "a\nb");
  EXPECT_EQ(StatusOk, prompt.readHistory(mDirectory / "plain", false));
  EXPECT_THAT(prompt.getHistory(), ElementsAre("a"));

  // Empty and repeated lines are taken as they are; without clearing they add up.
  writeFile("raw", "x\n\nx\nx\n");
  EXPECT_EQ(StatusOk, prompt.readHistory(mDirectory / "raw", false));
  EXPECT_THAT(prompt.getHistory(), ElementsAre("a", "x", "", "x", "x"));
  EXPECT_EQ(StatusOk, prompt.readHistory(mDirectory / "raw", true));
  EXPECT_THAT(prompt.getHistory(), ElementsAre("x", "", "x", "x"));

  // The history is empty although the open fails, because clearing comes first.
  EXPECT_EQ(StatusFailedToOpenFile, prompt.readHistory(mDirectory / "missing", true));
  EXPECT_TRUE(prompt.getHistory().empty());
}

TEST_F(APromptHistoryFileTest, WriteReplacesTheFileAndReadsBackTheSameEntries) {
  CScriptedPrompt prompt;
  prompt.addToHistory("ls -l");
  prompt.addToHistory("cd /tmp");
  writeFile("history", "old contents that must go\n");
  ASSERT_EQ(StatusOk, prompt.writeHistory(mDirectory / "history"));
  std::ifstream file(mDirectory / "history", std::ios::binary);
  EXPECT_EQ("ls -l\ncd /tmp\n", std::string(std::istreambuf_iterator<char>(file), {}));

  CScriptedPrompt reader;
  ASSERT_EQ(StatusOk, reader.readHistory(mDirectory / "history", true));
  EXPECT_EQ(prompt.getHistory(), reader.getHistory());

  // Up after reading starts from the newest entry read.
  reader.type(kUp + "\r");
  std::string line;
  bool end = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(StatusOk, reader.readInput(line, end));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("cd /tmp", line);

  // An ofstream creates a missing file but no missing directories.
  EXPECT_EQ(StatusFailedToOpenFile, prompt.writeHistory(mDirectory / "no" / "such" / "dir"));
}

}  // namespace
}  // namespace zq
