/*
 * Names threads, pins them to processors and counts the processors through pthread and glibc
 * calls. Both naming methods meet in setThreadNameInternal(), which records the name in the
 * program before giving it to the system.
 */
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"

#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>

namespace zq {

void CConcurrencyManagerLinux::setThreadName(std::thread& thread, const std::string& name) {
  setThreadNameInternal(static_cast<unsigned long>(thread.native_handle()), thread.get_id(), name);
}

void CConcurrencyManagerLinux::setCurrentThreadName(const std::string& name) {
  setThreadNameInternal(static_cast<unsigned long>(pthread_self()), std::this_thread::get_id(),
                        name);
}

int CConcurrencyManagerLinux::setThreadNameInternal(unsigned long handle, std::thread::id id,
                                                    const std::string& name) {
  // The registry gets the full name first. Linux takes at most 15 characters and refuses a longer
  // name, which then exists in the registry alone.
  registerThreadName(id, name);
  return pthread_setname_np(static_cast<pthread_t>(handle), name.c_str());
}

// Bit n allows processor n, so mask 5 allows 0 and 2. A handle of 0 means the calling thread.
void CConcurrencyManagerLinux::setThreadAffinityMask(unsigned mask, unsigned long threadHandle) {
  cpu_set_t* set = CPU_ALLOC(32);
  if (set == nullptr) return;
  const size_t size = CPU_ALLOC_SIZE(32);
  CPU_ZERO_S(size, set);
  for (unsigned cpu = 0; cpu < 32; ++cpu) {
    if ((mask >> cpu) & 1u) CPU_SET_S(cpu, size, set);
  }
  const pthread_t thread =
      threadHandle != 0 ? static_cast<pthread_t>(threadHandle) : pthread_self();
  pthread_setaffinity_np(thread, size, set);
  CPU_FREE(set);
}

unsigned CConcurrencyManagerLinux::getNumberOfProcessors() const {
  const int count = get_nprocs();
  return count < 0 ? 0u : static_cast<unsigned>(count);
}

}  // namespace zq
