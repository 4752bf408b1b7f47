#pragma once
// Keys of the enciphered containers for one test: a private key file of fresh random keys that
// the key store reads while the object lives, and containers made with them. Not thread-safe.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "zq/algorithmics/zq_encryptionManager.h"
#include "zq/algorithmics/zq_keys.h"

namespace zq::test {

class CContainerKeys {
 public:
  CContainerKeys() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zq-keys-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    mDirectory = pattern;
    std::random_device random;
    static const char sHex[] = "0123456789abcdef";
    std::string json = "{\"derivationText\": \"";
    for (int i = 0; i < 18; ++i) json += static_cast<char>('A' + random() % 26);
    json += "\", \"keys\": {";
    for (int type = 1; type <= 3; ++type) {
      json += (type > 1 ? ", \"" : "\"") + std::to_string(type) + "\": \"";
      for (int i = 0; i < 64; ++i) json += sHex[random() % 16];
      json += "\"";
    }
    json += "}}";
    const std::string path = mDirectory + "/" + algorithmics::ZQKeys::sKeyFileName;
    write(path, json);
    chmod(path.c_str(), 0600);
    algorithmics::ZQKeys::setKeyFilePath(path);
  }
  ~CContainerKeys() {
    algorithmics::ZQKeys::setKeyFilePath(std::string());
    std::error_code ignored;
    std::filesystem::remove_all(mDirectory, ignored);
  }
  CContainerKeys(const CContainerKeys&) = delete;
  CContainerKeys& operator=(const CContainerKeys&) = delete;

  // A private directory for the test's files, removed with the keys.
  const std::string& directory() const { return mDirectory; }

  // The key store finds no keys until restore(): nothing can be deciphered meanwhile.
  void withdraw() const { algorithmics::ZQKeys::setKeyFilePath(mDirectory + "/none.json"); }
  void restore() const {
    algorithmics::ZQKeys::setKeyFilePath(mDirectory + "/" + algorithmics::ZQKeys::sKeyFileName);
  }

  static std::string encipher(const std::string& plain, algorithmics::ZQAppKeyTypes::eType type) {
    algorithmics::ZQEncryptionManager manager(algorithmics::ZQEncryptionManager::eV2);
    manager.appType(type);
    std::string container;
    if (manager.encryptString(plain, container) != 0) throw std::runtime_error("encipher");
    return container;
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Writes bytes into the test's directory; the full path.
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string path = mDirectory + "/" + name;
    write(path, bytes);
    return path;
  }

 private:
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }

  std::string mDirectory;
};

}  // namespace zq::test
