#include "zq/linux/platform/zq_library_linux.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

namespace zq {
namespace {

TEST(LibraryLinuxTest, LoadsByShortNameAndFindsExportedSymbols) {
  std::unique_ptr<ILibrary> probe(CLibraryLinux::load("zqt_loader_probe"));
  ASSERT_NE(nullptr, probe);
  auto answer = reinterpret_cast<int (*)()>(probe->getSymbol("zqt_probe_answer"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  EXPECT_EQ(nullptr, probe->getSymbol("zqt_probe_missing"));
  EXPECT_EQ(nullptr, probe->getSymbol(nullptr));
}

TEST(LibraryLinuxTest, NamesThatOpenNothingGiveNull) {
  EXPECT_EQ(nullptr, CLibraryLinux::load(nullptr));
  EXPECT_EQ(nullptr, CLibraryLinux::load("zqt_no_such_library"));
  EXPECT_EQ(nullptr, CLibraryLinux::load("libzqt_loader_probe.so"));  // the name is wrapped again
  EXPECT_EQ(nullptr, dlerror());  // the failure text was taken and dropped

  // "m" opens libm.so exactly when the system's loader can open that file
  // (with the development files it is a linker script, which it cannot).
  void* direct = dlopen("libm.so", RTLD_LAZY);
  dlerror();
  std::unique_ptr<ILibrary> math(CLibraryLinux::load("m"));
  EXPECT_EQ(direct != nullptr, math != nullptr);
  if (direct != nullptr) dlclose(direct);
}

}  // namespace
}  // namespace zq
