#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"

#include <new>
#include <utility>

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorStreamSourceOperator::sOperatorName = "SensorStreamSource";

IDPFOperator* CDPFSensorStreamSourceOperator::create(IDPFContext* context) {
  return new CDPFSensorStreamSourceOperator(context);
}

CDPFSensorStreamSourceOperator::CDPFSensorStreamSourceOperator(IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  mPacketPool.preallocate(sPreallocatedPacketBuffers);
}

CDPFSensorStreamSourceOperator::~CDPFSensorStreamSourceOperator() {
  CMutexGuard<CMutex> guard(mMutex);
  mQueue.clear();
}

int32_t CDPFSensorStreamSourceOperator::getInputAvailableType(uint32_t, uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorStreamSourceOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                               uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorStreamPacketType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorStreamSourceOperator::setInputType(uint32_t, uint32_t) {
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorStreamSourceOperator::getInputType(uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorStreamSourceOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorStreamPacketType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mOutputType = type;
  return 0;
}

int32_t CDPFSensorStreamSourceOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

bool CDPFSensorStreamSourceOperator::hasOutputAvailable(uint32_t port) {
  if (port != 0) return false;
  CMutexGuard<CMutex> guard(mMutex);
  return !mQueue.empty();
}

int32_t CDPFSensorStreamSourceOperator::getOutput(uint32_t port, void* destination, uint32_t size) {
  if (port != 0) return DPFStatusNoSuchPort;
  CDPFSensorStreamPacketType sample;
  {
    CMutexGuard<CMutex> guard(mMutex);
    if (mQueue.empty()) return DPFStatusWrongState;
    sample = std::move(mQueue.front());
    mQueue.pop_front();
  }
  if (destination == nullptr || size == 0) return 0;  // dropped: its packet goes back
  if (size != sizeof(CDPFSensorStreamPacketType)) return DPFStatusInvalidArgument;
  new (destination) CDPFSensorStreamPacketType(std::move(sample));
  return 0;
}

int32_t CDPFSensorStreamSourceOperator::onStart() {
  // The sensor's acquisition component registers this listener for stream channel 0 once it
  // carries the receiver's registration; until then the owner of the receiver does.
  mBlockId = 0;
  mLastPacketId = 0;
  mBlockHasPacket = false;
  mBlockInSequence = false;
  CMutexGuard<CMutex> guard(mMutex);
  mEnabled.store(true);
  return 0;
}

int32_t CDPFSensorStreamSourceOperator::onStop() {
  CMutexGuard<CMutex> guard(mMutex);
  mEnabled.store(false);
  return 0;
}

void CDPFSensorStreamSourceOperator::onBlockBegin(unsigned long long blockId) {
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
    CMutexGuard<CMutex> guard(mMutex);
    if (mEnabled.load()) {
      // Skipped ids reach the decoders as lost packets at their positions.
      for (uint32_t id = packetId - gap; id != packetId; ++id) enqueue(id, CPacketRef());
      enqueue(packetId, std::move(packet));
      if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(0, gap + 1);
    }
  }
  mLastPacketId = packetId;
  mBlockHasPacket = true;
}

void CDPFSensorStreamSourceOperator::onBlockEnd(bool) {}

void CDPFSensorStreamSourceOperator::enqueue(uint32_t packetId, CPacketRef&& packet) {
  CDPFSensorStreamPacketType sample;
  sample.mBlockId = mBlockId;
  sample.mPacketId = packetId;
  if (packet.hasData()) sample.mPacket = mPacketPool.allocate(std::move(packet));
  mQueue.push_back(std::move(sample));
}

}  // namespace zq
