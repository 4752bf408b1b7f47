/*
 * Routes a flat candidate list to a single-line or multi-line computation, applies settings given
 * as text and describes the current settings as a parameter set. Both compute overloads end in
 * computeProfile for at most one laser line and in computeMLProfile for more. With two or more
 * exposure levels and eNoMerge, the single-line path runs through m_merger before and after
 * computeProfile. The merged and range buffers are members reused from call to call, so one
 * instance cannot run two computations at the same time.
 */
#include "zq/algorithmics/zq_reflectionFilter.h"

#include <algorithm>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_log.h"
#include "zq/algorithmics/zq_xmlKeys.h"

namespace zq {
namespace algorithmics {

ZQReflectionFilter::ZQReflectionFilter(int type, int version, eFilterStatusType status)
    : m_type(type), m_version(version), m_status(status) {}

std::string ZQReflectionFilter::filterStatusTypeToString(eFilterStatusType status) {
  switch (status) {
    case eFilterStatusTest:
      return "Test";
    case eFilterStatusAlpha:
      return "Alpha";
    case eFilterStatusBeta:
      return "Beta";
    case eFilterStatusRelease:
      return "Release";
  }
  // Reached for a value outside the cases above, such as one cast from an int; the text is then
  // empty.
  return std::string();
}

std::string ZQReflectionFilter::multiExposureModeToString(eMultiExposureMode mode) {
  switch (mode) {
    case eSingleExposure:
      return "SingleExposure";
    case eNoMerge:
      return "NoMerge";
  }
  return std::string();
}

void ZQReflectionFilter::setWidth(int width) {
  // An unchanged width leaves the buffers and the merger as they are.
  if (width == m_width) return;
  m_width = width;
  // A negative width counts as 0 here, because its direct conversion to size_t would ask for a
  // huge reserve. A width of 1280 reserves 10240 entries in each buffer.
  const size_t room = static_cast<size_t>(std::max(width, 0)) * 8;
  m_mergedCOGs.reserve(room);
  m_mergedProfile.reserve(room);
  m_merger.setWidth(static_cast<unsigned>(std::max(width, 0)));
}

// Returns false for a mode out of range and otherwise true for the names listed here; other names
// get the prefilter's answer. Numbers go through std::stoi, which throws std::invalid_argument or
// std::out_of_range on bad text, so a caller has to catch both.
bool ZQReflectionFilter::setParameter(const std::string& name, const std::string& value) {
  if (name == xmlFilterMode) {
    const int mode = std::stoi(value);
    // Tested before setMode, so a refused value leaves the current mode in place.
    if (mode < 0 || mode >= getNumberOfModes()) return false;
    setMode(mode);
  } else if (name == xmlName) {
    m_name = value;
  } else if (name == xmlAuthor) {
    m_author = value;
  } else if (name == xmlComment) {
    m_comment = value;
  } else if (name == xmlToolTip) {
    m_toolTip = value;
  } else if (name == xmlFilterVersion) {
    m_version = std::stoi(value);
  } else {
    return m_prefilter.setParameterFromXML(name, value);
  }
  return true;
}

int ZQReflectionFilter::computeChosen(const ZQDataCOG* /*in*/, size_t /*count*/,
                                      std::vector<int32_t>& chosen) {
  // Emptied so that indices from an earlier call do not survive beside the error code.
  chosen.clear();
  return eAlgNotFound;
}

int ZQReflectionFilter::computeMLProfile(const std::vector<ZQDataCOG>& /*in*/,
                                         std::vector<std::vector<ZQDataCOG>>& /*out*/) {
  return eAlgNotFound;
}

void ZQReflectionFilter::setExposureLevels(const std::vector<double>& exposureTimes) {
  m_merger.setExposureLevels(exposureTimes);
}

void ZQReflectionFilter::setInfoColumn(bool enabled, int firstColumn, int lastColumn) {
  m_infoColumn = enabled;
  m_infoFirstColumn = firstColumn;
  m_infoLastColumn = lastColumn;
}

int ZQReflectionFilter::checkFilterVer(int implementedVersion,
                                       std::vector<int> breakVersions) const {
  // 0 means usable, 1 means newer than the implementation, 2 means a break lies in between. With
  // m_version 3 and implementedVersion 5, a break at 4 gives 2, while breaks at 2 and 3 give 0,
  // since a break counts only when it is above m_version.
  if (m_version == implementedVersion) return 0;
  if (m_version > implementedVersion) return 1;
  const bool broken = std::any_of(breakVersions.begin(), breakVersions.end(),
                                  [&](int version) { return version > m_version; });
  return broken ? 2 : 0;
}

int ZQReflectionFilter::compute(const std::vector<ZQDataCOG>& in,
                                std::vector<std::vector<ZQDataCOG>>& out) {
  out.resize(m_laserLines);
  if (m_laserLines <= 1) {
    if (m_merger.getNumExposureLevels() >= 2 && m_multiExposureMode == eNoMerge) {
      m_merger.mergePCOGs(in, m_mergedCOGs);
      const int result = computeProfile(m_mergedCOGs, m_mergedProfile);
      // Runs even when computeProfile reported an error; the code is held in result and returned
      // afterwards.
      m_merger.selectPCOGs(m_mergedProfile, out[0]);
      return result;
    }
    return computeProfile(in, out[0]);
  }
  // Cleared so that no line keeps an earlier profile's candidates when nothing is computed.
  for (std::vector<ZQDataCOG>& line : out) {
    line.clear();
    line.reserve(static_cast<size_t>(std::max(m_width, 0)));
  }
  return computeMLProfile(in, out);
}

int ZQReflectionFilter::computeProfileRange(const ZQDataCOG* in, size_t count,
                                            std::vector<ZQDataCOG>& out) {
  // computeProfile takes a vector, so the range is copied into a reused member. The range must not
  // point into m_rangeCOGs itself.
  m_rangeCOGs.assign(in, in + count);
  return computeProfile(m_rangeCOGs, out);
}

int ZQReflectionFilter::compute(const ZQDataCOG* in, size_t count,
                                std::vector<std::vector<ZQDataCOG>>& out) {
  // Exact negation of the merge condition in the other overload, so the two have to be changed
  // together.
  if (m_laserLines <= 1 &&
      !(m_merger.getNumExposureLevels() >= 2 && m_multiExposureMode == eNoMerge)) {
    out.resize(1);
    return computeProfileRange(in, count, out[0]);
  }
  m_rangeCOGs.assign(in, in + count);
  return compute(m_rangeCOGs, out);
}

ParameterSet ZQReflectionFilter::getParameterSet() const {
  ParameterSet set;
  // The group argument of the calls below is an index into this list, so a new group in the middle
  // would shift the numbers after it.
  set.groupNames = {"Filter info", "Public information", "Internal ZQ information"};
  const auto add = [&](const std::string& tag, ParameterProperty::DataType type,
                       const std::string& value, const std::string& label,
                       const std::string& tooltip, const std::string& min, const std::string& max,
                       int group, const std::vector<std::string>& enumLabels, bool editable,
                       bool visible) {
    set.parameters.emplace_back(tag, type, value, label, tooltip, min, max, group, enumLabels,
                                editable, visible);
  };
  std::vector<std::string> statusNames;
  // Labels are added in the order of the enum values from 0, so the number stored as the value is
  // also the index of its label.
  for (int i = 0; i < getNumberOfFilterStatusTypes(); ++i) {
    statusNames.push_back(filterStatusTypeToString(static_cast<eFilterStatusType>(i)));
  }
  std::vector<std::string> modeNames;
  for (int i = 0; i < getNumberOfModes(); ++i) modeNames.push_back(getModeInfoBrief(i));
  const std::vector<std::string> none;
  add(xmlFilterType, ParameterProperty::eInt32, std::to_string(m_type), "filterType", "filterTYpe",
      "", "", 0, none, false, false);
  // Values start at 0, so the maximum is the count minus one.
  add(xmlFilterStatus, ParameterProperty::eEnum, std::to_string(m_status), "Filter status",
      "Reflection filter status", "0", std::to_string(getNumberOfFilterStatusTypes() - 1), 0,
      statusNames, false, true);
  add(xmlFilterVersion, ParameterProperty::eInt32, std::to_string(m_version), "Filter version",
      "Reflection filter version", "", "", 0, none, false, true);
  add(xmlFilterMode, ParameterProperty::eEnum, std::to_string(getMode()), "Filter mode",
      "Reflection filter mode", "0", std::to_string(getNumberOfModes() - 1), 0, modeNames, true,
      true);
  add(xmlName, ParameterProperty::eString, m_name, "Name of parameter set", "Name of parameter set",
      "", "", 1, none, true, true);
  add(xmlToolTip, ParameterProperty::eLongString, m_toolTip, "ToolTip of parameter set",
      "ToolTip of parameter set", "", "", 1, none, true, true);
  add(xmlAuthor, ParameterProperty::eString, m_author, "Name of author", "Name of author", "", "",
      2, none, true, true);
  // Read at the moment of the call, so two sets from an unchanged filter can differ in this entry.
  add(xmlDateTime, ParameterProperty::eString, ZQLog::getCurrentDateTimeInternationalFormat(),
      "Date of creation", "Date of creation", "", "", 2, none, false, true);
  add(xmlComment, ParameterProperty::eLongString, m_comment, "Comment", "Internal ZQ comment", "",
      "", 2, none, true, true);
  set.addParameterSetBack(m_prefilter.getParameterSet());
  return set;
}

}  // namespace algorithmics
}  // namespace zq
