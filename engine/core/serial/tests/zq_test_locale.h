#pragma once
// Test helper: switches LC_ALL to a locale with a decimal comma, building one when the system
// has none, and restores "C" afterwards. Used by one test thread at a time.

#include <string>

namespace zq::test {

class CDecimalCommaLocale {
 public:
  CDecimalCommaLocale();
  ~CDecimalCommaLocale();
  CDecimalCommaLocale(const CDecimalCommaLocale&) = delete;
  CDecimalCommaLocale& operator=(const CDecimalCommaLocale&) = delete;

  bool isActive() const { return mActive; }

 private:
  bool mActive = false;
  std::string mDir;
};

}  // namespace zq::test
