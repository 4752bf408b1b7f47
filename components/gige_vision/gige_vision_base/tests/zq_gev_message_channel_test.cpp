/*
 * Tests both ends of the GigE Vision message channel over loopback UDP. In the host tests mDevice
 * sends raw EVENT and EVENTDATA commands to the consumer channel, and the listener's record and
 * the returned acknowledges are compared. In the device tests addEvent() feeds the producer
 * channel, and mHost, whose script decides how requests are answered, collects what it sends. The
 * last test joins producer and consumer, directly or through a lossy relay. Request ids tie this
 * together: the device counts them from 1, and the host answers with the same id and uses it to
 * recognise a repeat.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

#include "zq/gev/channels/zq_gev_request_consumer_message_channel.h"
#include "zq/gev/channels/zq_gev_request_producer_message_channel.h"
#include "zq_channel_test_support.h"
#include "zq_scripted_udp_peer.h"
#include "zq_udp_fault_proxy.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using zq_test::CScriptedUdpPeer;
using zq_test::SDatagram;
using zq_test::TBytes;
using TReplies = std::vector<CScriptedUdpPeer::SReply>;

// The order of the members matters: event() and onEvent() fill them by position.
struct SEvent {
  uint64_t mTimestamp;
  uint16_t mChannel;
  uint64_t mBlockId;
  uint16_t mEventId;
  TBytes mData;
  bool operator==(const SEvent& o) const {
    return std::tie(mTimestamp, mChannel, mBlockId, mEventId, mData) ==
           std::tie(o.mTimestamp, o.mChannel, o.mBlockId, o.mEventId, o.mData);
  }
};

class CRecordingListener : public CGEVRequestConsumerMessageChannel::IEventListener {
 public:
  void onEvent(uint64_t timestamp, uint16_t channel, uint64_t blockId, uint16_t eventId,
               const uint8_t* data, uint32_t size) override {
    // Delivery runs alongside the polling test, so mEvents is touched only under mMutex. The data
    // is copied because the test looks at it after the call has returned.
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back({timestamp, channel, blockId, eventId, TBytes(data, data + size)});
    if (data == nullptr && size != 0) mBadData = true;
  }
  std::vector<SEvent> get() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents.size();
  }
  bool mBadData = false;

 private:
  mutable std::mutex mMutex;
  std::vector<SEvent> mEvents;
};

// EVENT or EVENTDATA command bytes with extended records.
TBytes makeEventCommand(uint16_t command, uint8_t flags, uint16_t requestId,
                        const std::vector<SEvent>& events) {
  // Built first because its size goes into the header: one event with three data bytes gives 24 +
  // 3 = 27.
  TBytes payload;
  for (const SEvent& e : events) {
    zq_test::appendBigEndian16(payload, 0);
    zq_test::appendBigEndian16(payload, e.mEventId);
    zq_test::appendBigEndian16(payload, e.mChannel);
    zq_test::appendBigEndian16(payload, 0);
    // On the wire the block id comes before the time stamp, the other way round from SEvent.
    zq_test::appendBigEndian64(payload, e.mBlockId);
    zq_test::appendBigEndian64(payload, e.mTimestamp);
    payload.insert(payload.end(), e.mData.begin(), e.mData.end());
  }
  TBytes bytes = {0x42, flags};
  zq_test::appendBigEndian16(bytes, command);
  zq_test::appendBigEndian16(bytes, static_cast<uint16_t>(payload.size()));
  zq_test::appendBigEndian16(bytes, requestId);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

SEvent event(uint16_t id, TBytes data = {}) {
  // Derives distinct values from the id: event(5) has time stamp 1005 and block id 0x100000005,
  // which needs more than 32 bits and so shows a cut to a shorter id.
  return {1000u + id, 2, 0x100000000ull + id, id, std::move(data)};
}

// The host end, fed by the scripted peer playing the device.
class HostMessageChannelTest : public test::CChannelTest {
 protected:
  void SetUp() override {
    test::CChannelTest::SetUp();
    if (HasFatalFailure()) return;
    mChannel.reset(
        new CGEVRequestConsumerMessageChannel(&mListener, test::loopback(0), "test_msgchn"));
    ASSERT_EQ(mChannel->initialize(), 0);
    // Asked for port 0, the channel must by now have been given a real port, since send() aims at
    // it.
    ASSERT_NE(mChannel->getLocalEndPoint().mPort, 0);
    // The channel takes requests from its connected end alone, so the scripted peer has to be made
    // known before a test sends.
    ASSERT_EQ(mChannel->connect(test::loopback(mDevice.getPort())), 0);
  }
  void TearDown() override {
    mChannel.reset();
    test::CChannelTest::TearDown();
  }
  void send(const TBytes& bytes, bool fromOtherPort = false) {
    mDevice.sendTo(bytes, 0x7F000001, mChannel->getLocalEndPoint().mPort, fromOtherPort);
  }
  // Sends, then waits until the channel answered or delivered.
  void sendAndSettle(const TBytes& bytes, size_t acks, size_t events) {
    // acks and events are totals since the test began, not additions. The wait is for at least
    // that many, so tests compare the exact contents afterwards.
    send(bytes);
    ASSERT_TRUE(
        waitFor([&] { return mDevice.getReceivedCount() >= acks && mListener.size() >= events; }));
  }

  CScriptedUdpPeer mDevice;
  CRecordingListener mListener;
  std::unique_ptr<CGEVRequestConsumerMessageChannel> mChannel;
};

TEST_F(HostMessageChannelTest, ThreeRecordsAreDeliveredInOrderThenAcknowledgedOnce) {
  const std::vector<SEvent> events = {event(1), event(2), event(3)};
  sendAndSettle(makeEventCommand(0x00C0, 0x11, 1, events), 1, 3);
  EXPECT_EQ(mListener.get(), events);
  const std::vector<SDatagram> acks = mDevice.getReceived();
  ASSERT_EQ(acks.size(), 1u);
  // Status 0, answer code 0x00C1 (the command plus one), length 0 and the request's id.
  EXPECT_EQ(acks[0].mBytes, (TBytes{0, 0, 0x00, 0xC1, 0, 0, 0, 1}));
  EXPECT_EQ(acks[0].mPort, mChannel->getLocalEndPoint().mPort);
}

TEST_F(HostMessageChannelTest, ARepeatGetsTheStoredAcknowledgeAgainWithoutANewDelivery) {
  sendAndSettle(makeEventCommand(0x00C2, 0x11, 1, {event(5, {1, 2, 3})}), 1, 1);
  send(makeEventCommand(0x00C2, 0x11, 1, {event(5, {1, 2, 3})}));
  // EVENTDATA is acknowledged before it is delivered: a wrong second delivery of the repeat
  // would come after its acknowledge, but before the delivery of the next id.
  sendAndSettle(makeEventCommand(0x00C2, 0x11, 2, {event(6, {4})}), 3, 2);
  const std::vector<SDatagram> acks = mDevice.getReceived();
  ASSERT_EQ(acks.size(), 3u);
  EXPECT_EQ(acks[1].mBytes, acks[0].mBytes);
  EXPECT_EQ(acks[0].mBytes, (TBytes{0, 0, 0x00, 0xC3, 0, 0, 0, 1}));
  EXPECT_EQ(acks[2].mBytes, (TBytes{0, 0, 0x00, 0xC3, 0, 0, 0, 2}));
  EXPECT_EQ(mListener.get(), (std::vector<SEvent>{event(5, {1, 2, 3}), event(6, {4})}));
}

TEST_F(HostMessageChannelTest,
       AReconnectedDeviceStartingAgainAtIdOneIsDeliveredAndAcknowledgedToIt) {
  sendAndSettle(makeEventCommand(0x00C0, 0x11, 1, {event(1)}), 1, 1);
  CScriptedUdpPeer next;
  // Connecting again must forget the last id: otherwise id 1 from the new peer would pass for a
  // repeat of the old one and be acknowledged but never delivered.
  ASSERT_EQ(mChannel->connect(test::loopback(next.getPort())), 0);
  for (int i = 0; i < 3; ++i)
    next.sendTo(makeEventCommand(0x00C0, 0x11, 1, {event(7)}), 0x7F000001,
                mChannel->getLocalEndPoint().mPort, false);
  ASSERT_TRUE(next.waitForReceived(3, 2000ms));
  std::this_thread::sleep_for(100ms);  // a stray acknowledge to the old peer would be in by now
  EXPECT_EQ(mDevice.getReceivedCount(), 1u);
  // Of the three equal requests one is delivered, while all three are acknowledged.
  EXPECT_EQ(mListener.get(), (std::vector<SEvent>{event(1), event(7)}));
  for (const SDatagram& ack : next.getReceived())
    EXPECT_EQ(ack.mBytes, (TBytes{0, 0, 0x00, 0xC1, 0, 0, 0, 1}));
}

TEST_F(HostMessageChannelTest, AnIdAfterALostOneIsStillDelivered) {
  sendAndSettle(makeEventCommand(0x00C0, 0x11, 1, {event(1)}), 1, 1);
  // Id 2 never arrived: the device gave it up and goes on with 3.
  sendAndSettle(makeEventCommand(0x00C0, 0x11, 3, {event(3)}), 2, 2);
  sendAndSettle(makeEventCommand(0x00C0, 0x11, 4, {event(4)}), 3, 3);
  EXPECT_EQ(mListener.get(), (std::vector<SEvent>{event(1), event(3), event(4)}));
}

TEST_F(HostMessageChannelTest, IdsWrapFrom0xFFFFToOne) {
  sendAndSettle(makeEventCommand(0x00C0, 0x11, 0xFFFF, {event(1)}), 1, 1);
  send(makeEventCommand(0x00C0, 0x11, 0xFFFF, {event(1)}));  // a repeat
  ASSERT_TRUE(mDevice.waitForReceived(2, 2000ms));
  // 0 is skipped as a request id, so 1 follows 0xFFFF; a plain comparison by size would take it
  // for an old one.
  sendAndSettle(makeEventCommand(0x00C0, 0x11, 1, {event(2)}), 3, 2);
  EXPECT_EQ(mListener.get(), (std::vector<SEvent>{event(1), event(2)}));
}

TEST_F(HostMessageChannelTest, OtherSendersMalformedAndUnknownRequestsAreFiltered) {
  send(makeEventCommand(0x00C0, 0x11, 1, {event(9)}), true);  // another port
  TBytes cut = makeEventCommand(0x00C0, 0x11, 2, {event(9)});
  // The header still announces 24 payload bytes, but 21 follow.
  cut.resize(cut.size() - 3);  // length field does not match
  send(cut);
  // A request with the expected id but another command is answered 0x8001.
  sendAndSettle(makeEventCommand(0x0080, 0x01, 3, {}), 1, 0);
  const std::vector<SDatagram> acks = mDevice.getReceived();
  ASSERT_EQ(acks.size(), 1u);
  // The error status 0x8001 comes with 0x0081, the refused command plus one.
  EXPECT_EQ(acks[0].mBytes, (TBytes{0x80, 0x01, 0x00, 0x81, 0, 0, 0, 3}));
  // An EVENTDATA without a complete record: neither acknowledged nor delivered.
  TBytes shortData = {0x42, 0x11, 0x00, 0xC2, 0x00, 0x04, 0x00, 0x04, 1, 2, 3, 4};
  // Length 4 agrees with the 4 bytes that follow, so it is the missing 24-byte record, not the
  // length field, that stops this one.
  send(shortData);
  // The good event marks the point where the bad requests have been handled; totals of 2
  // acknowledges and 1 event mean that they left nothing behind.
  sendAndSettle(makeEventCommand(0x00C0, 0x11, 5, {event(5)}), 2, 1);
  EXPECT_EQ(mListener.get(), (std::vector<SEvent>{event(5)}));
  EXPECT_EQ(mDevice.getReceived()[1].mBytes, (TBytes{0, 0, 0x00, 0xC1, 0, 0, 0, 5}));
}

TEST_F(HostMessageChannelTest, WithoutTheAcknowledgeFlagNothingIsAnswered) {
  // Flags 0x10: extended ids without the acknowledge bit 0x01.
  send(makeEventCommand(0x00C0, 0x10, 1, {event(1), event(2)}));
  ASSERT_TRUE(waitFor([&] { return mListener.size() == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(mDevice.getReceivedCount(), 0u);
}

TEST_F(HostMessageChannelTest, NineWaitingDatagramsAreHandledEightThenOne) {
  // Sent back to back with ids of their own, so none counts as a repeat. The check is for
  // complete, ordered delivery, however the datagrams are divided among receive runs.
  for (uint16_t id = 1; id <= 9; ++id) send(makeEventCommand(0x00C0, 0x10, id, {event(id)}));
  ASSERT_TRUE(waitFor([&] { return mListener.size() == 9; }));
  std::vector<SEvent> expected;
  for (uint16_t id = 1; id <= 9; ++id) expected.push_back(event(id));
  EXPECT_EQ(mListener.get(), expected);
}

// The device end, sending to the scripted peer playing the host.
class DeviceMessageChannelTest : public test::CChannelTest {
 protected:
  void SetUp() override {
    test::CChannelTest::SetUp();
    if (HasFatalFailure()) return;
    mChannel.reset(new CGEVRequestProducerMessageChannel());
    // Longer than the 100 ms by which holdQueue() delays an acknowledge, so that this delay does
    // not bring a resend and upset the packet counts.
    mChannel->setTimeout(300);
    ASSERT_EQ(mChannel->initialize(), 0);
    ASSERT_GE(mChannel->startListening(), 0);
  }
  void TearDown() override {
    mChannel.reset();
    test::CChannelTest::TearDown();
  }
  // Left out of SetUp() because some tests add events or set the script and time-out first.
  void connect() { ASSERT_GE(mChannel->connect(test::loopback(mHost.getPort())), 0); }
  // Acknowledges every request, the first one only after a delay so that the
  // events added meanwhile wait in the queue.
  void acknowledge(std::chrono::milliseconds firstDelay = 0ms) {
    // Shared, because the script outlives this call; exchange() returns true for the first request
    // only.
    auto first = std::make_shared<std::atomic<bool>>(true);
    mHost.setScript([first, firstDelay](const SDatagram& d) {
      const zq_test::SGvcpCommand c = zq_test::parseGvcpCommand(d.mBytes);
      const auto delay = first->exchange(false) ? firstDelay : 0ms;
      // An acknowledge code is the command plus one: 0x00C0 gives 0x00C1, 0x00C2 gives 0x00C3.
      return TReplies{{zq_test::makeGvcpAck(0, static_cast<uint16_t>(c.mCommand + 1), c.mRequestId),
                       delay, false}};
    });
  }
  std::vector<zq_test::SGvcpCommand> packets() const {
    std::vector<zq_test::SGvcpCommand> result;
    for (const SDatagram& d : mHost.getReceived())
      result.push_back(zq_test::parseGvcpCommand(d.mBytes));
    return result;
  }
  // Holds the queue: one event goes out and its acknowledge is late.
  void holdQueue() {
    acknowledge(100ms);
    connect();
    // This event becomes packet 0, so tests look for their own packets from index 1 on. While it
    // is unanswered, later events gather in the queue and can be packed together.
    ASSERT_TRUE(mChannel->addEvent(1, 0, 1, 0xFFFE, nullptr, 0));
    ASSERT_TRUE(mHost.waitForReceived(1, 2000ms));
  }

  CScriptedUdpPeer mHost;
  std::unique_ptr<CGEVRequestProducerMessageChannel> mChannel;
};

TEST_F(DeviceMessageChannelTest, TwentyThreeEventsMakeAPacketOf22AndOneOf1) {
  holdQueue();
  for (uint16_t i = 0; i < 23; ++i) ASSERT_TRUE(mChannel->addEvent(i, 1, i, i, nullptr, 0));
  ASSERT_TRUE(mHost.waitForReceived(3, 3000ms));
  const auto all = packets();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].mCommand, 0x00C0);
  EXPECT_EQ(all[1].mFlags, 0x11);
  // 22 records of 24 bytes, 536 with the header. A 23rd would need 552, more than the 540 bytes
  // (24 + 516) that the largest event with data takes.
  EXPECT_EQ(all[1].mLength, 528);
  EXPECT_EQ(all[1].mPayload.size() + 8, 536u);
  EXPECT_EQ(all[2].mLength, 24);
  EXPECT_EQ(all[2].mRequestId, all[1].mRequestId + 1);
  EXPECT_EQ(zq_test::readBigEndian16(&all[2].mPayload[2]), 22);  // event id of the 23rd
}

TEST_F(DeviceMessageChannelTest, AnEventWithDataTravelsAloneInAnEventDataPacket) {
  holdQueue();
  const unsigned char data[3] = {7, 8, 9};
  ASSERT_TRUE(mChannel->addEvent(1, 0, 1, 1, nullptr, 0));
  ASSERT_TRUE(mChannel->addEvent(2, 0, 2, 2, nullptr, 0));
  ASSERT_TRUE(mChannel->addEvent(3, 0, 3, 3, data, 3));
  ASSERT_TRUE(mChannel->addEvent(4, 0, 4, 4, nullptr, 0));
  ASSERT_TRUE(mHost.waitForReceived(4, 3000ms));
  const auto all = packets();
  // Packing keeps the order of events: 1 and 2 share a packet (48), 3 goes alone (24 + 3 = 27),
  // and 4 is not pulled forward past it.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].mCommand, 0x00C0);
  EXPECT_EQ(all[1].mLength, 48);
  EXPECT_EQ(all[2].mCommand, 0x00C2);
  EXPECT_EQ(all[2].mLength, 27);
  EXPECT_EQ(TBytes(all[2].mPayload.end() - 3, all[2].mPayload.end()), (TBytes{7, 8, 9}));
  EXPECT_EQ(all[3].mCommand, 0x00C0);
  EXPECT_EQ(all[3].mLength, 24);
}

TEST_F(DeviceMessageChannelTest, DataBeyondOnePacketAndThe257thWaitingEventAreRefused) {
  const std::vector<unsigned char> data(517, 1);
  EXPECT_FALSE(mChannel->addEvent(1, 0, 1, 1, data.data(), 517));
  holdQueue();
  EXPECT_TRUE(mChannel->addEvent(1, 0, 1, 1, data.data(), 516));
  // With the 516-byte event this makes 256 waiting; the one in flight no longer takes a place in
  // the queue.
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(mChannel->addEvent(1, 0, 1, 2, nullptr, 0)) << i;
  EXPECT_FALSE(mChannel->addEvent(1, 0, 1, 3, nullptr, 0));
  ASSERT_TRUE(waitFor([&] {
    size_t events = 0;
    // An EVENTDATA packet holds one event, an EVENT packet one per 24 bytes: 528 / 24 = 22.
    for (const auto& p : packets()) events += p.mCommand == 0x00C2 ? 1 : p.mLength / 24;
    return events >= 257;
  }));
  std::this_thread::sleep_for(50ms);
  size_t events = 0;
  for (const auto& p : packets()) events += p.mCommand == 0x00C2 ? 1 : p.mLength / 24;
  // The held event and the 256 accepted ones. Counting again after the pause shows that the
  // refused event was not sent late.
  EXPECT_EQ(events, 257u);
  const auto all = packets();
  EXPECT_EQ(all[1].mCommand, 0x00C2);
  EXPECT_EQ(all[1].mLength, 24 + 516);
}

TEST_F(DeviceMessageChannelTest, EventsAddedBeforeConnectAreNeverSentAndTheFirstPacketHasIdOne) {
  // addEvent() returns true here although these events are never sent: a true result does not
  // promise delivery.
  for (uint16_t i = 0; i < 5; ++i) ASSERT_TRUE(mChannel->addEvent(i, 0, i, i, nullptr, 0));
  acknowledge();
  connect();
  ASSERT_TRUE(mChannel->addEvent(9, 0, 9, 9, nullptr, 0));
  ASSERT_TRUE(mHost.waitForReceived(1, 2000ms));
  std::this_thread::sleep_for(50ms);
  // Only the event added after connect; a late acknowledge (a loaded machine)
  // brings a resend of it, the same request again.
  for (const zq_test::SGvcpCommand& p : packets()) {
    EXPECT_EQ(p.mRequestId, 1);
    EXPECT_EQ(p.mLength, 24);
    // Offset 2 of a record is the event id, after the zero word.
    EXPECT_EQ(zq_test::readBigEndian16(&p.mPayload[2]), 9);
  }
}

TEST_F(DeviceMessageChannelTest, ANewHostStartsAtIdOneAndGetsNothingOfTheOldConnection) {
  mHost.setScript(nullptr);  // never acknowledges: the packet stays in flight
  connect();
  ASSERT_TRUE(mChannel->addEvent(1, 0, 1, 1, nullptr, 0));
  ASSERT_TRUE(mHost.waitForReceived(1, 2000ms));
  // Waits behind the unanswered packet, so disconnect() has both a packet in flight and a queued
  // event to drop.
  ASSERT_TRUE(mChannel->addEvent(2, 0, 2, 2, nullptr, 0));
  CScriptedUdpPeer next;
  next.setScript([](const SDatagram& d) {
    const zq_test::SGvcpCommand c = zq_test::parseGvcpCommand(d.mBytes);
    return TReplies{
        {zq_test::makeGvcpAck(0, static_cast<uint16_t>(c.mCommand + 1), c.mRequestId), 0ms, false}};
  });
  mChannel->disconnect();
  ASSERT_GE(mChannel->connect(test::loopback(next.getPort())), 0);
  ASSERT_TRUE(mChannel->addEvent(3, 0, 3, 3, nullptr, 0));
  ASSERT_TRUE(next.waitForReceived(1, 2000ms));
  std::this_thread::sleep_for(100ms);
  // Only the new event; an acknowledge later than the time-out (a loaded
  // machine) brings a resend of it, the same request again.
  for (const SDatagram& d : next.getReceived()) {
    const zq_test::SGvcpCommand c = zq_test::parseGvcpCommand(d.mBytes);
    EXPECT_EQ(c.mRequestId, 1);
    EXPECT_EQ(c.mLength, 24);
    EXPECT_EQ(zq_test::readBigEndian16(&c.mPayload[2]), 3);
  }
}

TEST_F(DeviceMessageChannelTest, WithTimeoutZeroNothingWaitsForAnAcknowledge) {
  mChannel->setTimeout(0);
  EXPECT_EQ(mChannel->getHeaderFlags(), 0x10);
  mHost.setScript(nullptr);
  connect();
  for (uint16_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(mChannel->addEvent(i, 0, i, i, nullptr, 0));
    // Waiting after each event keeps the three from sharing a packet.
    ASSERT_TRUE(mHost.waitForReceived(i + 1u, 2000ms));
  }
  std::this_thread::sleep_for(100ms);
  const auto all = packets();
  // Still 3 after the pause: with no acknowledge expected nothing is resent, and the ids count on
  // all the same.
  ASSERT_EQ(all.size(), 3u);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].mFlags, 0x10);
    EXPECT_EQ(all[i].mRequestId, i + 1);
  }
  mChannel->setTimeout(20);
  EXPECT_EQ(mChannel->getHeaderFlags(), 0x11);
}

TEST_F(DeviceMessageChannelTest, OnlyTheMatchingAnswerCodeCompletesAPacket) {
  // One resend is allowed, so the answer to the second transmission is the last chance; giving the
  // packet up would be logged.
  mChannel->setRetryCount(1);
  const unsigned char data[1] = {1};
  // 0x00C1 does not answer an EVENTDATA; 0x00C3 with an error status does.
  auto answered = std::make_shared<std::atomic<int>>(0);
  mHost.setScript([answered](const SDatagram& d) {
    const zq_test::SGvcpCommand c = zq_test::parseGvcpCommand(d.mBytes);
    // False for the first request, true from the second on. 0x8FFF is an error status, yet it ends
    // the request because the code 0x00C3 fits.
    const bool right = ++*answered > 1;
    return TReplies{
        {zq_test::makeGvcpAck(right ? 0x8FFF : 0, right ? 0x00C3 : 0x00C1, c.mRequestId), 0ms,
         false}};
  });
  connect();
  ASSERT_TRUE(mChannel->addEvent(1, 0, 1, 1, data, 1));
  ASSERT_TRUE(mHost.waitForReceived(2, 2000ms));
  ASSERT_TRUE(mChannel->addEvent(2, 0, 2, 2, nullptr, 0));
  ASSERT_TRUE(mHost.waitForReceived(3, 2000ms));
  const auto all = packets();
  // The same id twice means a resend: the 0x00C1 did not complete the first transmission.
  EXPECT_EQ(all[0].mRequestId, all[1].mRequestId);
  EXPECT_EQ(all[2].mRequestId, all[1].mRequestId + 1);
  EXPECT_EQ(log().count("is lost!"), 0u);
}

// Producer and consumer on loopback, directly or through a relay that drops
// every 7th datagram of each direction.
class MessageChannelPairingTest : public test::CChannelTest,
                                  public ::testing::WithParamInterface<uint64_t> {};

TEST_P(MessageChannelPairingTest, ThousandRandomEventsArriveIdentical) {
  CRecordingListener listener;
  CGEVRequestConsumerMessageChannel host(&listener, test::loopback(0), "pair_msgchn");
  ASSERT_EQ(host.initialize(), 0);
  CGEVRequestProducerMessageChannel device;
  device.setTimeout(20);
  // A drop costs one time-out; a slow machine (a sanitizer, load) may answer later than one, and
  // a late answer must not use up the retries.
  device.setRetryCount(25);
  ASSERT_EQ(device.initialize(), 0);
  // Bound here so that getLocalEndPoint() can name a port for the host to connect to.
  ASSERT_EQ(device.bind(test::loopback(0)), 0);
  ASSERT_GE(device.startListening(), 0);
  CIpEndPoint deviceEnd;
  ASSERT_EQ(device.getLocalEndPoint(deviceEnd), 0);

  std::unique_ptr<zq_test::CUdpFaultProxy> proxy;
  if (GetParam() != 0) {
    proxy.reset(new zq_test::CUdpFaultProxy(host.getLocalEndPoint().mPort,
                                            zq_test::CUdpFaultProxy::dropEveryNth(GetParam())));
    ASSERT_TRUE(proxy->isValid());
    // The host accepts its connected peer alone, and relayed requests reach it from the relay's
    // back port. The device sends to the front port, and acknowledges take the same way back.
    ASSERT_EQ(host.connect(test::loopback(proxy->getBackPort())), 0);
    ASSERT_GE(device.connect(test::loopback(proxy->getFrontPort())), 0);
  } else {
    ASSERT_EQ(host.connect(deviceEnd), 0);
    ASSERT_GE(device.connect(host.getLocalEndPoint()), 0);
  }

  // A fixed seed gives the same events in each run.
  std::mt19937 random(12345);
  std::vector<SEvent> sent;
  for (int i = 0; i < 1000; ++i) {
    SEvent e;
    e.mTimestamp = (static_cast<uint64_t>(random()) << 32) | random();
    e.mChannel = static_cast<uint16_t>(random());
    e.mBlockId = (static_cast<uint64_t>(random()) << 32) | random();
    e.mEventId = static_cast<uint16_t>(random());
    // About half the events are given data, 0 to 516 bytes, so EVENT and EVENTDATA packets mix.
    if (random() % 2 == 0) e.mData.resize(random() % 517);
    for (unsigned char& b : e.mData) b = static_cast<unsigned char>(random());
    // The queue holds 256: wait for room rather than lose events.
    ASSERT_TRUE(waitFor(
        [&] {
          // A refused call queues nothing, so trying again until it returns true does not send an
          // event twice.
          return device.addEvent(e.mTimestamp, e.mChannel, e.mBlockId, e.mEventId,
                                 e.mData.empty() ? nullptr : e.mData.data(),
                                 static_cast<unsigned>(e.mData.size()));
        },
        10000ms))
        << i;
    sent.push_back(e);
  }
  ASSERT_TRUE(waitFor([&] { return listener.size() >= 1000; }, 60000ms)) << listener.size();
  // Equality covers order, loss and double delivery: a lost acknowledge makes the device repeat a
  // request that the host has already delivered.
  EXPECT_EQ(listener.get(), sent);
  EXPECT_EQ(log().count("is lost!"), 0u);
  if (proxy) {
    // Drops in both directions are wanted, to meet both cases: a lost request and a lost
    // acknowledge.
    EXPECT_GT(proxy->getDropped(zq_test::CUdpFaultProxy::ToTarget), 0u);
    EXPECT_GT(proxy->getDropped(zq_test::CUdpFaultProxy::ToClient), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(DirectAndLossy, MessageChannelPairingTest, ::testing::Values(0u, 7u),
                         [](const auto& info) {
                           return info.param == 0 ? "Direct" : "DropEvery7th";
                         });

}  // namespace
}  // namespace zq
