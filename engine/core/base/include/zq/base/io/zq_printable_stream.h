#pragma once
// Write-only stream that prints its bytes as text to standard output.
// Thread-safe as far as the C library's standard output is.

#include "zq/base/io/zq_stream.h"

namespace zq {

class CPrintableStream : public AStream {
 public:
  bool canWrite() const override { return true; }
  bool canRead() const override { return false; }
  bool canSeek() const override { return false; }
  bool hasLength() const override { return false; }
  ZQ_NODISCARD TStatus seek(ESeekType type, long long offset) override;
  ZQ_NODISCARD TStatus isEOF(bool& eof) const override;
  ZQ_NODISCARD TStatus getPosition(unsigned long long& position) const override;
  ZQ_NODISCARD TStatus getLength(unsigned long long& length) const override;
  // Printing stops early at a zero byte.
  ZQ_NODISCARD TStatus writeData(const void* data, unsigned n, unsigned& written) override;
  ZQ_NODISCARD TStatus readData(void* data, unsigned n, unsigned& read) override;
};

}  // namespace zq
