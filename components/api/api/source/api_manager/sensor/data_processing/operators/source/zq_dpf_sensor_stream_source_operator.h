#pragma once
// Where received stream data enters the graph: every packet the receiver hands over becomes one
// stream-packet sample that references the packet (no copy) and waits in an unbounded queue
// until the node takes it. A block's packets wait beside the queue and reach it (and the node
// hears of them) once, at the block's end, every sAnnouncedPacketsAtMost packets of a long
// block, or at the next block's begin after an aborted one: the decoders make nothing of a
// block before its last packet, and one announcement a block keeps the receiver and the node's
// task from waking each other per packet. A stop drops the packets of the unfinished block.
// Threading: onBlockBegin, onNextPacket and onBlockEnd run on the
// receiver's delivery task (one call at a time; the block tracking is theirs alone); getOutput
// and hasOutputAvailable on the node's task; the queue and the enabled flag are guarded by the
// mutex; onStart runs before the receiver is let in.

#include <atomic>
#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_packet_ref_buffer.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_packet_source_operator.h"
#include "zq/gev/client/stream_channel/zq_gev_stream_listener.h"

namespace zq {

class CDPFSensorStreamSourceOperator : public ADPFSensorPacketSourceOperator,
                                       public IGevStreamListener {
 public:
  static const char* const sOperatorName;
  static constexpr unsigned sPreallocatedPacketBuffers = 4096;
  // A packet-id gap inside a block is filled with this many lost-packet samples at most; a
  // larger jump (no receiver sends one) ends the block's forwarding instead.
  static constexpr uint32_t sMaxFilledPacketGap = 16384;
  static constexpr uint32_t sAnnouncedPacketsAtMost = 16;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorStreamSourceOperator(IDPFContext* context);
  ~CDPFSensorStreamSourceOperator() override;

  const char* getName() const override { return sOperatorName; }
  int32_t onStart() override;
  int32_t onStop() override;

  void onBlockBegin(unsigned long long blockId) override;
  void onNextPacket(unsigned packetId, CPacketRef&& packet) override;
  void onBlockEnd(bool complete) override;

 private:
  // Queues one sample; packet may be empty (a lost packet).
  void enqueue(uint32_t packetId, CPacketRef&& packet) ZQ_REQUIRES(mQueueLock);
  // Moves the waiting samples into the queue and tells the node of them.
  void announce() ZQ_REQUIRES(mQueueLock);

  std::atomic<bool> mEnabled{false};
  uint64_t mBlockId = 0;
  uint32_t mLastPacketId = 0;
  bool mBlockHasPacket = false;
  bool mBlockInSequence = false;
  // Samples were queued since the last announcement: only then does a block's begin need the
  // lock (the usual block ended and announced them already).
  bool mUnannounced = false;
  CDPFSensorStreamPacketType mWaiting[sAnnouncedPacketsAtMost] ZQ_GUARDED_BY(mQueueLock);
  uint32_t mWaitingCount ZQ_GUARDED_BY(mQueueLock) = 0;
  // The destructor drops the queued samples first, as they reference its buffers.
  CDPFPacketRefPool mPacketPool;
};

}  // namespace zq
