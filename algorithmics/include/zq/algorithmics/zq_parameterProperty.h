#pragma once
// One descriptor of an algorithm parameter: its XML tag, data type, value as text, display
// texts, range, choices and group. A plain value; not thread-safe (one owner).

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zq {
namespace algorithmics {

class ParameterProperty {
 public:
  enum DataType : int32_t {
    eBool = 0,
    eInt32 = 1,
    eDouble = 2,
    eEnum = 3,
    eString = 4,
    eLongString = 5,
  };

  ParameterProperty(const std::string& xmlTag, DataType type, const std::string& value,
                    const std::string& label, const std::string& tooltip,
                    const std::string& valueMin, const std::string& valueMax, int groupID,
                    const std::vector<std::string>& enumLabels, bool isEditable, bool isVisible);

  // The type's name; empty for a value outside the enumeration.
  static std::string dataTypeToString(DataType type);
  // The listing's column header and one descriptor's line; both leave the stream left-aligned.
  static std::ostream& printHeader(std::ostream& out, const std::string& prefix);
  std::ostream& print(std::ostream& out, const std::string& prefix) const;

  bool isEditable;
  bool isVisible;
  std::string xmlTag;
  DataType type;
  std::string value;
  std::string label;
  std::string tooltip;
  std::string valueMin;
  std::string valueMax;
  std::vector<std::string> enumLabels;
  int32_t groupID;
};

}  // namespace algorithmics
}  // namespace zq
