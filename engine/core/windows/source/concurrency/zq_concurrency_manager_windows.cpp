#include "zq/windows/concurrency/zq_concurrency_manager_windows.h"

#include <pthread.h>

#include "zq_windows_system.h"

namespace zq {

namespace {

// The debugger's thread-naming exception and its record.
constexpr DWORD sThreadNameException = 0x406D1388;

#pragma pack(push, 8)
struct SThreadNameInfo {
  DWORD mType;
  LPCSTR mName;
  DWORD mThreadId;
  DWORD mFlags;
};
#pragma pack(pop)

// mingw has no structured exception guard: a vectored handler swallows the naming exception
// once a debugger (which sees it first) has let it pass.
LONG WINAPI swallowThreadName(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode == sThreadNameException) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void announceThreadName(DWORD threadId, const std::string& name) {
  // Without a debugger nobody listens.
  if (!IsDebuggerPresent()) return;
  static const PVOID sHandler = AddVectoredExceptionHandler(1, &swallowThreadName);
  if (sHandler == nullptr) return;
  SThreadNameInfo info{0x1000, name.c_str(), threadId, 0};
  RaiseException(sThreadNameException, 0, sizeof(info) / sizeof(ULONG_PTR),
                 reinterpret_cast<const ULONG_PTR*>(&info));
}

}  // namespace

void CConcurrencyManagerWindows::setThreadNameInternal(void* handle, std::thread::id id,
                                                       const std::string& name) {
  registerThreadName(id, name);
  if (name.empty()) return;
  announceThreadName(GetThreadId(static_cast<HANDLE>(handle)), name);
}

void CConcurrencyManagerWindows::setThreadName(std::thread& thread, const std::string& name) {
  if (!thread.joinable()) return;
  // winpthread's native handle is its own; the system's handle sits behind it.
  HANDLE handle = pthread_gethandle(thread.native_handle());
  setThreadNameInternal(handle, thread.get_id(), name);
}

void CConcurrencyManagerWindows::setCurrentThreadName(const std::string& name) {
  setThreadNameInternal(GetCurrentThread(), std::this_thread::get_id(), name);
}

void CConcurrencyManagerWindows::setThreadAffinityMask(unsigned mask, unsigned long threadHandle) {
  // A thread handle of 0 names the calling thread; handles fit the parameter's width on the
  // 64-bit build only as values the caller got from this layer.
  HANDLE handle = threadHandle == 0
                      ? GetCurrentThread()
                      : reinterpret_cast<HANDLE>(static_cast<uintptr_t>(threadHandle));
  SetThreadAffinityMask(handle, mask);
}

unsigned CConcurrencyManagerWindows::getNumberOfProcessors() const {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace zq
