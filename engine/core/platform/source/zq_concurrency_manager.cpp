/*
 * Owns the work queue and settles its number of workers; thread names are passed on to the log
 * manager, if there is one.
 */
#include "zq/platform/zq_concurrency_manager.h"

#include <algorithm>

#include "zq/log/zq_log_manager.h"

namespace zq {

AConcurrencyManager::~AConcurrencyManager() { mWorkQueue.reset(); }

bool AConcurrencyManager::initialize(unsigned requestedWorkers) {
  // 0 asks for one worker per processor; either way the count ends between sMinWorkers and
  // sMaxWorkers.
  unsigned count = requestedWorkers != 0 ? requestedWorkers : getNumberOfProcessors();
  count = std::min(std::max(count, sMinWorkers), sMaxWorkers);
  mWorkQueue = std::make_unique<CWorkQueue>(count, 0);
  if (!mWorkQueue->initialize()) {
    mWorkQueue.reset();
    return false;
  }
  return true;
}

void AConcurrencyManager::registerThreadName(std::thread::id id, const std::string& name) {
  CLogManager* logManager = CLogManager::getInstance();
  if (logManager != nullptr) logManager->setThreadName(id, name);
}

}  // namespace zq
