#pragma once
// Drops the candidates of a profile whose intensity or laser-line thickness lies outside the
// configured windows, optionally border candidates and all but the brightest per column.
// Not thread-safe: one owner; filtering and printing leave the object unchanged.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_candidateRanges.h"
#include "zq/algorithmics/zq_dataCOG.h"
#include "zq/algorithmics/zq_parameterSet.h"

namespace zq {
namespace algorithmics {

class ZQPrefilterPCOG {
 public:
  ZQPrefilterPCOG() = default;
  // The maxima are limited to 65535 and 255, the minimum thickness raised to at least 3.
  ZQPrefilterPCOG(bool use, unsigned minIntensity, unsigned maxIntensity, unsigned minLLT,
                  unsigned maxLLT);

  // True for one of the five prefilter names; values are stored unlimited. A malformed number
  // raises std::invalid_argument or std::out_of_range.
  bool setParameterFromXML(const std::string& name, const std::string& value);
  void print(std::ostream& out, const std::string& prefix) const;

  void filterPCOGs(const std::vector<ZQDataCOG>& in, bool verticalSubsampling,
                   std::vector<ZQDataCOG>& out) const;
  // The same choice in place: what is dropped goes, the rest keeps its order.
  void filterPCOGsInPlace(std::vector<ZQDataCOG>& cogs, bool verticalSubsampling) const;
  // The same choice from in[0, count) without copying what stays: returns in when everything
  // stays, otherwise scratch holding the kept ones (it only grows); kept gets their number.
  const ZQDataCOG* filterPCOGs(const ZQDataCOG* in, size_t count, bool verticalSubsampling,
                               std::vector<ZQDataCOG>& scratch, size_t& kept) const;
  // The same where the candidates' ranges are known: none is read when the windows hold them.
  const ZQDataCOG* filterPCOGs(const ZQDataCOG* in, size_t count, const ZQCandidateRanges& ranges,
                               bool verticalSubsampling, std::vector<ZQDataCOG>& scratch,
                               size_t& kept) const;
  // Vertical subsampling halves the thickness window and doubles rows for the border test.
  void filterPCOGs(const std::vector<ZQDataCOG>& in, bool removeBorderCandidates,
                   int maxCandidatesPerColumn, unsigned imageHeight, bool verticalSubsampling,
                   std::vector<ZQDataCOG>& out) const;

  ParameterSet getParameterSet() const;

 private:
  bool m_usePrefilter = true;
  uint32_t m_minIntensity = 1;
  uint32_t m_maxIntensity = 65535;
  uint32_t m_minLLT = 3;
  uint32_t m_maxLLT = 255;
};

}  // namespace algorithmics
}  // namespace zq
