#pragma once
// Device end of the GigE Vision message channel: queues events, packs them
// into EVENT and EVENTDATA requests for the request engine and sends them to
// the host until they are acknowledged or lost.
// Threading: addEvent may be called from any thread (a mutex serialises the
// adders; the task takes events without it); connect, disconnect and the
// setters belong to the owner's thread; packing runs on the engine's task.

#include <atomic>
#include <cstdint>
#include <memory>

#include "zq/concurrency/zq_mutex.h"
#include "zq/gev/channels/zq_gev_request_producer_channel.h"

namespace zq {

class CGEVRequestProducerMessageChannel : public CGEVRequestProducerChannel {
 public:
  static constexpr const char* sTaskName = "message_producer_channel";
  static constexpr unsigned sQueueSize = 256;
  // 548 - 8 (header) - 24 (event record): what one EVENTDATA packet carries.
  static constexpr unsigned sMaxEventDataSize = 516;
  static constexpr unsigned sMaxEventsPerPacket = 22;

  struct SEventInfo {
    unsigned mConnectionGeneration = 0;
    uint64_t mTimestamp = 0;
    uint64_t mBlockId = 0;
    uint16_t mEventId = 0;
    uint16_t mStreamChannelIndex = 0;
    uint32_t mDataSize = 0;
    unsigned char mData[sMaxEventDataSize] = {};
  };

  explicit CGEVRequestProducerMessageChannel(const SGEVChannelEnvironment& environment = {});
  ~CGEVRequestProducerMessageChannel() override;

  // False when the event is refused: data above 516 bytes, or 256 events
  // already waiting.
  bool addEvent(uint64_t timestamp, uint16_t streamChannelIndex, uint64_t blockId, uint16_t eventId,
                const void* data, unsigned size);
  // At most 22, at least 1.
  void setMaxNumberOfEventInOnePacket(unsigned count);
  // 0 sends every packet once without asking for an acknowledge.
  void setTimeout(unsigned milliseconds) override;
  // The first packet to a new host carries request id 1; events added before
  // are never sent to it.
  ZQ_NODISCARD TStatus connect(const CIpEndPoint& host) override;
  void disconnect() override;

  uint8_t getHeaderFlags() const { return mHeaderFlags.load(std::memory_order_relaxed); }

 protected:
  bool prepareRequestPacket(unsigned short requestId, CGEVControlChannelBuffer& buffer,
                            bool& ackRequired) ZQ_REQUIRES(mChannelMutex) override;
  bool onRequestAcknowledged(const SGEVAcknowledgeHeader& header, CMemoryStream& payload)
      ZQ_REQUIRES(mChannelMutex) override;
  bool hasRequestInQueue() const ZQ_REQUIRES(mChannelMutex) override;

 private:
  enum EEventFate { Send, Drop, Wait };

  void updateAcknowledgeFields();
  bool takeEvent();
  EEventFate judge(const SEventInfo& event) const ZQ_REQUIRES(mChannelMutex);

  CMutex mQueueMutex;
  std::atomic<unsigned> mQueuedCount{0};
  unsigned mWriteIndex = 0;
  unsigned mReadIndex = 0;
  std::unique_ptr<SEventInfo[]> mQueue;
  bool mHasNextEvent = false;
  SEventInfo mNextEvent;
  uint16_t mPacketCommand = 0;
  std::atomic<uint8_t> mHeaderFlags{0x11};
  std::atomic<unsigned> mMaxNumberOfEventInOnePacket{sMaxEventsPerPacket};
};

}  // namespace zq
