#pragma once
// Register and memory access to one device, the door of the node map's port
// "Device"; the device client implements it. Contents cross as raw bytes in
// the device's own byte order: the node that reads or writes a value applies
// the byte order. Implementations are thread-safe (requests of several
// threads are serialised below this interface).

#include <functional>

#include "zq/genicam/zq_genicam_status.h"

namespace zq {

class IGenICamTransportLayer {
 public:
  // Called with the total number of bytes received so far, after each piece,
  // on the thread that called read and before read returns; a successful
  // read has reported the full length.
  using TProgressFunction = std::function<void(long long)>;

  virtual ~IGenICamTransportLayer() = default;

  // Fills buffer[0, length) from device memory at address; progress may be
  // empty.
  virtual EGenICamStatus read(unsigned char* buffer, long long address, long long length,
                              const TProgressFunction& progress) = 0;
  // The completion runs once with the final status, on the thread that
  // completes the transfer (or on the caller's before the call returns when
  // the answer is known at once); the buffer stays valid until then.
  virtual void readAsync(unsigned char* buffer, long long address, long long length,
                         const TGenICamCompletion& completion) = 0;
  virtual EGenICamStatus write(const unsigned char* buffer, long long address,
                               long long length) = 0;
  virtual void writeAsync(const unsigned char* buffer, long long address, long long length,
                          const TGenICamCompletion& completion) = 0;
};

}  // namespace zq
