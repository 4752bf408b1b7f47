/*
 * Adds blocking and lookup helpers on top of node references: waiting for a command to finish, and
 * turning an enumeration's value into its entry's name. Failures come back as a status or, for
 * isEntryAvailable, as false.
 */
#include "zq/genicam/zq_genicam_client_node_ref.h"

#include <thread>

namespace zq {

EGenICamStatus CGenICamClientCommandRef::waitUntilDone(std::chrono::milliseconds limit,
                                                       std::chrono::milliseconds interval) const {
  if (mpNode == nullptr) return EGenICamStatus::NotImplemented;
  // The steady clock keeps the limit unaffected by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool done = false;
    const EGenICamStatus status = mpNode->isDone(done);
    if (isGenICamFailure(status)) return status;
    if (done) return EGenICamStatus::Success;
    // Tested after the poll, so even a limit of 0 asks the device once. The last sleep is not
    // shortened, so the wait can exceed the limit by about one interval.
    if (std::chrono::steady_clock::now() >= deadline) return EGenICamStatus::Busy;
    // Never back to back: the device needs the time, the link does not need the load.
    std::this_thread::sleep_for(interval.count() > 0 ? interval : sDonePollInterval);
  }
}

EGenICamStatus CGenICamClientCommandRef::executeAndWait(std::chrono::milliseconds limit) {
  const EGenICamStatus status = execute();
  if (isGenICamFailure(status)) return status;
  return waitUntilDone(limit);
}

EGenICamStatus CGenICamClientRawEnumerationRef::getStringValue(std::string& name) const {
  // Cleared first, so each failure leaves an empty name.
  name.clear();
  long long value = 0;
  const EGenICamStatus status = getIntValue(value);
  if (isGenICamFailure(status)) return status;
  const IGenICamEnumEntry* entry = mpNode->getEntry(value);
  if (entry == nullptr) return EGenICamStatus::Error;
  name = entry->getSymbolic();
  return EGenICamStatus::Success;
}

bool CGenICamClientRawEnumerationRef::isEntryAvailable(std::string_view name) const {
  IGenICamEnumEntry* entry = nullptr;
  if (isGenICamFailure(getEntryByName(name, entry)) || entry == nullptr) return false;
  const IGenICamNode* node = entry->asNode();
  return node != nullptr && node->isAvailable();
}

}  // namespace zq
