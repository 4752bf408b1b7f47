#include "api_manager/zq_api_error_texts.h"

#include <string>
#include <unordered_map>

#include "api_manager/zq_api_manager_guard.h"

namespace zq {

namespace {

// Built once on first use (a failed build is retried by the next call); only read afterwards.
const std::unordered_map<int, std::string>& errorTexts() {
  static const std::unordered_map<int, std::string> sTexts = [] {
    std::unordered_map<int, std::string> texts;
#define ZQ_API_ERROR_TEXT_ENTRY(name, text) \
  texts.emplace(name, "Error code: " + std::to_string(static_cast<int>(name)) + " | " + (text));
    ZQ_API_ERROR_TEXTS(ZQ_API_ERROR_TEXT_ENTRY)
#undef ZQ_API_ERROR_TEXT_ENTRY
    return texts;
  }();
  return sTexts;
}

}  // namespace

EApiErrorCode CApiManagerGuard::getErrorMsg(int code, const char*& text) {
  text = nullptr;
  const auto& texts = errorTexts();
  const auto found = texts.find(code);
  text = found != texts.end() ? found->second.c_str() : "Error code is not listed";
  return ApiErrorCode_Success;
}

}  // namespace zq
