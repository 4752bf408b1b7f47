/*
 * Implements the crypto kit on libcrypto's EVP calls and the kernel's getrandom; on Windows the
 * whole body is left out. The digests share one template, and the cipher runs a single context
 * over the input. After a false result the output may be partly written and must not be used.
 */
#include "zq_cryptoKit.h"

// Windows: zq_cryptoKit_windows.cpp.
#if !defined(_WIN32)
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace zq {
namespace algorithmics {
namespace crypto {

namespace {

// Lets unique_ptr free the context on every return path of aes256Ctr, early failures included.
struct SCipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// N is deduced from the caller's array, 16, 20 or 32 bytes, and the length the library reports
// must equal it.
template <size_t N>
bool digest(const EVP_MD* type, const uint8_t* data, size_t size, std::array<uint8_t, N>& out) {
  unsigned int length = 0;
  // EVP_Digest reads nothing for size 0, but wants a valid pointer.
  static const uint8_t sNothing = 0;
  if (EVP_Digest(size == 0 ? &sNothing : data, size, out.data(), &length, type, nullptr) != 1) {
    return false;
  }
  return length == N;
}

}  // namespace

bool aes256Ctr(const TAesKey& key, const TCounterBlock& counter, const uint8_t* in, size_t size,
               uint8_t* out) {
  if (size == 0) return true;
  std::unique_ptr<EVP_CIPHER_CTX, SCipherContextDeleter> context(EVP_CIPHER_CTX_new());
  // Counter mode XORs a key stream onto the data, so this same call both enciphers and deciphers.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, key.data(),
                                     counter.data()) != 1) {
    return false;
  }
  // EVP_EncryptUpdate takes int lengths: long inputs go in slices (CTR keeps its position).
  while (size > 0) {
    // With a 32-bit int a slice is at most 1073741823 bytes, so 3221225472 bytes take three full
    // slices and one of 3.
    const int slice =
        size > static_cast<size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(size);
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), out, &written, in, slice) != 1 || written != slice) {
      return false;
    }
    in += slice;
    out += slice;
    size -= static_cast<size_t>(slice);
  }
  return true;
}

bool md5(const uint8_t* data, size_t size, std::array<uint8_t, 16>& out) {
  return digest(EVP_md5(), data, size, out);
}

bool sha1(const uint8_t* data, size_t size, std::array<uint8_t, 20>& out) {
  return digest(EVP_sha1(), data, size, out);
}

bool sha256(const uint8_t* data, size_t size, std::array<uint8_t, 32>& out) {
  return digest(EVP_sha256(), data, size, out);
}

std::string toHex(const uint8_t* data, size_t size) {
  static const char sDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high half comes first: 0xA7 gives "a7".
    text.push_back(sDigits[data[i] >> 4]);
    text.push_back(sDigits[data[i] & 0xF]);
  }
  return text;
}

bool randomBytes(uint8_t* data, size_t size) {
  while (size > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // advances by what arrived and retries on EINTR.
    const ssize_t got = getrandom(data, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool equalInConstantTime(const uint8_t* a, const uint8_t* b, size_t size) {
  return CRYPTO_memcmp(a, b, size) == 0;
}

void wipe(void* data, size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace crypto
}  // namespace algorithmics
}  // namespace zq
#endif
