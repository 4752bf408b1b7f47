#pragma once
// Finds sensors on the local IPv4 networks: one discovery network interface per local address,
// following the machine's address changes, and reports them to the host's discovery callback
// and through detected-sensor lists. Thread-safe: the interface list (and the port list kept
// for interfaces created later) is guarded by its recursive lock, the callback by its own; the
// host's callback runs under the callback lock only, so it may call every discovery export.
// Trust: any host on a local network can answer discovery; a record is what it claimed.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "zq/base/time/zq_clock.h"
#include "zq/base/time/zq_timestamp.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_ip_interface_change_notifier.h"
#include "zq_api.h"

// A snapshot the host owns until it hands it back to the library.
struct SApiDetectedSensorList {
  std::vector<SApiDetectedSensor> mSensors;
};

namespace zq {

// Records are filled from CTimestamp values.
static_assert(sizeof(SApiDetectedSensor::lastAnswerTime) == sizeof(CTimestamp),
              "answer time differs from the time stamp");

class CApiDiscoveryServiceNetworkInterface;
class CWorkQueue;

class CApiDiscoveryService {
 public:
  static constexpr uint16_t sDefaultPort = 40;

  // The clock that times broadcasts and ageing and the queue that runs the interfaces' tasks;
  // null means the platform's. A queue given must run on that clock (tests: a manual one).
  explicit CApiDiscoveryService(const IClock* clock = nullptr, CWorkQueue* workQueue = nullptr);
  ~CApiDiscoveryService();
  CApiDiscoveryService(const CApiDiscoveryService&) = delete;
  CApiDiscoveryService& operator=(const CApiDiscoveryService&) = delete;

  // "KorvaneApi.DiscoveryService".
  static const std::string& getLoggerNamespace();

  // Follows address changes and creates one interface per local IPv4 address; negative when
  // the local interfaces cannot be listed (a single interface that fails is left out).
  ZQ_NODISCARD int initialize();
  // Stops following address changes and destroys every interface without reporting anything.
  void deinitialize();
  // Every interface, and every one created later, broadcasts to these ports. 0.
  ZQ_NODISCARD int setPorts(const unsigned short* ports, unsigned int count);
  // A new callback is told of every record already held, as new.
  void setCallback(DiscoveryCallback callback, void* userData);
  // list is null first, then a new list the caller owns; bad_alloc propagates.
  void getDetectedSensorList(const SApiDetectedSensorList*& list);

  // Address changes (host order); the removal reports the interface's records as disappeared.
  ZQ_NODISCARD int addIpInterface(uint32_t address, uint32_t subnetMask);
  void deleteIpInterface(uint32_t address);

  // A record of that interface is reported new once per callback: a record found while a new
  // callback is being set is not reported twice.
  void onNewSensorDetected(CApiDiscoveryServiceNetworkInterface& source,
                           const SApiDetectedSensor& sensor);
  void onSensorDisappeared(const SApiDetectedSensor& sensor);

  const IClock& getClock() const;
  CWorkQueue* getWorkQueue() const { return mWorkQueue; }

 private:
  static void onIpInterfaceChanged(AIpInterfaceChangeNotifier::EChangeType type,
                                   const AIpInterfaceChangeNotifier::SIpAddressInfo& info,
                                   void* context);
  void notify(DiscoveryEventType event, const SApiDetectedSensor& sensor);

  CLogger* mLogger;
  const IClock* const mClock;
  CWorkQueue* const mWorkQueue;
  CRecursiveMutex mInterfaceMutex;
  std::vector<std::unique_ptr<CApiDiscoveryServiceNetworkInterface>>
      mInterfaces;                                  // guarded by mInterfaceMutex
  std::vector<uint16_t> mPorts{sDefaultPort};       // guarded by mInterfaceMutex
  AIpInterfaceChangeNotifier* mNotifier = nullptr;  // guarded by mInterfaceMutex
  // Set once deinitialisation began: nothing is reported any more.
  std::atomic<bool> mClosing{false};
  CRecursiveMutex mCallbackMutex;
  DiscoveryCallback mCallback = nullptr;  // guarded by mCallbackMutex
  void* mUserData = nullptr;              // guarded by mCallbackMutex
  uint64_t mCallbackGeneration = 1;       // guarded by mCallbackMutex
};

}  // namespace zq
