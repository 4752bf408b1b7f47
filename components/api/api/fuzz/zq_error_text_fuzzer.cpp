// libFuzzer target: any int as a result code for ZQ_API_GetErrorMsg. Every code gets a text and
// success; a listed code gets its own "Error code: <code> | ..." text. A code that is no value of
// the result enumeration must never be taken for one (clang's enum sanitizer watches the look-up).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zq_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(int32_t)) return 0;
  int32_t code = 0;
  std::memcpy(&code, data, sizeof(code));
  const char* text = nullptr;
  if (ZQ_API_GetErrorMsg(code, &text) != ApiErrorCode_Success || text == nullptr) std::abort();
  const std::string own = "Error code: " + std::to_string(code) + " | ";
  if (std::strncmp(text, own.c_str(), own.size()) != 0 &&
      std::strcmp(text, "Error code is not listed") != 0)
    std::abort();
  return 0;
}
