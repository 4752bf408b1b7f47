#include "zq/algorithmics/zq_backAndForthRF.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <set>

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#endif

#include "zq/algorithmics/zq_algorithmicsCodes.h"

// The hot functions start on a cache line: their loops' speed does not move with the code
// placed before them (measured: up to a tenth of the candidate chain's time).
#define ZQ_HOT_LOOPS __attribute__((aligned(64)))

namespace zq {
namespace algorithmics {

namespace {

// Heights are compared in 64 bits so that extreme parameters cannot overflow.
int64_t heightDistance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The distance of two 32-bit heights, exact as unsigned.
uint32_t heightGap(int32_t a, int32_t b) {
  return a > b ? uint32_t(a) - uint32_t(b) : uint32_t(b) - uint32_t(a);
}

// The outlier test of radius 2 for the centres [first, last]: a unique goes when its two
// immediate neighbours do not both agree and at most maxAgreeing of the four do; a neighbour
// agrees when it has a unique less than the threshold away. The removals are noted in marks
// first and applied after, so that every test sees the uniques as they were. Written without
// branches on the data so that it compiles to vectors; a column without a unique has -1
// already, and the removal sets all bits of the index.
inline __attribute__((always_inline)) void markOutliersOfRadiusTwo(
    const int32_t* heights, int first, int last, uint32_t threshold, int maxAgreeing,
    int32_t* uniques, int32_t* marks) {
  for (int c = first; c <= last; ++c) {
    const int32_t height = heights[c];
    const auto agrees = [&](int n) {
      return int(uniques[n] >= 0) & int(heightGap(height, heights[n]) < threshold);
    };
    const int near = agrees(c + 1) + agrees(c - 1);
    const int agreeing = near + agrees(c + 2) + agrees(c - 2);
    marks[c] = -(int(near != 2) & int(agreeing <= maxAgreeing));
  }
  for (int c = first; c <= last; ++c) uniques[c] |= marks[c];
}

// Not for Windows: its compilers do not align the stack for 32-byte spills.
#if defined(__x86_64__) && !defined(_WIN32)
#define ZQ_FILTER_AVX2 1
__attribute__((target("avx2"))) inline void applyMarks(int32_t* uniques, __m256i marks) {
  auto* const at = reinterpret_cast<__m256i*>(uniques);
  _mm256_storeu_si256(at, _mm256_or_si256(_mm256_loadu_si256(at), marks));
}

// Whether the neighbours at offset n of the eight centres from c agree with their heights:
// a unique, and the distance as the larger less the smaller, compared unsigned by the sign
// bit flipped (the threshold's flipped already).
__attribute__((target("avx2"))) inline __m256i agreeingNeighbours(const int32_t* heights,
                                                                  const int32_t* uniques, int c,
                                                                  int n, __m256i height,
                                                                  __m256i flippedThreshold) {
  const __m256i other = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(heights + c + n));
  const __m256i unique = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(uniques + c + n));
  const __m256i gap =
      _mm256_sub_epi32(_mm256_max_epi32(height, other), _mm256_min_epi32(height, other));
  const __m256i near =
      _mm256_cmpgt_epi32(flippedThreshold, _mm256_xor_si256(gap, _mm256_set1_epi32(INT32_MIN)));
  return _mm256_andnot_si256(_mm256_srai_epi32(unique, 31), near);
}

// As markOutliersOfRadiusTwo, eight centres a step; the agreeing neighbours counted as masks
// (-1 each). A step's marks are applied after the next step's test, the last of the two uniques
// it reads of them; the rest of the centres by the portable steps, before the last marks.
ZQ_HOT_LOOPS __attribute__((target("avx2"))) void markOutliersAvx2(
    const int32_t* heights, int first, int last, uint32_t threshold, int maxAgreeing,
    int32_t* uniques, int32_t* marks) {
  const __m256i flippedThreshold = _mm256_set1_epi32(static_cast<int>(threshold ^ 0x80000000u));
  // Above -(maxAgreeing + 1) as a negative count: at most maxAgreeing agree.
  const __m256i fewest = _mm256_set1_epi32(-std::min(std::max(maxAgreeing, -1), 4) - 1);
  const __m256i both = _mm256_set1_epi32(-2);
  __m256i pending = _mm256_setzero_si256();
  int c = first;
  for (; c + 7 <= last; c += 8) {
    const __m256i height = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(heights + c));
    const __m256i near =
        _mm256_add_epi32(agreeingNeighbours(heights, uniques, c, 1, height, flippedThreshold),
                         agreeingNeighbours(heights, uniques, c, -1, height, flippedThreshold));
    const __m256i agreeing = _mm256_add_epi32(
        near,
        _mm256_add_epi32(agreeingNeighbours(heights, uniques, c, 2, height, flippedThreshold),
                         agreeingNeighbours(heights, uniques, c, -2, height, flippedThreshold)));
    const __m256i few = _mm256_cmpgt_epi32(agreeing, fewest);
    if (c > first) applyMarks(uniques + c - 8, pending);
    pending = _mm256_andnot_si256(_mm256_cmpeq_epi32(near, both), few);
  }
  markOutliersOfRadiusTwo(heights, c, last, threshold, maxAgreeing, uniques, marks);
  if (c > first) applyMarks(uniques + c - 8, pending);
}

bool hasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}

// The column set-up's blocks of eight columns ending at column c and candidate k (as the
// portable steps in the filter do): the blocks done while they fit. The candidates' fields are
// gathered at the record's stride; a span is the pair count, last index.
constexpr int sCogWords = sizeof(ZQDataCOG) / sizeof(int32_t);
static_assert(sizeof(ZQDataCOG) == 5 * sizeof(int32_t), "the records are gathered by word");

__attribute__((target("avx2"))) inline void storeSpans(int32_t* spans, __m256i counts,
                                                       __m256i lasts) {
  const __m256i low = _mm256_unpacklo_epi32(counts, lasts);
  const __m256i high = _mm256_unpackhi_epi32(counts, lasts);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(spans),
                      _mm256_permute2x128_si256(low, high, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(spans + 8),
                      _mm256_permute2x128_si256(low, high, 0x31));
}

ZQ_HOT_LOOPS __attribute__((target("avx2"))) int singleBlocksAvx2(const ZQDataCOG* cogs, int64_t k,
                                                                  int c, int32_t* spans,
                                                                  int32_t* uniques,
                                                                  int32_t* heights) {
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i stride = _mm256_mullo_epi32(steps, _mm256_set1_epi32(sCogWords));
  int blocks = 0;
  for (; c >= 7 && k >= 7; c -= 8, k -= 8, ++blocks) {
    const ZQDataCOG* const block = cogs + (k - 7);
    const __m256i columns =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(&block->posX), stride, 4);
    const __m256i expected = _mm256_add_epi32(_mm256_set1_epi32(c - 7), steps);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(columns, expected)) != -1) break;
    if (k >= 8 && block[-1].posX == static_cast<uint32_t>(c - 7)) break;
    const __m256i indices = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(k) - 7), steps);
    const __m256i cogSP = _mm256_i32gather_epi32(&block->cogSP, stride, 4);
    storeSpans(spans + 2 * (c - 7), _mm256_set1_epi32(1), indices);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uniques + (c - 7)), indices);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(heights + (c - 7)), cogSP);
  }
  return blocks;
}

// Without the thickness range a pair has no unique.
ZQ_HOT_LOOPS __attribute__((target("avx2"))) int pairBlocksAvx2(const ZQDataCOG* cogs, int64_t k,
                                                                int c, bool lltRange,
                                                                uint32_t minLLT, uint32_t lltSpan,
                                                                int32_t* spans, int32_t* uniques,
                                                                int32_t* heights) {
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i stride = _mm256_mullo_epi32(steps, _mm256_set1_epi32(2 * sCogWords));
  const __m256i minimum = _mm256_set1_epi32(static_cast<int>(minLLT));
  const __m256i span = _mm256_set1_epi32(static_cast<int>(lltSpan));
  int blocks = 0;
  for (; c >= 7 && k >= 15; c -= 8, k -= 16, ++blocks) {
    const ZQDataCOG* const block = cogs + (k - 15);
    const __m256i lowerColumns =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(&block[0].posX), stride, 4);
    const __m256i upperColumns =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(&block[1].posX), stride, 4);
    const __m256i expected = _mm256_add_epi32(_mm256_set1_epi32(c - 7), steps);
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(lowerColumns, expected),
                                          _mm256_cmpeq_epi32(upperColumns, expected));
    if (_mm256_movemask_epi8(same) != -1) break;
    if (k >= 16 && block[-1].posX == static_cast<uint32_t>(c - 7)) break;
    // The lower candidate's index, the upper one's (the last) one above.
    const __m256i lowers = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(k) - 15),
                                            _mm256_add_epi32(steps, steps));
    const __m256i lasts = _mm256_add_epi32(lowers, _mm256_set1_epi32(1));
    storeSpans(spans + 2 * (c - 7), _mm256_set1_epi32(2), lasts);
    __m256i unique = _mm256_set1_epi32(-1);
    __m256i height = _mm256_setzero_si256();
    if (lltRange) {
      const __m256i upperLLT = _mm256_sub_epi32(
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(&block[1].llt), stride, 4), minimum);
      const __m256i lowerLLT = _mm256_sub_epi32(
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(&block[0].llt), stride, 4), minimum);
      const __m256i upperFits = _mm256_cmpeq_epi32(_mm256_min_epu32(upperLLT, span), upperLLT);
      const __m256i lowerFits = _mm256_cmpeq_epi32(_mm256_min_epu32(lowerLLT, span), lowerLLT);
      const __m256i one = _mm256_xor_si256(upperFits, lowerFits);
      const __m256i fitting = _mm256_sub_epi32(lowers, upperFits);
      unique = _mm256_or_si256(fitting, _mm256_xor_si256(one, _mm256_set1_epi32(-1)));
      const __m256i lowerHeights = _mm256_i32gather_epi32(&block[0].cogSP, stride, 4);
      const __m256i upperHeights = _mm256_i32gather_epi32(&block[1].cogSP, stride, 4);
      height = _mm256_and_si256(_mm256_blendv_epi8(lowerHeights, upperHeights, upperFits), one);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uniques + (c - 7)), unique);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(heights + (c - 7)), height);
  }
  return blocks;
}

// The selection's columns from column i (at least 1) on, up to eight before the end, that take
// the candidate all agree on: a unique inside a forward chain (its length the same as the left
// neighbour's), or where no chain starts the one both passes reached. Writes their choices
// (index, chain) as the column steps would; returns their count and whether one is a unique.
struct SAgreedRun {
  int columns;
  bool unique;
};

ZQ_HOT_LOOPS __attribute__((target("avx2"))) SAgreedRun agreedChoicesAvx2(
    const int32_t* uniques, const int32_t* backward, const int32_t* forward,
    const int32_t* forwardLengths, const int32_t* starts, int i, int width, int chain,
    int32_t* choices) {
  const __m256i none = _mm256_set1_epi32(-1);
  const __m256i chains = _mm256_set1_epi32(chain);
  SAgreedRun run{0, false};
  for (; i <= width - 8; i += 8) {
    const __m256i unique = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(uniques + i));
    const __m256i hasUnique = _mm256_cmpgt_epi32(unique, none);
    const __m256i length = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(forwardLengths + i));
    const __m256i left =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(forwardLengths + i - 1));
    const __m256i inChain = _mm256_and_si256(_mm256_cmpgt_epi32(left, _mm256_setzero_si256()),
                                             _mm256_cmpeq_epi32(left, length));
    const __m256i found = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(backward + i));
    const __m256i noStart = _mm256_cmpeq_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts + i)), _mm256_setzero_si256());
    const __m256i agreed = _mm256_andnot_si256(
        _mm256_cmpeq_epi32(found, none),
        _mm256_and_si256(
            noStart, _mm256_cmpeq_epi32(found, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                   forward + i)))));
    const __m256i uniqueTaken = _mm256_and_si256(hasUnique, inChain);
    const __m256i taken = _mm256_or_si256(uniqueTaken, _mm256_andnot_si256(hasUnique, agreed));
    const auto missing = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(taken))) & 0xFFu;
    const unsigned steps = missing == 0 ? 8u : unsigned(__builtin_ctz(missing));
    if (steps == 0) break;
    const unsigned prefix = (1u << steps) - 1u;
    const auto uniques8 = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(uniqueTaken)));
    run.unique |= (uniques8 & prefix) != 0;
    run.columns += static_cast<int>(steps);
    const __m256i chosen = _mm256_blendv_epi8(found, unique, hasUnique);
    if (steps == 8) {
      storeSpans(choices + 2 * i, chosen, chains);
      continue;
    }
    alignas(32) int32_t pairs[16];
    storeSpans(pairs, chosen, chains);
    for (unsigned j = 0; j < 2 * steps; ++j) choices[2 * i + int(j)] = pairs[j];
    break;
  }
  return run;
}
#endif

void markOutliers(const int32_t* heights, int first, int last, uint32_t threshold, int maxAgreeing,
                  int32_t* uniques, int32_t* marks) {
#if defined(ZQ_FILTER_AVX2)
  if (hasAvx2()) {
    markOutliersAvx2(heights, first, last, threshold, maxAgreeing, uniques, marks);
    return;
  }
#endif
  markOutliersOfRadiusTwo(heights, first, last, threshold, maxAgreeing, uniques, marks);
}

}  // namespace

ZQBackAndForthRF::ZQBackAndForthRF(int type) : ZQReflectionFilter(type, 1, eFilterStatusRelease) {}

void ZQBackAndForthRF::setMode(int mode) {
  ZQReflectionFilter::setMode(mode);
  m_doRemoveOutliers = mode != 1;
  m_doForwardContinuation = mode != 1 && mode != 2 && mode != 3;
  m_doBackwardContinuation = mode != 1 && mode != 2 && mode != 4;
}

void ZQBackAndForthRF::setWidth(int width) {
  const int previous = m_width;
  ZQReflectionFilter::setWidth(width);
  const size_t columns = static_cast<size_t>(std::max(width, 0));
  prepareColumns(columns);
  m_outlierColumns.reserve(columns);
  m_lastColumn = width - 1;
  if (width != previous) resetTracking();
}

void ZQBackAndForthRF::resetTracking() {
  const size_t columns = static_cast<size_t>(std::max(m_width, 0));
  m_trackPrevCOG.assign(columns, 0);
  m_trackProfileDist.assign(columns, sNeverChosen);
}

void ZQBackAndForthRF::prepareColumns(size_t width) {
  m_columnCount = width;
  m_spans.resize(width);
  m_uniques.resize(width);
  m_backwardIndex.resize(width);
  m_backwardLength.resize(width);
  m_forwardIndex.resize(width);
  m_forwardLength.resize(width);
  m_choices.resize(width);
  m_slopes.resize(width);
  m_starts.resize(width);
}

void ZQBackAndForthRF::resetColumns() {
  std::fill(m_spans.begin(), m_spans.end(), SSpan{0, -1});
  std::fill(m_uniques.begin(), m_uniques.end(), -1);
  std::fill(m_backwardIndex.begin(), m_backwardIndex.end(), -1);
  std::fill(m_backwardLength.begin(), m_backwardLength.end(), 0);
  std::fill(m_forwardIndex.begin(), m_forwardIndex.end(), -1);
  std::fill(m_forwardLength.begin(), m_forwardLength.end(), 0);
  std::fill(m_choices.begin(), m_choices.end(), SChoice{-1, 0});
  std::fill(m_slopes.begin(), m_slopes.end(), SSlopes{0, 0});
  std::fill(m_starts.begin(), m_starts.end(), 0);
  m_slopesDirty = false;
}

ZQBackAndForthRF::ColumnInfo ZQBackAndForthRF::getColumn(size_t column) const {
  ColumnInfo info;
  if (column >= m_columnCount) return info;
  info.count = m_spans[column].count;
  info.lastIdx = m_spans[column].lastIdx;
  info.IdxUniq = m_uniques[column];
  info.IdxBW = m_backwardIndex[column];
  info.IdxFW = m_forwardIndex[column];
  info.IdxChos = m_choices[column].index;
  info.lenBW = m_backwardLength[column];
  info.lenFW = m_forwardLength[column];
  info.slopeBW = m_slopes[column].backward;
  info.slopeFW = m_slopes[column].forward;
  info.chainID = m_choices[column].chain;
  info.isStart = m_starts[column] != 0;
  return info;
}

std::vector<ZQBackAndForthRF::ColumnInfo> ZQBackAndForthRF::getColumns() const {
  std::vector<ColumnInfo> columns(m_columnCount);
  for (size_t i = 0; i < m_columnCount; ++i) columns[i] = getColumn(i);
  return columns;
}

bool ZQBackAndForthRF::areParametersValid() const {
  const ParametersPublic& p = m_parameters;
  if (p.thresholdHeightUnambiguousSP < 0 || p.maximalGapLength < 0 || p.maximalAntiGapLength < 0 ||
      p.minimalChainLength < 0 ||
      static_cast<int32_t>(p.chainWinsType) > ParametersPublic::eLowerChainWins)
    return false;
  return !p.useOptimalLLTRangeForUniques || p.minOptimalLLT <= p.maxOptimalLLT;
}

int ZQBackAndForthRF::computeProfile(const std::vector<ZQDataCOG>& in,
                                     std::vector<ZQDataCOG>& out) {
  return computeProfileRange(in.data(), in.size(), out);
}

int ZQBackAndForthRF::computeProfileRange(const ZQDataCOG* in, size_t count,
                                          std::vector<ZQDataCOG>& out) {
  const int result = choose(in, count);
  selectCOGs(out);
  updateTracking();
  if (result == eAlgSuccess) showInfo();
  m_cogs = nullptr;
  m_cogCount = 0;
  return result;
}

bool ZQBackAndForthRF::choosesInPlace() const {
  return m_laserLines <= 1 &&
         !(m_merger.getNumExposureLevels() >= 2 && m_multiExposureMode == eNoMerge);
}

int ZQBackAndForthRF::computeChosen(const ZQDataCOG* in, size_t count,
                                    std::vector<int32_t>& chosen) {
  const int result = choose(in, count);
  const size_t width = m_columnCount;
  chosen.resize(width);
  int32_t* const indices = chosen.data();
  const SChoice* const choices = m_choices.data();
  for (size_t i = 0; i < width; ++i) indices[i] = choices[i].index;
  updateTracking();
  if (result == eAlgSuccess) showInfo();
  m_cogs = nullptr;
  m_cogCount = 0;
  return result;
}

int ZQBackAndForthRF::choose(const ZQDataCOG* in, size_t count) {
  m_cogs = in;
  m_cogCount = count;
  const size_t width = static_cast<size_t>(std::max(m_width, 0));
  prepareColumns(width);
  if (!areParametersValid()) {
    resetColumns();
    return eAlgInvalidParameterValue;
  }
  // The first pass writes count, last index and unique of every column, the selection the
  // chosen one and chain; the passes between start from these.
  std::fill(m_backwardIndex.begin(), m_backwardIndex.end(), -1);
  std::fill(m_backwardLength.begin(), m_backwardLength.end(), 0);
  std::fill(m_forwardIndex.begin(), m_forwardIndex.end(), -1);
  std::fill(m_forwardLength.begin(), m_forwardLength.end(), 0);
  std::fill(m_starts.begin(), m_starts.end(), 0);
  if (m_slopesDirty) {
    std::fill(m_slopes.begin(), m_slopes.end(), SSlopes{0, 0});
    m_slopesDirty = false;
  }
  const bool outliersRemoved = setupColumnCountsAndChooseUniques(m_doRemoveOutliers);
  if (m_doRemoveOutliers && !outliersRemoved) removeOutliers();
  if (m_doBackwardContinuation) continuation<true>();
  if (m_doForwardContinuation) continuation<false>();
  if (m_parameters.useChainLengths) adaptContinuationLengths();
  selectContinuation();
  if (m_parameters.useChainLengths && m_doForwardContinuation && m_doBackwardContinuation &&
      m_shortChains)
    removeShortChains();
  return eAlgSuccess;
}

template <bool tTracking, bool tLltRange, bool tFused>
ZQ_HOT_LOOPS void ZQBackAndForthRF::setupPass() {
  const ZQDataCOG* const cogs = m_cogs;
  const ParametersPublic& p = m_parameters;
  SSpan* const spans = m_spans.data();
  int32_t* const uniques = m_uniques.data();
  constexpr bool tracking = tTracking;
  constexpr bool lltRange = tLltRange;
  const uint32_t minLLT = p.minOptimalLLT;
  // In the range when at most the span above its start, unsigned (valid parameters order the
  // two).
  const uint32_t lltSpan = p.maxOptimalLLT - minLLT;
  m_uniqueHeights.resize(m_columnCount);
  int32_t* const heights = m_uniqueHeights.data();
  // Relies on the column order: a candidate of another column ends the column's scan.
  int64_t k = static_cast<int64_t>(m_cogCount) - 1;
  const auto setupColumn = [&](int c) {
    if (k < 0 || cogs[k].posX != static_cast<uint32_t>(c)) {
      spans[c] = SSpan{0, -1};
      uniques[c] = -1;
      heights[c] = 0;
      return;
    }
    const int lastIdx = static_cast<int>(k);
    do {
      --k;
    } while (k >= 0 && cogs[k].posX == static_cast<uint32_t>(c));
    const int count = lastIdx - static_cast<int>(k);
    spans[c] = SSpan{count, lastIdx};
    if (count == 1) {
      uniques[c] = lastIdx;
      heights[c] = cogs[lastIdx].cogSP;
      return;
    }
    int unique = -1;
    const int first = lastIdx - count + 1;
    const uint32_t distance = tracking ? m_trackProfileDist[static_cast<size_t>(c)] : 0;
    if (tracking && distance <= p.maxProfileDistance) {
      const uint32_t window = distance * p.profileDistanceFactorSP + p.heightUnambiguousSP;
      const uint32_t height = m_trackPrevCOG[static_cast<size_t>(c)];
      const auto lower = static_cast<int32_t>(window <= height ? height - window : 0u);
      const auto upper = static_cast<int32_t>(height + window);
      int matches = 0;
      int match = -1;
      // A second match already decides: no unique.
      for (int i = lastIdx; i >= first && matches < 2; --i) {
        const int32_t cog = cogs[i].cogSP;
        if (lower <= cog && cog <= upper) {
          ++matches;
          match = i;
        }
      }
      if (matches == 1) unique = match;
    }
    if (unique == -1 && lltRange && count == 2) {
      // The common pair: unique when exactly one of the two lies in the range. Which one
      // does is data, so the choice is arithmetic (the pair's indices are first, first + 1).
      const uint32_t upper = cogs[lastIdx].llt;
      const uint32_t lower = cogs[first].llt;
      const int upperFits = int(upper - minLLT <= lltSpan);
      const int lowerFits = int(lower - minLLT <= lltSpan);
      const int one = -(upperFits ^ lowerFits);
      const int fitting = first + upperFits;
      uniques[c] = fitting | ~one;
      heights[c] = cogs[fitting].cogSP & one;
      return;
    } else if (unique == -1 && lltRange) {
      int matches = 0;
      int match = -1;
      for (int i = lastIdx; i >= first && matches < 2; --i) {
        const uint32_t llt = cogs[i].llt;
        if (llt - minLLT <= lltSpan) {
          ++matches;
          match = i;
        }
      }
      if (matches == 1) unique = match;
    }
    uniques[c] = unique;
    heights[c] = unique >= 0 ? cogs[unique].cogSP : 0;
  };
  // Mostly eight columns in a row hold one candidate each, or (without tracking, which may
  // decide a pair by the column's history) two each: such blocks are set up at once, as the
  // column steps would, after a test of their columns and of the column the block ends in.
  const auto singlesAt = [&](int c) {
    const ZQDataCOG* const block = cogs + (k - 7);
    const auto first = static_cast<uint32_t>(c - 7);
    uint32_t miss = 0;
    for (int j = 0; j < 8; ++j) miss |= block[j].posX ^ (first + uint32_t(j));
    return miss == 0 && (k < 8 || block[-1].posX != first);
  };
  const auto pairsAt = [&](int c) {
    const ZQDataCOG* const block = cogs + (k - 15);
    const auto first = static_cast<uint32_t>(c - 7);
    uint32_t miss = 0;
    for (int j = 0; j < 8; ++j) {
      miss |= (block[2 * j].posX ^ (first + uint32_t(j))) |
              (block[2 * j + 1].posX ^ (first + uint32_t(j)));
    }
    return miss == 0 && (k < 16 || block[-1].posX != first);
  };
#if defined(ZQ_FILTER_AVX2)
  const bool avx2 = hasAvx2();
  static_assert(sizeof(SSpan) == 2 * sizeof(int32_t), "a span is two words");
  auto* const spanWords = reinterpret_cast<int32_t*>(spans);
#endif
  int c = m_lastColumn;
  while (c >= 0) {
    const int blocksFrom = c;
#if defined(ZQ_FILTER_AVX2)
    if (avx2) {
      const int singles = singleBlocksAvx2(cogs, k, c, spanWords, uniques, heights);
      c -= 8 * singles;
      k -= 8 * singles;
      if (!tracking) {
        const int pairs =
            pairBlocksAvx2(cogs, k, c, lltRange, minLLT, lltSpan, spanWords, uniques, heights);
        c -= 8 * pairs;
        k -= 16 * pairs;
      }
    }
    while (!avx2 && c >= 7 && k >= 7 && singlesAt(c)) {
#else
    while (c >= 7 && k >= 7 && singlesAt(c)) {
#endif
      const int firstIdx = static_cast<int>(k) - 7;
      const int firstColumn = c - 7;
      for (int j = 0; j < 8; ++j) {
        spans[firstColumn + j] = SSpan{1, firstIdx + j};
        uniques[firstColumn + j] = firstIdx + j;
        heights[firstColumn + j] = cogs[firstIdx + j].cogSP;
      }
      c -= 8;
      k -= 8;
    }
#if defined(ZQ_FILTER_AVX2)
    while (!avx2 && !tracking && c >= 7 && k >= 15 && pairsAt(c)) {
#else
    while (!tracking && c >= 7 && k >= 15 && pairsAt(c)) {
#endif
      const int firstIdx = static_cast<int>(k) - 15;
      const int firstColumn = c - 7;
      for (int j = 0; j < 8; ++j) {
        const int lower = firstIdx + 2 * j;
        spans[firstColumn + j] = SSpan{2, lower + 1};
        if (lltRange) {
          const int upperFits = int(cogs[lower + 1].llt - minLLT <= lltSpan);
          const int lowerFits = int(cogs[lower].llt - minLLT <= lltSpan);
          const int one = -(upperFits ^ lowerFits);
          const int fitting = lower + upperFits;
          uniques[firstColumn + j] = fitting | ~one;
          heights[firstColumn + j] = cogs[fitting].cogSP & one;
        } else {
          uniques[firstColumn + j] = -1;
          heights[firstColumn + j] = 0;
        }
      }
      c -= 8;
      k -= 16;
    }
    // A column step only where no block fits.
    if (c >= 0 && c == blocksFrom) {
      setupColumn(c);
      --c;
    }
  }
  // With the outlier radius of 2 and no uniques by score to come, the outlier test follows at
  // once (the threshold of valid parameters is not negative).
  if (tFused) {
    if (m_outlierColumns.size() < m_columnCount) m_outlierColumns.resize(m_columnCount);
    markOutliers(heights, 2, m_width - 3, static_cast<uint32_t>(p.thresholdHeightUnambiguousSP),
                 m_internal.maxNumNeighborsForRemoval, uniques, m_outlierColumns.data());
  }
}

bool ZQBackAndForthRF::setupColumnCountsAndChooseUniques(bool removeOutliersToo) {
  const ParametersPublic& p = m_parameters;
  const bool fused =
      removeOutliersToo && !p.useScoreForUniques && m_internal.radiusOutlierRemoval == 2;
  // The options as template arguments: the per-column code carries no tests of them.
  const int options = (p.useTrackingForUniques ? 4 : 0) | (p.useOptimalLLTRangeForUniques ? 2 : 0) |
                      (fused ? 1 : 0);
  switch (options) {
    case 0:
      setupPass<false, false, false>();
      break;
    case 1:
      setupPass<false, false, true>();
      break;
    case 2:
      setupPass<false, true, false>();
      break;
    case 3:
      setupPass<false, true, true>();
      break;
    case 4:
      setupPass<true, false, false>();
      break;
    case 5:
      setupPass<true, false, true>();
      break;
    case 6:
      setupPass<true, true, false>();
      break;
    default:
      setupPass<true, true, true>();
      break;
  }
  if (fused) return true;
  const ZQDataCOG* const cogs = m_cogs;
  int32_t* const heights = m_uniqueHeights.data();
  if (!p.useScoreForUniques) return false;
  const SSpan* const spans = m_spans.data();
  const int32_t* const uniques = m_uniques.data();
  for (int j = 0; j <= m_lastColumn; ++j) {
    if (uniques[j] == -1 && spans[j].count > 1) {
      chooseUniqueByScore(j);
      const int unique = uniques[j];
      if (unique >= 0) heights[j] = cogs[unique].cogSP;
    }
  }
  return false;
}

void ZQBackAndForthRF::chooseUniqueByScore(int j) {
  const ZQDataCOG* const cogs = m_cogs;
  const SSpan* const spans = m_spans.data();
  const int lo = std::max(j - 1, 0);
  const int hi = std::min(j + 1, m_lastColumn);
  double best = -DBL_MAX;
  int bestIdx = -1;
  for (int q = spans[j].lastIdx; q > spans[j].lastIdx - spans[j].count; --q) {
    const ZQDataCOG& candidate = cogs[static_cast<size_t>(q)];
    double score = 0.0;
    for (int m = lo; m <= hi; ++m) {
      if (m == j) continue;
      if (spans[m].count == 0) {
        score += -DBL_MAX;
        continue;
      }
      double nearest = -DBL_MAX;
      for (int i = spans[m].lastIdx; i > spans[m].lastIdx - spans[m].count; --i) {
        const ZQDataCOG& other = cogs[static_cast<size_t>(i)];
        const double dx = static_cast<double>(other.posX) - static_cast<double>(candidate.posX);
        const double dy = static_cast<double>(other.posY) - static_cast<double>(candidate.posY);
        nearest = std::max(nearest, std::exp(-std::sqrt(dx * dx + dy * dy)));
      }
      score += nearest;
    }
    if (score > best) {
      best = score;
      bestIdx = q;
    }
  }
  m_uniques[static_cast<size_t>(j)] = bestIdx;
}

void ZQBackAndForthRF::removeOutliers() {
  const int radius = m_internal.radiusOutlierRemoval;
  const auto threshold = static_cast<uint32_t>(m_parameters.thresholdHeightUnambiguousSP);
  int32_t* const uniques = m_uniques.data();
  // The first pass left the uniques' heights.
  const int32_t* const heights = m_uniqueHeights.data();
  const auto agrees = [&](int32_t height, int neighbour) {
    return uniques[neighbour] >= 0 && heightGap(height, heights[neighbour]) < threshold;
  };
  const int lastCenter = m_width - radius - 1;
  const int maxNumNeighbors = m_internal.maxNumNeighborsForRemoval;
  if (m_outlierColumns.size() < m_columnCount) m_outlierColumns.resize(m_columnCount);
  int* const outliers = m_outlierColumns.data();
  size_t count = 0;
  for (int c = radius; c <= lastCenter; ++c) {
    if (uniques[c] < 0) continue;
    const int32_t height = heights[c];
    int agreeing = 0;
    bool stays = false;
    if (radius >= 1) {
      agreeing = int(agrees(height, c + 1)) + int(agrees(height, c - 1));
      stays = agreeing == 2;
    }
    for (int d = 2; d <= radius && !stays; ++d) {
      agreeing += int(agrees(height, c + d)) + int(agrees(height, c - d));
    }
    if (!stays && agreeing <= maxNumNeighbors) outliers[count++] = c;
  }
  // Decided on the uniques as they were before any removal.
  for (size_t i = 0; i < count; ++i) uniques[outliers[i]] = -1;
}

template <bool tBackward>
void ZQBackAndForthRF::continuation() {
  const bool lengths = m_parameters.useChainLengths;
  const bool slope = m_parameters.useRunningSlope;
  if (lengths && slope) {
    continuationPass<tBackward, true, true>();
  } else if (lengths) {
    continuationPass<tBackward, true, false>();
  } else if (slope) {
    continuationPass<tBackward, false, true>();
  } else {
    continuationPass<tBackward, false, false>();
  }
}

// Backward walks from right to left, forward from left to right; direction and options are
// template arguments so that each pass compiles to straight index steps and few live values.
template <bool tBackward, bool tChainLengths, bool tRunningSlope>
ZQ_HOT_LOOPS void ZQBackAndForthRF::continuationPass() {
  if (m_lastColumn <= 1) return;
  constexpr int direction = tBackward ? -1 : 1;
  const ParametersPublic& p = m_parameters;
  const ZQDataCOG* const cogs = m_cogs;
  const SSpan* const spans = m_spans.data();
  const int32_t* const uniques = m_uniques.data();
  // The uniques' heights side by side: no look-up through the index.
  const int32_t* const heights = m_uniqueHeights.data();
  int32_t* const foundIndex = (tBackward ? m_backwardIndex : m_forwardIndex).data();
  int32_t* const foundLength = (tBackward ? m_backwardLength : m_forwardLength).data();
  SSlopes* const slopes = m_slopes.data();
  if (tRunningSlope) m_slopesDirty = true;
  const int lastColumn = m_lastColumn;
  const int reach = std::max(p.maximalGapLength, p.maximalAntiGapLength);
  const int maximalGapLength = p.maximalGapLength;
  const int maximalAntiGapLength = p.maximalAntiGapLength;
  constexpr bool useChainLengths = tChainLengths;
  constexpr bool useRunningSlope = tRunningSlope;
  const int64_t threshold = p.thresholdHeightUnambiguousSP;
  const int64_t directThreshold = m_internal.thresholdHeightDirect;
  int64_t slope = 0;
  int c = tBackward ? lastColumn - 1 : 1;
  while (tBackward ? c >= 1 : c <= lastColumn - 1) {
    const int unique = uniques[c];
    const int reference = unique >= 0 ? unique : foundIndex[c];
    if (reference < 0) {
      c += direction;
      continue;
    }
    int64_t referenceHeight = cogs[reference].cogSP;
    if (useChainLengths && foundLength[c] == 0 && unique >= 0) {
      const int neighbour = c - direction;
      const auto fits = [&](int index) {
        return index >= 0 && heightDistance(referenceHeight - cogs[index].cogSP, slope) < threshold;
      };
      if (fits(foundIndex[neighbour]) || fits(uniques[neighbour])) {
        foundLength[c] = foundLength[neighbour] + 1;
      } else if (spans[neighbour].count == 0 && foundLength[neighbour] > 0) {
        foundLength[c] = foundLength[neighbour] + 1;  // a gap inside the chain
      } else {
        foundLength[c] = 1;
      }
    }

    // Mostly the next column continues the chain, by its unique or by a candidate the first
    // search target accepts: such steps with the source's height and length kept in registers,
    // as the general step below would take them. Anything else leaves it to that step.
    {
      int sourceLength = useChainLengths ? foundLength[c] : 0;
      bool inside = true;
      for (;;) {
        const int next = c + direction;
        const int64_t prediction = referenceHeight + slope;
        int64_t nextHeight;
        if (uniques[next] >= 0) {
          nextHeight = heights[next];
          if (heightDistance(nextHeight, prediction) >= threshold) break;
        } else if (spans[next].count == 2) {
          // The common pair without a unique: both heights loaded at once and no loop, the
          // loop's tests below in its order (a direct match first, the last candidate first).
          const int last = spans[next].lastIdx;
          const int64_t lastHeight = cogs[last].cogSP;
          const int64_t firstHeight = cogs[last - 1].cogSP;
          const int64_t lastDistance = std::abs(lastHeight - prediction);
          const int64_t firstDistance = std::abs(firstHeight - prediction);
          int accepted;
          if (lastDistance < directThreshold) {
            accepted = last;
          } else if (firstDistance < directThreshold) {
            accepted = last - 1;
          } else if (lastDistance < threshold) {
            if (firstDistance < threshold) break;
            accepted = last;
          } else if (firstDistance < threshold) {
            accepted = last - 1;
          } else {
            break;
          }
          foundIndex[next] = accepted;
          nextHeight = accepted == last ? lastHeight : firstHeight;
        } else {
          int accepted = -1;
          int numCandidates = 0;
          int counted = -1;
          const int last = spans[next].lastIdx;
          const int first = last - spans[next].count;
          for (int i = last; i > first; --i) {
            const int64_t distance = std::abs(cogs[i].cogSP - prediction);
            if (distance < directThreshold) {
              accepted = i;
              break;
            }
            if (distance < threshold) {
              ++numCandidates;
              counted = i;
            }
          }
          if (accepted < 0) {
            if (numCandidates != 1) break;
            accepted = counted;
          }
          foundIndex[next] = accepted;
          nextHeight = cogs[accepted].cogSP;
        }
        if (useChainLengths) {
          foundLength[next] = sourceLength + 1;
          if (useRunningSlope) {
            if (sourceLength == 1) {
              slope = 0;
            } else {
              const int64_t limit = p.maximalRunningSlopeSP;
              slope = (nextHeight - referenceHeight + 2 * slope) / 3;
              slope = std::max(std::min(slope, limit), -limit);
              (tBackward ? slopes[c].backward : slopes[c].forward) = static_cast<int>(slope);
            }
          }
          ++sourceLength;
        }
        c = next;
        referenceHeight = nextHeight;
        inside = tBackward ? c >= 1 : c <= lastColumn - 1;
        if (!inside) break;
      }
      if (!inside) break;
    }

    // The first target nearly always decides: the search state, the end of the reach and the
    // loop matter only when it is a gap.
    int64_t searchThreshold = threshold;
    int gaps = 0;
    int antiGaps = 0;
    int t = c + direction;
    int accepted = -1;
    bool ends = false;
    const auto examine = [&](int target, int steps) {
      const int64_t prediction = referenceHeight + std::min(steps, 5) * slope;
      accepted = -1;
      ends = false;
      const int targetUnique = uniques[target];
      if (targetUnique >= 0) {
        if (heightDistance(heights[target], prediction) < searchThreshold) {
          accepted = targetUnique;
        } else {
          ends = true;
        }
        return;
      }
      int direct = -1;
      int numCandidates = 0;
      int counted = -1;
      int64_t minDist = 2147483647;
      const int last = spans[target].lastIdx;
      const int first = last - spans[target].count;
      for (int i = last; i > first; --i) {
        const int64_t distance = std::abs(cogs[i].cogSP - prediction);
        if (distance < directThreshold) {
          direct = i;
          break;
        }
        if (distance < searchThreshold) {
          ++numCandidates;
          counted = i;
          minDist = std::min(minDist, distance);
        }
      }
      if (direct >= 0) {
        accepted = direct;
      } else if (numCandidates == 1) {
        accepted = counted;
      } else if (numCandidates >= 2) {
        if (antiGaps < maximalAntiGapLength) {
          ++antiGaps;
          searchThreshold = minDist;
        } else {
          ends = true;
        }
      } else if (gaps < maximalGapLength && antiGaps == 0) {
        ++gaps;
      } else {
        ends = true;
      }
    };
    examine(t, 1);
    if (accepted < 0 && !ends) {
      // In 64 bits: a reach near the largest int must not wrap past the last column.
      const int end = tBackward
                          ? std::max(c - 1 - reach, 0)
                          : static_cast<int>(std::min<int64_t>(int64_t{c} + 1 + reach, lastColumn));
      for (t += direction; tBackward ? t >= end : t <= end; t += direction) {
        examine(t, tBackward ? c - t : t - c);
        if (accepted >= 0 || ends) break;
      }
      if (accepted < 0 && !ends) {
        c += direction;  // the reach passed in gaps
        continue;
      }
    }
    if (ends) {
      c = t;
      continue;
    }

    const int steps = tBackward ? c - t : t - c;
    if (uniques[t] < 0) foundIndex[t] = accepted;
    if (useChainLengths) {
      const int base = foundLength[c];
      if (steps == 1) {
        foundLength[t] = base + 1;
      } else {
        for (int u = c + direction, n = 1; tBackward ? u >= t : u <= t; u += direction, ++n) {
          foundLength[u] = base + n;
        }
      }
      if (useRunningSlope) {
        if (base == 1) {
          slope = 0;
        } else {
          const int64_t local = (int64_t(cogs[accepted].cogSP) - referenceHeight) / steps;
          const int64_t limit = p.maximalRunningSlopeSP;
          slope = (local + 2 * slope) / 3;
          slope = std::max(std::min(slope, limit), -limit);
          (tBackward ? slopes[c].backward : slopes[c].forward) = static_cast<int>(slope);
        }
      }
    }
    c = t;
  }
}

ZQ_HOT_LOOPS void ZQBackAndForthRF::adaptContinuationLengths() {
  const int width = static_cast<int>(m_columnCount);
  if (m_doBackwardContinuation) {
    int32_t* const backwardLength = m_backwardLength.data();
    int32_t* const starts = m_starts.data();
    for (int i = 0; i < width;) {
      const int length = backwardLength[i];
      if (length <= 0) {
        ++i;
        continue;
      }
      starts[i] = 1;
      const int last = std::min(i + length - 1, width - 1);
      for (int j = i + 1; j <= last; ++j) backwardLength[j] = length;
      i = last + 1;
    }
  }
  if (m_doForwardContinuation) {
    int32_t* const forwardLength = m_forwardLength.data();
    for (int i = width - 1; i >= 0;) {
      const int length = forwardLength[i];
      if (length <= 0) {
        --i;
        continue;
      }
      const int last = std::max(i - length + 1, 0);
      for (int j = i - 1; j >= last; --j) forwardLength[j] = length;
      i = last - 1;
    }
  }
}

void ZQBackAndForthRF::selectContinuation() {
  if (m_parameters.deleteLoosingChains) {
    selectContinuationPass<true>();
  } else {
    selectContinuationPass<false>();
  }
}

// With the deletion of losing chains as a template argument: without it the loop calls no
// function and keeps its pointers in registers.
template <bool tDeleteLoosingChains>
ZQ_HOT_LOOPS void ZQBackAndForthRF::selectContinuationPass() {
  const ParametersPublic& p = m_parameters;
  const int width = static_cast<int>(m_columnCount);
  const int lastColumn = m_lastColumn;
  const int32_t* const uniques = m_uniques.data();
  const int32_t* const backward = m_backwardIndex.data();
  const int32_t* const forward = m_forwardIndex.data();
  const int32_t* const backwardLengths = m_backwardLength.data();
  const int32_t* const forwardLengths = m_forwardLength.data();
  const int32_t* const starts = m_starts.data();
  SChoice* const choices = m_choices.data();
  const ZQDataCOG* const cogs = m_cogs;
  constexpr bool deleteLoosingChains = tDeleteLoosingChains;
  const bool useChainLengths = p.useChainLengths;
  int chainCounter = 0;
  // The columns chosen in the open chain: a chain shorter than the minimum, or one that may be,
  // leaves the short chains' removal its work (a chain opened without a column counts too).
  int chainColumns = 0;
  bool shortChain = false;
  const int minimalChainLength = p.minimalChainLength;
  bool newChainPending = true;
  bool chainsAgreed = false;
  std::set<int> previousChainsToDelete;
  std::set<int> nextChainsToDelete;
  const auto openChain = [&]() {
    if (!newChainPending) return;
    if (deleteLoosingChains && chainsAgreed) {
      chainsAgreed = false;
      previousChainsToDelete.erase(chainCounter - 1);
      nextChainsToDelete.erase(chainCounter + 1);
    }
    newChainPending = false;
    shortChain |= chainCounter > 0 && chainColumns < minimalChainLength;
    chainColumns = 0;
    ++chainCounter;
  };
  // The first backward reference at or right of i, the first forward one at or left of i.
  const auto backwardReference = [&](int i) {
    for (int m = i; m <= lastColumn; ++m) {
      if (backward[m] != -1) return backward[m];
      if (uniques[m] != -1) return uniques[m];
    }
    return -1;
  };
  const auto forwardReference = [&](int i) {
    for (int m = i; m >= 0; --m) {
      if (forward[m] != -1) return forward[m];
      if (uniques[m] != -1) return uniques[m];
    }
    return -1;
  };

#if defined(ZQ_FILTER_AVX2)
  const bool vectorChoices = hasAvx2();
  static_assert(sizeof(SChoice) == 2 * sizeof(int32_t), "a choice is two words");
  auto* const choiceWords = reinterpret_cast<int32_t*>(choices);
#endif
  for (int i = 0; i < width; ++i) {
#if defined(ZQ_FILTER_AVX2)
    // Runs of agreed columns eight a step: they open no chain.
    if (vectorChoices && i >= 1 && i <= width - 8) {
      const SAgreedRun run = agreedChoicesAvx2(uniques, backward, forward, forwardLengths, starts,
                                               i, width, chainCounter, choiceWords);
      if (run.columns > 0) {
        i += run.columns;
        chainColumns += run.columns;
        chainsAgreed = true;
        if (run.unique) newChainPending = false;
      }
    }
    if (i >= width) break;
#endif
    const int unique = uniques[i];
    const int bw = backward[i];
    const int fw = forward[i];
    if (starts[i] != 0) newChainPending = true;
    if (unique != -1) {
      const int lf = forwardLengths[i];
      const int leftForward = i > 0 ? forwardLengths[i - 1] : 0;
      if (leftForward > 0 && leftForward == lf) {
        newChainPending = false;
        chainsAgreed = true;
      } else {
        openChain();
      }
      choices[i] = SChoice{unique, chainCounter};
      ++chainColumns;
      continue;
    }
    // Mostly both passes found the same candidate: the lengths are not needed then.
    if (bw == fw && bw != -1) {
      chainsAgreed = true;
      choices[i] = SChoice{bw, chainCounter};
      ++chainColumns;
      continue;
    }
    const int lb = backwardLengths[i];
    const int lf = forwardLengths[i];
    const bool hasBackward = lb > 0 || bw != -1;
    const bool hasForward = lf > 0 || fw != -1;
    int chosen = -1;
    if (hasBackward && !hasForward) {
      chainsAgreed = false;
      chosen = bw;
      openChain();
    } else if (!hasBackward && hasForward) {
      chosen = fw;
    } else if (hasBackward && hasForward) {
      if (bw == fw) {
        chainsAgreed = true;
        chosen = fw;
      } else if (useChainLengths) {
        const double factor = p.thresholdFactorLengthWins;
        const double backwardLength = lb;
        const double forwardLength = lf;
        bool backwardWins = false;
        bool forwardWins = false;
        switch (p.chainWinsType) {
          case ParametersPublic::eLongerChainWins:
            backwardWins = backwardLength > factor * forwardLength;
            forwardWins = forwardLength > factor * backwardLength;
            break;
          case ParametersPublic::eShorterChainWins:
            backwardWins = forwardLength > factor * backwardLength;
            forwardWins = backwardLength > factor * forwardLength;
            break;
          case ParametersPublic::eUpperChainWins:
          case ParametersPublic::eLowerChainWins: {
            const int refB = backwardReference(i);
            const int refF = forwardReference(i);
            if (refB != -1 && refF != -1) {
              backwardWins = p.chainWinsType == ParametersPublic::eUpperChainWins
                                 ? cogs[refB].cogSP > cogs[refF].cogSP
                                 : cogs[refB].cogSP < cogs[refF].cogSP;
              forwardWins = !backwardWins;
            }
            break;
          }
          default:
            break;
        }
        if (backwardWins) {
          chosen = bw;
          openChain();
          if (deleteLoosingChains && bw != -1) previousChainsToDelete.insert(chainCounter - 1);
        } else if (forwardWins) {
          chosen = fw;
          if (deleteLoosingChains && fw != -1) nextChainsToDelete.insert(chainCounter + 1);
        }
      }
    }
    // Every column's choice and chain are written here: nothing is left from before.
    choices[i] = SChoice{chosen, chosen != -1 ? chainCounter : 0};
    chainColumns += chosen != -1 ? 1 : 0;
  }
  m_shortChains = shortChain || (chainCounter > 0 && chainColumns < minimalChainLength);

  if (!deleteLoosingChains) return;
  int cursor = 0;
  for (int id = 0; id <= chainCounter; ++id) {
    if (previousChainsToDelete.count(id) == 0 && nextChainsToDelete.count(id) == 0) continue;
    if (cursor >= width) break;
    while (cursor < width && choices[cursor].chain != id) ++cursor;
    while (cursor < width) {
      if (choices[cursor].chain != 0 && choices[cursor].chain != id) break;
      choices[cursor].index = -1;
      ++cursor;
    }
  }
}

ZQ_HOT_LOOPS void ZQBackAndForthRF::removeShortChains() {
  const int width = static_cast<int>(m_columnCount);
  SChoice* const choices = m_choices.data();
  const int minimalChainLength = m_parameters.minimalChainLength;
  const auto clear = [&](int from, int to) {
    for (int i = from; i < to; ++i) choices[i].index = -1;
  };
  int runID = 0;
  int runStart = -1;
  int runLength = 0;
  for (int i = 0; i < width; ++i) {
    const int id = choices[i].chain;
    if (id > runID) {
      if (runStart >= 0 && runLength < minimalChainLength) clear(runStart, i);
      runID = id;
      runStart = i;
      runLength = 0;
    }
    runLength += runStart >= 0 && id == runID ? 1 : 0;
  }
  if (runStart >= 0 && runLength < minimalChainLength) clear(runStart, width);
}

ZQ_HOT_LOOPS void ZQBackAndForthRF::selectCOGs(std::vector<ZQDataCOG>& out) {
  const size_t width = m_columnCount;
  out.resize(width);
  ZQDataCOG* const result = out.data();
  const SChoice* const choices = m_choices.data();
  const ZQDataCOG* const cogs = m_cogs;
  const ZQDataCOG empty = m_emptyCOG;
  for (size_t i = 0; i < width; ++i) {
    const int chosen = choices[i].index;
    if (chosen != -1) {
      result[i] = cogs[chosen];
    } else {
      result[i] = empty;
      result[i].posX = static_cast<uint32_t>(i);
    }
  }
}

ZQ_HOT_LOOPS void ZQBackAndForthRF::updateTracking() {
  if (!m_parameters.useTrackingForUniques) return;
  const size_t width = m_columnCount;
  const SChoice* const choices = m_choices.data();
  const ZQDataCOG* const cogs = m_cogs;
  for (size_t i = 0; i < width; ++i) {
    const int chosen = choices[i].index;
    if (chosen != -1) {
      m_trackPrevCOG[i] = static_cast<uint32_t>(cogs[chosen].cogSP);
      m_trackProfileDist[i] = 1;
    } else if (m_trackProfileDist[i] != sNeverChosen) {
      ++m_trackProfileDist[i];
    }
  }
}

void ZQBackAndForthRF::showInfo() const {
  if (!m_infoColumn) return;
  const bool tracking = m_parameters.useTrackingForUniques;
  std::ostream& out = std::cout;
  out << std::endl;
  ColumnInfo::printHeader(out, "col\t", tracking ? "\ttrackPrevCOG\ttrackProfileDist" : "");
  const int first = std::max(m_infoFirstColumn, 0);
  const int last = std::min(m_infoLastColumn, static_cast<int>(m_columnCount) - 1);
  for (int i = first; i <= last; ++i) {
    const auto at = static_cast<size_t>(i);
    const std::string suffix = tracking ? "\t" + std::to_string(m_trackPrevCOG[at]) + "\t" +
                                              std::to_string(m_trackProfileDist[at])
                                        : std::string();
    getColumn(at).print(out, std::to_string(i) + "\t", suffix);
  }
  out << std::endl;
}

}  // namespace algorithmics
}  // namespace zq
