#pragma once
// Byte stream over memory: a read-only view on caller bytes, a writable
// stream over a fixed caller buffer, or an owned buffer that grows.
// Not thread-safe: one thread uses a stream at a time.

#include "zq/base/io/zq_stream.h"

namespace zq {

class CMemoryStream : public AStream {
 public:
  // Read-only view on n caller bytes.
  CMemoryStream(unsigned char const* data, unsigned int n);
  // Writable, initially empty stream over a caller buffer of capacity n.
  CMemoryStream(unsigned char* buffer, unsigned int n);
  // Owned, growable stream reserving n bytes.
  explicit CMemoryStream(unsigned int n);
  ~CMemoryStream() override;

  bool canWrite() const override { return !mReadOnly; }
  bool canRead() const override { return true; }
  bool canSeek() const override { return true; }
  bool hasLength() const override { return true; }
  ZQ_NODISCARD TStatus seek(ESeekType type, long long offset) override;
  ZQ_NODISCARD TStatus isEOF(bool& eof) const override;
  ZQ_NODISCARD TStatus getPosition(unsigned long long& position) const override;
  ZQ_NODISCARD TStatus getLength(unsigned long long& length) const override;
  ZQ_NODISCARD TStatus writeData(const void* data, unsigned n, unsigned& written) override;
  ZQ_NODISCARD TStatus readData(void* data, unsigned n, unsigned& read) override;

  // StatusWrongState when the stream cannot grow.
  ZQ_NODISCARD TStatus reserve(unsigned int n);

  // The valid bytes are getBuffer()[0 .. getLength()).
  const unsigned char* getBuffer() const { return mBuffer; }
  unsigned int getCapacity() const { return mCapacity; }

 private:
  bool mOwnsBuffer;
  bool mGrowable;
  bool mReadOnly;
  unsigned char* mBuffer;
  unsigned int mCapacity;
  unsigned int mLength;
  unsigned int mPosition = 0;
  bool mEndOfStream = false;
};

}  // namespace zq
