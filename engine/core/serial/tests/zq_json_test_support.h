#pragma once
// Helpers of the JSON tests: parsing from text, a canonical dump of value
// trees that Python can produce as well, and running a Python script.

#include <string>
#include <vector>

#include "zq/base/zq_status.h"
#include "zq/serial/json/zq_json_value.h"

namespace zq::test {

ZQ_NODISCARD TStatus parseJsonText(const std::string& text, CJsonValue& value);

// Canonical form: null, true, false; numbers as Python's float.hex(); strings
// and keys as "s" and "k" followed by the hex of their bytes; object members
// sorted by key bytes.
std::string canonicalJson(const CJsonValue& value);
// The same canonical form, written in Python (function canon(value)).
extern const char* const sPythonCanonical;

// True when python3 can be run at all, so that a failing script is told from a missing one.
bool pythonAvailable();
// Runs python3 with script on input (written to a file given as argv[1]); false when the
// script fails or python3 cannot be run. output receives what the script printed, errors
// (when given) what it wrote to its error output.
bool runPython(const std::string& script, const std::string& input, std::string& output,
               std::string* errors = nullptr);

std::vector<std::string> splitLines(const std::string& text);
std::string hexOf(const std::string& bytes);

}  // namespace zq::test
