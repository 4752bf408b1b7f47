#include "zq/algorithmics/zq_backAndForthRF.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>

#include "zq/algorithmics/zq_algorithmicsCodes.h"

namespace zq {
namespace algorithmics {

namespace {

// Heights are compared in 64 bits so that extreme parameters cannot overflow.
int64_t heightDistance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The height of a column without a unique candidate: further from any candidate's than a valid
// threshold (at most INT32_MAX) reaches, so it agrees with none.
constexpr int64_t sNoUniqueHeight = int64_t{1} << 40;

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
  m_columns.reserve(columns);
  m_outlierColumns.reserve(columns);
  m_lastColumn = width - 1;
  if (width != previous) resetTracking();
}

void ZQBackAndForthRF::resetTracking() {
  const size_t columns = static_cast<size_t>(std::max(m_width, 0));
  m_trackPrevCOG.assign(columns, 0);
  m_trackProfileDist.assign(columns, sNeverChosen);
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
  m_cogs = in;
  m_cogCount = count;
  const size_t width = static_cast<size_t>(std::max(m_width, 0));
  if (!areParametersValid()) {
    m_columns.assign(width, ColumnInfo());
    selectCOGs(out);
    m_cogs = nullptr;
    m_cogCount = 0;
    return eAlgInvalidParameterValue;
  }
  // Every record is rewritten whole by the first pass.
  m_columns.resize(width);
  const bool outliersRemoved = setupColumnCountsAndChooseUniques(m_doRemoveOutliers);
  if (m_doRemoveOutliers && !outliersRemoved) removeOutliers();
  if (m_doBackwardContinuation) continuation<true>();
  if (m_doForwardContinuation) continuation<false>();
  if (m_parameters.useChainLengths) adaptContinuationLengths();
  selectContinuation();
  if (m_parameters.useChainLengths && m_doForwardContinuation && m_doBackwardContinuation)
    removeShortChains();
  selectCOGs(out);
  showInfo();
  m_cogs = nullptr;
  m_cogCount = 0;
  return eAlgSuccess;
}

template <bool tTracking, bool tLltRange, bool tFused>
void ZQBackAndForthRF::setupPass() {
  const ZQDataCOG* const cogs = m_cogs;
  const ParametersPublic& p = m_parameters;
  ColumnInfo* const columns = m_columns.data();
  constexpr bool tracking = tTracking;
  constexpr bool lltRange = tLltRange;
  const uint32_t minLLT = p.minOptimalLLT;
  const uint32_t maxLLT = p.maxOptimalLLT;
  m_uniqueHeights.resize(m_columns.size());
  int64_t* const heights = m_uniqueHeights.data();
  // Relies on the column order: a candidate of another column ends the column's scan.
  int64_t k = static_cast<int64_t>(m_cogCount) - 1;
  const auto setupColumn = [&](int c) {
    ColumnInfo& column = columns[c];
    column = ColumnInfo();
    if (k < 0 || cogs[k].posX != static_cast<uint32_t>(c)) {
      heights[c] = sNoUniqueHeight;
      return;
    }
    column.lastIdx = static_cast<int>(k);
    do {
      --k;
    } while (k >= 0 && cogs[k].posX == static_cast<uint32_t>(c));
    column.count = column.lastIdx - static_cast<int>(k);
    if (column.count == 1) {
      column.IdxUniq = column.lastIdx;
      heights[c] = cogs[column.lastIdx].cogSP;
      return;
    }
    const int first = column.lastIdx - column.count + 1;
    const uint32_t distance = tracking ? m_trackProfileDist[static_cast<size_t>(c)] : 0;
    if (tracking && distance <= p.maxProfileDistance) {
      const uint32_t window = distance * p.profileDistanceFactorSP + p.heightUnambiguousSP;
      const uint32_t height = m_trackPrevCOG[static_cast<size_t>(c)];
      const auto lower = static_cast<int32_t>(window <= height ? height - window : 0u);
      const auto upper = static_cast<int32_t>(height + window);
      int matches = 0;
      int match = -1;
      // A second match already decides: no unique.
      for (int i = column.lastIdx; i >= first && matches < 2; --i) {
        const int32_t cog = cogs[i].cogSP;
        if (lower <= cog && cog <= upper) {
          ++matches;
          match = i;
        }
      }
      if (matches == 1) column.IdxUniq = match;
    }
    if (column.IdxUniq == -1 && lltRange && column.count == 2) {
      // The common pair: unique when exactly one of the two lies in the range. Which one
      // does is data, so the choice is arithmetic (the pair's indices are first, first + 1).
      const uint32_t upper = cogs[column.lastIdx].llt;
      const uint32_t lower = cogs[first].llt;
      const int upperFits = int(minLLT <= upper) & int(upper <= maxLLT);
      const int lowerFits = int(minLLT <= lower) & int(lower <= maxLLT);
      const int one = -(upperFits ^ lowerFits);
      const int fitting = first + upperFits;
      column.IdxUniq = fitting | ~one;
      const int64_t height = cogs[fitting].cogSP;
      heights[c] = sNoUniqueHeight + ((height - sNoUniqueHeight) & int64_t{one});
      return;
    } else if (column.IdxUniq == -1 && lltRange) {
      int matches = 0;
      int match = -1;
      for (int i = column.lastIdx; i >= first && matches < 2; --i) {
        const uint32_t llt = cogs[i].llt;
        if (minLLT <= llt && llt <= maxLLT) {
          ++matches;
          match = i;
        }
      }
      if (matches == 1) column.IdxUniq = match;
    }
    heights[c] = column.IdxUniq >= 0 ? int64_t{cogs[column.IdxUniq].cogSP} : sNoUniqueHeight;
  };
  // With the outlier radius of 2 and no uniques by score to come, a column's outlier test
  // follows as soon as its neighbours two to either side are set up; it reads the heights,
  // which keep the uniques as they were before any removal.
  constexpr bool fused = tFused;
  const int64_t threshold = p.thresholdHeightUnambiguousSP;
  const int maxNumNeighbors = m_internal.maxNumNeighborsForRemoval;
  const int lastCenter = m_width - 3;
  const auto agrees = [&](int64_t height, int neighbour) {
    return heightDistance(height, heights[neighbour]) < threshold;
  };
  for (int c = m_lastColumn; c >= 0; --c) {
    setupColumn(c);
    const int center = c + 2;
    if (!fused || center > lastCenter) continue;
    const int64_t height = heights[center];
    if (height == sNoUniqueHeight) continue;
    int agreeing = int(agrees(height, center + 1)) + int(agrees(height, center - 1));
    if (agreeing == 2) continue;
    agreeing += int(agrees(height, center + 2)) + int(agrees(height, center - 2));
    if (agreeing <= maxNumNeighbors) columns[center].IdxUniq = -1;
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
  int64_t* const heights = m_uniqueHeights.data();
  if (!p.useScoreForUniques) return false;
  for (int j = 0; j <= m_lastColumn; ++j) {
    const ColumnInfo& column = m_columns[static_cast<size_t>(j)];
    if (column.IdxUniq == -1 && column.count > 1) {
      chooseUniqueByScore(j);
      const int unique = m_columns[static_cast<size_t>(j)].IdxUniq;
      if (unique >= 0) heights[j] = cogs[unique].cogSP;
    }
  }
  return false;
}

void ZQBackAndForthRF::chooseUniqueByScore(int j) {
  const ZQDataCOG* const cogs = m_cogs;
  ColumnInfo& column = m_columns[static_cast<size_t>(j)];
  const int lo = std::max(j - 1, 0);
  const int hi = std::min(j + 1, m_lastColumn);
  double best = -DBL_MAX;
  int bestIdx = -1;
  for (int q = column.lastIdx; q > column.lastIdx - column.count; --q) {
    const ZQDataCOG& candidate = cogs[static_cast<size_t>(q)];
    double score = 0.0;
    for (int m = lo; m <= hi; ++m) {
      if (m == j) continue;
      const ColumnInfo& neighbour = m_columns[static_cast<size_t>(m)];
      if (neighbour.count == 0) {
        score += -DBL_MAX;
        continue;
      }
      double nearest = -DBL_MAX;
      for (int i = neighbour.lastIdx; i > neighbour.lastIdx - neighbour.count; --i) {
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
  column.IdxUniq = bestIdx;
}

void ZQBackAndForthRF::removeOutliers() {
  const int radius = m_internal.radiusOutlierRemoval;
  const int64_t threshold = m_parameters.thresholdHeightUnambiguousSP;
  ColumnInfo* const columns = m_columns.data();
  // The first pass left the uniques' heights.
  const int64_t* const heights = m_uniqueHeights.data();
  const auto agrees = [&](int64_t height, int neighbour) {
    return heightDistance(height, heights[neighbour]) < threshold;
  };
  const int lastCenter = m_width - radius - 1;
  const int maxNumNeighbors = m_internal.maxNumNeighborsForRemoval;
  if (m_outlierColumns.size() < m_columns.size()) m_outlierColumns.resize(m_columns.size());
  int* const outliers = m_outlierColumns.data();
  size_t count = 0;
  for (int c = radius; c <= lastCenter; ++c) {
    const int64_t height = heights[c];
    if (height == sNoUniqueHeight) continue;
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
  for (size_t i = 0; i < count; ++i) columns[outliers[i]].IdxUniq = -1;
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
void ZQBackAndForthRF::continuationPass() {
  if (m_lastColumn <= 1) return;
  constexpr int direction = tBackward ? -1 : 1;
  const ParametersPublic& p = m_parameters;
  const ZQDataCOG* const cogs = m_cogs;
  ColumnInfo* const columns = m_columns.data();
  const auto reached = [](ColumnInfo& column) -> int& {
    return tBackward ? column.IdxBW : column.IdxFW;
  };
  const auto length = [](ColumnInfo& column) -> int& {
    return tBackward ? column.lenBW : column.lenFW;
  };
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
    ColumnInfo& source = columns[c];
    const int unique = source.IdxUniq;
    const int reference = unique >= 0 ? unique : reached(source);
    if (reference < 0) {
      c += direction;
      continue;
    }
    const int64_t referenceHeight = cogs[reference].cogSP;
    if (useChainLengths && length(source) == 0 && unique >= 0) {
      ColumnInfo& neighbour = columns[c - direction];
      const auto fits = [&](int index) {
        return index >= 0 && heightDistance(referenceHeight - cogs[index].cogSP, slope) < threshold;
      };
      if (fits(reached(neighbour)) || fits(neighbour.IdxUniq)) {
        length(source) = length(neighbour) + 1;
      } else if (neighbour.count == 0 && length(neighbour) > 0) {
        length(source) = length(neighbour) + 1;  // a gap inside the chain
      } else {
        length(source) = 1;
      }
    }

    // The first target nearly always decides: the search state, the end of the reach and the
    // loop matter only when it is a gap.
    int64_t searchThreshold = threshold;
    int gaps = 0;
    int antiGaps = 0;
    int t = c + direction;
    int accepted = -1;
    bool ends = false;
    const auto examine = [&](const ColumnInfo& target, int steps) {
      const int64_t prediction = referenceHeight + std::min(steps, 5) * slope;
      accepted = -1;
      ends = false;
      if (target.IdxUniq >= 0) {
        if (heightDistance(cogs[target.IdxUniq].cogSP, prediction) < searchThreshold) {
          accepted = target.IdxUniq;
        } else {
          ends = true;
        }
        return;
      }
      int direct = -1;
      int numCandidates = 0;
      int counted = -1;
      int64_t minDist = 2147483647;
      const int first = target.lastIdx - target.count;
      for (int i = target.lastIdx; i > first; --i) {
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
    examine(columns[t], 1);
    if (accepted < 0 && !ends) {
      // In 64 bits: a reach near the largest int must not wrap past the last column.
      const int end = tBackward
                          ? std::max(c - 1 - reach, 0)
                          : static_cast<int>(std::min<int64_t>(int64_t{c} + 1 + reach, lastColumn));
      for (t += direction; tBackward ? t >= end : t <= end; t += direction) {
        examine(columns[t], tBackward ? c - t : t - c);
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

    ColumnInfo& target = columns[t];
    const int steps = tBackward ? c - t : t - c;
    if (target.IdxUniq < 0) reached(target) = accepted;
    if (useChainLengths) {
      const int base = length(source);
      if (steps == 1) {
        length(target) = base + 1;
      } else {
        for (int u = c + direction, n = 1; tBackward ? u >= t : u <= t; u += direction, ++n) {
          length(columns[u]) = base + n;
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
          (tBackward ? source.slopeBW : source.slopeFW) = static_cast<int>(slope);
        }
      }
    }
    c = t;
  }
}

void ZQBackAndForthRF::adaptContinuationLengths() {
  const int width = static_cast<int>(m_columns.size());
  ColumnInfo* const columns = m_columns.data();
  if (m_doBackwardContinuation) {
    for (int i = 0; i < width;) {
      const int length = columns[i].lenBW;
      if (length <= 0) {
        ++i;
        continue;
      }
      columns[i].isStart = true;
      const int last = std::min(i + length - 1, width - 1);
      for (int j = i + 1; j <= last; ++j) columns[j].lenBW = length;
      i = last + 1;
    }
  }
  if (m_doForwardContinuation) {
    for (int i = width - 1; i >= 0;) {
      const int length = columns[i].lenFW;
      if (length <= 0) {
        --i;
        continue;
      }
      const int last = std::max(i - length + 1, 0);
      for (int j = i - 1; j >= last; --j) columns[j].lenFW = length;
      i = last - 1;
    }
  }
}

void ZQBackAndForthRF::selectContinuation() {
  const ParametersPublic& p = m_parameters;
  const int width = static_cast<int>(m_columns.size());
  const int lastColumn = m_lastColumn;
  ColumnInfo* const columns = m_columns.data();
  const ZQDataCOG* const cogs = m_cogs;
  const bool deleteLoosingChains = p.deleteLoosingChains;
  const bool useChainLengths = p.useChainLengths;
  int chainCounter = 0;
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
    ++chainCounter;
  };
  // The first backward reference at or right of i, the first forward one at or left of i.
  const auto backwardReference = [&](int i) {
    for (int m = i; m <= lastColumn; ++m) {
      const ColumnInfo& column = columns[m];
      if (column.IdxBW != -1) return column.IdxBW;
      if (column.IdxUniq != -1) return column.IdxUniq;
    }
    return -1;
  };
  const auto forwardReference = [&](int i) {
    for (int m = i; m >= 0; --m) {
      const ColumnInfo& column = columns[m];
      if (column.IdxFW != -1) return column.IdxFW;
      if (column.IdxUniq != -1) return column.IdxUniq;
    }
    return -1;
  };

  for (int i = 0; i < width; ++i) {
    ColumnInfo& column = columns[i];
    const int bw = column.IdxBW;
    const int fw = column.IdxFW;
    const int lb = column.lenBW;
    const int lf = column.lenFW;
    if (column.isStart) newChainPending = true;
    const bool hasBackward = lb > 0 || bw != -1;
    const bool hasForward = lf > 0 || fw != -1;
    if (column.IdxUniq != -1) {
      column.IdxChos = column.IdxUniq;
      const int leftForward = i > 0 ? columns[i - 1].lenFW : 0;
      if (leftForward > 0 && leftForward == lf) {
        newChainPending = false;
        chainsAgreed = true;
      } else {
        openChain();
      }
    } else if (hasBackward && !hasForward) {
      chainsAgreed = false;
      column.IdxChos = bw;
      openChain();
    } else if (!hasBackward && hasForward) {
      column.IdxChos = fw;
    } else if (hasBackward && hasForward) {
      if (bw == fw) {
        chainsAgreed = true;
        column.IdxChos = fw;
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
          column.IdxChos = bw;
          openChain();
          if (deleteLoosingChains && bw != -1) previousChainsToDelete.insert(chainCounter - 1);
        } else if (forwardWins) {
          column.IdxChos = fw;
          if (deleteLoosingChains && fw != -1) nextChainsToDelete.insert(chainCounter + 1);
        }
      }
    }
    if (column.IdxChos != -1) column.chainID = chainCounter;
  }

  if (!deleteLoosingChains) return;
  int cursor = 0;
  for (int id = 0; id <= chainCounter; ++id) {
    if (previousChainsToDelete.count(id) == 0 && nextChainsToDelete.count(id) == 0) continue;
    if (cursor >= width) break;
    while (cursor < width && columns[cursor].chainID != id) ++cursor;
    while (cursor < width) {
      ColumnInfo& column = columns[cursor];
      if (column.chainID != 0 && column.chainID != id) break;
      column.IdxChos = -1;
      ++cursor;
    }
  }
}

void ZQBackAndForthRF::removeShortChains() {
  const int width = static_cast<int>(m_columns.size());
  ColumnInfo* const columns = m_columns.data();
  const int minimalChainLength = m_parameters.minimalChainLength;
  const auto clear = [&](int from, int to) {
    for (int i = from; i < to; ++i) columns[i].IdxChos = -1;
  };
  int runID = 0;
  int runStart = -1;
  int runLength = 0;
  for (int i = 0; i < width; ++i) {
    const int id = columns[i].chainID;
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

void ZQBackAndForthRF::selectCOGs(std::vector<ZQDataCOG>& out) {
  const size_t width = m_columns.size();
  const bool tracking = m_parameters.useTrackingForUniques;
  out.resize(width);
  ZQDataCOG* const result = out.data();
  const ColumnInfo* const columns = m_columns.data();
  const ZQDataCOG* const cogs = m_cogs;
  const ZQDataCOG empty = m_emptyCOG;
  for (size_t i = 0; i < width; ++i) {
    const int chosen = columns[i].IdxChos;
    if (chosen != -1) {
      result[i] = cogs[chosen];
    } else {
      result[i] = empty;
      result[i].posX = static_cast<uint32_t>(i);
    }
  }
  if (!tracking) return;
  for (size_t i = 0; i < width; ++i) {
    if (columns[i].IdxChos != -1) {
      m_trackPrevCOG[i] = static_cast<uint32_t>(result[i].cogSP);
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
  const int last = std::min(m_infoLastColumn, static_cast<int>(m_columns.size()) - 1);
  for (int i = first; i <= last; ++i) {
    const auto at = static_cast<size_t>(i);
    const std::string suffix = tracking ? "\t" + std::to_string(m_trackPrevCOG[at]) + "\t" +
                                              std::to_string(m_trackProfileDist[at])
                                        : std::string();
    m_columns[at].print(out, std::to_string(i) + "\t", suffix);
  }
  out << std::endl;
}

}  // namespace algorithmics
}  // namespace zq
