#pragma once
// Number texts of the XML object reader and writer, independent of the process's locale: the
// decimal point is always '.', and no setlocale is needed. Stateless; usable from any thread.

#include <string>

namespace zq {

class CXmlNumberText {
 public:
  // Room for any double in fixed notation with six decimals, and the terminator.
  static constexpr unsigned sFixedCapacity = 330;

  // As the standard scan "%f" / "%lf" in the "C" locale: leading white space skipped, whatever
  // follows the number ignored; false when no number starts the text.
  static bool scanFloat(const char* text, float& value);
  static bool scanDouble(const char* text, double& value);

  // As printf "%f" in the "C" locale: "1.500000", "nan", "-inf". Returns the length.
  static unsigned formatFixed(double value, char (&buffer)[sFixedCapacity]);
};

}  // namespace zq
