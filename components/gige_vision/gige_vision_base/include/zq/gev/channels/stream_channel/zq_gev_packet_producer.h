#pragma once
// How a packet producer hands GVSP packets to the transmitter stream channel
// and gets them back: the channel holds references, reads the packets'
// buffers on its sender task and returns each one through onDequeued.
// Threading: resendPackets runs on the thread that asked for the resend; every
// other operation runs on the transmitter's sender task.

#include <cstdint>

namespace zq {

class IGEVPacketProducer {
 public:
  virtual ~IGEVPacketProducer() = default;
  virtual void resendPackets(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId) = 0;
  // False stops this run's collection and leaves the packet queued.
  virtual bool acquireReadLock(void* packet) = 0;
  // Also called for packets whose lock was never acquired (discarded ones).
  virtual void releaseReadLock(void* packet) = 0;
  virtual uint64_t getBlockId(void* packet) const = 0;
  virtual uint32_t getBufferCount(void* packet) const = 0;
  // The buffers stay valid until onDequeued.
  virtual void getBuffer(void* packet, uint32_t index, void*& data, uint32_t& size) const = 0;
  // The channel no longer refers to the packet; its storage may be reused.
  virtual void onDequeued(void* packet) = 0;
};

// One queued packet: its owner and the owner's opaque handle.
struct CGEVTransmitterPacketReference {
  IGEVPacketProducer* mProducer = nullptr;
  void* mPacket = nullptr;
};

}  // namespace zq
