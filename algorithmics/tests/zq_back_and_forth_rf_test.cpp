// Back-and-forth reflection filter: the passes on small profiles whose outcome can be worked out
// by hand, the modes, the chain rules, tracking across profiles, parameters and texts.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_backAndForthRF.h"
#include "zq_test_cogs.h"

namespace zq {
namespace algorithmics {
namespace {

using List = std::vector<ZQDataCOG>;

// One entry per column: its candidates' heights (ascending rows), empty for none.
List profileOf(const std::vector<std::vector<int32_t>>& columns) {
  List list;
  for (size_t x = 0; x < columns.size(); ++x) {
    for (int32_t height : columns[x]) list.push_back(cog(static_cast<uint32_t>(x), height));
  }
  return list;
}

// The chosen heights, 0 for an empty column; the empty entry must also carry its column.
std::vector<int32_t> heightsOf(const List& out) {
  std::vector<int32_t> heights;
  for (size_t x = 0; x < out.size(); ++x) {
    const ZQDataCOG& c = out[x];
    EXPECT_EQ(c.posX, x);
    if (c.llt == 0) {
      EXPECT_EQ(c, none(static_cast<uint32_t>(x))) << "column " << x;
    }
    heights.push_back(c.cogSP);
  }
  return heights;
}

struct Filter {
  explicit Filter(int width, int mode = 0) {
    rf.setWidth(width);
    rf.setMode(mode);
  }
  std::vector<int32_t> run(const std::vector<std::vector<int32_t>>& columns) {
    List out;
    result = rf.computeProfile(profileOf(columns), out);
    return heightsOf(out);
  }
  void set(const std::string& key, const std::string& value) {
    ASSERT_TRUE(rf.setParameter(key, value)) << key;
  }
  ZQBackAndForthRF rf{2};
  int result = 1;
};

const std::vector<std::vector<int32_t>> sFiveColumns = {
    {1000}, {1010}, {1020, 3000}, {1030}, {1040}};

TEST(BackAndForthRF, FiveColumnChainIsFollowedBothWaysAndRemovedAsTooShortInNormalMode) {
  for (int mode : {3, 4}) {
    Filter f(5, mode);
    EXPECT_EQ(f.run(sFiveColumns), (std::vector<int32_t>{1000, 1010, 1020, 1030, 1040}))
        << "mode " << mode;
    EXPECT_EQ(f.result, 0);
  }
  Filter f(5);
  EXPECT_EQ(f.run(sFiveColumns), (std::vector<int32_t>(5, 0)));
  EXPECT_EQ(f.result, 0);
  const auto& columns = f.rf.getColumns();
  ASSERT_EQ(columns.size(), 5u);
  for (int x = 0; x < 5; ++x) {
    const auto& c = columns[static_cast<size_t>(x)];
    EXPECT_EQ(c.lenBW, x == 4 ? 0 : 4) << x;
    EXPECT_EQ(c.lenFW, x == 0 ? 0 : 4) << x;
    EXPECT_EQ(c.isStart, x == 0) << x;
    EXPECT_EQ(c.chainID, 1) << x;
  }
  // Both passes took the 1020 candidate (index 2), the 3000 one (index 3) was never chosen.
  EXPECT_EQ(columns[2].IdxBW, 2);
  EXPECT_EQ(columns[2].IdxFW, 2);
  // A chain of ten columns is long enough.
  Filter wide(10);
  const std::vector<int32_t> expected = {1000, 1010, 1020, 1030, 1040,
                                         1050, 1060, 1070, 1080, 1090};
  std::vector<std::vector<int32_t>> columnsOfTen;
  for (int32_t h : expected) columnsOfTen.push_back({h});
  columnsOfTen[4].push_back(4000);
  EXPECT_EQ(wide.run(columnsOfTen), expected);
  wide.set("MinimalChainLength", "11");
  EXPECT_EQ(wide.run(columnsOfTen), std::vector<int32_t>(10, 0));
}

TEST(BackAndForthRF, OutlierRemovalKeepsUniquesTheNeighboursAgreeWith) {
  // Column 3 agrees only with 1 and 2, column 4 with 5 alone: both go; column 2 agrees with its
  // two immediate neighbours; the two columns at either end are never examined.
  const std::vector<std::vector<int32_t>> profile = {{1000}, {1000}, {1000}, {1000},
                                                     {5000}, {5000}, {1000}};
  Filter filtered(7, 2);
  EXPECT_EQ(filtered.run(profile), (std::vector<int32_t>{1000, 1000, 1000, 0, 0, 5000, 1000}));
  // Three agreeing of four keep a unique whose immediate neighbour disagrees.
  Filter threeOfFour(9, 2);
  EXPECT_EQ(
      threeOfFour.run({{1000}, {1000}, {1000}, {5000}, {1000}, {1000}, {1000}, {1000}, {9000}}),
      (std::vector<int32_t>{1000, 1000, 1000, 0, 1000, 1000, 1000, 1000, 9000}));
  // Mode 1 keeps every column with one candidate and chooses nothing else.
  Filter uniques(7, 1);
  std::vector<std::vector<int32_t>> withAmbiguous = profile;
  withAmbiguous[1] = {1000, 1010};
  EXPECT_EQ(uniques.run(withAmbiguous),
            (std::vector<int32_t>{1000, 0, 1000, 1000, 5000, 5000, 1000}));
}

TEST(BackAndForthRF, BackwardSearchAcceptsDirectMatchesAndBridgesOneAmbiguousColumn) {
  struct SCase {
    const char* what;
    std::vector<int32_t> column2;
    int32_t column1;
    int32_t chosen;
    int lenBW1;
  };
  // The source is column 3 at 1000; column 2 is examined, then column 1.
  const SCase cases[] = {
      {"direct match beside another within the threshold", {1010, 1050}, 1000, 1010, 4},
      {"two direct matches: the larger index", {990, 1010}, 1000, 1010, 4},
      {"one within the threshold", {1050, 3000}, 1000, 1050, 4},
      {"bridged, the threshold narrows to 50", {950, 1050}, 1000, 0, 4},
      {"bridged, 60 is beyond the narrowed threshold", {950, 1050}, 1060, 0, 2},
      {"bridged with a threshold of 90", {910, 1090}, 1060, 0, 4},
  };
  for (const SCase& c : cases) {
    Filter f(5, 3);
    const std::vector<int32_t> heights = f.run({{1000}, {c.column1}, c.column2, {1000}, {1000}});
    EXPECT_EQ(heights, (std::vector<int32_t>{1000, c.column1, c.chosen, 1000, 1000})) << c.what;
    EXPECT_EQ(f.rf.getColumns()[1].lenBW, c.lenBW1) << c.what;
  }
  // A second ambiguous column ends the search; so does an empty one after an ambiguous one.
  for (const std::vector<int32_t>& column1 :
       {std::vector<int32_t>{970, 1030}, std::vector<int32_t>{}}) {
    Filter f(6, 3);
    f.run({{1000}, column1, {960, 1040}, {1000}, {1000}, {1000}});
    const auto& columns = f.rf.getColumns();
    EXPECT_EQ(columns[0].lenBW, 0) << column1.size();
    EXPECT_EQ(columns[0].isStart, false);
  }
  // Gaps up to MaximalGapLength are bridged and counted in the chain.
  Filter gaps(8, 3);
  gaps.run({{1000}, {}, {}, {1000}, {1000}, {1000}, {1000}, {1000}});
  EXPECT_EQ(gaps.rf.getColumns()[0].lenBW, 7);
  gaps.set("MaximalGapLength", "1");
  gaps.run({{1000}, {}, {}, {1000}, {1000}, {1000}, {1000}, {1000}});
  EXPECT_EQ(gaps.rf.getColumns()[0].lenBW, 0);
}

// Column 2 holds 1010 (reached forward from column 1 at 1000, chain length 2) and 2000 (reached
// backward from the chain at 2010.. on the right, whose length is rightLength + 1).
std::vector<std::vector<int32_t>> disagreeing(int rightLength) {
  std::vector<std::vector<int32_t>> columns = {{}, {1000}, {1010, 2000}};
  for (int i = 0; i < rightLength; ++i) columns.push_back({2010 + 10 * i});
  return columns;
}

TEST(BackAndForthRF, ChainWinsTypeDecidesWherePassesDisagree) {
  struct SCase {
    const char* type;
    int rightLength;
    int32_t chosen;
  };
  const SCase cases[] = {
      {"1", 4, 0},     // 4 is not more than 2.0 x 2
      {"1", 5, 2000},  // 5 is
      {"2", 5, 1010},  // the shorter one, forward
      {"0", 5, 0},     //
      {"3", 4, 2000},  // upper: the larger height
      {"4", 4, 1010},  // lower
  };
  for (const SCase& c : cases) {
    Filter f(3 + c.rightLength);
    f.set("MinimalChainLength", "1");
    f.set("ChainWinsType", c.type);
    const std::vector<int32_t> heights = f.run(disagreeing(c.rightLength));
    const auto& columns = f.rf.getColumns();
    EXPECT_EQ(columns[2].lenFW, 2);
    EXPECT_EQ(columns[2].lenBW, c.rightLength);
    EXPECT_EQ(heights[2], c.chosen) << "type " << c.type << ", length " << c.rightLength;
    EXPECT_EQ(heights[1], 1000);
    EXPECT_EQ(heights.back(), 2010 + 10 * (c.rightLength - 1));
  }
  // Off without chain lengths: nothing is chosen where the passes disagree.
  Filter f(8);
  f.set("UseChainLengths", "0");
  EXPECT_EQ(f.run(disagreeing(5))[2], 0);
}

TEST(BackAndForthRF, UpperAndLowerChainRulesGiveEqualHeightsToTheForwardPass) {
  // A chain rising 30 SP per column up to column 11 at 1300 (the forward pass's running slope
  // reaches 28), then flat at 1300. Column 12 {1300, 1378} is bridged by the forward pass and
  // reached directly by the backward one: its backward reference (1300) equals the forward one
  // (column 11, 1300). Column 13 {1300, 1356}: the passes take 1300 and 1356.
  std::vector<std::vector<int32_t>> columns = {{}};
  for (int32_t c = 1; c <= 11; ++c) columns.push_back({1000 + 30 * (c - 1)});
  columns.push_back({1300, 1378});
  columns.push_back({1300, 1356});
  for (int c = 14; c < 20; ++c) columns.push_back({1300});
  for (const std::pair<const char*, int32_t>& rule :
       {std::pair<const char*, int32_t>{"3", 1356}, {"4", 1300}}) {
    Filter f(20);
    f.set("UseRunningSlope", "1");
    f.set("MinimalChainLength", "1");
    f.set("ChainWinsType", rule.first);
    const std::vector<int32_t> heights = f.run(columns);
    const auto& info = f.rf.getColumns();
    ASSERT_EQ(info[12].IdxFW, -1) << rule.first;
    ASSERT_GT(info[12].lenFW, 0);
    ASSERT_NE(info[12].IdxBW, -1);
    EXPECT_EQ(heights[12], 0) << "type " << rule.first;
    EXPECT_EQ(heights[13], rule.second) << "type " << rule.first;
  }
}

TEST(BackAndForthRF, TrackingNarrowsAmbiguousColumnsForFiveProfiles) {
  // Profile 0 chooses 1000; after k - 1 profiles without a choice the window is 16 k + 320.
  for (int k = 1; k <= 6; ++k) {
    for (int32_t beyond : {0, 1}) {
      Filter f(1, 1);
      f.set("UseTrackingForUniques", "1");
      ASSERT_EQ(f.run({{1000}}), std::vector<int32_t>{1000});
      for (int i = 1; i < k; ++i) f.run({{}});
      const int32_t edge = 1000 + 16 * k + 320 + beyond;
      const int32_t expected = k <= 5 && beyond == 0 ? edge : 0;
      EXPECT_EQ(f.run({{edge, 5000}}), std::vector<int32_t>{expected}) << k << " " << beyond;
      EXPECT_EQ(f.rf.getTrackProfileDist()[0], expected != 0 ? 1u : uint32_t(k + 1));
    }
  }
  // Without tracking the column stays ambiguous; the same width keeps the state, another
  // width resets it.
  Filter f(1, 1);
  EXPECT_EQ(f.run({{1000}}), std::vector<int32_t>{1000});
  EXPECT_EQ(f.run({{1100, 5000}}), std::vector<int32_t>{0});
  f.set("UseTrackingForUniques", "1");
  f.run({{1000}});
  f.rf.setWidth(1);
  EXPECT_EQ(f.run({{1100, 5000}}), std::vector<int32_t>{1100});
  f.rf.setWidth(2);
  f.rf.setWidth(1);
  EXPECT_EQ(f.rf.getTrackProfileDist(), std::vector<uint32_t>{ZQBackAndForthRF::sNeverChosen});
  EXPECT_EQ(f.run({{1100, 5000}}), std::vector<int32_t>{0});
}

TEST(BackAndForthRF, ThicknessRangeAndScoreDecideAmbiguousColumns) {
  Filter f(3, 1);
  f.set("UseOptimalLLTRangeForUniques", "1");
  List in = {cog(0, 1000), cog(1, 1000, 4), cog(1, 2000, 7), cog(1, 3000, 12), cog(2, 1000)};
  List out;
  ASSERT_EQ(f.rf.computeProfile(in, out), 0);
  EXPECT_EQ(heightsOf(out), (std::vector<int32_t>{1000, 2000, 1000}));
  // Two in range: no decision.
  in[1].llt = 5;
  ASSERT_EQ(f.rf.computeProfile(in, out), 0);
  EXPECT_EQ(out[1], none(1));

  // The score prefers the candidate nearest to the neighbours' candidates, and needs every
  // neighbour column to hold one.
  Filter s(3, 1);
  s.set("UseScoreForUniques", "1");
  EXPECT_EQ(s.run({{160}, {160, 800}, {192}}), (std::vector<int32_t>{160, 160, 192}));
  EXPECT_EQ(s.run({{800}, {160, 800}, {800}}), (std::vector<int32_t>{800, 800, 800}));
  EXPECT_EQ(s.run({{160}, {160, 800}, {}}), (std::vector<int32_t>{160, 0, 0}));
}

TEST(BackAndForthRF, OutputHasOneEntryPerColumnWhateverTheInput) {
  Filter f(4, 1);
  // A candidate beyond the width at the end of the list stops the counting: all empty.
  EXPECT_EQ(f.run({{1000}, {1000}, {1000}, {1000}, {1000}}), std::vector<int32_t>(4, 0));
  EXPECT_EQ(f.result, 0);
  Filter narrow(0);
  List out = {cog(0, 5)};
  EXPECT_EQ(narrow.rf.computeProfile(profileOf({{1000}}), out), 0);
  EXPECT_TRUE(out.empty());
  // With the defaults a profile narrower than the minimal chain length yields nothing.
  Filter normal(9);
  EXPECT_EQ(normal.run(std::vector<std::vector<int32_t>>(9, {1000})), std::vector<int32_t>(9, 0));
}

TEST(BackAndForthRF, InconsistentParametersGiveInvalidValueAndEmptyColumns) {
  Filter f(3, 1);
  f.set("MinOptimalLLT", "-1");
  EXPECT_EQ(f.rf.getParameters().minOptimalLLT, 4294967295u);
  // The thickness order counts only while the range is in use.
  EXPECT_EQ(f.run({{1000}, {1000}, {1000}}), (std::vector<int32_t>{1000, 1000, 1000}));
  f.set("UseOptimalLLTRangeForUniques", "1");
  EXPECT_EQ(f.run({{1000}, {1000}, {1000}}), std::vector<int32_t>(3, 0));
  EXPECT_EQ(f.result, eAlgInvalidParameterValue);
  for (const char* key : {"ThresholdHeightUnambiguousSP", "MaximalGapLength",
                          "MaximalAntiGapLength", "MinimalChainLength"}) {
    Filter g(3, 1);
    g.set(key, "-1");
    EXPECT_EQ(g.run({{1000}, {1000}, {1000}}), std::vector<int32_t>(3, 0)) << key;
    EXPECT_EQ(g.result, eAlgInvalidParameterValue) << key;
  }
}

TEST(BackAndForthRF, SetParameterParsesAsTheStandardConversions) {
  ZQBackAndForthRF rf(2);
  const auto& p = rf.getParameters();
  EXPECT_TRUE(rf.setParameter("UseChainLengths", "0"));
  EXPECT_FALSE(p.useChainLengths);
  EXPECT_TRUE(rf.setParameter("UseChainLengths", "2"));
  EXPECT_TRUE(p.useChainLengths);
  rf.setParameter("UseChainLengths", "0");
  EXPECT_TRUE(rf.setParameter("UseChainLengths", " 1"));
  EXPECT_TRUE(p.useChainLengths);
  EXPECT_TRUE(rf.setParameter("MaximalGapLength", "12abc"));
  EXPECT_EQ(p.maximalGapLength, 12);
  EXPECT_THROW(rf.setParameter("MaximalGapLength", "abc"), std::invalid_argument);
  EXPECT_THROW(rf.setParameter("MaximalGapLength", "99999999999"), std::out_of_range);
  EXPECT_EQ(p.maximalGapLength, 12);
  for (const char* refused : {"5", "-1"}) {
    EXPECT_FALSE(rf.setParameter("ChainWinsType", refused)) << refused;
    EXPECT_EQ(p.chainWinsType, ZQBackAndForthRF::ParametersPublic::eLongerChainWins);
  }
  EXPECT_TRUE(rf.setParameter("ChainWinsType", "4"));
  EXPECT_EQ(p.chainWinsType, ZQBackAndForthRF::ParametersPublic::eLowerChainWins);
  EXPECT_TRUE(rf.setParameter("ThresholdFactorLengthWins", "1.5e1"));
  EXPECT_EQ(p.thresholdFactorLengthWins, 15.0);
  EXPECT_FALSE(rf.setParameter("usechainlengths", "1"));
  // The base and the prefilter take the rest.
  EXPECT_TRUE(rf.setParameter("FilterMode", "4"));
  EXPECT_EQ(rf.getMode(), 4);
  EXPECT_FALSE(rf.setParameter("FilterMode", "5"));
  EXPECT_EQ(rf.getMode(), 4);
  EXPECT_TRUE(rf.setParameter("PrefilterMinIntensity", "7"));
  for (const std::pair<const char*, int>& version :
       {std::pair<const char*, int>{"2", 1}, {"1", 0}, {"0", 0}}) {
    ASSERT_TRUE(rf.setParameter("FilterVersion", version.first));
    EXPECT_EQ(rf.checkFilterVer(), version.second) << version.first;
  }
}

TEST(BackAndForthRF, TextsAndParameterSet) {
  ZQBackAndForthRF rf(2);
  EXPECT_EQ(rf.getType(), 2);
  EXPECT_EQ(rf.getVersion(), 1);
  EXPECT_EQ(rf.getStatus(), ZQReflectionFilter::eFilterStatusRelease);
  EXPECT_EQ(rf.getName(), "Back and forth filter");
  EXPECT_EQ(rf.getDescription(), "TODO");
  EXPECT_EQ(rf.getInfoBrief(), "BF");
  EXPECT_EQ(rf.getInfoShort(), "Back and forth reflection filter");
  const std::pair<int, const char*> modes[] = {
      {0, "Normal"},
      {1, "1_OnlyUniques"},
      {2, "2_OnlyUniquesFiltered"},
      {3, "3_OnlyBackwardContinuation"},
      {4, "4_OnlyForwardContinuation"},
      {5, "INVALID"},
      {-1, "INVALID"},
  };
  for (const auto& m : modes) EXPECT_EQ(rf.getModeInfoBrief(m.first), m.second) << m.first;
  rf.setMode(3);
  EXPECT_EQ(rf.getInfoShort(), "Back and forth reflection filter (3_OnlyBackwardContinuation)");
  EXPECT_EQ(ZQBackAndForthRF::ParametersPublic::chainWinsTypeToString(
                static_cast<ZQBackAndForthRF::ParametersPublic::eChainWinsType>(5)),
            "Invalid chain wins type");

  const ParameterSet set = rf.getParameterSet();
  const ParameterSet base = ZQBackAndForthRF(2).ZQReflectionFilter::getParameterSet();
  ASSERT_EQ(set.parameters.size(), base.parameters.size() + 18);
  ASSERT_EQ(set.groupNames.size(), base.groupNames.size() + 6);
  std::vector<std::string> values;
  std::vector<std::string> groups;
  for (size_t i = base.parameters.size(); i < set.parameters.size(); ++i) {
    const ParameterProperty& property = set.parameters[i];
    values.push_back(property.value);
    EXPECT_TRUE(property.isEditable && property.isVisible) << property.xmlTag;
    groups.push_back(set.groupNames.at(static_cast<size_t>(property.groupID)));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"96", "10", "1", "1", "10", "1", "2.000000", "0", "0",
                                              "48", "0", "5", "320", "16", "0", "5", "9", "0"}));
  const std::vector<std::string> chain(5, "Chain lengths");
  EXPECT_EQ(std::vector<std::string>(groups.begin() + 3, groups.begin() + 8), chain);
  EXPECT_EQ(groups.front(), "Continuation");
  EXPECT_EQ(groups.back(), "Unique pCOGs based on Score");
  const ParameterProperty& chainWins = set.parameters[base.parameters.size() + 5];
  EXPECT_EQ(chainWins.xmlTag, "ChainWinsType");
  EXPECT_EQ(chainWins.type, ParameterProperty::eEnum);
  EXPECT_EQ(chainWins.enumLabels.size(), 5u);
  EXPECT_EQ(chainWins.enumLabels[4], "Lower chain wins");
}

TEST(BackAndForthRF, PrintsParametersAndInternals) {
  ZQBackAndForthRF rf(2);
  std::ostringstream out;
  rf.printParameters(out, "# ");
  EXPECT_EQ(out.str(),
            "# Internal: \n"
            "#   thresholdHeightDirect=1.5, radiusOutlierRemoval=2, maxNumNeighborsForRemoval=2\n"
            "# Public: \n"
            "#   thresholdHeightUnambiguousSP=96 (thresholdHeightUnambiguous=6), "
            "maximalGapLength=10, maximalAntiGapLength=1, minimalChainLength=10, "
            "useChainLengths=1\n"
            "#   chainWinsType=1 (Longer chain wins), thresholdFactorLengthWins=2, "
            "deleteLoosingChains=0\n"
            "#   useRunningSlope=0\n"
            "#   useTrackingForUniques=0\n"
            "#   useOptimalLLTRangeForUniques=0\n");
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
