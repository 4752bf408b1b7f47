#pragma once
// File stream on a kernel file handle; owns the handle and closes it. Reads and writes go
// straight to the handle. Not thread-safe: one thread uses a stream at a time.

#include <string_view>

#include "zq/base/io/zq_file_stream.h"

namespace zq {

class CFileStreamWindows : public AFileStream {
 public:
  // On success out receives a new stream that the caller owns; on failure out is null.
  ZQ_NODISCARD static TStatus openFile(std::string_view path, EOpenMode openMode,
                                       EAccessMode accessMode, unsigned int flags,
                                       AFileStream*& out);
  // Read access to a regular disk file of at most maxSize bytes; see
  // AFileManager::openRegularFile.
  ZQ_NODISCARD static TStatus openRegularFile(std::string_view path, unsigned long long maxSize,
                                              AFileStream*& out);

  ~CFileStreamWindows() override;

  ZQ_NODISCARD TStatus seek(ESeekType type, long long offset) override;
  ZQ_NODISCARD TStatus isEOF(bool& eof) const override;
  ZQ_NODISCARD TStatus getPosition(unsigned long long& position) const override;
  ZQ_NODISCARD TStatus getLength(unsigned long long& length) const override;
  ZQ_NODISCARD TStatus writeData(const void* data, unsigned n, unsigned& written) override;
  ZQ_NODISCARD TStatus readData(void* data, unsigned n, unsigned& read) override;
  ZQ_NODISCARD TStatus flush() override;
  // Closes the handle; the stream answers StatusWrongState afterwards.
  ZQ_NODISCARD TStatus close() override;

  // A Windows error code as a file status; StatusUnknownError for codes not in the table.
  static TStatus convertErrorCode(unsigned long error);

 private:
  CFileStreamWindows(void* handle, EOpenMode openMode, EAccessMode accessMode, unsigned int flags)
      : AFileStream(openMode, accessMode, flags), mHandle(handle) {}

  void* mHandle;
  bool mEndOfFile = false;
};

}  // namespace zq
