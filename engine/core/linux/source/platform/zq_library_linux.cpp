/*
 * Opens shared libraries by short name and looks up their symbols. The object owns the dlopen
 * handle and closes it when destroyed, so symbol addresses must not be used after that.
 */
#include "zq/linux/platform/zq_library_linux.h"

#include <dlfcn.h>

#include <string>

#include "zq/base/zq_string.h"

namespace zq {

std::unique_ptr<CLibraryLinux> CLibraryLinux::load(const char* name) {
  if (name == nullptr) return nullptr;
  // The name "probe" becomes "libprobe.so".
  const std::string file = CString::formatString("lib%s.so", name);
  void* handle = dlopen(file.c_str(), RTLD_LAZY);
  if (handle == nullptr) {
    // Fetching the text clears it; nobody keeps it.
    dlerror();
    return nullptr;
  }
  return std::unique_ptr<CLibraryLinux>(new CLibraryLinux(handle));
}

CLibraryLinux::~CLibraryLinux() {
  if (mHandle != nullptr) dlclose(mHandle);
}

void* CLibraryLinux::getSymbol(const char* name) const {
  if (mHandle == nullptr || name == nullptr) return nullptr;
  return dlsym(mHandle, name);
}

}  // namespace zq
