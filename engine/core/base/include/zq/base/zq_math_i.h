/*
 * Integers go to and from raw memory one byte at a time, so pointers need no alignment and the
 * host's own byte order has no effect. Signed variants pass through the unsigned ones of the same
 * width, and 64-bit values through two 32-bit halves. The caller guarantees that the memory holds
 * the full width. The checksum takes one table lookup per input byte, from a table built at
 * compile time.
 */
#pragma once
// Byte-order helpers for unaligned memory and the standard reflected CRC-32
// (polynomial 0xEDB88320, as zlib). Stateless; usable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq {

namespace detail {
// Entry i is what eight single-bit steps make of the byte i. For i = 0x80, seven shifts leave 1
// and the eighth step turns that into 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[i] = crc;
  }
  return table;
}
}  // namespace detail

class CMathI {
 private:
  static uint8_t byteAt(const void* p, size_t i) { return static_cast<const uint8_t*>(p)[i]; }
  // Keeps only the low eight bits, so callers pass a shifted value without trimming it.
  static void setByte(void* p, size_t i, uint32_t v) {
    static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(v & 0xFFu);
  }

 public:
  static constexpr std::array<uint32_t, 256> sCrc32LUT = detail::makeCrc32Table();

  // Each call starts afresh and covers one contiguous buffer; results of separate blocks do not
  // chain. With size 0 the data pointer is not read.
  static uint32_t calculateCrc32(const void* data, size_t size) {
    if (size == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The register's low byte, mixed with the input, picks the entry; the other 24 bits move down.
    // A first byte 0x7F picks entry 0x80: 0xEDB88320 ^ 0x00FFFFFF = 0xED477CDF, which the final
    // inversion makes 0x12B88320.
    for (size_t i = 0; i < size; ++i) crc = sCrc32LUT[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
  }

  // 16 bit
  static void writeUInt16BigEndian(unsigned short v, void* d) {
    setByte(d, 0, v >> 8);
    setByte(d, 1, v);
  }
  static void writeUInt16LittleEndian(unsigned short v, void* d) {
    setByte(d, 0, v);
    setByte(d, 1, v >> 8);
  }
  static uint16_t readUInt16BigEndian(const void* s) {
    return static_cast<uint16_t>((byteAt(s, 0) << 8) | byteAt(s, 1));
  }
  static uint16_t readUInt16LittleEndian(const void* s) {
    return static_cast<uint16_t>((byteAt(s, 1) << 8) | byteAt(s, 0));
  }
  // The unsigned cast keeps the bit pattern: -2 becomes 0xFFFE and is stored as FF FE.
  static void writeInt16BigEndian(short v, void* d) {
    writeUInt16BigEndian(static_cast<unsigned short>(v), d);
  }
  static void writeInt16LittleEndian(short v, void* d) {
    writeUInt16LittleEndian(static_cast<unsigned short>(v), d);
  }
  static int16_t readInt16BigEndian(const void* s) {
    return static_cast<int16_t>(readUInt16BigEndian(s));
  }
  static int16_t readInt16LittleEndian(const void* s) {
    return static_cast<int16_t>(readUInt16LittleEndian(s));
  }

  // 24 bit: bits 24-31 of the value are ignored.
  static void writeUInt24BigEndian(unsigned int v, void* d) {
    setByte(d, 0, v >> 16);
    setByte(d, 1, v >> 8);
    setByte(d, 2, v);
  }
  static void writeUInt24LittleEndian(unsigned int v, void* d) {
    setByte(d, 0, v);
    setByte(d, 1, v >> 8);
    setByte(d, 2, v >> 16);
  }
  // The result is zero-extended: FF FF FE reads as 16777214, not -2, so a caller wanting a signed
  // value must extend bit 23 itself.
  static uint32_t readUInt24BigEndian(const void* s) {
    return (uint32_t{byteAt(s, 0)} << 16) | (uint32_t{byteAt(s, 1)} << 8) | byteAt(s, 2);
  }
  static uint32_t readUInt24LittleEndian(const void* s) {
    return (uint32_t{byteAt(s, 2)} << 16) | (uint32_t{byteAt(s, 1)} << 8) | byteAt(s, 0);
  }

  // 32 bit
  static void writeUInt32BigEndian(unsigned int v, void* d) {
    for (size_t i = 0; i < 4; ++i) setByte(d, i, v >> (24 - 8 * i));
  }
  static void writeUInt32LittleEndian(unsigned int v, void* d) {
    for (size_t i = 0; i < 4; ++i) setByte(d, i, v >> (8 * i));
  }
  static uint32_t readUInt32BigEndian(const void* s) {
    uint32_t v = 0;
    // Each step moves the earlier bytes up: 12 34 56 78 grows from 0x12 through 0x1234 and
    // 0x123456 to 0x12345678.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | byteAt(s, i);
    return v;
  }
  static uint32_t readUInt32LittleEndian(const void* s) {
    uint32_t v = 0;
    // The test comes before the decrement, so the body sees 3, 2, 1, 0 and the unsigned index is
    // never used after wrapping.
    for (size_t i = 4; i-- > 0;) v = (v << 8) | byteAt(s, i);
    return v;
  }
  static void writeInt32BigEndian(int v, void* d) {
    writeUInt32BigEndian(static_cast<unsigned int>(v), d);
  }
  static void writeInt32LittleEndian(int v, void* d) {
    writeUInt32LittleEndian(static_cast<unsigned int>(v), d);
  }
  static int32_t readInt32BigEndian(const void* s) {
    return static_cast<int32_t>(readUInt32BigEndian(s));
  }
  static int32_t readInt32LittleEndian(const void* s) {
    return static_cast<int32_t>(readUInt32LittleEndian(s));
  }

  // 64 bit: big-endian stores the upper half first.
  static void writeUInt64BigEndian(unsigned long long v, void* d) {
    writeUInt32BigEndian(static_cast<unsigned int>(v >> 32), d);
    writeUInt32BigEndian(static_cast<unsigned int>(v), static_cast<uint8_t*>(d) + 4);
  }
  static void writeUInt64LittleEndian(unsigned long long v, void* d) {
    writeUInt32LittleEndian(static_cast<unsigned int>(v), d);
    writeUInt32LittleEndian(static_cast<unsigned int>(v >> 32), static_cast<uint8_t*>(d) + 4);
  }
  static uint64_t readUInt64BigEndian(const void* s) {
    // The half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return (uint64_t{readUInt32BigEndian(s)} << 32) |
           readUInt32BigEndian(static_cast<const uint8_t*>(s) + 4);
  }
  static uint64_t readUInt64LittleEndian(const void* s) {
    return (uint64_t{readUInt32LittleEndian(static_cast<const uint8_t*>(s) + 4)} << 32) |
           readUInt32LittleEndian(s);
  }
  static void writeInt64BigEndian(long long v, void* d) {
    writeUInt64BigEndian(static_cast<unsigned long long>(v), d);
  }
  static void writeInt64LittleEndian(long long v, void* d) {
    writeUInt64LittleEndian(static_cast<unsigned long long>(v), d);
  }
  static int64_t readInt64BigEndian(const void* s) {
    return static_cast<int64_t>(readUInt64BigEndian(s));
  }
  static int64_t readInt64LittleEndian(const void* s) {
    return static_cast<int64_t>(readUInt64LittleEndian(s));
  }
};

}  // namespace zq
