#pragma once
// What a GVSP receiver hands its listener: block after block in block-id
// order, within a block every packet in ascending packet id, each inside a
// move-only reference to the receiver's slot (no copy); an empty reference
// stands for a packet that never arrived (or that the device could not send).
// Threading: the listener is called on the receiver's manager task, one call
// at a time; a reference may be released on any thread.

#include <cstdint>

namespace zq {

class CGEVTransmitterStreamChannelClient;

// One packet slot: the datagram's length, then its bytes as received (GVSP
// header first).
class CGEVTransmitterStreamChannelBufferRef {
 public:
  CGEVTransmitterStreamChannelBufferRef() = delete;
  uint16_t getLength() const { return mLength; }
  const unsigned char* getData() const { return reinterpret_cast<const unsigned char*>(this) + 2; }
  unsigned char* getData() { return reinterpret_cast<unsigned char*>(this) + 2; }
  void setLength(uint16_t length) { mLength = length; }

 private:
  uint16_t mLength;
};

class IGevStreamListener {
 public:
  class CPacketRef {
   public:
    CPacketRef() = default;
    CPacketRef(CGEVTransmitterStreamChannelClient* channel,
               CGEVTransmitterStreamChannelBufferRef* slot)
        : mChannel(channel), mSlot(slot) {}
    CPacketRef(CPacketRef&& other) noexcept : mChannel(other.mChannel), mSlot(other.mSlot) {
      other.mChannel = nullptr;
      other.mSlot = nullptr;
    }
    CPacketRef& operator=(CPacketRef&& other) noexcept {
      if (&other == this) return *this;
      release();
      mChannel = other.mChannel;
      mSlot = other.mSlot;
      other.mChannel = nullptr;
      other.mSlot = nullptr;
      return *this;
    }
    CPacketRef(const CPacketRef&) = delete;
    CPacketRef& operator=(const CPacketRef&) = delete;
    ~CPacketRef() { release(); }

    // Gives the slot back to its receiver; an empty reference does nothing.
    void release() noexcept;
    bool hasData() const { return mSlot != nullptr; }
    uint16_t getLength() const { return mSlot != nullptr ? mSlot->getLength() : 0; }
    const unsigned char* getData() const { return mSlot != nullptr ? mSlot->getData() : nullptr; }
    const CGEVTransmitterStreamChannelBufferRef* getSlot() const { return mSlot; }

   private:
    CGEVTransmitterStreamChannelClient* mChannel = nullptr;
    CGEVTransmitterStreamChannelBufferRef* mSlot = nullptr;
  };

  virtual ~IGevStreamListener() = default;
  virtual void onBlockBegin(unsigned long long blockId) = 0;
  virtual void onNextPacket(unsigned packetId, CPacketRef&& packet) = 0;
  // Always true: lost packets show as empty references inside the block.
  virtual void onBlockEnd(bool complete) = 0;
};

}  // namespace zq
