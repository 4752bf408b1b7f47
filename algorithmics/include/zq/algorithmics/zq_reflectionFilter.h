#pragma once
// The base of the reflection filters that pick one candidate per column and laser line from a
// profile's candidates: identity, descriptive texts, prefilter, multi-exposure merging and the
// shared parameters. Keeps per-profile scratch; not thread-safe (one thread at a time).

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_dataCOG.h"
#include "zq/algorithmics/zq_multiExposureMerger.h"
#include "zq/algorithmics/zq_parameterSet.h"
#include "zq/algorithmics/zq_preFilterPCOG.h"

namespace zq {
namespace algorithmics {

class ZQReflectionFilter {
 public:
  enum eFilterStatusType : int32_t {
    eFilterStatusTest = 0,
    eFilterStatusAlpha = 1,
    eFilterStatusBeta = 2,
    eFilterStatusRelease = 3,
  };
  enum eMultiExposureMode : int32_t {
    eSingleExposure = 0,
    eNoMerge = 1,
  };

  ZQReflectionFilter(int type, int version, eFilterStatusType status);
  virtual ~ZQReflectionFilter() = default;

  static int getNumberOfFilterStatusTypes() { return 4; }
  // Empty for a value outside the enumeration.
  static std::string filterStatusTypeToString(eFilterStatusType status);
  static int getNumberOfMultiExposureModes() { return 2; }
  static std::string multiExposureModeToString(eMultiExposureMode mode);

  // No range check here: presets are checked in setParameter.
  virtual void setMode(int mode) { m_mode = mode; }
  virtual void setWidth(int width);
  virtual ParameterSet getParameterSet() const;
  // Names the filter does not know go to the prefilter. Malformed numbers raise
  // std::invalid_argument or std::out_of_range.
  virtual bool setParameter(const std::string& name, const std::string& value);
  virtual eFilterStatusType getStatus() const { return m_status; }
  virtual std::string getName() const = 0;
  virtual std::string getDescription() const = 0;
  virtual int checkFilterVer() const = 0;
  virtual std::string getInfoShort() const = 0;
  virtual std::string getInfoBrief() const = 0;
  virtual void printParameters(std::ostream& out, const std::string& prefix) const = 0;
  virtual int getMode() const { return m_mode; }
  virtual int getNumberOfModes() const { return 1; }
  virtual std::string getModeInfoBrief(int /*mode*/) const { return std::string(); }
  // One candidate per column into out (the empty candidate where none is chosen); 0 or a
  // negative code.
  virtual int computeProfile(const std::vector<ZQDataCOG>& in, std::vector<ZQDataCOG>& out) = 0;
  // The same for candidates that lie elsewhere (a sample's buffer). A filter that reads them in
  // place overrides it; this one copies them into a list kept for the next profile.
  virtual int computeProfileRange(const ZQDataCOG* in, size_t count, std::vector<ZQDataCOG>& out);
  // The chosen candidate of every column as its position in in[0, count) (-1 where none: the
  // empty candidate), width entries: what computeProfileRange writes as records, for a writer
  // that reads only some of their fields where the candidates lie. Only where
  // choosesInPlace() (this base has no such way).
  virtual bool choosesInPlace() const { return false; }
  virtual int computeChosen(const ZQDataCOG* in, size_t count, std::vector<int32_t>& chosen);
  virtual int computeMLProfile(const std::vector<ZQDataCOG>& in,
                               std::vector<std::vector<ZQDataCOG>>& out);

  int getType() const { return m_type; }
  int getVersion() const { return m_version; }
  int getWidth() const { return m_width; }

  void setMultiLaserLines(unsigned n) { m_laserLines = n == 0 ? 1 : n; }
  unsigned getMultiLaserLines() const { return m_laserLines; }

  void setMultiExposureMode(eMultiExposureMode mode) { m_multiExposureMode = mode; }
  eMultiExposureMode getMultiExposureMode() const { return m_multiExposureMode; }
  void setExposureLevels(const std::vector<double>& exposureTimes);
  void resetMergerIndex() { m_merger.resetMerger(); }
  // The exposure level the next merged profile belongs to.
  unsigned getMergeIndex() const { return m_merger.getMergeIndex(); }

  ZQPrefilterPCOG& getPrefilter() { return m_prefilter; }
  const ZQPrefilterPCOG& getPrefilter() const { return m_prefilter; }

  void setInfoColumn(bool enabled, int firstColumn, int lastColumn);

  // 0 when the stored version matches or is older but compatible, 1 for a newer preset, 2
  // when a break version lies above the stored one.
  int checkFilterVer(int implementedVersion, std::vector<int> breakVersions) const;

  // in is one profile in column order; out gets one list per laser line.
  int compute(const std::vector<ZQDataCOG>& in, std::vector<std::vector<ZQDataCOG>>& out);
  // in[0, count) read where it lies for one line and one exposure; merging and several lines
  // copy it first.
  int compute(const ZQDataCOG* in, size_t count, std::vector<std::vector<ZQDataCOG>>& out);

 protected:
  int m_type;
  int m_mode = 0;
  int m_version;
  eFilterStatusType m_status;
  eMultiExposureMode m_multiExposureMode = eSingleExposure;
  std::string m_name = "Set X";
  std::string m_author = "Mr. X";
  std::string m_comment = "Comment\tline1\n\tline2";
  std::string m_toolTip = "Tip X";
  int m_width = 0;
  ZQDataCOG m_emptyCOG;
  unsigned m_laserLines = 1;
  bool m_infoColumn = false;
  int m_infoFirstColumn = 0;
  int m_infoLastColumn = 0;
  std::vector<ZQDataCOG> m_rangeCOGs;
  std::vector<ZQDataCOG> m_mergedCOGs;
  std::vector<ZQDataCOG> m_mergedProfile;
  ZQMultiExposureMerger m_merger;
  ZQPrefilterPCOG m_prefilter;
};

}  // namespace algorithmics
}  // namespace zq
