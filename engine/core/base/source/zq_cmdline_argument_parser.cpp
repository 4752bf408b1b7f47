/*
 * Matches the words of a command line against registered options and calls their handlers on the
 * way, so the effects of earlier options stand even if a later word is bad. The options stay in
 * one list in registration order, which decides both the lookups and the usage text. Errors end in
 * printUsage, which exits the process, unless a "--" word stops the parsing first and hands the
 * status back.
 */
#include "zq/base/zq_cmdline_argument_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zq {

namespace {

constexpr size_t sMinLongNameWidth = 10;
constexpr size_t sMaxLongNameWidth = 50;

// The member pointer picks the name to compare, so both lookups share this search. The match is
// exact and the first registered option wins. The result points into the list, so a later
// registration can leave it dangling.
const CCmdlineArgumentParser::SCmdlineOption* findOption(
    const std::vector<CCmdlineArgumentParser::SCmdlineOption>& options, const std::string& name,
    std::string CCmdlineArgumentParser::SCmdlineOption::*field) {
  // Options registered without a short or long name hold an empty string there and must not match.
  if (name.empty()) return nullptr;
  for (const auto& option : options) {
    if (option.*field == name) return &option;
  }
  return nullptr;
}

std::string padded(const std::string& text, size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

size_t leadingDashes(const char* word) {
  size_t count = 0;
  while (word[count] == '-') ++count;
  return count;
}

}  // namespace

CCmdlineArgumentParser::CCmdlineArgumentParser() {
  SCmdlineOption help;
  help.mShortName = "-h";
  help.mLongName = "--help";
  // The handler holds this parser's address. printUsage ends the process, so control does not come
  // back here.
  help.mHandler = [this](const std::string&) -> bool { printUsage(); };
  help.mDescription = "Show this help";
  registerCmdlineOption(help);
}

// Duplicates are accepted: the later option shows up in the usage text, but its repeated name
// still finds the earlier one.
bool CCmdlineArgumentParser::registerCmdlineOption(const SCmdlineOption& option) {
  mOptions.push_back(option);
  return true;
}

bool CCmdlineArgumentParser::registerCmdlineOptionList(const std::vector<SCmdlineOption>& options) {
  for (const auto& option : options) registerCmdlineOption(option);
  return true;
}

const CCmdlineArgumentParser::SCmdlineOption* CCmdlineArgumentParser::findOptionByShortName(
    const std::string& name) const {
  return findOption(mOptions, name, &SCmdlineOption::mShortName);
}

const CCmdlineArgumentParser::SCmdlineOption* CCmdlineArgumentParser::findOptionByLongName(
    const std::string& name) const {
  return findOption(mOptions, name, &SCmdlineOption::mLongName);
}

TStatus CCmdlineArgumentParser::parseArguments(int argc, const char* const* argv) {
  if (argv == nullptr) return StatusInvalidArgument;
  mProgramName = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";

  TStatus status = StatusOk;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i] != nullptr ? argv[i] : "";
    if (std::string(word) == "--") return status;

    const SCmdlineOption* option = nullptr;
    const size_t dashes = leadingDashes(word);
    // Dashes stay part of the name. A plain word or one with three dashes leaves option null and
    // counts as unknown.
    if (dashes == 1) {
      option = findOptionByShortName(word);
    } else if (dashes == 2) {
      option = findOptionByLongName(word);
    }
    if (option == nullptr) {
      status = 1;
      continue;
    }

    std::string argument;
    if (option->mTakesArgument) {
      // printUsage does not return, so the next line runs only with a word present. That word is
      // taken whatever it looks like: "-o -v" hands "-v" to the handler.
      if (i + 1 >= argc || argv[i + 1] == nullptr) printUsage();
      argument = argv[++i];
    }
    if (option->mHandler && !option->mHandler(argument)) status = StatusUnknownError;
  }
  if (status != StatusOk) printUsage();
  return StatusOk;
}

std::string CCmdlineArgumentParser::getUsageText() const {
  const size_t slash = mProgramName.find_last_of('/');
  // A backslash is looked for only when there is no slash at all.
  const size_t separator = slash != std::string::npos ? slash : mProgramName.find_last_of('\\');
  const std::string program =
      separator == std::string::npos ? mProgramName : mProgramName.substr(separator + 1);

  std::string text = "Usage: " + program + " [option [argument]]\nOptions:\n";

  size_t width = sMinLongNameWidth;
  for (const auto& option : mOptions) width = std::max(width, option.mLongName.size());
  // A name longer than 50 is printed whole and pushes only its own description to the right. The
  // 10 added below is 2 leading blanks, 2 for the short name, 3 for " | " and 3 before the
  // description.
  width = std::min(width, sMaxLongNameWidth);

  // Continuation lines start under the first line's description.
  const std::string indent(width + 10, ' ');
  for (const auto& option : mOptions) {
    std::string description;
    for (const char c : option.mDescription) {
      description += c;
      if (c == '\n') description += indent;
    }
    // "  %2s | %-*s   %s\n", built by hand so that long descriptions are not cut.
    text += "  " + padded(option.mShortName, 2, true) + " | " +
            padded(option.mLongName, width, false) + "   " + description + "\n";
  }
  text += "\n";
  return text;
}

void CCmdlineArgumentParser::printUsage() const {
  const std::string text = getUsageText();
  fputs(text.c_str(), stderr);
  fflush(stderr);
  exit(0);
}

}  // namespace zq
