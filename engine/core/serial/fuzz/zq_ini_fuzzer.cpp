// libFuzzer target: any bytes through the INI reader; no key or value keeps a control character.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unordered_map>

#include "zq/serial/zq_ini_reader.h"

namespace {

bool hasControlCharacter(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  std::unordered_map<std::string, std::string> values{{"stale", "value"}};
  if (ZQ_FAILED(zq::CIniReader().parse(input, values))) std::abort();
  for (const auto& entry : values) {
    if (hasControlCharacter(entry.first) || hasControlCharacter(entry.second)) std::abort();
  }
  return 0;
}
