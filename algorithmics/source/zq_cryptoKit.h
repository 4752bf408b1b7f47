#pragma once
// The ciphers, digests and random bytes under the enciphered container, through libcrypto and
// the kernel's random source (Windows: libgcrypt linked statically and the C run time's rand_s,
// since the DLL takes nothing but the system's own DLLs). Thread-safe: every call keeps its state
// on its own stack.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zq {
namespace algorithmics {
namespace crypto {

using TAesKey = std::array<uint8_t, 32>;
using TCounterBlock = std::array<uint8_t, 16>;

// AES-256 in counter mode: the counter block counts as one 128-bit big-endian number, a final
// partial block uses the leading key-stream bytes; in and out may be the same buffer.
// False when libcrypto fails.
[[nodiscard]] bool aes256Ctr(const TAesKey& key, const TCounterBlock& counter, const uint8_t* in,
                             size_t size, uint8_t* out);

// Raw digests; false when libcrypto fails.
[[nodiscard]] bool md5(const uint8_t* data, size_t size, std::array<uint8_t, 16>& digest);
[[nodiscard]] bool sha1(const uint8_t* data, size_t size, std::array<uint8_t, 20>& digest);
[[nodiscard]] bool sha256(const uint8_t* data, size_t size, std::array<uint8_t, 32>& digest);

// Lower-case hexadecimal digits of the bytes.
std::string toHex(const uint8_t* data, size_t size);

// Bytes from the operating system's random source (getrandom); false when it fails.
[[nodiscard]] bool randomBytes(uint8_t* data, size_t size);

// Compares size bytes in a time that does not depend on where they differ; true when equal.
[[nodiscard]] bool equalInConstantTime(const uint8_t* a, const uint8_t* b, size_t size);

// Overwrites memory that held key material, in a way the compiler keeps.
void wipe(void* data, size_t size);

}  // namespace crypto
}  // namespace algorithmics
}  // namespace zq
