/*
 * Wraps a DLL as an ILibrary that owns its module: load answers null when the name is null or
 * loading fails, and destruction frees the module, after which pointers from getSymbol must not be
 * used.
 */
#include "zq/windows/platform/zq_library_windows.h"

#include "zq_windows_system.h"

namespace zq {

std::unique_ptr<ILibrary> CLibraryWindows::load(const char* name) {
  if (name == nullptr) return nullptr;
  HMODULE module = LoadLibraryA(name);
  if (module == nullptr) return nullptr;
  return std::make_unique<CLibraryWindows>(module);
}

CLibraryWindows::~CLibraryWindows() {
  if (mModule != nullptr) FreeLibrary(static_cast<HMODULE>(mModule));
}

void* CLibraryWindows::getSymbol(const char* name) const {
  if (mModule == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(mModule), name));
}

}  // namespace zq
