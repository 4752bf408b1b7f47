#pragma once
// Where received stream data enters the graph: every packet the receiver hands over becomes one
// stream-packet sample that references the packet (no copy) and waits in an unbounded queue
// until the node takes it. Threading: onBlockBegin, onNextPacket and onBlockEnd run on the
// receiver's delivery task (one call at a time; the block tracking is theirs alone); getOutput
// and hasOutputAvailable on the node's task; the queue and the enabled flag are guarded by the
// mutex; onStart runs before the receiver is let in.

#include <atomic>
#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_packet_ref_buffer.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_packet_source_operator.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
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

  std::atomic<bool> mEnabled{false};
  uint64_t mBlockId = 0;
  uint32_t mLastPacketId = 0;
  bool mBlockHasPacket = false;
  bool mBlockInSequence = false;
  // The destructor drops the queued samples first, as they reference its buffers.
  CDPFRefObjectPool<CDPFPacketRefBuffer> mPacketPool;
};

}  // namespace zq
