#pragma once
// Merges the candidates of the current profile with the latest ones of every other exposure
// level (shortest exposure wins where peaks overlap) and cuts a filter's result back to the
// current profile. Keeps per-acquisition state; not thread-safe (one filter, one thread).

#include <vector>

#include "zq/algorithmics/zq_dataCOG.h"

namespace zq {
namespace algorithmics {

class ZQMultiExposureMerger {
 public:
  ZQMultiExposureMerger() = default;

  unsigned getNumExposureLevels() const { return static_cast<unsigned>(m_exposureLevels.size()); }
  // Position of the next profile in the cycle of exposure levels.
  unsigned getMergeIndex() const { return m_mergeIndex; }
  // Keeps the merge index: callers changing the levels call resetMerger afterwards.
  void setExposureLevels(const std::vector<double>& exposureTimes);
  void setWidth(unsigned width);
  void resetMerger();
  void memoryAlloc();

  // Same column and the thickness extents (in 1/16 pixel) around the centres meet.
  bool checkOverlap(const ZQDataCOG& a, const ZQDataCOG& b) const;
  void checkAndAddBack(const ZQDataCOG& c, std::vector<ZQDataCOG>& list) const;

  // in must be in column order; candidates at or beyond the width are not merged.
  void mergePCOGs(const std::vector<ZQDataCOG>& in, std::vector<ZQDataCOG>& merged);
  void mergePCOGsSlow(const std::vector<ZQDataCOG>& in, std::vector<ZQDataCOG>& merged);
  // filtered must be in column order; advances the merge index.
  void selectPCOGs(const std::vector<ZQDataCOG>& filtered, std::vector<ZQDataCOG>& out);
  void selectPCOGsSlow(const std::vector<ZQDataCOG>& filtered, std::vector<ZQDataCOG>& out);

 private:
  // The current level, restarting the cycle if the levels shrank under the index.
  unsigned currentLevel();
  void advance();
  // Stores in as the current level's list; false (merged = in) when there are no levels.
  bool storeProfile(const std::vector<ZQDataCOG>& in, std::vector<ZQDataCOG>& merged);

  std::vector<std::vector<ZQDataCOG>> m_levelLists;
  std::vector<double> m_exposureLevels;
  std::vector<unsigned> m_exposureOrder;
  std::vector<unsigned> m_cursors;
  unsigned m_width = 0;
  unsigned m_mergeIndex = 0;
};

}  // namespace algorithmics
}  // namespace zq
