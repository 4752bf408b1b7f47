/*
 * Opens an encrypted container whose first three bytes give a zero marker, a version and an
 * application type. decryptData checks these bytes in order, records what it learns in the
 * members, and hands over to the cipher for that version. Either path tries the current key first,
 * then the deprecated and invalid sets if useKeys enabled them. Version byte 0 has to recognise
 * the right key by looking at the text, while version byte 1 relies on the checksum its cipher
 * verifies. The recorded version, key set, type and key index describe the latest call, because
 * each call resets them first.
 */
#include "zq/algorithmics/zq_decryptionManager.h"

#include <algorithm>
#include <new>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_encryptionAESv1.h"
#include "zq/algorithmics/zq_encryptionAESv2.h"
#include "zq_cryptoKit.h"

namespace zq {
namespace algorithmics {

namespace {

// A version-1 payload has no checksum: the right key shows in a known closing root tag.
bool holdsKnownRootEnd(const std::vector<uint8_t>& plain) {
  static const std::string sRootEnds[] = {"</KorvaneAlgorithmics>",
                                          "</KorvaneMultiSensorRegistration>"};
  for (const std::string& end : sRootEnds) {
    // The tag may stand anywhere in the bytes, so trailing characters after the root element do
    // not spoil the match. Text from a wrong key is noise and is not expected to contain it.
    if (std::search(plain.begin(), plain.end(), end.begin(), end.end()) != plain.end()) {
      return true;
    }
  }
  return false;
}

// Tries the keys of one further set; -1 when none opens the container.
template <typename TAttempt>
int tryKeys(const std::vector<ZQKeys::TKey>& keys, TAttempt&& attempt, uint32_t& index) {
  // The attempt answers 0 for a match, a negative value to go on and a positive one to stop. With
  // answers -1, -1, 0 the third key wins and index becomes 2; without a match index keeps its old
  // value.
  for (uint32_t i = 0; i < keys.size(); ++i) {
    const int code = attempt(keys[i]);
    if (code == 0) {
      index = i;
      return 0;
    }
    if (code > 0) return -code;  // a failure that ends the search
  }
  return -1;
}

}  // namespace

ZQDecryptionManager::ZQDecryptionManager(ZQAppKeyTypes::eType expected) : mExpected(expected) {}

void ZQDecryptionManager::useKeys(bool deprecated, bool invalid) {
  mUseDeprecatedKeys = deprecated;
  mUseInvalidKeys = invalid;
}

std::string ZQDecryptionManager::decryptionKeySetToString(DecryptionKeySet keySet) {
  switch (keySet) {
    case eCurrent:
      return "Current";
    case eDeprecated:
      return "Deprecated";
    case eInvalid:
      return "Invalid";
    default:
      return "Undefined";
  }
}

// Runs before any check, so a container refused early does not show the findings of the previous
// one.
void ZQDecryptionManager::initDecryptionInfo() {
  mVersion = -1;
  mKeySet = eNone;
  mAppId = -1;
  mKeyIndex = 0;
}

int ZQDecryptionManager::headerSizeCheck(const std::vector<uint8_t>& container) const {
  return container.size() < sMinimumSize ? eAlgTooShort : eAlgSuccess;
}

int ZQDecryptionManager::versionCheck(const std::vector<uint8_t>& container) const {
  if (container.size() < 2) return -1;
  // Byte value 0 selects the first cipher and 1 the second; a value of 2 or more gives -1, which
  // decryptData reports as eAlgNotFound.
  return container[1] <= 1 ? container[1] : -1;
}

int ZQDecryptionManager::appIDCheck(const std::vector<uint8_t>& container) {
  const int type = container.size() > 2 ? container[2] : -1;
  if (!ZQAppKeyTypes::isDefined(type)) {
    mAppId = -1;
    return eAlgTypeMismatch;
  }
  // The type is stored before it is compared with the expected one. A container of type 2 read by
  // a manager expecting type 1 gives eAlgTypeMismatch, yet mAppId still says 2.
  mAppId = type;
  return mExpected != ZQAppKeyTypes::eAny && mExpected != type ? eAlgTypeMismatch : eAlgSuccess;
}

int ZQDecryptionManager::decryptData(const std::vector<uint8_t>& container,
                                     std::vector<uint8_t>& plain) {
  initDecryptionInfo();
  // The size test has to come first, since the next line reads container[0] without a check of its
  // own.
  if (headerSizeCheck(container) != eAlgSuccess) return eAlgTooShort;
  if (container[0] != 0) return eAlgNotFound;
  mVersion = versionCheck(container);
  if (mVersion == -1) return eAlgNotFound;
  const int code = appIDCheck(container);
  if (code != eAlgSuccess) return code;
  return mVersion == 0 ? decryptDataV1(container, plain) : decryptDataV2(container, plain);
}

int ZQDecryptionManager::decryptDataV1(const std::vector<uint8_t>& container,
                                       std::vector<uint8_t>& plain) {
  const auto type = static_cast<ZQAppKeyTypes::eType>(mAppId);
  ZQKeys::TKey key;
  if (!ZQKeys::getCurrentKey(type, key)) return eAlgNotSupported;
  ZQEncryptionAESv1 cipher(true, static_cast<uint8_t>(mAppId));
  // A positive value carries a decipher failure out of the key search.
  auto attempt = [&](const ZQKeys::TKey& candidate) {
    cipher.setKey(candidate);
    const int code =
        cipher.decryptData(static_cast<uint32_t>(container.size()), container.data(), plain);
    // The sign is turned so that tryKeys can tell a cipher failure, which another key would not
    // cure, from a plain wrong key at -1. Both tryKeys and the current-key path turn it back
    // before returning it.
    if (code != eAlgSuccess) return -code;
    return holdsKnownRootEnd(plain) ? 0 : -1;
  };
  int code = attempt(key);
  // The cipher holds its own copy and wipes it in its destructor, so this local copy can go as
  // soon as the first attempt is over.
  crypto::wipe(key.data(), key.size());
  if (code > 0) return -code;
  if (code == 0) {
    mKeySet = eCurrent;
    mKeyIndex = 0;
    return eAlgSuccess;
  }
  if (mUseDeprecatedKeys) {
    code = tryKeys(ZQKeys::getDeprecatedKeys(type), attempt, mKeyIndex);
    if (code == 0) mKeySet = eDeprecated;
    // Here -1 means that no key of the set matched, so the search goes on to the next set. Success
    // and a cipher failure both end it.
    if (code != -1) return code;
  }
  if (mUseInvalidKeys) {
    code = tryKeys(ZQKeys::getInvalidKeys(type), attempt, mKeyIndex);
    if (code == 0) mKeySet = eInvalid;
    if (code != -1) return code;
  }
  return eAlgGeneralError;
}

int ZQDecryptionManager::decryptDataV2(const std::vector<uint8_t>& container,
                                       std::vector<uint8_t>& plain) {
  const auto type = static_cast<ZQAppKeyTypes::eType>(mAppId);
  ZQKeys::TKey key;
  ZQKeys::TDerivationText text;
  // One read of the key file for the whole operation, every key tried included.
  const bool found = ZQKeys::getKeyAndDerivationText(type, key, text);
  ZQEncryptionAESv2 cipher(static_cast<uint8_t>(mAppId), key);
  cipher.setDerivationText(text);
  // The cipher has taken copies by now. Wiping before the test of found clears the locals on the
  // failure path as well.
  crypto::wipe(key.data(), key.size());
  crypto::wipe(text.data(), text.size());
  if (!found) return eAlgNotSupported;
  // Too short for its own section: no key can open it.
  if (container.size() < ZQEncryptionAESv2::sHeadSize) return eAlgTooShort;
  // Every failure moves on to the next key.
  auto attempt = [&](const ZQKeys::TKey& candidate) {
    cipher.setKey(candidate);
    return cipher.decryptData(container, plain) == eAlgSuccess ? 0 : -1;
  };
  // The constructor already gave the cipher the current key, so this first try needs no setKey.
  // Later candidates replace the key but keep the derivation text and so read no file.
  if (cipher.decryptData(container, plain) == eAlgSuccess) {
    mKeySet = eCurrent;
    mKeyIndex = 0;
    return eAlgSuccess;
  }
  if (mUseDeprecatedKeys && tryKeys(ZQKeys::getDeprecatedKeys(type), attempt, mKeyIndex) == 0) {
    mKeySet = eDeprecated;
    return eAlgSuccess;
  }
  if (mUseInvalidKeys && tryKeys(ZQKeys::getInvalidKeys(type), attempt, mKeyIndex) == 0) {
    mKeySet = eInvalid;
    return eAlgSuccess;
  }
  return eAlgGeneralError;
}

// Goes through byte vectors, so zero bytes in the container survive. The content of plain counts
// as the payload only when the result is eAlgSuccess.
int ZQDecryptionManager::decryptString(const std::string& container, std::string& plain) {
  try {
    const std::vector<uint8_t> bytes(container.begin(), container.end());
    std::vector<uint8_t> out;
    const int code = decryptData(bytes, out);
    plain.assign(out.begin(), out.end());
    return code;
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
}

}  // namespace algorithmics
}  // namespace zq
