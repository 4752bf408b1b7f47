#pragma once
// Helpers of the transmitter tests: a producer of numbered packets that
// records what the channel does with them, a rate limiter that holds the
// sender until opened, and a clock the test sets. Thread-safe.

#include <atomic>
#include <mutex>
#include <vector>

#include "zq/base/time/zq_clock.h"
#include "zq/gev/channels/stream_channel/zq_gev_packet_producer.h"
#include "zq/gev/channels/stream_channel/zq_gev_rate_limiter_base.h"

namespace zq {
namespace test {

class CNumberedPacketProducer : public IGEVPacketProducer {
 public:
  // Packet n is size bytes, each the low byte of n, with n big-endian in bytes 0-3.
  explicit CNumberedPacketProducer(unsigned count, unsigned size = 1000);
  CGEVTransmitterPacketReference reference(unsigned n) { return {this, &mPackets[n]}; }

  void resendPackets(uint64_t blockId, uint32_t first, uint32_t last) override;
  bool acquireReadLock(void* packet) override;
  void releaseReadLock(void* packet) override;
  uint64_t getBlockId(void* packet) const override;
  uint32_t getBufferCount(void*) const override { return 2; }
  void getBuffer(void* packet, uint32_t index, void*& data, uint32_t& size) const override;
  void onDequeued(void* packet) override;

  std::vector<unsigned> getDequeued() const;
  size_t getDequeuedCount() const;
  int getLockBalance() const { return mLocks.load(); }
  std::vector<std::vector<uint32_t>> getResendRequests() const;

 private:
  unsigned indexOf(void* packet) const;
  std::vector<std::vector<unsigned char>> mPackets;
  mutable std::mutex mMutex;
  std::vector<unsigned> mDequeued;
  std::vector<std::vector<uint32_t>> mResendRequests;
  std::atomic<int> mLocks{0};
};

// Allows nothing and asks to be asked again after shutRetry (an hour: only a
// firing runs the sender) until opened; then packets and bytes per call as
// set. Records every reported batch.
class CGateLimiter : public CGevRateLimiterBase {
 public:
  explicit CGateLimiter(CTimespan shutRetry = CTimespan(3600, 0)) : mShutRetry(shutRetry) {}
  void open(unsigned packets = 0xFFFFFFFFu, unsigned bytes = 0xFFFFFFFFu) {
    mPackets.store(packets);
    mBytes.store(bytes);
    mOpen.store(true);
  }
  void getAvailableTransmittingData(unsigned& packets, unsigned& bytes) override;
  void getTimestampForAvailableTransmittingData(unsigned bytes, CTimestamp& timestamp) override;
  void onTransmitted(unsigned packets, unsigned bytes) override;
  std::vector<unsigned> getBatches() const;

 private:
  const CTimespan mShutRetry;
  std::atomic<bool> mOpen{false};
  std::atomic<unsigned> mPackets{0};
  std::atomic<unsigned> mBytes{0};
  mutable std::mutex mMutex;
  std::vector<unsigned> mBatches;
};

class CNanosecondClock : public IClock {
 public:
  CTimestamp now() const override { return getTimestamp(); }
  CTimestamp getTimestamp() const override;
  void set(int64_t ns) { mNs.store(ns); }
  int64_t get() const { return mNs.load(); }

 private:
  std::atomic<int64_t> mNs{0};
};

}  // namespace test
}  // namespace zq
