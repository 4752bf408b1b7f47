#include "concurrency/zq_concurrency_manager.h"

#include <algorithm>

namespace zq {

AConcurrencyManager::~AConcurrencyManager() { mWorkQueue.reset(); }

bool AConcurrencyManager::initialize(unsigned requestedWorkers) {
  unsigned count = requestedWorkers != 0 ? requestedWorkers : getNumberOfProcessors();
  count = std::min(std::max(count, sMinWorkers), sMaxWorkers);
  mWorkQueue = std::make_unique<CWorkQueue>(count, 0);
  if (!mWorkQueue->initialize()) {
    mWorkQueue.reset();
    return false;
  }
  return true;
}

void AConcurrencyManager::registerThreadName(std::thread::id /*id*/, const std::string& /*name*/) {
  // Log lines show thread names once the log manager keeps them.
}

}  // namespace zq
