/*
 * Forwards both ways of opening a file to the static functions of CFileStreamWindows, which check
 * the arguments, open the handle and allocate the stream. The caller owns the stream in out, which
 * stays null on failure.
 */
#include "zq/windows/base/io/zq_file_manager_windows.h"

#include "zq/windows/base/io/zq_file_stream_windows.h"

namespace zq {

TStatus CFileManagerWindows::openFile(std::string_view path, AFileStream::EOpenMode openMode,
                                      AFileStream::EAccessMode accessMode, unsigned int flags,
                                      AFileStream*& out) {
  out = nullptr;
  return CFileStreamWindows::openFile(path, openMode, accessMode, flags, out);
}

TStatus CFileManagerWindows::openRegularFile(std::string_view path, unsigned long long maxSize,
                                             AFileStream*& out) {
  out = nullptr;
  return CFileStreamWindows::openRegularFile(path, maxSize, out);
}

}  // namespace zq
