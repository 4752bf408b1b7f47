#pragma once
// The Linux file manager: opens CFileStreamLinux streams. Stateless; any thread.

#include "zq/base/io/zq_file_manager.h"

namespace zq {

class CFileManagerLinux : public AFileManager {
 public:
  using AFileManager::openFile;
  // The path must refer to NUL-terminated text.
  TStatus openFile(std::string_view path, AFileStream::EOpenMode openMode,
                   AFileStream::EAccessMode accessMode, unsigned int flags,
                   AFileStream*& out) override;
};

}  // namespace zq
