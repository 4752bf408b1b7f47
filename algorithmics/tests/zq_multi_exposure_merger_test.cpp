// Multi-exposure merger: overlap rule, merging by ascending exposure, selection back to the
// current profile, the cycle of levels, and the fast variants against the reference ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "zq/algorithmics/zq_multiExposureMerger.h"
#include "zq_test_cogs.h"

namespace zq {
namespace algorithmics {
namespace {

using List = std::vector<ZQDataCOG>;

ZQMultiExposureMerger mergerOf(const std::vector<double>& times, unsigned width) {
  ZQMultiExposureMerger merger;
  merger.setWidth(width);
  merger.setExposureLevels(times);
  merger.resetMerger();
  return merger;
}

TEST(MultiExposureMerger, OverlapFollowsHalfThicknessExtents) {
  struct Case {
    ZQDataCOG a, b;
    bool overlap;
  };
  const Case cases[] = {
      {cog(0, 100, 4), cog(0, 164, 4), true},  // ends touch: 132 = 132
      {cog(0, 100, 4), cog(0, 165, 4), false},
      {cog(0, 164, 4), cog(0, 100, 4), true},   // symmetric
      {cog(0, 100, 4), cog(1, 100, 4), false},  // other column
      {cog(0, 100, 1), cog(0, 100, 1), true},   // h = 0 only at equal centres
      {cog(0, 100, 1), cog(0, 101, 1), false},
      {cog(0, 100, 5), cog(0, 164, 5), true},  // 5 / 2 = 2 as for 4
      {cog(0, 100, 5), cog(0, 165, 5), false},
      {cog(0, 8, 10), cog(0, -40, 2), true},  // extent below row 0 compares signed
      {cog(0, 8, 10), cog(0, 130, 2), false},
  };
  ZQMultiExposureMerger merger;
  for (const Case& c : cases) {
    EXPECT_EQ(merger.checkOverlap(c.a, c.b), c.overlap)
        << c.a.cogSP << "/" << c.a.llt << " vs " << c.b.cogSP << "/" << c.b.llt;
  }
}

TEST(MultiExposureMerger, ShorterExposureWinsWhereCandidatesOverlap) {
  // Level 0 is exposed 100, level 1 is exposed 50.
  ZQMultiExposureMerger merger = mergerOf({100, 50}, 4);
  const List long0 = {cog(0, 100), cog(1, 500), cog(2, 800)};
  const List short1 = {cog(0, 110, 4, 50), cog(1, 900, 4, 50), cog(3, 300, 4, 50)};
  List merged, out;
  merger.mergePCOGs(long0, merged);
  EXPECT_EQ(merged, long0);  // the other level is not stored yet
  merger.selectPCOGs(merged, out);
  merger.mergePCOGs(short1, merged);
  EXPECT_EQ(merged, (List{short1[0], long0[1], short1[1], long0[2], short1[2]}));

  // Two candidates of one level overlapping in a column: the first in list order stays.
  ZQMultiExposureMerger single = mergerOf({10}, 2);
  single.mergePCOGs({cog(1, 300, 4, 7), cog(1, 310, 4, 9), cog(1, 600)}, merged);
  EXPECT_EQ(merged, (List{cog(1, 300, 4, 7), cog(1, 600)}));

  // Width 0 stores the profile but merges nothing; columns beyond the width are dropped.
  ZQMultiExposureMerger narrow = mergerOf({10}, 0);
  narrow.mergePCOGs(long0, merged);
  EXPECT_TRUE(merged.empty());
  narrow.setWidth(2);
  narrow.mergePCOGs(long0, merged);
  EXPECT_EQ(merged, (List{long0[0], long0[1]}));
}

TEST(MultiExposureMerger, ExposureOrderIsStableByTime) {
  // Times 200, 50, 100 (and a tie 50) merge levels in the order 1, 3, 2, 0: the first level in
  // that order claims the overlapping column.
  ZQMultiExposureMerger merger = mergerOf({200, 50, 100, 50}, 1);
  List merged, out;
  for (uint32_t level = 0; level < 4; ++level) {
    merger.mergePCOGs({cog(0, 100, 4, 10 + level)}, merged);
    merger.selectPCOGs(merged, out);
  }
  merger.mergePCOGs({cog(0, 100, 4, 10)}, merged);
  EXPECT_EQ(merged, (List{cog(0, 100, 4, 11)}));
}

TEST(MultiExposureMerger, SelectionKeepsOnlyTheCurrentProfilesCandidates) {
  ZQMultiExposureMerger merger = mergerOf({50, 100}, 4);
  List merged, out;
  merger.mergePCOGs({cog(0, 100), cog(1, 200)}, merged);
  merger.selectPCOGs(merged, out);
  // Current profile at level 1: column 0 has its own candidate, column 1 only the other
  // level's, column 2 a differing copy, column 3 nothing at all.
  const List current = {cog(0, 400), cog(2, 300, 4, 60)};
  merger.mergePCOGs(current, merged);
  const List filtered = {cog(0, 400), cog(1, 200), cog(2, 300, 4, 61), cog(3, 50), none(4)};
  List slowOut;
  ZQMultiExposureMerger copy = merger;
  merger.selectPCOGs(filtered, out);
  EXPECT_EQ(out, (List{cog(0, 400), none(1), none(2), none(3), none(4)}));
  copy.selectPCOGsSlow(filtered, slowOut);
  EXPECT_EQ(slowOut, out);
  EXPECT_EQ(copy.getMergeIndex(), merger.getMergeIndex());
}

TEST(MultiExposureMerger, SelectionReferenceIsTheProfilePassedInForAnyTimeOrder) {
  // Descending times: the profile merged at index 0 is the long one, and selection still cuts
  // back to it rather than to the level that is shortest.
  ZQMultiExposureMerger merger = mergerOf({300, 100}, 2);
  List merged, out;
  merger.mergePCOGs({cog(0, 100), cog(1, 500)}, merged);
  merger.selectPCOGs(merged, out);
  EXPECT_EQ(out, merged);
  // A filter's picks, one per column, from the merged view of both levels.
  const List picks = {cog(0, 100), cog(1, 500)};
  merger.mergePCOGs({cog(0, 900)}, merged);
  merger.selectPCOGs({cog(0, 900), cog(1, 500)}, out);
  EXPECT_EQ(out, (List{cog(0, 900), none(1)}));
  merger.mergePCOGs(picks, merged);
  merger.selectPCOGs(picks, out);
  EXPECT_EQ(out, picks);
}

TEST(MultiExposureMerger, MergeIndexCyclesAndResetClears) {
  ZQMultiExposureMerger merger = mergerOf({10, 20, 30}, 2);
  List merged, out;
  std::vector<unsigned> seen;
  for (int i = 0; i < 4; ++i) {
    seen.push_back(merger.getMergeIndex());
    merger.mergePCOGs({cog(0, 100 + 200 * i)}, merged);
    merger.selectPCOGs(merged, out);
  }
  EXPECT_EQ(seen, (std::vector<unsigned>{0, 1, 2, 0}));
  EXPECT_EQ(merged.size(), 3u);
  merger.resetMerger();
  EXPECT_EQ(merger.getMergeIndex(), 0u);
  merger.mergePCOGs({cog(1, 100)}, merged);
  EXPECT_EQ(merged, (List{cog(1, 100)}));

  // Fewer levels than the index: the cycle restarts instead of reading past the lists.
  merger.mergePCOGs({cog(0, 1)}, merged);
  merger.selectPCOGs(merged, out);
  merger.mergePCOGs({cog(0, 2)}, merged);
  merger.selectPCOGs(merged, out);
  merger.setExposureLevels({10});
  merger.mergePCOGs({cog(0, 3)}, merged);
  EXPECT_EQ(merged, (List{cog(0, 3)}));
  merger.selectPCOGs(merged, out);
  EXPECT_EQ(merger.getMergeIndex(), 0u);

  // No levels at all: the profile passes through.
  ZQMultiExposureMerger bare;
  bare.setWidth(2);
  bare.mergePCOGs({cog(0, 3)}, merged);
  bare.selectPCOGs(merged, out);
  EXPECT_EQ(out, (List{cog(0, 3)}));
}

TEST(MultiExposureMerger, FastVariantsMatchReferenceOnRandomProfiles) {
  std::mt19937 random(48);
  uint32_t serial = 0;  // unique intensities: no ties left to the sort
  const unsigned width = 64;
  const std::vector<double> times = {200, 50, 100};
  ZQMultiExposureMerger fast = mergerOf(times, width);
  ZQMultiExposureMerger slow = mergerOf(times, width);
  for (int profile = 0; profile < 60; ++profile) {
    List in;
    for (uint32_t x = 0; x < width; ++x) {
      const int n = static_cast<int>(random() % 4);
      List column;
      for (int i = 0; i < n; ++i) {
        column.push_back(
            cog(x, static_cast<int32_t>(random() % 2000), 1 + random() % 12, ++serial));
      }
      std::sort(column.begin(), column.end());
      in.insert(in.end(), column.begin(), column.end());
    }
    List fastMerged, slowMerged, fastOut, slowOut;
    fast.mergePCOGs(in, fastMerged);
    slow.mergePCOGsSlow(in, slowMerged);
    ASSERT_EQ(fastMerged, slowMerged) << "profile " << profile;
    // A filter's pick: the first merged candidate of every column.
    List picked;
    for (uint32_t x = 0; x < width; ++x) {
      auto it = std::find_if(fastMerged.begin(), fastMerged.end(),
                             [&](const ZQDataCOG& c) { return c.posX == x; });
      picked.push_back(it == fastMerged.end() ? none(x) : *it);
    }
    fast.selectPCOGs(picked, fastOut);
    slow.selectPCOGsSlow(picked, slowOut);
    ASSERT_EQ(fastOut, slowOut) << "profile " << profile;
  }
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
