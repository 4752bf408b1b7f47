/*
 * Builds an encrypted container for one application type in the version chosen at construction.
 * encryptData picks the path for that version; each path fetches the current key, gives it to a
 * cipher object, wipes its own copy and lets the cipher produce head and data. encryptString wraps
 * the same call for text. On failure encryptData leaves the caller's container unchanged, while
 * encryptString leaves it empty.
 */
#include "zq/algorithmics/zq_encryptionManager.h"

#include <new>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_encryptionAESv1.h"
#include "zq/algorithmics/zq_encryptionAESv2.h"
#include "zq_cryptoKit.h"

namespace zq {
namespace algorithmics {

namespace {

// A type that is not defined is written as 0, so an arbitrary number is not cut down to a byte
// that looks like another type.
uint8_t typeByte(ZQAppKeyTypes::eType type) {
  return ZQAppKeyTypes::isDefined(type) ? static_cast<uint8_t>(type) : 0;
}

}  // namespace

ZQEncryptionManager::ZQEncryptionManager(EncryptionVersion version) : mVersion(version) {}

int ZQEncryptionManager::encryptData(const std::vector<uint8_t>& plain,
                                     std::vector<uint8_t>& container) const {
  switch (mVersion) {
    case eV1:
      return encryptDataV1(plain, container);
    case eV2:
      return encryptDataV2(plain, container);
    case eNone:
      // No chosen version is reported differently from an unknown version number, which takes the
      // default branch.
      return eAlgTypeMismatch;
    default:
      return eAlgGeneralError;
  }
}

int ZQEncryptionManager::encryptDataV1(const std::vector<uint8_t>& plain,
                                       std::vector<uint8_t>& container) const {
  ZQKeys::TKey key;
  // The key is looked up before the payload is examined, so with no key an empty payload also
  // gives eAlgNotSupported.
  if (!ZQKeys::getCurrentKey(mAppType, key)) return eAlgNotSupported;
  ZQEncryptionAESv1 cipher(true, typeByte(mAppType));
  cipher.setKey(key);
  crypto::wipe(key.data(), key.size());
  // An empty payload has no bytes to point at: the cipher's null-data answer.
  if (plain.empty()) return eAlgNullPointer;
  // The cipher takes a 32-bit size and refuses 0xFFFFFFFF itself. Testing here, before the cast,
  // keeps a larger size from wrapping to a small one and encrypting just a part.
  if (plain.size() >= 0xFFFFFFFFu) return eAlgInvalidLength;
  return cipher.encryptData(static_cast<uint32_t>(plain.size()), plain.data(), container);
}

int ZQEncryptionManager::encryptDataV2(const std::vector<uint8_t>& plain,
                                       std::vector<uint8_t>& container) const {
  ZQKeys::TKey key;
  ZQKeys::TDerivationText text;
  // One read of the key file for the whole operation.
  const bool found = ZQKeys::getKeyAndDerivationText(mAppType, key, text);
  ZQEncryptionAESv2 cipher(typeByte(mAppType), key);
  cipher.setDerivationText(text);
  // Runs before the test of found so that both ways out leave no key in the locals; the cipher's
  // destructor clears its copies.
  crypto::wipe(key.data(), key.size());
  crypto::wipe(text.data(), text.size());
  if (!found) return eAlgNotSupported;
  std::vector<uint8_t> result;
  const int code = cipher.encryptData(plain, result);
  // No half-written container reaches the caller.
  if (code == eAlgSuccess) container.swap(result);
  return code;
}

int ZQEncryptionManager::encryptString(const std::string& plain, std::string& container) const {
  // plain and container must be different strings, since this would empty the input too. The
  // result is binary and its first byte is 0, so use its size and not a terminating zero.
  container.clear();
  try {
    const std::vector<uint8_t> bytes(plain.begin(), plain.end());
    std::vector<uint8_t> out;
    const int code = encryptData(bytes, out);
    if (code == eAlgSuccess) container.assign(out.begin(), out.end());
    return code;
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
}

}  // namespace algorithmics
}  // namespace zq
