#pragma once
// The device side's access to the one file of a GVSP file transfer, and its
// implementation over the platform's file manager, confined to one directory.
// Not thread-safe: one caller at a time (the file packet producer's task).

#include <memory>
#include <string>

namespace zq {

class AStream;

class IGEVFileOperator {
 public:
  enum EFileOpenMode { Read = 0, Write = 1, ReadWrite = 2 };
  enum class EFileOperationStatus { Success = 0, Failure = 1 };

  virtual ~IGEVFileOperator() = default;
  // The path of the file.
  virtual std::string toString() const = 0;
  virtual EFileOperationStatus open(EFileOpenMode mode) = 0;
  virtual EFileOperationStatus close() = 0;
  virtual EFileOperationStatus deleteFile() = 0;
  virtual EFileOperationStatus seek(unsigned offset) = 0;
  // count is what was read; 0 at the end of the file.
  virtual EFileOperationStatus read(unsigned size, unsigned char* data, unsigned& count) = 0;
  virtual EFileOperationStatus write(const unsigned char* data, unsigned size, unsigned& count) = 0;
  virtual bool isOpen() const = 0;
  // False when closed, unknown or 4 GiB and more.
  virtual bool getFileSize(unsigned& size) const = 0;
};

class CGEVFileSystemFileOperator : public IGEVFileOperator {
 public:
  // The path is directory followed by fileName without a separator, so a
  // directory ends with one. A name that is absolute or has a ".." component
  // is refused by every operation that touches the file.
  CGEVFileSystemFileOperator(const char* fileName, const char* directory);
  ~CGEVFileSystemFileOperator() override;

  std::string toString() const override;
  EFileOperationStatus open(EFileOpenMode mode) override;
  EFileOperationStatus close() override;
  EFileOperationStatus deleteFile() override;
  EFileOperationStatus seek(unsigned offset) override;
  EFileOperationStatus read(unsigned size, unsigned char* data, unsigned& count) override;
  EFileOperationStatus write(const unsigned char* data, unsigned size, unsigned& count) override;
  bool isOpen() const override { return static_cast<bool>(mFileStream); }
  bool getFileSize(unsigned& size) const override;

  // True for a name that stays inside the directory.
  static bool isConfinedName(const std::string& name);

  // Opened for reading, reads are served from a buffer of this size: a
  // transfer reads one packet's worth at a time, and a system call for each
  // costs more than the copy.
  static constexpr unsigned sReadBufferSize = 256 * 1024;

 private:
  // Reads exactly as asked at mPosition, with no buffer.
  EFileOperationStatus readDirect(unsigned size, unsigned char* data, unsigned& count);
  // False when the stream could not be read at mPosition.
  bool refillReadBuffer();

  std::string mFileName;
  std::string mDirectory;
  std::shared_ptr<AStream> mFileStream;
  std::unique_ptr<unsigned char[]> mReadBuffer;
  // File offsets: what the buffer holds, where the next read starts and where
  // the stream stands.
  unsigned mBufferStart = 0;
  unsigned mBufferLength = 0;
  unsigned mPosition = 0;
  unsigned mStreamPosition = 0;
  bool mStreamPositionKnown = true;
};

}  // namespace zq
