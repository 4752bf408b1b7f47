#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"

#include <utility>

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorStreamSourceOperator::sOperatorName = "SensorStreamSource";

IDPFOperator* CDPFSensorStreamSourceOperator::create(IDPFContext* context) {
  return new CDPFSensorStreamSourceOperator(context);
}

CDPFSensorStreamSourceOperator::CDPFSensorStreamSourceOperator(IDPFContext* context)
    : ADPFSensorPacketSourceOperator(context, sOperatorName) {
  mPacketPool.preallocate(sPreallocatedPacketBuffers);
  mTaken.ensureCapacity(sPreallocatedPacketBuffers);
  CMutexGuard<CMutex> guard(mQueueLock);
  mQueue.ensureCapacity(sPreallocatedPacketBuffers);
}

CDPFSensorStreamSourceOperator::~CDPFSensorStreamSourceOperator() {
  {
    CMutexGuard<CMutex> guard(mQueueLock);
    for (uint32_t i = 0; i < mWaitingCount; ++i) mWaiting[i] = CDPFSensorStreamPacketType();
    mWaitingCount = 0;
  }
  dropQueued();
}

int32_t CDPFSensorStreamSourceOperator::onStart() {
  // The sensor's acquisition component registers this listener for stream channel 0 once it
  // carries the receiver's registration; until then the owner of the receiver does.
  mBlockId = 0;
  mLastPacketId = 0;
  mBlockHasPacket = false;
  mBlockInSequence = false;
  mUnannounced = false;
  CMutexGuard<CMutex> guard(mQueueLock);
  mEnabled.store(true);
  return 0;
}

int32_t CDPFSensorStreamSourceOperator::onStop() {
  CMutexGuard<CMutex> guard(mQueueLock);
  // Never announced from here: the node may be stopping us from inside its own run, where an
  // announcement takes the output at once (and this lock with it).
  for (uint32_t i = 0; i < mWaitingCount; ++i) mWaiting[i] = CDPFSensorStreamPacketType();
  mWaitingCount = 0;
  mEnabled.store(false);
  return 0;
}

void CDPFSensorStreamSourceOperator::announce() {
  const uint32_t count = mWaitingCount;
  if (count == 0) return;
  for (uint32_t i = 0; i < count; ++i) mQueue.push(std::move(mWaiting[i]));
  mWaitingCount = 0;
  if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(0, count);
}

void CDPFSensorStreamSourceOperator::onBlockBegin(unsigned long long blockId) {
  if (mUnannounced) {
    // A block whose delivery was aborted never ended.
    CMutexGuard<CMutex> guard(mQueueLock);
    announce();
    mUnannounced = false;
  }
  // Every block is forwarded, whatever came before: the decoders number a block after a
  // missing id and report the loss themselves.
  mBlockId = blockId;
  mLastPacketId = 0;
  mBlockHasPacket = false;
  mBlockInSequence = true;
}

void CDPFSensorStreamSourceOperator::onNextPacket(unsigned packetId, CPacketRef&& packet) {
  if (!mBlockInSequence) return;
  uint32_t gap = 0;
  if (mBlockHasPacket) {
    // A repeated or earlier id: the receiver promised ascending ids, so it is stale.
    if (packetId <= mLastPacketId) return;
    gap = packetId - mLastPacketId - 1;
    if (gap > sMaxFilledPacketGap) {
      mBlockInSequence = false;
      return;
    }
  }
  {
    CMutexGuard<CMutex> guard(mQueueLock);
    if (mEnabled.load()) {
      // Skipped ids reach the decoders as lost packets at their positions.
      for (uint32_t id = packetId - gap; id != packetId; ++id) enqueue(id, CPacketRef());
      enqueue(packetId, std::move(packet));
      mUnannounced = true;
    }
  }
  mLastPacketId = packetId;
  mBlockHasPacket = true;
}

void CDPFSensorStreamSourceOperator::onBlockEnd(bool) {
  CMutexGuard<CMutex> guard(mQueueLock);
  announce();
  mUnannounced = false;
}

void CDPFSensorStreamSourceOperator::enqueue(uint32_t packetId, CPacketRef&& packet) {
  CDPFSensorStreamPacketType sample;
  sample.mBlockId = mBlockId;
  sample.mPacketId = packetId;
  if (packet.hasData()) sample.mPacket = mPacketPool.allocate(std::move(packet));
  mWaiting[mWaitingCount++] = std::move(sample);
  if (mWaitingCount == sAnnouncedPacketsAtMost) announce();
}

}  // namespace zq
