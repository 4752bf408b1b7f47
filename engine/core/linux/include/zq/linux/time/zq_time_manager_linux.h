#pragma once
// The Linux time manager: owns a CClockLinux. Thread-safe after construction.

#include "zq/base/time/zq_time_manager.h"

namespace zq {

class CTimeManagerLinux : public CTimeManager {
 public:
  CTimeManagerLinux();
};

}  // namespace zq
