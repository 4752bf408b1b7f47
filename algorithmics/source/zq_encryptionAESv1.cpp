/*
 * Encrypts and decrypts with AES-256 in counter mode, with or without a header section in front of
 * the data. In header mode the section holds 3 header bytes, a 16-byte initial vector and a
 * 32-byte salt, and the working key is derived from the stored key and that salt. Without it the
 * caller's key is used as given, and the vector must have been set or generated beforehand. Both
 * directions load the key and vector through assignKeyAndInitialVector and then run the same
 * transform. The object keeps vector, salt and keys between calls, so one instance must not serve
 * two threads at once.
 */
#include "zq/algorithmics/zq_encryptionAESv1.h"

#include <algorithm>
#include <new>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq_cryptoKit.h"

namespace zq {
namespace algorithmics {

ZQEncryptionAESv1::ZQEncryptionAESv1(bool headerMode, uint8_t appKeyType)
    : mHeaderMode(headerMode), mAppKeyType(appKeyType) {
  if (mHeaderMode) mHeader = {0, 0, appKeyType};
}

// The key lives in three members: as given, as derived and as loaded for the cipher. Each needs
// its own wipe.
ZQEncryptionAESv1::~ZQEncryptionAESv1() {
  crypto::wipe(mWorkingKey.data(), mWorkingKey.size());
  crypto::wipe(mStoredKey.data(), mStoredKey.size());
  crypto::wipe(mCipherKey.data(), mCipherKey.size());
}

// Two copies are kept because hashKey overwrites the working key. Deriving from the stored one
// lets the same object handle several containers, each with its own salt.
void ZQEncryptionAESv1::setKey(const std::array<uint8_t, 32>& key) {
  mWorkingKey = key;
  mStoredKey = key;
}

void ZQEncryptionAESv1::setInitialVector(const std::array<uint8_t, 16>& initialVector) {
  mInitialVector = initialVector;
}

int ZQEncryptionAESv1::generateInitialVector() {
  return crypto::randomBytes(mInitialVector.data(), mInitialVector.size()) ? eAlgSuccess
                                                                           : eAlgGeneralError;
}

int ZQEncryptionAESv1::generateSalt() {
  return crypto::randomBytes(mSalt.data(), mSalt.size()) ? eAlgSuccess : eAlgGeneralError;
}

int ZQEncryptionAESv1::hashKey() {
  std::array<uint8_t, 64> input;
  std::copy(mStoredKey.begin(), mStoredKey.end(), input.begin());
  // The stored key fills bytes 0 to 31 and the salt 32 to 63. Both directions must hash them in
  // this order or they derive different keys.
  std::copy(mSalt.begin(), mSalt.end(), input.begin() + 32);
  std::array<uint8_t, 20> digest;
  const bool ok = crypto::sha1(input.data(), input.size(), digest);
  crypto::wipe(input.data(), input.size());
  if (!ok) return eAlgGeneralError;
  // The key is the first 32 lower-case hexadecimal digits of the digest, as characters.
  std::string hex = crypto::toHex(digest.data(), digest.size());
  // The 20-byte digest gives 40 digits, of which the first 32 are taken, so they spell digest
  // bytes 0 to 15. A byte 0xA7 becomes the two key bytes 'a' and '7'.
  std::copy(hex.begin(), hex.begin() + 32, mWorkingKey.begin());
  crypto::wipe(hex.data(), hex.size());
  crypto::wipe(digest.data(), digest.size());
  return eAlgSuccess;
}

int ZQEncryptionAESv1::assignKeyAndInitialVector() {
  try {
    // Clears the key of the previous run before the vector is refilled; on the first run it is
    // empty.
    crypto::wipe(mCipherKey.data(), mCipherKey.size());
    mCipherKey.assign(mWorkingKey.begin(), mWorkingKey.end());
    mCipherVector.assign(mInitialVector.begin(), mInitialVector.end());
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
  return eAlgSuccess;
}

std::vector<uint8_t> ZQEncryptionAESv1::writingHeaderSection() const {
  std::vector<uint8_t> section(mHeader.begin(), mHeader.end());
  section.insert(section.end(), mInitialVector.begin(), mInitialVector.end());
  section.insert(section.end(), mSalt.begin(), mSalt.end());
  return section;
}

// The caller must have checked that 51 bytes are there, as no size is passed. Bytes 0 to 2 are the
// header, 3 to 18 the vector and 19 to 50 the salt, the order writingHeaderSection uses.
int ZQEncryptionAESv1::readingHeaderSection(const uint8_t* container) {
  std::copy(container, container + 3, mHeader.begin());
  std::copy(container + 3, container + 19, mInitialVector.begin());
  std::copy(container + 19, container + 51, mSalt.begin());
  return eAlgSuccess;
}

// Appends to out, so a header already there stays in front. Counter mode combines the data with a
// key stream, which is why one method serves both directions. The input must not lie inside out,
// because resize may move that buffer.
int ZQEncryptionAESv1::transform(uint32_t size, const uint8_t* in, std::vector<uint8_t>& out) {
  crypto::TAesKey key;
  crypto::TCounterBlock counter;
  std::copy(mCipherKey.begin(), mCipherKey.end(), key.begin());
  std::copy(mCipherVector.begin(), mCipherVector.end(), counter.begin());
  const size_t start = out.size();
  out.resize(start + size);
  const bool ok = crypto::aes256Ctr(key, counter, in, size, out.data() + start);
  crypto::wipe(key.data(), key.size());
  return ok ? eAlgSuccess : eAlgGeneralError;
}

int ZQEncryptionAESv1::encryptData(uint32_t size, const uint8_t* plain, std::vector<uint8_t>& out) {
  if (plain == nullptr) return eAlgNullPointer;
  if (size == 0xFFFFFFFFu) return eAlgInvalidLength;
  try {
    std::vector<uint8_t> result;
    if (mHeaderMode) {
      // Vector and salt must be fresh before the section is written, and the salt must exist
      // before hashKey runs. Otherwise the container would name values other than those used for
      // the data.
      int code = generateInitialVector();
      if (code == eAlgSuccess) code = generateSalt();
      if (code != eAlgSuccess) return code;
      result = writingHeaderSection();
      code = hashKey();
      if (code != eAlgSuccess) return code;
    }
    int code = assignKeyAndInitialVector();
    if (code != eAlgSuccess) return code;
    result.reserve(result.size() + size);
    code = transform(size, plain, result);
    if (code != eAlgSuccess) return code;
    // The swap comes last, so a failure leaves the caller's vector as it was.
    out.swap(result);
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
  return eAlgSuccess;
}

int ZQEncryptionAESv1::decryptData(uint32_t size, const uint8_t* container,
                                   std::vector<uint8_t>& out) {
  if (container == nullptr) return eAlgNullPointer;
  if (size == 0xFFFFFFFFu) return eAlgInvalidLength;
  uint32_t offset = 0;
  if (mHeaderMode) {
    // A size equal to the section passes and leaves a payload of 0 bytes; a 60-byte container
    // leaves 60 - 51 = 9.
    if (size < sHeaderSectionSize) return eAlgGeneralError;
    (void)readingHeaderSection(container);
    if (mHeader[0] != 0) return eAlgNotSupported;
    if (mHeader[2] != mAppKeyType) return eAlgTypeMismatch;
    // The salt just read from the container feeds this derivation, so the section has to be read
    // first. In header mode a vector set by the caller is overwritten in the same way.
    const int code = hashKey();
    if (code != eAlgSuccess) return code;
    offset = sHeaderSectionSize;
  }
  int code = assignKeyAndInitialVector();
  if (code != eAlgSuccess) return code;
  try {
    std::vector<uint8_t> result;
    code = transform(size - offset, container + offset, result);
    if (code != eAlgSuccess) return code;
    out.swap(result);
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
  return eAlgSuccess;
}

}  // namespace algorithmics
}  // namespace zq
