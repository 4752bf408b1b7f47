// libFuzzer target: any bytes as a Clarivo preset for the filter manager, as key and value of
// the back-and-forth filter's setParameter, and as a profile's candidates for the configured
// filter. No exception may leave the manager; setParameter may raise only the two documented
// parse exceptions; every profile yields one entry per column.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_backAndForthRF.h"
#include "zq/algorithmics/zq_reflectionFilterManager.h"
#include "zq/algorithmics/zq_string.h"
#include "zq_fuzz_keys.h"

using namespace zq::algorithmics;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::installKeys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<ZQReflectionFilter> loaded;
  try {
    (void)ZQReflectionFilterManager::instantiateReflectionFilterFromXML(input, loaded);
    (void)ZQReflectionFilterManager::getReflectionFilterInfoFromXML(input);
  } catch (...) {
    std::abort();
  }

  // Pieces between 0x1F bytes: key, value, key, value, ..., the last piece the candidates.
  const std::vector<std::string> pieces = ZQString::splitAnyChar(input, "\x1f");
  ZQBackAndForthRF filter(2);
  for (size_t i = 0; i + 2 < pieces.size(); i += 2) {
    try {
      (void)filter.setParameter(pieces[i], pieces[i + 1]);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
  }
  const std::string& last = pieces.back();
  if (last.empty()) return 0;
  const int width = 1 + static_cast<uint8_t>(last[0]) % 64;
  std::vector<ZQDataCOG> candidates(last.size() / sizeof(ZQDataCOG));
  if (!candidates.empty())
    std::memcpy(candidates.data(), last.data(), candidates.size() * sizeof(ZQDataCOG));
  for (ZQDataCOG& c : candidates) c.posX %= static_cast<uint32_t>(width + 1);
  filter.setWidth(width);
  std::vector<std::vector<ZQDataCOG>> out;
  for (int profile = 0; profile < 3; ++profile) {
    (void)filter.compute(candidates, out);
    if (out.size() != 1 || out[0].size() != static_cast<size_t>(width)) std::abort();
  }
  return 0;
}
