#pragma once
// File stream on a Linux file descriptor; owns the descriptor and closes it.
// Not thread-safe: one thread uses a stream at a time.

#include <string>
#include <string_view>

#include "zq/base/io/zq_file_stream.h"

namespace zq {

class CFileStreamLinux : public AFileStream {
 public:
  // On success out receives a new
  // stream that the caller owns; on failure out is null.
  ZQ_NODISCARD static TStatus openFile(std::basic_string_view<char> const& path, EOpenMode openMode,
                                       EAccessMode accessMode, unsigned int flags,
                                       AFileStream*& out);

  // Read access to a regular file of at most maxSize bytes; see AFileManager::openRegularFile.
  ZQ_NODISCARD static TStatus openRegularFile(std::basic_string_view<char> const& path,
                                              unsigned long long maxSize, AFileStream*& out);

  // name, relative, beneath directory ("" the working directory), no symbolic link followed, a
  // regular file only; StatusUnknownError for any other entry or a name that leaves the directory.
  ZQ_NODISCARD static TStatus openFileBeneath(const std::string& directory, const std::string& name,
                                              EOpenMode openMode, EAccessMode accessMode,
                                              unsigned int flags, AFileStream*& out);
  ZQ_NODISCARD static TStatus deleteFileBeneath(const std::string& directory,
                                                const std::string& name);

  ~CFileStreamLinux() override;

  ZQ_NODISCARD TStatus seek(ESeekType type, long long offset) override;
  ZQ_NODISCARD TStatus isEOF(bool& eof) const override;
  ZQ_NODISCARD TStatus getPosition(unsigned long long& position) const override;
  ZQ_NODISCARD TStatus getLength(unsigned long long& length) const override;
  ZQ_NODISCARD TStatus writeData(const void* data, unsigned n, unsigned& written) override;
  ZQ_NODISCARD TStatus readData(void* data, unsigned n, unsigned& read) override;
  ZQ_NODISCARD TStatus flush() override;
  ZQ_NODISCARD TStatus close() override;

  // The thread's last operating-system error as a stream status.
  ZQ_NODISCARD static TStatus getLastErrorCodeAsStatusCode();

 private:
  struct SErrorCodeStatusCode {
    int mErrorCode;
    TStatus mStatus;
  };
  static const SErrorCodeStatusCode sErrorCodeStatusCodeTable[];

  CFileStreamLinux(int fd, EOpenMode openMode, EAccessMode accessMode, unsigned int flags)
      : AFileStream(openMode, accessMode, flags), mFd(fd) {}
  ZQ_NODISCARD static TStatus convertModes(EOpenMode openMode, EAccessMode accessMode,
                                           unsigned int flags, int& osFlags);

  int mFd;
  bool mEndOfStream = false;
};

}  // namespace zq
