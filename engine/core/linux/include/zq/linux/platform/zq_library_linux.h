#pragma once
// A shared library opened with dlopen by its short name ("m" opens
// "libm.so", searched as dlopen searches). Thread-safe lookups.

#include <memory>

#include "zq/platform/zq_library.h"

namespace zq {

class CLibraryLinux : public ILibrary {
 public:
  // Null for a null name or when the library cannot be opened.
  static std::unique_ptr<CLibraryLinux> load(const char* name);
  ~CLibraryLinux() override;
  CLibraryLinux(const CLibraryLinux&) = delete;
  CLibraryLinux& operator=(const CLibraryLinux&) = delete;

  void* getSymbol(const char* name) const override;

 private:
  explicit CLibraryLinux(void* handle) : mHandle(handle) {}

  void* mHandle;
};

}  // namespace zq
