/*
 * Encrypts and decrypts containers that carry an MD5 checksum of their plain content. The head is
 * 3 marker bytes, a 16-byte initial vector, a 32-byte salt and the 16-byte digest, 67 bytes
 * together, followed by the AES-256 counter mode data. The cipher key is not the given one but a
 * SHA-256 over key, derivation text and salt, so it changes with each salt. encryptData draws a
 * new vector and salt, while decryptData loads them from the container; both must be in the
 * members before getMangledKey runs. The checksum tells a right key from a wrong one.
 */
#include "zq/algorithmics/zq_encryptionAESv2.h"

#include <algorithm>
#include <new>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_keys.h"
#include "zq_cryptoKit.h"

namespace zq {
namespace algorithmics {

ZQEncryptionAESv2::ZQEncryptionAESv2(uint8_t appKeyType, const std::array<uint8_t, 32>& key)
    : mAppKeyType(appKeyType), mKey(key) {}

ZQEncryptionAESv2::~ZQEncryptionAESv2() {
  crypto::wipe(mKey.data(), mKey.size());
  crypto::wipe(mDerivationText.data(), mDerivationText.size());
}

void ZQEncryptionAESv2::setKey(const std::array<uint8_t, 32>& key) { mKey = key; }

// Setting the text here spares getMangledKey a read of the key file on each call, which counts
// when several keys are tried on one container.
void ZQEncryptionAESv2::setDerivationText(const std::array<uint8_t, 18>& text) {
  mDerivationText = text;
  mHasDerivationText = true;
}

bool ZQEncryptionAESv2::getMangledKey(std::array<uint8_t, 32>& key) const {
  ZQKeys::TDerivationText text = mDerivationText;
  // The file is asked only if no text was set. A failed read ends the derivation, since a key made
  // without the right text would not fit.
  if (!mHasDerivationText && !ZQKeys::getDerivationText(text)) return false;
  std::array<uint8_t, 32 + 18 + 32> input;
  std::copy(mKey.begin(), mKey.end(), input.begin());
  std::copy(text.begin(), text.end(), input.begin() + 32);
  // Offset 50 is the 32 key bytes plus the 18 text bytes; with the 32 salt bytes the input is 82
  // bytes long. Changing a length or the order makes existing containers unreadable.
  std::copy(mSalt.begin(), mSalt.end(), input.begin() + 50);
  const bool ok = crypto::sha256(input.data(), input.size(), key);
  crypto::wipe(input.data(), input.size());
  crypto::wipe(text.data(), text.size());
  return ok;
}

// A failed hash comes back as sixteen zero bytes with no error code. encryptData and decryptData
// call crypto::md5 directly and can report the failure.
std::array<uint8_t, 16> ZQEncryptionAESv2::getMD5checkSum(std::vector<uint8_t> data) const {
  std::array<uint8_t, 16> digest{};
  if (!crypto::md5(data.data(), data.size(), digest)) digest.fill(0);
  return digest;
}

bool ZQEncryptionAESv2::encrypt(const std::vector<uint8_t>& plain,
                                std::vector<uint8_t>& out) const {
  std::array<uint8_t, 32> key;
  if (!getMangledKey(key)) return false;
  const size_t start = out.size();
  // The output pointer is taken after the resize, because growing the vector may move the head
  // that is already in it.
  out.resize(start + plain.size());
  const bool ok =
      crypto::aes256Ctr(key, mInitialVector, plain.data(), plain.size(), out.data() + start);
  crypto::wipe(key.data(), key.size());
  return ok;
}

void ZQEncryptionAESv2::writeHead(std::vector<uint8_t>& out) const {
  out.push_back(0);
  out.push_back(1);
  out.push_back(mAppKeyType);
}

int ZQEncryptionAESv2::initVecSalt() {
  return crypto::randomBytes(mInitialVector.data(), mInitialVector.size()) &&
                 crypto::randomBytes(mSalt.data(), mSalt.size())
             ? eAlgSuccess
             : eAlgGeneralError;
}

// plain and out must be different vectors, because out is cleared before plain is read. A failure
// can leave out partly filled, so the caller has to go by the code.
int ZQEncryptionAESv2::encryptData(const std::vector<uint8_t>& plain, std::vector<uint8_t>& out) {
  try {
    out.clear();
    out.reserve(sHeadSize + plain.size());
    writeHead(out);
    if (initVecSalt() != eAlgSuccess) return eAlgGeneralError;
    out.insert(out.end(), mInitialVector.begin(), mInitialVector.end());
    out.insert(out.end(), mSalt.begin(), mSalt.end());
    std::array<uint8_t, 16> digest;
    // The digest covers the plain bytes and not the encrypted ones, so a reader has to decrypt
    // before it can compare.
    if (!crypto::md5(plain.data(), plain.size(), digest)) return eAlgGeneralError;
    out.insert(out.end(), digest.begin(), digest.end());
    if (!encrypt(plain, out)) return eAlgGeneralError;
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
  return eAlgSuccess;
}

// container and plain must be different vectors, as plain is cleared first. The size test comes
// before the indexing and also covers the fixed offsets up to 67.
int ZQEncryptionAESv2::decryptData(const std::vector<uint8_t>& container,
                                   std::vector<uint8_t>& plain) {
  plain.clear();
  if (container.size() < sHeadSize) return eAlgTooShort;
  if (container[1] != 1 || container[2] != mAppKeyType) return eAlgTypeMismatch;
  std::copy(container.begin() + 3, container.begin() + 19, mInitialVector.begin());
  std::copy(container.begin() + 19, container.begin() + 51, mSalt.begin());
  std::array<uint8_t, 32> key;
  if (!getMangledKey(key)) return eAlgNotSupported;
  try {
    // The encrypted bytes are copied here and then decrypted in place, so the caller's container
    // stays unchanged.
    plain.assign(container.begin() + sHeadSize, container.end());
  } catch (const std::bad_alloc&) {
    crypto::wipe(key.data(), key.size());
    return eAlgGeneralError;
  }
  const bool ok = crypto::aes256Ctr(key, mInitialVector, plain.data(), plain.size(), plain.data());
  crypto::wipe(key.data(), key.size());
  if (!ok) return eAlgGeneralError;
  std::array<uint8_t, 16> digest;
  if (!crypto::md5(plain.data(), plain.size(), digest)) return eAlgGeneralError;
  // A mismatch means a wrong key or altered data, and the two cannot be told apart. plain still
  // holds the decrypted bytes then, so it counts as the payload only with eAlgSuccess.
  if (!crypto::equalInConstantTime(digest.data(), container.data() + 51, digest.size())) {
    return eAlgChecksumMismatch;
  }
  return eAlgSuccess;
}

}  // namespace algorithmics
}  // namespace zq
