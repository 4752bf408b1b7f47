#pragma once
// Reads and writes the device's named files ("ProductModelParameters",
// "LUT", "FirmwareUpdateFile") through the standard file-access features:
// open, close, read, write, whole-file download and upload with progress,
// and a byte stream over one open device file. Every device count is
// clamped to what was asked, file sizes are bounded before anything is
// allocated, the done poll of each operation ends after a time limit, and
// every path closes what it opened.
// Not thread-safe: the device keeps one selected file and operation, so one
// thread uses a control at a time (its callers serialise); calls are
// synchronous on the caller's thread.

#include <chrono>
#include <memory>
#include <string>

#include "zq/base/io/zq_stream.h"
#include "zq/genicam/file_access/zq_genicam_client_file_access_features.h"

namespace zq {

class CGenICamClientNodeMap;
class CGenICamClientFileAccessNodeFeatures;

enum class EGenICamClientFileOperation : int {
  Open = 0,
  Close = 1,
  Read = 2,
  Write = 3,
  Delete = 4
};
enum class EGenICamClientFileOpenMode : int { Read = 0, Write = 1, ReadWrite = 2 };
enum class EGenICamClientFileOperationStatus : int { Success = 0, Failure = 1 };

// Entry names of the device's enumerations.
const char* getFileOperationName(EGenICamClientFileOperation operation);
const char* getFileOpenModeName(EGenICamClientFileOpenMode mode);

class CGenICamClientFileAccessControl {
 public:
  // Downloads above this size are refused before allocating.
  static constexpr unsigned long long sDefaultMaxDownloadSize = 256ull << 20;
  static constexpr std::chrono::milliseconds sDefaultDonePollTimeout{2000};

  // Called on the uploading thread, between device transactions.
  class IProgressListener {
   public:
    virtual ~IProgressListener() = default;
    virtual void onStarted() = 0;
    virtual void onProgress(unsigned int percent) = 0;
    virtual void onFinished() = 0;
    virtual void onError() = 0;
  };

  // One open device file as a byte stream; destroying it closes the file.
  // Used by the thread that uses its control.
  class CGenICamClientStream : public AStream {
   public:
    CGenICamClientStream(const CGenICamClientFileAccessControl& control,
                         EGenICamClientFileOpenMode mode);
    ~CGenICamClientStream() override;
    CGenICamClientStream(const CGenICamClientStream&) = delete;
    CGenICamClientStream& operator=(const CGenICamClientStream&) = delete;

    bool canWrite() const override;
    bool canRead() const override;
    bool canSeek() const override { return true; }
    bool hasLength() const override { return true; }
    TStatus seek(ESeekType type, long long offset) override;
    TStatus isEOF(bool& eof) const override;
    TStatus getPosition(unsigned long long& position) const override;
    TStatus getLength(unsigned long long& length) const override;
    TStatus writeData(const void* data, unsigned n, unsigned& written) override;
    TStatus readData(void* data, unsigned n, unsigned& read) override;

    // Closes the device file now: 0, or -4096 when the device refused; the
    // destructor then closes nothing more.
    TStatus closeFile();

   private:
    const CGenICamClientFileAccessControl& mControl;
    EGenICamClientFileOpenMode mMode;
    unsigned long long mPosition = 0;
    bool mOpen = true;
  };

  // Features from a node map (findRequiredNodes), or the given ones (not
  // owned) when features is not null.
  explicit CGenICamClientFileAccessControl(IGenICamClientFileAccessFeatures* features = nullptr);
  ~CGenICamClientFileAccessControl();
  CGenICamClientFileAccessControl(const CGenICamClientFileAccessControl&) = delete;
  CGenICamClientFileAccessControl& operator=(const CGenICamClientFileAccessControl&) = delete;

  // Binds the ten features by name after each description read; absent ones
  // stay unbound. The map must outlive the bindings (bind again after it is
  // rebuilt).
  void findRequiredNodes(const CGenICamClientNodeMap& nodeMap);
  // All ten bound and, but for the file selector, implemented.
  bool isValid() const;

  EGenICamStatus selectFile(const std::string& name) const;
  // Executes the selected operation and polls until done, with a short sleep
  // between polls; Error when the device is not done within the time limit.
  EGenICamStatus executeFileOperation() const;
  EGenICamStatus getFileSize(long long& size) const;
  // 0, or -4096 when the length cannot be read or is 2^32 or more.
  TStatus getFileAccessBufferLength(unsigned int& length) const;

  EGenICamClientFileOperationStatus tryOpen(const std::string& name,
                                            EGenICamClientFileOpenMode mode) const;
  EGenICamClientFileOperationStatus close() const;
  // A file left open (by an earlier host) is closed and the open tried once more.
  EGenICamClientFileOperationStatus open(const std::string& name,
                                         EGenICamClientFileOpenMode mode) const;
  // Null without the features or when the file cannot be opened.
  std::unique_ptr<CGenICamClientStream> openFile(const std::string& name,
                                                 EGenICamClientFileOpenMode mode) const;

  // The buffer holds length bytes; bytesRead counts the file bytes the device
  // delivered, fewer when the file ends first.
  EGenICamClientFileOperationStatus read(long long offset, unsigned int length, void* buffer,
                                         long long& bytesRead) const;
  EGenICamClientFileOperationStatus write(long long offset, unsigned int length, const void* data,
                                          long long& bytesWritten) const;

  // 0 with the whole file (length: the size rounded up to 4, padding zero; a
  // file of size 0 gives no buffer), or -4096 and nothing.
  TStatus downloadFile(const std::string& name, std::unique_ptr<unsigned char[]>& data,
                       unsigned int& length) const;
  // Sends the source from its current position to its end: 0, -4097 for no
  // source, -4096 when the device file cannot be opened, else the failing
  // code. The listener (may be null) hears onStarted once the file is open,
  // whole-percent onProgress as it changes (never 0), then, after the close,
  // exactly one of onFinished or onError.
  TStatus uploadFile(const std::string& name, AStream* source, IProgressListener* listener) const;

  void setMaxDownloadSize(unsigned long long size) { mMaxDownloadSize = size; }
  void setDonePollTimeout(std::chrono::milliseconds timeout) { mDonePollTimeout = timeout; }

 private:
  EGenICamClientFileOperationStatus runOperation(EGenICamClientFileOperation operation,
                                                 long long* result) const;
  EGenICamStatus checkedBufferLength(long long& length) const;

  std::unique_ptr<CGenICamClientFileAccessNodeFeatures> mNodeFeatures;
  IGenICamClientFileAccessFeatures* mFeatures;
  unsigned long long mMaxDownloadSize = sDefaultMaxDownloadSize;
  std::chrono::milliseconds mDonePollTimeout = sDefaultDonePollTimeout;
};

}  // namespace zq
