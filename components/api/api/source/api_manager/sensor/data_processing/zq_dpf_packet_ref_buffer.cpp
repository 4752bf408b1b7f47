/*
 * Gives read access to a received packet in the receiver's own memory and recycles the wrapper
 * objects that hold such packets. The pool's vector owns every wrapper until the pool goes; the
 * two free lists only link them through mNextFree. A wrapper goes out through allocate and comes
 * back through deallocate.
 */
#include "api_manager/sensor/data_processing/zq_dpf_packet_ref_buffer.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

int32_t CDPFPacketRefBuffer::setCurrentLength(uint32_t) { return DPFStatusNotSupported; }

int32_t CDPFPacketRefBuffer::getCurrentLength(uint32_t& length) const {
  return getMaxLength(length);
}

int32_t CDPFPacketRefBuffer::getMaxLength(uint32_t& length) const {
  length = mPacket.getLength();
  return mPacket.hasData() ? 0 : DPFStatusWrongState;
}

int32_t CDPFPacketRefBuffer::lock(uint8_t*& data, uint32_t& maxLength, uint32_t& currentLength) {
  data = nullptr;
  maxLength = 0;
  currentLength = 0;
  if (!mPacket.hasData()) return DPFStatusWrongState;
  // Read-only by contract: the receiver's slot is handed out for reading only.
  data = const_cast<uint8_t*>(mPacket.getData());
  maxLength = currentLength = mPacket.getLength();
  return 0;
}

int32_t CDPFPacketRefBuffer::unlock() { return mPacket.hasData() ? 0 : DPFStatusWrongState; }

CDPFSharedPtr<CDPFPacketRefBuffer> CDPFPacketRefPool::allocate(
    IGevStreamListener::CPacketRef&& packet) {
  // Takes the whole returned chain at once. The acquire pairs with the release in deallocate, so
  // the links written by other threads are visible here.
  if (mLocal == nullptr) mLocal = mReturned.exchange(nullptr, std::memory_order_acquire);
  CDPFPacketRefBuffer* buffer = mLocal;
  if (buffer != nullptr) {
    mLocal = buffer->mNextFree;
    buffer->mNextFree = nullptr;
  } else {
    mOwned.push_back(std::make_unique<CDPFPacketRefBuffer>());
    buffer = mOwned.back().get();
  }
  buffer->validate(std::move(packet));
  return CDPFSharedPtr<CDPFPacketRefBuffer>(buffer, this);
}

void CDPFPacketRefPool::preallocate(unsigned count) {
  mOwned.reserve(mOwned.size() + count);
  for (unsigned i = 0; i < count; ++i) {
    mOwned.push_back(std::make_unique<CDPFPacketRefBuffer>());
    mOwned.back()->mNextFree = mLocal;
    mLocal = mOwned.back().get();
  }
}

int32_t CDPFPacketRefPool::deallocate(CDPFRefObject* object) {
  auto* buffer = static_cast<CDPFPacketRefBuffer*>(object);
  // The packet goes back to its receiver before the buffer is free again.
  buffer->invalidate();
  CDPFPacketRefBuffer* head = mReturned.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads head, so the link is written anew on each try. The old head is
    // never dereferenced, so it does not matter if that wrapper was reused meanwhile.
    buffer->mNextFree = head;
  } while (!mReturned.compare_exchange_weak(head, buffer, std::memory_order_release,
                                            std::memory_order_relaxed));
  return 0;
}

}  // namespace zq
