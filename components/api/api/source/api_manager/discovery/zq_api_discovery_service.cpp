/*
 * Keeps one discovery interface per local IPv4 address and passes what they find to the host,
 * either through its callback or as a list it asks for. Addresses arrive by two paths, the listing
 * made at start and the change notifier, and both end in addIpInterface, which ignores an address
 * it already holds. Records flow back through onNewSensorDetected and onSensorDisappeared, which
 * drop everything once closing has begun or while no callback is set. The interface list and the
 * callback have separate locks, and interfaces are destroyed only after they have left the list
 * and its lock is released.
 */
#include "api_manager/discovery/zq_api_discovery_service.h"

#include <algorithm>
#include <utility>

#include "api_manager/discovery/zq_api_discovery_service_network_interface.h"
#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/network/zq_network_manager.h"

namespace zq {

namespace {

// Wraps an address so that the logger prints it as dotted text instead of a plain number. The
// highest byte comes first, so 0xC0A80001 prints as 192.168.0.1.
struct SDottedAddress {
  uint32_t mAddress;
};

CLogStream& operator<<(CLogStream& stream, const SDottedAddress& address) {
  return stream << ((address.mAddress >> 24) & 0xFF) << '.' << ((address.mAddress >> 16) & 0xFF)
                << '.' << ((address.mAddress >> 8) & 0xFF) << '.' << (address.mAddress & 0xFF);
}

}  // namespace

CApiDiscoveryService::CApiDiscoveryService(const IClock* clock, CWorkQueue* workQueue)
    : mLogger(getLogger(getLoggerNamespace())), mClock(clock), mWorkQueue(workQueue) {}

CApiDiscoveryService::~CApiDiscoveryService() { deinitialize(); }

const std::string& CApiDiscoveryService::getLoggerNamespace() {
  // Built on the first call, so the name does not depend on the order in which static objects are
  // initialised.
  static const std::string sNamespace = CApiManager::getLoggerNamespace() + ".DiscoveryService";
  return sNamespace;
}

const IClock& CApiDiscoveryService::getClock() const {
  return mClock != nullptr ? *mClock : getPlatformClock();
}

// Returns StatusWrongState without a network manager and the failing status when the listing
// fails. In the latter case the notifier stays registered until deinitialize.
int CApiDiscoveryService::initialize() {
  ANetworkManager* network = getPlatformNetworkManager();
  if (network == nullptr) return StatusWrongState;
  {
    CMutexGuard<CRecursiveMutex> guard(mInterfaceMutex);
    mInterfaces.reserve(8);
  }
  // Not under the list lock: the notifier calls back under its own lock and then takes it.
  mNotifier = network->getIpInterfaceChangeNotifier();
  // Registered before the addresses are listed, so one that appears in between is not missed. If
  // it arrives by both paths, the second add finds it and does nothing.
  if (mNotifier != nullptr) mNotifier->registerCallback(&onIpInterfaceChanged, this);
  std::vector<SNetworkInterfaceInfo> interfaces;
  const TStatus result = network->getIPv4Interfaces(interfaces);
  if (ZQ_FAILED(result)) return result;
  for (const SNetworkInterfaceInfo& info : interfaces) {
    // The status is dropped on purpose: one address that cannot be used must not stop discovery on
    // the others.
    static_cast<void>(addIpInterface(info.mIpAddress, info.mSubnetMask));
  }
  return result;
}

void CApiDiscoveryService::deinitialize() {
  // Set before anything is torn down, so that reports raised by tasks still running during the
  // teardown are dropped.
  mClosing.store(true, std::memory_order_release);
  std::vector<std::unique_ptr<CApiDiscoveryServiceNetworkInterface>> interfaces;
  // Done before the list is emptied, so that an address change does not put a new interface into
  // it afterwards.
  if (mNotifier != nullptr) mNotifier->unregisterCallback(&onIpInterfaceChanged);
  mNotifier = nullptr;
  {
    CMutexGuard<CRecursiveMutex> guard(mInterfaceMutex);
    // The member is left empty, so a second call, such as the destructor's after an explicit one,
    // has nothing left to destroy.
    interfaces.swap(mInterfaces);
  }
  // Outside the list lock: a task still running may be inside the host's callback, which may
  // ask for a list.
  interfaces.clear();
}

int CApiDiscoveryService::setPorts(const unsigned short* ports, unsigned int count) {
  CMutexGuard<CRecursiveMutex> guard(mInterfaceMutex);
  // Kept for interfaces created later, so that an address change does not lose the sensors on
  // the configured ports.
  mPorts.assign(ports, ports + count);
  for (const auto& networkInterface : mInterfaces) networkInterface->setPorts(mPorts);
  return 0;
}

void CApiDiscoveryService::setCallback(DiscoveryCallback callback, void* userData) {
  bool changed = false;
  {
    CMutexGuard<CRecursiveMutex> guard(mCallbackMutex);
    // Only a different, non-null callback triggers a replay. Setting the same one again just
    // updates the user data, but clearing it to null and then setting it again counts as a change.
    changed = callback != nullptr && callback != mCallback;
    // Makes earlier announcements stale. The counter starts at 1, so the first callback gets 2; a
    // record marked with 2 is announced again once another callback raises it to 3.
    if (changed) ++mCallbackGeneration;
    mCallback = callback;
    mUserData = userData;
  }
  if (!changed) return;
  CMutexGuard<CRecursiveMutex> guard(mInterfaceMutex);
  for (const auto& networkInterface : mInterfaces) {
    networkInterface->sendNotificationAboutAllDetectedSensor();
  }
}

void CApiDiscoveryService::getDetectedSensorList(const SApiDetectedSensorList*& list) {
  list = nullptr;
  // Owned here until it is complete: if copying throws, the partial list is freed and the caller
  // still sees null.
  auto created = std::make_unique<SApiDetectedSensorList>();
  {
    CMutexGuard<CRecursiveMutex> guard(mInterfaceMutex);
    for (const auto& networkInterface : mInterfaces) {
      networkInterface->copyDetectedSensorsTo(*created);
    }
  }
  list = created.release();
}

int CApiDiscoveryService::addIpInterface(uint32_t address, uint32_t subnetMask) {
  bool found = false;
  int status = 0;
  {
    // Held from the search to the insertion, so two adds of one address cannot both succeed, and
    // setPorts cannot change the ports between creation and insertion.
    CMutexGuard<CRecursiveMutex> guard(mInterfaceMutex);
    found = std::any_of(mInterfaces.begin(), mInterfaces.end(),
                        [address](const auto& known) { return known->getAddress() == address; });
    if (!found) {
      auto created = std::make_unique<CApiDiscoveryServiceNetworkInterface>(*this, address,
                                                                            subnetMask, mPorts);
      status = created->initialize();
      // An interface that failed to initialise is destroyed at the end of this block and never
      // enters the list. An address already known returns 0 and keeps its first subnet mask.
      if (status >= 0) mInterfaces.push_back(std::move(created));
    }
  }
  ZQ_LOG_INFO(mLogger) << "Add ip address: " << SDottedAddress{address} << ", hasFound: " << found
                       << ", statusCode: " << status;
  return status;
}

void CApiDiscoveryService::deleteIpInterface(uint32_t address) {
  std::unique_ptr<CApiDiscoveryServiceNetworkInterface> removed;
  {
    CMutexGuard<CRecursiveMutex> guard(mInterfaceMutex);
    auto position =
        std::find_if(mInterfaces.begin(), mInterfaces.end(),
                     [address](const auto& known) { return known->getAddress() == address; });
    if (position != mInterfaces.end()) {
      // Ownership moves out before the erase, which would otherwise destroy the interface under
      // the lock and before its records are reported.
      removed = std::move(*position);
      mInterfaces.erase(position);
    }
  }
  // The disappeared events go out without the list lock: the host's callback may take a list.
  if (removed) {
    removed->deinitialize();
    removed->onInterfaceRemoved();
  }
  ZQ_LOG_INFO(mLogger) << "Delete ip address: " << SDottedAddress{address};
}

void CApiDiscoveryService::onIpInterfaceChanged(
    AIpInterfaceChangeNotifier::EChangeType type,
    const AIpInterfaceChangeNotifier::SIpAddressInfo& info, void* context) {
  // The context is the service pointer that initialize registered.
  auto* service = static_cast<CApiDiscoveryService*>(context);
  if (type == AIpInterfaceChangeNotifier::Added) {
    static_cast<void>(service->addIpInterface(info.mIpAddress, info.mSubnetMask));
  } else if (type == AIpInterfaceChangeNotifier::Removed) {
    service->deleteIpInterface(info.mIpAddress);
  }
}

void CApiDiscoveryService::onNewSensorDetected(CApiDiscoveryServiceNetworkInterface& source,
                                               const SApiDetectedSensor& sensor) {
  if (mClosing.load(std::memory_order_acquire)) return;
  CMutexGuard<CRecursiveMutex> guard(mCallbackMutex);
  // Tested before the record is marked, so a record found while no callback is set still counts as
  // new for the next one.
  if (mCallback == nullptr) return;
  // The mark and the call share one hold of the callback lock, so the generation cannot move on
  // between them through another thread.
  if (!source.markAnnounced(sensor, mCallbackGeneration)) return;
  CApiManagerGuard::CCallbackScope scope;
  mCallback(DiscoveryEventType_NewSensorDetected, &sensor, mUserData);
}

// Needs no generation mark, unlike a new sensor: each call is passed on as it comes.
void CApiDiscoveryService::onSensorDisappeared(const SApiDetectedSensor& sensor) {
  notify(DiscoveryEventType_SensorDisappeared, sensor);
}

void CApiDiscoveryService::notify(DiscoveryEventType event, const SApiDetectedSensor& sensor) {
  if (mClosing.load(std::memory_order_acquire)) return;
  CMutexGuard<CRecursiveMutex> guard(mCallbackMutex);
  if (mCallback == nullptr) return;
  CApiManagerGuard::CCallbackScope scope;
  mCallback(event, &sensor, mUserData);
}

}  // namespace zq
