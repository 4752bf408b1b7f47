#pragma once
// Parses a program's command line against hand-registered options (short and
// long name, optional argument, handler) and prints its own usage text.
// Not thread-safe: one thread registers and parses.

#include <functional>
#include <string>
#include <vector>

#include "zq/base/zq_status.h"

namespace zq {

class CCmdlineArgumentParser {
 public:
  struct SCmdlineOption {
    std::string mShortName;  // with its dash: "-h"
    std::string mLongName;   // with its dashes: "--help"
    bool mTakesArgument = false;
    // False marks the command line as bad; may be empty.
    std::function<bool(const std::string& argument)> mHandler;
    std::string mDescription;  // may span several lines
  };

  // Registers "-h" / "--help", which prints the usage text and ends the program.
  CCmdlineArgumentParser();

  // Appends a copy; a name registered twice finds the first one.
  bool registerCmdlineOption(const SCmdlineOption& option);
  bool registerCmdlineOptionList(const std::vector<SCmdlineOption>& options);

  const SCmdlineOption* findOptionByShortName(const std::string& name) const;
  const SCmdlineOption* findOptionByLongName(const std::string& name) const;

  // 0 when every word was understood; StatusInvalidArgument for a null vector. A bad command
  // line, a missing option argument or "--help" print the usage and end the
  // process. "--" stops parsing and returns the status so far (0, 1 for an
  // unknown word, StatusUnknownError for a refusing handler).
  ZQ_NODISCARD TStatus parseArguments(int argc, const char* const* argv);

  // Prints getUsageText() to standard error and ends the process with status 0.
  [[noreturn]] void printUsage() const;
  std::string getUsageText() const;

  const std::string& getProgramName() const { return mProgramName; }

 private:
  std::vector<SCmdlineOption> mOptions;
  std::string mProgramName;
};

}  // namespace zq
