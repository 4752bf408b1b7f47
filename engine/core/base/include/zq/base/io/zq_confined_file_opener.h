#pragma once
// What a platform's file manager offers when its system can confine a name to a directory:
// opening and deleting beneath the directory without following any symbolic link, regular files
// only. Stateless: any thread.

#include <string>

#include "zq/base/io/zq_file_stream.h"
#include "zq/base/zq_status.h"

namespace zq {

class IConfinedFileOpener {
 public:
  virtual ~IConfinedFileOpener() = default;

  // name is relative to directory ("" is the working directory); out as for AFileManager::openFile.
  // StatusUnknownError for an entry that is no regular file, a link anywhere in the name, or a name
  // that leaves the directory.
  ZQ_NODISCARD virtual TStatus openFileBeneath(const std::string& directory,
                                               const std::string& name,
                                               AFileStream::EOpenMode openMode,
                                               AFileStream::EAccessMode accessMode,
                                               unsigned int flags, AFileStream*& out) = 0;
  // Deletes the regular file name beneath directory, resolved the same way; StatusUnknownError
  // otherwise.
  ZQ_NODISCARD virtual TStatus deleteFileBeneath(const std::string& directory,
                                                 const std::string& name) const = 0;
};

}  // namespace zq
