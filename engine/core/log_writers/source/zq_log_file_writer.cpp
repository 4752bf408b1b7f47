/*
 * Writes log records to a single file or to a numbered series that rotates by size. Each record is
 * formatted into a line buffer, which goes straight to the file or, during a batch, into a pending
 * buffer that is written once it is large enough or the file closes. The rotating writer measures
 * the file before each line, pending bytes included, and shifts the series up by one when the
 * limit is reached. The buffers have no lock here, so calls on one writer must not overlap.
 */
#include "zq/log_writers/zq_log_file_writer.h"

#include <algorithm>

#include "zq/base/io/zq_file_manager.h"
#include "zq/base/zq_string_helper.h"
#include "zq/log_writers/zq_log_config.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {

AFileManager* platformFileManager() {
  return CPlatform::sInstance != nullptr ? CPlatform::sInstance->getFileManager() : nullptr;
}

}  // namespace

CLogFileWriter::~CLogFileWriter() { closeFile(); }

// Pending lines must go out before the stream is released, as they belong to this file. A second
// call finds no file and does nothing.
void CLogFileWriter::closeFile() {
  if (mFile == nullptr) return;
  // A log that cannot be written has no one to tell; closing goes on.
  (void)writePending();
  (void)mFile->flush();
  mFile.reset();  // the stream closes its file
}

TStatus CLogFileWriter::init(const CFileWriterConfig& config) {
  return init(config.mLevel, config.mFormatString, config.mEnabled, config.mPath, config.mAppend);
}

TStatus CLogFileWriter::init(ELogLevel level, std::string_view formatString, bool enabled,
                             const std::string& path, bool append) {
  const TStatus status = ALogWriter::init(level, formatString, enabled);
  if (ZQ_FAILED(status)) return status;
  mPath = path;
  return openFile(mPath.c_str(), append);
}

TStatus CLogFileWriter::openFile(const char* path, bool append) {
  // The old file is closed even if the new one cannot be opened; mFile then stays null, which the
  // rotating writer takes as its sign to try again.
  closeFile();
  AFileManager* fileManager = platformFileManager();
  if (fileManager == nullptr) return StatusWrongState;
  AStream* stream = nullptr;
  const TStatus status =
      fileManager->openFile(path, append ? AFileStream::Append : AFileStream::CreateOrTruncate,
                            AFileStream::Write, 2, stream);
  if (ZQ_FAILED(status)) return status;
  mFile.reset(stream);
  // An appending descriptor reports position 0 until its first write; the
  // rotating writer measures the file by its position.
  // A regular file always seeks to its end; a failure would leave the position at 0, as before.
  if (append) (void)mFile->seek(AStream::SeekEnd, 0);
  return status;
}

TStatus CLogFileWriter::writeToStream(AStream* stream, const void* data, unsigned size) {
  unsigned written = 0;
  const TStatus status = stream->writeData(data, size, written);
  if (ZQ_FAILED(status)) return status;
  // A partial write is reported as a failure, and the remaining bytes are not retried.
  if (written < size) return StatusShortWrite;
  return status;
}

// The line break is part of the buffer, so direct and batched writes both include it and it counts
// towards the file size.
void CLogFileWriter::serializeToLineBuffer(const SLogRecordHeader& header,
                                           std::stringstream& data) {
  mLineStream.str(std::string());
  mFormatter.recordToStream(mLineStream, header, data);
  mLineStream << "\r\n";
}

TStatus CLogFileWriter::writeLineBufferToFile() {
  const std::string_view line = CStringHelper::getView(mLineStream);
  if (line.empty() || mFile == nullptr) return mFile == nullptr ? StatusWrongState : StatusOk;
  return writeToStream(mFile.get(), line.data(), static_cast<unsigned>(line.size()));
}

TStatus CLogFileWriter::writeLine(const SLogRecordHeader& header, std::stringstream& data) {
  serializeToLineBuffer(header, data);
  if (!isInBatch()) return writeLineBufferToFile();
  // A system call per line would bound the consumer to a few hundred
  // thousand lines a second; the pass's lines go out together.
  if (mFile == nullptr) return StatusWrongState;
  mPending.append(CStringHelper::getView(mLineStream));
  // The line that fills the buffer gets the status of the whole write, including that of the lines
  // gathered before it.
  return mPending.size() >= sMaxPendingBytes ? writePending() : StatusOk;
}

TStatus CLogFileWriter::writePending() {
  if (mPending.empty()) return StatusOk;
  const TStatus status = mFile != nullptr ? writeToStream(mFile.get(), mPending.data(),
                                                          static_cast<unsigned>(mPending.size()))
                                          : StatusWrongState;
  // Cleared after a failure too: the lines are lost, but the buffer cannot grow without end, and a
  // partly written block is not repeated.
  mPending.clear();
  return status;
}

// Needs an open file. Pending bytes count as written: with 900 bytes in the file and 200 pending
// the position is 1100, so a limit of 1000 triggers a rotation even in the middle of a batch.
TStatus CLogFileWriter::getFilePosition(unsigned long long& position) const {
  const TStatus status = mFile->getPosition(position);
  if (ZQ_SUCCEEDED(status)) position += mPending.size();
  return status;
}

std::set<std::string> CLogFileWriter::getLogFiles() const { return {mPath}; }

// Index 1 is the most recently rotated file and higher indexes are older; the file being written
// has no index.
std::string CRotatingLogFileWriter::seriesName(unsigned index) const {
  return mPath + "." + std::to_string(index);
}

TStatus CRotatingLogFileWriter::init(const CRotatingFileWriterConfig& config) {
  return init(config.mLevel, config.mFormatString, config.mEnabled, config.mPath, config.mAppend,
              config.mMaxFileSize, config.mMaxNumberOfFiles);
}

TStatus CRotatingLogFileWriter::init(ELogLevel level, std::string_view formatString, bool enabled,
                                     const std::string& path, bool append, uint64_t maxFileSize,
                                     uint64_t maxNumberOfFiles) {
  // The count includes the file being written, so rotation needs at least 2, and 255 is the most
  // that fits the uint8_t member. With 4 files the series is the path and indexes 1 to 3, where 3
  // is the oldest.
  if (maxNumberOfFiles < 2 || maxNumberOfFiles > 255) return StatusInvalidArgument;
  mPath = path;
  mMaxFileSize = maxFileSize;
  mMaxNumberOfFiles = static_cast<uint8_t>(maxNumberOfFiles);
  mOldestFileName = seriesName(mMaxNumberOfFiles - 1u);
  const TStatus status = CLogFileWriter::init(level, formatString, enabled, path, append);
  if (ZQ_SUCCEEDED(status)) mNumberOfFiles = 1;
  return status;
}

TStatus CRotatingLogFileWriter::writeLine(const SLogRecordHeader& header, std::stringstream& data) {
  // A failed rotation left no file open; try the path again rather than
  // dropping every later line.
  if (mFile == nullptr && ZQ_FAILED(openFile(mPath.c_str(), true))) return StatusWrongState;
  unsigned long long position = 0;
  TStatus status = getFilePosition(position);
  if (ZQ_FAILED(status)) return status;
  // Checked before the line is written, so a line is never split between files and a file may pass
  // the limit by its last line. With a limit of 1000, a 50-byte line at position 990 still goes
  // in, and the next line rotates.
  if (position >= mMaxFileSize) {
    status = rotate();
    if (ZQ_FAILED(status)) return status;
  }
  return CLogFileWriter::writeLine(header, data);
}

// With 4 files, index 3 is deleted, 2 becomes 3, 1 becomes 2, the current file becomes 1 and a new
// one is opened. Any failure returns with no file open; the next writeLine then reopens the path
// for appending and, if it is still over the limit, rotates again.
TStatus CRotatingLogFileWriter::rotate() {
  closeFile();
  AFileManager* fileManager = platformFileManager();
  if (fileManager == nullptr) return StatusWrongState;
  TStatus status = StatusOk;
  if (fileManager->doesFileExist(mOldestFileName)) {
    status = fileManager->deleteFile(mOldestFileName);
    if (ZQ_FAILED(status)) return status;
  }
  // Runs from the highest index down so that each target name has already been vacated; upwards, a
  // rename would meet a file not yet moved. Gaps in the series are skipped.
  for (int i = mMaxNumberOfFiles - 2; i >= 1; --i) {
    const std::string name = seriesName(static_cast<unsigned>(i));
    if (!fileManager->doesFileExist(name)) continue;
    status = fileManager->renameFile(name, seriesName(static_cast<unsigned>(i) + 1));
    if (ZQ_FAILED(status)) return status;
  }
  status = fileManager->renameFile(mPath, seriesName(1));
  if (ZQ_FAILED(status)) return status;
  status = openFile(mPath.c_str(), true);
  if (ZQ_FAILED(status)) return status;
  // Grows by one per rotation up to the maximum: with 4 files it goes 1, 2, 3, 4 and stays there.
  mNumberOfFiles = static_cast<uint8_t>(std::min<unsigned>(mNumberOfFiles + 1u, mMaxNumberOfFiles));
  return StatusOk;
}

std::set<std::string> CRotatingLogFileWriter::getLogFiles() const {
  std::set<std::string> files{mPath};
  // A count of 3 gives the path and indexes 1 and 2. The names come from the count, not from a
  // look at the disk.
  for (unsigned i = 1; i < mNumberOfFiles; ++i) files.insert(seriesName(i));
  return files;
}

}  // namespace zq
