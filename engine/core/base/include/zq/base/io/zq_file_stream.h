#pragma once
// Platform-independent base of the file streams: open and access modes and
// the capabilities they imply. Not thread-safe: one thread uses a stream at a time.

#include "zq/base/io/zq_stream.h"

namespace zq {

class AFileStream : public AStream {
 public:
  enum EOpenMode {
    CreateOrTruncate = 0,
    CreateNew = 1,
    OpenExisting = 2,
    OpenOrCreate = 3,
    Append = 4,
    TruncateExisting = 5,
  };
  enum EAccessMode { Read = 0, Write = 1, ReadWrite = 2 };
  static constexpr unsigned int sFlagWriteThrough = 1u;

  AFileStream(EOpenMode openMode, EAccessMode accessMode, unsigned int flags)
      : mOpenMode(openMode), mAccessMode(accessMode), mFlags(flags) {}

  bool canWrite() const override { return mAccessMode == Write || mAccessMode == ReadWrite; }
  bool canRead() const override { return mAccessMode == Read || mAccessMode == ReadWrite; }
  bool canSeek() const override { return true; }
  bool hasLength() const override { return true; }

  ZQ_NODISCARD virtual TStatus close() = 0;

  EOpenMode getOpenMode() const { return mOpenMode; }
  EAccessMode getAccessMode() const { return mAccessMode; }
  unsigned int getFlags() const { return mFlags; }

 protected:
  EOpenMode mOpenMode;
  EAccessMode mAccessMode;
  unsigned int mFlags;
};

}  // namespace zq
