/*
 * Wraps a CMemoryStream so that a packet layout can be written as one chain of calls. Each step
 * goes to the stream only while ok() holds and leaves its result in mStatus, so a caller needs to
 * check just once at the end. Steps done before a failure are not undone.
 */
#pragma once
// Runs a packet's field reads or writes in order and stops at the first one
// that fails, keeping its code. Not thread-safe; lives on the caller's stack.

#include <cstdint>

#include "zq/base/io/zq_memory_stream.h"

namespace zq {

// Keeps a reference, so the stream has to outlive the chain. The write handed to then() has run
// before the chain sees its status, even if an earlier step failed.
class CGEVStreamWriteChain {
 public:
  explicit CGEVStreamWriteChain(CMemoryStream& stream) : mStream(stream) {}

  CGEVStreamWriteChain& u8(uint8_t value) { return ok() ? run(mStream.writeUInt8(value)) : *this; }
  CGEVStreamWriteChain& u16(uint16_t value) {
    return ok() ? run(mStream.writeUInt16BigEndian(value)) : *this;
  }
  CGEVStreamWriteChain& u16LittleEndian(uint16_t value) {
    return ok() ? run(mStream.writeUInt16LittleEndian(value)) : *this;
  }
  CGEVStreamWriteChain& u24(uint32_t value) {
    return ok() ? run(mStream.writeUInt24BigEndian(value)) : *this;
  }
  CGEVStreamWriteChain& u32(uint32_t value) {
    return ok() ? run(mStream.writeUInt32BigEndian(value)) : *this;
  }
  CGEVStreamWriteChain& u64(uint64_t value) {
    return ok() ? run(mStream.writeUInt64BigEndian(value)) : *this;
  }
  // All size bytes or a failure; nothing for size 0.
  CGEVStreamWriteChain& bytes(const void* data, uint32_t size) {
    if (!ok() || size == 0) return *this;
    unsigned written = 0;
    mStatus = mStream.writeData(data, size, written);
    // A short write that reports success still counts as failed: 10 bytes asked and 6 written give
    // StatusUnknownError.
    if (ok() && written != size) mStatus = StatusUnknownError;
    return *this;
  }

  // Takes the result of a write made outside the chain.
  CGEVStreamWriteChain& then(TStatus status) { return ok() ? run(status) : *this; }

  bool ok() const { return ZQ_SUCCEEDED(mStatus); }
  TStatus status() const { return mStatus; }

 private:
  // Overwrites mStatus, so callers test ok() first or an earlier error would be lost.
  CGEVStreamWriteChain& run(TStatus status) {
    mStatus = status;
    return *this;
  }

  CMemoryStream& mStream;
  TStatus mStatus = StatusOk;
};

// After a failure the targets of the skipped reads keep their old values, so check the status
// before using them.
class CGEVStreamReadChain {
 public:
  explicit CGEVStreamReadChain(CMemoryStream& stream) : mStream(stream) {}

  CGEVStreamReadChain& u8(uint8_t& value) { return ok() ? run(mStream.readUInt8(value)) : *this; }
  CGEVStreamReadChain& u16(uint16_t& value) {
    return ok() ? run(mStream.readUInt16BigEndian(value)) : *this;
  }
  CGEVStreamReadChain& u16LittleEndian(uint16_t& value) {
    return ok() ? run(mStream.readUInt16LittleEndian(value)) : *this;
  }
  CGEVStreamReadChain& u24(uint32_t& value) {
    return ok() ? run(mStream.readUInt24BigEndian(value)) : *this;
  }
  CGEVStreamReadChain& u32(uint32_t& value) {
    return ok() ? run(mStream.readUInt32BigEndian(value)) : *this;
  }
  CGEVStreamReadChain& u64(uint64_t& value) {
    return ok() ? run(mStream.readUInt64BigEndian(value)) : *this;
  }

  bool ok() const { return ZQ_SUCCEEDED(mStatus); }
  TStatus status() const { return mStatus; }

 private:
  CGEVStreamReadChain& run(TStatus status) {
    mStatus = status;
    return *this;
  }

  CMemoryStream& mStream;
  TStatus mStatus = StatusOk;
};

}  // namespace zq
