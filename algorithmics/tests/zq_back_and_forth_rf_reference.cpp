// The back-and-forth filter as first written (see the header).

#include "zq_back_and_forth_rf_reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <set>

#include "zq/algorithmics/zq_algorithmicsCodes.h"

namespace zq {
namespace algorithmics {

namespace {

// Heights are compared in 64 bits so that extreme parameters cannot overflow.
int64_t referenceHeightDistance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

// Mode 1 switches off all three steps, 2 keeps only outlier removal, 3 adds the backward pass, 4
// adds the forward pass instead, and other values run everything.
void ZQBackAndForthRFReference::setMode(int mode) {
  ZQReflectionFilter::setMode(mode);
  m_doRemoveOutliers = mode != 1;
  m_doForwardContinuation = mode != 1 && mode != 2 && mode != 3;
  m_doBackwardContinuation = mode != 1 && mode != 2 && mode != 4;
}

void ZQBackAndForthRFReference::setWidth(int width) {
  // The base class overwrites m_width, so the old value is kept for the comparison below.
  const int previous = m_width;
  ZQReflectionFilter::setWidth(width);
  const size_t columns = static_cast<size_t>(std::max(width, 0));
  m_columns.reserve(columns);
  m_outlierColumns.reserve(columns);
  // A width of 0 gives -1, which makes the loops up to the last column run zero times.
  m_lastColumn = width - 1;
  // Tracking data belongs to columns and carries over from profile to profile, so it is dropped
  // only when the columns themselves change.
  if (width != previous) resetTracking();
}

void ZQBackAndForthRFReference::resetTracking() {
  const size_t columns = static_cast<size_t>(std::max(m_width, 0));
  m_trackPrevCOG.assign(columns, 0);
  m_trackProfileDist.assign(columns, sNeverChosen);
}

bool ZQBackAndForthRFReference::areParametersValid() const {
  const ParametersPublic& p = m_parameters;
  if (p.thresholdHeightUnambiguousSP < 0 || p.maximalGapLength < 0 || p.maximalAntiGapLength < 0 ||
      p.minimalChainLength < 0 ||
      static_cast<int32_t>(p.chainWinsType) > ParametersPublic::eLowerChainWins)
    return false;
  // The order of the two limits matters only while the range is in use, so a reversed range passes
  // when the option is off.
  return !p.useOptimalLLTRangeForUniques || p.minOptimalLLT <= p.maxOptimalLLT;
}

// The order of the steps is fixed by their data: continuation starts from the uniques that outlier
// removal left, selection compares lengths that have been spread over whole chains, and short
// chains can be counted only once selection has given out ids.
int ZQBackAndForthRFReference::computeProfile(const std::vector<ZQDataCOG>& in,
                                              std::vector<ZQDataCOG>& out) {
  m_cogs = &in;
  // Only the address is kept, so the caller's vector must stay unchanged until the pointer is
  // cleared at the end.
  m_columns.clear();
  // The clear before this resize gives each column a fresh ColumnInfo; resizing alone would keep
  // indices into the previous profile's candidates.
  if (m_width > 0) m_columns.resize(static_cast<size_t>(m_width));
  if (!areParametersValid()) {
    // No step has made a choice yet, but out still gets one entry for each column.
    selectCOGs(out);
    m_cogs = nullptr;
    return eAlgInvalidParameterValue;
  }
  setupColumnCountsAndChooseUniques();
  if (m_doRemoveOutliers) removeOutliers();
  // The two passes write separate fields and leave IdxUniq alone, so neither depends on the result
  // of the other.
  if (m_doBackwardContinuation) continuation(-1);
  if (m_doForwardContinuation) continuation(+1);
  if (m_parameters.useChainLengths) adaptContinuationLengths();
  selectContinuation();
  if (m_parameters.useChainLengths && m_doForwardContinuation && m_doBackwardContinuation)
    removeShortChains();
  selectCOGs(out);
  m_cogs = nullptr;
  return eAlgSuccess;
}

void ZQBackAndForthRFReference::setupColumnCountsAndChooseUniques() {
  const std::vector<ZQDataCOG>& cogs = *m_cogs;
  const ParametersPublic& p = m_parameters;
  // Relies on the column order: a candidate of another column ends the column's scan.
  int64_t k = static_cast<int64_t>(cogs.size()) - 1;
  // Columns and candidates are walked from the right together, so the list is read once. The first
  // hit in a column has its highest index: with posX 0, 2, 2, column 2 gets lastIdx 2 and count 2,
  // column 1 stays empty and column 0 gets lastIdx 0.
  for (int c = m_lastColumn; c >= 0; --c) {
    ColumnInfo& column = m_columns[static_cast<size_t>(c)];
    while (k >= 0 && cogs[static_cast<size_t>(k)].posX == static_cast<uint32_t>(c)) {
      if (column.count == 0) column.lastIdx = static_cast<int>(k);
      ++column.count;
      --k;
    }
    if (column.count == 0) continue;
    if (column.count == 1) {
      column.IdxUniq = column.lastIdx;
      continue;
    }
    const int first = column.lastIdx - column.count + 1;
    const uint32_t distance = m_trackProfileDist[static_cast<size_t>(c)];
    // The distance is 1 if the previous profile had a choice in this column and grows by one for
    // each profile without one; beyond the maximum the old height is no longer used.
    if (p.useTrackingForUniques && distance <= p.maxProfileDistance) {
      // The window widens with the age of the height: distance 2, factor 10 and base 50 give 70,
      // so a height of 1000 accepts 930 to 1070.
      const uint32_t window = distance * p.profileDistanceFactorSP + p.heightUnambiguousSP;
      const uint32_t height = m_trackPrevCOG[static_cast<size_t>(c)];
      // These are unsigned values, and a window larger than the height would wrap around, so the
      // lower end stops at 0.
      const auto lower = static_cast<int32_t>(window <= height ? height - window : 0u);
      const auto upper = static_cast<int32_t>(height + window);
      int matches = 0;
      int match = -1;
      for (int i = column.lastIdx; i >= first; --i) {
        const int32_t cog = cogAt(i);
        if (lower <= cog && cog <= upper) {
          ++matches;
          match = i;
        }
      }
      // Two or more matches are as undecided as none and leave the column to the next test.
      if (matches == 1) column.IdxUniq = match;
    }
    // Reached when tracking was off or found no single match. Both ends of the range are included.
    if (column.IdxUniq == -1 && p.useOptimalLLTRangeForUniques) {
      int matches = 0;
      int match = -1;
      for (int i = column.lastIdx; i >= first; --i) {
        const uint32_t llt = cogs[static_cast<size_t>(i)].llt;
        if (p.minOptimalLLT <= llt && llt <= p.maxOptimalLLT) {
          ++matches;
          match = i;
        }
      }
      if (matches == 1) column.IdxUniq = match;
    }
  }
  if (!p.useScoreForUniques) return;
  // Runs after the scan above because scoring needs the counts of both neighbours. It reads counts
  // and not uniques, so the order of the columns has no influence.
  for (int j = 0; j <= m_lastColumn; ++j) {
    const ColumnInfo& column = m_columns[static_cast<size_t>(j)];
    if (column.IdxUniq == -1 && column.count > 1) chooseUniqueByScore(j);
  }
}

// Each direct neighbour column adds exp(-distance) for its candidate nearest to the one being
// scored, so close neighbours give a high sum: distance 0 adds 1, distance 1 about 0.37.
void ZQBackAndForthRFReference::chooseUniqueByScore(int j) {
  const std::vector<ZQDataCOG>& cogs = *m_cogs;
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
        // One empty neighbour is enough to leave the column without a unique: a term of at most 1
        // is lost in rounding beside -DBL_MAX, so the score never rises above the starting value
        // of best.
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
    // The comparison is strict and the scan runs downwards, so the highest index wins a tie.
    if (score > best) {
      best = score;
      bestIdx = q;
    }
  }
  column.IdxUniq = bestIdx;
}

void ZQBackAndForthRFReference::removeOutliers() {
  const int radius = m_internal.radiusOutlierRemoval;
  const int64_t threshold = m_parameters.thresholdHeightUnambiguousSP;
  m_outlierColumns.clear();
  // The margin keeps c - d and c + d inside the profile. Uniques in the margin are not judged
  // themselves but still count as neighbours.
  for (int c = radius; c <= m_width - radius - 1; ++c) {
    const int unique = m_columns[static_cast<size_t>(c)].IdxUniq;
    if (unique < 0) continue;
    int agreeing = 0;
    bool stays = false;
    for (int d = 1; d <= radius && !stays; ++d) {
      for (const int neighbour : {c + d, c - d}) {
        const int other = m_columns[static_cast<size_t>(neighbour)].IdxUniq;
        if (other >= 0 && referenceHeightDistance(cogAt(unique), cogAt(other)) < threshold)
          ++agreeing;
      }
      // Agreement of both direct neighbours settles the case at once; otherwise the count goes on
      // to the full radius.
      stays = d == 1 && agreeing == 2;
    }
    // With a limit of 2, a unique with two agreeing neighbours is dropped unless they are the
    // direct ones, and one with three stays.
    if (!stays && agreeing <= m_internal.maxNumNeighborsForRemoval) m_outlierColumns.push_back(c);
  }
  // Decided on the uniques as they were before any removal.
  for (const int c : m_outlierColumns) m_columns[static_cast<size_t>(c)].IdxUniq = -1;
}

// Follows heights from column to column, leftwards for -1 into the BW fields and rightwards for +1
// into the FW fields. Each source looks ahead for the next column that fits its predicted height,
// and the column where that search stops becomes the next source, so a chain grows link by link.
void ZQBackAndForthRFReference::continuation(int direction) {
  if (m_lastColumn <= 1) return;
  const ParametersPublic& p = m_parameters;
  const bool backward = direction < 0;
  const auto reached = [&](ColumnInfo& column) -> int& {
    return backward ? column.IdxBW : column.IdxFW;
  };
  const auto length = [&](ColumnInfo& column) -> int& {
    return backward ? column.lenBW : column.lenFW;
  };
  const int reach = std::max(p.maximalGapLength, p.maximalAntiGapLength);
  const int64_t directThreshold = m_internal.thresholdHeightDirect;
  int64_t slope = 0;
  // Starting one column inside the edge guarantees that the column behind, c - direction, exists.
  int c = backward ? m_lastColumn - 1 : 1;
  while (backward ? c >= 1 : c <= m_lastColumn - 1) {
    ColumnInfo& source = m_columns[static_cast<size_t>(c)];
    // A unique takes precedence over a candidate reached by this pass.
    const int reference = source.IdxUniq >= 0 ? source.IdxUniq : reached(source);
    if (reference < 0) {
      c += direction;
      continue;
    }
    const int64_t threshold = p.thresholdHeightUnambiguousSP;
    // A unique that no link has reached has no length yet. It joins the chain of the column behind
    // it if the height step fits, and otherwise starts a new chain of length 1.
    if (source.IdxUniq >= 0 && p.useChainLengths && length(source) == 0) {
      ColumnInfo& neighbour = m_columns[static_cast<size_t>(c - direction)];
      const auto fits = [&](int index) {
        // The step is compared with the slope, not with zero: heights 1000 and 1050 at slope 40
        // differ from it by 10, which fits a threshold of 20.
        return index >= 0 &&
               referenceHeightDistance(int64_t(cogAt(reference)) - cogAt(index), slope) < threshold;
      };
      if (fits(reached(neighbour)) || fits(neighbour.IdxUniq)) {
        length(source) = length(neighbour) + 1;
      } else if (neighbour.count == 0 && length(neighbour) > 0) {
        length(source) = length(neighbour) + 1;  // a gap inside the chain
      } else {
        length(source) = 1;
      }
    }

    int64_t searchThreshold = threshold;
    int gaps = 0;
    int antiGaps = 0;
    // Stays in force when the search runs out without a decision, so the walk then resumes in the
    // adjacent column.
    int next = c + direction;
    // Looks at most reach + 1 columns ahead, so reach 2 from column 10 ends at 13. The forward sum
    // is formed in 64 bits because a very large reach would overflow an int.
    const int end = backward
                        ? std::max(c - 1 - reach, 0)
                        : static_cast<int>(std::min<int64_t>(int64_t{c} + 1 + reach, m_lastColumn));
    for (int t = c + direction; backward ? t >= end : t <= end; t += direction) {
      ColumnInfo& target = m_columns[static_cast<size_t>(t)];
      const int steps = backward ? c - t : t - c;
      // The slope is applied for at most 5 columns, which limits the drift over long gaps: from
      // 1000 at slope 10, three steps predict 1030 and eight predict 1050.
      const int64_t prediction = int64_t(cogAt(reference)) + std::min(steps, 5) * slope;
      int accepted = -1;
      bool ends = false;
      // A unique in the way is either accepted or ends the search; it is not skipped as a gap.
      if (target.IdxUniq >= 0) {
        if (referenceHeightDistance(cogAt(target.IdxUniq), prediction) < searchThreshold) {
          accepted = target.IdxUniq;
        } else {
          ends = true;
        }
      } else {
        Continuation found;
        int counted = -1;
        for (int i = target.lastIdx; i > target.lastIdx - target.count; --i) {
          const int64_t difference = cogAt(i) - prediction;
          if (difference >= 0) {
            found.isAbove = true;
          } else {
            found.isBelow = true;
          }
          const int64_t distance = std::abs(difference);
          // A candidate this close is taken at once, even if others lie within the wider
          // threshold, so it also resolves columns that would count as ambiguous.
          if (distance < directThreshold) {
            found.idx = i;
            break;
          }
          if (distance < searchThreshold) {
            ++found.numCandidates;
            counted = i;
            found.minDist = static_cast<int>(std::min<int64_t>(found.minDist, distance));
          }
        }
        if (found.idx >= 0) {
          accepted = found.idx;
          found.numCandidates = 1;
        } else if (found.numCandidates == 1) {
          accepted = counted;
          found.idx = counted;
        } else if (found.numCandidates >= 2) {
          // An ambiguous column may be skipped, but later ones must then fit better than its best
          // candidate: distances 8 and 12 lower the search threshold to 8.
          if (antiGaps < p.maximalAntiGapLength) {
            ++antiGaps;
            searchThreshold = found.minDist;
          } else {
            ends = true;
          }
        } else if (gaps < p.maximalGapLength && antiGaps == 0) {
          // A column without a fitting candidate is bridged only while no ambiguous column has
          // been skipped from this source.
          ++gaps;
        } else {
          ends = true;
        }
      }
      if (ends) {
        // The blocking column becomes the next source; if it has no reference, the outer loop
        // moves past it.
        next = t;
        break;
      }
      if (accepted < 0) continue;

      // A unique keeps its own index, so the reached index stays unset there and later code has to
      // look at IdxUniq.
      if (target.IdxUniq < 0) reached(target) = accepted;
      if (p.useChainLengths) {
        const int base = length(source);
        // Bridged columns are counted too: from length 4, a link three columns on writes 5, 6 and
        // 7, although the two in between get no index.
        for (int u = c + direction, n = 1; backward ? u >= t : u <= t; u += direction, ++n) {
          length(m_columns[static_cast<size_t>(u)]) = base + n;
        }
        if (p.useRunningSlope) {
          // The first link of a chain has no earlier trend to smooth, so the slope of the previous
          // chain is discarded. With chain lengths off, this block is skipped and the slope
          // remains 0.
          if (base == 1) {
            slope = 0;
          } else {
            const int64_t local = (int64_t(cogAt(accepted)) - cogAt(reference)) / steps;
            const int64_t limit = p.maximalRunningSlopeSP;
            // The new step weighs one third and the old slope two thirds, in whole numbers: 30 and
            // 12 give 18. The limit then caps it in both directions.
            slope = (local + 2 * slope) / 3;
            slope = std::max(std::min(slope, limit), -limit);
            (backward ? source.slopeBW : source.slopeFW) = static_cast<int>(slope);
          }
        }
      }
      next = t;
      break;
    }
    c = next;
  }
}

// Replaces each column's position in its chain by the full length of the chain. A backward chain
// counts up towards the left, so a scan from the left meets the full value first: 3, 2, 1 becomes
// 3, 3, 3. Forward chains are the mirror image and are scanned from the right.
void ZQBackAndForthRFReference::adaptContinuationLengths() {
  const int width = static_cast<int>(m_columns.size());
  if (m_doBackwardContinuation) {
    for (int i = 0; i < width;) {
      const int length = m_columns[static_cast<size_t>(i)].lenBW;
      if (length <= 0) {
        ++i;
        continue;
      }
      // Marks the leftmost column of a backward chain, where selectContinuation may begin a new
      // id.
      m_columns[static_cast<size_t>(i)].isStart = true;
      const int last = std::min(i + length - 1, width - 1);
      for (int j = i + 1; j <= last; ++j) m_columns[static_cast<size_t>(j)].lenBW = length;
      i = last + 1;
    }
  }
  if (m_doForwardContinuation) {
    for (int i = width - 1; i >= 0;) {
      const int length = m_columns[static_cast<size_t>(i)].lenFW;
      if (length <= 0) {
        --i;
        continue;
      }
      const int last = std::max(i - length + 1, 0);
      for (int j = i - 1; j >= last; --j) m_columns[static_cast<size_t>(j)].lenFW = length;
      i = last - 1;
    }
  }
}

// Settles each column from left to right: a unique wins, a candidate from one direction alone is
// taken, and two different ones go to the win rule. The lengths must already be spread, since
// equal lengths are used to recognise one chain.
void ZQBackAndForthRFReference::selectContinuation() {
  const ParametersPublic& p = m_parameters;
  const int width = static_cast<int>(m_columns.size());
  int chainCounter = 0;
  bool newChainPending = true;
  bool chainsAgreed = false;
  std::set<int> previousChainsToDelete;
  std::set<int> nextChainsToDelete;
  const auto openChain = [&]() {
    // Several columns of one chain call this, but only the first call after a pending start raises
    // the counter.
    if (!newChainPending) return;
    if (p.deleteLoosingChains && chainsAgreed) {
      chainsAgreed = false;
      // Uses the counter before it is raised. If both directions agreed since the last chain, the
      // marks on the ids next to it are withdrawn.
      previousChainsToDelete.erase(chainCounter - 1);
      nextChainsToDelete.erase(chainCounter + 1);
    }
    newChainPending = false;
    ++chainCounter;
  };
  // The first backward reference at or right of i, the first forward one at or left of i.
  const auto backwardReference = [&](int i) {
    for (int m = i; m <= m_lastColumn; ++m) {
      const ColumnInfo& column = m_columns[static_cast<size_t>(m)];
      if (column.IdxBW != -1) return column.IdxBW;
      if (column.IdxUniq != -1) return column.IdxUniq;
    }
    return -1;
  };
  const auto forwardReference = [&](int i) {
    for (int m = i; m >= 0; --m) {
      const ColumnInfo& column = m_columns[static_cast<size_t>(m)];
      if (column.IdxFW != -1) return column.IdxFW;
      if (column.IdxUniq != -1) return column.IdxUniq;
    }
    return -1;
  };

  for (int i = 0; i < width; ++i) {
    ColumnInfo& column = m_columns[static_cast<size_t>(i)];
    const int bw = column.IdxBW;
    const int fw = column.IdxFW;
    const int lb = column.lenBW;
    const int lf = column.lenFW;
    if (column.isStart) newChainPending = true;
    // A length without an index belongs to a bridged column, which still takes part in the contest
    // between the directions.
    const bool hasBackward = lb > 0 || bw != -1;
    const bool hasForward = lf > 0 || fw != -1;
    if (column.IdxUniq != -1) {
      column.IdxChos = column.IdxUniq;
      // Columns of one forward chain share the same length, so an equal length on the left is read
      // as the chain running on, and no new id is opened.
      const int leftForward = i > 0 ? m_columns[static_cast<size_t>(i - 1)].lenFW : 0;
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
      // A forward candidate alone continues the current id, so the counter is not touched.
      column.IdxChos = fw;
    } else if (hasBackward && hasForward) {
      // Equality also covers two bridged columns with -1 each; the column then stays without a
      // choice.
      if (bw == fw) {
        chainsAgreed = true;
        column.IdxChos = fw;
      } else if (p.useChainLengths) {
        // With factor 1.5, lengths 12 and 7 give a winner because 12 exceeds 10.5, but 10 and 7 do
        // not, and the column then stays empty.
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
            // Either index can be -1 in a bridged column, so the heights come from the nearest
            // columns that have one.
            const int refB = backwardReference(i);
            const int refF = forwardReference(i);
            if (refB != -1 && refF != -1) {
              backwardWins = p.chainWinsType == ParametersPublic::eUpperChainWins
                                 ? cogAt(refB) > cogAt(refF)
                                 : cogAt(refB) < cogAt(refF);
              // Equal heights therefore go to the forward chain.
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
          // openChain has run by now, so the losing chain is the one before the counter. When
          // forward wins, the loser is still to come and is marked with the next number.
          if (p.deleteLoosingChains && bw != -1) previousChainsToDelete.insert(chainCounter - 1);
        } else if (forwardWins) {
          column.IdxChos = fw;
          if (p.deleteLoosingChains && fw != -1) nextChainsToDelete.insert(chainCounter + 1);
        }
      }
    }
    if (column.IdxChos != -1) column.chainID = chainCounter;
  }

  if (!p.deleteLoosingChains) return;
  // Ids never fall from left to right, so a single cursor that only moves forward serves all
  // marked ids.
  int cursor = 0;
  for (int id = 0; id <= chainCounter; ++id) {
    if (previousChainsToDelete.count(id) == 0 && nextChainsToDelete.count(id) == 0) continue;
    if (cursor >= width) break;
    while (cursor < width && m_columns[static_cast<size_t>(cursor)].chainID != id) ++cursor;
    while (cursor < width) {
      ColumnInfo& column = m_columns[static_cast<size_t>(cursor)];
      // Columns with id 0 do not end the run and are cleared along with it.
      if (column.chainID != 0 && column.chainID != id) break;
      column.IdxChos = -1;
      ++cursor;
    }
  }
}

// A run begins where the id rises and is measured when the next one begins. Columns with id 0 are
// not counted but are cleared with their run: for ids 1, 1, 0, 2, 2, 2 and a minimum of 3, the
// first three columns are emptied.
void ZQBackAndForthRFReference::removeShortChains() {
  const int width = static_cast<int>(m_columns.size());
  const auto clear = [&](int from, int to) {
    for (int i = from; i < to; ++i) m_columns[static_cast<size_t>(i)].IdxChos = -1;
  };
  int runID = 0;
  int runStart = -1;
  int runLength = 0;
  for (int i = 0; i < width; ++i) {
    const int id = m_columns[static_cast<size_t>(i)].chainID;
    if (id > runID) {
      if (runStart >= 0 && runLength < m_parameters.minimalChainLength) clear(runStart, i);
      runID = id;
      runStart = i;
      runLength = 0;
    }
    if (runStart >= 0 && id == runID) ++runLength;
  }
  // The last run has no successor to trigger the test, so it is checked here.
  if (runStart >= 0 && runLength < m_parameters.minimalChainLength) clear(runStart, width);
}

// Writes one entry for each column and, with tracking on, stores the chosen heights that the next
// profile uses to find its uniques.
void ZQBackAndForthRFReference::selectCOGs(std::vector<ZQDataCOG>& out) {
  const size_t width = m_columns.size();
  const bool tracking = m_parameters.useTrackingForUniques;
  out.resize(width);
  for (size_t i = 0; i < width; ++i) {
    const int chosen = m_columns[i].IdxChos;
    if (chosen != -1) {
      out[i] = (*m_cogs)[static_cast<size_t>(chosen)];
      if (tracking) {
        m_trackPrevCOG[i] = static_cast<uint32_t>(out[i].cogSP);
        m_trackProfileDist[i] = 1;
      }
    } else {
      out[i] = m_emptyCOG;
      out[i].posX = static_cast<uint32_t>(i);
      // The marker is left alone because counting it up would turn it into an ordinary distance.
      if (tracking && m_trackProfileDist[i] != sNeverChosen) ++m_trackProfileDist[i];
    }
  }
}

}  // namespace algorithmics
}  // namespace zq
