/*
 * Merges candidates from profiles taken in turn at several exposure times, then marks which of a
 * filtered result came from the latest profile. A merge stores the incoming profile as the list of
 * the current level and combines it with the lists kept for the other levels, shortest exposure
 * first. The matching select compares with that stored list and moves on to the next level. Call
 * one merge and then one select for each profile, because merging alone does not advance the
 * level. The slow variants scan whole lists, while the fast ones walk them by column and need
 * column order.
 */
#include "zq/algorithmics/zq_multiExposureMerger.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace zq {
namespace algorithmics {

namespace {

// posX is kept, so the entry still marks its column in the list although it carries no candidate.
void empty(ZQDataCOG& c) {
  c.llt = 0;
  c.posY = 0;
  c.cogSP = 0;
  c.intensity = 0;
}

// The candidates of column x at or after from in a list in column order: [first, last).
std::pair<size_t, size_t> columnRange(const std::vector<ZQDataCOG>& list, size_t from, uint32_t x) {
  size_t first = from;
  while (first < list.size() && list[first].posX < x) ++first;
  size_t last = first;
  while (last < list.size() && list[last].posX == x) ++last;
  return {first, last};
}

}  // namespace

void ZQMultiExposureMerger::setExposureLevels(const std::vector<double>& exposureTimes) {
  m_exposureLevels = exposureTimes;
  m_cursors.assign(exposureTimes.size(), 0);
  m_exposureOrder.resize(exposureTimes.size());
  std::iota(m_exposureOrder.begin(), m_exposureOrder.end(), 0u);
  // Holds level indices, not times: 4.0, 1.0, 2.0 give the order 1, 2, 0. The stable sort leaves
  // levels with equal times in index order, so the merge result is reproducible.
  std::stable_sort(m_exposureOrder.begin(), m_exposureOrder.end(),
                   [&](unsigned a, unsigned b) { return exposureTimes[a] < exposureTimes[b]; });
  memoryAlloc();
}

void ZQMultiExposureMerger::setWidth(unsigned width) {
  // An unchanged width keeps the stored profiles; a new one drops them through memoryAlloc.
  if (width == m_width) return;
  m_width = width;
  memoryAlloc();
}

void ZQMultiExposureMerger::resetMerger() {
  m_mergeIndex = 0;
  memoryAlloc();
}

void ZQMultiExposureMerger::memoryAlloc() {
  m_levelLists.resize(m_exposureLevels.size());
  for (std::vector<ZQDataCOG>& list : m_levelLists) {
    list.clear();
    // Room for 8 candidates per column is set aside to avoid growth while profiles come in. It is
    // no upper limit.
    list.reserve(static_cast<size_t>(m_width) * 8);
  }
}

bool ZQMultiExposureMerger::checkOverlap(const ZQDataCOG& a, const ZQDataCOG& b) const {
  if (a.posX != b.posX) return false;
  // 64-bit so that extreme centres cannot wrap.
  const int64_t ha = static_cast<int64_t>(a.llt / 2) * 16;
  // Half the thickness in whole steps, times 16 to match the scale of cogSP: llt 5 gives 2 * 16 =
  // 32. With centre 100 and half width 32, a second centre 164 of the same half width still
  // overlaps, since 132 >= 132, and 165 does not.
  const int64_t hb = static_cast<int64_t>(b.llt / 2) * 16;
  return int64_t{a.cogSP} - ha <= int64_t{b.cogSP} + hb &&
         int64_t{a.cogSP} + ha >= int64_t{b.cogSP} - hb;
}

void ZQMultiExposureMerger::checkAndAddBack(const ZQDataCOG& c,
                                            std::vector<ZQDataCOG>& list) const {
  for (const ZQDataCOG& other : list) {
    if (checkOverlap(c, other)) return;
  }
  list.push_back(c);
}

unsigned ZQMultiExposureMerger::currentLevel() {
  // The number of levels may have shrunk since the last profile, so an index past the end starts
  // again at 0.
  if (m_mergeIndex >= m_levelLists.size()) m_mergeIndex = 0;
  return m_mergeIndex;
}

void ZQMultiExposureMerger::advance() {
  if (!m_levelLists.empty()) {
    m_mergeIndex = (m_mergeIndex + 1) % static_cast<unsigned>(m_levelLists.size());
  }
}

bool ZQMultiExposureMerger::storeProfile(const std::vector<ZQDataCOG>& in,
                                         std::vector<ZQDataCOG>& merged) {
  merged.clear();
  // Without levels there is nothing to merge with: the profile stands alone.
  if (m_levelLists.empty()) {
    merged = in;
    return false;
  }
  // Replaces what this level held from its previous turn. in and merged must be different vectors,
  // because merged was cleared above.
  m_levelLists[currentLevel()] = in;
  return true;
}

void ZQMultiExposureMerger::mergePCOGs(const std::vector<ZQDataCOG>& in,
                                       std::vector<ZQDataCOG>& merged) {
  if (!storeProfile(in, merged)) return;
  // Each level has a cursor that moves forward through its list, so no list is scanned from the
  // start for each column. This relies on the lists being in column order.
  std::fill(m_cursors.begin(), m_cursors.end(), 0u);
  for (uint32_t c = 0; c < m_width; ++c) {
    const size_t columnStart = merged.size();
    for (unsigned level : m_exposureOrder) {
      const std::vector<ZQDataCOG>& list = m_levelLists[level];
      const auto range = columnRange(list, m_cursors[level], c);
      if (range.first == range.second) continue;
      m_cursors[level] = static_cast<unsigned>(range.second);
      for (size_t i = range.first; i < range.second; ++i) {
        // The comparison starts at columnStart, where this column's kept candidates begin. Since
        // levels come by rising exposure time, the shorter exposure wins an overlap; candidates of
        // one level are also checked against each other.
        const bool overlaps =
            std::any_of(merged.begin() + static_cast<std::ptrdiff_t>(columnStart), merged.end(),
                        [&](const ZQDataCOG& kept) { return checkOverlap(list[i], kept); });
        if (!overlaps) merged.push_back(list[i]);
      }
    }
  }
  // Within a column the candidates were appended by exposure level, so a sort is needed to restore
  // their own order.
  std::sort(merged.begin(), merged.end());
}

void ZQMultiExposureMerger::mergePCOGsSlow(const std::vector<ZQDataCOG>& in,
                                           std::vector<ZQDataCOG>& merged) {
  if (!storeProfile(in, merged)) return;
  // storeProfile has just brought m_mergeIndex into range through currentLevel, so it can be used
  // directly here.
  std::vector<ZQDataCOG>& stored = m_levelLists[m_mergeIndex];
  std::sort(stored.begin(), stored.end());
  for (unsigned level : m_exposureOrder) {
    // Compares with the whole merged list, but checkOverlap rejects other columns at once. Unlike
    // the fast merge it also takes candidates at columns beyond m_width.
    for (const ZQDataCOG& c : m_levelLists[level]) checkAndAddBack(c, merged);
  }
  std::sort(merged.begin(), merged.end());
}

// The reference is the list stored by the last merge, that is the profile passed in, whatever
// the order of the exposure times.
void ZQMultiExposureMerger::selectPCOGs(const std::vector<ZQDataCOG>& filtered,
                                        std::vector<ZQDataCOG>& out) {
  out = filtered;
  if (m_levelLists.empty()) return;
  const std::vector<ZQDataCOG>& reference = m_levelLists[currentLevel()];
  size_t p = 0;
  for (ZQDataCOG& k : out) {
    if (k.intensity == 0) continue;
    const auto range = columnRange(reference, p, k.posX);
    if (range.first == range.second) {
      empty(k);
      continue;
    }
    // Moves past the whole column, so a second candidate of the same column would find nothing and
    // be emptied. filtered must therefore be in column order with at most one candidate per
    // column.
    p = range.second;
    if (std::find(reference.begin() + static_cast<std::ptrdiff_t>(range.first),
                  reference.begin() + static_cast<std::ptrdiff_t>(range.second),
                  k) == reference.begin() + static_cast<std::ptrdiff_t>(range.second)) {
      empty(k);
    }
  }
  // Ends the turn of this profile, so a second select would compare with another level's list.
  advance();
}

void ZQMultiExposureMerger::selectPCOGsSlow(const std::vector<ZQDataCOG>& filtered,
                                            std::vector<ZQDataCOG>& out) {
  out.clear();
  if (m_levelLists.empty()) {
    out = filtered;
    return;
  }
  const std::vector<ZQDataCOG>& reference = m_levelLists[currentLevel()];
  for (const ZQDataCOG& k : filtered) {
    // Searches the whole reference for each candidate, so neither list needs an order and a column
    // may hold several candidates.
    if (std::find(reference.begin(), reference.end(), k) != reference.end()) {
      out.push_back(k);
    } else {
      // A candidate without a match is replaced and not dropped, so out has as many entries as
      // filtered, in the same order.
      ZQDataCOG none;
      none.posX = k.posX;
      out.push_back(none);
    }
  }
  advance();
}

}  // namespace algorithmics
}  // namespace zq
