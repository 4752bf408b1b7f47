// libFuzzer target: the input is a small program for one receiver driven by
// its owner on a loopback socket pair — datagrams with arbitrary header
// fields (both header forms, statuses, truncated headers), task runs, clock
// steps, packet references released late, aborts and new runs. After every
// step every slot is in exactly one place, and the listener sees blocks and
// packets strictly in order and nothing between an abort and the next start.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/log/zq_log.h"
#include "zq/platform/zq_platform.h"
#include "zq_gvsp_packet_builder.h"

namespace zq {
namespace {

// The line of the failed check is printed: a crash report alone does not say which one.
void checkAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}
// Unlike assert, this is not removed by NDEBUG, so the condition may hold calls that must happen,
// such as initialize. The macro passes the line of the place where it is used.
#define check(condition) checkAt((condition), __LINE__)

// Sets up the Linux managers the receiver runs on. The time manager comes first because the log
// manager is built on its clock.
class CFuzzPlatform : public CPlatform {
 public:
  CFuzzPlatform() : CPlatform(eLinux) {
    sInstance = this;
    setTimeManager(std::make_unique<CTimeManagerLinux>());
    setFileManager(std::make_unique<CFileManagerLinux>());
    auto logManager = std::make_unique<CLogManager>(*getTimeManager()->getClock());
    // Nothing is written: only the records' cost is fuzzed with them.
    logManager->getOrCreateLogger(CGEVTransmitterStreamChannelClient::sLoggerName)
        ->setLevel(ELogLevel::Panic);
    check(logManager->start() == StatusOk);
    setLogManager(std::move(logManager));
    auto concurrency = std::make_unique<CConcurrencyManagerLinux>();
    check(concurrency->initialize(2));
    setConcurrencyManager(std::move(concurrency));
    auto network = std::make_unique<CNetworkManagerLinux>();
    check(network->initialize());
    setNetworkManager(std::move(network));
  }
};

// Time stands still until the input advances it, so the same input gives the same clock readings.
class CFuzzClock : public IClock {
 public:
  CTimestamp now() const override { return mNow; }
  CTimestamp getTimestamp() const override { return mNow; }
  void advanceMs(int64_t ms) { mNow = mNow + CTimespan::fromMilliseconds(ms); }

 private:
  CTimestamp mNow{1000, 0};
};

// A device that answers each asynchronous request at once: the completion runs inside the call,
// before it returns. Only the payload size and the transfer queue count vary with the input.
class CFuzzDevice : public IGevStreamChannelDevice {
 public:
  TStatus checkStreamChannelFeatures() override { return StatusOk; }
  void selectStreamChannelAsync(unsigned, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  void getPacketSizeMaxAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, 9000);
  }
  void getPacketSizeMinAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, 576);
  }
  void setPacketSizeAsync(int64_t, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  EGigEVisionStatus setPacketSize(int64_t) override { return EGigEVisionStatus::Success; }
  void setFireTestPacketAsync(bool, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  bool readPayloadSize(unsigned, uint64_t& payload) override {
    payload = mPayloadSize;
    return payload != 0;
  }
  // A count of 0 doubles as "feature not present"; 1 to 3 are reported as the number of queued
  // blocks.
  bool hasTransferQueueCount() override { return mQueueAnswer != 0; }
  void readTransferQueueCurrentBlockCountAsync(unsigned, const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, mQueueAnswer);
  }
  // Nothing is resent; the request is only checked for a range that does not run backwards.
  void packetResend(uint16_t, unsigned long long, unsigned first, unsigned last) override {
    check(first <= last);
  }
  uint64_t mPayloadSize = 0;
  int64_t mQueueAnswer = 0;
};

// Enforces the callback order as a small state machine: begin, packets, end, with nothing allowed
// while aborted. It can also keep packet references, which holds their slots back from the
// receiver.
class CCheckingListener : public IGevStreamListener {
 public:
  void onBlockBegin(unsigned long long blockId) override {
    check(!mAborted && !mInBlock && blockId != 0);
    // Ascending within a run; only ids of the 8-byte form wrap (65535 to 1).
    check(!mHasBlock || blockId > mLastBlock || (mLastBlock <= 0xFFFF && blockId <= 0xFFFF));
    mHasBlock = true;
    mLastBlock = blockId;
    mInBlock = true;
    // Packet ids are compared within one block only, so the next block may start again from a low
    // id.
    mHasPacket = false;
  }
  void onNextPacket(unsigned packetId, CPacketRef&& packet) override {
    check(!mAborted && mInBlock);
    // Gaps are accepted, repeats and steps backwards are not.
    check(!mHasPacket || packetId > mLastPacket);
    mHasPacket = true;
    mLastPacket = packetId;
    if (packet.hasData()) {
      check(packet.getLength() >= 8);
      // Moving the reference into the list keeps the slot in use after the callback, until a later
      // step or the final cleanup releases it.
      if (mKeep) mHeld.push_back(std::move(packet));
    }
  }
  void onBlockEnd(bool complete) override {
    check(!mAborted && mInBlock && complete);
    mInBlock = false;
  }
  // Held packets deliberately survive into the new run. The last block id needs no reset because
  // it is not looked at until a block has begun.
  void newRun() {
    mAborted = false;
    mInBlock = false;
    mHasBlock = false;
  }
  // Starts as aborted, so any callback before the first start fails the check.
  bool mAborted = true;
  bool mInBlock = false;
  bool mHasBlock = false;
  bool mHasPacket = false;
  bool mKeep = false;
  unsigned long long mLastBlock = 0;
  unsigned mLastPacket = 0;
  std::vector<CPacketRef> mHeld;
};

// Reads the program: each call takes the next byte (0 at the end).
class CInput {
 public:
  CInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  bool done() const { return mAt >= mSize; }
  uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }
  // The first byte is the highest. Input that ends early fills up with zeros: 0x12, 0x34 and then
  // the end give 0x12340000.
  uint32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
    return value;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mAt = 0;
};

// Builds one GVSP packet from the next input bytes. Small values are the usual case, so that
// packets often fall into the same few blocks; certain byte values switch to a full 32-bit word
// for the extremes.
std::vector<unsigned char> datagram(CInput& in, uint64_t base) {
  const uint8_t kind = in.byte();
  const bool extended = (kind & 0x80) == 0;
  const uint8_t format = kind & 0x0F;  // 1 leader, 2 trailer, 3 payload, others odd
  static const uint16_t sStatuses[] = {0, 0, 0, 0, 0, 0, 0x800C, 0x8001};
  // Bits 4 to 6 pick the entry, so six of the eight patterns give status 0 and most packets are
  // not refused for their status.
  const uint16_t status = sStatuses[(kind >> 4) & 7];
  const uint8_t blockStep = in.byte();
  uint64_t block = base + (blockStep & 0x1F);
  // The shift of 0 to 7 takes ids beyond 32 bits: step 0xFF with word 0x80000000 gives
  // 0x4000000000. The cast comes first so that no high bits are lost.
  if (blockStep >= 0xF8) block = uint64_t(in.word()) << (blockStep & 7);
  const uint8_t packetByte = in.byte();
  // Below 0xF0 the id is 0 to 31; from 0xF0 on, the next four bytes give any 32-bit id.
  const uint32_t packet = packetByte >= 0xF0 ? in.word() : packetByte & 0x1F;
  const unsigned payload = in.byte() & 0x3F;
  return test::makeGvspPacket(extended, format, status, block, packet, payload);
}

}  // namespace
}  // namespace zq

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zq;
  if (size == 0) return 0;
  // Built on the first input and shared by all later ones; clock, device, listener and receiver
  // are new for each input.
  static CFuzzPlatform platform;
  CFuzzClock clock;
  CFuzzDevice device;
  CInput in(data, size);
  // Multiples of 64 from 0 to 16320. With 0 the device reports that it has no payload size.
  device.mPayloadSize = in.byte() * 64u;
  device.mQueueAnswer = in.byte() & 3;
  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mClock = &clock;
  // The reading and manager tasks are run by the calls below, so the input decides how they
  // interleave with the other steps.
  options.mDriveTasksByOwner = true;
  options.mPacketBufferSize = 64 * 1024;  // a few dozen slots: shortage is reached
  options.mFixedPacketSize = 1500;
  options.mReceiveOffload = false;  // costly to switch per input, and not what is fuzzed here
  CCheckingListener listener;
  {
    std::unique_ptr<ASocket> peer(ASocket::createUdpSocket());
    check(peer != nullptr);
    check(peer->bind(CIpEndPoint(0x7F000001, 0)) == 0);
    CIpEndPoint peerEndPoint;
    // The bind used port 0, so the real port has to be read back before the receiver can open
    // towards it.
    check(peer->getLocalEndPoint(peerEndPoint) == 0);
    CGEVTransmitterStreamChannelClient receiver(device, 0, CIpEndPoint(0x7F000001, 0), "fuzz_gvsp0",
                                                options);
    check(receiver.initialize() == 0);
    check(receiver.open(peerEndPoint) == EGigEVisionStatus::Success);
    const CIpEndPoint target = receiver.getLocalEndPoint();
    const unsigned total = receiver.getSlotCount();
    // The first byte also set the payload size, so the two are tied: a byte of 1 means 64 bytes,
    // no leader expected, but a trailer expected.
    receiver.setIsLeaderAndTrailerExpected((data[0] & 1) == 0, (data[0] & 2) == 0);
    receiver.setStreamListener(&listener);
    uint64_t base = 1;
    // Reading and managing alternate for three rounds, so that what one task leaves behind can be
    // taken up by the other within the same step.
    auto pump = [&] {
      for (int i = 0; i < 3; ++i) {
        receiver.runReadingTask();
        receiver.runManagerTask();
      }
    };
    auto checkSlots = [&] {
      const auto c = receiver.getSlotCounts();
      // The five places must add up to the total: a smaller sum means a lost slot, a larger one a
      // slot counted twice.
      check(c.mFree + c.mSpare + c.mReceived + c.mInBlocks + c.mHeld == total);
      check(c.mHeld == listener.mHeld.size());
    };
    int steps = 0;
    // Bounds the time of one input: at most 1999 steps run, however long it is.
    while (!in.done() && ++steps < 2000) {
      const uint8_t op = in.byte();
      // The low three bits choose the step; the higher bits are left as options for it. Three of
      // the eight values send a datagram.
      switch (op % 8) {
        case 0:
        case 1:
        case 2: {
          const std::vector<unsigned char> bytes = datagram(in, base);
          unsigned sent = 0;
          // A truncated header now and then.
          const unsigned whole = unsigned(bytes.size());
          // The options 0xF0 to 0xF2 and 0xF8 to 0xFA send only the first 1 to 3 or 9 to 11 bytes.
          // The minimum keeps the length inside the packet.
          const unsigned length = op >= 0xF0 ? std::min((op & 0x0Fu) + 1, whole) : whole;
          (void)peer->send(bytes.data(), length, target, sent);
          break;
        }
        case 3:
          pump();
          break;
        case 4:
          // Moves 0 to 255 ms and runs the manager task alone, so time can pass while datagrams
          // still wait in the socket.
          clock.advanceMs(in.byte());
          receiver.runManagerTask();
          break;
        case 5:
          // Bit 4 decides whether later packets are kept, bit 5 releases all held ones and bit 6
          // the oldest. Op 0x35 keeps new packets and releases the old ones.
          listener.mKeep = (op & 0x10) != 0;
          if (op & 0x20) listener.mHeld.clear();
          if (!listener.mHeld.empty() && (op & 0x40)) listener.mHeld.erase(listener.mHeld.begin());
          break;
        case 6:
          if (!listener.mAborted && (op & 0x40)) {
            // Stop, then start without an abort: a new run.
            receiver.onAcquisitionStopped();
            pump();
            receiver.onAcquisitionStarted();
            // Must precede the manager task, or the first block of the new run would be compared
            // with the last one of the old run.
            listener.newRun();
            receiver.runManagerTask();
          } else if (listener.mAborted) {
            clock.advanceMs(30);
            listener.newRun();
            // Either any 32-bit start, including 0, or a small one from 1 to 256.
            base = (op & 0x80) ? uint64_t(in.word()) : in.byte() + 1u;
            receiver.onAcquisitionStarted();
            receiver.runManagerTask();
          } else {
            receiver.onAcquisitionAborted();
            // Set once the abort call has returned, so the pump that follows fails on any callback
            // still delivered.
            listener.mAborted = true;
            pump();
          }
          break;
        case 7:
          // Moves the window of likely block ids forward by 0 to 7; earlier blocks then fall
          // behind it.
          base += in.byte() & 7;
          break;
      }
      // The count walks every block: after each run of the tasks, and now and then.
      if (op % 8 == 3 || op % 8 == 6 || steps % 16 == 0) checkSlots();
    }
    pump();
    receiver.onAcquisitionAborted();
    listener.mAborted = true;
    pump();
    clock.advanceMs(1000);
    pump();
    // Held references still occupy slots, so they have to go before the count below can expect
    // every slot back.
    listener.mHeld.clear();
    checkSlots();
    const auto c = receiver.getSlotCounts();
    // After an abort and with nothing held, no slot may remain in the received queue or in a
    // block.
    check(c.mFree + c.mSpare == total);
    receiver.setStreamListener(nullptr);
  }
  return 0;
}
