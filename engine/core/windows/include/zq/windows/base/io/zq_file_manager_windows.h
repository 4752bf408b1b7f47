#pragma once
// The Windows file manager: opens CFileStreamWindows streams. Stateless; any thread.

#include "zq/base/io/zq_file_manager.h"

namespace zq {

class CFileManagerWindows : public AFileManager {
 public:
  using AFileManager::openFile;
  ZQ_NODISCARD TStatus openFile(std::string_view path, AFileStream::EOpenMode openMode,
                                AFileStream::EAccessMode accessMode, unsigned int flags,
                                AFileStream*& out) override;
  ZQ_NODISCARD TStatus openRegularFile(std::string_view path, unsigned long long maxSize,
                                       AFileStream*& out) override;
};

}  // namespace zq
