/*
 * Implements the doubles that drive a transmitter channel in tests. The channel gets opaque packet
 * pointers from the producer, asks it for their bytes and hands them back through onDequeued(),
 * which records their order. The gate limiter decides how much may go per run and records each
 * reported batch. Mutexes guard the recorded lists and atomics the settings, since the sender runs
 * on another thread than the test.
 */
#include "zq_gev_transmitter_test_support.h"

namespace zq {
namespace test {

CNumberedPacketProducer::CNumberedPacketProducer(unsigned count, unsigned size) : mPackets(count) {
  for (unsigned n = 0; n < count; ++n) {
    mPackets[n].assign(size, static_cast<unsigned char>(n));
    // Packet 258 is filled with 0x02 and then starts 00 00 01 02; size must be at least 4.
    for (int i = 0; i < 4; ++i) mPackets[n][i] = static_cast<unsigned char>(n >> (24 - 8 * i));
  }
}

unsigned CNumberedPacketProducer::indexOf(void* packet) const {
  // The distance from the first element is the number, so the pointer must come from reference()
  // and mPackets must never be resized.
  return static_cast<unsigned>(static_cast<const std::vector<unsigned char>*>(packet) -
                               mPackets.data());
}

void CNumberedPacketProducer::resendPackets(uint64_t blockId, uint32_t first, uint32_t last) {
  std::lock_guard<std::mutex> lock(mMutex);
  mResendRequests.push_back({static_cast<uint32_t>(blockId), first, last});
}

bool CNumberedPacketProducer::acquireReadLock(void*) {
  ++mLocks;
  return true;
}

void CNumberedPacketProducer::releaseReadLock(void*) { --mLocks; }

uint64_t CNumberedPacketProducer::getBlockId(void* packet) const { return 100 + indexOf(packet); }

void CNumberedPacketProducer::getBuffer(void* packet, uint32_t index, void*& data,
                                        uint32_t& size) const {
  // Two pieces, to show that a datagram is gathered from several buffers.
  auto& bytes = *static_cast<std::vector<unsigned char>*>(packet);
  // An odd size puts the extra byte in the second piece: 1001 gives 500 and 501.
  const uint32_t half = static_cast<uint32_t>(bytes.size() / 2);
  data = bytes.data() + (index == 0 ? 0 : half);
  size = index == 0 ? half : static_cast<uint32_t>(bytes.size()) - half;
}

void CNumberedPacketProducer::onDequeued(void* packet) {
  std::lock_guard<std::mutex> lock(mMutex);
  mDequeued.push_back(indexOf(packet));
}

std::vector<unsigned> CNumberedPacketProducer::getDequeued() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDequeued;
}

size_t CNumberedPacketProducer::getDequeuedCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDequeued.size();
}

std::vector<std::vector<uint32_t>> CNumberedPacketProducer::getResendRequests() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mResendRequests;
}

void CGateLimiter::getAvailableTransmittingData(unsigned& packets, unsigned& bytes) {
  // open() stores the flag last, so a reader that sees the gate open for the first time also sees
  // its budgets.
  packets = mOpen.load() ? mPackets.load() : 0;
  bytes = mOpen.load() ? mBytes.load() : 0;
}

void CGateLimiter::getTimestampForAvailableTransmittingData(unsigned, CTimestamp& timestamp) {
  // An open gate gives the zero time, so there is nothing to wait for; a shut one gives a time
  // mShutRetry ahead.
  timestamp = mOpen.load() ? CTimestamp::getZero() : getPlatformClock().getTimestamp() + mShutRetry;
}

void CGateLimiter::onTransmitted(unsigned packets, unsigned) {
  std::lock_guard<std::mutex> lock(mMutex);
  mBatches.push_back(packets);
}

std::vector<unsigned> CGateLimiter::getBatches() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mBatches;
}

CTimestamp CNanosecondClock::getTimestamp() const {
  const int64_t ns = mNs.load();
  return CTimestamp(static_cast<time_t>(ns / 1000000000LL),
                    static_cast<int32_t>(ns % 1000000000LL));
}

}  // namespace test
}  // namespace zq
