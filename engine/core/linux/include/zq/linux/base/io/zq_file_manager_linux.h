#pragma once
// The Linux file manager: opens CFileStreamLinux streams. Stateless; any thread.

#include "zq/base/io/zq_confined_file_opener.h"
#include "zq/base/io/zq_file_manager.h"

namespace zq {

class CFileManagerLinux : public AFileManager, public IConfinedFileOpener {
 public:
  using AFileManager::openFile;
  ZQ_NODISCARD TStatus openFile(std::string_view path, AFileStream::EOpenMode openMode,
                                AFileStream::EAccessMode accessMode, unsigned int flags,
                                AFileStream*& out) override;
  ZQ_NODISCARD TStatus openRegularFile(std::string_view path, unsigned long long maxSize,
                                       AFileStream*& out) override;
  // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or O_NOFOLLOW per component where the
  // kernel lacks it.
  ZQ_NODISCARD TStatus openFileBeneath(const std::string& directory, const std::string& name,
                                       AFileStream::EOpenMode openMode,
                                       AFileStream::EAccessMode accessMode, unsigned int flags,
                                       AFileStream*& out) override;
  ZQ_NODISCARD TStatus deleteFileBeneath(const std::string& directory,
                                         const std::string& name) const override;
};

}  // namespace zq
