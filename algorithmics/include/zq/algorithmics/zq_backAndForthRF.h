#pragma once
// The back-and-forth reflection filter: keeps one candidate per column by accepting the
// unambiguous columns, tracking the laser line from them to the left and to the right, resolving
// disagreements by the chain rule and dropping short chains. Keeps per-profile and tracking
// state; not thread-safe (one profile at a time, no parameter change during computeProfile).

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_reflectionFilter.h"

namespace zq {
namespace algorithmics {

class ZQBackAndForthRF : public ZQReflectionFilter {
 public:
  struct ParametersPublic {
    enum eChainWinsType : int32_t {
      eNeitherChainWins = 0,
      eLongerChainWins = 1,
      eShorterChainWins = 2,
      eUpperChainWins = 3,
      eLowerChainWins = 4,
    };

    // "Invalid chain wins type" for a value outside the enumeration.
    static std::string chainWinsTypeToString(eChainWinsType type);
    // False for an unknown key or a chain wins type outside 0..4 (nothing changes). A malformed
    // number raises std::invalid_argument or std::out_of_range; negative texts wrap in the
    // unsigned fields.
    bool setParameter(const std::string& key, const std::string& value);
    void print(std::ostream& out, const std::string& prefix) const;

    int thresholdHeightUnambiguousSP = 96;
    int maximalGapLength = 10;
    int maximalAntiGapLength = 1;
    bool useChainLengths = true;
    int minimalChainLength = 10;
    eChainWinsType chainWinsType = eLongerChainWins;
    double thresholdFactorLengthWins = 2.0;
    bool deleteLoosingChains = false;
    bool useRunningSlope = false;
    int maximalRunningSlopeSP = 48;
    bool useTrackingForUniques = false;
    unsigned maxProfileDistance = 5;
    unsigned heightUnambiguousSP = 320;
    unsigned profileDistanceFactorSP = 16;
    bool useOptimalLLTRangeForUniques = false;
    unsigned minOptimalLLT = 5;
    unsigned maxOptimalLLT = 9;
    bool useScoreForUniques = false;
  };

  // Constants of the filter, no key sets them.
  struct ParametersInternal {
    void print(std::ostream& out, const std::string& prefix) const;

    int thresholdHeightDirect = 24;
    int radiusOutlierRemoval = 2;
    int maxNumNeighborsForRemoval = 2;
  };

  // What the passes found in one column; indices are positions in the profile's input list.
  // The filter keeps them in arrays over the columns; getColumns() puts the records together.
  struct ColumnInfo {
    static void printHeader(std::ostream& out, const std::string& prefix,
                            const std::string& suffix);
    void print(std::ostream& out, const std::string& prefix, const std::string& suffix) const;

    int count = 0;
    int lastIdx = -1;
    int IdxUniq = -1;
    int IdxBW = -1;
    int IdxFW = -1;
    int IdxChos = -1;
    int lenBW = 0;
    int lenFW = 0;
    int slopeBW = 0;
    int slopeFW = 0;
    int chainID = 0;
    bool isStart = false;
  };

  // The examination of one target column during a pass.
  struct Continuation {
    int idx = -1;
    int numCandidates = 0;
    int minDist = 2147483647;
    bool isAbove = false;
    bool isBelow = false;
  };

  static constexpr uint32_t sNeverChosen = 0xFFFFFFFFu;

  explicit ZQBackAndForthRF(int type);

  void setMode(int mode) override;
  void setWidth(int width) override;
  ParameterSet getParameterSet() const override;
  bool setParameter(const std::string& key, const std::string& value) override;
  std::string getName() const override { return "Back and forth filter"; }
  std::string getDescription() const override { return "TODO"; }
  int checkFilterVer() const override { return ZQReflectionFilter::checkFilterVer(1, {}); }
  std::string getInfoShort() const override;
  std::string getInfoBrief() const override { return "BF"; }
  void printParameters(std::ostream& out, const std::string& prefix) const override;
  int getNumberOfModes() const override { return 5; }
  std::string getModeInfoBrief(int mode) const override;
  // out gets exactly width entries; 0, or -11005 with all entries empty when the parameters
  // are inconsistent.
  int computeProfile(const std::vector<ZQDataCOG>& in, std::vector<ZQDataCOG>& out) override;
  // Reads in[0, count) in place: nothing is copied.
  int computeProfileRange(const ZQDataCOG* in, size_t count, std::vector<ZQDataCOG>& out) override;
  // One line and one exposure: the filter picks from the candidates where they lie.
  bool choosesInPlace() const override;
  // The same choice and tracking as computeProfileRange, the records left where they lie.
  int computeChosen(const ZQDataCOG* in, size_t count, std::vector<int32_t>& chosen) override;

  bool areParametersValid() const;
  void resetTracking();

  const ParametersPublic& getParameters() const { return m_parameters; }
  const ParametersInternal& getInternalParameters() const { return m_internal; }
  // The last profile's column records (assembled on each call) and the tracking state, for
  // diagnostics.
  std::vector<ColumnInfo> getColumns() const;
  ColumnInfo getColumn(size_t column) const;
  const std::vector<uint32_t>& getTrackPrevCOG() const { return m_trackPrevCOG; }
  const std::vector<uint32_t>& getTrackProfileDist() const { return m_trackProfileDist; }

 private:
  // The column records as arrays over the columns, fields a pass reads together side by
  // side: a pass reads only what it needs, densely, through few pointers.
  struct SSpan {  // where the column's candidates lie
    int32_t count;
    int32_t lastIdx;
  };
  struct SChoice {
    int32_t index;
    int32_t chain;
  };
  struct SSlopes {
    int32_t backward;
    int32_t forward;
  };
  void prepareColumns(size_t width);
  void resetColumns();
  // True when it removed the outliers as well (asked for, and possible in the same pass).
  bool setupColumnCountsAndChooseUniques(bool removeOutliersToo);
  template <bool tTracking, bool tLltRange, bool tFused>
  void setupPass();
  void chooseUniqueByScore(int column);
  void removeOutliers();
  // One pass: backward walks from right to left, forward from left to right.
  template <bool tBackward>
  void continuation();
  template <bool tBackward, bool tChainLengths, bool tRunningSlope>
  void continuationPass();
  void adaptContinuationLengths();
  void selectContinuation();
  template <bool tDeleteLoosingChains>
  void selectContinuationPass();
  void removeShortChains();
  // The passes up to the choice of every column; 0, or the code for inconsistent parameters
  // (all columns left without a choice).
  int choose(const ZQDataCOG* in, size_t count);
  void selectCOGs(std::vector<ZQDataCOG>& out);
  void updateTracking();
  void showInfo() const;

  bool m_doRemoveOutliers = true;
  bool m_doForwardContinuation = true;
  bool m_doBackwardContinuation = true;
  ParametersPublic m_parameters;
  ParametersInternal m_internal;
  size_t m_columnCount = 0;
  std::vector<SSpan> m_spans;
  std::vector<int32_t> m_uniques;
  // The candidate each direction's pass reached (-1 none) and its chain length there.
  std::vector<int32_t> m_backwardIndex;
  std::vector<int32_t> m_backwardLength;
  std::vector<int32_t> m_forwardIndex;
  std::vector<int32_t> m_forwardLength;
  std::vector<SChoice> m_choices;
  std::vector<SSlopes> m_slopes;
  std::vector<int32_t> m_starts;
  // The slopes are written only with the running slope: cleared when a pass may have.
  bool m_slopesDirty = true;
  // Set by the selection: false when no chain can be shorter than the minimal length.
  bool m_shortChains = true;
  std::vector<int> m_outlierColumns;
  // The uniques' heights of the first pass (anything where a column has none).
  std::vector<int32_t> m_uniqueHeights;
  std::vector<uint32_t> m_trackPrevCOG;
  std::vector<uint32_t> m_trackProfileDist;
  int m_lastColumn = -1;
  // The profile's candidates during computeProfileRange.
  const ZQDataCOG* m_cogs = nullptr;
  size_t m_cogCount = 0;
};

}  // namespace algorithmics
}  // namespace zq
