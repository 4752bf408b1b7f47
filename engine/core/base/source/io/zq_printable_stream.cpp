/*
 * Sends written text to standard output; seeking, reading and asking for position, length or end
 * answer StatusWrongState, with any output value set to zero or false first.
 */
#include "zq/base/io/zq_printable_stream.h"

#include <cstdio>
#include <cstring>

namespace zq {

TStatus CPrintableStream::seek(ESeekType, long long) { return StatusWrongState; }

TStatus CPrintableStream::isEOF(bool& eof) const {
  eof = false;
  return StatusWrongState;
}

TStatus CPrintableStream::getPosition(unsigned long long& position) const {
  position = 0;
  return StatusWrongState;
}

TStatus CPrintableStream::getLength(unsigned long long& length) const {
  length = 0;
  return StatusWrongState;
}

TStatus CPrintableStream::writeData(const void* data, unsigned n, unsigned& written) {
  written = 0;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  const char* text = static_cast<const char*>(data);
  // The text stops at a zero byte or at n: "ab\0cd" with n = 5 prints two bytes and reports 2 as
  // written.
  const size_t count = strnlen(text, n);
  if (count > 0 && std::fwrite(text, 1, count, stdout) != count) return StatusUnknownError;
  written = static_cast<unsigned>(count);
  return StatusOk;
}

TStatus CPrintableStream::readData(void*, unsigned, unsigned& read) {
  read = 0;
  return StatusWrongState;
}

}  // namespace zq
