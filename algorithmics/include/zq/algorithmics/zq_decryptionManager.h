#pragma once
// Opens an enciphered container for one expected application key type: checks the outer header
// in a fixed order, picks the cipher of the container's version and tries the type's keys
// (current, then deprecated and invalid ones where allowed) until one gives a valid plain text.
// Not thread-safe (one owner at a time; may be reused, each call starts afresh).

#include <cstdint>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_keys.h"

namespace zq {
namespace algorithmics {

class ZQDecryptionManager {
 public:
  enum DecryptionKeySet : int32_t { eNone = -1, eCurrent = 0, eDeprecated = 1, eInvalid = 2 };
  static constexpr size_t sMinimumSize = 51;

  explicit ZQDecryptionManager(ZQAppKeyTypes::eType expected);

  void useKeys(bool deprecated, bool invalid);
  int32_t version() const { return mVersion; }
  int32_t keySet() const { return mKeySet; }
  uint32_t keyIndex() const { return mKeyIndex; }
  int32_t appId() const { return mAppId; }
  static std::string decryptionKeySetToString(DecryptionKeySet keySet);

  void initDecryptionInfo();
  int headerSizeCheck(const std::vector<uint8_t>& container) const;
  // A version value (0, 1, or -1 for neither), not an error code.
  int versionCheck(const std::vector<uint8_t>& container) const;
  [[nodiscard]] int appIDCheck(const std::vector<uint8_t>& container);

  [[nodiscard]] int decryptData(const std::vector<uint8_t>& container, std::vector<uint8_t>& plain);
  [[nodiscard]] int decryptDataV1(const std::vector<uint8_t>& container,
                                  std::vector<uint8_t>& plain);
  [[nodiscard]] int decryptDataV2(const std::vector<uint8_t>& container,
                                  std::vector<uint8_t>& plain);
  // Also on failure plain receives what the last attempt produced: decide by the result alone.
  [[nodiscard]] int decryptString(const std::string& container, std::string& plain);

 private:
  int32_t mVersion = -1;
  int32_t mKeySet = eNone;
  int32_t mAppId = -1;
  ZQAppKeyTypes::eType mExpected;
  uint32_t mKeyIndex = 0;
  bool mUseDeprecatedKeys = true;
  bool mUseInvalidKeys = false;
};

}  // namespace algorithmics
}  // namespace zq
