#pragma once
// Log writers that append each line, ended by "\r\n", to a file opened through
// the platform's file manager; the rotating writer moves the file into a
// numbered series (path.1 newest ... path.(N-1) oldest) when it is too large.
// Called on the log consumer thread only; each owns its file.

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "zq/base/io/zq_stream.h"
#include "zq/log/zq_log_writer.h"

namespace zq {

class CFileWriterConfig;
class CRotatingFileWriterConfig;

class CLogFileWriter : public ALogWriter {
 public:
  CLogFileWriter() = default;
  ~CLogFileWriter() override;

  using ALogWriter::init;
  ZQ_NODISCARD TStatus init(const CFileWriterConfig& config);
  // The settings of a file writer configuration, given one by one.
  ZQ_NODISCARD TStatus init(ELogLevel level, std::string_view formatString, bool enabled,
                            const std::string& path, bool append);
  ZQ_NODISCARD TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) override;
  // A log that cannot be written has no one to tell; the next batch tries again.
  void endBatch() override { (void)writePending(); }
  virtual std::set<std::string> getLogFiles() const;

  // Appending creates a missing file; otherwise the file is truncated.
  ZQ_NODISCARD TStatus openFile(const char* path, bool append);
  bool isOpen() const { return mFile != nullptr; }
  const std::string& getPath() const { return mPath; }

  // StatusShortWrite when the stream took fewer bytes than size.
  ZQ_NODISCARD static TStatus writeToStream(AStream* stream, const void* data, unsigned size);

 protected:
  void serializeToLineBuffer(const SLogRecordHeader& header, std::stringstream& data);
  ZQ_NODISCARD TStatus writeLineBufferToFile();
  ZQ_NODISCARD TStatus writePending();
  void closeFile();
  // Bytes written or waiting to be written.
  ZQ_NODISCARD TStatus getFilePosition(unsigned long long& position) const;

  // Held-back lines go out at the latest at this size.
  static constexpr size_t sMaxPendingBytes = 65536;

  std::unique_ptr<AStream> mFile;
  std::stringstream mLineStream;
  std::string mPath;
  // Lines of the consumer's current pass, written with one call at its end.
  std::string mPending;
};

class CRotatingLogFileWriter : public CLogFileWriter {
 public:
  using CLogFileWriter::init;
  ZQ_NODISCARD TStatus init(const CRotatingFileWriterConfig& config);
  // StatusInvalidArgument unless 2 <= maxNumberOfFiles <= 255.
  ZQ_NODISCARD TStatus init(ELogLevel level, std::string_view formatString, bool enabled,
                            const std::string& path, bool append, uint64_t maxFileSize,
                            uint64_t maxNumberOfFiles);
  ZQ_NODISCARD TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) override;
  std::set<std::string> getLogFiles() const override;
  ZQ_NODISCARD TStatus rotate();

  unsigned getNumberOfFiles() const { return mNumberOfFiles; }

 private:
  std::string seriesName(unsigned index) const;

  uint64_t mMaxFileSize = 0;
  uint8_t mNumberOfFiles = 0;
  uint8_t mMaxNumberOfFiles = 0;
  std::string mOldestFileName;
};

}  // namespace zq
