/*
 * Transfers files to and from a device through its file access features. An operation is chosen in
 * a selector, executed, polled until done and then judged by its status entry; reads and writes
 * repeat this in pieces no larger than the device's buffer, setting offset and length for each.
 * openFile returns a stream that keeps the position and closes the file at the end, while the
 * control itself keeps no position. With the control's own node features, findRequiredNodes must
 * run before openFile. The operations act on whichever file is selected, so work on two files must
 * not be interleaved.
 */
#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "file_access/zq_genicam_client_file_access_node_features.h"
#include "zq/genicam/zq_genicam_client_write_together.h"

namespace zq {

namespace {

using F = EGenICamClientFileAccessFeature;
using S = EGenICamClientFileOperationStatus;

// Devices finish most operations before the first poll; the pause only
// keeps a slow one from being polled back to back.
constexpr std::chrono::microseconds sDonePollPause{100};
// downloadFile rounds the size up to 4 within 32 bits.
constexpr unsigned long long sMaxRoundableSize = 0xFFFFFFFBull;

// 5 becomes 8 and 8 stays 8. Values within 3 of the 64-bit maximum would wrap, but the callers
// pass 32-bit quantities.
unsigned long long roundUp4(unsigned long long n) { return (n + 3) & ~3ull; }

}  // namespace

// The texts are entry names of the FileOperationSelector feature and go to setEntry as they are,
// so they must match the device's spelling exactly.
const char* getFileOperationName(EGenICamClientFileOperation operation) {
  switch (operation) {
    case EGenICamClientFileOperation::Open:
      return "Open";
    case EGenICamClientFileOperation::Close:
      return "Close";
    case EGenICamClientFileOperation::Read:
      return "Read";
    case EGenICamClientFileOperation::Write:
      return "Write";
    case EGenICamClientFileOperation::Delete:
      return "Delete";
  }
  return "";
}

// Entry names of the FileOpenMode feature, used by tryOpen under the same rule.
const char* getFileOpenModeName(EGenICamClientFileOpenMode mode) {
  switch (mode) {
    case EGenICamClientFileOpenMode::Read:
      return "Read";
    case EGenICamClientFileOpenMode::Write:
      return "Write";
    case EGenICamClientFileOpenMode::ReadWrite:
      return "ReadWrite";
  }
  return "";
}

// A given features object is only borrowed and must outlive the control; with null the control
// creates and owns one. mFeatures is taken from mNodeFeatures, so mNodeFeatures has to be declared
// first in the class, as members are initialised in declaration order.
CGenICamClientFileAccessControl::CGenICamClientFileAccessControl(
    IGenICamClientFileAccessFeatures* features)
    : mNodeFeatures(features == nullptr ? std::make_unique<CGenICamClientFileAccessNodeFeatures>()
                                        : nullptr),
      mFeatures(features != nullptr ? features : mNodeFeatures.get()) {}

CGenICamClientFileAccessControl::~CGenICamClientFileAccessControl() = default;

// Binds only the control's own features. An object passed to the constructor has to be bound by
// its owner.
void CGenICamClientFileAccessControl::findRequiredNodes(const CGenICamClientNodeMap& nodeMap) {
  if (mNodeFeatures) mNodeFeatures->bind(nodeMap);
}

// Every feature must be bound, and all except FileSelector must also be implemented. The loop
// casts plain integers, so the feature enum has to run from 0 without gaps.
bool CGenICamClientFileAccessControl::isValid() const {
  for (int i = 0; i < sGenICamClientFileAccessFeatureCount; ++i) {
    const F feature = static_cast<F>(i);
    if (!mFeatures->isBound(feature)) return false;
    if (feature != F::FileSelector && !mFeatures->isImplemented(feature)) return false;
  }
  return true;
}

// The selection stays in force for the operations that follow, including close, which takes no
// name.
EGenICamStatus CGenICamClientFileAccessControl::selectFile(const std::string& name) const {
  return mFeatures->setEntry(F::FileSelector, name);
}

EGenICamStatus CGenICamClientFileAccessControl::executeFileOperation() const {
  EGenICamStatus status = mFeatures->execute();
  if (isGenICamFailure(status)) return status;
  // Counted from the accepted execute, on a clock that changes to the system time do not affect.
  const auto deadline = std::chrono::steady_clock::now() + mDonePollTimeout;
  for (;;) {
    bool done = false;
    status = mFeatures->isDone(done);
    if (isGenICamFailure(status)) return status;
    if (done) return EGenICamStatus::Success;
    // Tested after the poll, so even a zero timeout asks the device once, and an operation that
    // finished just in time still counts as done. Giving up here does not cancel the operation on
    // the device.
    if (std::chrono::steady_clock::now() >= deadline) return EGenICamStatus::Error;
    std::this_thread::sleep_for(sDonePollPause);
  }
}

EGenICamStatus CGenICamClientFileAccessControl::getFileSize(long long& size) const {
  return mFeatures->getInteger(F::FileSize, size);
}

TStatus CGenICamClientFileAccessControl::getFileAccessBufferLength(unsigned int& length) const {
  // Cleared first, so a failed call leaves 0 behind.
  length = 0;
  long long bufferLength = 0;
  // The length must fit 32 bits: 4294967295 passes, 4294967296 does not. Zero passes too, so the
  // caller has to check for it.
  if (isGenICamFailure(mFeatures->getBufferLength(bufferLength)) || bufferLength < 0 ||
      bufferLength >= (1ll << 32)) {
    return StatusUnknownError;
  }
  length = static_cast<unsigned int>(bufferLength);
  return StatusOk;
}

EGenICamStatus CGenICamClientFileAccessControl::checkedBufferLength(long long& length) const {
  const EGenICamStatus status = mFeatures->getBufferLength(length);
  if (isGenICamFailure(status)) return status;
  // A zero length would make every piece in read and write empty, and a negative one has no
  // meaning, so both are turned into an error here.
  return length > 0 ? EGenICamStatus::Success : EGenICamStatus::Error;
}

// Carries out one complete operation on the selected file. result receives the device's byte count
// for Read and Write; Open and Close pass null and skip that query.
S CGenICamClientFileAccessControl::runOperation(EGenICamClientFileOperation operation,
                                                long long* result) const {
  {
    // Inside an open or a read piece this joins theirs.
    CGenICamClientWriteTogether together(mFeatures->getWritePort());
    if (isGenICamFailure(
            mFeatures->setEntry(F::FileOperationSelector, getFileOperationName(operation))) ||
        isGenICamFailure(executeFileOperation()) || isGenICamFailure(together.finish())) {
      return S::Failure;
    }
  }
  std::string status;
  if (isGenICamFailure(mFeatures->getEntry(F::FileOperationStatus, status))) return S::Failure;
  if (result != nullptr &&
      isGenICamFailure(mFeatures->getInteger(F::FileOperationResult, *result))) {
    return S::Failure;
  }
  // Being done says only that the operation ended; this entry says how. Any text other than
  // Success is a failure.
  return status == "Success" ? S::Success : S::Failure;
}

// Makes a single attempt. File and mode are set before the operation is executed, because Open
// acts on the current values of both.
S CGenICamClientFileAccessControl::tryOpen(const std::string& name,
                                           EGenICamClientFileOpenMode mode) const {
  // Any failure of the open is the same answer: its writes may go out together.
  CGenICamClientWriteTogether together(mFeatures->getWritePort());
  if (isGenICamFailure(selectFile(name)) ||
      isGenICamFailure(mFeatures->setEntry(F::FileOpenMode, getFileOpenModeName(mode)))) {
    return S::Failure;
  }
  const S status = runOperation(EGenICamClientFileOperation::Open, nullptr);
  // The status alone is not enough: if the grouped writes fail to finish, the open failed even
  // when runOperation reported success.
  return isGenICamFailure(together.finish()) ? S::Failure : status;
}

// Closes whichever file is selected at this moment, so nothing may select another file between
// open and close.
S CGenICamClientFileAccessControl::close() const {
  return runOperation(EGenICamClientFileOperation::Close, nullptr);
}

S CGenICamClientFileAccessControl::open(const std::string& name,
                                        EGenICamClientFileOpenMode mode) const {
  // At most two attempts. If an earlier session left the file open, the first is refused, the
  // close frees the file and the second succeeds; if the close fails too, there is no second
  // attempt.
  if (tryOpen(name, mode) == S::Success) return S::Success;
  // The open selected the file: a close now frees it if it was left open.
  if (close() == S::Failure) return S::Failure;
  return tryOpen(name, mode);
}

std::unique_ptr<CGenICamClientFileAccessControl::CGenICamClientStream>
CGenICamClientFileAccessControl::openFile(const std::string& name,
                                          EGenICamClientFileOpenMode mode) const {
  // Null stands for both missing features and a refused open. The stream refers to this control,
  // so the control must outlive it.
  if (!isValid() || open(name, mode) == S::Failure) return nullptr;
  return std::make_unique<CGenICamClientStream>(*this, mode);
}

// Fetches up to length bytes from offset, piece by piece. With a device buffer of 8 and a length
// of 10 the pieces are 8 and 2 bytes. Reaching the end of the file is a success with a smaller
// bytesRead, so the caller has to compare the count.
S CGenICamClientFileAccessControl::read(long long offset, unsigned int length, void* buffer,
                                        long long& bytesRead) const {
  bytesRead = 0;
  if (buffer == nullptr || offset < 0) return S::Failure;
  long long bufferLength = 0;
  if (isGenICamFailure(checkedBufferLength(bufferLength))) return S::Failure;
  // Asking for nothing succeeds, though only once the device has reported a usable buffer length.
  if (length == 0) return S::Success;
  auto* out = static_cast<unsigned char*>(buffer);
  unsigned long long place = 0;
  unsigned long long remaining = length;
  while (remaining > 0) {
    const long long step = static_cast<long long>(
        std::min<unsigned long long>(remaining, static_cast<unsigned long long>(bufferLength)));
    long long count = 0;
    S status = S::Failure;
    {
      // A piece fails alike at any of its steps: its writes may go out together.
      CGenICamClientWriteTogether together(mFeatures->getWritePort());
      // Offset and length must be in place before the operation, which takes them as its input.
      if (isGenICamFailure(mFeatures->setInteger(F::FileAccessOffset, offset)) ||
          isGenICamFailure(mFeatures->setInteger(F::FileAccessLength, step))) {
        return S::Failure;
      }
      status = runOperation(EGenICamClientFileOperation::Read, &count);
      if (isGenICamFailure(together.finish())) return S::Failure;
    }
    if (status != S::Success) return status;
    // The count comes from the device: never more than was asked.
    if (count <= 0) break;
    count = std::min(count, step);
    // The register is read in whole words; a word that would reach past the
    // caller's buffer goes through a scratch copy.
    const unsigned long long copy = std::min(roundUp4(static_cast<unsigned long long>(count)),
                                             static_cast<unsigned long long>(bufferLength));
    // The rounded size is what must fit, not just the count. In the example the second piece has
    // count 2 and copy 4, and 8 + 4 exceeds 10, so it takes the scratch path and only 2 bytes are
    // copied. copy is never below count, because count cannot exceed the device buffer.
    if (place + copy <= length) {
      if (isGenICamFailure(mFeatures->readBuffer(out + place, static_cast<long long>(copy)))) {
        return S::Failure;
      }
      // Whatever the register held beyond the count is no file content.
      std::memset(out + place + count, 0,
                  static_cast<size_t>(copy - static_cast<unsigned long long>(count)));
    } else {
      std::vector<unsigned char> scratch(static_cast<size_t>(copy));
      if (isGenICamFailure(mFeatures->readBuffer(scratch.data(), static_cast<long long>(copy)))) {
        return S::Failure;
      }
      std::memcpy(out + place, scratch.data(), static_cast<size_t>(count));
    }
    // The four counters move by the same count, which keeps remaining equal to length minus place
    // and offset at the next unread byte.
    place += static_cast<unsigned long long>(count);
    offset += count;
    bytesRead += count;
    remaining -= static_cast<unsigned long long>(count);
    // Less than asked: the file ends here.
    if (count < step) break;
  }
  return S::Success;
}

// Sends whole words first and then a tail of 1 to 3 bytes as one padded word. A length of 10 goes
// out as 8 bytes plus a tail of 2. Success means that all bytes were taken; after a failure
// bytesWritten holds what the device had confirmed until then.
S CGenICamClientFileAccessControl::write(long long offset, unsigned int length, const void* data,
                                         long long& bytesWritten) const {
  bytesWritten = 0;
  if (data == nullptr || offset < 0) return S::Failure;
  long long bufferLength = 0;
  if (isGenICamFailure(checkedBufferLength(bufferLength))) return S::Failure;
  const auto* in = static_cast<const unsigned char*>(data);
  // Clears the two lowest bits, the largest multiple of 4 within length: 10 gives 8, and 3 gives
  // 0, which skips the loop.
  const unsigned int aligned = length & ~3u;
  unsigned int position = 0;
  while (position < aligned) {
    const long long step = std::min<long long>(bufferLength, aligned - position);
    long long count = 0;
    // The data has to be in the device's buffer before the operation runs, since Write takes it
    // from there.
    if (isGenICamFailure(mFeatures->writeBuffer(in + position, step)) ||
        isGenICamFailure(mFeatures->setInteger(F::FileAccessOffset, offset)) ||
        isGenICamFailure(mFeatures->setInteger(F::FileAccessLength, step))) {
      return S::Failure;
    }
    const S status = runOperation(EGenICamClientFileOperation::Write, &count);
    if (status != S::Success) return status;
    // A device that takes nothing would be asked forever.
    if (count <= 0) return S::Failure;
    // Caps the device's count at what was sent. A smaller count is no error: after 4 of 8 bytes
    // the next piece starts at the fifth.
    count = std::min(count, step);
    position += static_cast<unsigned int>(count);
    offset += count;
    bytesWritten += count;
  }
  const unsigned int tail = length - aligned;
  if (tail != 0) {
    // The register gets a full word, while FileAccessLength names just the tail bytes, so the zero
    // padding does not count as file content.
    unsigned char word[4] = {0, 0, 0, 0};
    std::memcpy(word, in + aligned, tail);
    long long count = 0;
    if (isGenICamFailure(mFeatures->writeBuffer(word, sizeof(word))) ||
        isGenICamFailure(mFeatures->setInteger(F::FileAccessOffset, offset)) ||
        isGenICamFailure(mFeatures->setInteger(F::FileAccessLength, tail))) {
      return S::Failure;
    }
    const S status = runOperation(EGenICamClientFileOperation::Write, &count);
    if (status != S::Success) return status;
    // Limited to 0 through tail, so a negative count cannot lower bytesWritten.
    count = std::min<long long>(std::max<long long>(count, 0), tail);
    bytesWritten += count;
    // Nothing continues a short tail: the file would miss its last bytes.
    if (count < tail) return S::Failure;
  }
  return S::Success;
}

// Returns the file padded with zeros to a multiple of 4, and length is the padded size: a file of
// 10 bytes yields 12. The outputs are filled only after everything succeeded; until then they are
// null and 0.
TStatus CGenICamClientFileAccessControl::downloadFile(const std::string& name,
                                                      std::unique_ptr<unsigned char[]>& data,
                                                      unsigned int& length) const {
  data.reset();
  length = 0;
  std::unique_ptr<CGenICamClientStream> stream = openFile(name, EGenICamClientFileOpenMode::Read);
  if (!stream) return StatusUnknownError;
  unsigned long long size = 0;
  // The size comes from the device and decides how much memory is allocated, so it is limited
  // first by what fits 32 bits after rounding and then by mMaxDownloadSize.
  if (ZQ_FAILED(stream->getLength(size)) || size > sMaxRoundableSize || size > mMaxDownloadSize) {
    return StatusUnknownError;
  }
  // An empty file is a success with null data, so callers must look at length before using the
  // pointer.
  if (size == 0) return StatusOk;
  const unsigned long long rounded = roundUp4(size);
  // nothrow turns a failed allocation into a status instead of an exception.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[rounded]());
  if (!buffer) return StatusUnknownError;
  long long bytesRead = 0;
  // A file that ends before its announced size has a hole: no download.
  if (read(0, static_cast<unsigned int>(rounded), buffer.get(), bytesRead) != S::Success ||
      static_cast<unsigned long long>(bytesRead) < size) {
    return StatusUnknownError;
  }
  // The read asked for the rounded size and may have returned bytes beyond the announced one; they
  // are cleared so that the padding is always zero.
  std::memset(buffer.get() + size, 0, static_cast<size_t>(rounded - size));
  // Closes the device file before the data is handed over. The stream's destructor drops the
  // result of that close.
  stream.reset();
  data = std::move(buffer);
  length = static_cast<unsigned int>(rounded);
  return StatusOk;
}

// Sends the source from its current position to its end. A listener gets onStarted once the file
// is open and finally either onFinished or onError; if something fails before that, onError comes
// alone.
TStatus CGenICamClientFileAccessControl::uploadFile(const std::string& name, AStream* source,
                                                    IProgressListener* listener) const {
  // Failing returns go through this, so the listener hears of each failure and the caller gets the
  // status unchanged.
  const auto fail = [listener](TStatus status) {
    if (listener != nullptr) listener->onError();
    return status;
  };
  if (source == nullptr) return fail(StatusInvalidArgument);
  unsigned long long sourceLength = 0;
  unsigned long long sourcePosition = 0;
  TStatus status = source->getLength(sourceLength);
  if (ZQ_FAILED(status)) return fail(status);
  status = source->getPosition(sourcePosition);
  if (ZQ_FAILED(status)) return fail(status);
  // A position beyond the length would wrap in unsigned arithmetic, so it counts as nothing to
  // send. The file is then still opened for writing and closed, and the upload succeeds.
  const unsigned long long toSend =
      sourceLength > sourcePosition ? sourceLength - sourcePosition : 0;

  std::unique_ptr<CGenICamClientStream> file = openFile(name, EGenICamClientFileOpenMode::Write);
  if (!file) return fail(StatusUnknownError);
  unsigned int chunkLength = 0;
  status = getFileAccessBufferLength(chunkLength);
  // An empty chunk could never move any data. The file is already open at this point, so it is
  // closed before the failure is reported.
  if (ZQ_SUCCEEDED(status) && chunkLength == 0) status = StatusUnknownError;
  if (ZQ_FAILED(status)) {
    (void)file->closeFile();
    return fail(status);
  }
  if (listener != nullptr) listener->onStarted();

  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[chunkLength]());
  TStatus result = chunk ? StatusOk : StatusUnknownError;
  unsigned long long sent = 0;
  unsigned int lastPercent = 0;
  bool eof = false;
  if (ZQ_SUCCEEDED(result)) result = source->isEOF(eof);
  while (ZQ_SUCCEEDED(result) && toSend != 0 && !eof && sent < toSend) {
    unsigned int got = 0;
    result = source->readData(chunk.get(), chunkLength, got);
    if (ZQ_FAILED(result)) break;
    if (got != 0) {
      unsigned int written = 0;
      result = file->writeData(chunk.get(), got, written);
      if (ZQ_FAILED(result)) break;
      // writeData succeeds only when it has written all it was given, so written equals got and no
      // rest needs to be sent again.
      sent += written;
      // For 300 bytes in chunks of 100 the values are 33, 66 and 100. The cap matters when the
      // source delivers more than it first announced, as a chunk is not cut to the bytes still
      // due.
      const auto percent =
          static_cast<unsigned int>(std::min<unsigned long long>(sent * 100 / toSend, 100));
      // The listener is called only when the whole percentage changes, so small chunks of a large
      // file do not flood it.
      if (percent != lastPercent) {
        lastPercent = percent;
        if (listener != nullptr) listener->onProgress(percent);
      }
    }
    result = source->isEOF(eof);
    // A source that gives nothing and never ends would be read forever.
    if (ZQ_SUCCEEDED(result) && got == 0 && !eof) result = StatusUnknownError;
  }
  chunk.reset();
  // The device takes the file only with its close: a refused close fails the upload.
  const TStatus closed = file->closeFile();
  // The first failure is kept: a failed close replaces a success but not an earlier error.
  if (ZQ_SUCCEEDED(result) && ZQ_FAILED(closed)) result = closed;
  // The stream has already marked itself closed, so destroying it sends no second close.
  file.reset();
  if (ZQ_SUCCEEDED(result)) result = StatusOk;
  if (ZQ_FAILED(result)) return fail(result);
  if (listener != nullptr) listener->onFinished();
  return result;
}

// ---- the stream over one device file

CGenICamClientFileAccessControl::CGenICamClientStream::CGenICamClientStream(
    const CGenICamClientFileAccessControl& control, EGenICamClientFileOpenMode mode)
    : mControl(control), mMode(mode) {}

// A destructor cannot report a refused close. Callers that need the result call closeFile first,
// as uploadFile does.
CGenICamClientFileAccessControl::CGenICamClientStream::~CGenICamClientStream() {
  (void)closeFile();
}

TStatus CGenICamClientFileAccessControl::CGenICamClientStream::closeFile() {
  if (!mOpen) return StatusOk;
  // Cleared before the device is asked, so a close is sent once at most; after a refused one,
  // further calls return StatusOk without trying again.
  mOpen = false;
  return mControl.close() == S::Success ? StatusOk : StatusUnknownError;
}

// Depends on the opening mode alone and does not change when the file is closed.
bool CGenICamClientFileAccessControl::CGenICamClientStream::canWrite() const {
  return mMode == EGenICamClientFileOpenMode::Write ||
         mMode == EGenICamClientFileOpenMode::ReadWrite;
}

bool CGenICamClientFileAccessControl::CGenICamClientStream::canRead() const {
  return mMode == EGenICamClientFileOpenMode::Read ||
         mMode == EGenICamClientFileOpenMode::ReadWrite;
}

TStatus CGenICamClientFileAccessControl::CGenICamClientStream::getPosition(
    unsigned long long& position) const {
  position = mPosition;
  return StatusOk;
}

// Asks the device on every call, so isEOF and the seeks that need the length each cost a device
// access. A negative size is refused before it could turn into a huge unsigned one.
TStatus CGenICamClientFileAccessControl::CGenICamClientStream::getLength(
    unsigned long long& length) const {
  length = 0;
  long long size = 0;
  if (isGenICamFailure(mControl.getFileSize(size)) || size < 0) return StatusUnknownError;
  length = static_cast<unsigned long long>(size);
  return StatusOk;
}

TStatus CGenICamClientFileAccessControl::CGenICamClientStream::isEOF(bool& eof) const {
  unsigned long long size = 0;
  const TStatus status = getLength(size);
  if (ZQ_FAILED(status)) return status;
  // An empty file is at its end from the start. On failure eof keeps the value the caller gave it.
  eof = mPosition >= size;
  return StatusOk;
}

// Moves only the local position; the device learns of it with the offset of the next read or
// write. A refused seek leaves the position as it was.
TStatus CGenICamClientFileAccessControl::CGenICamClientStream::seek(ESeekType type,
                                                                    long long offset) {
  unsigned long long size = 0;
  switch (type) {
    case SeekBegin:
      if (offset < 0) return StatusInvalidArgument;
      // Not compared with the file length, so a position past the end is accepted and isEOF then
      // reports true.
      mPosition = static_cast<unsigned long long>(offset);
      return StatusOk;
    case SeekCurrent: {
      const long long target = static_cast<long long>(mPosition) + offset;
      if (target < 0) return StatusInvalidArgument;
      if (ZQ_FAILED(getLength(size))) return StatusUnknownError;
      if (mPosition > size) return StatusInvalidArgument;
      mPosition = static_cast<unsigned long long>(target);
      return StatusOk;
    }
    case SeekEnd: {
      if (offset > 0) return StatusInvalidArgument;
      if (ZQ_FAILED(getLength(size))) return StatusUnknownError;
      // The offset counts back from the end: with 100 bytes, -20 gives 80, while -101 would land
      // before the start and is refused.
      const long long target = static_cast<long long>(size) + offset;
      if (target < 0) return StatusInvalidArgument;
      mPosition = static_cast<unsigned long long>(target);
      return StatusOk;
    }
  }
  return StatusOk;
}

TStatus CGenICamClientFileAccessControl::CGenICamClientStream::readData(void* data, unsigned n,
                                                                        unsigned& read) {
  read = 0;
  if (data == nullptr) return StatusInvalidArgument;
  long long bytes = 0;
  if (mControl.read(static_cast<long long>(mPosition), n, data, bytes) != S::Success) {
    return StatusUnknownError;
  }
  // Advances by what was actually read, which is less than n at the end of the file. After a
  // failure the position stays and read is 0.
  mPosition += static_cast<unsigned long long>(bytes);
  read = static_cast<unsigned>(bytes);
  return StatusOk;
}

TStatus CGenICamClientFileAccessControl::CGenICamClientStream::writeData(const void* data,
                                                                         unsigned n,
                                                                         unsigned& written) {
  written = 0;
  if (data == nullptr) return StatusInvalidArgument;
  long long bytes = 0;
  if (mControl.write(static_cast<long long>(mPosition), n, data, bytes) != S::Success) {
    return StatusUnknownError;
  }
  // Reached only when all n bytes were taken. After a failure the position still points to the
  // start of this block, even if the device has already accepted some of its pieces.
  mPosition += static_cast<unsigned long long>(bytes);
  written = static_cast<unsigned>(bytes);
  return StatusOk;
}

}  // namespace zq
