/*
 * Hands the base time manager a Linux clock to own.
 */
#include "time/zq_time_manager_linux.h"

#include <memory>

#include "time/zq_clock_linux.h"

namespace zq {

CTimeManagerLinux::CTimeManagerLinux() : CTimeManager(std::make_unique<CClockLinux>()) {}

}  // namespace zq
