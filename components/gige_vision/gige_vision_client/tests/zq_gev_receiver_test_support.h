#pragma once
// What the receiver tests share: a clock the test moves, a device that
// records resend requests and answers the stream-channel features (and sends
// test packets over a loopback peer socket), a listener that records every
// call, GVSP packet builders of both header forms, and a fixture with an
// owner-driven receiver opened towards the peer.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/log/zq_log.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq_channel_test_support.h"

namespace zq {
namespace test {

class CManualClock : public IClock {
 public:
  CTimestamp now() const override { return getTimestamp(); }
  CTimestamp getTimestamp() const override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mNow;
  }
  void advanceMs(int64_t ms) {
    std::lock_guard<std::mutex> lock(mMutex);
    mNow = mNow + CTimespan::fromMilliseconds(ms);
  }

 private:
  mutable std::mutex mMutex;
  CTimestamp mNow{1000, 0};
};

struct SResend {
  unsigned long long mBlockId;
  unsigned mFirst;
  unsigned mLast;
  bool operator==(const SResend& o) const {
    return mBlockId == o.mBlockId && mFirst == o.mFirst && mLast == o.mLast;
  }
};

// Completes every feature access at once on the caller's thread.
class CFakeStreamDevice : public IGevStreamChannelDevice {
 public:
  TStatus checkStreamChannelFeatures() override {
    return mHasFeatures ? StatusOk : StatusNotSupported;
  }
  void selectStreamChannelAsync(unsigned, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  void getPacketSizeMaxAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, mMaxPacketSize);
  }
  void getPacketSizeMinAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, mMinPacketSize);
  }
  void setPacketSizeAsync(int64_t size, const TStatusCompletion& c) override {
    mPacketSize = size;
    c(EGigEVisionStatus::Success);
  }
  EGigEVisionStatus setPacketSize(int64_t size) override {
    mPacketSize = size;
    mFinalPacketSize = size;
    return EGigEVisionStatus::Success;
  }
  void setFireTestPacketAsync(bool value, const TStatusCompletion& c) override;
  bool readPayloadSize(unsigned, uint64_t& payload) override {
    payload = mPayloadSize;
    return mPayloadSize != 0;
  }
  bool hasTransferQueueCount() override { return mQueueAnswer >= 0; }
  void readTransferQueueCurrentBlockCountAsync(unsigned, const TValueCompletion& c) override {
    ++mQueueQueries;
    c(EGigEVisionStatus::Success, mQueueAnswer);
  }
  void packetResend(uint16_t, unsigned long long blockId, unsigned first, unsigned last) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mResends.push_back({blockId, first, last});
  }
  std::vector<SResend> takeResends() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<SResend> result;
    result.swap(mResends);
    return result;
  }

  bool mHasFeatures = true;
  int64_t mMinPacketSize = 576;
  int64_t mMaxPacketSize = 9000;
  uint64_t mPayloadSize = 0;
  int64_t mQueueAnswer = -1;  // negative: no transfer-queue features
  int mQueueQueries = 0;
  std::atomic<int64_t> mPacketSize{0};
  std::atomic<int64_t> mFinalPacketSize{0};
  // Test packets: sent from mPeer to mTarget when the size passes the path.
  ASocket* mPeer = nullptr;
  CIpEndPoint mTarget;
  unsigned mPathLimit = 0xFFFF;
  bool mSendTestPackets = true;
  int mTestPacketSizeError = 0;  // bytes added to every test packet
  // Test packets of this size are held back and go out before the next test packet of another
  // size: they miss their windows, as on a loaded machine.
  int64_t mLateSize = 0;
  std::vector<std::vector<unsigned char>> mHeldTestPackets;
  std::vector<int64_t> mFiredSizes;

 private:
  std::mutex mMutex;
  std::vector<SResend> mResends;
};

// Records the calls as text: "B<id>", "P<id>" or "P<id>-" (no data), "E".
class CRecordingListener : public IGevStreamListener {
 public:
  void onBlockBegin(unsigned long long blockId) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back("B" + std::to_string(blockId));
  }
  void onNextPacket(unsigned packetId, CPacketRef&& packet) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back("P" + std::to_string(packetId) + (packet.hasData() ? "" : "-"));
    if (packet.hasData())
      mBytes.emplace_back(packet.getData(), packet.getData() + packet.getLength());
    if (mKeep) mHeld.push_back(std::move(packet));
  }
  void onBlockEnd(bool complete) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(complete ? "E" : "E0");
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> result;
    result.swap(mEvents);
    return result;
  }

  bool mKeep = false;
  std::vector<CPacketRef> mHeld;
  std::vector<std::vector<unsigned char>> mBytes;

 private:
  std::mutex mMutex;
  std::vector<std::string> mEvents;
};

// The packet sizes discovery fired are the expected ones in the expected
// order, each one the path drops tried as often as expected; one it carries
// may take more tries (at most the three a dropped one gets), as its test
// packet may come after its window.
void expectFiredAsExpected(const std::vector<int64_t>& fired, const std::vector<int64_t>& expected,
                           unsigned pathLimit);

#if !defined(_WIN32)
// Pages of [data, data + size) the system holds in memory.
size_t residentPages(const unsigned char* data, size_t size);
// Whether the system faults pages in on request (qemu's user emulation does not).
bool populatesOnRequest();
#endif

// A GVSP datagram of either header form with a payload of fill bytes.
std::vector<unsigned char> makePacket(EGVSPPacketFormat format, uint64_t blockId, uint32_t packetId,
                                      bool extended = true, uint16_t status = 0,
                                      unsigned payload = 16);

class ReceiverTest : public CChannelTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An owner-driven receiver opened towards the peer with a fixed packet size.
  void openReceiver(unsigned bufferSize = 1u << 20, uint16_t packetSize = 3800);
  void start();
  void send(const std::vector<unsigned char>& datagram);
  // Reads what was sent and lets the manager place and deliver it.
  void pump();
  // A complete block: leader, payload 1..count, trailer.
  void sendBlock(uint64_t blockId, uint32_t payloadPackets, bool extended = true);
  // Free, or taken by the reader for its next receive.
  unsigned freeSlots() const {
    const auto counts = mReceiver->getSlotCounts();
    return counts.mFree + counts.mSpare;
  }

  // What openReceiver stretches the resend windows by.
  unsigned mResendWindowFactor = 1;
  // Packet records a slot (0: the receiver's default).
  unsigned mRecordsPerSlot = 0;
  CManualClock mClock;
  CFakeStreamDevice mDevice;
  CRecordingListener mListener;
  std::unique_ptr<ASocket> mPeer;
  CIpEndPoint mPeerEndPoint;
  std::unique_ptr<CGEVTransmitterStreamChannelClient> mReceiver;
};

}  // namespace test
}  // namespace zq
