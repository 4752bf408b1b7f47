/*
 * Reads keys and the derivation text from a JSON key file that must belong to its owner alone. The
 * file is looked for at the path set by setKeyFilePath, then beside the running program, then in
 * the user's home folder. readKeyFile does the work for the public getters: it checks the file,
 * parses it, copies out the entries asked for and wipes its buffers. Nothing is cached, so each of
 * those reads sees the current file and path. The one shared state is the path, which a mutex
 * guards.
 */
#include "zq/algorithmics/zq_keys.h"

#include <sys/stat.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/log/zq_log.h"
#include "zq/serial/json/zq_json_value_reader.h"
#include "zq_cryptoKit.h"

namespace zq {
namespace algorithmics {

namespace {

std::mutex sPathMutex;
std::string sKeyFilePath;  // guarded by sPathMutex

CLogger* keysLogger() { return getLogger("Algorithmics.Keys"); }

std::string findKeyFile() {
  {
    std::lock_guard<std::mutex> lock(sPathMutex);
    // A path that was set is returned without a test for the file. If it is missing, the read
    // fails and the other places are not searched.
    if (!sKeyFilePath.empty()) return sKeyFilePath;
  }
  char buffer[4096];
  struct stat info;
#if defined(_WIN32)
  // The running program's folder, else the user's profile folder.
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
  // A length equal to the buffer size means that the path was cut off, so it is not used.
  if (length > 0 && length < sizeof(buffer)) {
    std::string path(buffer, length);
    path = path.substr(0, path.find_last_of("\\/") + 1) + ZQKeys::sKeyFileName;
    if (stat(path.c_str(), &info) == 0) return path;
  }
  const char* home = getenv("USERPROFILE");
#else
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  // readlink writes no terminating zero, so the string is built from the returned length.
  if (length > 0) {
    std::string path(buffer, static_cast<size_t>(length));
    // Keeps the text up to and including the last slash: /opt/tool gives /opt/ plus the key file
    // name.
    path = path.substr(0, path.rfind('/') + 1) + ZQKeys::sKeyFileName;
    if (stat(path.c_str(), &info) == 0) return path;
  }
  const char* home = getenv("HOME");
#endif
  // The home path is returned even if no such file exists; readKeyFile finds that out with its own
  // stat.
  if (home == nullptr || *home == '\0') return std::string();
  return std::string(home) + "/" + ZQKeys::sKeyFileName;
}

// Wipes every text of the parsed tree before it goes.
void wipeTree(CJsonValue& value) {
  crypto::wipe(value.mString.data(), value.mString.size());
  if (value.mObject) {
    for (auto& member : *value.mObject) wipeTree(member.second);
  }
  if (value.mArray) {
    for (auto& item : *value.mArray) wipeTree(item);
  }
}

// Both letter cases are accepted: 'c' gives 99 - 97 + 10 = 12. The -1 marks a character that is no
// digit, and callers must test it before using the value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key file's two entries this call asks for; false when the file is missing, refused or
// malformed. type 0 asks for the derivation text alone.
bool readKeyFile(int type, ZQKeys::TKey* key, ZQKeys::TDerivationText& text) {
  const std::string path = findKeyFile();
  if (path.empty()) return false;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
#if defined(_WIN32)
  // Access there is the file's access list, not mode bits: a regular file is what is asked.
  constexpr unsigned sOthersMode = 0;
#else
  constexpr unsigned sOthersMode = S_IRWXG | S_IRWXO;
#endif
  // Any right for group or others refuses the file: mode 0600 passes, whereas 0640 leaves the bit
  // 0040 and fails.
  if (!S_ISREG(info.st_mode) || (info.st_mode & sOthersMode) != 0) {
    ZQ_LOG_WARNING(keysLogger()) << "Key file " << path
                                 << " refused: it must be a regular file only its owner can "
                                    "read or write";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Read in one piece, so that no grown copy of the keys is left behind in freed memory.
  if (info.st_size > 65536) return false;
  std::string content(static_cast<size_t>(info.st_size), '\0');
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file that became shorter since stat yields fewer bytes, and just those are parsed.
  content.resize(static_cast<size_t>(file.gcount()));
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(content.data()),
                       static_cast<unsigned>(content.size()));
  CJsonValue root;
  const bool parsed = ZQ_SUCCEEDED(CJsonValueReader::parse(&stream, root));
  crypto::wipe(content.data(), content.size());
  bool ok = parsed;
  const CJsonValue* derivation = ok ? root.findMember("derivationText") : nullptr;
  // The derivation text is required even when a key is asked for. It must have exactly the size of
  // text and consist of printable ASCII, 0x20 to 0x7E.
  ok = derivation != nullptr && derivation->mType == CJsonValue::eString &&
       derivation->mString.size() == text.size();
  if (ok) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(derivation->mString[i]);
      if (c < 0x20 || c > 0x7E) ok = false;
      text[i] = c;
    }
  }
  if (ok && key != nullptr) {
    const CJsonValue* keys = root.findMember("keys");
    const CJsonValue* entry = keys != nullptr ? keys->findMember(std::to_string(type)) : nullptr;
    // Keys are stored under their type number as text, for example "2", with two hexadecimal
    // digits for each byte: 64 characters for 32 bytes.
    ok = entry != nullptr && entry->mType == CJsonValue::eString &&
         entry->mString.size() == key->size() * 2;
    for (size_t i = 0; ok && i < key->size(); ++i) {
      // The pair 3f gives 3 * 16 + 15 = 63. A bad digit clears ok, which ends the loop, and the
      // partly filled key is wiped below.
      const int high = hexDigit(entry->mString[2 * i]);
      const int low = hexDigit(entry->mString[2 * i + 1]);
      if (high < 0 || low < 0) ok = false;
      (*key)[i] = static_cast<uint8_t>(high * 16 + low);
    }
    if (!ok) crypto::wipe(key->data(), key->size());
  }
  if (!ok) crypto::wipe(text.data(), text.size());
  // derivation and entry point into this tree, so it must not be wiped before the last use of
  // them.
  wipeTree(root);
  if (parsed && !ok) {
    ZQ_LOG_DEBUG(keysLogger()) << "Key file " << path << " holds no usable entry for type " << type;
  }
  return ok;
}

}  // namespace

// Types 0, -1 and 9 clear the key and fail, and other values outside 1 to 3 fail with the key
// untouched. For 1 to 3 the key is read into a local first, so a failed read does not change the
// caller's key.
bool ZQKeys::getCurrentKey(ZQAppKeyTypes::eType type, TKey& key) {
  if (type == 0 || type == -1 || type == 9) key.fill(0);
  if (type < 1 || type > 3) return false;
  TKey found;
  TDerivationText text;
  const bool ok = readKeyFile(type, &found, text);
  crypto::wipe(text.data(), text.size());
  if (ok) key = found;
  crypto::wipe(found.data(), found.size());
  return ok;
}

// With an empty list the decryption manager's search ends at once without an attempt.
std::vector<ZQKeys::TKey> ZQKeys::getDeprecatedKeys(ZQAppKeyTypes::eType) { return {}; }

std::vector<ZQKeys::TKey> ZQKeys::getInvalidKeys(ZQAppKeyTypes::eType) { return {}; }

bool ZQKeys::getDerivationText(TDerivationText& text) { return readKeyFile(0, nullptr, text); }

bool ZQKeys::getKeyAndDerivationText(ZQAppKeyTypes::eType type, TKey& key, TDerivationText& text) {
  // Both outputs are filled before anything can fail, because readKeyFile returns early without
  // touching them when the file is missing or refused. Callers copy them before they look at the
  // result.
  key.fill(0);
  text.fill(0);
  if (type < 1 || type > 3) return false;
  return readKeyFile(type, &key, text);
}

// An empty path brings back the search beside the program and in the home folder. A read already
// under way keeps the path it took.
void ZQKeys::setKeyFilePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(sPathMutex);
  sKeyFilePath = path;
}

}  // namespace algorithmics
}  // namespace zq
