// The crypto kit on Windows: Debian's mingw libgcrypt, linked statically, for the cipher and the
// digests (no mingw libcrypto exists there), and the C run time's rand_s for random bytes.
#if defined(_WIN32)
// rand_s is declared only when asked for, before the first C run-time header.
#define _CRT_RAND_S
#include <stdlib.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <gcrypt.h>
#include <windows.h>

#include <cstring>
#include <mutex>

#include "zq_cryptoKit.h"

namespace zq {
namespace algorithmics {
namespace crypto {

namespace {

// Once per process, before the first handle: the library's own start and its end of
// configuration. No secure memory is used, so none is set up.
bool isLibraryReady() {
  static std::once_flag sOnce;
  static bool sReady = false;
  std::call_once(sOnce, [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    (void)gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    sReady = gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0) == 0;
  });
  return sReady;
}

template <size_t N>
bool digest(int algorithm, const uint8_t* data, size_t size, std::array<uint8_t, N>& out) {
  if (!isLibraryReady() || gcry_md_get_algo_dlen(algorithm) != N) return false;
  // Reads nothing for size 0, but wants a valid pointer.
  static const uint8_t sNothing = 0;
  gcry_md_hash_buffer(algorithm, out.data(), size == 0 ? &sNothing : data, size);
  return true;
}

}  // namespace

bool aes256Ctr(const TAesKey& key, const TCounterBlock& counter, const uint8_t* in, size_t size,
               uint8_t* out) {
  if (size == 0) return true;
  if (!isLibraryReady()) return false;
  gcry_cipher_hd_t handle = nullptr;
  if (gcry_cipher_open(&handle, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CTR, 0) != 0) return false;
  bool ok = gcry_cipher_setkey(handle, key.data(), key.size()) == 0 &&
            gcry_cipher_setctr(handle, counter.data(), counter.size()) == 0;
  // The same buffer goes in as the library's in-place form.
  if (ok) {
    ok = (in == out ? gcry_cipher_encrypt(handle, out, size, nullptr, 0)
                    : gcry_cipher_encrypt(handle, out, size, in, size)) == 0;
  }
  gcry_cipher_close(handle);
  return ok;
}

bool md5(const uint8_t* data, size_t size, std::array<uint8_t, 16>& out) {
  return digest(GCRY_MD_MD5, data, size, out);
}

bool sha1(const uint8_t* data, size_t size, std::array<uint8_t, 20>& out) {
  return digest(GCRY_MD_SHA1, data, size, out);
}

bool sha256(const uint8_t* data, size_t size, std::array<uint8_t, 32>& out) {
  return digest(GCRY_MD_SHA256, data, size, out);
}

std::string toHex(const uint8_t* data, size_t size) {
  static const char sDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(sDigits[data[i] >> 4]);
    text.push_back(sDigits[data[i] & 0xF]);
  }
  return text;
}

// The system's random source, four bytes a call.
bool randomBytes(uint8_t* data, size_t size) {
  while (size > 0) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return false;
    const size_t n = size < sizeof(value) ? size : sizeof(value);
    std::memcpy(data, &value, n);
    SecureZeroMemory(&value, sizeof(value));
    data += n;
    size -= n;
  }
  return true;
}

bool equalInConstantTime(const uint8_t* a, const uint8_t* b, size_t size) {
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < size; ++i) difference = difference | static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

void wipe(void* data, size_t size) { SecureZeroMemory(data, size); }

}  // namespace crypto
}  // namespace algorithmics
}  // namespace zq

// libgcrypt's entropy gatherer and libgpg-error's configuration and user-name helpers call four
// ADVAPI32 functions, which the library takes no import of. Their import slots are filled here
// instead: the calls (never made by the cipher and digests above) load ADVAPI32 at run time, from
// the system directory only, as DbgHelp is.
namespace {

FARPROC advapi32Function(const char* name) {
  static HMODULE sModule = LoadLibraryExA("advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return sModule != nullptr ? GetProcAddress(sModule, name) : nullptr;
}

template <typename TFunction>
TFunction* advapi32(const char* name) {
  return reinterpret_cast<TFunction*>(reinterpret_cast<void*>(advapi32Function(name)));
}

LSTATUS WINAPI lateRegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                                 PHKEY result) {
  auto* function = advapi32<decltype(lateRegOpenKeyExA)>("RegOpenKeyExA");
  return function != nullptr ? function(key, subKey, options, access, result)
                             : ERROR_FILE_NOT_FOUND;
}

LSTATUS WINAPI lateRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                    LPBYTE data, LPDWORD size) {
  auto* function = advapi32<decltype(lateRegQueryValueExA)>("RegQueryValueExA");
  return function != nullptr ? function(key, name, reserved, type, data, size)
                             : ERROR_FILE_NOT_FOUND;
}

LSTATUS WINAPI lateRegCloseKey(HKEY key) {
  auto* function = advapi32<decltype(lateRegCloseKey)>("RegCloseKey");
  return function != nullptr ? function(key) : ERROR_INVALID_HANDLE;
}

BOOL WINAPI lateGetUserNameW(LPWSTR buffer, LPDWORD size) {
  auto* function = advapi32<decltype(lateGetUserNameW)>("GetUserNameW");
  if (function != nullptr) return function(buffer, size);
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

// The names the import library would define (mingw's x86-64 import slots: "__imp_" + name).
extern "C" {
extern void* const __imp_RegOpenKeyExA;
extern void* const __imp_RegQueryValueExA;
extern void* const __imp_RegCloseKey;
extern void* const __imp_GetUserNameW;
void* const __imp_RegOpenKeyExA = reinterpret_cast<void*>(&lateRegOpenKeyExA);
void* const __imp_RegQueryValueExA = reinterpret_cast<void*>(&lateRegQueryValueExA);
void* const __imp_RegCloseKey = reinterpret_cast<void*>(&lateRegCloseKey);
void* const __imp_GetUserNameW = reinterpret_cast<void*>(&lateGetUserNameW);
}
#endif
