#pragma once
// GVSP datagrams by hand for the receiver's tests, fuzzer and benchmark:
// either header form (20 bytes with 64-bit block and 32-bit packet ids, or
// 8 bytes with 16-bit and 24-bit ones), then the payload. The status word is
// little-endian as these sensors send it; every other field is big-endian.
// Header-only and free of the test framework, so the fuzzer can use it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq {
namespace test {

constexpr size_t gvspHeaderSize(bool extended) { return extended ? 20 : 8; }

// Writes the header over the first gvspHeaderSize(extended) bytes.
inline void writeGvspHeader(unsigned char* bytes, bool extended, uint8_t format, uint16_t status,
                            uint64_t blockId, uint32_t packetId) {
  for (size_t i = 0; i < gvspHeaderSize(extended); ++i) bytes[i] = 0;
  bytes[0] = static_cast<unsigned char>(status);
  bytes[1] = static_cast<unsigned char>(status >> 8);
  if (extended) {
    bytes[4] = static_cast<unsigned char>(0x80 | format);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(blockId >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i)
      bytes[16 + i] = static_cast<unsigned char>(packetId >> (24 - 8 * i));
  } else {
    bytes[2] = static_cast<unsigned char>(blockId >> 8);
    bytes[3] = static_cast<unsigned char>(blockId);
    bytes[4] = format;
    bytes[5] = static_cast<unsigned char>(packetId >> 16);
    bytes[6] = static_cast<unsigned char>(packetId >> 8);
    bytes[7] = static_cast<unsigned char>(packetId);
  }
}

// The block id of a 20-byte header, for datagrams sent again per block.
inline void setGvspExtendedBlockId(unsigned char* bytes, uint64_t blockId) {
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(blockId >> (56 - 8 * i));
}

// A datagram of header and `payload` bytes of `fill`.
inline std::vector<unsigned char> makeGvspPacket(bool extended, uint8_t format, uint16_t status,
                                                 uint64_t blockId, uint32_t packetId,
                                                 size_t payload, unsigned char fill = 0x5A) {
  std::vector<unsigned char> bytes(gvspHeaderSize(extended) + payload, fill);
  writeGvspHeader(bytes.data(), extended, format, status, blockId, packetId);
  return bytes;
}

}  // namespace test
}  // namespace zq
