/*
 * Builds GVSP datagrams, sends them over loopback UDP and steps a receiver by hand, so that tests
 * control both its input and its time. A test calls openReceiver, then start, then alternates send
 * or sendBlock with pump; what was sent waits in the socket until a reading task runs. The fake
 * device fires test packets through a peer socket, and the sizes it records are what
 * expectFiredAsExpected judges. The remaining helpers count the memory pages the system holds for
 * a buffer.
 */
#include "zq_gev_receiver_test_support.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "zq_gvsp_packet_builder.h"

namespace zq {
namespace test {

namespace {

// Each size fired with how often, in firing order.
std::vector<std::pair<int64_t, int>> runsOf(const std::vector<int64_t>& sizes) {
  std::vector<std::pair<int64_t, int>> runs;
  for (const int64_t size : sizes) {
    // Only neighbours merge, so a size the search returns to opens a new run: 1500, 1500, 900,
    // 1500 gives (1500, 2), (900, 1), (1500, 1).
    if (!runs.empty() && runs.back().first == size) {
      ++runs.back().second;
    } else {
      runs.emplace_back(size, 1);
    }
  }
  return runs;
}

}  // namespace

void expectFiredAsExpected(const std::vector<int64_t>& fired, const std::vector<int64_t>& expected,
                           unsigned pathLimit) {
  const auto got = runsOf(fired);
  const auto want = runsOf(expected);
  const auto dropped = [pathLimit](const std::vector<std::pair<int64_t, int>>& runs) {
    std::vector<std::pair<int64_t, int>> above;
    for (const auto& run : runs)
      if (run.first > static_cast<int64_t>(pathLimit)) above.push_back(run);
    return above;
  };
  // The sizes the path drops: the same, in the same order, each tried exactly as often.
  EXPECT_EQ(dropped(got), dropped(want)) << ::testing::PrintToString(fired);
  // A loaded machine may repeat a size the path carries (its test packet missed the window);
  // the bound only catches an endless run.
  bool carriedSizeGivenUp = false;
  for (const auto& run : got) {
    if (run.first > static_cast<int64_t>(pathLimit)) continue;
    EXPECT_LE(run.second, 9) << ::testing::PrintToString(fired);
    if (run.second >= 3) carriedSizeGivenUp = true;
  }
  // Unless every window of a size the path carries was missed (its late packet then steers the
  // search back, through sizes below it), the search took the expected path.
  if (carriedSizeGivenUp) return;
  // A fatal check, since the loop below indexes got by want's length.
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(fired);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << ::testing::PrintToString(fired);
    EXPECT_GE(got[i].second, want[i].second) << ::testing::PrintToString(fired);
  }
}

void CFakeStreamDevice::setFireTestPacketAsync(bool value, const TStatusCompletion& c) {
  if (value) {
    const int64_t size = mPacketSize.load();
    // Recorded before the path check, so sizes that the path drops show up too.
    mFiredSizes.push_back(size);
    if (mSendTestPackets && mPeer != nullptr && size <= static_cast<int64_t>(mPathLimit)) {
      // The packet size counts the 28 bytes of IP and UDP headers and the 20 of the extended GVSP
      // header: 1500 leaves a payload of 1452 and a datagram of 1472.
      std::vector<unsigned char> datagram =
          makePacket(EGVSPPacketFormat::Payload, 0, 0, true, 0,
                     static_cast<unsigned>(size - 28 - 20 + mTestPacketSizeError));
      if (size == mLateSize) {
        mHeldTestPackets.push_back(std::move(datagram));
      } else {
        // Queued behind the late packets so that those leave first, each after its own window.
        mHeldTestPackets.push_back(std::move(datagram));
        for (const std::vector<unsigned char>& packet : mHeldTestPackets) {
          unsigned sent = 0;
          (void)mPeer->send(packet.data(), static_cast<unsigned>(packet.size()), mTarget, sent);
        }
        mHeldTestPackets.clear();
      }
    }
  }
  // Reports success even when nothing was sent; a dropped test packet shows only by its absence.
  c(EGigEVisionStatus::Success);
}

std::vector<unsigned char> makePacket(EGVSPPacketFormat format, uint64_t blockId, uint32_t packetId,
                                      bool extended, uint16_t status, unsigned payload) {
  std::vector<unsigned char> bytes =
      makeGvspPacket(extended, static_cast<uint8_t>(format), status, blockId, packetId, payload);
  // The fill depends on block, packet and offset, so bytes placed wrongly show up in a comparison.
  // Block 1, packet 2, extended: the first payload byte, at offset 20, is 31 + 14 + 20 = 65.
  for (size_t i = gvspHeaderSize(extended); i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(blockId * 31 + packetId * 7 + i);
  return bytes;
}

void ReceiverTest::SetUp() {
  CChannelTest::SetUp();
  // A fatal failure or skip in the base only returns from the base's SetUp, so it has to be
  // checked here.
  if (HasFatalFailure() || IsSkipped()) return;
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Trace);
  getLogger(CGEVTransmitterStreamChannelClient::sMTUDiscoveryLoggerName)
      ->setLevel(ELogLevel::Trace);
  mPeer = ASocket::createUdpSocket();
  ASSERT_TRUE(mPeer);
  // Port 0 lets the system choose a free port, which is read back below for openReceiver.
  ASSERT_EQ(mPeer->bind(loopback(0)), 0);
  ASSERT_EQ(mPeer->getLocalEndPoint(mPeerEndPoint), 0);
}

void ReceiverTest::TearDown() {
  if (HasFailure() && getenv("ZQ_DUMP_LOG") != nullptr)
    for (const std::string& line : log().getLines()) fprintf(stderr, "%s\n", line.c_str());
  if (mReceiver) {
    // Destroying the receiver waits for references still held, so reset would hang if the listener
    // kept some.
    mListener.mHeld.clear();
    const auto counts = mReceiver->getSlotCounts();
    // Nothing delivered is lost: every slot is back or still in a block.
    EXPECT_EQ(counts.mFree + counts.mSpare + counts.mReceived + counts.mInBlocks + counts.mHeld,
              counts.mTotal);
    mReceiver.reset();
  }
  mPeer.reset();
  CChannelTest::TearDown();
}

void ReceiverTest::openReceiver(unsigned bufferSize, uint16_t packetSize) {
  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mClock = &mClock;
  options.mDriveTasksByOwner = true;
  options.mPacketBufferSize = bufferSize;
  options.mFixedPacketSize = packetSize;
  options.mResendWindowFactor = mResendWindowFactor;
  if (mRecordsPerSlot != 0) options.mRecordsPerSlot = mRecordsPerSlot;
  // On a second call the new receiver is built before the old one is destroyed, and that
  // destruction waits for any packet reference still held.
  mReceiver = std::make_unique<CGEVTransmitterStreamChannelClient>(mDevice, 0, loopback(0),
                                                                   "test_gvsp0", options);
  ASSERT_EQ(mReceiver->initialize(), 0);
  ASSERT_EQ(mReceiver->open(mPeerEndPoint), EGigEVisionStatus::Success);
  // Replaces any listener set earlier, so a test with its own sets it after openReceiver.
  mReceiver->setStreamListener(&mListener);
}

void ReceiverTest::start() {
  mReceiver->onAcquisitionStarted();
  mReceiver->runManagerTask();
}

void ReceiverTest::send(const std::vector<unsigned char>& datagram) {
  unsigned sent = 0;
  ASSERT_EQ(mPeer->send(datagram.data(), static_cast<unsigned>(datagram.size()),
                        mReceiver->getLocalEndPoint(), sent),
            0);
}

void ReceiverTest::pump() {
  for (int i = 0; i < 4; ++i) {
    // Reading goes first so that the manager sees the packets in the same round. The manual clock
    // stands still throughout, so no resend window runs out here.
    mReceiver->runReadingTask();
    mReceiver->runManagerTask();
  }
}

void ReceiverTest::sendBlock(uint64_t blockId, uint32_t payloadPackets, bool extended) {
  send(makePacket(EGVSPPacketFormat::Leader, blockId, 0, extended));
  for (uint32_t id = 1; id <= payloadPackets; ++id)
    send(makePacket(EGVSPPacketFormat::Payload, blockId, id, extended));
  // The trailer takes the id after the last payload: 2 payload packets give ids 0 to 3, and none
  // gives a leader 0 and trailer 1.
  send(makePacket(EGVSPPacketFormat::Trailer, blockId, payloadPackets + 1, extended));
}

#if !defined(_WIN32)
size_t residentPages(const unsigned char* data, size_t size) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // mincore needs a page-aligned start, so the range grows down to its page's beginning. With
  // 4096-byte pages, 0x2000 bytes at 0x1100 span 0x1000 to 0x3100, which the rounding up below
  // counts as 3 pages.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
  std::vector<unsigned char> resident((end - begin + page - 1) / page);
  EXPECT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
  // Only the lowest bit of each entry tells residency; the others are reserved.
  return static_cast<size_t>(std::count_if(resident.begin(), resident.end(),
                                           [](unsigned char c) { return (c & 1) != 0; }));
}

bool populatesOnRequest() {
#ifdef MADV_POPULATE_WRITE
  const size_t size = 4 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* probe = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  // Success from madvise is not taken as proof: all four pages must really be resident.
  const bool populates = madvise(probe, size, MADV_POPULATE_WRITE) == 0 &&
                         residentPages(static_cast<unsigned char*>(probe), size) == 4;
  munmap(probe, size);
  return populates;
#else
  return false;
#endif
}
#endif

}  // namespace test
}  // namespace zq
