#pragma once
// A loaded shared library; destroying it unloads the library. Symbol lookups
// may come from any thread.

namespace zq {

class ILibrary {
 public:
  virtual ~ILibrary() = default;
  // Null when the symbol is missing.
  virtual void* getSymbol(const char* name) const = 0;
};

}  // namespace zq
