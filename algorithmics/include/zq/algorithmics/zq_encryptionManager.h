#pragma once
// Writes enciphered containers: holds the container version and the application key type,
// takes the type's key from the key store and runs that version's cipher. A small value object;
// not thread-safe, but calls on different managers need no locking.

#include <cstdint>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_keys.h"

namespace zq {
namespace algorithmics {

class ZQEncryptionManager {
 public:
  enum EncryptionVersion : int32_t { eNone = -1, eV1 = 0, eV2 = 1 };

  explicit ZQEncryptionManager(EncryptionVersion version);

  void encryptionVersion(EncryptionVersion version) { mVersion = version; }
  void appType(ZQAppKeyTypes::eType type) { mAppType = type; }

  [[nodiscard]] int encryptData(const std::vector<uint8_t>& plain,
                                std::vector<uint8_t>& container) const;
  [[nodiscard]] int encryptDataV1(const std::vector<uint8_t>& plain,
                                  std::vector<uint8_t>& container) const;
  [[nodiscard]] int encryptDataV2(const std::vector<uint8_t>& plain,
                                  std::vector<uint8_t>& container) const;
  // container receives the container's bytes (zero bytes included), or stays empty on failure.
  [[nodiscard]] int encryptString(const std::string& plain, std::string& container) const;

 private:
  EncryptionVersion mVersion;
  ZQAppKeyTypes::eType mAppType = ZQAppKeyTypes::eAny;
};

}  // namespace algorithmics
}  // namespace zq
