/*
 * Feeds fixed inputs to the command-line reader, the command-line configurator and the INI reader,
 * and compares status, resulting values and printed text exactly. The fixture's tests share two
 * long-lived settings objects, so those must be cleared before each use. In the table test an
 * argument list goes through read(), which builds an argv, initialises a reader, fills both
 * settings and hands back the status and the captured output. The tests after the fixture's work
 * on local objects and need no clearing.
 */
#include "zq/serial/zq_command_line_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "zq/platform/config/zq_cli_configurator.h"
#include "zq/platform/zq_platform_config.h"
#include "zq/serial/zq_ini_reader.h"
#include "zq_test_classes.h"

namespace zq {
namespace {

using test::STestBase;
using test::STestDerived;

// Returns the shared instance by reference; the configurator test finds this same address in the
// registered list, so parseCommandLine's results are visible through it.
CPlatform::CConfig& platformConfig() {
  return CCliConfigBase<CPlatform::CConfig>::getOrCreateInstance();
}
CCliConfigurator::CConfig& helpConfig() {
  return CCliConfigBase<CCliConfigurator::CConfig>::getOrCreateInstance();
}

class CommandLineReaderTest : public testing::Test {
 protected:
  // The settings outlive a test, so they are cleared before it, against leftovers, and after it,
  // so that nothing leaks into later tests.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    platformConfig().mWorkerThreads = 0;
    platformConfig().mLogConfigFile.clear();
    helpConfig().mHelp = false;
  }

  // Reads args (after the program name) into the library's two settings.
  TStatus read(const std::vector<std::string>& args, bool ignoreUnknown, std::string& printed) {
    // argv holds pointers into the caller's strings, so args must stay unchanged until deserialize
    // has returned.
    std::vector<const char*> argv = {"/opt/x/demo"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    CDefaultPropertyMapper mapper;
    CCommandLineReader reader(mapper);
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
    // this method returns a status.
    EXPECT_EQ(reader.init(static_cast<int>(argv.size()), argv.data()), StatusOk);
    // Capturing starts after init and ends right after deserialize, so printed holds the output of
    // that one call.
    testing::internal::CaptureStdout();
    const TStatus status = reader.deserialize({&platformConfig(), &helpConfig()}, ignoreUnknown);
    printed = testing::internal::GetCapturedStdout();
    return status;
  }
};

TEST_F(CommandLineReaderTest, OptionsFillTheSettingsAsTheSyntaxSays) {
  struct Case {
    std::vector<std::string> args;
    bool ignoreUnknown;
    TStatus status;
    unsigned workers;
    std::string logFile;
    bool help;
    std::string printed;
  };
  // With ignoreUnknown set, an unknown option is passed over, yet "-th" and "-" still fail. A bool
  // option takes a following "0" or "False" as its value but is true when another option follows:
  // "--help --workerThreads 4" gives true and 4. A string option accepts a value that starts with
  // a dash, as in "-x". After a bare "--" nothing more is read, so the thread count stays 0.
  const Case cases[] = {
      {{"--help", "--workerThreads", "4"}, true, StatusOk, 4, "", true, ""},
      {{"--help", "0"}, true, StatusOk, 0, "", false, ""},
      {{"--help", "False"}, true, StatusOk, 0, "", false, ""},
      {{"-h", "-t", "8"}, true, StatusOk, 8, "", true, ""},
      {{"-t", "0x10"}, true, StatusOk, 16, "", false, ""},
      {{"--logConfigFile", "-x"}, true, StatusOk, 0, "-x", false, ""},
      {{"-l", "/tmp/a b.cfg", "-t", "3"}, true, StatusOk, 3, "/tmp/a b.cfg", false, ""},
      {{"-th"}, true, StatusInvalidArgument, 0, "", false, "Unknown option: -th\n"},
      {{"-"}, true, StatusInvalidArgument, 0, "", false, "Unknown option: -\n"},
      {{"--unknown", "7", "--workerThreads", "3"}, true, StatusOk, 3, "", false, ""},
      {{"--unknown", "--help"}, true, StatusOk, 0, "", true, ""},
      {{"--unknown", "-5", "-h"}, true, StatusOk, 0, "", true, ""},
      {{"-u", "x"}, true, StatusOk, 0, "", false, ""},
      {{"--unknown"}, true, StatusOk, 0, "", false, ""},
      {{"--unknown"}, false, StatusInvalidArgument, 0, "", false, "Unknown option: --unknown\n"},
      {{"workerThreads", "3"},
       true,
       StatusSyntaxError,
       0,
       "",
       false,
       "Expected option name, got workerThreads\n"},
      {{"--", "--workerThreads", "3"}, true, StatusOk, 0, "", false, ""},
      {{"-t", "5", "--workerThreads"},
       true,
       StatusInvalidArgument,
       5,
       "",
       false,
       "Unknown option: --workerThreads\n"},
      {{"-t", "300x"}, true, StatusOk, 300, "", false, ""},
      {{"-t", "-1"}, true, StatusInvalidArgument, 0, "", false, "Unknown option: -t\n"},
      {{"--workerThreads=3"}, true, StatusOk, 0, "", false, ""},
  };
  for (const Case& c : cases) {
    // The joined arguments go into the trace, so a failed check names its row.
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    // SetUp runs once for the whole table; without this the 4 from the first row would still be
    // there in the second, which expects 0.
    reset();
    std::string printed;
    EXPECT_EQ(read(c.args, c.ignoreUnknown, printed), c.status);
    // Checked for failing rows too: options before the bad one stay applied, so "-t 5
    // --workerThreads" fails and leaves 5.
    EXPECT_EQ(platformConfig().mWorkerThreads, c.workers);
    EXPECT_EQ(platformConfig().mLogConfigFile, c.logFile);
    EXPECT_EQ(helpConfig().mHelp, c.help);
    EXPECT_EQ(printed, c.printed);
  }
}

TEST_F(CommandLineReaderTest, DuplicateShortcutsStopBeforeAnythingIsRead) {
  STestBase first;
  STestDerived second;  // inherits the same 'e'
  std::vector<const char*> argv = {"demo", "-c", "5"};
  CDefaultPropertyMapper mapper;
  CCommandLineReader reader(mapper);
  ASSERT_EQ(reader.init(3, argv.data()), StatusOk);
  testing::internal::CaptureStdout();
  EXPECT_EQ(reader.deserialize({&first, &second}, true), StatusWrongState);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Duplicate shortcut '-e' found for property 'mEnabled' of class STestDerived\n");
  // The arguments contain "-c 5", so a count of 0 shows that the shortcut check came before any
  // value was stored.
  EXPECT_EQ(second.mCount, 0u);

  // One object alone reads fine; string arrays gain one item per occurrence.
  std::vector<const char*> tags = {"demo", "--tags", "a", "-c", "2", "--tags", "b", "-e"};
  // The same reader is initialised again and then works on the new arguments.
  ASSERT_EQ(reader.init(static_cast<int>(tags.size()), tags.data()), StatusOk);
  EXPECT_EQ(reader.deserialize(second, false), StatusOk);
  EXPECT_EQ(second.mTags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(second.mCount, 2u);
  EXPECT_TRUE(second.mEnabled);
  EXPECT_EQ(reader.init(0, tags.data()), StatusInvalidArgument);
  EXPECT_EQ(reader.init(1, nullptr), StatusInvalidArgument);
}

TEST_F(CommandLineReaderTest, ConfiguratorParsesAndListsTheRegisteredSettings) {
  const std::vector<CObject*>& registered = CCliConfigurator::getInstance().getConfigurations();
  // ASSERT, since the next lines index both entries.
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered[0], &platformConfig());
  EXPECT_EQ(registered[1], &helpConfig());
  // Both register as "CConfig"; the lookup finds the one described first.
  const CClassDesc* found = CClassDB::findByName("CConfig");
  EXPECT_TRUE(found == CPlatform::CConfig::classDesc() ||
              found == CCliConfigurator::CConfig::classDesc());

  // The rows follow the registration order: the platform options first, then help.
  const std::string expected =
      "Usage: demo --option [value]\n"
      "OPTION                  VALUE  TYPE    DESCRIPTION\n"
      "  -t  --workerThreads   count  int     Number of worker threads. Default: number of CPU "
      "cores\n"
      "  -l  --logConfigFile   path   string  Path of logger config file\n"
      "  -h  --help                   bool    Print this help message\n";
  EXPECT_EQ(CCliConfigurator::getUsage("/opt/x/demo"), expected);
  // 29 is the length of the first line with its line feed; the directory is cut off at a backslash
  // as well as at a slash.
  EXPECT_EQ(CCliConfigurator::getUsage("C:\\x\\demo").substr(0, 29),
            "Usage: demo --option [value]\n");
  EXPECT_EQ(CCliConfigurator::getUsage("demo").substr(0, 29), "Usage: demo --option [value]\n");

  const char* onlyName[] = {"demo"};
  // Starts as true so that the false below proves that the parse wrote it.
  bool help = true;
  EXPECT_EQ(CCliConfigurator::parseCommandLine(1, onlyName, help), StatusOk);
  EXPECT_FALSE(help);
  const char* withHelp[] = {"demo", "-h", "-t", "6"};
  EXPECT_EQ(CCliConfigurator::parseCommandLine(4, withHelp, help), StatusOk);
  EXPECT_TRUE(help);
  EXPECT_EQ(platformConfig().mWorkerThreads, 6u);
  help = false;
  EXPECT_EQ(CCliConfigurator::parseCommandLine(0, withHelp, help), StatusInvalidArgument);
}

TEST(CliConfiguratorTest, TypeNamesJoinTheBasicAndTheContainerName) {
  test::STestAll all;
  struct Case {
    const char* member;
    const char* name;
  };
  // Width and sign are dropped, so mI16 and mU64 are both "int"; a container adds a dash and its
  // own name, as in "int-array".
  const Case cases[] = {
      {"mFlag", "bool"},          {"mI16", "int"},           {"mU64", "int"},
      {"mF32", "float"},          {"mText", "string"},       {"mLevel", "enum"},
      {"mItem", "object"},        {"mPointer", "object"},    {"mNumbers", "int-array"},
      {"mWords", "string-array"}, {"mItems", "object-array"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CCliConfigurator::getReadableTypeName(*all.getProperty(c.member).getProperty()),
              c.name);
  }
  EXPECT_STREQ(CCliConfigurator::getPropertyTypeDisplayName(CProperty::eTypeNone), "Unknown");
  EXPECT_STREQ(CCliConfigurator::getPropertyTypeDisplayName(CProperty::eContainerNone), "");
}

TEST(IniReaderTest, LinesBecomeKeysAndValues) {
  // A line splits at its first '=', so "c==x" gives "c" and "=x", and the later "a=3" replaces
  // "a=1". Characters below 0x20 are dropped but spaces stay; a line left empty by that adds no
  // entry. A line without '=' becomes both key and value.
  std::istringstream input(
      "a=1\n#b=2\n\na=3\nc==x\n k = v \r\ntab\there=va\tlue\n\x01\x02\r\n[section]\n"
      "last=no newline");
  // The old entry must be gone afterwards: parse replaces the map's contents instead of adding to
  // them.
  std::unordered_map<std::string, std::string> values = {{"stale", "x"}};
  EXPECT_EQ(CIniReader().parse(input, values), StatusOk);
  const std::unordered_map<std::string, std::string> expected = {{"a", "1"},
                                                                 {"c", "=x"},
                                                                 {" k ", " v "},
                                                                 {"tabhere", "value"},
                                                                 {"[section]", "[section]"},
                                                                 {"last", "no newline"}};
  EXPECT_EQ(values, expected);
}

}  // namespace
}  // namespace zq
