// libFuzzer target: any bytes as a parameter-set document, plain or as a Clarivo container; and
// any bytes as values of a parameter set, whose document must read back to the same values,
// plain and enciphered. Nothing may crash, throw or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zq/algorithmics/zq_parameterSet.h"
#include "zq/algorithmics/zq_parameterSetReader.h"
#include "zq/algorithmics/zq_string.h"
#include "zq_fuzz_keys.h"

using namespace zq::algorithmics;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::installKeys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ZQParameterSetReader::TParameters read;
  (void)ZQParameterSetReader::readParameters(input, read);
  for (const auto& entry : read) {
    int number = 0;
    (void)ZQParameterSetReader::parseDecimalInt(entry.second, number);
  }

  // Values between 0x1F bytes, under tags made of letters and digits, the filter type first.
  ParameterSet set;
  ZQParameterSetReader::TParameters expected{{"FilterType", "2"}};
  set.parameters.push_back(ParameterProperty("FilterType", ParameterProperty::eInt32, "2", "", "",
                                             "", "", 0, {}, true, false));
  int index = 0;
  for (const std::string& value : ZQString::splitAnyChar(input, "\x1f")) {
    const std::string tag = "P" + std::to_string(index++);
    set.parameters.push_back(ParameterProperty(tag, ParameterProperty::eString, value, "", "", "",
                                               "", 0, {}, true, true));
    expected.emplace_back(tag, value);
  }
  for (bool encrypt : {false, true}) {
    const std::string document = set.getParameterSetAsXML(encrypt);
    if (ZQParameterSetReader::readParameters(document, read) != 0 || read != expected) {
      std::abort();
    }
  }
  return 0;
}
