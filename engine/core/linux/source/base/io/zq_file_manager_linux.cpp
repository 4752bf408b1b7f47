/*
 * Passes file operations on to the static functions of CFileStreamLinux, which do the work and
 * choose the status. The opening calls hand back a raw pointer to a stream created with new, so
 * the receiver has to see to its deletion.
 */
#include "zq/linux/base/io/zq_file_manager_linux.h"

#include "zq/linux/base/io/zq_file_stream_linux.h"

namespace zq {

TStatus CFileManagerLinux::openFile(std::string_view path, AFileStream::EOpenMode openMode,
                                    AFileStream::EAccessMode accessMode, unsigned int flags,
                                    AFileStream*& out) {
  // Cleared before the call, so that a caller who overlooks a failure finds null here and not a
  // stale pointer.
  out = nullptr;
  return CFileStreamLinux::openFile(path, openMode, accessMode, flags, out);
}

TStatus CFileManagerLinux::openRegularFile(std::string_view path, unsigned long long maxSize,
                                           AFileStream*& out) {
  out = nullptr;
  return CFileStreamLinux::openRegularFile(path, maxSize, out);
}

// The file is looked up as name below directory, whereas openFile() takes its path as it stands.
TStatus CFileManagerLinux::openFileBeneath(const std::string& directory, const std::string& name,
                                           AFileStream::EOpenMode openMode,
                                           AFileStream::EAccessMode accessMode, unsigned int flags,
                                           AFileStream*& out) {
  out = nullptr;
  return CFileStreamLinux::openFileBeneath(directory, name, openMode, accessMode, flags, out);
}

TStatus CFileManagerLinux::deleteFileBeneath(const std::string& directory,
                                             const std::string& name) const {
  return CFileStreamLinux::deleteFileBeneath(directory, name);
}

}  // namespace zq
