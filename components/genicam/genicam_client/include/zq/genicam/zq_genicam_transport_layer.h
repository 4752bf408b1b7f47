#pragma once
// Register and memory access to one device, the door of the node map's port
// "Device"; the device client implements it. Contents cross as raw bytes in
// the device's own byte order: the node that reads or writes a value applies
// the byte order. Implementations are thread-safe (requests of several
// threads are serialised below this interface).

#include <cstdint>
#include <functional>

#include "zq/genicam/zq_genicam_status.h"

namespace zq {

// One 4-byte register write of a run, its bytes in the device's order.
struct SGenICamRegisterWrite {
  long long mAddress = 0;
  uint8_t mBytes[4] = {};
};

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
  // Writes the registers in order up to the first the device refuses, whose status it returns,
  // and counts in written those that took effect (all on Success). Nothing after a refused one
  // is written. One write each unless the device takes several in one request.
  virtual EGenICamStatus writeRegisters(const SGenICamRegisterWrite* writes, unsigned count,
                                        unsigned& written) {
    written = 0;
    for (; written < count; ++written) {
      const EGenICamStatus status = write(writes[written].mBytes, writes[written].mAddress, 4);
      if (isGenICamFailure(status)) return status;
    }
    return EGenICamStatus::Success;
  }
};

}  // namespace zq
