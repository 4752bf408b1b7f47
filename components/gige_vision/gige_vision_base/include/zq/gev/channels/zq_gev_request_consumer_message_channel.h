#pragma once
// Host end of the GigE Vision message channel: accepts EVENT and EVENTDATA
// requests from the one device end point, answers repeats with the stored
// acknowledge, acknowledges new ones and hands each event to the listener.
// Threading: as its base; the listener runs on the channel's task. connect and
// disconnect belong to the owner's thread.

#include <cstdint>

#include "zq/concurrency/zq_mutex.h"
#include "zq/gev/channels/zq_gev_request_consumer_channel.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

class CGEVRequestConsumerMessageChannel : public CGEVRequestConsumerChannel {
 public:
  class IEventListener {
   public:
    virtual ~IEventListener() = default;
    // data points into the received datagram and is valid only during the call
    // (null with size 0 for an event without data).
    virtual void onEvent(uint64_t timestamp, uint16_t streamChannelIndex, uint64_t blockId,
                         uint16_t eventId, const uint8_t* data, uint32_t size) = 0;
  };

  CGEVRequestConsumerMessageChannel(IEventListener* listener, const CIpEndPoint& localEndPoint,
                                    const char* taskName,
                                    const SGEVChannelEnvironment& environment = {});
  ~CGEVRequestConsumerMessageChannel() override;

  // Only this sender's datagrams are handled from now on; checks nothing.
  ZQ_NODISCARD TStatus connect(const CIpEndPoint& peer);
  void disconnect() {}

 protected:
  void processReceivedData(CMemoryStream& data, const CIpEndPoint& sender) override;
  bool writeSocket() override;

 private:
  void processEventCmd(const SGEVCommandHeader& header, CMemoryStream& stream,
                       const CIpEndPoint& sender);
  void processEventDataCmd(const SGEVCommandHeader& header, CMemoryStream& stream,
                           const CIpEndPoint& sender);
  void sendStatusPacket(const SGEVCommandHeader& header, EGigEVisionStatus status,
                        const CIpEndPoint& destination);
  void sendOutgoingData();

  IEventListener* mEventListener;
  mutable CMutex mPeerMutex;
  CIpEndPoint mRemoteEndPoint;
  SOutgoingData mOutgoingData;
  uint16_t mExpectedRequestId = 1;
  uint16_t mPreviousRequestId = 0;
  // The sender of mPreviousRequestId; only its datagrams can be repeats.
  CIpEndPoint mPreviousSender;
  // Set by connect, cleared by the task as it forgets the previous request.
  bool mRepeatStateStale = false;
};

}  // namespace zq
