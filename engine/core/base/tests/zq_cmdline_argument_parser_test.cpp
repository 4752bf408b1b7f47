/*
 * Checks the command line parser and the benchmark counters. The fixture's handlers append to
 * mSeen, so a test sees which ones ran, in which order and with what argument. Since a bad word
 * normally ends the process, the table cases that contain one also contain "--" to get the status
 * back, and the exits themselves are tested in a child process.
 */
#include "zq/base/zq_cmdline_argument_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq/base/zq_micro_benchmark_counters.h"

namespace zq {
namespace {

// A parser with "-v" (no argument, records each call) and "-o" (takes an
// argument; the handler refuses "bad").
class CmdlineArgumentParserTest : public testing::Test {
 protected:
  void SetUp() override {
    mParser.registerCmdlineOptionList({
        {"-v", "--verbose", false,
         [this](const std::string& argument) {
           mSeen.push_back("v:" + argument);
           return true;
         },
         "Talk more"},
        {"-o", "--output", true,
         [this](const std::string& argument) {
           mSeen.push_back("o:" + argument);
           return argument != "bad";
         },
         "Output file\nwritten at the end"},
    });
  }

  TStatus parse(std::vector<const char*> words) {
    // Unlike the argv of main, words has no null pointer at its end, so the parser notices a
    // missing argument by the count alone.
    return mParser.parseArguments(static_cast<int>(words.size()), words.data());
  }

  CCmdlineArgumentParser mParser;
  std::vector<std::string> mSeen;
};

TEST_F(CmdlineArgumentParserTest, ParsesOptionsInOrderAndStopsAtDoubleDash) {
  struct SCase {
    std::vector<const char*> words;
    TStatus status;
    std::vector<std::string> seen;
  };
  // Status 1 comes from a word that matches no option. Parsing goes on after it, which is why "-v"
  // behind "plain" is still recorded.
  const std::vector<SCase> cases = {
      {{"prog"}, 0, {}},
      {{"prog", "-v", "--output", "file", "--verbose"}, 0, {"v:", "o:file", "v:"}},
      {{"prog", "-o", "-v"}, 0, {"o:-v"}},
      // "--" ends parsing: what follows is not looked at.
      {{"prog", "--", "-x"}, 0, {}},
      {{"prog", "-x", "--"}, 1, {}},
      {{"prog", "plain", "-v", "--"}, 1, {"v:"}},
      {{"prog", "---verbose", "--"}, 1, {}},
      {{"prog", "-o", "bad", "--", "-v"}, StatusUnknownError, {"o:bad"}},
  };
  for (const auto& c : cases) {
    // One parser and one record serve all cases, so the calls of the case before have to go.
    mSeen.clear();
    EXPECT_EQ(c.status, parse(c.words)) << c.words.size() << " words, second " << c.words.back();
    EXPECT_EQ(c.seen, mSeen);
  }
  EXPECT_EQ("prog", mParser.getProgramName());
  EXPECT_EQ(StatusInvalidArgument, mParser.parseArguments(1, nullptr));
}

TEST_F(CmdlineArgumentParserTest, LookupIsExactAndFirstRegistrationWins) {
  // The second "-v" is stored but can be reached only by its long name.
  mParser.registerCmdlineOption({"-v", "--again", false, nullptr, "Shadowed"});
  ASSERT_NE(nullptr, mParser.findOptionByShortName("-v"));
  EXPECT_EQ("--verbose", mParser.findOptionByShortName("-v")->mLongName);
  EXPECT_EQ("-v", mParser.findOptionByLongName("--again")->mShortName);
  // Dashes belong to the name and a prefix is not enough, so "v" and "--verb" find nothing.
  EXPECT_EQ(nullptr, mParser.findOptionByShortName("v"));
  EXPECT_EQ(nullptr, mParser.findOptionByLongName("--verb"));
  EXPECT_EQ(nullptr, mParser.findOptionByShortName(""));
  EXPECT_EQ(nullptr, mParser.findOptionByLongName(""));
}

TEST_F(CmdlineArgumentParserTest, UsageTextAlignsColumnsAndIndentsContinuationLines) {
  // Sets the program name; "--" returns before anything is printed.
  parse({"/usr/local/bin/tool", "--"});
  // The column has its least width of 10, as "--verbose" has only 9 characters; the other 10 cover
  // the short name and the gaps.
  const std::string indent(10 + 10, ' ');
  EXPECT_EQ(
      "Usage: tool [option [argument]]\nOptions:\n"
      "  -h | --help       Show this help\n"
      "  -v | --verbose    Talk more\n"
      "  -o | --output     Output file\n" +
          indent + "written at the end\n\n",
      mParser.getUsageText());

  // The column grows with the longest long name, up to 50.
  const std::string longName = "--a-rather-long-option-name";
  mParser.registerCmdlineOption({"-l", longName, false, nullptr, "x"});
  // "--help" has 6 characters and is filled up to the 27 of longName, then come the 3 blanks
  // before the description.
  const std::string help = "  -h | --help" + std::string(longName.size() - 6 + 3, ' ') + "Show";
  EXPECT_NE(std::string::npos, mParser.getUsageText().find(help));
  // 60 characters exceed the limit, so the column stops at 50 and "--help" is followed by 44 + 3
  // blanks.
  mParser.registerCmdlineOption({"-w", std::string(60, 'w'), false, nullptr, "x"});
  EXPECT_NE(std::string::npos,
            mParser.getUsageText().find("  -h | --help" + std::string(50 - 6 + 3, ' ') + "Show"));
}

TEST_F(CmdlineArgumentParserTest, HelpBadWordsAndMissingArgumentsPrintUsageAndExit) {
  // The expected text is a regular expression matched against stderr, hence the escaped bar.
  EXPECT_EXIT(parse({"prog", "-h"}), testing::ExitedWithCode(0),
              "  -h \\| --help       Show this help");
  EXPECT_EXIT(parse({"prog", "-x"}), testing::ExitedWithCode(0), "Usage: prog ");
  // A refused argument only sets the status, and the exit follows after the loop; the missing
  // argument in the next case exits inside it.
  EXPECT_EXIT(parse({"prog", "-o", "bad"}), testing::ExitedWithCode(0), "Usage: prog ");
  EXPECT_EXIT(parse({"prog", "-v", "-o"}), testing::ExitedWithCode(0), "Usage: prog ");
}

TEST(MicroBenchmarkCountersTest, MergeIgnoresTheExtremesOfAnEmptySet) {
  SMicroBenchmarkCounters calls;
  calls.mMinimumNs = 5;
  calls.mMaximumNs = 9;
  calls.mTotalNs = 14;
  calls.mCalls = 2;
  const SMicroBenchmarkCounters empty;
  // Both orders are tried, as merge has separate branches for an empty first and an empty second
  // set.
  for (const auto& merged : {SMicroBenchmarkCounters::merge(calls, empty),
                             SMicroBenchmarkCounters::merge(empty, calls)}) {
    EXPECT_EQ(5, merged.mMinimumNs);
    EXPECT_EQ(9, merged.mMaximumNs);
    EXPECT_EQ(14u, merged.mTotalNs);
    EXPECT_EQ(2u, merged.mCalls);
  }

  SMicroBenchmarkCounters other;
  other.mMinimumNs = 3;
  other.mMaximumNs = 7;
  other.mTotalNs = 10;
  other.mCalls = 2;
  // The minimum 3 comes from other and the maximum 9 from calls, so neither set wins as a whole.
  const auto both = SMicroBenchmarkCounters::merge(calls, other);
  EXPECT_EQ(3, both.mMinimumNs);
  EXPECT_EQ(9, both.mMaximumNs);
  EXPECT_EQ(24u, both.mTotalNs);
  EXPECT_EQ(4u, both.mCalls);
}

TEST(MicroBenchmarkCountersTest, PrintReportsAverageAndRuntime) {
  SMicroBenchmarkCounters counters;
  EXPECT_EQ(" *** There were 0 calls, performance statistics are pointless ***\n",
            counters.print());
  counters.mMinimumNs = 700;
  counters.mMaximumNs = 1500;
  counters.mTotalNs = 4000;
  counters.mCalls = 4;
  // 4000 ns / 4 calls is the average of 1000 ns, and 4000 / 1000 the 4 us of run time; the extra
  // blanks come from the field widths.
  EXPECT_EQ(
      "Min time:    700ns Max time:      1500ns Avg time:    1000ns, Runtime:        4us in 4 "
      "calls\n",
      counters.print());
  counters.reset();
  EXPECT_EQ(0u, counters.mCalls);
  EXPECT_EQ(0u, counters.mTotalNs);
}

}  // namespace
}  // namespace zq
