/*
 * Supplies the shared time manager with the Linux clock at construction.
 */
#include "zq/linux/time/zq_time_manager_linux.h"

#include <memory>

#include "zq/linux/time/zq_clock_linux.h"

namespace zq {

CTimeManagerLinux::CTimeManagerLinux() : CTimeManager(std::make_unique<CClockLinux>()) {}

}  // namespace zq
