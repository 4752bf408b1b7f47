/*
 * Moves stream packets from the locked queue a producer fills to the caller of getOutput, by way
 * of mTaken, which is read without a lock. hasOutputAvailable looks at mTaken first and locks only
 * when it is empty; getOutput refills it under the same condition, so older packets leave before
 * newer ones. The node has no inputs, so the input type calls answer that there is no such port.
 */
#include "api_manager/sensor/data_processing/zq_dpf_sensor_packet_source_operator.h"

#include <new>
#include <utility>

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

ADPFSensorPacketSourceOperator::~ADPFSensorPacketSourceOperator() { dropQueued(); }

// Clears mTaken as well, which the lock does not protect, so the node's task must not be inside
// getOutput meanwhile.
void ADPFSensorPacketSourceOperator::dropQueued() {
  CMutexGuard<CMutex> guard(mQueueLock);
  mQueue.clear();
  mTaken.clear();
}

int32_t ADPFSensorPacketSourceOperator::getInputAvailableType(uint32_t, uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t ADPFSensorPacketSourceOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                               uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorStreamPacketType::getDesc().mId;
  return 0;
}

int32_t ADPFSensorPacketSourceOperator::setInputType(uint32_t, uint32_t) {
  return DPFStatusNoSuchPort;
}

int32_t ADPFSensorPacketSourceOperator::getInputType(uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t ADPFSensorPacketSourceOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorStreamPacketType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mOutputType = type;
  return 0;
}

int32_t ADPFSensorPacketSourceOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

bool ADPFSensorPacketSourceOperator::hasOutputAvailable(uint32_t port) {
  if (port != 0) return false;
  if (!mTaken.isEmpty()) return true;
  CMutexGuard<CMutex> guard(mQueueLock);
  return !mQueue.isEmpty();
}

int32_t ADPFSensorPacketSourceOperator::getOutput(uint32_t port, void* destination, uint32_t size) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (mTaken.isEmpty()) {
    CMutexGuard<CMutex> guard(mQueueLock);
    // As large as the queue: taking it over never grows the ring piece by piece.
    mTaken.ensureCapacity(mQueue.getCapacity());
    for (CDPFSensorStreamPacketType queued; mQueue.pop(queued);) mTaken.push(std::move(queued));
  }
  CDPFSensorStreamPacketType sample;
  // Still empty after the refill: nothing was queued.
  if (!mTaken.pop(sample)) return DPFStatusWrongState;
  if (destination == nullptr || size == 0) return 0;  // dropped: its packet goes back
  if (size != sizeof(CDPFSensorStreamPacketType)) return DPFStatusInvalidArgument;
  // The destination is raw storage: the sample is constructed there, not assigned, and the caller
  // has to destroy it.
  new (destination) CDPFSensorStreamPacketType(std::move(sample));
  return 0;
}

}  // namespace zq
