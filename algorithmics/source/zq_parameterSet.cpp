/*
 * Holds a list of parameters with the names of their groups, prints and merges such lists and
 * writes them as XML. A parameter refers to its group by index into groupNames, so both lists have
 * to change together.
 */
#include "zq/algorithmics/zq_parameterSet.h"

#include "zq/algorithmics/zq_encryptionManager.h"
#include "zq/algorithmics/zq_log.h"
#include "zq/algorithmics/zq_xmlKeys.h"
#include "zq/algorithmics/zq_xmlWriter.h"

namespace zq {
namespace algorithmics {

void ParameterSet::print(std::ostream& out, const std::string& prefix) const {
  ParameterProperty::printHeader(out, prefix);
  for (const ParameterProperty& parameter : parameters) parameter.print(out, prefix);
  out << prefix << "ID groups:" << std::endl;
  for (size_t i = 0; i < groupNames.size(); ++i) {
    out << prefix << "  " << i << '\t' << groupNames[i] << std::endl;
  }
}

int ParameterSet::addParameterSetBack(const ParameterSet& other) {
  // Taken before the names are inserted, as it is the index the first new group will get. With two
  // groups present, an added parameter of group 0 moves to group 2; the parameters already here
  // keep theirs.
  const auto shift = static_cast<int32_t>(groupNames.size());
  groupNames.insert(groupNames.end(), other.groupNames.begin(), other.groupNames.end());
  const size_t first = parameters.size();
  parameters.insert(parameters.end(), other.parameters.begin(), other.parameters.end());
  for (size_t i = first; i < parameters.size(); ++i) parameters[i].groupID += shift;
  return 0;
}

std::string ParameterSet::getParameterSetAsXML(bool encrypt) const {
  ZQXMLWriter writer;
  writer.push(xmlKorvaneAlgorithmics);
  writer.pushValue(xmlDateTime, ZQLog::getCurrentDateTimeInternationalFormat());
  writer.pushValue(xmlVersion, "2018/15");
  writer.push(xmlClarivo);
  writer.pushValue(xmlVersion, "1");
  writer.push(xmlParameterSet, 0);
  for (const ParameterProperty& parameter : parameters) {
    writer.pushValue(parameter.xmlTag, parameter.value);
  }
  while (writer.depth() > 0) writer.pop();
  if (!encrypt) return writer.text();
  ZQEncryptionManager manager(ZQEncryptionManager::eV2);
  manager.appType(ZQAppKeyTypes::eClarivoConfiguration);
  std::string container;
  // A failed encryption yields an empty string, the only sign of an error the caller gets.
  return manager.encryptString(writer.text(), container) == 0 ? container : std::string();
}

}  // namespace algorithmics
}  // namespace zq
