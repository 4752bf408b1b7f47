/*
 * Builds a throwaway key file for tests and points the key store at it. CTestKeys first gets a
 * private directory from CTempDir, then writes random keys and a derivation text there as JSON,
 * sets the file's mode and registers the path. On destruction the path is reset before the members
 * go, so the directory is removed last. The path is set through a static call and shared, so two
 * CTestKeys alive at once would disturb each other.
 */
#include "zq_test_keys.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "zq_cryptoKit.h"

namespace zq {
namespace algorithmics {
namespace test {

CTempDir::CTempDir() {
#if defined(_WIN32)
  // No mkdtemp: a random name, made only when it is new.
  for (int attempt = 0; attempt < 16 && mPath.empty(); ++attempt) {
    std::array<uint8_t, 6> name;
    if (!crypto::randomBytes(name.data(), name.size())) break;
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("zq-algo-" + crypto::toHex(name.data(), name.size()));
    std::error_code error;
    // An existing directory makes this return false, so a name already taken leads to another
    // attempt.
    if (std::filesystem::create_directory(path, error)) mPath = path.string();
  }
  if (mPath.empty()) throw std::runtime_error("no temporary directory");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "zq-algo-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  mPath = pattern;
#endif
}

CTempDir::~CTempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

std::string writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string hexOf(const TBytes& bytes) { return crypto::toHex(bytes.data(), bytes.size()); }

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

CTestKeys::CTestKeys(unsigned mode) : mPath(mDirectory.path() + "/" + ZQKeys::sKeyFileName) {
  static const char sPrintable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<uint8_t, 18> text;
  if (!crypto::randomBytes(text.data(), text.size())) throw std::runtime_error("getrandom");
  // Byte 200 gives 200 % 62 = 14, the letter O. Letters and digits need no escaping in the JSON.
  for (uint8_t byte : text) mDerivationText.push_back(sPrintable[byte % 62]);
  std::string json = "{\"derivationText\": \"" + mDerivationText + "\", \"keys\": {";
  for (size_t i = 0; i < mKeys.size(); ++i) {
    if (!crypto::randomBytes(mKeys[i].data(), mKeys[i].size()))
      throw std::runtime_error("getrandom");
    // Keys are numbered from 1, matching key(type), which reads index type - 1.
    json += (i ? ", \"" : "\"") + std::to_string(i + 1) + "\": \"" +
            crypto::toHex(mKeys[i].data(), mKeys[i].size()) + "\"";
  }
  json += "}}";
  writeFile(mPath, json);
  // Set after writing, as a mode without write permission could block the write.
  chmod(mPath.c_str(), mode);
  ZQKeys::setKeyFilePath(mPath);
}

CTestKeys::~CTestKeys() { ZQKeys::setKeyFilePath(std::string()); }

}  // namespace test
}  // namespace algorithmics
}  // namespace zq
