#pragma once
// The key store of the enciphered containers: the key of each application key type and the
// version-2 derivation text, read from the installation's key file "_zq_keys.json" on every
// call and held whole nowhere but in the caller's array. Thread-safe.
//
// The key file lies where the log configuration is looked for: next to the running program,
// else in $HOME. It must be a regular file that only its owner can read or write; any other is
// refused with a Warning on the logger "Algorithmics.Keys". Its form:
//   {"derivationText": "<18 ASCII characters>",
//    "keys": {"1": "<64 hex digits>", "2": "<64 hex digits>", "3": "<64 hex digits>"}}
// A file without a valid derivation text gives no key at all.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zq {
namespace algorithmics {

struct ZQAppKeyTypes {
  enum eType : int32_t {
    eAny = 0,
    eClarivoConfiguration = 1,
    eClarivoDump = 2,
    eFluxinoConfiguration = 3,
    eReserved4 = 4,
    eReserved5 = 5,
    eReserved6 = 6,
    eReserved7 = 7,
    eReserved8 = 8,
  };
  // A type byte a container may carry.
  static bool isDefined(int32_t type) { return type >= 1 && type <= 8; }
};

class ZQKeys {
 public:
  using TKey = std::array<uint8_t, 32>;
  using TDerivationText = std::array<uint8_t, 18>;
  static constexpr const char* sKeyFileName = "_zq_keys.json";

  // True with the type's key for the types 1 to 3 when the key file holds it. For 0, -1 and 9
  // key is first cleared; other values outside 1 to 8 leave it untouched.
  static bool getCurrentKey(ZQAppKeyTypes::eType type, TKey& key);
  // Earlier keys still accepted, and keys declared invalid: none in this installation.
  static std::vector<TKey> getDeprecatedKeys(ZQAppKeyTypes::eType type);
  static std::vector<TKey> getInvalidKeys(ZQAppKeyTypes::eType type);
  // The fixed text of the version-2 key derivation; false without a usable key file.
  static bool getDerivationText(TDerivationText& text);
  // Both in one read of the key file, for an operation that needs both (a version-2 container):
  // false, with both cleared, unless the file holds the type's key and the derivation text.
  static bool getKeyAndDerivationText(ZQAppKeyTypes::eType type, TKey& key, TDerivationText& text);

  // A key file to read instead of looking for one (tests, tools); empty restores the search.
  static void setKeyFilePath(const std::string& path);
};

}  // namespace algorithmics
}  // namespace zq
