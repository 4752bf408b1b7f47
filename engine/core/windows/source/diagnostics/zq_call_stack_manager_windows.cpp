/*
 * Captures the calling thread's return addresses and resolves a single address to its module path,
 * function name, source file and line. Capturing needs only the system's stack walker, while
 * resolving goes through DbgHelp, which is loaded and initialised on the first lookup that needs
 * it and kept until static destruction. A lookup runs in stages, module, then symbol, then line,
 * and stops at the first that fails, keeping what the earlier stages stored. The single manager
 * instance is installed during static initialisation.
 */
#include "zq/windows/diagnostics/zq_call_stack_manager_windows.h"

#include <cstdlib>
#include <cstring>

#include "zq/platform/diagnostics/zq_diagnostics_manager.h"
#include "zq_windows_system.h"

namespace zq {

namespace {

// DbgHelp's records, as its interface lays them out (DbgHelp itself is loaded at run time).
struct SDbgSymbol64 {
  DWORD mSizeOfStruct;
  DWORD64 mAddress;
  DWORD mSize;
  DWORD mFlags;
  DWORD mMaxNameLength;
  // The name runs on past the struct's end, so a record has to sit in a larger buffer.
  CHAR mName[1];
};

struct SDbgLine64 {
  DWORD mSizeOfStruct;
  PVOID mKey;
  DWORD mLineNumber;
  PCHAR mFileName;
  DWORD64 mAddress;
};
// The sum is 4 + 4 padding + 8 + 4 + 4 padding + 8 + 8, which needs 8-byte pointers; a 32-bit
// build stops here.
static_assert(sizeof(SDbgLine64) == 40, "DbgHelp's IMAGEHLP_LINE64 is 40 bytes");

using TSymInitialize = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
using TSymCleanup = BOOL(WINAPI*)(HANDLE);
using TSymGetModuleBase64 = DWORD64(WINAPI*)(HANDLE, DWORD64);
using TSymGetSymFromAddr64 = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, SDbgSymbol64*);
using TSymGetLineFromAddr64 = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD, SDbgLine64*);

// The name starts at byte 28, so 287 bytes leave 259 for it, enough for the 254 characters
// announced below and a terminator.
constexpr DWORD sSymbolRecordSize = 287;
constexpr DWORD sSymbolMaxName = 254;

// A missing export comes back as null, so each pointer is tested before it is called.
template <typename TFunction>
TFunction entryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Ties the symbol session to the library's lifetime. A failed load or lookup leaves null pointers
// instead of an error, and readers check for them.
class CDbgHelp {
 public:
  CDbgHelp() {
    // From the system directory only: a DbgHelp.dll beside the host or in its working
    // directory is never loaded.
    mModule = LoadLibraryExA("DbgHelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (mModule == nullptr) return;
    mSymInitialize = entryPoint<TSymInitialize>(mModule, "SymInitialize");
    mSymCleanup = entryPoint<TSymCleanup>(mModule, "SymCleanup");
    mSymGetModuleBase64 = entryPoint<TSymGetModuleBase64>(mModule, "SymGetModuleBase64");
    mSymGetSymFromAddr64 = entryPoint<TSymGetSymFromAddr64>(mModule, "SymGetSymFromAddr64");
    mSymGetLineFromAddr64 = entryPoint<TSymGetLineFromAddr64>(mModule, "SymGetLineFromAddr64");
    if (mSymInitialize != nullptr) {
      // The null search path selects DbgHelp's default one, and TRUE enumerates the modules loaded
      // in the process at this moment.
      mInitialized = mSymInitialize(GetCurrentProcess(), nullptr, TRUE) != 0;
      if (!mInitialized) static_cast<void>(GetLastError());
    }
  }
  ~CDbgHelp() {
    // The session ends before the library is released, because mSymCleanup points into that
    // library.
    if (mInitialized && mSymCleanup != nullptr) mSymCleanup(GetCurrentProcess());
    if (mModule != nullptr) FreeLibrary(mModule);
  }
  CDbgHelp(const CDbgHelp&) = delete;
  CDbgHelp& operator=(const CDbgHelp&) = delete;

  HMODULE mModule = nullptr;
  TSymInitialize mSymInitialize = nullptr;
  TSymCleanup mSymCleanup = nullptr;
  TSymGetModuleBase64 mSymGetModuleBase64 = nullptr;
  TSymGetSymFromAddr64 mSymGetSymFromAddr64 = nullptr;
  TSymGetLineFromAddr64 mSymGetLineFromAddr64 = nullptr;
  bool mInitialized = false;
};

// The local static is built by the first caller, and a thread arriving meanwhile waits for it to
// finish.
const CDbgHelp& dbgHelp() {
  static const CDbgHelp sDbgHelp;
  return sDbgHelp;
}

// The room includes the terminator and must be at least 1: with 250, at most 249 characters are
// copied and the zero lands at index 249 or earlier. A null source leaves the target as it was.
void copyTruncated(char* target, size_t room, const char* source) {
  if (source == nullptr) return;
  const size_t length = strnlen(source, room - 1);
  std::memcpy(target, source, length);
  target[length] = 0;
}

// The diagnostics above the platform layer find call stacks through this.
[[maybe_unused]] const bool sCallStackManagerInstalled = [] {
  // Static storage keeps the installed pointer valid after the lambda returns.
  static const CCallStackManagerWindows sManager;
  CDiagnosticsManager::installCallStackManager(&sManager);
  return true;
}();

}  // namespace

TStatus CCallStackManagerWindows::saveCallStackOfCurrentThreadContext(void** frames,
                                                                      unsigned framesToSkip,
                                                                      unsigned maxFrames,
                                                                      unsigned& count) const {
  count = 0;
  if (frames == nullptr || maxFrames == 0) return StatusInvalidArgument;
  count = RtlCaptureStackBackTrace(static_cast<DWORD>(framesToSkip), static_cast<DWORD>(maxFrames),
                                   frames, nullptr);
  return StatusOk;
}

TStatus CCallStackManagerWindows::getFrameInformation(void* address, SFrameInfo& info) const {
  // The whole record is reset before the first possible failure, so a caller can read it whatever
  // the status.
  info.mAddress = address;
  info.mModulePath[0] = 0;
  info.mFilePath[0] = 0;
  info.mFunctionName[0] = 0;
  info.mLine = 0;
  if (address == nullptr) return StatusInvalidArgument;
  const CDbgHelp& help = dbgHelp();
  if (!help.mInitialized || help.mSymGetModuleBase64 == nullptr) return StatusUnknownError;
  HANDLE process = GetCurrentProcess();
  const DWORD64 at = reinterpret_cast<DWORD64>(address);
  const DWORD64 base = help.mSymGetModuleBase64(process, at);
  if (base == 0) return StatusUnknownError;
  // A module's handle is its base address, which is why the base can be cast.
  if (GetModuleFileNameA(reinterpret_cast<HMODULE>(base), info.mModulePath,
                         sizeof(info.mModulePath)) == 0) {
    return StatusUnknownError;
  }
  alignas(8) unsigned char record[sSymbolRecordSize] = {};
  auto* symbol = reinterpret_cast<SDbgSymbol64*>(record);
  symbol->mSizeOfStruct = sSymbolRecordSize;
  symbol->mMaxNameLength = sSymbolMaxName;
  if (help.mSymGetSymFromAddr64 == nullptr ||
      !help.mSymGetSymFromAddr64(process, at, nullptr, symbol)) {
    return StatusUnknownError;
  }
  copyTruncated(info.mFunctionName, 250, symbol->mName);
  SDbgLine64 line{};
  line.mSizeOfStruct = sizeof(line);
  DWORD displacement = 0;
  // A module with symbols but no line data fails here with its path and function name already
  // filled in.
  if (help.mSymGetLineFromAddr64 == nullptr ||
      !help.mSymGetLineFromAddr64(process, at, &displacement, &line)) {
    return StatusUnknownError;
  }
  info.mLine = line.mLineNumber;
  copyTruncated(info.mFilePath, sizeof(info.mFilePath), line.mFileName);
  return StatusOk;
}

}  // namespace zq
