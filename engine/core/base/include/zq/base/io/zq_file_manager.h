#pragma once
// The platform's factory for file streams and its few file-system operations
// (delete, rename, exists), so that each platform puts its own streams behind
// the same calls. Stateless: every operation may be called from any thread.

#include <string>
#include <string_view>

#include "zq/base/io/zq_file_stream.h"
#include "zq/base/zq_status.h"

namespace zq {

class AFileManager {
 public:
  virtual ~AFileManager() = default;

  // On success out receives a new stream that the caller owns; on failure it
  // is null and the status negative.
  ZQ_NODISCARD virtual TStatus openFile(std::string_view path, AFileStream::EOpenMode openMode,
                                        AFileStream::EAccessMode accessMode, unsigned int flags,
                                        AFileStream*& out) = 0;
  ZQ_NODISCARD TStatus openFile(std::string_view path, AFileStream::EOpenMode openMode,
                                AFileStream::EAccessMode accessMode, unsigned int flags,
                                AStream*& out);

  // For every file the library opens by a name it was given (parameter sets, calibration,
  // firmware, configuration files): opens path for reading only when it is a regular file of at
  // most maxSize bytes, found so before anything is read and without blocking on a FIFO or
  // opening a device. out as for openFile. StatusFailedToOpenFile for any other kind of entry,
  // StatusTooLong for a larger file, the system's status when there is no such file.
  ZQ_NODISCARD virtual TStatus openRegularFile(std::string_view path, unsigned long long maxSize,
                                               AFileStream*& out) = 0;

  // 0, or StatusUnknownError for any failure.
  ZQ_NODISCARD TStatus deleteFile(const std::string& path) const;
  // Replaces an existing target. 0, or StatusUnknownError for any failure.
  ZQ_NODISCARD TStatus renameFile(const std::string& oldPath, const std::string& newPath) const;
  // Any kind of entry, following links; false also when the query fails.
  bool doesFileExist(const std::string& path) const;
};

}  // namespace zq
