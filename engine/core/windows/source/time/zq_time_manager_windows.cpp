/*
 * Builds the time manager around a CClockWindows on the system source.
 */
#include "zq/windows/time/zq_time_manager_windows.h"

#include <memory>

#include "zq/windows/time/zq_clock_windows.h"

namespace zq {

CTimeManagerWindows::CTimeManagerWindows() : CTimeManager(std::make_unique<CClockWindows>()) {}

}  // namespace zq
