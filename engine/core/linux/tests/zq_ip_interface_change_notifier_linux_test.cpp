/*
 * Tests the notifier that turns netlink address messages into added and removed callbacks. The
 * first group needs no network: it builds messages byte by byte, passes them to processMessages
 * and compares what a recorder collected. The second group starts a platform, creates a virtual
 * interface pair and changes addresses with the ip command, so the changes come from the kernel
 * through the notifier's own socket. Since those arrive asynchronously, the tests wait for a
 * number of changes and then compare the whole list, which also exposes unwanted ones.
 */
#include "network/zq_ip_interface_change_notifier_linux.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq_network_test_support.h"

namespace zq {
namespace {

using EChange = AIpInterfaceChangeNotifier::EChangeType;

// One reported change, comparable so that whole lists can be checked at once, order included.
struct SChange {
  EChange mType;
  uint32_t mIpAddress;
  uint32_t mSubnetMask;
  bool operator==(const SChange& o) const {
    return mType == o.mType && mIpAddress == o.mIpAddress && mSubnetMask == o.mSubnetMask;
  }
};

// Lets a failed comparison print readable changes, such as "Added c0a80114/ffffff00".
std::ostream& operator<<(std::ostream& out, const SChange& c) {
  return out << (c.mType == AIpInterfaceChangeNotifier::Added ? "Added " : "Removed ") << std::hex
             << c.mIpAddress << "/" << c.mSubnetMask;
}

// Collects the changes a notifier reports.
class CRecorder {
 public:
  // Static because the notifier takes a plain function with a user pointer, which here carries the
  // recorder. The lock is needed since changes may arrive on a worker thread while the test reads.
  static void callback(EChange type, const AIpInterfaceChangeNotifier::SIpAddressInfo& info,
                       void* userData) {
    auto* self = static_cast<CRecorder*>(userData);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mChanges.push_back(SChange{type, info.mIpAddress, info.mSubnetMask});
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<SChange> changes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mChanges;
  }
  // Succeeds with more changes than asked for as well, so tests compare the exact list afterwards.
  bool waitForCount(size_t count) const {
    return test::waitFor([&] { return changes().size() >= count; });
  }

 private:
  mutable std::mutex mMutex;
  std::vector<SChange> mChanges;
};

// One address message as the kernel sends it.
std::vector<uint8_t> addressMessage(uint16_t type, uint8_t family, uint8_t prefix, uint32_t local,
                                    uint32_t index = 7) {
  // The layout is a 16-byte netlink header, an 8-byte ifaddrmsg and one 8-byte attribute, 32 bytes
  // in all. That is a multiple of four, so messages can be joined without padding.
  std::vector<uint8_t> message(NLMSG_LENGTH(sizeof(ifaddrmsg)) + RTA_LENGTH(4), 0);
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_len = static_cast<uint32_t>(message.size());
  header->nlmsg_type = type;
  auto* ifaddr = reinterpret_cast<ifaddrmsg*>(NLMSG_DATA(header));
  ifaddr->ifa_family = family;
  ifaddr->ifa_prefixlen = prefix;
  ifaddr->ifa_index = index;
  auto* attribute = reinterpret_cast<rtattr*>(message.data() + NLMSG_LENGTH(sizeof(ifaddrmsg)));
  attribute->rta_len = RTA_LENGTH(4);
  attribute->rta_type = IFA_LOCAL;
  // Addresses travel in network byte order, while the tests and the recorded changes use host
  // order.
  const uint32_t wire = htonl(local);
  std::memcpy(RTA_DATA(attribute), &wire, 4);
  return message;
}

std::vector<uint8_t> doneMessage() {
  // Twenty bytes, again a multiple of four, so a message appended after it starts where the walk
  // would look for it.
  std::vector<uint8_t> message(NLMSG_LENGTH(4), 0);
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_len = static_cast<uint32_t>(message.size());
  header->nlmsg_type = NLMSG_DONE;
  return message;
}

void append(std::vector<uint8_t>& datagram, const std::vector<uint8_t>& message) {
  datagram.insert(datagram.end(), message.begin(), message.end());
}

TEST(IpInterfaceChangeNotifierTest, SubnetMaskFromPrefixLength) {
  const struct {
    unsigned mPrefix;
    uint32_t mMask;
  } cases[] = {{0, 0},           {33, 0},          {255, 0},         {32, 0xFFFFFFFFu},
               {8, 0xFF000000u}, {1, 0x80000000u}, {24, 0xFFFFFF00u}};
  // A prefix of 24 sets the upper 24 bits; 0 and everything above 32 give an empty mask. The ends
  // 0 and 32 matter because shifting a 32-bit value by 32 is undefined in C++.
  for (const auto& c : cases) {
    EXPECT_EQ(CIpInterfaceChangeNotifierLinux::getSubnetMask(static_cast<uint8_t>(c.mPrefix)),
              c.mMask)
        << c.mPrefix;
  }
}

TEST(IpInterfaceChangeNotifierTest, CallbacksRunInOrderAndUnregisterRemovesTheFirst) {
  CIpInterfaceChangeNotifierLinux notifier;
  CRecorder first;
  CRecorder second;
  // Both registrations use the same function and differ only in the user pointer.
  notifier.registerCallback(&CRecorder::callback, &first);
  notifier.registerCallback(&CRecorder::callback, &second);
  notifier.notify(AIpInterfaceChangeNotifier::Added, {1, 2});
  EXPECT_EQ(first.changes().size(), 1u);
  EXPECT_EQ(second.changes().size(), 1u);
  // Unregistering names only the function, so order decides which entry goes. The first recorder
  // stays at one change while the second reaches two.
  notifier.unregisterCallback(&CRecorder::callback);
  notifier.notify(AIpInterfaceChangeNotifier::Removed, {1, 2});
  EXPECT_EQ(first.changes().size(), 1u);
  EXPECT_EQ(second.changes().size(), 2u);
}

TEST(IpInterfaceChangeNotifierTest, WalksEveryMessageOfADatagramUntilDone) {
  CIpInterfaceChangeNotifierLinux notifier;
  CRecorder recorder;
  notifier.registerCallback(&CRecorder::callback, &recorder);
  std::vector<uint8_t> datagram;
  append(datagram, addressMessage(RTM_NEWADDR, AF_INET, 24, 0xC0A80114u));
  // The IPv6 message carries a four-byte address like the others, so only its family can cause it
  // to be skipped.
  append(datagram, addressMessage(RTM_NEWADDR, AF_INET6, 64, 0x01020304u));
  append(datagram, addressMessage(RTM_NEWADDR, AF_INET, 8, 0x0A000005u));
  append(datagram, addressMessage(RTM_DELADDR, AF_INET, 24, 0xC0A80114u));
  // A message type that reports no change is passed over, and the walk goes on behind it.
  append(datagram, addressMessage(RTM_GETADDR, AF_INET, 24, 0xC0A80115u));
  append(datagram, doneMessage());
  // Valid in itself but placed behind the end marker, so it must not be reported.
  append(datagram, addressMessage(RTM_NEWADDR, AF_INET, 24, 0x0B000001u));
  notifier.processMessages(datagram.data(), static_cast<unsigned>(datagram.size()));
  const std::vector<SChange> expected = {
      {AIpInterfaceChangeNotifier::Added, 0xC0A80114u, 0xFFFFFF00u},
      {AIpInterfaceChangeNotifier::Added, 0x0A000005u, 0xFF000000u},
      {AIpInterfaceChangeNotifier::Removed, 0xC0A80114u, 0xFFFFFF00u}};
  EXPECT_EQ(recorder.changes(), expected);
}

TEST(IpInterfaceChangeNotifierTest, MalformedLengthsEndTheWalkAndKeepWhatWasRead) {
  CIpInterfaceChangeNotifierLinux notifier;
  CRecorder recorder;
  notifier.registerCallback(&CRecorder::callback, &recorder);
  std::vector<uint8_t> datagram;
  append(datagram, addressMessage(RTM_NEWADDR, AF_INET, 24, 0xC0A80114u));
  std::vector<uint8_t> broken = addressMessage(RTM_NEWADDR, AF_INET, 24, 0xC0A80115u);
  // The datagram holds 64 bytes and only 32 are left at this message. The walk must stop here, yet
  // the change read before it has already been reported.
  reinterpret_cast<nlmsghdr*>(broken.data())->nlmsg_len = 4096;  // beyond the datagram
  append(datagram, broken);
  notifier.processMessages(datagram.data(), static_cast<unsigned>(datagram.size()));

  // An attribute claiming more than its message holds is not read.
  std::vector<uint8_t> badAttribute = addressMessage(RTM_NEWADDR, AF_INET, 24, 0xC0A80116u, 8);
  // Claims 200 bytes where the message has 8 left.
  reinterpret_cast<rtattr*>(badAttribute.data() + NLMSG_LENGTH(sizeof(ifaddrmsg)))->rta_len = 200;
  notifier.processMessages(badAttribute.data(), static_cast<unsigned>(badAttribute.size()));
  // Shorter than its header and the ifaddrmsg.
  std::vector<uint8_t> tiny = addressMessage(RTM_NEWADDR, AF_INET, 24, 0xC0A80117u, 9);
  // Eighteen bytes cover the 16-byte header but not the 24 needed with the ifaddrmsg.
  reinterpret_cast<nlmsghdr*>(tiny.data())->nlmsg_len = 18;
  notifier.processMessages(tiny.data(), static_cast<unsigned>(tiny.size()));

  EXPECT_EQ(recorder.changes(),
            (std::vector<SChange>{{AIpInterfaceChangeNotifier::Added, 0xC0A80114u, 0xFFFFFF00u}}));
}

// Gives each test a running platform, a recorder registered with its notifier, and a fresh
// interface zqt0 without an IPv4 address.
class IpInterfaceChangeNotifierLinuxTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    mPlatform = std::make_unique<CTestPlatform>();
    ASSERT_TRUE(mPlatform->isInitialized());
    mNotifier = static_cast<CIpInterfaceChangeNotifierLinux*>(
        mPlatform->getNetworkManager()->getIpInterfaceChangeNotifier());
    ASSERT_NE(mNotifier, nullptr);
    // Registered before any address is set, so no change can be missed.
    mNotifier->registerCallback(&CRecorder::callback, &mRecorder);
    ASSERT_EQ(test::run("ip link add zqt0 type veth peer name zqt1"), 0);
  }

  void TearDown() override {
    // The pointer is still null if SetUp stopped early. Unregistering has to come before the reset
    // below, after which the notifier may no longer be used.
    if (mNotifier != nullptr) mNotifier->unregisterCallback(&CRecorder::callback);
    mPlatform.reset();
  }

  std::unique_ptr<CTestPlatform> mPlatform;
  // Not owned: the notifier belongs to the platform's network manager.
  CIpInterfaceChangeNotifierLinux* mNotifier = nullptr;
  // Declared after mPlatform and therefore destroyed before it, which is why TearDown resets the
  // platform explicitly.
  CRecorder mRecorder;
};

TEST_F(IpInterfaceChangeNotifierLinuxTest, ReportsAnAddedAndARemovedAddress) {
  ASSERT_EQ(test::run("ip addr add 192.168.1.20/24 dev zqt0"), 0);
  // Waiting here keeps the addition and the removal apart, so each is seen as a change of its own.
  ASSERT_TRUE(mRecorder.waitForCount(1));
  ASSERT_EQ(test::run("ip addr del 192.168.1.20/24 dev zqt0"), 0);
  ASSERT_TRUE(mRecorder.waitForCount(2));
  const std::vector<SChange> expected = {
      {AIpInterfaceChangeNotifier::Added, 0xC0A80114u, 0xFFFFFF00u},
      {AIpInterfaceChangeNotifier::Removed, 0xC0A80114u, 0xFFFFFF00u}};
  EXPECT_EQ(mRecorder.changes(), expected);
}

TEST_F(IpInterfaceChangeNotifierLinuxTest, IgnoresIpv6Changes) {
  // The nodad option skips duplicate address detection, so the address is usable at once.
  ASSERT_EQ(test::run("ip -6 addr add 2001:db8::1/64 dev zqt0 nodad"), 0);
  ASSERT_EQ(test::run("ip -6 addr del 2001:db8::1/64 dev zqt0"), 0);
  // An IPv4 change behind them marks that everything before was read.
  ASSERT_EQ(test::run("ip addr add 10.0.0.5/8 dev zqt0"), 0);
  ASSERT_TRUE(mRecorder.waitForCount(1));
  EXPECT_EQ(mRecorder.changes(),
            (std::vector<SChange>{{AIpInterfaceChangeNotifier::Added, 0x0A000005u, 0xFF000000u}}));
}

TEST_F(IpInterfaceChangeNotifierLinuxTest, IgnoresMessagesForgedByALocalProcess) {
  sockaddr_nl notifierAddress;
  socklen_t length = sizeof(notifierAddress);
  int descriptor = -1;
  ASSERT_TRUE(mNotifier->getSocket()->getNativeHandle(&descriptor, sizeof(descriptor)));
  // Yields the netlink port number of the notifier's socket, which the forged message is addressed
  // to.
  ASSERT_EQ(::getsockname(descriptor, reinterpret_cast<sockaddr*>(&notifierAddress), &length), 0);

  const int forger = ::socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
  ASSERT_GE(forger, 0);
  // Well formed and of a type that is normally reported, so only its sender can be the reason to
  // ignore it.
  const std::vector<uint8_t> forged = addressMessage(RTM_NEWADDR, AF_INET, 24, 0xC0A80163u);
  // Straight to the notifier's port, and to the address group it listens on.
  sockaddr_nl target;
  std::memset(&target, 0, sizeof(target));
  target.nl_family = AF_NETLINK;
  target.nl_pid = notifierAddress.nl_pid;
  // The direct send must succeed, otherwise the test would pass without anything having been
  // delivered.
  EXPECT_EQ(::sendto(forger, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&target),
                     sizeof(target)),
            static_cast<ssize_t>(forged.size()));
  target.nl_pid = 0;
  // The second attempt names the multicast group for IPv4 address changes instead of a port.
  target.nl_groups = RTMGRP_IPV4_IFADDR;
  ::sendto(forger, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&target),
           sizeof(target));
  ::close(forger);

  // A real change sent after the forged ones. Once it is recorded, the earlier messages have been
  // handled, and it must be the only entry.
  ASSERT_EQ(test::run("ip addr add 10.0.0.5/8 dev zqt0"), 0);
  ASSERT_TRUE(mRecorder.waitForCount(1));
  EXPECT_EQ(mRecorder.changes(),
            (std::vector<SChange>{{AIpInterfaceChangeNotifier::Added, 0x0A000005u, 0xFF000000u}}));
}

TEST_F(IpInterfaceChangeNotifierLinuxTest, SecondInitializeKeepsTheFirstSocket) {
  const CNetlinkSocket* socket = mNotifier->getSocket();
  // A second initialization is refused and must not replace the socket in use, as the pointer
  // comparison shows.
  EXPECT_EQ(mNotifier->initialize(mPlatform->getNetworkManager()->getSelector()), StatusWrongState);
  EXPECT_EQ(mNotifier->getSocket(), socket);
  CIpInterfaceChangeNotifierLinux fresh;
  EXPECT_EQ(fresh.initialize(nullptr), StatusInvalidArgument);
}

// Blocks every worker until released, so that notifications pile up.
class CBlockingTask : public AEventTask {
 public:
  CBlockingTask() : AEventTask(nullptr, "Blocker") {}
  // Stops the task here because the two events are destroyed before the base class destructor
  // runs, and onProcess uses both.
  ~CBlockingTask() override { stop(); }
  void onProcess() override {
    // Tells the test that a worker is now occupied.
    mEntered.fire();
    // The limit of 30 seconds frees the worker even when a failed assertion ends the test before
    // it releases the task.
    mRelease.wait(CTimespan(30, 0));
  }
  CEvent mEntered;
  CEvent mRelease;
};

TEST_F(IpInterfaceChangeNotifierLinuxTest, ReportsTheDifferenceAfterTheKernelDroppedChanges) {
  int descriptor = -1;
  ASSERT_TRUE(mNotifier->getSocket()->getNativeHandle(&descriptor, sizeof(descriptor)));
  // A small receive buffer makes the batch below overflow it while nobody reads.
  const int small = 1024;
  ASSERT_EQ(::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &small, sizeof(small)), 0);
  ASSERT_EQ(test::run("ip addr add 10.9.0.1/16 dev zqt0"), 0);
  // The notifier must know this address before the workers are blocked, or its later removal would
  // not be a difference to report.
  ASSERT_TRUE(mRecorder.waitForCount(1));

  std::vector<std::unique_ptr<CBlockingTask>> blockers;
  // Each blocker is seen running before the next one starts, so they hold two different workers. A
  // pool with more than two would leave one free to read the socket, and nothing might be dropped.
  for (int i = 0; i < 2; ++i) {
    blockers.push_back(std::make_unique<CBlockingTask>());
    blockers.back()->fire();
    ASSERT_TRUE(blockers.back()->mEntered.wait(CTimespan(5, 0)));
  }
  // One removal and a hundred additions, run by a single ip process while the notifier cannot
  // read.
  std::string batch = "addr del 10.9.0.1/16 dev zqt0\n";
  for (int i = 1; i <= 100; ++i) {
    batch += "addr add 10.1.0." + std::to_string(i) + "/24 dev zqt0\n";
  }
  ASSERT_EQ(test::run("printf '" + batch + "' | ip -batch -"), 0);
  // All blockers are released before clear() destroys them, so that no destructor has to stop a
  // task that still waits.
  for (auto& blocker : blockers) blocker->mRelease.fire();
  blockers.clear();

  // The first addition, one removal and a hundred additions make 102, each reported once although
  // the kernel dropped some of the messages.
  ASSERT_TRUE(mRecorder.waitForCount(102));
  const std::vector<SChange> changes = mRecorder.changes();
  EXPECT_EQ(changes.size(), 102u);
  int added = 0;
  int removed = 0;
  // Starts behind the first addition. Only the numbers of removals and additions are checked, not
  // their order.
  for (size_t i = 1; i < changes.size(); ++i) {
    if (changes[i].mType == AIpInterfaceChangeNotifier::Removed) {
      EXPECT_EQ(changes[i].mIpAddress, test::address("10.9.0.1"));
      ++removed;
    } else {
      ++added;
    }
  }
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(added, 100);
}

}  // namespace
}  // namespace zq
