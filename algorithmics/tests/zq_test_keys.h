#pragma once
// Test keys: a key file with fresh random keys and derivation text in a private directory, which
// the key store reads while the object lives.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_keys.h"

namespace zq {
namespace algorithmics {
namespace test {

// A private temporary directory, removed with the object.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};

class CTestKeys {
 public:
  // mode: the key file's permission bits.
  explicit CTestKeys(unsigned mode = 0600);
  ~CTestKeys();
  CTestKeys(const CTestKeys&) = delete;
  CTestKeys& operator=(const CTestKeys&) = delete;

  const ZQKeys::TKey& key(int type) const { return mKeys[static_cast<size_t>(type - 1)]; }
  const std::string& derivationText() const { return mDerivationText; }
  const std::string& directory() const { return mDirectory.path(); }
  const std::string& path() const { return mPath; }

 private:
  CTempDir mDirectory;
  std::string mPath;
  std::array<ZQKeys::TKey, 3> mKeys{};
  std::string mDerivationText;
};

using TBytes = std::vector<uint8_t>;
inline TBytes bytesOf(const std::string& text) { return TBytes(text.begin(), text.end()); }
std::string hexOf(const TBytes& bytes);

std::string writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

}  // namespace test
}  // namespace algorithmics
}  // namespace zq
