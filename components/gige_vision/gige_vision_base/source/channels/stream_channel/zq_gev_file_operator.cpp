/*
 * Serves one file, named relative to a directory, as a readable or writable byte store with 32-bit
 * offsets. open goes through the platform's confined opener and resets the positions that read,
 * write and seek share: mPosition is where the caller stands, mStreamPosition where the underlying
 * stream stands. The two may differ, so a seek can be cheap and the stream is moved just before it
 * is used. Files opened for reading also get a buffer for small reads. Nothing here locks, so
 * calls on one object must not overlap.
 */
#include "zq/gev/channels/stream_channel/zq_gev_file_operator.h"

#include <algorithm>
#include <cstring>

#include "zq/base/io/zq_confined_file_opener.h"
#include "zq/base/io/zq_file_manager.h"
#include "zq/base/io/zq_file_stream.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {

using EStatus = IGEVFileOperator::EFileOperationStatus;

AFileManager* getFileManager() {
  return CPlatform::sInstance != nullptr ? CPlatform::sInstance->getFileManager() : nullptr;
}

}  // namespace

CGEVFileSystemFileOperator::CGEVFileSystemFileOperator(const char* fileName, const char* directory)
    : mFileName(fileName), mDirectory(directory) {}

CGEVFileSystemFileOperator::~CGEVFileSystemFileOperator() = default;

// Walks the name part by part, with both slash kinds as separators. "a/../b" yields "a", then
// "..", and is refused; "a..b" is a single part and passes. A trailing slash yields an empty last
// part, which is accepted.
bool CGEVFileSystemFileOperator::isConfinedName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;  // a drive letter
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Joins the two without a separator, so mDirectory has to end with one for the result to read as a
// path.
std::string CGEVFileSystemFileOperator::toString() const { return mDirectory + mFileName; }

EStatus CGEVFileSystemFileOperator::open(EFileOpenMode mode) {
  if (isOpen() || !isConfinedName(mFileName)) return EStatus::Failure;
  AFileStream::EOpenMode openMode;
  AFileStream::EAccessMode accessMode;
  unsigned flags;
  switch (mode) {
    case Read:
      openMode = AFileStream::OpenExisting;
      accessMode = AFileStream::Read;
      flags = 2;
      break;
    // Write drops the old content at open, while ReadWrite keeps it and creates the file if it is
    // missing.
    case Write:
      openMode = AFileStream::CreateOrTruncate;
      accessMode = AFileStream::Write;
      flags = 3;
      break;
    case ReadWrite:
      openMode = AFileStream::OpenOrCreate;
      accessMode = AFileStream::ReadWrite;
      flags = 3;
      break;
    default:
      return EStatus::Failure;
  }
  AFileManager* manager = getFileManager();
  if (manager == nullptr) return EStatus::Failure;
  // Beneath the directory only: no symbolic link followed, nothing but a regular file. A
  // platform that cannot confine a name serves no files.
  auto* opener = dynamic_cast<IConfinedFileOpener*>(manager);
  AFileStream* stream = nullptr;
  if (opener == nullptr || ZQ_FAILED(opener->openFileBeneath(mDirectory, mFileName, openMode,
                                                             accessMode, flags, stream))) {
    // The opener may have set stream before it failed; deleting a null pointer does nothing.
    delete stream;
    return EStatus::Failure;
  }
  mFileStream.reset(stream);
  // A read buffer kept from an earlier open still holds old bytes; length 0 keeps them from being
  // served.
  mBufferStart = mBufferLength = mPosition = mStreamPosition = 0;
  mStreamPositionKnown = true;
  if (mode == Read && !mReadBuffer) mReadBuffer.reset(new unsigned char[sReadBufferSize]);
  // A writable file has no read buffer, so buffered bytes cannot fall behind what this object
  // writes.
  if (mode != Read) mReadBuffer.reset();
  return isOpen() ? EStatus::Success : EStatus::Failure;
}

EStatus CGEVFileSystemFileOperator::close() {
  if (!isOpen()) return EStatus::Failure;
  // A failed flush leaves the file open, so the caller learns of the lost data and can call close
  // again.
  if (mFileStream->canWrite() && ZQ_FAILED(mFileStream->flush())) return EStatus::Failure;
  mFileStream.reset();
  return EStatus::Success;
}

EStatus CGEVFileSystemFileOperator::deleteFile() {
  if (isOpen() || !isConfinedName(mFileName)) return EStatus::Failure;
  AFileManager* manager = getFileManager();
  // A null manager needs no check of its own: dynamic_cast of a null pointer gives null.
  auto* opener = dynamic_cast<IConfinedFileOpener*>(manager);
  if (opener == nullptr || ZQ_FAILED(opener->deleteFileBeneath(mDirectory, mFileName))) {
    return EStatus::Failure;
  }
  return EStatus::Success;
}

EStatus CGEVFileSystemFileOperator::seek(unsigned offset) {
  if (!isOpen()) return EStatus::Failure;
  // With a buffer that starts at 1000 and holds 500 bytes, offsets 1000 to 1500 only move
  // mPosition. 1500 is one past the last byte; the next read refills from there.
  if (mReadBuffer && offset >= mBufferStart && offset - mBufferStart <= mBufferLength) {
    mPosition = offset;
    return EStatus::Success;
  }
  if (ZQ_FAILED(mFileStream->seek(AStream::SeekBegin, static_cast<long long>(offset))))
    return EStatus::Failure;
  mPosition = mStreamPosition = offset;
  mStreamPositionKnown = true;
  mBufferLength = 0;
  return EStatus::Success;
}

// Reads at mPosition past the buffer, looping because one readData may return less than asked. The
// end of the file is a success with a smaller count. On failure count is 0 and mPosition stays,
// though data may be partly overwritten.
EStatus CGEVFileSystemFileOperator::readDirect(unsigned size, unsigned char* data,
                                               unsigned& count) {
  count = 0;
  if (!mStreamPositionKnown || mStreamPosition != mPosition) {
    if (ZQ_FAILED(mFileStream->seek(AStream::SeekBegin, static_cast<long long>(mPosition))))
      return EStatus::Failure;
    mStreamPosition = mPosition;
    mStreamPositionKnown = true;
  }
  unsigned total = 0;
  while (total < size) {
    unsigned got = 0;
    if (ZQ_FAILED(mFileStream->readData(data + total, size - total, got))) {
      // How far the stream got is unknown now, so the next direct read or write must seek first.
      mStreamPositionKnown = false;
      return EStatus::Failure;
    }
    if (got == 0) break;
    total += got;
  }
  mStreamPosition = mPosition + total;
  mPosition += total;
  count = total;
  return EStatus::Success;
}

bool CGEVFileSystemFileOperator::refillReadBuffer() {
  mBufferStart = mPosition;
  mBufferLength = 0;
  unsigned got = 0;
  if (readDirect(sReadBufferSize, mReadBuffer.get(), got) != EStatus::Success) {
    // readDirect moved mPosition past the bytes it fetched, but the caller has not consumed them
    // yet. Both paths put it back to the buffer start.
    mPosition = mBufferStart;
    return false;
  }
  mPosition = mBufferStart;
  mBufferLength = got;
  return true;
}

EStatus CGEVFileSystemFileOperator::read(unsigned size, unsigned char* data, unsigned& count) {
  count = 0;
  if (!isOpen() || data == nullptr) return EStatus::Failure;
  if (size == 0) return EStatus::Success;
  // A request as large as the buffer gains nothing from an extra copy and goes straight to the
  // caller's memory.
  if (!mReadBuffer || size >= sReadBufferSize) {
    mBufferLength = 0;
    return readDirect(size, data, count);
  }
  unsigned total = 0;
  while (total < size) {
    if (mPosition < mBufferStart || mPosition - mBufferStart >= mBufferLength) {
      // A buffer that cannot be filled leaves the exact read to tell.
      if (!refillReadBuffer()) {
        unsigned rest = 0;
        // Asks for just the bytes still missing, which may succeed where the larger refill failed.
        // If it fails too, count still reports what was copied from the buffer.
        const EStatus status = readDirect(size - total, data + total, rest);
        count = total + rest;
        return status;
      }
      if (mBufferLength == 0) break;  // the end of the file
    }
    const unsigned offset = mPosition - mBufferStart;
    const unsigned n = std::min(size - total, mBufferLength - offset);
    std::memcpy(data + total, mReadBuffer.get() + offset, n);
    total += n;
    mPosition += n;
  }
  count = total;
  return EStatus::Success;
}

EStatus CGEVFileSystemFileOperator::write(const unsigned char* data, unsigned size,
                                          unsigned& count) {
  count = 0;
  if (!isOpen() || data == nullptr) return EStatus::Failure;
  if (size == 0) return EStatus::Success;
  CMemoryStream source(data, size);
  unsigned copied = 0;
  if (!mStreamPositionKnown || mStreamPosition != mPosition) {
    if (ZQ_FAILED(mFileStream->seek(AStream::SeekBegin, static_cast<long long>(mPosition))))
      return EStatus::Failure;
    mStreamPosition = mPosition;
    mStreamPositionKnown = true;
  }
  // On failure count stays 0 and mPosition does not move, even if some bytes reached the file.
  if (ZQ_FAILED(source.copyTo(mFileStream.get(), size, copied))) {
    mStreamPositionKnown = false;
    return EStatus::Failure;
  }
  count = copied;
  mPosition += copied;
  mStreamPosition = mPosition;
  return EStatus::Success;
}

bool CGEVFileSystemFileOperator::getFileSize(unsigned& size) const {
  size = 0;
  if (!isOpen()) return false;
  unsigned long long length = 0;
  // Sizes and offsets are 32-bit here, so a file of 4 GiB or more is reported as a failure rather
  // than with a wrapped size.
  if (ZQ_FAILED(mFileStream->getLength(length)) || length > 0xFFFFFFFFull) return false;
  size = static_cast<unsigned>(length);
  return true;
}

}  // namespace zq
