/*
 * Turns a preset into a configured reflection filter and answers questions about filter types. The
 * preset goes through ZQParameterSetReader to become XML text, its type number selects the object
 * to create, and the key and value pairs inside the parameter set element are then passed to
 * setParameter one after another. Failures travel back as codes, while the filter leaves through a
 * reference parameter. The text helpers at the end only forward to the reader.
 */
#include "zq/algorithmics/zq_reflectionFilterManager.h"

#include <stdexcept>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_backAndForthRF.h"
#include "zq/algorithmics/zq_parameterSetReader.h"
#include "zq/algorithmics/zq_xmlKeys.h"

namespace zq {
namespace algorithmics {

std::string ZQReflectionFilterManager::reflectionFilterTypeToString(eReflectionFilterType type) {
  switch (type) {
    case eBasicRF:
      return "BasicRF";
    case eWeightedShortestPathRF:
      return "ZQWeightedShortestPathRF";
    case eBackAndForthRF:
      return "ZQBackAndForthRF";
    case eMultiLaserBasic:
      return "MultiLaserBasic";
    case eDemoRF:
      return "DemoRF";
    case eDeepLearning:
      return "DeepLearning";
  }
  return "Invalid reflection filter type";
}

std::shared_ptr<ZQReflectionFilter> ZQReflectionFilterManager::instantiateReflectionFilter(
    eReflectionFilterType type) {
  // The one type that can be created here. Each other value, including a number cast from a preset
  // that matches no enumerator, gives null, so callers have to test the pointer.
  if (type == eBackAndForthRF) return std::make_shared<ZQBackAndForthRF>(eBackAndForthRF);
  return nullptr;
}

int ZQReflectionFilterManager::instantiateReflectionFilterFromXML(
    const std::string& preset, std::shared_ptr<ZQReflectionFilter>& filter) {
  // Reset first, so that an early error return cannot leave the caller with the filter of a
  // previous call.
  filter.reset();
  std::string xml;
  const int code = ZQParameterSetReader::getPlainPreset(preset, xml);
  if (code != eAlgSuccess) return code;
  return getReflectionFilterFromXML(xml, filter);
}

int ZQReflectionFilterManager::getReflectionFilterFromXML(
    const std::string& xml, std::shared_ptr<ZQReflectionFilter>& filter) {
  filter.reset();
  std::string typeText;
  int code = ZQParameterSetReader::findFilterType(xml, typeText);
  if (code != eAlgSuccess) return code;
  int type = 0;
  code = ZQParameterSetReader::parseDecimalInt(typeText, type);
  if (code != eAlgSuccess) return code;
  std::shared_ptr<ZQReflectionFilter> created =
      instantiateReflectionFilter(static_cast<eReflectionFilterType>(type));
  if (!created) return eAlgNotSupported;
  // From here filter and created share one object, so settings made through created show up in the
  // caller's filter too.
  filter = created;
  std::string content;
  code = getInternalXMLContent(xml, xmlParameterSet, content);
  if (code != eAlgSuccess) return code;
  std::string key;
  std::string value;
  // The first result other than eAlgSuccess ends the loop and is not passed on as an error. The
  // return value of setParameter is dropped, so an unknown key or a refused mode does not stop the
  // loading.
  while (getKeyValuePair(content, key, value) == eAlgSuccess) {
    // A malformed number would end the host if it escaped the C interface: the preset is
    // refused instead, and no half-configured filter is handed out.
    try {
      (void)created->setParameter(key, value);
    } catch (const std::invalid_argument&) {
      filter.reset();
      return eAlgMalformedKeyValue;
    } catch (const std::out_of_range&) {
      filter.reset();
      return eAlgMalformedKeyValue;
    }
  }
  return eAlgSuccess;
}

std::pair<std::string, std::string> ZQReflectionFilterManager::getReflectionFilterInfoFromXML(
    const std::string& preset) {
  std::shared_ptr<ZQReflectionFilter> filter;
  (void)instantiateReflectionFilterFromXML(preset, filter);
  std::pair<std::string, std::string> info;
  // The pointer decides here, not the dropped return code; without a filter both strings stay
  // empty.
  if (!filter) return info;
  // The loop is bound to a member of a temporary set, which keeps the whole set alive until the
  // loop ends. If a tag occurs twice, the later value wins.
  for (const ParameterProperty& property : filter->getParameterSet().parameters) {
    if (property.xmlTag == xmlName) info.first = property.value;
    if (property.xmlTag == xmlToolTip) info.second = property.value;
  }
  return info;
}

std::vector<ZQReflectionFilterManager::eReflectionFilterType>
ZQReflectionFilterManager::getFilterByStatus(ZQReflectionFilter::eFilterStatusType status) {
  std::vector<eReflectionFilterType> types;
  for (int i = 0; i < getNumberOfFilterTypes(); ++i) {
    const auto type = static_cast<eReflectionFilterType>(i);
    // -1 asks for every type and skips the creation test, so types that cannot be instantiated are
    // listed as well.
    if (static_cast<int>(status) == -1) {
      types.push_back(type);
      continue;
    }
    // The status is known only to an instance, so one is created for the query and released after
    // each round.
    const std::shared_ptr<ZQReflectionFilter> filter = instantiateReflectionFilter(type);
    if (filter && filter->getStatus() == status) types.push_back(type);
  }
  return types;
}

std::string ZQReflectionFilterManager::getTagFromLine(const std::string& line) {
  return ZQParameterSetReader::getTagFromLine(line);
}

std::string ZQReflectionFilterManager::getValueFromLine(const std::string& line) {
  return ZQParameterSetReader::getValueFromLine(line);
}

int ZQReflectionFilterManager::getInternalXMLContent(const std::string& xml, const std::string& tag,
                                                     std::string& content) {
  return ZQParameterSetReader::getInternalXMLContent(xml, tag, content);
}

int ZQReflectionFilterManager::getKeyValuePair(std::string& text, std::string& key,
                                               std::string& value) {
  return ZQParameterSetReader::getKeyValuePair(text, key, value);
}

}  // namespace algorithmics
}  // namespace zq
