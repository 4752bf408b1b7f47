/*
 * Adapts opening to the general stream interface, and maps deletion, renaming and existence checks
 * onto the C and C++ standard library.
 */
#include "zq/base/io/zq_file_manager.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zq {

TStatus AFileManager::openFile(std::string_view path, AFileStream::EOpenMode openMode,
                               AFileStream::EAccessMode accessMode, unsigned int flags,
                               AStream*& out) {
  // Cleared first, so a failed open leaves the caller with null rather than a stale pointer.
  out = nullptr;
  AFileStream* stream = nullptr;
  const TStatus status = openFile(path, openMode, accessMode, flags, stream);
  if (ZQ_SUCCEEDED(status)) out = stream;
  return status;
}

TStatus AFileManager::deleteFile(const std::string& path) const {
  return std::remove(path.c_str()) == 0 ? StatusOk : StatusUnknownError;
}

TStatus AFileManager::renameFile(const std::string& oldPath, const std::string& newPath) const {
  return std::rename(oldPath.c_str(), newPath.c_str()) == 0 ? StatusOk : StatusUnknownError;
}

// True for directories too; an error during the lookup counts as absent.
bool AFileManager::doesFileExist(const std::string& path) const {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error) && !error;
}

}  // namespace zq
