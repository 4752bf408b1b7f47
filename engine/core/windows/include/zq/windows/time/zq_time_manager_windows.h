#pragma once
// The Windows time manager: owns a CClockWindows. Thread-safe after construction.

#include "zq/base/time/zq_time_manager.h"

namespace zq {

class CTimeManagerWindows : public CTimeManager {
 public:
  CTimeManagerWindows();
};

}  // namespace zq
