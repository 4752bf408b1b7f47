#pragma once
// Byte fixtures for the codec tests: packets written as hex text, and streams
// over exactly their bytes (so that the sanitizers see any read beyond them).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"

namespace zq {
namespace test {

using TBytes = std::vector<unsigned char>;

// "42 01 00 80" -> {0x42, 0x01, 0x00, 0x80}; '|' may separate groups.
inline TBytes hexBytes(const std::string& text) {
  TBytes bytes;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token == "|") continue;
    bytes.push_back(static_cast<unsigned char>(std::strtoul(token.c_str(), nullptr, 16)));
  }
  return bytes;
}

inline TBytes concat(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string toHex(const TBytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// What a writable stream over a buffer holds.
inline TBytes streamBytes(const CMemoryStream& stream) {
  unsigned long long length = 0;
  EXPECT_EQ(stream.getLength(length), StatusOk);
  return TBytes(stream.getBuffer(), stream.getBuffer() + length);
}

inline unsigned long long positionOf(const CMemoryStream& stream) {
  unsigned long long position = 0;
  EXPECT_EQ(stream.getPosition(position), StatusOk);
  return position;
}

// A read-only stream over a packet.
inline CMemoryStream readStream(const TBytes& bytes) {
  return CMemoryStream(static_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned>(bytes.size()));
}

}  // namespace test
}  // namespace zq
