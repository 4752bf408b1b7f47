#pragma once
// A module loaded with LoadLibraryA; freed with the object. Lookups from any thread.

#include <memory>

#include "zq/platform/zq_library.h"

namespace zq {

class CLibraryWindows : public ILibrary {
 public:
  // The name as given (no prefix or suffix added); null when it cannot be loaded.
  static std::unique_ptr<ILibrary> load(const char* name);

  explicit CLibraryWindows(void* module) : mModule(module) {}
  ~CLibraryWindows() override;
  CLibraryWindows(const CLibraryWindows&) = delete;
  CLibraryWindows& operator=(const CLibraryWindows&) = delete;

  void* getSymbol(const char* name) const override;

 private:
  void* mModule;
};

}  // namespace zq
