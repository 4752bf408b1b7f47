#pragma once
// Byte stream over a socket (borrowed): reads receive, writes send; no
// position, no length, never at its end. Sends and receives may run on
// different threads as the socket allows; one thread reads at a time.

#include "zq/base/io/zq_stream.h"

namespace zq {

class ASocket;

class CNetworkStream : public AStream {
 public:
  explicit CNetworkStream(ASocket* socket) : mSocket(socket) {}

  bool canWrite() const override { return true; }
  bool canRead() const override { return true; }
  bool canSeek() const override { return false; }
  bool hasLength() const override { return false; }
  ZQ_NODISCARD TStatus seek(ESeekType type, long long offset) override;
  ZQ_NODISCARD TStatus isEOF(bool& eof) const override;
  ZQ_NODISCARD TStatus getPosition(unsigned long long& position) const override;
  ZQ_NODISCARD TStatus getLength(unsigned long long& length) const override;
  // The socket's status, would-block included.
  ZQ_NODISCARD TStatus writeData(const void* data, unsigned n, unsigned& written) override;
  ZQ_NODISCARD TStatus readData(void* data, unsigned n, unsigned& read) override;

 private:
  ASocket* mSocket;
  bool mEndOfStream = false;
};

}  // namespace zq
