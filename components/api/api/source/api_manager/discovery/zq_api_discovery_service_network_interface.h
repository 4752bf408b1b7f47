#pragma once
// Discovery on one local IPv4 address: a broadcast socket bound to it and a "Discovery" task
// that broadcasts DISCOVERY once a second on every configured port, reads the acknowledgements,
// keeps one record per answering sensor and ages the records out after 2 s.
// Thread-safe: the port list and the detected list have their own locks; the task runs on one
// worker at a time; the selector thread only sets flags and fires the task. The host's callback
// is called from the task without any lock of this class held.

#include <atomic>
#include <memory>
#include <vector>

#include "api_manager/discovery/zq_api_discovery_service.h"
#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/zq_ip_end_point.h"

namespace zq {

class CApiDiscoveryServiceNetworkInterface {
 public:
  static constexpr CTimespan sDiscoveryInterval{1, 0};
  static constexpr CTimespan sMaxElapsedTimeSinceLastResponse{2, 0};
  static constexpr unsigned sMaxReadOneTime = 16;
  static constexpr unsigned sReadBufferCapacity = sGEVControlChannelPacketSize;
  static constexpr uint16_t sRequestId = 1;

  CApiDiscoveryServiceNetworkInterface(CApiDiscoveryService& service, uint32_t address,
                                       uint32_t subnetMask, const std::vector<uint16_t>& ports);
  ~CApiDiscoveryServiceNetworkInterface();
  CApiDiscoveryServiceNetworkInterface(const CApiDiscoveryServiceNetworkInterface&) = delete;
  CApiDiscoveryServiceNetworkInterface& operator=(const CApiDiscoveryServiceNetworkInterface&) =
      delete;

  static const std::string& getLoggerNamespace();

  // Socket, selector registration, task: 0 or the first failing step's code.
  ZQ_NODISCARD int initialize();
  // Stops listening and the task (waiting for a run in progress), closes the socket.
  void deinitialize();

  uint32_t getAddress() const { return mLocalEndPoint.mIpAddress; }
  uint32_t getBroadcastAddress() const { return mBroadcastAddress; }
  void setPorts(const std::vector<uint16_t>& ports);
  void copyDetectedSensorsTo(SApiDetectedSensorList& list) const;
  // The task reports every record it holds as new, soon.
  void sendNotificationAboutAllDetectedSensor();
  // True once for a held record and a callback generation: it is to be reported as new now.
  bool markAnnounced(const SApiDetectedSensor& sensor, uint64_t generation);
  // After deinitialize(): reports every record as disappeared, in list order.
  void onInterfaceRemoved();

  // The record of an acceptable DISCOVERY_ACK datagram answering our request, else false.
  static bool parseAnswer(const unsigned char* data, unsigned length, const CIpEndPoint& source,
                          const CTimestamp& time, SApiDetectedSensor& sensor);

 private:
  class CTask : public AEventTask {
   public:
    explicit CTask(CApiDiscoveryServiceNetworkInterface& owner);
    ~CTask() override { stop(); }
    void getStartTimestamp(CTimestamp& timestamp) const override;
    void onProcess() override;

    static constexpr const char* sTaskName = "Discovery";

   private:
    CApiDiscoveryServiceNetworkInterface& mOwner;
  };

  void getNextProcessTimestamp(CTimestamp& timestamp) const;
  void process();
  void broadcastDiscovery();
  void readFromSocket();
  void onDetected(const SApiDetectedSensor& sensor);
  void findUnresponsiveDetectedSensors();
  void notifyAboutAllDetectedSensors();
  void onSocketSelected(unsigned events);

  CApiDiscoveryService& mService;
  const CIpEndPoint mLocalEndPoint;
  [[maybe_unused]] const uint32_t mSubnetMask;
  const uint32_t mBroadcastAddress;
  CLogger* mLogger;
  const IClock& mClock;
  // Written by the task, read by whoever fires it.
  CAtomicTimestamp mNextBroadcast;
  CMutex mPortMutex;
  std::vector<uint16_t> mPorts;  // guarded by mPortMutex
  unsigned char mDiscoveryCommand[sGEVPacketHeaderSize] = {};
  std::unique_ptr<ASocket> mSocket;
  std::atomic<bool> mDataPending{false};
  std::atomic<bool> mReannounce{false};
  std::atomic<bool> mListening{false};
  std::unique_ptr<CTask> mTask;
  unsigned char mReadBuffer[sReadBufferCapacity] = {};  // task only
  mutable CRecursiveMutex mDetectedMutex;
  std::vector<SApiDetectedSensor> mDetected;  // guarded by mDetectedMutex
  // The callback generation each record was last reported new to, by index.
  std::vector<uint64_t> mAnnounced;         // guarded by mDetectedMutex
  std::vector<SApiDetectedSensor> mEvents;  // task only, then onInterfaceRemoved
};

}  // namespace zq
