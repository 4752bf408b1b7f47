/*
 * Wraps a Linux file descriptor as a stream, and opens or deletes files by plain path or below a
 * given directory. The static open functions turn modes into open(2) flags, obtain a descriptor,
 * check its kind where a regular file is required, and hand it to a new CFileStreamLinux, which
 * closes it when destroyed. From then on a negative mFd marks a closed stream, on which calls
 * return StatusWrongState. Reads and writes update mEndOfStream for isEOF(), while the file
 * position is held by the kernel.
 */
#include "zq/linux/base/io/zq_file_stream_linux.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

namespace zq {

namespace {

// Owns a descriptor for the length of a scope, so that early returns do not leak it. release()
// gives the number up for another owner to close; -1 means that nothing is held.
class CDescriptor {
 public:
  explicit CDescriptor(int fd = -1) : mFd(fd) {}
  ~CDescriptor() { reset(); }
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;
  int get() const { return mFd; }
  int release() {
    const int fd = mFd;
    mFd = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (mFd >= 0) ::close(mFd);
    mFd = fd;
  }

 private:
  int mFd;
};

// The directory holding the last component of name, reached from directory one component at a
// time without following links; leaf receives the last component ("" when there is none).
int openParentBeneath(const std::string& directory, const std::string& name, std::string& leaf) {
  leaf.clear();
  CDescriptor parent(
      ::open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0 || name.empty() || name[0] == '/') return -1;
  size_t start = 0;
  // For "a/./b//c.txt", a is opened, "." is skipped, b is opened, the empty part is skipped, and
  // c.txt becomes the leaf without being opened. "a/" ends with an empty leaf, which the callers
  // refuse.
  for (;;) {
    const size_t end = name.find('/', start);
    const std::string component = name.substr(start, end == std::string::npos ? end : end - start);
    // Refused even where it would stay inside, as in "a/../b", because the walk does not track how
    // deep it is.
    if (component == "..") return -1;
    if (end == std::string::npos) {
      leaf = component == "." ? "" : component;
      return parent.release();
    }
    if (!component.empty() && component != ".") {
      CDescriptor next(
          ::openat(parent.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat info;
      if (next.get() < 0 || ::fstat(next.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
      // The next step starts from this open directory, so renaming it meanwhile does not redirect
      // the walk.
      parent.reset(next.release());
    }
    start = end + 1;
  }
}

// O_NONBLOCK keeps a FIFO from stalling the open; the caller checks the kind and clears it.
int openBeneath(const std::string& directory, const std::string& name, int osFlags) {
  osFlags |= O_NOFOLLOW | O_NONBLOCK;
  CDescriptor base(
      ::open(directory.empty() ? "." : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (base.get() < 0) return -1;
  struct open_how how = {};
  how.flags = static_cast<unsigned long long>(osFlags);
  // openat2 rejects a nonzero mode when nothing is to be created.
  how.mode = (osFlags & O_CREAT) != 0 ? 0644 : 0;
  // The kernel refuses a path that leaves base or meets a symbolic link on the way, all within one
  // call.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, base.get(), name.c_str(), &how, sizeof(how));
  // A kernel without openat2 answers ENOSYS, and a sandbox filter may answer EPERM. These two lead
  // to the walk by hand; another error is final.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  std::string leaf;
  CDescriptor parent(openParentBeneath(directory, name, leaf));
  if (parent.get() < 0 || leaf.empty()) return -1;
  return ::openat(parent.get(), leaf.c_str(), osFlags, 0644);
}

}  // namespace

// Codes not listed, ENOENT for one, come out as StatusUnknownError.
const CFileStreamLinux::SErrorCodeStatusCode CFileStreamLinux::sErrorCodeStatusCodeTable[] = {
    {0, StatusOk},
    {EINVAL, StatusOsInvalidArgument},
    {EMFILE, StatusTooManyOpenFiles},
    {ENFILE, StatusTooManyOpenFiles},
    {EACCES, StatusAccessDenied},
    {EEXIST, StatusFileExists},
};

// Must run straight after the failed system call, before anything else can change errno.
TStatus CFileStreamLinux::getLastErrorCodeAsStatusCode() {
  const int error = errno;
  for (const SErrorCodeStatusCode& entry : sErrorCodeStatusCodeTable) {
    if (entry.mErrorCode == error) return entry.mStatus;
  }
  return StatusUnknownError;
}

// Both tables are indexed by enumerator value, so their order has to follow the enums. Open mode 1
// with access mode 2 gives O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC; open mode 6 is past the end and
// gives StatusUnknownOpenMode. O_CLOEXEC keeps the descriptor out of programs started with exec.
TStatus CFileStreamLinux::convertModes(EOpenMode openMode, EAccessMode accessMode,
                                       unsigned int flags, int& osFlags) {
  static const int sOpenFlags[] = {O_CREAT | O_TRUNC, O_CREAT | O_EXCL,   0,
                                   O_CREAT,           O_CREAT | O_APPEND, O_TRUNC};
  static const int sAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int open = static_cast<int>(openMode);
  const int access = static_cast<int>(accessMode);
  if (open < 0 || open >= static_cast<int>(std::size(sOpenFlags))) return StatusUnknownOpenMode;
  if (access < 0 || access >= static_cast<int>(std::size(sAccessFlags))) {
    return StatusUnknownAccessMode;
  }
  osFlags = sOpenFlags[open] | sAccessFlags[access] | O_CLOEXEC;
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
  const int fd = ::open(terminated.c_str(), osFlags, 0644);
  if (fd < 0) return getLastErrorCodeAsStatusCode();
  out = new CFileStreamLinux(fd, openMode, accessMode, flags);
  return StatusOk;
}

TStatus CFileStreamLinux::openRegularFile(std::basic_string_view<char> const& path,
                                          unsigned long long maxSize, AFileStream*& out) {
  out = nullptr;
  const std::string terminated(path);
  // Looked at before it is opened, so that a device is never opened; O_NONBLOCK keeps an entry
  // swapped in meanwhile (a FIFO) from stalling the open, and the identity check refuses it.
  struct stat named;
  if (::stat(terminated.c_str(), &named) != 0) return getLastErrorCodeAsStatusCode();
  if (!S_ISREG(named.st_mode)) return StatusFailedToOpenFile;
  CDescriptor fd(::open(terminated.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return getLastErrorCodeAsStatusCode();
  struct stat opened;
  if (::fstat(fd.get(), &opened) != 0) return getLastErrorCodeAsStatusCode();
  if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return StatusFailedToOpenFile;
  }
  // A size equal to maxSize still passes. The check holds for this moment, and a file that grows
  // later can yield more.
  if (static_cast<unsigned long long>(opened.st_size) > maxSize) return StatusTooLong;
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return getLastErrorCodeAsStatusCode();
  }
  // Without release(), fd would close the descriptor on return and leave the stream with a dead
  // number.
  out = new CFileStreamLinux(fd.release(), OpenExisting, Read, 0);
  return StatusOk;
}

// Once the modes are converted, failures come back as StatusUnknownError, without the errno behind
// them.
TStatus CFileStreamLinux::openFileBeneath(const std::string& directory, const std::string& name,
                                          EOpenMode openMode, EAccessMode accessMode,
                                          unsigned int flags, AFileStream*& out) {
  out = nullptr;
  int osFlags = 0;
  const TStatus status = convertModes(openMode, accessMode, flags, osFlags);
  if (ZQ_FAILED(status)) return status;
  CDescriptor fd(openBeneath(directory, name, osFlags));
  if (fd.get() < 0) return StatusUnknownError;
  struct stat info;
  // Asked through the descriptor, so the answer concerns the file that was opened, whatever the
  // name refers to by now.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return StatusUnknownError;
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return StatusUnknownError;
  }
  out = new CFileStreamLinux(fd.release(), openMode, accessMode, flags);
  return StatusOk;
}

// Removes a regular file and nothing else: the kind is read without following links, so a symbolic
// link is refused. An empty leaf means that the name ends in "/" or "." and names no file.
TStatus CFileStreamLinux::deleteFileBeneath(const std::string& directory, const std::string& name) {
  std::string leaf;
  CDescriptor parent(openParentBeneath(directory, name, leaf));
  if (parent.get() < 0 || leaf.empty()) return StatusUnknownError;
  struct stat info;
  if (::fstatat(parent.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) || ::unlinkat(parent.get(), leaf.c_str(), 0) != 0) {
    return StatusUnknownError;
  }
  return StatusOk;
}

CFileStreamLinux::~CFileStreamLinux() {
  // A close that fails here has no caller left to hear of it.
  (void)close();
}

// After a successful close mFd is -1, so a second call returns StatusWrongState.
TStatus CFileStreamLinux::close() {
  if (mFd < 0) return StatusWrongState;
  if (::close(mFd) != 0) return StatusUnknownError;
  mFd = -1;
  return StatusOk;
}

// A read shorter than asked for counts as the end. With 40 bytes left, asking for 100 gives read =
// 40 and sets the flag; with exactly 100 left, the flag stays clear until the next read returns 0.
TStatus CFileStreamLinux::readData(void* data, unsigned n, unsigned& read) {
  read = 0;
  if (mFd < 0) return StatusWrongState;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  const ssize_t count = ::read(mFd, data, n);
  if (count < 0) return getLastErrorCodeAsStatusCode();
  read = static_cast<unsigned>(count);
  mEndOfStream = read != n;
  return StatusOk;
}

// The kernel may take fewer than n bytes and still succeed, so a caller has to go by written and
// pass the rest again.
TStatus CFileStreamLinux::writeData(const void* data, unsigned n, unsigned& written) {
  written = 0;
  if (mFd < 0) return StatusWrongState;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  const ssize_t count = ::write(mFd, data, n);
  if (count < 0) return getLastErrorCodeAsStatusCode();
  written = static_cast<unsigned>(count);
  mEndOfStream = false;
  return StatusOk;
}

// The type's value picks the starting point: 0 the beginning, 1 the current position, 2 the end.
TStatus CFileStreamLinux::seek(ESeekType type, long long offset) {
  if (mFd < 0) return StatusWrongState;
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

// Measures by moving the position to the end and back, so nothing else may read, write or seek on
// this descriptor meanwhile.
TStatus CFileStreamLinux::getLength(unsigned long long& length) const {
  length = 0;
  if (mFd < 0) return StatusWrongState;
  const off64_t saved = ::lseek64(mFd, 0, SEEK_CUR);
  if (saved < 0) return StatusSeekFailed;
  const off64_t end = ::lseek64(mFd, 0, SEEK_END);
  if (end < 0) return StatusSeekFailed;
  if (::lseek64(mFd, saved, SEEK_SET) != saved) return StatusSeekFailed;
  length = static_cast<unsigned long long>(end);
  return StatusOk;
}

// Waits until the data has gone to the storage device; after writeData() alone it may still sit in
// the page cache.
TStatus CFileStreamLinux::flush() {
  if (mFd < 0) return StatusWrongState;
  if (!canWrite()) return StatusWrongState;
  if (::fsync(mFd) != 0) return getLastErrorCodeAsStatusCode();
  return StatusOk;
}

}  // namespace zq
