// Candidate prefilter: the intensity and thickness windows, border removal, the per-column
// limit, preset parameters, the listing line and the parameter set.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_preFilterPCOG.h"

namespace zq {
namespace algorithmics {
namespace {

using List = std::vector<ZQDataCOG>;

// The arguments run column, row, thickness, intensity. cogSP follows from the row, 40 giving 40 *
// 16 + 8 = 648, so two candidates made from the same arguments compare equal.
ZQDataCOG cog(uint32_t posX, int32_t posY, uint32_t llt, uint32_t intensity) {
  ZQDataCOG c;
  c.llt = llt;
  c.posX = posX;
  c.posY = posY;
  c.cogSP = posY * 16 + 8;
  c.intensity = intensity;
  return c;
}

std::string printed(const ZQPrefilterPCOG& filter) {
  std::ostringstream out;
  filter.print(out, "> ");
  return out.str();
}

TEST(PrefilterPCOG, WindowsAreInclusiveAndHalvedForVerticalSubsampling) {
  struct Case {
    uint32_t llt, intensity;
    bool passes, passesSubsampled;
  };
  // The default windows are 1 to 65535 for intensity and 3 to 255 for thickness. Subsampling
  // halves the thickness limits as integers, 3 / 2 = 1 and 255 / 2 = 127, and leaves the intensity
  // window alone. Thickness 2 therefore passes only when subsampled, and 128 only when not.
  const Case cases[] = {
      {2, 100, false, true},    {3, 100, true, true},      {3, 0, false, false},
      {3, 1, true, true},       {255, 65535, true, false}, {255, 65536, false, false},
      {256, 100, false, false}, {0, 100, false, false},    {1, 100, false, true},
      {127, 100, true, true},   {128, 100, true, false},
  };
  const ZQPrefilterPCOG filter;
  for (const Case& c : cases) {
    const List in = {cog(5, 40, c.llt, c.intensity)};
    List out;
    filter.filterPCOGs(in, false, out);
    EXPECT_EQ(out.size(), c.passes ? 1u : 0u) << c.llt << "/" << c.intensity;
    // The same output list is used again without clearing it, so the filter has to replace the
    // earlier result rather than append to it.
    filter.filterPCOGs(in, true, out);
    EXPECT_EQ(out.size(), c.passesSubsampled ? 1u : 0u) << c.llt << "/" << c.intensity;
    for (const bool subsampled : {false, true}) {
      List inPlace = in;
      filter.filterPCOGsInPlace(inPlace, subsampled);
      EXPECT_EQ(inPlace.size(), (subsampled ? c.passesSubsampled : c.passes) ? 1u : 0u)
          << c.llt << "/" << c.intensity << " in place";
    }
  }

  // Without the per-column limit the input order is kept, in place as well; a list that held
  // a longer profile before holds exactly the kept ones afterwards.
  const List in = {cog(3, 9, 4, 10), cog(1, 2, 4, 10), cog(1, 1, 2, 10),
                   cog(0, 5, 4, 10), cog(0, 6, 4, 0),  cog(2, 7, 4, 10)};
  // The third candidate falls to its thickness of 2 and the fifth to its intensity of 0. The
  // columns of the rest read 3, 1, 0, 2, which shows that nothing was sorted.
  const List kept = {in[0], in[1], in[3], in[5]};
  List out(9, cog(7, 7, 7, 7));
  filter.filterPCOGs(in, false, out);
  EXPECT_EQ(out, kept);
  List inPlace = in;
  filter.filterPCOGsInPlace(inPlace, false);
  EXPECT_EQ(inPlace, kept);
  // Switched off, the filter keeps even the two candidates that were dropped above.
  ZQPrefilterPCOG off;
  ASSERT_TRUE(off.setParameterFromXML("UsePrefilter", "0"));
  inPlace = in;
  off.filterPCOGsInPlace(inPlace, false);
  EXPECT_EQ(inPlace, in);
}

// The in-place and the in-range forms against the copying one; the range's scratch is carried
// over from longer and shorter profiles, and what keeps everything is read where it lies.
TEST(PrefilterPCOG, InPlaceAndInRangeKeepWhatTheCopyKeepsForAnyWindow) {
  // A fixed seed, so that a failing round comes up again under the same number when the test is
  // repeated with the same library.
  std::mt19937 random(11);
  List scratch;
  // Both ends are included, so pick(0, 15) == 0 is true about once in 16 draws.
  const auto pick = [&](uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
  };
  for (int round = 0; round < 400; ++round) {
    ZQPrefilterPCOG filter;
    // Windows of every kind, empty ones (minimum above maximum) and the extremes included.
    ASSERT_TRUE(filter.setParameterFromXML("PrefilterMinIntensity", std::to_string(pick(0, 900))));
    ASSERT_TRUE(filter.setParameterFromXML("PrefilterMaxIntensity", std::to_string(pick(0, 1000))));
    ASSERT_TRUE(filter.setParameterFromXML("PrefilterMinLLT", std::to_string(pick(0, 12))));
    ASSERT_TRUE(filter.setParameterFromXML("PrefilterMaxLLT", std::to_string(pick(0, 14))));
    if (pick(0, 15) == 0) {
      ASSERT_TRUE(filter.setParameterFromXML("UsePrefilter", "0"));
    }
    // Zero is among the lengths, so empty profiles are covered too.
    List in(pick(0, 40));
    for (ZQDataCOG& c : in) {
      c = cog(pick(0, 9), int32_t(pick(0, 100)), pick(0, 16), pick(0, 1100));
      // About one candidate in 21 gets an intensity at the very end of the unsigned range. A
      // comparison made on signed numbers would take 0xFFFFFFFF for a negative value.
      if (pick(0, 20) == 0) c.intensity = pick(0, 1) == 0 ? 0u : 0xFFFFFFFFu;
    }
    for (const bool subsampled : {false, true}) {
      List copied;
      // The copying form gives the reference that the other two are measured against.
      filter.filterPCOGs(in, subsampled, copied);
      List inPlace = in;
      filter.filterPCOGsInPlace(inPlace, subsampled);
      ASSERT_EQ(inPlace, copied) << "round " << round;
      size_t kept = 0;
      // The result points either into the input or into scratch and owns nothing. It has to be
      // used before scratch goes into the next call or the input changes.
      const ZQDataCOG* const range =
          filter.filterPCOGs(in.data(), in.size(), subsampled, scratch, kept);
      ASSERT_EQ(List(range, range + kept), copied) << "round " << round << " in range";
      // When nothing is dropped, the filter must hand back the input's own pointer instead of a
      // copy.
      if (kept == in.size()) {
        EXPECT_EQ(range, in.data()) << "round " << round;
      }
    }
  }
}

// Long profiles where everything stays but one candidate, just outside one edge of a window,
// at any place: what is read in blocks finds it as the one at a time does.
TEST(PrefilterPCOG, OneDroppedCandidateIsFoundAnywhereInALongProfile) {
  // The constructor takes the switch, then the intensity window, then the thickness window: here
  // 100 to 900 and 5 to 9.
  ZQPrefilterPCOG filter(true, 100, 900, 5, 9);
  const List all = [] {
    List in;
    // All 37 candidates are inside: thickness cycles through 5 to 9, and intensity climbs from 100
    // to 100 + 20 * 36 = 820. As 37 is prime, blocks of any size from 2 to 36 leave a remainder,
    // so the tail after the last full block is tested as well.
    for (uint32_t i = 0; i < 37; ++i) in.push_back(cog(i, 10, 5 + i % 5, 100 + 20 * i));
    return in;
  }();
  // The pointer to member lets one loop change either the intensity or the thickness of a
  // candidate.
  struct SEdge {
    uint32_t ZQDataCOG::*field;
    uint32_t value;
  };
  // Each value lies one step outside its limit, which a wrongly inclusive or exclusive comparison
  // would get wrong.
  const SEdge edges[] = {{&ZQDataCOG::intensity, 99},
                         {&ZQDataCOG::intensity, 901},
                         {&ZQDataCOG::llt, 4},
                         {&ZQDataCOG::llt, 10}};
  List scratch;
  for (size_t at = 0; at < all.size(); ++at) {
    for (const SEdge& edge : edges) {
      List in = all;
      in[at].*edge.field = edge.value;
      // The expected list is made by erasing the changed candidate, so it does not depend on any
      // form of the filter.
      List expected = all;
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
      size_t kept = 0;
      const ZQDataCOG* const range = filter.filterPCOGs(in.data(), in.size(), false, scratch, kept);
      EXPECT_EQ(List(range, range + kept), expected) << at << " " << edge.value;
      // Comes last because it changes the very list that the range form has read.
      filter.filterPCOGsInPlace(in, false);
      EXPECT_EQ(in, expected) << at << " " << edge.value << " in place";
    }
  }
  size_t kept = 0;
  EXPECT_EQ(filter.filterPCOGs(all.data(), all.size(), false, scratch, kept), all.data());
  EXPECT_EQ(kept, all.size());
}

// Candidates whose noted ranges end at a window's edge are not read; one past any edge is
// found as without the ranges (vertical subsampling halving the thickness window).
TEST(PrefilterPCOG, NotedRangesSkipOnlyWhatTheWindowsHold) {
  const ZQPrefilterPCOG filter(true, 100, 900, 6, 20);
  struct SCase {
    uint32_t minLLT, maxLLT, minIntensity, maxIntensity;
    bool subsampled;
  };
  // The first row lies exactly on the limits 6 to 20 and 100 to 900, and the next four each go one
  // past a single limit. Halved, the thickness window is 3 to 10, so 3 and 10 just fit while 2, 11
  // and 20 do not.
  const SCase cases[] = {
      {6, 20, 100, 900, false}, {5, 20, 100, 900, false}, {6, 21, 100, 900, false},
      {6, 20, 99, 900, false},  {6, 20, 100, 901, false}, {3, 10, 100, 900, true},
      {2, 10, 100, 900, true},  {3, 11, 100, 900, true},  {6, 20, 100, 900, true},
  };
  List scratch;
  for (const SCase& c : cases) {
    // The extremes in two candidates among others inside, the rest between.
    List in;
    // Thickness 10 and intensity 500 lie inside both the full and the halved window, so only the
    // candidates at 3 and 17 can be dropped.
    for (uint32_t i = 0; i < 21; ++i) in.push_back(cog(i, 10, 10, 500));
    in[3].llt = c.minLLT;
    in[3].intensity = c.maxIntensity;
    in[17].llt = c.maxLLT;
    in[17].intensity = c.minIntensity;
    // The thickness pair comes first here, while the filter's constructor takes the intensity pair
    // first. The ranges must truly cover the candidates, because the filter may rely on them
    // without reading the list.
    const ZQCandidateRanges ranges{c.minLLT, c.maxLLT, c.minIntensity, c.maxIntensity};
    List expected;
    filter.filterPCOGs(in, c.subsampled, expected);
    size_t kept = 0;
    const ZQDataCOG* const range =
        filter.filterPCOGs(in.data(), in.size(), ranges, c.subsampled, scratch, kept);
    EXPECT_EQ(List(range, range + kept), expected)
        << c.minLLT << "-" << c.maxLLT << " " << c.minIntensity << "-" << c.maxIntensity << " "
        << c.subsampled;
  }
  // What the ranges of no candidates say, and of anything: nothing read, or all of it.
  size_t kept = 1;
  // With no candidates a null input is accepted and comes back as it is. The count started at 1,
  // so the zero shows that it was written.
  EXPECT_EQ(filter.filterPCOGs(nullptr, 0, ZQCandidateRanges::none(), false, scratch, kept),
            nullptr);
  EXPECT_EQ(kept, 0u);
  const List dropped = {cog(0, 1, 2, 3)};
  // Default ranges promise nothing, so the candidate has to be read. It fails both windows with
  // thickness 2 and intensity 3, and since something was dropped, the result is not the input
  // pointer.
  EXPECT_NE(filter.filterPCOGs(dropped.data(), 1, ZQCandidateRanges(), false, scratch, kept),
            dropped.data());
  EXPECT_EQ(kept, 0u);
}

// The form the COG filter operator calls, on its own: the halved window of vertical subsampling
// (default 1 to 127) whether the noted ranges say every candidate is inside or tell nothing.
TEST(PrefilterPCOG, TheFormWithRangesHalvesTheThicknessWindowUnderVerticalSubsampling) {
  struct SCase {
    uint32_t llt;
    bool passes, passesSubsampled;
  };
  // Thickness 1 and 2 pass only with subsampling, 128 and 255 only without it, and 3 to 127 either
  // way. The values sit on both sides of each limit.
  const SCase cases[] = {{0, false, false},  {1, false, true},   {2, false, true},
                         {3, true, true},    {127, true, true},  {128, true, false},
                         {255, true, false}, {256, false, false}};
  const ZQPrefilterPCOG filter;
  List scratch;
  for (const SCase& c : cases) {
    for (const bool subsampled : {false, true}) {
      const bool passes = subsampled ? c.passesSubsampled : c.passes;
      // Alone with its exact range, and among others inside the window with no range noted.
      const List alone = {cog(5, 40, c.llt, 100)};
      // With the smallest and largest value equal, the range alone settles whether the candidate
      // is inside.
      const ZQCandidateRanges exact{c.llt, c.llt, 100, 100};
      size_t kept = 9;
      filter.filterPCOGs(alone.data(), alone.size(), exact, subsampled, scratch, kept);
      EXPECT_EQ(kept, passes ? 1u : 0u) << c.llt << (subsampled ? " subsampled" : "");
      // Both neighbours have thickness 10, inside either window, so the middle candidate is the
      // only one in question and the expected list shows whether the others kept their order.
      const List among = {cog(4, 40, 10, 100), alone[0], cog(6, 40, 10, 100)};
      const ZQDataCOG* const out = filter.filterPCOGs(
          among.data(), among.size(), ZQCandidateRanges(), subsampled, scratch, kept);
      const List expected = passes ? among : List{among[0], among[2]};
      EXPECT_EQ(List(out, out + kept), expected) << c.llt << (subsampled ? " subsampled" : "");
    }
  }
}

TEST(PrefilterPCOG, BorderCandidatesAreRemovedBelowTheImageHeight) {
  struct Case {
    int32_t posY;
    uint32_t llt;
    bool subsampled, passes;
  };
  // A candidate stays when its row plus its thickness is below the image height: 89 + 10 = 99
  // passes and 90 + 10 = 100 does not. Subsampling doubles the sum, so 2 * (39 + 10) = 98 still
  // passes. Row 0 is removed whatever the sum.
  const Case cases[] = {
      {0, 10, false, false}, {90, 10, false, false},
      {89, 10, false, true}, {40, 10, true, false},  // 2 x (10 + 40) = 100 is not below 100
      {39, 10, true, true},
  };
  const ZQPrefilterPCOG filter;
  for (const Case& c : cases) {
    List out;
    // After the list come the border switch, the per-column limit (0 means none), the image height
    // and the subsampling flag.
    filter.filterPCOGs({cog(0, c.posY, c.llt, 100)}, true, 0, 100, c.subsampled, out);
    EXPECT_EQ(out.size(), c.passes ? 1u : 0u) << c.posY << "/" << c.llt << "/" << c.subsampled;
  }
}

TEST(PrefilterPCOG, PerColumnLimitKeepsTheBrightestInColumnAndRowOrder) {
  const ZQPrefilterPCOG filter;
  // Column 0 holds intensities 20, 70, 10 and column 2 holds 50, 90, 80. A limit of 1 keeps 70 and
  // 90. A limit of 2 adds 20 and 80, and the result is sorted by column and then by row, no longer
  // in input or brightness order.
  const List in = {cog(2, 30, 4, 50), cog(0, 10, 4, 20), cog(2, 10, 4, 90),
                   cog(0, 50, 4, 70), cog(2, 20, 4, 80), cog(0, 30, 4, 10)};
  List out;
  filter.filterPCOGs(in, false, 1, 0, false, out);
  EXPECT_EQ(out, (List{cog(0, 50, 4, 70), cog(2, 10, 4, 90)}));
  filter.filterPCOGs(in, false, 2, 0, false, out);
  EXPECT_EQ(out,
            (List{cog(0, 10, 4, 20), cog(0, 50, 4, 70), cog(2, 10, 4, 90), cog(2, 20, 4, 80)}));
  // The windows still apply when there is a limit: thickness 1 is below 3, and the four candidates
  // of the previous call must be gone from the list.
  filter.filterPCOGs({cog(1, 1, 1, 1)}, false, 1, 0, false, out);
  EXPECT_TRUE(out.empty());

  // Switched off, everything passes untouched: no windows, no border test, no limit.
  ZQPrefilterPCOG off;
  ASSERT_TRUE(off.setParameterFromXML("UsePrefilter", "0"));
  // With the filter on, this list would lose candidates to each rule: the first fails on row 0,
  // thickness and intensity, the others lie beyond an image height of 10, and all four share
  // column 2 against a limit of 2.
  const List raw = {cog(2, 0, 1, 0), in[0], in[2], in[4]};
  off.filterPCOGs(raw, true, 2, 10, false, out);
  EXPECT_EQ(out, raw);
}

TEST(PrefilterPCOG, ConstructorLimitsAndPresetParametersDoNot) {
  EXPECT_EQ(printed(ZQPrefilterPCOG()),
            "> usePrefilter=1, minIntensity=1, maxIntensity=65535, minLlt=3, maxLlt=255\n");
  // The constructor pulls 70000 down to 65535, thickness 1 up to 3 and 300 down to 255, while a
  // minimum intensity of 0 stays 0.
  ZQPrefilterPCOG filter(true, 0, 70000, 1, 300);
  EXPECT_EQ(printed(filter),
            "> usePrefilter=1, minIntensity=0, maxIntensity=65535, minLlt=3, maxLlt=255\n");

  struct Case {
    const char* name;
    const char* value;
    bool known;
    const char* after;
  };
  // The rows build on each other, since one filter takes them all and each expected listing
  // carries the earlier settings; reordering them would break the texts. Preset values are not
  // limited (300 stays 300), "12abc" is read as 12, any non-zero number switches the filter on,
  // and an unknown or differently capitalised name answers false and changes nothing.
  const Case cases[] = {
      {"PrefilterMaxLLT", "300", true,
       "usePrefilter=1, minIntensity=0, maxIntensity=65535, "
       "minLlt=3, maxLlt=300"},
      {"PrefilterMinLLT", "1", true,
       "usePrefilter=1, minIntensity=0, maxIntensity=65535, "
       "minLlt=1, maxLlt=300"},
      {"PrefilterMinIntensity", "900", true,
       "usePrefilter=1, minIntensity=900, "
       "maxIntensity=65535, minLlt=1, maxLlt=300"},
      {"PrefilterMaxIntensity", "12abc", true,
       "usePrefilter=1, minIntensity=900, "
       "maxIntensity=12, minLlt=1, maxLlt=300"},
      {"UsePrefilter", "0", true,
       "usePrefilter=0, minIntensity=900, maxIntensity=12, "
       "minLlt=1, maxLlt=300"},
      {"UsePrefilter", "2", true,
       "usePrefilter=1, minIntensity=900, maxIntensity=12, "
       "minLlt=1, maxLlt=300"},
      {"FilterMode", "1", false,
       "usePrefilter=1, minIntensity=900, maxIntensity=12, "
       "minLlt=1, maxLlt=300"},
      {"usePrefilter", "0", false,
       "usePrefilter=1, minIntensity=900, maxIntensity=12, "
       "minLlt=1, maxLlt=300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter.setParameterFromXML(c.name, c.value), c.known) << c.name;
    EXPECT_EQ(printed(filter), std::string("> ") + c.after + "\n") << c.name << "=" << c.value;
  }
  // An unknown name is answered with false, but an unreadable or too large number throws, so a
  // caller passing on preset text has to be ready for both.
  EXPECT_THROW(filter.setParameterFromXML("PrefilterMinLLT", "abc"), std::invalid_argument);
  EXPECT_THROW(filter.setParameterFromXML("PrefilterMinLLT", "99999999999"), std::out_of_range);
}

TEST(PrefilterPCOG, ParameterSetDescribesTheFiveWindowsInOneGroup) {
  // The values differ from the defaults and from one another, so a descriptor filled from the
  // wrong window would show.
  ZQPrefilterPCOG filter(false, 7, 900, 4, 20);
  const ParameterSet set = filter.getParameterSet();
  ASSERT_EQ(set.groupNames, (std::vector<std::string>{"FPGA pCOG pre-filter"}));
  struct Row {
    const char* tag;
    ParameterProperty::DataType type;
    const char *value, *label, *tooltip, *min, *max;
  };
  // The limits are the fixed ones that the constructor applies as well, not the filter's current
  // values. The order of the rows is part of the check, since they are compared by index.
  const Row rows[] = {
      {"UsePrefilter", ParameterProperty::eBool, "0", "Use pCOG pre-filter",
       "Use pCOG pre-filter of FPGA", "", ""},
      {"PrefilterMinIntensity", ParameterProperty::eInt32, "7", "Minimum Intensity",
       "Minimum Intensity", "1", "65535"},
      {"PrefilterMaxIntensity", ParameterProperty::eInt32, "900", "Maximum Intensity",
       "Maximum Intensity", "1", "65535"},
      {"PrefilterMinLLT", ParameterProperty::eInt32, "4", "Minimum Laser Line Thickness",
       "Minimum Laser Line Thickness", "3", "255"},
      {"PrefilterMaxLLT", ParameterProperty::eInt32, "20", "Maximum Laser Line Thickness",
       "Maximum Laser Line Thickness", "3", "255"},
  };
  // Must stop the test on a mismatch, because the loop indexes the parameters by the number of
  // rows.
  ASSERT_EQ(set.parameters.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const ParameterProperty& p = set.parameters[i];
    EXPECT_EQ(p.xmlTag, rows[i].tag);
    EXPECT_EQ(p.type, rows[i].type) << rows[i].tag;
    EXPECT_EQ(p.value, rows[i].value) << rows[i].tag;
    EXPECT_EQ(p.label, rows[i].label) << rows[i].tag;
    EXPECT_EQ(p.tooltip, rows[i].tooltip) << rows[i].tag;
    EXPECT_EQ(p.valueMin, rows[i].min) << rows[i].tag;
    EXPECT_EQ(p.valueMax, rows[i].max) << rows[i].tag;
    EXPECT_EQ(p.groupID, 0) << rows[i].tag;
    EXPECT_TRUE(p.enumLabels.empty() && p.isEditable && p.isVisible) << rows[i].tag;
  }
  ZQPrefilterPCOG on;
  EXPECT_EQ(on.getParameterSet().parameters[0].value, "1");
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
