// Reflection filter base: defaults, preset parameters, version check, the compute paths with
// laser lines and multi-exposure merging, and the parameter set, through a minimal filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_reflectionFilter.h"
#include "zq_test_cogs.h"

namespace zq {
namespace algorithmics {
namespace {

using List = std::vector<ZQDataCOG>;

// Picks the brightest candidate of every column.
class BrightestFilter : public ZQReflectionFilter {
 public:
  // Type 7, version 1 and Beta are the values that the defaults test and the parameter-set test
  // read back, there as "7", "1" and "2".
  BrightestFilter() : ZQReflectionFilter(7, 1, eFilterStatusBeta) {}
  using ZQReflectionFilter::checkFilterVer;
  std::string getName() const override { return "brightest"; }
  std::string getDescription() const override { return "brightest per column"; }
  // Passes version 1 and no breaking versions to the base's two-argument form. This override would
  // hide that form, so the using declaration above keeps it callable from the tests.
  int checkFilterVer() const override { return ZQReflectionFilter::checkFilterVer(1, {}); }
  std::string getInfoShort() const override { return getName(); }
  std::string getInfoBrief() const override { return getName(); }
  void printParameters(std::ostream& out, const std::string& prefix) const override {
    out << prefix << getName() << std::endl;
  }
  // Writes exactly one candidate per column, m_width in all, whatever the input holds. The base's
  // compute calls it, so the recorded call count and input show what compute handed over.
  int computeProfile(const List& in, List& out) override {
    ++calls;
    lastInput = in;
    out.clear();
    for (int x = 0; x < m_width; ++x) {
      ZQDataCOG best = m_emptyCOG;
      // The column is set before the search because the loop compares against best.posX. A column
      // without candidates keeps this record, which the tests expect to equal none(x).
      best.posX = static_cast<uint32_t>(x);
      for (const ZQDataCOG& c : in) {
        // The comparison is strict, so the first of equally bright candidates stays.
        if (c.posX == best.posX && c.intensity > best.intensity) best = c;
      }
      out.push_back(best);
    }
    // The output is filled before the chosen code is returned, so a test can provoke an error from
    // a filter that has otherwise done its work.
    return result;
  }
  int calls = 0;
  int result = 0;
  // The candidates as computeProfile received them, which is after any merging of exposure levels.
  List lastInput;
};

TEST(ReflectionFilter, NewFilterDefaultsAndNames) {
  BrightestFilter filter;
  EXPECT_EQ(filter.getType(), 7);
  EXPECT_EQ(filter.getVersion(), 1);
  EXPECT_EQ(filter.getStatus(), ZQReflectionFilter::eFilterStatusBeta);
  EXPECT_EQ(filter.getMode(), 0);
  EXPECT_EQ(filter.getMultiExposureMode(), ZQReflectionFilter::eSingleExposure);
  EXPECT_EQ(filter.getMultiLaserLines(), 1u);
  EXPECT_EQ(filter.getWidth(), 0);
  // Zero laser lines is not taken over: the count stays at 1.
  filter.setMultiLaserLines(0);
  EXPECT_EQ(filter.getMultiLaserLines(), 1u);

  const std::vector<std::string> statuses = {"Test", "Alpha", "Beta", "Release", ""};
  // The bound is inclusive on purpose: the value one past the last status, index 4 after the four
  // names, must convert to the empty string.
  for (int i = 0; i <= ZQReflectionFilter::getNumberOfFilterStatusTypes(); ++i) {
    EXPECT_EQ(ZQReflectionFilter::filterStatusTypeToString(
                  static_cast<ZQReflectionFilter::eFilterStatusType>(i)),
              statuses[i]);
  }
  const std::vector<std::string> modes = {"SingleExposure", "NoMerge", ""};
  for (int i = 0; i <= ZQReflectionFilter::getNumberOfMultiExposureModes(); ++i) {
    EXPECT_EQ(ZQReflectionFilter::multiExposureModeToString(
                  static_cast<ZQReflectionFilter::eMultiExposureMode>(i)),
              modes[i]);
  }
}

// All cases run in order on one filter, so the checks after the loop see the sum of the accepted
// values and would also notice a rejected one that left a trace.
TEST(ReflectionFilter, SetParameterAppliesKnownNamesAndFallsBackToThePrefilter) {
  BrightestFilter filter;
  struct Case {
    const char *name, *value;
    bool result;
  };
  // Mode 0 is the only one accepted here, so 1 and -1 are both refused. Type, status and date
  // cannot be set by name, and "name" fails because tags are case-sensitive.
  const Case cases[] = {
      {"FilterMode", "1", false},   {"FilterMode", "-1", false},  {"FilterMode", "0", true},
      {"Name", "n", true},          {"Author", "a", true},        {"Comment", "c\td", true},
      {"ToolTip", "t", true},       {"FilterVersion", "5", true}, {"FilterType", "9", false},
      {"FilterStatus", "0", false}, {"DateTime", "x", false},     {"name", "lower", false},
      {"UsePrefilter", "0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter.setParameter(c.name, c.value), c.result) << c.name << "=" << c.value;
  }
  // Only the version has moved, from 1 to 5; the refused type 9 and status 0 changed nothing.
  EXPECT_EQ(filter.getMode(), 0);
  EXPECT_EQ(filter.getType(), 7);
  EXPECT_EQ(filter.getVersion(), 5);
  EXPECT_EQ(filter.getStatus(), ZQReflectionFilter::eFilterStatusBeta);
  std::ostringstream prefilter;
  filter.getPrefilter().print(prefilter, "");
  // rfind with position 0 can match only at the start, so this is a prefix test: UsePrefilter was
  // passed on to the prefilter, which now prints 0.
  EXPECT_EQ(prefilter.str().rfind("usePrefilter=0,", 0), 0u) << prefilter.str();

  const ParameterSet set = filter.getParameterSet();
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"Name", "n"}, {"Author", "a"}, {"Comment", "c\td"}, {"ToolTip", "t"}};
  for (const auto& entry : stored) {
    // A named variable, not a structured binding: C++17 lambdas cannot capture those.
    const std::string& tag = entry.first;
    const std::string& value = entry.second;
    auto it = std::find_if(set.parameters.begin(), set.parameters.end(),
                           [&](const ParameterProperty& p) { return p.xmlTag == tag; });
    // Must be an ASSERT: the next check dereferences the iterator.
    ASSERT_NE(it, set.parameters.end()) << tag;
    EXPECT_EQ(it->value, value) << tag;
  }

  EXPECT_THROW(filter.setParameter("FilterMode", "abc"), std::invalid_argument);
  // The number is above 2147483647, the largest 32-bit int. The throw must come before the version
  // is stored, so 5 is still there afterwards.
  EXPECT_THROW(filter.setParameter("FilterVersion", "99999999999"), std::out_of_range);
  EXPECT_EQ(filter.getVersion(), 5);
}

// A stored version newer than the implemented one gives 1, and one older than a breaking version
// gives 2. Stored 1 with a break at 2 gives 2, while stored 2 with the same break gives 0, since
// the break itself is already included. Being older without a break in between is fine.
TEST(ReflectionFilter, CheckFilterVerComparesStoredVersion) {
  struct Case {
    const char* stored;
    int implemented;
    std::vector<int> breaks;
    int result;
  };
  const Case cases[] = {
      {"1", 1, {}, 0},  {"2", 1, {}, 1},  {"0", 1, {}, 0},
      {"1", 3, {2}, 2}, {"2", 3, {2}, 0}, {"1", 3, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    // A new filter for each case, so no stored version carries over.
    BrightestFilter filter;
    ASSERT_TRUE(filter.setParameter("FilterVersion", c.stored));
    EXPECT_EQ(filter.checkFilterVer(c.implemented, c.breaks), c.result)
        << c.stored << " vs " << c.implemented;
  }
}

// Both forms of compute: the list, and a range read where it lies.
int computeBy(bool range, ZQReflectionFilter& filter, const List& in, std::vector<List>& out) {
  return range ? filter.compute(in.data(), in.size(), out) : filter.compute(in, out);
}

TEST(ReflectionFilter, ComputeSizesOutputPerLaserLine) {
  for (const bool range : {false, true}) {
    SCOPED_TRACE(range ? "range" : "list");
    BrightestFilter filter;
    filter.setWidth(3);
    // Starts with five stale lists, so the check below proves that compute both shrinks the output
    // to one list per laser line and replaces the old contents.
    std::vector<List> out(5, List{cog(0, 1, 4, 1)});
    const List in = {cog(0, 100, 4, 5), cog(0, 300, 4, 9), cog(2, 50, 4, 1)};
    EXPECT_EQ(computeBy(range, filter, in, out), 0);
    // Column 0 has intensities 5 and 9, so the candidate at 300 wins; column 1 has no input and
    // gets the empty candidate; column 2 keeps its only one.
    EXPECT_EQ(out, (std::vector<List>{{cog(0, 300, 4, 9), none(1), cog(2, 50, 4, 1)}}));
    EXPECT_EQ(filter.lastInput, in);

    // A code returned by computeProfile must come out of compute unchanged.
    filter.result = eAlgInvalidParameterValue;
    EXPECT_EQ(computeBy(range, filter, in, out), eAlgInvalidParameterValue);

    filter.setMultiLaserLines(2);
    const int callsBefore = filter.calls;
    // With two laser lines this compute gives up before computeProfile, as the unchanged call
    // count shows, but still leaves one empty list per line.
    EXPECT_EQ(computeBy(range, filter, in, out), eAlgNotFound);
    EXPECT_EQ(out, (std::vector<List>(2)));
    EXPECT_EQ(filter.calls, callsBefore);
  }
}

TEST(ReflectionFilter, MergesExposureLevelsOnlyInMergeModeWithTwoLevels) {
  // In column 0 the centres 100 and 110 both fall in row 6 (divided by 16); in column 1, 200 and
  // 800 are rows 12 and 50, far apart for a thickness of 4.
  const List shortProfile = {cog(0, 100, 4, 5), cog(1, 200, 4, 5)};
  const List longProfile = {cog(0, 110, 4, 9), cog(1, 800, 4, 9)};
  struct Case {
    ZQReflectionFilter::eMultiExposureMode mode;
    std::vector<double> levels;
    List expected;  // of the long profile, after the short one
  };
  const Case cases[] = {
      // Column 0 overlaps: the short level's candidate wins the merge, so the long profile
      // keeps nothing there; column 1 keeps the long profile's own brighter candidate.
      {ZQReflectionFilter::eNoMerge, {50, 100}, {none(0), cog(1, 800, 4, 9)}},
      {ZQReflectionFilter::eNoMerge, {50}, longProfile},
      {ZQReflectionFilter::eSingleExposure, {50, 100}, longProfile},
  };
  for (const bool range : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(range ? "range" : "list");
      BrightestFilter filter;
      filter.setWidth(2);
      filter.setMultiExposureMode(c.mode);
      filter.setExposureLevels(c.levels);
      // The cycle starts here, so the short profile counts as the first level and the long one as
      // the second.
      filter.resetMergerIndex();
      std::vector<List> out;
      ASSERT_EQ(computeBy(range, filter, shortProfile, out), 0);
      // The first level has nothing stored to merge with and passes through in every mode.
      EXPECT_EQ(out[0], shortProfile);
      ASSERT_EQ(computeBy(range, filter, longProfile, out), 0);
      EXPECT_EQ(out[0], c.expected) << c.mode << " with " << c.levels.size() << " levels";
      // A restarted cycle forgets the stored levels.
      filter.resetMergerIndex();
      ASSERT_EQ(computeBy(range, filter, longProfile, out), 0);
      // Checks the input of computeProfile, not its output: none of the short profile's candidates
      // may have been merged in.
      EXPECT_EQ(filter.lastInput, longProfile);
    }
  }
}

TEST(ReflectionFilter, ParameterSetDescribesBaseThenPrefilterGroup) {
  BrightestFilter filter;
  const ParameterSet set = filter.getParameterSet();
  // A parameter's groupID is an index into these names, so the prefilter's group is 3.
  EXPECT_EQ(set.groupNames,
            (std::vector<std::string>{"Filter info", "Public information",
                                      "Internal ZQ information", "FPGA pCOG pre-filter"}));
  struct Row {
    const char* tag;
    ParameterProperty::DataType type;
    const char *value, *label, *tooltip, *min, *max;
    int group;
    bool editable, visible;
  };
  // The base's nine parameters in their required order. A null value marks the creation date,
  // which differs from run to run and is only checked for not being empty.
  const Row rows[] = {
      {"FilterType", ParameterProperty::eInt32, "7", "filterType", "filterTYpe", "", "", 0, false,
       false},
      {"FilterStatus", ParameterProperty::eEnum, "2", "Filter status", "Reflection filter status",
       "0", "3", 0, false, true},
      {"FilterVersion", ParameterProperty::eInt32, "1", "Filter version",
       "Reflection filter version", "", "", 0, false, true},
      {"FilterMode", ParameterProperty::eEnum, "0", "Filter mode", "Reflection filter mode", "0",
       "0", 0, true, true},
      {"Name", ParameterProperty::eString, "Set X", "Name of parameter set",
       "Name of parameter set", "", "", 1, true, true},
      {"ToolTip", ParameterProperty::eLongString, "Tip X", "ToolTip of parameter set",
       "ToolTip of parameter set", "", "", 1, true, true},
      {"Author", ParameterProperty::eString, "Mr. X", "Name of author", "Name of author", "", "", 2,
       true, true},
      {"DateTime", ParameterProperty::eString, nullptr, "Date of creation", "Date of creation", "",
       "", 2, false, true},
      {"Comment", ParameterProperty::eLongString, "Comment\tline1\n\tline2", "Comment",
       "Internal ZQ comment", "", "", 2, true, true},
  };
  // Nine base rows and five of the prefilter make 14. It is an ASSERT because the loops below
  // index by these counts.
  ASSERT_EQ(set.parameters.size(), std::size(rows) + 5);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const ParameterProperty& p = set.parameters[i];
    const Row& r = rows[i];
    EXPECT_EQ(p.xmlTag, r.tag);
    EXPECT_EQ(p.type, r.type) << r.tag;
    if (r.value) {
      EXPECT_EQ(p.value, r.value) << r.tag;
    } else {
      EXPECT_FALSE(p.value.empty()) << r.tag;
    }
    EXPECT_EQ(p.label, r.label) << r.tag;
    EXPECT_EQ(p.tooltip, r.tooltip) << r.tag;
    EXPECT_EQ(p.valueMin, r.min) << r.tag;
    EXPECT_EQ(p.valueMax, r.max) << r.tag;
    EXPECT_EQ(p.groupID, r.group) << r.tag;
    EXPECT_EQ(p.isEditable, r.editable) << r.tag;
    EXPECT_EQ(p.isVisible, r.visible) << r.tag;
  }
  EXPECT_EQ(set.parameters[1].enumLabels,
            (std::vector<std::string>{"Test", "Alpha", "Beta", "Release"}));
  // A single mode with an empty label, in line with the range "0" to "0" above.
  EXPECT_EQ(set.parameters[3].enumLabels, (std::vector<std::string>{""}));
  for (size_t i = std::size(rows); i < set.parameters.size(); ++i) {
    EXPECT_EQ(set.parameters[i].groupID, 3) << set.parameters[i].xmlTag;
  }
  // The prefilter's own parameters follow directly after the base's, beginning at index 9.
  EXPECT_EQ(set.parameters[std::size(rows)].xmlTag, "UsePrefilter");
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
