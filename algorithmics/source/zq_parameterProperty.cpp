/*
 * Describes one parameter for display and storage, with its value and limits kept as text, and
 * prints it as a tab-separated table row. printHeader and print must keep the same column order,
 * since nothing else ties the values to their titles.
 */
#include "zq/algorithmics/zq_parameterProperty.h"

#include <iomanip>

namespace zq {
namespace algorithmics {

ParameterProperty::ParameterProperty(const std::string& xmlTag, DataType type,
                                     const std::string& value, const std::string& label,
                                     const std::string& tooltip, const std::string& valueMin,
                                     const std::string& valueMax, int groupID,
                                     const std::vector<std::string>& enumLabels, bool isEditable,
                                     bool isVisible)
    : isEditable(isEditable),
      isVisible(isVisible),
      xmlTag(xmlTag),
      type(type),
      value(value),
      label(label),
      tooltip(tooltip),
      valueMin(valueMin),
      valueMax(valueMax),
      enumLabels(enumLabels),
      groupID(groupID) {}

// A value outside the enum falls through the switch and gives an empty string.
std::string ParameterProperty::dataTypeToString(DataType type) {
  switch (type) {
    case eBool:
      return "Bool";
    case eInt32:
      return "Int32";
    case eDouble:
      return "Double";
    case eEnum:
      return "Enum";
    case eString:
      return "String";
    case eLongString:
      return "LongString";
  }
  return std::string();
}

std::ostream& ParameterProperty::printHeader(std::ostream& out, const std::string& prefix) {
  // A width applies only to the next item written, so it is set again for the label column. The
  // left alignment, in contrast, stays set on the caller's stream.
  out << prefix << "groupID\t" << std::left << std::setw(32) << "xmlTag"
      << "\tisEditable\ttype\tvalue\tvalueMin\tvalueMax\t" << std::setw(32) << "label"
      << "\ttooltip\tenumLabels..." << std::endl;
  return out;
}

std::ostream& ParameterProperty::print(std::ostream& out, const std::string& prefix) const {
  out << prefix << groupID << '\t' << std::left << std::setw(32) << xmlTag << '\t' << isEditable
      << '\t' << dataTypeToString(type) << '\t' << value << '\t' << valueMin << '\t' << valueMax
      << '\t' << std::setw(32) << label << '\t' << tooltip;
  // The labels come last because their number varies; anywhere else they would shift the columns
  // after them.
  for (const std::string& entry : enumLabels) out << '\t' << entry;
  out << std::endl;
  return out;
}

}  // namespace algorithmics
}  // namespace zq
