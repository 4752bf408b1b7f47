/*
 * Implements the file stream on Win32 handles. The two static open functions turn a path into a
 * handle and wrap it in a new stream; the other operations use that handle until close sets it to
 * null, after which they answer StatusWrongState. Failed system calls are mostly translated from
 * GetLastError through one table, and output values are reset first so that a failure leaves them
 * at zero, false or null.
 */
#include "zq/windows/base/io/zq_file_stream_windows.h"

#include <algorithm>
#include <string>

#include "zq_windows_system.h"

namespace zq {

namespace {

struct SFileErrorStatus {
  DWORD mError;
  TStatus mStatus;
};

constexpr SFileErrorStatus sFileErrorTable[] = {
    {ERROR_SUCCESS, StatusOk},
    {ERROR_FILE_NOT_FOUND, StatusOsInvalidArgument},
    {ERROR_PATH_NOT_FOUND, -4361},
    {ERROR_TOO_MANY_OPEN_FILES, StatusTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, StatusAccessDenied},
    {ERROR_WRITE_PROTECT, -4114},
    {ERROR_WRITE_FAULT, StatusShortWrite},
    {ERROR_READ_FAULT, StatusEndOfStream},
};

constexpr TStatus sEmptyPathStatus = -4359;
// FILE_GENERIC_WRITE without FILE_WRITE_DATA: every write lands at the end.
constexpr DWORD sAppendAccess =
    FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | READ_CONTROL | SYNCHRONIZE;

TStatus lastFileError() { return CFileStreamWindows::convertErrorCode(GetLastError()); }

}  // namespace

TStatus CFileStreamWindows::convertErrorCode(unsigned long error) {
  for (const SFileErrorStatus& entry : sFileErrorTable) {
    if (entry.mError == error) return entry.mStatus;
  }
  return StatusUnknownError;
}

// The open mode picks the disposition and the write rights, then the access mode keeps, extends or
// replaces those rights. Unknown modes are refused before the system is asked, so they create or
// truncate nothing.
TStatus CFileStreamWindows::openFile(std::string_view path, EOpenMode openMode,
                                     EAccessMode accessMode, unsigned int flags,
                                     AFileStream*& out) {
  out = nullptr;
  if (path.empty()) return sEmptyPathStatus;
  DWORD disposition = 0;
  DWORD access = FILE_GENERIC_WRITE;
  switch (openMode) {
    case CreateOrTruncate:
      disposition = CREATE_ALWAYS;
      break;
    case CreateNew:
      disposition = CREATE_NEW;
      break;
    case OpenExisting:
      disposition = OPEN_EXISTING;
      break;
    case OpenOrCreate:
      disposition = OPEN_ALWAYS;
      break;
    case Append:
      disposition = OPEN_ALWAYS;
      access = sAppendAccess;
      break;
    case TruncateExisting:
      disposition = TRUNCATE_EXISTING;
      break;
    default:
      return StatusUnknownOpenMode;
  }
  switch (accessMode) {
    case Read:
      // Replaces the rights chosen above, also those of Append.
      access = FILE_GENERIC_READ;
      break;
    case Write:
      break;
    case ReadWrite:
      // Adds to the rights chosen above, so Append still lacks FILE_WRITE_DATA and its writes keep
      // going to the end.
      access |= FILE_GENERIC_READ;
      break;
    default:
      return StatusUnknownAccessMode;
  }
  // FILE_FLAG_NO_BUFFERING makes Windows demand sector-aligned offsets, sizes and buffers. The
  // stream passes its arguments through unchanged, so callers that set this flag must align them.
  const DWORD attributes =
      (flags & sFlagWriteThrough) != 0 ? FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING : 0;
  // Without this bit nobody else can open the file while the stream holds it; with it others may
  // open it for reading.
  const DWORD share = (flags & 2u) != 0 ? FILE_SHARE_READ : 0;
  // The view need not end in a terminator.
  const std::string terminated(path);
  HANDLE handle =
      CreateFileA(terminated.c_str(), access, share, nullptr, disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const TStatus status = lastFileError();
    // The table maps ERROR_SUCCESS to StatusOk, so a status that is not negative is replaced;
    // otherwise a failed open could look like success with a null stream.
    return status < 0 ? status : StatusUnknownError;
  }
  out = new CFileStreamWindows(handle, openMode, accessMode, flags);
  return StatusOk;
}

TStatus CFileStreamWindows::openRegularFile(std::string_view path, unsigned long long maxSize,
                                            AFileStream*& out) {
  out = nullptr;
  if (path.empty()) return sEmptyPathStatus;
  const std::string terminated(path);
  // Devices ("COM1", "\\\\.\\pipe\\...") are refused by their attributes before they are opened.
  const DWORD attributes = GetFileAttributesA(terminated.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const TStatus status = lastFileError();
    return status < 0 ? status : StatusUnknownError;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return StatusFailedToOpenFile;
  }
  // Sharing only reads keeps other writers out while the stream is open, so the size checked below
  // cannot be outgrown. A file already open for writing fails here.
  HANDLE handle = CreateFileA(terminated.c_str(), FILE_GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const TStatus status = lastFileError();
    return status < 0 ? status : StatusUnknownError;
  }
  // The stream takes the handle before the remaining checks, so deleting it on failure also closes
  // the handle.
  CFileStreamWindows* stream = new CFileStreamWindows(handle, OpenExisting, Read, 0);
  LARGE_INTEGER size{};
  // The path may name something else since its attributes were read, so the type is checked again
  // on the open handle.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
    delete stream;
    return StatusFailedToOpenFile;
  }
  // The limit is inclusive: with maxSize 10 a file of 10 bytes opens and one of 11 gives
  // StatusTooLong.
  if (static_cast<unsigned long long>(size.QuadPart) > maxSize) {
    delete stream;
    return StatusTooLong;
  }
  out = stream;
  return StatusOk;
}

// After an explicit close this call finds a null handle and does nothing.
CFileStreamWindows::~CFileStreamWindows() { static_cast<void>(close()); }

TStatus CFileStreamWindows::close() {
  if (mHandle == nullptr) return StatusWrongState;
  if (!CloseHandle(mHandle)) return lastFileError();
  mHandle = nullptr;
  return StatusOk;
}

TStatus CFileStreamWindows::seek(ESeekType type, long long offset) {
  if (mHandle == nullptr) return StatusWrongState;
  DWORD method = 0;
  switch (type) {
    case SeekBegin:
      method = FILE_BEGIN;
      break;
    case SeekCurrent:
      method = FILE_CURRENT;
      break;
    case SeekEnd:
      method = FILE_END;
      break;
    default:
      return StatusUnknownError;
  }
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  // A target before the start of the file fails; one past the end is accepted, and the file grows
  // only when something is written there.
  if (!SetFilePointerEx(mHandle, distance, nullptr, method)) return StatusSeekFailed;
  return StatusOk;
}

TStatus CFileStreamWindows::isEOF(bool& eof) const {
  eof = false;
  if (mHandle == nullptr) return StatusWrongState;
  // Reports the flag kept by readData and writeData; position and length are not compared.
  eof = mEndOfFile;
  return StatusOk;
}

TStatus CFileStreamWindows::getPosition(unsigned long long& position) const {
  position = 0;
  if (mHandle == nullptr) return StatusWrongState;
  LARGE_INTEGER zero{};
  LARGE_INTEGER current{};
  // Moving by zero from the current position returns the position without changing it.
  if (!SetFilePointerEx(mHandle, zero, &current, FILE_CURRENT)) return StatusSeekFailed;
  if (current.QuadPart < 0) return StatusUnknownError;
  position = static_cast<unsigned long long>(current.QuadPart);
  return StatusOk;
}

TStatus CFileStreamWindows::getLength(unsigned long long& length) const {
  length = 0;
  if (mHandle == nullptr) return StatusWrongState;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(mHandle, &size)) return lastFileError();
  if (size.QuadPart < 0) return StatusUnknownError;
  length = static_cast<unsigned long long>(size.QuadPart);
  return StatusOk;
}

TStatus CFileStreamWindows::writeData(const void* data, unsigned n, unsigned& written) {
  written = 0;
  if (mHandle == nullptr) return StatusWrongState;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  // One call takes all of an unsigned count; a short write ends the loop.
  DWORD done = 0;
  if (!WriteFile(mHandle, data, n, &done, nullptr)) return lastFileError();
  mEndOfFile = false;
  written = done;
  return StatusOk;
}

TStatus CFileStreamWindows::readData(void* data, unsigned n, unsigned& read) {
  read = 0;
  if (mHandle == nullptr) return StatusWrongState;
  if (data == nullptr || n == 0) return StatusInvalidArgument;
  DWORD done = 0;
  if (!ReadFile(mHandle, data, n, &done, nullptr)) return lastFileError();
  read = done;
  // Only a short read sets the flag. Reading a 10-byte file with n = 10 leaves it false; the next
  // read succeeds with 0 bytes and sets it.
  if (done < n) mEndOfFile = true;
  return StatusOk;
}

TStatus CFileStreamWindows::flush() {
  // FlushFileBuffers needs a handle with write access, so a stream opened only for reading is
  // turned away first.
  if (mHandle == nullptr || !canWrite()) return StatusWrongState;
  if (!FlushFileBuffers(mHandle)) return lastFileError();
  return StatusOk;
}

}  // namespace zq
