/*
 * Declares a second implementation of the filter, built on the record and parameter types of
 * ZQBackAndForthRF so that tests can compare the two field by field. Parameters, mode and width
 * are set before computeProfile. Tracking state carries over between profiles, so both filters
 * must be given the same sequence of profiles and width changes.
 */
#pragma once
// The back-and-forth filter's passes as first written, one column record at a time: the
// reference the filter's faster passes must agree with on any input. Takes the filter's
// parameters as they are; prints nothing.

#include <cstdint>
#include <vector>

#include "zq/algorithmics/zq_backAndForthRF.h"

namespace zq {
namespace algorithmics {

class ZQBackAndForthRFReference : public ZQReflectionFilter {
 public:
  using ParametersPublic = ZQBackAndForthRF::ParametersPublic;
  using ColumnInfo = ZQBackAndForthRF::ColumnInfo;
  using Continuation = ZQBackAndForthRF::Continuation;
  static constexpr uint32_t sNeverChosen = ZQBackAndForthRF::sNeverChosen;

  explicit ZQBackAndForthRFReference(int type)
      : ZQReflectionFilter(type, 1, eFilterStatusRelease) {}

  // Copies the whole set without the per-key parsing of setParameter. The mode is not part of it
  // and needs its own setMode call.
  void setParameters(const ParametersPublic& parameters) { m_parameters = parameters; }
  void setMode(int mode) override;
  // Must reset tracking only when the width really changes, as the filter does.
  void setWidth(int width) override;
  std::string getName() const override { return "Back and forth filter (reference)"; }
  std::string getDescription() const override { return std::string(); }
  int checkFilterVer() const override { return 0; }
  std::string getInfoShort() const override { return std::string(); }
  std::string getInfoBrief() const override { return std::string(); }
  void printParameters(std::ostream& /*out*/, const std::string& /*prefix*/) const override {}
  int getNumberOfModes() const override { return 5; }
  int computeProfile(const std::vector<ZQDataCOG>& in, std::vector<ZQDataCOG>& out) override;

  bool areParametersValid() const;
  void resetTracking();

  const std::vector<ColumnInfo>& getColumns() const { return m_columns; }
  const std::vector<uint32_t>& getTrackPrevCOG() const { return m_trackPrevCOG; }
  const std::vector<uint32_t>& getTrackProfileDist() const { return m_trackProfileDist; }

 private:
  void setupColumnCountsAndChooseUniques();
  void chooseUniqueByScore(int column);
  void removeOutliers();
  void continuation(int direction);
  void adaptContinuationLengths();
  void selectContinuation();
  // With the default minimum of 10, a chain over nine columns is dropped and one over ten is kept.
  void removeShortChains();
  void selectCOGs(std::vector<ZQDataCOG>& out);

  // Needs m_cogs set and a real index: the cast turns -1, the mark for no candidate, into a huge
  // offset.
  int32_t cogAt(int index) const { return (*m_cogs)[static_cast<size_t>(index)].cogSP; }

  bool m_doRemoveOutliers = true;
  bool m_doForwardContinuation = true;
  bool m_doBackwardContinuation = true;
  ParametersPublic m_parameters;
  ZQBackAndForthRF::ParametersInternal m_internal;
  std::vector<ColumnInfo> m_columns;
  std::vector<int> m_outlierColumns;
  std::vector<uint32_t> m_trackPrevCOG;
  std::vector<uint32_t> m_trackProfileDist;
  int m_lastColumn = -1;
  // Not owned; usable only while the caller's input vector lives.
  const std::vector<ZQDataCOG>* m_cogs = nullptr;
};

}  // namespace algorithmics
}  // namespace zq
