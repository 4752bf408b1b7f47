#pragma once
// Base of every GVSP stream channel, either end of a link: the socket, one
// large packet buffer, the open state and the peer, opening and closing with
// their log lines, and the hooks of acquisition phases and resends.
// Threading: open and close belong to the owner's thread and must not run at
// the same time; the state is an atomic that derived tasks read.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "zq/gev/channels/zq_gev_channel_environment.h"
#include "zq/gev/channels/zq_gige_vision_status.h"
#include "zq/log/zq_log.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/zq_ip_end_point.h"

namespace zq {

enum class EGEVStreamChannelDirection : uint32_t {
  Transmitter = 0,
  Receiver = 0x80000000u,
};

class CGEVStreamChannelBase {
 public:
  static constexpr const char* sBaseLoggerName = "Gev.StreamChannel";
  static constexpr uint16_t sDefaultPacketSize = 3800;
  // IPv4 and UDP headers, counted in the packet size.
  static constexpr unsigned sDatagramOverhead = 28;

  enum EState : uint32_t { Closed = 0, Open = 1, Closing = 2 };

  // The environment's socket factory makes the socket; the derived channels
  // pick its clock and work queue.
  CGEVStreamChannelBase(EGEVStreamChannelDirection direction, const CIpEndPoint& localEndPoint,
                        unsigned packetBufferSize, const SGEVChannelEnvironment& environment = {});
  virtual ~CGEVStreamChannelBase();
  CGEVStreamChannelBase(const CGEVStreamChannelBase&) = delete;
  CGEVStreamChannelBase& operator=(const CGEVStreamChannelBase&) = delete;

  // StatusWrongState for a zero size or when the buffer exists; the buffer is
  // zeroed, its pages are touched only when written.
  ZQ_NODISCARD TStatus createPacketBuffer();
  EGigEVisionStatus open(const CIpEndPoint& remote);
  void close();

  virtual void onAcquisitionArmed() {}
  virtual void onAcquisitionStarted() {}
  virtual void onAcquisitionStopped() {}
  virtual void onAcquisitionAborted() {}
  // Packets first to last (inclusive) of the block are to travel again.
  virtual void resend(unsigned long long blockId, unsigned firstPacketId, unsigned lastPacketId);

  EGEVStreamChannelDirection getDirection() const { return mDirection; }
  const CIpEndPoint& getLocalEndPoint() const { return mLocalEndPoint; }
  const CIpEndPoint& getRemoteEndPoint() const { return mRemoteEndPoint; }
  uint16_t getStreamChannelIndex() const { return mStreamChannelIndex; }
  void setStreamChannelIndex(uint16_t index) { mStreamChannelIndex = index; }
  uint16_t getPacketSize() const { return mPacketSize; }
  unsigned char* getPacketBuffer() const { return mPacketBuffer.get(); }
  unsigned getPacketBufferSize() const { return mPacketBufferSize; }
  EState getState() const { return static_cast<EState>(mState.load(std::memory_order_acquire)); }

 protected:
  virtual EGigEVisionStatus onOpened();
  virtual void onClosing() {}
  virtual void onClosed();
  // A fresh non-blocking UDP socket bound to mLocalEndPoint, which then
  // holds the port it got.
  ZQ_NODISCARD TStatus createBoundSocket();

  SGEVChannelEnvironment mEnvironment;
  EGEVStreamChannelDirection mDirection;
  CIpEndPoint mLocalEndPoint;
  unsigned mPacketBufferSize;
  uint16_t mStreamChannelIndex = 0xFFFF;
  std::unique_ptr<ASocket> mSocket;
  // From calloc: a fresh mapping is zero already, so 50 MiB are not written
  // at every connect.
  struct SFreeBuffer {
    void operator()(unsigned char* buffer) const { std::free(buffer); }
  };
  std::unique_ptr<unsigned char[], SFreeBuffer> mPacketBuffer;
  std::atomic<uint32_t> mState{Closed};
  CIpEndPoint mRemoteEndPoint;
  uint16_t mPacketSize = sDefaultPacketSize;
  CLogger* mLogger;
};

// A device-side channel that receives GVSP packets: binds its socket and
// registers it for readability; what arrives is not processed here.
// Threading: as its base; the selector callback does nothing.
class CGEVReceiverStreamChannel : public CGEVStreamChannelBase {
 public:
  static constexpr unsigned sPacketBufferSize = 52428800;

  explicit CGEVReceiverStreamChannel(const CIpEndPoint& localEndPoint);
  ~CGEVReceiverStreamChannel() override;

  ZQ_NODISCARD TStatus initialize();
  ZQ_NODISCARD TStatus createAndInitializeSocket();
  void deinitializeSocket();

 protected:
  EGigEVisionStatus onOpened() override { return EGigEVisionStatus::Success; }

 private:
  void onSocketSelected(ASelectable* selectable, unsigned events, void* context);
};

}  // namespace zq
