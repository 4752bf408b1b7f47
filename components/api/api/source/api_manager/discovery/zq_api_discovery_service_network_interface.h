#pragma once
// Discovery on one local IPv4 address: a broadcast socket bound to it and a "Discovery" task
// that broadcasts DISCOVERY once a second on every configured port, reads the acknowledgements,
// keeps one record per answering sensor and ages the records out after 2 s.
// Thread-safe: the port list and the detected list have their own locks; the task runs on one
// worker at a time; the selector thread only sets flags and fires the task. The host's callback
// is called from the task without any lock of this class held.
// Trust: anyone on the network hears the broadcast and may answer it; only answers to the
// latest request count, records are capped per source address and in all, and are found by key
// so that a flood costs no scan and holds the detected lock only briefly.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <unordered_map>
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
  // Records kept per answering address (a host answering for several sensors, several ports)
  // and on the interface in all; answers beyond them make no record.
  static constexpr unsigned sMaxRecordsPerAddress = 16;
  static constexpr unsigned sMaxRecords = 256;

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

  // The record of an acceptable DISCOVERY_ACK datagram answering request requestId, else false.
  static bool parseAnswer(const unsigned char* data, unsigned length, uint16_t requestId,
                          const CIpEndPoint& source, const CTimestamp& time,
                          SApiDetectedSensor& sensor);
  // One received datagram: a record made or refreshed when it answers the latest request.
  // Task only (or a test's thread while there is no task).
  void processReceivedData(const unsigned char* data, unsigned length, const CIpEndPoint& source);
  // The id the latest broadcast carried; 0 before the first one.
  uint16_t getRequestId() const { return mRequestId.load(std::memory_order_acquire); }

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

  // Address, port and the serial number in lower case, zero after its end.
  struct SRecordKey {
    std::array<char, 24> mBytes{};
    bool operator==(const SRecordKey& other) const { return mBytes == other.mBytes; }
  };
  struct SRecordKeyHash {
    size_t operator()(const SRecordKey& key) const;
  };
  struct SRecord {
    SApiDetectedSensor mSensor;
    // The callback generation it was last reported new to.
    uint64_t mAnnounced = 0;
  };
  static SRecordKey makeKey(const SApiDetectedSensor& sensor);

  void getNextProcessTimestamp(CTimestamp& timestamp) const;
  void process();
  void broadcastDiscovery();
  void readFromSocket();
  void onDetected(const SApiDetectedSensor& sensor);
  // Under mDetectedMutex, after records were erased.
  void rebuildIndex();
  void findUnresponsiveDetectedSensors();
  void notifyAboutAllDetectedSensors();
  void onSocketSelected(unsigned events);

  CApiDiscoveryService& mService;
  const CIpEndPoint mLocalEndPoint;
  [[maybe_unused]] const uint32_t mSubnetMask;
  const uint32_t mBroadcastAddress;
  CLogger* mLogger;
  const IClock& mClock;
  CWorkQueue* const mWorkQueue;
  // Written by the task, read by whoever fires it.
  CAtomicTimestamp mNextBroadcast;
  CMutex mPortMutex;
  std::vector<uint16_t> mPorts;                                // guarded by mPortMutex
  unsigned char mDiscoveryCommand[sGEVPacketHeaderSize] = {};  // task only
  // Written by the task before each broadcast; never 0.
  std::atomic<uint16_t> mRequestId{0};
  bool mRefusalLogged = false;  // task only
  std::unique_ptr<ASocket> mSocket;
  std::atomic<bool> mDataPending{false};
  std::atomic<bool> mReannounce{false};
  std::atomic<bool> mListening{false};
  std::unique_ptr<CTask> mTask;
  unsigned char mReadBuffer[sReadBufferCapacity] = {};  // task only
  mutable CRecursiveMutex mDetectedMutex;
  // In order of first answer; the index gives a key's position, the count a source's records.
  std::vector<SRecord> mDetected;                                 // guarded by mDetectedMutex
  std::unordered_map<SRecordKey, size_t, SRecordKeyHash> mIndex;  // guarded by mDetectedMutex
  std::unordered_map<uint32_t, unsigned> mRecordsPerAddress;      // guarded by mDetectedMutex
  std::vector<SApiDetectedSensor> mEvents;  // task only, then onInterfaceRemoved
};

}  // namespace zq
