/*
 * Tries the installed locale first, then compiles one into a temporary directory that LOCPATH
 * points to. A failed step leaves mActive false.
 */
#include "zq_test_locale.h"

#include <stdlib.h>

#include <clocale>
#include <cstdlib>

namespace zq::test {

CDecimalCommaLocale::CDecimalCommaLocale() {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    mActive = true;
    return;
  }
  char dir[] = "/tmp/zq_locale_XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  mDir = dir;
  const std::string command =
      "localedef -i de_DE -f UTF-8 " + mDir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return;
  ::setenv("LOCPATH", mDir.c_str(), 1);
  mActive = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

CDecimalCommaLocale::~CDecimalCommaLocale() {
  std::setlocale(LC_ALL, "C");
  // Stays empty when the system had the locale, so nothing is removed then.
  if (!mDir.empty()) {
    ::unsetenv("LOCPATH");
    std::system(("rm -rf " + mDir).c_str());
  }
}

}  // namespace zq::test
