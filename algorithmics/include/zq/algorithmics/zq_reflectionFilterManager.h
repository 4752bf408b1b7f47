#pragma once
// Creates reflection filters by type and from Clarivo presets (the parameter-set XML document,
// plain or enciphered as a Clarivo configuration container). No state: every operation is
// static and thread-safe; the filters it hands out belong to the caller.
//
// Nothing throws out of it: a preset with a number that does not parse answers -11010.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zq/algorithmics/zq_reflectionFilter.h"

namespace zq {
namespace algorithmics {

class ZQReflectionFilterManager {
 public:
  enum eReflectionFilterType : int32_t {
    eBasicRF = 0,
    eWeightedShortestPathRF = 1,
    eBackAndForthRF = 2,
    eMultiLaserBasic = 3,
    eDemoRF = 4,
    eDeepLearning = 5,
  };

  static int getNumberOfFilterTypes() { return 6; }
  // "Invalid reflection filter type" for a value outside the enumeration.
  static std::string reflectionFilterTypeToString(eReflectionFilterType type);
  // A new back-and-forth filter for type 2; empty for every other type.
  static std::shared_ptr<ZQReflectionFilter> instantiateReflectionFilter(
      eReflectionFilterType type);

  // filter is reset first on every path. 0 with a filter of the preset's type whose parameter
  // elements were applied in document order (up to the first element that cannot be read);
  // -11008 for an empty preset; the container reader's code for an enciphered preset that does
  // not open; -11009 without the Clarivo, ParameterSet and FilterType lines or with an empty
  // filter type (filter empty), or without a complete ParameterSet element (filter set, not
  // configured); -11004 for a type that has no filter; -11010 when the filter type or a
  // parameter value is not a number in range (filter empty).
  static int instantiateReflectionFilterFromXML(const std::string& preset,
                                                std::shared_ptr<ZQReflectionFilter>& filter);
  // The same for a plain document.
  static int getReflectionFilterFromXML(const std::string& xml,
                                        std::shared_ptr<ZQReflectionFilter>& filter);
  // The preset's name and tool tip; both empty when no filter can be created from it.
  static std::pair<std::string, std::string> getReflectionFilterInfoFromXML(
      const std::string& preset);
  // The types whose filter has this status; -1 gives every type in value order.
  static std::vector<eReflectionFilterType> getFilterByStatus(
      ZQReflectionFilter::eFilterStatusType status);

  // The preset reader's text steps (see ZQParameterSetReader).
  static std::string getTagFromLine(const std::string& line);
  static std::string getValueFromLine(const std::string& line);
  static int getInternalXMLContent(const std::string& xml, const std::string& tag,
                                   std::string& content);
  static int getKeyValuePair(std::string& text, std::string& key, std::string& value);
};

}  // namespace algorithmics
}  // namespace zq
