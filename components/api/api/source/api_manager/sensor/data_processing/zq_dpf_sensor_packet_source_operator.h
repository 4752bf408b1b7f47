#pragma once
// What the two packet sources share: one stream-packet output fed from an unbounded queue that
// the producer (receiver or read task) fills and the node's task drains. The node's task takes
// everything queued at once into a ring of its own and hands it out from there: one lock a
// batch, not a packet, meets the producer. Both rings only grow: once they have held an
// acquisition's largest backlog, packets cost no allocation. Thread-safe between one producer
// and the node's task (the queue lock); port types are set before the graph runs.

#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/gev/channels/zq_dynamic_ring_buffer.h"

namespace zq {

class ADPFSensorPacketSourceOperator : public ADPFSensorOperator {
 public:
  using ADPFSensorOperator::ADPFSensorOperator;
  ~ADPFSensorPacketSourceOperator() override;

  uint32_t getInputCount() const override { return 0; }
  uint32_t getOutputCount() const override { return 1; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t) override { return false; }
  bool hasOutputAvailable(uint32_t port) override;
  void processInput(uint32_t, const void*, uint32_t) override {}
  // The oldest sample, or WrongState on an empty queue; a wrong size loses the sample.
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;

 protected:
  // Empties the queue; a derived class whose pool backs the samples calls it first thing.
  void dropQueued();

  CMutex mQueueLock;
  CDynamicRingBuffer<CDPFSensorStreamPacketType> mQueue ZQ_GUARDED_BY(mQueueLock);
  // The node's task's: what it took of the queue and has not handed out yet.
  CDynamicRingBuffer<CDPFSensorStreamPacketType> mTaken;

 private:
  uint32_t mOutputType = 0;
};

}  // namespace zq
