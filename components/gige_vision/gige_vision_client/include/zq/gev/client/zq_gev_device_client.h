#pragma once
// The host side of one GigE Vision device: takes control of it over GVCP,
// keeps its heartbeat, and is the GenICam transport layer of its node map
// (register and memory reads and writes in pieces of at most 536 bytes).
// Threading: the transport operations may be called from any thread except
// the control channel's task (the blocking forms wait for a completion that
// task delivers); asynchronous completions run on that task, or on the
// caller before the call returns when the answer is known at once. The
// connection steps (establishConnection, dropConnection, sendHeartbeat) run
// on one thread at a time, the connection thread.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_thread.h"
#include "zq/genicam/zq_genicam_client_camera_description.h"
#include "zq/genicam/zq_genicam_client_node_ref.h"
#include "zq/genicam/zq_genicam_enums.h"
#include "zq/genicam/zq_genicam_transport_layer.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_base.h"
#include "zq/gev/channels/zq_gev_channel_environment.h"
#include "zq/gev/channels/zq_gev_request_consumer_message_channel.h"
#include "zq/gev/channels/zq_gev_request_producer_control_channel.h"
#include "zq/gev/channels/zq_gige_vision_status.h"
#include "zq/gev/client/stream_channel/zq_gev_stream_channel_device.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_ip_end_point.h"

namespace zq {

class CWorkQueue;
class CGEVTransmitterStreamChannelClient;
class IGevStreamListener;

class CGevDeviceClient : public IGenICamTransportLayer,
                         public CGEVRequestProducerControlChannel::IEventHandler,
                         public IGevStreamChannelDevice {
 public:
  enum class EState : int {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
    ConnectionLost = 4
  };

  // Told of established and dropped connections, on the connection thread.
  class IConnectionEventListener {
   public:
    virtual ~IConnectionEventListener() = default;
    // Negative refuses the connection; sSetUpRefused refuses it for good (the device answers
    // but cannot be used): the waiting connect answers at once instead of trying again.
    virtual int onConnected() = 0;
    // After every ended or failed attempt, also without onConnected.
    virtual int onDisconnected() = 0;
  };

  // One asynchronous memory read while it runs in pieces; each piece's
  // completion carries a copy forward.
  struct SReadMemInfo {
    unsigned mAddress = 0;
    unsigned mLength = 0;
    unsigned char* mBuffer = nullptr;
    unsigned mBytesDone = 0;
  };

  static constexpr const char* sLoggerName = "Gev.GevDeviceClient";
  // An attempt the device answered but that cannot succeed (a description that does not parse,
  // a listener that refuses what the device announces): tried no more for the waiting connect.
  static constexpr int sSetUpRefused = StatusNotSupported;
  static constexpr unsigned sDefaultHeartbeatTimeoutInMS = 3000;
  // The interval is a third of the time-out the device reads back, never shorter.
  static constexpr int64_t sMinHeartbeatIntervalMs = 100;
  static constexpr unsigned sControlChannelTimeoutInMS = 200;
  static constexpr unsigned sControlChannelRetryCount = 3;
  static constexpr unsigned sDefaultMessageChannelTimeoutInMS = 50;
  static constexpr unsigned sDefaultMessageChannelRetryCount = 3;
  static constexpr unsigned sMaxPieceSize =
      CGEVRequestProducerControlChannel::sMaxMemoryTransferSize;
  // GVCP capability bit 31: several operations in one READREG or WRITEREG.
  static constexpr unsigned sGvcpConcatenation = 0x00000001u;
  static constexpr unsigned sFirstUrlSize = 512;
  // Receivers a connection opens at most, each with its packet buffer.
  static constexpr unsigned sMaxStreamChannels = 4;
  // The largest description the client downloads.
  static constexpr unsigned sMaxDescriptionSize = 16u * 1024u * 1024u;

  // name: prefix of every channel and thread the client creates. The
  // environment's clock drives the heartbeat; its work queue runs the
  // receivers and the description parser, and the control channel's task
  // only when one is named (else that task has a worker of its own).
  CGevDeviceClient(CGEVRequestConsumerMessageChannel::IEventListener* eventListener,
                   IConnectionEventListener* connectionListener, const char* name,
                   const SGEVChannelEnvironment& environment = {});
  ~CGevDeviceClient() override;
  CGevDeviceClient(const CGevDeviceClient&) = delete;
  CGevDeviceClient& operator=(const CGevDeviceClient&) = delete;

  // 0, or the control channel's negative code.
  [[nodiscard]] TStatus initialize();

  // Transport layer: contents as raw device bytes; address and length are
  // taken as their low 32 bits.
  EGenICamStatus read(unsigned char* buffer, long long address, long long length,
                      const TProgressFunction& progress) override;
  void readAsync(unsigned char* buffer, long long address, long long length,
                 const TGenICamCompletion& completion) override;
  EGenICamStatus write(const unsigned char* buffer, long long address, long long length) override;
  // Only one aligned 4-byte register; anything else completes with 0x8002.
  void writeAsync(const unsigned char* buffer, long long address, long long length,
                  const TGenICamCompletion& completion) override;

  EGigEVisionStatus readReg(unsigned address, EGenICamEndianess byteOrder, unsigned& value,
                            bool acknowledge);
  EGigEVisionStatus writeReg(unsigned address, EGenICamEndianess byteOrder, unsigned value,
                             bool acknowledge);
  EGigEVisionStatus readMem(unsigned address, void* buffer, unsigned length, bool acknowledge);
  // One register of a run the client writes together.
  struct SRegisterWrite {
    unsigned mAddress;
    unsigned mValue;
    EGenICamEndianess mByteOrder;
  };
  // Writes the registers in order up to the first the device refuses, whose status it returns
  // (nothing after it is written), or Success: as many to a WRITEREG as one carries where the
  // GVCP capability read at the connection says the device takes several pairs
  // (concatenation), else one each. Acknowledged. The capability is the connection thread's:
  // called there, or while connected. written (when given) counts those that took effect.
  EGigEVisionStatus writeRegs(const SRegisterWrite* writes, unsigned count,
                              unsigned* written = nullptr);
  // The node map's register runs, as writeRegs.
  EGenICamStatus writeRegisters(const SGenICamRegisterWrite* writes, unsigned count,
                                unsigned& written) override;

  // Requests a connection and waits for it (time-out 0: no limit): 0, -4097
  // for 0.0.0.0:0, -4098 while a connection is requested already, -4103
  // when the time-out passed (after the running attempt has ended: it fails
  // at its first transaction past the time-out), sSetUpRefused at once when
  // an attempt the device answered was refused (no loss in between).
  [[nodiscard]] int connect(const CIpEndPoint& endPoint, const CTimespan& timeout);
  // Drops the connection and waits until it is done; always 0.
  int disconnect();
  EState getState() const { return mThread.getActualState(); }
  // Each control request's time-out (sControlChannelTimeoutInMS unless set), any thread; for
  // tests whose emulated device shares their process and a sanitizer's slowness.
  void setControlTimeout(unsigned milliseconds) { mControlChannel.setTimeout(milliseconds); }

  // Connection steps, on the connection thread.
  void setDeviceEndPoint(const CIpEndPoint& endPoint) { mDeviceEndPoint = endPoint; }
  [[nodiscard]] int establishConnection();
  int dropConnection();
  [[nodiscard]] int connectControlChannel(const CIpEndPoint& endPoint);
  int disconnectControlChannel();
  EGigEVisionStatus readDeviceCapabilities();
  EGigEVisionStatus setHeartbeatTimeout();
  EGigEVisionStatus readCameraDescriptionXml();
  // Opens the message channel when the device has exactly one with a
  // source port; a device without one connects without events.
  EGigEVisionStatus openMessageChannel();
  void closeMessageChannel();
  bool hasMessageChannel() const { return mMessageChannel != nullptr; }
  // One receiver, named name + "_gvsp" + n, for each of the device's first
  // stream channels that the host uses (see setStreamChannelCount).
  EGigEVisionStatus openStreamChannels();
  EGigEVisionStatus openStreamChannel(unsigned index);
  // The receiver's close, then SCPn = 0 (the write's status).
  EGigEVisionStatus closeStreamChannel(unsigned index);
  void closeStreamChannels();

  // Stream-channel access; pointers stay valid until the connection is dropped.
  unsigned getStreamChannelCount() const { return static_cast<unsigned>(mStreamChannels.size()); }
  CGEVStreamChannelBase* getStreamChannel(unsigned index) const;
  CGEVTransmitterStreamChannelClient* getTransmitterStreamChannel(unsigned index) const;
  // 0, or -4097 without a receiver at the index.
  int setStreamListener(unsigned index, IGevStreamListener* listener);
  // Packet buffer of each receiver opened from now on (default 50 MiB).
  void setReceiverPacketBufferSize(unsigned bytes) { mReceiverPacketBufferSize = bytes; }
  // Resend windows of each receiver opened from now on, this many times the
  // receiver's own (default 1).
  void setReceiverResendWindowFactor(unsigned factor) { mReceiverResendWindowFactor = factor; }
  // How many of the device's stream channels get a receiver from the next
  // connection on: the device decides how many it has, the host how many it
  // streams from (the sensor uses channel 0). Capped at sMaxStreamChannels.
  void setStreamChannelCount(unsigned count) {
    mStreamChannelsUsed = std::min(count, sMaxStreamChannels);
  }
  // Before arming; nothing happens without a receiver at the index.
  void setIsLeaderAndTrailerExpected(unsigned index, bool leader, bool trailer);
  // Before the start: the most a block of the receiver at the index holds, whatever
  // PayloadSize says (0 for no limit).
  void setPayloadSizeLimit(unsigned index, uint32_t bytes);

  // Acquisition through the command features: the receivers are armed and
  // started before the device, stopped after it; an abort always reaches
  // them. Each command is polled until the device reports it done, within
  // the reference's bound (a command that never clears fails).
  EGenICamStatus armAcquisition();
  EGenICamStatus startAcquisition();
  EGenICamStatus stopAcquisition();
  EGenICamStatus abortAcquisition();

  // What the receivers ask of the device (GenICam features and PACKETRESEND).
  TStatus checkStreamChannelFeatures() override;
  void selectStreamChannelAsync(unsigned channel, const TStatusCompletion& completion) override;
  void getPacketSizeMaxAsync(const TValueCompletion& completion) override;
  void getPacketSizeMinAsync(const TValueCompletion& completion) override;
  void setPacketSizeAsync(int64_t packetSize, const TStatusCompletion& completion) override;
  EGigEVisionStatus setPacketSize(int64_t packetSize) override;
  void setFireTestPacketAsync(bool value, const TStatusCompletion& completion) override;
  bool readPayloadSize(unsigned channel, uint64_t& payloadSize) override;
  bool hasTransferQueueCount() override;
  void readTransferQueueCurrentBlockCountAsync(unsigned channel,
                                               const TValueCompletion& completion) override;
  // Reads the control-channel privilege; a device that no longer grants it
  // is a lost connection. The connection thread sends one per interval
  // whatever other traffic there is: a device that restarted between two
  // requests answers every later one, and only this register shows the
  // control gone. Answered or failed, it moves the next heartbeat time.
  EGigEVisionStatus sendHeartbeat();
  void updateNextHeartbeatTimestamp();

  void packetResend(uint16_t channel, unsigned long long blockId, unsigned first,
                    unsigned last) override;

  // The first-URL text of 512 bytes: false when it has no terminating zero,
  // does not name an .xml description with an aligned address, or its
  // length is 0 or over sMaxDescriptionSize. The length is rounded up to 4.
  static bool parseFirstUrl(const unsigned char* text, size_t size, unsigned& address,
                            unsigned& length);

  // A reconnect after a loss reads the description again on the connection
  // thread, after onDisconnected: the owner keeps off it from then until
  // onConnected (or holds onDisconnected back while it still uses it).
  CGenICamClientCameraDescription& getCameraDescription() { return mCameraDescription; }
  CTimestamp getNextHeartbeatTimestamp() const { return mNextHeartbeat.load(); }
  int64_t getHeartbeatIntervalMs() const {
    return mHeartbeatIntervalMs.load(std::memory_order_relaxed);
  }
  unsigned getHeartbeatTimeout() const { return mHeartbeatTimeout.load(std::memory_order_relaxed); }
  unsigned getGvcpCapability() const { return mGvcpCapability; }
  unsigned getGvspCapability() const { return mGvspCapability; }
  bool isControlChannelConnected() const {
    return mControlChannelConnected.load(std::memory_order_acquire);
  }
  const CIpEndPoint& getLocalEndPoint() const { return mLocalEndPoint; }
  const std::string& getName() const { return mName; }

  // Set when a request went unanswered; the connection thread takes it.
  bool takeConnectionLost() { return mConnectionLost.exchange(false, std::memory_order_acq_rel); }
  // Whether this attempt or connection lost its device (until the next attempt): every
  // transaction then fails at once instead of running its time-out and retries.
  bool isConnectionLost() const { return mConnectionLost.load(std::memory_order_acquire); }

 protected:
  void onRequestLost() override;

 private:
  // Runs every connection step of the client: connects when asked, keeps the
  // heartbeat, notices a loss and reconnects, disconnects when asked. The
  // owner's connect/disconnect only set the desired state and wait for the
  // actual one. Two mutex/condition pairs, never held together.
  class CConnectionManagerThread : public AThread {
   public:
    explicit CConnectionManagerThread(CGevDeviceClient& client);
    ~CConnectionManagerThread() override;
    int connect(const CTimespan& timeout);
    int disconnect();
    bool waitForState(EState state, const CTimespan& timeout);
    // Until connected, refused or the time-out passed: 0, sSetUpRefused, StatusTimeout.
    int waitForConnection(const CTimespan& timeout);
    void setActualState(EState state);
    void onConnectionLost() { setActualState(EState::ConnectionLost); }
    bool stop() override;
    EState getActualState() const;

   protected:
    bool onProcess() override;

   private:
    void updateDisconnectedState(EState desired);
    void updateConnectedState(EState desired);
    void dropAndDisconnect();

    CGevDeviceClient& mClient;
    CLogger* mLogger;
    CMutex mDesiredMutex;
    CConditionVariable mDesiredCondition;
    mutable CMutex mActualMutex;
    CConditionVariable mActualCondition;
    EState mDesired = EState::Disconnected;  // guarded by mDesiredMutex
    bool mStopping = false;                  // guarded by mDesiredMutex
    EState mActual = EState::Disconnected;   // guarded by mActualMutex
    bool mRefused = false;                   // guarded by mActualMutex, reset by connect
  };

  using TMemCompletion = std::function<void(EGigEVisionStatus, unsigned)>;

  EGigEVisionStatus readImpl(unsigned char* buffer, unsigned address, unsigned length,
                             bool acknowledge, const TProgressFunction& progress);
  EGigEVisionStatus writeImpl(const unsigned char* buffer, unsigned address, unsigned length,
                              bool acknowledge);
  void readAsyncImpl(unsigned char* buffer, unsigned address, unsigned length, bool acknowledge,
                     const std::function<void(EGigEVisionStatus)>& completion);
  void writeAsyncImpl(const unsigned char* buffer, unsigned address, unsigned length,
                      bool acknowledge, const std::function<void(EGigEVisionStatus)>& completion);
  void readMemAsyncImpl(const SReadMemInfo& info, bool acknowledge, TMemCompletion completion);
  // The bytes are the client's own copy: a caller's buffer may go before the completion.
  void writeMemAsyncImpl(std::shared_ptr<const std::vector<unsigned char>> bytes, unsigned address,
                         unsigned done, bool acknowledge,
                         std::function<void(EGigEVisionStatus)> completion);
  // Binds and unbinds the feature references after a description is built.
  void cacheFeatures();
  void resetFeatures();
  std::vector<AGenICamClientNodeRefBase*> featureReferences();
  // A third of the device's time-out, at least sMinHeartbeatIntervalMs (a
  // shorter claim is logged once per client).
  int64_t heartbeatIntervalFor(unsigned timeoutMs);
  // True while a connection attempt runs past its deadline (or was given up),
  // and once the device was lost: transactions then fail at once instead of
  // going out (a start or set-up ends at its first unanswered request).
  bool isAttemptOver() const;
  EGigEVisionStatus writeRegsCounted(const SRegisterWrite* writes, unsigned count,
                                     unsigned& written);
  // execute, then the bounded done-poll.
  static EGenICamStatus runCommand(CGenICamClientCommandRef& command);

  CGEVRequestConsumerMessageChannel::IEventListener* mEventListener;
  IConnectionEventListener* mConnectionListener;
  std::string mName;
  CLogger* mLogger;
  SGEVChannelEnvironment mEnvironment;
  const IClock* mClock;
  CGenICamClientCameraDescription mCameraDescription;
  std::unique_ptr<CGEVRequestConsumerMessageChannel> mMessageChannel;
  std::vector<std::unique_ptr<CGEVTransmitterStreamChannelClient>> mStreamChannels;
  CGenICamClientCommandRef mAcquisitionArm{"AcquisitionArm"};
  CGenICamClientCommandRef mAcquisitionStart{"AcquisitionStart"};
  CGenICamClientCommandRef mAcquisitionStop{"AcquisitionStop"};
  CGenICamClientCommandRef mAcquisitionAbort{"AcquisitionAbort"};
  // Host ports this client wrote into SCPn and has not cleared yet (a lost
  // connection leaves them): the next connection may take them over.
  std::vector<unsigned> mOwnStreamPorts;
  // Stream-channel features the receivers use; bound on the connection thread
  // while no receiver exists, so that their tasks only ever see them bound.
  CGenICamClientIntegerRef mStreamChannelSelector{"GevStreamChannelSelector"};
  CGenICamClientIntegerRef mPacketSizeFeature{"GevSCPSPacketSize"};
  CGenICamClientIntegerRef mPayloadSize{"PayloadSize"};
  CGenICamClientIntegerRef mDeviceStreamChannelSelector{"DeviceStreamChannelSelector"};
  CGenICamClientRawEnumerationRef mTransferSelector{"TransferSelector"};
  CGenICamClientIntegerRef mTransferQueueCurrentBlockCount{"TransferQueueCurrentBlockCount"};
  CGenICamClientBooleanRef mFireTestPacket{"GevSCPSFireTestPacket"};
  unsigned mReceiverPacketBufferSize = 52428800;
  unsigned mReceiverResendWindowFactor = 1;
  unsigned mStreamChannelsUsed = 1;
  unsigned mGvcpCapability = 0;
  unsigned mGvspCapability = 0;
  std::atomic<bool> mControlChannelConnected{false};
  std::atomic<bool> mConnectionLost{false};
  // While the drop gives the control back, which goes out also after a loss.
  std::atomic<bool> mReleasingControl{false};
  // Reads that failed (the device answered with an error, or not at all): a description that
  // fails without any is one that cannot be used.
  std::atomic<uint64_t> mFailedTransactions{0};
  bool mDescribedBadly = false;  // connection thread
  std::atomic<bool> mIdle{true};
  CIpEndPoint mDeviceEndPoint;
  CIpEndPoint mLocalEndPoint;
  std::atomic<unsigned> mHeartbeatTimeout{0};
  std::atomic<int64_t> mHeartbeatIntervalMs{0};
  bool mShortHeartbeatLogged = false;  // connection thread
  CAtomicTimestamp mNextHeartbeat;
  // Deadline of the running connection attempt, steady-clock nanoseconds
  // (0: none, 1: given up); set by connect and disconnect, read by every
  // transaction while mAttemptRunning.
  std::atomic<int64_t> mAttemptDeadlineNs{0};
  std::atomic<bool> mAttemptRunning{false};
  // Stopped first, by the destructor, before anything it uses goes.
  CConnectionManagerThread mThread;
  // The control channel's one worker when the environment names no queue;
  // goes after the channel.
  std::unique_ptr<CWorkQueue> mControlQueue;
  // Last member, so destroyed first: its task runs the completions and
  // onRequestLost, which reach the thread, the feature references and the
  // node map; it stops (waiting for a run in progress) while they all exist.
  CGEVRequestProducerControlChannel mControlChannel;
};

}  // namespace zq
