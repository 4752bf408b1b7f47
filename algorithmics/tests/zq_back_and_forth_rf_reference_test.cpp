// The back-and-forth filter agrees with its first implementation (the reference) on random
// profiles and parameters: output, return code, every column record and the tracking state,
// across consecutive profiles and width changes.

#include "zq_back_and_forth_rf_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_backAndForthRF.h"

namespace zq {
namespace algorithmics {
namespace {

using TRandom = std::mt19937;

int pick(TRandom& random, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(random);
}
bool chance(TRandom& random, int percent) { return pick(random, 0, 99) < percent; }

// Mostly plausible values, sometimes the extremes and the inconsistent ones.
void setRandomParameters(TRandom& random, ZQBackAndForthRF& filter) {
  const auto some = [&](int lo, int hi, const std::vector<int>& extremes) {
    if (!extremes.empty() && chance(random, 4))
      return extremes[size_t(pick(random, 0, int(extremes.size()) - 1))];
    return pick(random, lo, hi);
  };
  const auto set = [&](const char* key, long long value) {
    ASSERT_TRUE(filter.setParameter(key, std::to_string(value))) << key << " " << value;
  };
  set("FilterMode", pick(random, 0, 4));
  set("ThresholdHeightUnambiguousSP", some(0, 300, {-1, INT_MAX, INT_MIN}));
  set("MaximalGapLength", some(0, 12, {-1, 1000, INT_MAX}));
  set("MaximalAntiGapLength", some(0, 3, {-1, 1000, INT_MAX}));
  set("UseChainLengths", pick(random, 0, 3) != 0);
  set("MinimalChainLength", some(0, 20, {-1, INT_MAX}));
  set("ChainWinsType", pick(random, 0, 4));
  ASSERT_TRUE(
      filter.setParameter("ThresholdFactorLengthWins", std::to_string(pick(random, 0, 40) / 10.0)));
  set("DeleteLoosingChains", chance(random, 30));
  set("UseRunningSlope", chance(random, 40));
  set("MaximalRunningSlopeSP", some(0, 80, {-1, INT_MAX, INT_MIN}));
  set("UseTrackingForUniques", chance(random, 40));
  set("TrackingMaxProfileDistance", some(0, 6, {-1}));
  set("TrackingHeightUnambiguousSP", some(0, 400, {-1, INT_MAX}));
  set("TrackingProfileDistanceFactorSP", some(0, 40, {-1, INT_MAX}));
  set("UseOptimalLLTRangeForUniques", chance(random, 40));
  set("MinOptimalLLT", some(2, 8, {-1, 0}));
  set("MaxOptimalLLT", some(4, 12, {-1, 0}));
  // The score sums doubles: where they are kept in wider registers at the compiler's choice
  // (x87), the two implementations may round a near tie apart.
  set("UseScoreForUniques", FLT_EVAL_METHOD == 0 && chance(random, 25));
}

// A walking line with gaps, reflections and clutter, in column then row order; sometimes out of
// order or beyond the width, as no sensor should send. The count of candidates is drawn per
// column, or with runs for runs of up to 30 columns, mostly one or two as a sensor sends.
// Sometimes heights near both ends of their range, whose distances do not fit 32 signed bits.
std::vector<ZQDataCOG> randomProfile(TRandom& random, int width, bool runs = false) {
  std::vector<ZQDataCOG> cogs;
  const bool extremes = chance(random, 5);
  int line = pick(random, 500, 20000);
  const int spread = pick(random, 0, 3) == 0 ? 400 : 40;
  const int columns = width + (chance(random, 5) ? pick(random, 1, 3) : 0);
  int runCount = 0;
  int runLeft = 0;
  for (int x = 0; x < columns; ++x) {
    line += pick(random, -spread, spread);
    std::vector<ZQDataCOG> column;
    if (runs && runLeft == 0) {
      runCount = chance(random, 85) ? pick(random, 1, 2) : pick(random, 0, 3);
      runLeft = pick(random, 1, 30);
    }
    --runLeft;
    const int count =
        runs ? runCount : (chance(random, 15) ? 0 : pick(random, 1, chance(random, 30) ? 5 : 2));
    for (int i = 0; i < count; ++i) {
      ZQDataCOG c;
      c.posX = static_cast<uint32_t>(x);
      c.cogSP = i == 0 ? line
                       : (chance(random, 50) ? line + pick(random, -3000, 3000)
                                             : pick(random, -40000, 40000));
      if (chance(random, 10)) c.cogSP = line + pick(random, -30, 30);
      if (extremes && chance(random, 40)) {
        c.cogSP =
            chance(random, 50) ? INT_MAX - pick(random, 0, 50) : INT_MIN + pick(random, 0, 50);
      }
      c.posY = c.cogSP / 16 + (chance(random, 5) ? pick(random, -3, 3) : 0);
      c.llt = static_cast<uint32_t>(pick(random, 0, 14));
      c.intensity = static_cast<uint32_t>(pick(random, 0, 1000));
      column.push_back(c);
    }
    std::sort(column.begin(), column.end(),
              [](const ZQDataCOG& a, const ZQDataCOG& b) { return a.posY < b.posY; });
    cogs.insert(cogs.end(), column.begin(), column.end());
  }
  if (cogs.size() >= 2 && chance(random, 3)) {
    std::swap(cogs[size_t(pick(random, 0, int(cogs.size()) - 1))],
              cogs[size_t(pick(random, 0, int(cogs.size()) - 1))]);
  }
  return cogs;
}

void expectSameColumns(const std::vector<ZQBackAndForthRF::ColumnInfo>& ours,
                       const std::vector<ZQBackAndForthRF::ColumnInfo>& reference) {
  ASSERT_EQ(ours.size(), reference.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    const auto& a = ours[i];
    const auto& b = reference[i];
    ASSERT_EQ(std::vector<int>({a.count, a.lastIdx, a.IdxUniq, a.IdxBW, a.IdxFW, a.IdxChos, a.lenBW,
                                a.lenFW, a.slopeBW, a.slopeFW, a.chainID, int(a.isStart)}),
              std::vector<int>({b.count, b.lastIdx, b.IdxUniq, b.IdxBW, b.IdxFW, b.IdxChos, b.lenBW,
                                b.lenFW, b.slopeBW, b.slopeFW, b.chainID, int(b.isStart)}))
        << "column " << i;
  }
}

// Rounds of six consecutive profiles with fresh random parameters, which focus may narrow;
// returns the columns chosen.
template <typename TFocus>
int compareOnRandomProfiles(uint32_t seed, int rounds, TFocus&& focus, bool runs = false) {
  TRandom random(seed);
  const int widths[] = {0, 1, 2, 3, 4, 5, 8, 17, 40, 130, 2048};
  int chosen = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ZQBackAndForthRF ours(2);
    setRandomParameters(random, ours);
    focus(random, ours);
    ZQBackAndForthRFReference reference(2);
    reference.setParameters(ours.getParameters());
    reference.setMode(ours.getMode());
    // The same filter giving the chosen positions instead of the records.
    ZQBackAndForthRF positions = ours;
    int width = widths[size_t(pick(random, 0, round % (runs ? 4 : 50) == 0 ? 10 : 9))];
    ours.setWidth(width);
    reference.setWidth(width);
    positions.setWidth(width);
    for (int profile = 0; profile < 6; ++profile) {
      SCOPED_TRACE(testing::Message() << "profile " << profile << " width " << width);
      if (chance(random, 10)) {
        width = widths[size_t(pick(random, 0, 9))];
        ours.setWidth(width);
        reference.setWidth(width);
        positions.setWidth(width);
      }
      const std::vector<ZQDataCOG> in = randomProfile(random, width, runs);
      std::vector<ZQDataCOG> outOurs(size_t(pick(random, 0, 3)));
      std::vector<ZQDataCOG> outReference = outOurs;
      const int result = ours.computeProfile(in, outOurs);
      EXPECT_EQ(result, reference.computeProfile(in, outReference));
      EXPECT_EQ(outOurs, outReference);
      expectSameColumns(ours.getColumns(), reference.getColumns());
      EXPECT_EQ(ours.getTrackPrevCOG(), reference.getTrackPrevCOG());
      EXPECT_EQ(ours.getTrackProfileDist(), reference.getTrackProfileDist());
      std::vector<int32_t> chosenAt(size_t(pick(random, 0, 3)), 7);
      EXPECT_EQ(positions.computeChosen(in.data(), in.size(), chosenAt), result);
      EXPECT_EQ(chosenAt.size(), outOurs.size());
      for (size_t i = 0; i < std::min(chosenAt.size(), outOurs.size()); ++i) {
        ZQDataCOG expected;
        expected.posX = uint32_t(i);
        if (chosenAt[i] != -1) expected = in.at(size_t(chosenAt[i]));
        EXPECT_EQ(expected, outOurs[i]) << "column " << i;
        if (expected != outOurs[i]) break;
      }
      EXPECT_EQ(positions.getTrackPrevCOG(), ours.getTrackPrevCOG());
      EXPECT_EQ(positions.getTrackProfileDist(), ours.getTrackProfileDist());
      if (testing::Test::HasFailure()) return chosen;
      chosen += int(std::count_if(outOurs.begin(), outOurs.end(),
                                  [](const ZQDataCOG& c) { return c.llt != 0; }));
    }
  }
  return chosen;
}

TEST(BackAndForthRF, AgreesWithTheReferenceOnRandomProfiles) {
  const int chosen = compareOnRandomProfiles(20240611, 1500, [](TRandom&, ZQBackAndForthRF&) {});
  // The profiles are not all left empty: the passes had something to choose.
  EXPECT_GT(chosen, 10000);
}

// Columns of one or two candidates in long runs, the profile a sensor mostly sends, reach the
// ways the filter takes through many such columns at once, and their ends.
TEST(BackAndForthRF, AgreesWithTheReferenceOnRunsOfEqualColumns) {
  const int chosen = compareOnRandomProfiles(
      20240613, 600, [](TRandom&, ZQBackAndForthRF&) {}, true);
  EXPECT_GT(chosen, 10000);
}

// The deletion of losing chains depends on where chains agreed; chains compete only with both
// passes and their lengths.
TEST(BackAndForthRF, AgreesWithTheReferenceWhereLosingChainsAreDeleted) {
  const int chosen =
      compareOnRandomProfiles(20240612, 4000, [](TRandom& random, ZQBackAndForthRF& filter) {
        ASSERT_TRUE(filter.setParameter("FilterMode", "0"));
        ASSERT_TRUE(filter.setParameter("UseChainLengths", "1"));
        ASSERT_TRUE(filter.setParameter("DeleteLoosingChains", "1"));
        ASSERT_TRUE(filter.setParameter("ChainWinsType", std::to_string(pick(random, 1, 2))));
      });
  EXPECT_GT(chosen, 10000);
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
