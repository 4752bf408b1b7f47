/*
 * Exercises the Winsock selector over loopback sockets: how it spreads sockets over groups with a
 * thread each, when it reports readiness and which requests it refuses. A test registers sockets
 * with a probe, sends from another socket and polls the probe's atomics, because callbacks run on
 * a group's thread. Read readiness comes once and is armed again by a receive that would block, so
 * tests drain a socket before they expect its next callback. To show that a callback does not
 * come, they wait for a witness socket in the same group that was sent to later.
 */
#include "network/selectable/zq_selector_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zq_winsock_test_support.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::boundUdpSocket;
using test::sWinLoopback;

// Counts the callbacks of one registration; an optional action runs inside.
struct SWinProbe {
  // Raised last in the callback: a test that sees the new count also sees the readiness and the
  // action's status that belong to it.
  std::atomic<int> mCalls{0};
  std::atomic<unsigned> mReadiness{0};
  std::atomic<TStatus> mActionStatus{1};
  // Not guarded by a lock, so it must be set before the probe is registered.
  std::function<TStatus(ASelectable*)> mAction;

  // Readiness is stored before the action runs. While an action blocks, or after it throws,
  // mReadiness is set but mCalls has not moved, which the tests with such actions rely on.
  static void callback(ASelectable* selectable, unsigned readiness, void* userData) {
    auto* probe = static_cast<SWinProbe*>(userData);
    probe->mReadiness.store(readiness);
    if (probe->mAction) probe->mActionStatus.store(probe->mAction(selectable));
    probe->mCalls.fetch_add(1);
  }
};

// Bounded: a loaded machine may hold the selector thread back, only a fault waits it out.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The condition is tested before the clock, so one that already holds succeeds without a sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A callback that could still come has had its chance: one datagram sent after it to a second,
// armed socket of the same group is reported, and the group's thread handles events in order.
class SelectorWindowsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mWinsock.isStarted()); }
  // Registered sockets are withdrawn first, then closed, and the selector goes last, so no socket
  // is left registered with a selector that no longer exists. Sockets that a test unregistered
  // itself are skipped.
  void TearDown() override {
    for (auto& socket : mSockets) {
      if (socket->isRegistered()) {
        EXPECT_EQ(socket->unregisterSelector(), StatusOk);
      }
    }
    mSockets.clear();
    mSelector.reset();
  }

  // Returns a borrowed pointer, or null when binding or registering fails. mSockets owns the
  // socket through a unique_ptr, so the pointer stays valid when the vector grows. `local`
  // receives the address to send to.
  ASocket* registeredUdp(SWinProbe& probe, CIpEndPoint& local) {
    auto socket = boundUdpSocket(local);
    if (socket == nullptr) return nullptr;
    if (socket->registerSelector(mSelector.get(), &SWinProbe::callback, &probe,
                                 SelectableReadable) != StatusOk) {
      return nullptr;
    }
    mSockets.push_back(std::move(socket));
    return mSockets.back().get();
  }

  // A probed socket and a witness beside it in the same group.
  struct SPair {
    ASocket* mSocket = nullptr;
    ASocket* mWitnessSocket = nullptr;
    CIpEndPoint mEnd;
    CIpEndPoint mWitnessEnd;
  };
  // The two share a group only while the first group has room, so call this on a selector with few
  // sockets.
  bool registeredPair(SWinProbe& probe, SWinProbe& witness, SPair& pair) {
    pair.mSocket = registeredUdp(probe, pair.mEnd);
    pair.mWitnessSocket = registeredUdp(witness, pair.mWitnessEnd);
    return pair.mSocket != nullptr && pair.mWitnessSocket != nullptr;
  }

  // The sender is made on first use and is blocking, so a send waits for buffer space and doesn't
  // fail with would-block. It is not registered, so it takes no slot.
  void sendTo(const CIpEndPoint& to) {
    if (mSender == nullptr) {
      CIpEndPoint local;
      mSender = boundUdpSocket(local, true);
      ASSERT_NE(mSender, nullptr);
    }
    unsigned sent = 0;
    ASSERT_EQ(mSender->send("d", 1, to, sent), StatusOk);
  }

  // Reads until the socket would block (which re-arms it); the number of datagrams read.
  static int drain(ASocket* socket) {
    char buffer[16];
    unsigned received = 0;
    int count = 0;
    while (socket->receive(buffer, sizeof(buffer), received, nullptr, nullptr) == StatusOk) {
      ++count;
    }
    return count;
  }

  // Declared first and so destroyed last: Winsock is shut down after the sockets and the selector
  // are gone.
  test::CWinsockSession mWinsock;
  std::unique_ptr<CSelectorWindows> mSelector = std::make_unique<CSelectorWindows>();
  std::vector<std::unique_ptr<ASocket>> mSockets;
  std::unique_ptr<ASocket> mSender;
};

TEST_F(SelectorWindowsTest, SixtyThreeSocketsShareAThreadAndTheNextStartsAGroup) {
  EXPECT_EQ(mSelector->getGroupCount(), 0u);
  SWinProbe probe;
  CIpEndPoint local;
  // The sockets take slots 0 to 62 of group 0. One Windows wait covers at most 64 handles, which
  // is why groups have a limit at all.
  for (int i = 0; i < 63; ++i) ASSERT_NE(registeredUdp(probe, local), nullptr) << i;
  EXPECT_EQ(mSelector->getGroupCount(), 1u);
  SWinProbe last;
  CIpEndPoint lastEnd;
  ASocket* sixtyFourth = registeredUdp(last, lastEnd);
  ASSERT_NE(sixtyFourth, nullptr);
  EXPECT_EQ(mSelector->getGroupCount(), 2u);
  const auto* key = static_cast<const CSelectorKeyWindows*>(sixtyFourth->getSelectorKey());
  // The 64th socket finds group 0 full and gets slot 0 of a new group 1.
  EXPECT_EQ(key->mGroupIndex, 1u);
  EXPECT_EQ(key->mSlotIndex, 0u);
  // The second group's thread serves its socket.
  sendTo(lastEnd);
  EXPECT_TRUE(eventually([&] { return last.mCalls.load() == 1; }));

  // A freed slot of the first group is the lowest free one, and it is taken again.
  ASSERT_EQ(mSockets[5]->unregisterSelector(), StatusOk);
  SWinProbe again;
  CIpEndPoint againEnd;
  ASocket* reused = registeredUdp(again, againEnd);
  ASSERT_NE(reused, nullptr);
  key = static_cast<const CSelectorKeyWindows*>(reused->getSelectorKey());
  // Group 1 has free slots too, but the search starts at group 0, where slot 5 was just released.
  // No third group is started.
  EXPECT_EQ(key->mGroupIndex, 0u);
  EXPECT_EQ(key->mSlotIndex, 5u);
  EXPECT_EQ(mSelector->getGroupCount(), 2u);
}

TEST_F(SelectorWindowsTest, ReadReadinessComesOnceUntilAReceiveWouldBlock) {
  SWinProbe probe;
  SWinProbe witness;
  SPair pair;
  ASSERT_TRUE(registeredPair(probe, witness, pair));
  ASocket* socket = pair.mSocket;
  ASocket* witnessSocket = pair.mWitnessSocket;
  const CIpEndPoint end = pair.mEnd;
  const CIpEndPoint witnessEnd = pair.mWitnessEnd;

  sendTo(end);
  ASSERT_TRUE(eventually([&] { return probe.mCalls.load() == 1; }));
  EXPECT_EQ(probe.mReadiness.load(), static_cast<unsigned>(SelectableReadable));
  // More data without a read to would-block: nothing more is reported.
  sendTo(end);
  // Sent after the probe's second datagram: once the witness has been called, a callback for that
  // datagram would have come already.
  sendTo(witnessEnd);
  ASSERT_TRUE(eventually([&] { return witness.mCalls.load() == 1; }));
  EXPECT_EQ(probe.mCalls.load(), 1);

  // A new interest does not restore read readiness; only a read to would-block does.
  EXPECT_EQ(drain(witnessSocket), 1);
  ASSERT_EQ(mSelector->modifySelectable(socket, SelectableReadable), StatusOk);
  sendTo(end);
  sendTo(witnessEnd);
  ASSERT_TRUE(eventually([&] { return witness.mCalls.load() == 2; }));
  EXPECT_EQ(probe.mCalls.load(), 1);

  // Three datagrams were sent to this socket, but only the first was reported. Reading them all
  // and then hitting would-block arms it, so the fourth brings the second call.
  EXPECT_EQ(drain(socket), 3);
  sendTo(end);
  EXPECT_TRUE(eventually([&] { return probe.mCalls.load() == 2; }));
}

TEST_F(SelectorWindowsTest, AnOperationGivesUpOnABusyGroupAndTheGroupGoesOn) {
  // Declared before the probe whose action refers to it; the test thread sets it to let the
  // callback return.
  std::atomic<bool> release{false};
  SWinProbe busy;
  busy.mAction = [&](ASelectable*) {
    // Longer than an operation waits for the pause; bounded all the same.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!release.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return StatusOk;
  };
  SWinProbe other;
  CIpEndPoint busyEnd;
  CIpEndPoint otherEnd;
  ASSERT_NE(registeredUdp(busy, busyEnd), nullptr);
  ASocket* socket = registeredUdp(other, otherEnd);
  ASSERT_NE(socket, nullptr);
  sendTo(busyEnd);
  // Waits on mReadiness because mCalls moves only after the action returns, and here it is still
  // blocking.
  ASSERT_TRUE(eventually([&] { return busy.mReadiness.load() != 0; }));
  // Unregistering needs the group's thread to pause, and the blocked callback holds that thread.
  // The call gives up with an error and must leave the registration as it was.
  EXPECT_EQ(socket->unregisterSelector(), StatusUnknownError);
  EXPECT_TRUE(socket->isRegistered());
  release.store(true);
  ASSERT_TRUE(eventually([&] { return busy.mCalls.load() == 1; }));
  // The withdrawn pause leaves the thread dispatching, the socket registered.
  sendTo(otherEnd);
  EXPECT_TRUE(eventually([&] { return other.mCalls.load() == 1; }));
  EXPECT_EQ(socket->unregisterSelector(), StatusOk);
}

TEST_F(SelectorWindowsTest, APeerClosingATcpConnectionReadsAsReadable) {
  std::unique_ptr<ASocket> listener(
      CSocketWindows::create(ASocket::DomainIPv4, ASocket::TypeStream, ASocket::PrototypeTCP));
  // Port 0 lets the system choose a free port, which getLocalEndPoint then reads back for the
  // client.
  ASSERT_EQ(listener->bind(sWinLoopback, 0), StatusOk);
  ASSERT_EQ(listener->listen(1), StatusOk);
  CIpEndPoint listening;
  ASSERT_EQ(listener->getLocalEndPoint(listening), StatusOk);
  std::unique_ptr<ASocket> client(
      CSocketWindows::create(ASocket::DomainIPv4, ASocket::TypeStream, ASocket::PrototypeTCP));
  // The connection completes in the listener's backlog, so a blocking connect returns before
  // accept is called and one thread can play both sides.
  ASSERT_EQ(client->connect(listening), StatusOk);
  std::unique_ptr<ASocket> accepted;
  ASSERT_EQ(listener->accept(accepted), StatusOk);
  // Without this the second receive below would block for good, as the client sends only one byte.
  ASSERT_EQ(accepted->setBlockingModeEnabled(false), StatusOk);

  SWinProbe probe;
  ASSERT_EQ(
      accepted->registerSelector(mSelector.get(), &SWinProbe::callback, &probe, SelectableReadable),
      StatusOk);
  unsigned sent = 0;
  ASSERT_EQ(client->send("x", 1, sent), StatusOk);
  ASSERT_TRUE(eventually([&] { return probe.mCalls.load() == 1; }));
  char buffer[4];
  unsigned received = 0;
  ASSERT_EQ(accepted->receive(buffer, sizeof(buffer), received, nullptr, nullptr), StatusOk);
  EXPECT_EQ(received, 1u);
  // The single byte is gone, so this receive would block, which restores read interest before the
  // peer closes.
  EXPECT_EQ(accepted->receive(buffer, sizeof(buffer), received, nullptr, nullptr),
            StatusWouldBlock);
  ASSERT_EQ(client->close(), StatusOk);
  ASSERT_TRUE(eventually([&] { return probe.mCalls.load() == 2; }));
  EXPECT_EQ(probe.mReadiness.load(), static_cast<unsigned>(SelectableReadable));
  ASSERT_EQ(accepted->receive(buffer, sizeof(buffer), received, nullptr, nullptr), StatusOk);
  // StatusOk with 0 bytes is the end of the stream; the close is reported with the same readiness
  // as data.
  EXPECT_EQ(received, 0u);
  // This socket is a local and not in mSockets, so TearDown does not unregister it.
  EXPECT_EQ(accepted->unregisterSelector(), StatusOk);
}

TEST_F(SelectorWindowsTest, APeerCloseIsReportedWhileReadIsSuspended) {
  ZQ_SKIP_UNDER_WINE("FD_CLOSE waits until the unread data is read");
  std::unique_ptr<ASocket> listener(
      CSocketWindows::create(ASocket::DomainIPv4, ASocket::TypeStream, ASocket::PrototypeTCP));
  ASSERT_EQ(listener->bind(sWinLoopback, 0), StatusOk);
  ASSERT_EQ(listener->listen(1), StatusOk);
  CIpEndPoint listening;
  ASSERT_EQ(listener->getLocalEndPoint(listening), StatusOk);
  std::unique_ptr<ASocket> client(
      CSocketWindows::create(ASocket::DomainIPv4, ASocket::TypeStream, ASocket::PrototypeTCP));
  ASSERT_EQ(client->connect(listening), StatusOk);
  std::unique_ptr<ASocket> accepted;
  ASSERT_EQ(listener->accept(accepted), StatusOk);
  ASSERT_EQ(accepted->setBlockingModeEnabled(false), StatusOk);
  SWinProbe probe;
  ASSERT_EQ(
      accepted->registerSelector(mSelector.get(), &SWinProbe::callback, &probe, SelectableReadable),
      StatusOk);
  // Data left unread suspends read interest; the close still comes through.
  unsigned sent = 0;
  ASSERT_EQ(client->send("x", 1, sent), StatusOk);
  ASSERT_TRUE(eventually([&] { return probe.mCalls.load() == 1; }));
  ASSERT_EQ(client->close(), StatusOk);
  // The byte is still unread, so this second call can come only from the close.
  EXPECT_TRUE(eventually([&] { return probe.mCalls.load() == 2; }));
  EXPECT_EQ(accepted->unregisterSelector(), StatusOk);
}

TEST_F(SelectorWindowsTest, ACallbackUnregistersItsOwnSocketAndNoCallbackFollows) {
  SWinProbe probe;
  // Runs on the group's own thread, so unregistering must not wait for that thread to pause: it
  // would be waiting for itself.
  probe.mAction = [](ASelectable* selectable) { return selectable->unregisterSelector(); };
  SWinProbe witness;
  CIpEndPoint end;
  CIpEndPoint witnessEnd;
  ASocket* socket = registeredUdp(probe, end);
  ASSERT_NE(socket, nullptr);
  ASSERT_NE(registeredUdp(witness, witnessEnd), nullptr);
  sendTo(end);
  ASSERT_TRUE(eventually([&] { return probe.mCalls.load() == 1; }));
  EXPECT_EQ(probe.mActionStatus.load(), StatusOk);
  EXPECT_FALSE(socket->isRegistered());
  // Unregistering takes no data: the datagram that caused the callback can still be read.
  EXPECT_EQ(drain(socket), 1);
  sendTo(end);
  sendTo(witnessEnd);
  ASSERT_TRUE(eventually([&] { return witness.mCalls.load() == 1; }));
  EXPECT_EQ(probe.mCalls.load(), 1);
}

// A callback that throws must not end the group's thread (the process would end with it): the
// other sockets of the group are served and the thrower, re-armed, is called again.
TEST_F(SelectorWindowsTest, ACallbackThatThrowsLeavesTheGroupServing) {
  std::atomic<int> thrown{0};
  SWinProbe probe;
  probe.mAction = [&](ASelectable*) -> TStatus {
    // Calls 1 and 3 throw a std::exception type, calls 2 and 4 a plain int, so a handler for
    // std::exception alone would not be enough.
    if (thrown.fetch_add(1) % 2 == 0) throw std::runtime_error("callback");
    throw 7;
  };
  SWinProbe witness;
  SPair pair;
  ASSERT_TRUE(registeredPair(probe, witness, pair));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    sendTo(pair.mEnd);
    sendTo(pair.mWitnessEnd);
    // The test counts throws itself, since a throwing action leaves the callback before mCalls is
    // raised.
    ASSERT_TRUE(eventually([&] { return thrown.load() == i + 1; }));
    ASSERT_TRUE(eventually([&] { return witness.mCalls.load() == i + 1; }));
    // Read until it would block: that re-arms both for the next round.
    EXPECT_EQ(drain(pair.mSocket), 1);
    EXPECT_EQ(drain(pair.mWitnessSocket), 1);
  }
}

TEST_F(SelectorWindowsTest, RefusesWhatIsNotRegisteredOrNotAsked) {
  CIpEndPoint end;
  auto socket = boundUdpSocket(end);
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(mSelector->modifySelectable(socket.get(), SelectableReadable),
            StatusSelectableNotRegistered);
  EXPECT_EQ(mSelector->unregisterSelectable(socket.get()), StatusSelectableNotRegistered);
  EXPECT_EQ(mSelector->unregisterSelectable(nullptr), StatusInvalidArgument);
  SWinProbe probe;
  ISelectorKey* key = nullptr;
  // An interest of 0 and, below, a null callback are refused before anything is registered, so the
  // key stays null and the valid registration that follows succeeds.
  EXPECT_EQ(mSelector->registerSelectable(socket.get(), &SWinProbe::callback, &probe, 0, key),
            StatusInvalidArgument);
  EXPECT_EQ(mSelector->registerSelectable(socket.get(), nullptr, &probe, 1, key),
            StatusInvalidArgument);
  EXPECT_EQ(key, nullptr);
  ASSERT_EQ(
      socket->registerSelector(mSelector.get(), &SWinProbe::callback, &probe, SelectableReadable),
      StatusOk);
  EXPECT_EQ(
      socket->registerSelector(mSelector.get(), &SWinProbe::callback, &probe, SelectableReadable),
      StatusSelectableAlreadyRegistered);
  // A refused change leaves the registration in place: the next one, with a valid interest,
  // succeeds.
  EXPECT_EQ(mSelector->modifySelectable(socket.get(), 0), StatusInvalidArgument);
  EXPECT_EQ(mSelector->modifySelectable(socket.get(), SelectableReadable | SelectableWritable),
            StatusOk);
  // A UDP socket is writable at once.
  EXPECT_TRUE(eventually([&] { return (probe.mReadiness.load() & SelectableWritable) != 0; }));
  CSelectorWindows other;
  // The socket is registered, but with mSelector. The other selector refuses it and changes
  // nothing, so the last unregister still succeeds.
  EXPECT_EQ(other.unregisterSelectable(socket.get()), StatusSelectableOtherSelector);
  EXPECT_EQ(socket->unregisterSelector(), StatusOk);
}

TEST(SelectorWindowsMapping, InterestSelectsWinsockEventsAndEventsGiveReadiness) {
  EXPECT_EQ(CSelectorWindows::selectedEvents(SelectableReadable, false), FD_READ | FD_CLOSE);
  // The second argument says that reading is suspended: FD_READ is dropped, but FD_CLOSE stays so
  // that a close still gets through. Interest without reading selects no FD_CLOSE, as the next
  // case shows.
  EXPECT_EQ(CSelectorWindows::selectedEvents(SelectableReadable, true), FD_CLOSE);
  EXPECT_EQ(CSelectorWindows::selectedEvents(SelectableWritable | SelectableAcceptable, false),
            FD_WRITE | FD_ACCEPT);
  EXPECT_EQ(CSelectorWindows::readinessOf(FD_CLOSE), 1u);
  // Readiness is a bit mask: 1 for reading and 2 for writing give 3, and accepting is 4. FD_CLOSE
  // maps to the reading bit, and FD_CONNECT gives none.
  EXPECT_EQ(CSelectorWindows::readinessOf(FD_READ | FD_WRITE), 3u);
  EXPECT_EQ(CSelectorWindows::readinessOf(FD_ACCEPT), 4u);
  EXPECT_EQ(CSelectorWindows::readinessOf(FD_CONNECT), 0u);
}

}  // namespace
}  // namespace zq
