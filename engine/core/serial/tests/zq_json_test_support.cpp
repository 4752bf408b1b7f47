/*
 * Turns JSON value trees into a canonical text, and runs Python scripts that can print the same
 * text for the same document. canonicalJson walks the tree recursively and relies on
 * pythonFloatHex for numbers and hexOf for strings, while sPythonCanonical holds the matching
 * Python function. Tests compare the two outputs as plain strings, so a change to the form on one
 * side needs the same change on the other and in the expected texts of the reader tests. runPython
 * passes data through files in a temporary directory that it removes afterwards.
 */
#include "zq_json_test_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/json/zq_json_value_reader.h"

namespace zq::test {

namespace {

// Python's float.hex().
std::string pythonFloatHex(double value) {
  // These two come first because their exponent field is 0x7FF, which the formula below would
  // print as an ordinary power of two.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  uint64_t bits;
  // Copying the bytes reads the bit pattern without breaking the aliasing rules.
  std::memcpy(&bits, &value, sizeof(bits));
  const bool negative = (bits >> 63) != 0;
  // For 2.5 the exponent field is 1024 and the mantissa 0x4000000000000, which gives
  // 0x1.4000000000000p+1.
  const int exponentBits = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  char buffer[64];
  // Python writes zero with a single digit after the point, not thirteen, and keeps the sign of
  // -0.0.
  if (exponentBits == 0 && mantissa == 0) {
    std::snprintf(buffer, sizeof(buffer), "%s0x0.0p+0", negative ? "-" : "");
  } else {
    // Subnormal numbers have no implied leading 1, and their exponent is fixed at -1022.
    const int lead = exponentBits == 0 ? 0 : 1;
    const int exponent = exponentBits == 0 ? -1022 : exponentBits - 1023;
    // The 52 mantissa bits are thirteen hex digits, so leading zeros must be padded; the exponent
    // carries its sign even when positive.
    std::snprintf(buffer, sizeof(buffer), "%s0x%d.%013llxp%+d", negative ? "-" : "", lead,
                  static_cast<unsigned long long>(mantissa), exponent);
  }
  return buffer;
}

}  // namespace

// Integers go through float() because the C++ side stores each number as a double; one too large
// for that becomes an infinity. True and False are tested before the numbers because bool is a
// kind of int in Python. Keys are sorted by their bytes to match the std::map order in
// canonicalJson.
const char* const sPythonCanonical = R"PY(
import json, math, sys
def canon(v):
    if v is None: return 'null'
    if v is True: return 'true'
    if v is False: return 'false'
    if isinstance(v, (int, float)):
        try: f = float(v)
        except OverflowError: f = math.inf if v > 0 else -math.inf
        return f.hex()
    if isinstance(v, str): return 's' + v.encode('utf-8', 'surrogateescape').hex()
    if isinstance(v, list): return '[' + ','.join(canon(x) for x in v) + ']'
    items = sorted(v.items(), key=lambda kv: kv[0].encode('utf-8', 'surrogateescape'))
    return '{' + ','.join('k' + k.encode('utf-8', 'surrogateescape').hex() + ':' + canon(x)
                          for k, x in items) + '}'
)PY";

TStatus parseJsonText(const std::string& text, CJsonValue& value) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  CMemoryStream stream(bytes, static_cast<unsigned>(text.size()));
  return CJsonValueReader::parse(&stream, value);
}

// {"b":[1],"a":"x"} becomes {k61:s78,k62:[0x1.0000000000000p+0]}.
std::string canonicalJson(const CJsonValue& value) {
  switch (value.mType) {
    case CJsonValue::eNull:
      return "null";
    case CJsonValue::eBoolean:
      return value.mBoolean ? "true" : "false";
    case CJsonValue::eNumber:
      return pythonFloatHex(value.mNumber);
    case CJsonValue::eString:
      return "s" + hexOf(value.mString);
    case CJsonValue::eArray: {
      std::string out = "[";
      // An array without storage prints like an empty one; objects are treated the same way below.
      if (value.mArray) {
        for (size_t i = 0; i < value.mArray->size(); ++i) {
          if (i > 0) out += ",";
          out += canonicalJson((*value.mArray)[i]);
        }
      }
      return out + "]";
    }
    case CJsonValue::eObject: {
      // Holds pointers into value, so subtrees are not copied while their keys are sorted.
      std::map<std::string, const CJsonValue*> sorted;
      if (value.mObject) {
        for (const auto& member : *value.mObject) sorted[member.first] = &member.second;
      }
      std::string out = "{";
      bool first = true;
      for (const auto& member : sorted) {
        if (!first) out += ",";
        first = false;
        out += "k" + hexOf(member.first) + ":" + canonicalJson(*member.second);
      }
      return out + "}";
    }
  }
  // Reached only when mType is none of the enumerators above.
  return "?";
}

// The shell returns a non-zero status when it finds no python3, so a missing program and a broken
// one both give false.
bool pythonAvailable() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

namespace {

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

bool runPython(const std::string& script, const std::string& input, std::string& output,
               std::string* errors) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array. The unique
  // name keeps tests that run at the same time apart.
  char dir[] = "/tmp/zq_json_python_XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  const std::string base = dir;
  {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before Python starts.
    std::ofstream(base + "/script.py") << script;
    std::ofstream(base + "/input", std::ios::binary) << input;
  }
  const std::string command = "python3 " + base + "/script.py " + base + "/input > " + base +
                              "/output 2>" + base + "/errors";
  const int rc = std::system(command.c_str());
  // Read whatever the exit status is, so that a caller can show the errors of a failed script, and
  // before the files are deleted.
  output = readAll(base + "/output");
  if (errors != nullptr) *errors = readAll(base + "/errors");
  // rmdir removes only an empty directory, so a further file written here must be added to this
  // list.
  for (const char* name : {"/script.py", "/input", "/output", "/errors"}) {
    ::unlink((base + name).c_str());
  }
  ::rmdir(dir);
  return rc == 0;
}

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: a negative char would give a negative index into digits. 0xC3
  // becomes c3.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A final line break adds no empty line, but one in the middle does: "a\n\nb\n" gives a, an empty
// line and b.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

}  // namespace zq::test
