/*
 * Gives the process a throwaway key store: installKeys writes a JSON key file into a fresh
 * temporary directory, points ZQKeys at it and leaves the directory's path for the exit handler.
 */
#include "zq_fuzz_keys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zq/algorithmics/zq_keys.h"
#include "zq_cryptoKit.h"

namespace zq {
namespace algorithmics {
namespace fuzz {

namespace {

std::string sDirectory;

void removeKeys() {
  // With an error code remove_all reports failures without throwing; an exception leaving an exit
  // handler would terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(sDirectory, ignored);
}

}  // namespace

void installKeys() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zq-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  sDirectory = pattern;
  // Registered after sDirectory was constructed, so the handler runs before that string is
  // destroyed.
  std::atexit(removeKeys);
  // The derivation text must have exactly 18 characters, or ZQKeys yields no key.
  std::string json = "{\"derivationText\": \"fuzz-derivation-18\", \"keys\": {";
  for (int type = 1; type <= 3; ++type) {
    std::array<uint8_t, 32> key;
    if (!crypto::randomBytes(key.data(), key.size())) std::abort();
    json += (type > 1 ? ", \"" : "\"") + std::to_string(type) + "\": \"" +
            crypto::toHex(key.data(), key.size()) + "\"";
  }
  json += "}}";
  const std::string path = sDirectory + "/" + ZQKeys::sKeyFileName;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(json.data(), 1, json.size(), file) != json.size())
    std::abort();
  std::fclose(file);
  // ZQKeys refuses a file that others can access, and fopen's mode depends on the umask.
  chmod(path.c_str(), 0600);
  ZQKeys::setKeyFilePath(path);
}

}  // namespace fuzz
}  // namespace algorithmics
}  // namespace zq
