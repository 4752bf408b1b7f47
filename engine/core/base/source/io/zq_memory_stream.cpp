/*
 * Copies length bytes into a new array of n, which must not be smaller, and frees the old one only
 * if owned.
 */
#include "zq/base/io/zq_memory_stream.h"

#include <cstring>

namespace zq {

unsigned char* CMemoryStream::reallocate(unsigned char* buffer, bool owned, unsigned int length,
                                         unsigned int n) {
  unsigned char* grown = new unsigned char[n];
  if (length > 0) std::memcpy(grown, buffer, length);
  if (owned) delete[] buffer;
  return grown;
}

}  // namespace zq
