/*
 * Presents a socket as a stream: reads and writes go straight to mSocket, while seeking, position
 * and length are refused with StatusWrongState.
 */
#include "zq/network/zq_network_stream.h"

#include "zq/network/selectable/socket/zq_socket.h"

namespace zq {

TStatus CNetworkStream::seek(ESeekType, long long) { return StatusWrongState; }

TStatus CNetworkStream::isEOF(bool& eof) const {
  eof = mEndOfStream;
  return StatusOk;
}

TStatus CNetworkStream::getPosition(unsigned long long& position) const {
  position = 0;
  return StatusWrongState;
}

TStatus CNetworkStream::getLength(unsigned long long& length) const {
  length = 0;
  return StatusWrongState;
}

TStatus CNetworkStream::writeData(const void* data, unsigned n, unsigned& written) {
  // Cleared first, so the early returns report zero bytes.
  written = 0;
  if (data == nullptr) return StatusInvalidArgument;
  // An empty write succeeds even without a socket; readData() rejects an empty read as an invalid
  // argument.
  if (n == 0) return StatusOk;
  if (mSocket == nullptr) return StatusWrongState;
  return mSocket->send(data, n, written);
}

TStatus CNetworkStream::readData(void* data, unsigned n, unsigned& read) {
  read = 0;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  if (mSocket == nullptr) return StatusWrongState;
  return mSocket->receive(data, n, read, nullptr, nullptr);
}

}  // namespace zq
