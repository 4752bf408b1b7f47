/*
 * Maps the stream interface onto a Linux file descriptor. openFile turns the portable modes into
 * open flags through convertModes, opens the path and hands the caller a new stream holding the
 * descriptor. The other operations work on that descriptor and answer StatusWrongState once close
 * has set it to -1. Results returned by reference from the stream operations are reset first, so a
 * failed call leaves zero, false or null in them.
 */
#include "base/io/zq_file_stream_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

namespace zq {

// An errno value without an entry becomes StatusUnknownError: opening a missing path fails with
// ENOENT, which is not listed. The process limit (EMFILE) and the system limit (ENFILE) on open
// files share one status.
const CFileStreamLinux::SErrorCodeStatusCode CFileStreamLinux::sErrorCodeStatusCodeTable[] = {
    {0, StatusOk},
    {EINVAL, StatusOsInvalidArgument},
    {EMFILE, StatusTooManyOpenFiles},
    {ENFILE, StatusTooManyOpenFiles},
    {EACCES, StatusAccessDenied},
    {EEXIST, StatusFileExists},
};

TStatus CFileStreamLinux::getLastErrorCodeAsStatusCode() {
  // Must run directly after the failed call, because any later library call may overwrite errno.
  const int error = errno;
  for (const SErrorCodeStatusCode& entry : sErrorCodeStatusCodeTable) {
    if (entry.mErrorCode == error) return entry.mStatus;
  }
  return StatusUnknownError;
}

TStatus CFileStreamLinux::convertModes(EOpenMode openMode, EAccessMode accessMode,
                                       unsigned int flags, int& osFlags) {
  // Indexed by the numeric value of EOpenMode, so the order has to follow that enum. Index 1 with
  // access index 2 gives O_CREAT | O_EXCL | O_RDWR: a new file is made, and an existing one fails
  // with EEXIST, reported as StatusFileExists. The entry 0 adds no flag, so the file must already
  // exist.
  static const int sOpenFlags[] = {O_CREAT | O_TRUNC, O_CREAT | O_EXCL, 0,
                                   O_CREAT,           O_CREAT | O_APPEND, O_TRUNC};
  static const int sAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int open = static_cast<int>(openMode);
  const int access = static_cast<int>(accessMode);
  // An enum can hold a value outside its enumerators; without these checks such a value would
  // index past the tables.
  if (open < 0 || open >= static_cast<int>(std::size(sOpenFlags))) return StatusUnknownOpenMode;
  if (access < 0 || access >= static_cast<int>(std::size(sAccessFlags))) {
    return StatusUnknownAccessMode;
  }
  // O_CLOEXEC keeps the descriptor from leaking into programs this process starts with exec.
  osFlags = sOpenFlags[open] | sAccessFlags[access] | O_CLOEXEC;
  // With O_SYNC each write returns only after the data has been passed to the storage device.
  if ((flags & sFlagWriteThrough) != 0) osFlags |= O_SYNC;
  return StatusOk;
}

TStatus CFileStreamLinux::openFile(std::basic_string_view<char> const& path, EOpenMode openMode,
                                   EAccessMode accessMode, unsigned int flags, AFileStream*& out) {
  out = nullptr;
  int osFlags = 0;
  const TStatus status = convertModes(openMode, accessMode, flags, osFlags);
  if (ZQ_FAILED(status)) return status;
  // A view need not be NUL-terminated where it ends.
  const std::string terminated(path);
  // The mode 0644 matters only when the call creates the file, and the process umask is still
  // taken off it.
  const int fd = ::open(terminated.c_str(), osFlags, 0644);
  if (fd < 0) return getLastErrorCodeAsStatusCode();
  out = new CFileStreamLinux(fd, openMode, accessMode, flags);
  return StatusOk;
}

CFileStreamLinux::~CFileStreamLinux() { close(); }

TStatus CFileStreamLinux::close() {
  if (mFd < 0) return StatusWrongState;
  if (::close(mFd) != 0) return StatusUnknownError;
  mFd = -1;
  return StatusOk;
}

TStatus CFileStreamLinux::readData(void* data, unsigned n, unsigned& read) {
  read = 0;
  if (mFd < 0) return StatusWrongState;
  // Refusing a zero length also keeps a count of 0 from read unambiguous: it can then only mean
  // that no data was left.
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  const ssize_t count = ::read(mFd, data, n);
  if (count < 0) return getLastErrorCodeAsStatusCode();
  read = static_cast<unsigned>(count);
  // Fewer bytes than asked for marks the end. Reading a 100-byte file in blocks of 50 leaves the
  // flag false after the second block; the third read returns 0 bytes and sets it.
  mEndOfStream = read != n;
  return StatusOk;
}

TStatus CFileStreamLinux::writeData(const void* data, unsigned n, unsigned& written) {
  written = 0;
  if (mFd < 0) return StatusWrongState;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  const ssize_t count = ::write(mFd, data, n);
  if (count < 0) return getLastErrorCodeAsStatusCode();
  // May be less than n and still be StatusOk, so callers compare the two.
  written = static_cast<unsigned>(count);
  mEndOfStream = false;
  return StatusOk;
}

TStatus CFileStreamLinux::seek(ESeekType type, long long offset) {
  if (mFd < 0) return StatusWrongState;
  // Indexed by ESeekType: start, current position, end, in that order.
  static const int sWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const int index = static_cast<int>(type);
  if (index < 0 || index > 2) return StatusUnknownError;
  if (::lseek64(mFd, static_cast<off64_t>(offset), sWhence[index]) < 0) return StatusSeekFailed;
  return StatusOk;
}

TStatus CFileStreamLinux::isEOF(bool& eof) const {
  eof = false;
  if (mFd < 0) return StatusWrongState;
  eof = mEndOfStream;
  return StatusOk;
}

TStatus CFileStreamLinux::getPosition(unsigned long long& position) const {
  position = 0;
  if (mFd < 0) return StatusWrongState;
  const off64_t current = ::lseek64(mFd, 0, SEEK_CUR);
  if (current < 0) return StatusSeekFailed;
  position = static_cast<unsigned long long>(current);
  return StatusOk;
}

TStatus CFileStreamLinux::getLength(unsigned long long& length) const {
  length = 0;
  if (mFd < 0) return StatusWrongState;
  // The descriptor's offset is moved to find the end and then put back. At position 10 of a
  // 100-byte file, saved is 10, end is 100, and the last seek returns to 10. The length is handed
  // out only once the old position is restored.
  const off64_t saved = ::lseek64(mFd, 0, SEEK_CUR);
  if (saved < 0) return StatusSeekFailed;
  const off64_t end = ::lseek64(mFd, 0, SEEK_END);
  if (end < 0) return StatusSeekFailed;
  if (::lseek64(mFd, saved, SEEK_SET) != saved) return StatusSeekFailed;
  length = static_cast<unsigned long long>(end);
  return StatusOk;
}

TStatus CFileStreamLinux::flush() {
  if (mFd < 0) return StatusWrongState;
  if (!canWrite()) return StatusWrongState;
  // write may leave data in the kernel's cache; fsync waits until it has reached the device.
  if (::fsync(mFd) != 0) return getLastErrorCodeAsStatusCode();
  return StatusOk;
}

}  // namespace zq
