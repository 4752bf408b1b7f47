/*
 * Drives a real selector thread with loopback sockets and checks when it calls back, with which
 * readiness, and how registrations end. A test registers a socket with an SProbe as user data,
 * sends a datagram or connects, and waits for the probe's counter to move on the selector thread.
 * Because a missing callback cannot be waited for, fence() pushes a marker through the same
 * selector and the counter is compared afterwards. Sockets must be unregistered before their probe
 * or the selector goes away, which TearDown() does for the sockets the fixture owns.
 */
#include "network/selectable/zq_selector_linux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "network/selectable/socket/zq_socket_linux.h"
#include "zq/concurrency/zq_event.h"
#include "zq_network_test_support.h"

namespace zq {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t sLoopback = 0x7F000001u;
const CTimespan sLongWait = CTimespan(5, 0);

// Counts the callbacks of one registration; an optional action runs inside.
struct SProbe {
  std::atomic<int> mCalls{0};
  std::atomic<unsigned> mReadiness{0};
  std::function<void(ASelectable*)> mAction;

  static void callback(ASelectable* selectable, unsigned readiness, void* userData) {
    auto* probe = static_cast<SProbe*>(userData);
    // The readiness is stored before the count rises, so a test that has seen the count reads the
    // readiness of that call. The action runs after both: a raised count does not mean the action
    // has finished, while a call whose action throws is still counted.
    probe->mReadiness.store(readiness);
    probe->mCalls.fetch_add(1);
    if (probe->mAction) probe->mAction(selectable);
  }
};

class SelectorLinuxTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    mSelector.reset(CSelectorLinux::create());
    ASSERT_NE(mSelector, nullptr);
  }

  // The order matters: registrations end while the selector still exists, then the sockets are
  // closed, and the selector goes last. Sockets that a test has already unregistered are skipped,
  // since a second unregistration would answer with an error.
  void TearDown() override {
    for (auto& socket : mSockets) {
      if (socket->isRegistered()) {
        EXPECT_EQ(socket->unregisterSelector(), StatusOk);
      }
    }
    mSockets.clear();
    mSelector.reset();
  }

  // A non-blocking UDP socket bound to loopback; owned by the fixture.
  ASocket* udpSocket(CIpEndPoint& local) {
    ASocket* socket =
        CSocketLinux::create(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP);
    EXPECT_NE(socket, nullptr);
    mSockets.emplace_back(socket);
    // Port 0 lets the system pick a free port, so the real one has to be read back for the
    // senders.
    EXPECT_EQ(socket->bind(sLoopback, 0), StatusOk);
    EXPECT_EQ(socket->getLocalEndPoint(local), StatusOk);
    EXPECT_EQ(socket->setBlockingModeEnabled(false), StatusOk);
    return socket;
  }

  ASocket* tcpListener(CIpEndPoint& local) {
    ASocket* socket =
        CSocketLinux::create(ASocket::DomainIPv4, ASocket::TypeStream, ASocket::PrototypeTCP);
    EXPECT_NE(socket, nullptr);
    mSockets.emplace_back(socket);
    EXPECT_EQ(socket->bind(sLoopback, 0), StatusOk);
    EXPECT_EQ(socket->listen(4), StatusOk);
    EXPECT_EQ(socket->setBlockingModeEnabled(false), StatusOk);
    EXPECT_EQ(socket->getLocalEndPoint(local), StatusOk);
    return socket;
  }

  void sendTo(const CIpEndPoint& destination) {
    // Created on first use and then kept, so the datagrams of one test come from one socket.
    if (mSender == nullptr) {
      mSender.reset(
          CSocketLinux::create(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP));
    }
    unsigned sent = 0;
    ASSERT_EQ(mSender->send("d", 1, destination, sent), StatusOk);
  }

  // Needs a non-blocking socket: the loop ends when receive() answers something other than
  // StatusOk, and a blocking socket would wait there once its queue is empty.
  static void drain(ASocket& socket) {
    char buffer[64];
    unsigned received = 0;
    while (socket.receive(buffer, sizeof(buffer), received, nullptr, nullptr) == StatusOk) {
    }
  }

  // Returns once the selector thread has dispatched everything that was
  // ready before the call: a marker datagram's callback comes after them.
  void fence() {
    // The marker socket is registered on the first call and stays registered, so later calls only
    // send. Its registration is ended by TearDown() like that of the other fixture sockets.
    if (mFence == nullptr) {
      mFence = udpSocket(mFenceEnd);
      ASSERT_EQ(mFence->registerSelector(mSelector.get(), &SProbe::callback, &mFenceProbe,
                                         SelectableReadable),
                StatusOk);
    }
    drain(*mFence);
    // Read before the marker is sent. Read afterwards, the count might already include the
    // marker's callback, and the wait below would then look for one that never comes.
    const int before = mFenceProbe.mCalls.load();
    sendTo(mFenceEnd);
    ASSERT_TRUE(test::waitFor([&] { return mFenceProbe.mCalls.load() > before; }));
  }

  std::unique_ptr<CSelectorLinux> mSelector;
  std::vector<std::unique_ptr<ASocket>> mSockets;
  std::unique_ptr<ASocket> mSender;
  // Points into mSockets, which owns the socket.
  ASocket* mFence = nullptr;
  CIpEndPoint mFenceEnd;
  SProbe mFenceProbe;
};

// Linux reports an edge per arrival: datagrams that arrive before the thread
// has taken the report are one callback, a later one is a callback of its
// own (even before the owner has drained: the owner then finds -20484 soon).
TEST_F(SelectorLinuxTest, ReportsWhatWasQueuedBeforeRegistrationOnce) {
  CIpEndPoint end;
  ASocket* socket = udpSocket(end);
  sendTo(end);
  sendTo(end);
  SProbe probe;
  ASSERT_EQ(
      socket->registerSelector(mSelector.get(), &SProbe::callback, &probe, SelectableReadable),
      StatusOk);
  ASSERT_TRUE(test::waitFor([&] { return probe.mCalls.load() == 1; }));
  EXPECT_EQ(probe.mReadiness.load(), SelectableReadable);
  // Level-triggered, this would be one callback per round.
  fence();
  fence();
  EXPECT_EQ(probe.mCalls.load(), 1);

  // Empties the socket first, so the next datagram arrives at an empty queue and must again give
  // exactly one callback, taking the count from 1 to 2.
  drain(*socket);
  sendTo(end);
  ASSERT_TRUE(test::waitFor([&] { return probe.mCalls.load() == 2; }));
  fence();
  EXPECT_EQ(probe.mCalls.load(), 2);
}

// Runs the same pending connection against two interests. With accept alone, just that bit may be
// reported; with read and accept together, a single callback must carry the combined value 5.
TEST_F(SelectorLinuxTest, PendingConnectionReportsOnlyTheAcceptInterest) {
  const struct {
    unsigned mInterest;
    unsigned mReadiness;
  } cases[] = {{SelectableAcceptable, SelectableAcceptable},
               {SelectableReadable | SelectableAcceptable, 5u}};
  for (const auto& c : cases) {
    CIpEndPoint end;
    ASocket* listener = tcpListener(end);
    SProbe probe;
    ASSERT_EQ(listener->registerSelector(mSelector.get(), &SProbe::callback, &probe, c.mInterest),
              StatusOk);
    std::unique_ptr<ASocket> client(
        CSocketLinux::create(ASocket::DomainIPv4, ASocket::TypeStream, ASocket::PrototypeTCP));
    ASSERT_EQ(client->connect(end), StatusOk);
    ASSERT_TRUE(test::waitFor([&] { return probe.mCalls.load() == 1; }));
    EXPECT_EQ(probe.mReadiness.load(), c.mReadiness) << "interest " << c.mInterest;
    // The probe lives for one round only and the selector holds its address, so the registration
    // has to end inside the round.
    EXPECT_EQ(listener->unregisterSelector(), StatusOk);
  }
}

TEST_F(SelectorLinuxTest, ModifiedInterestChangesWhatIsReported) {
  CIpEndPoint end;
  ASocket* socket = udpSocket(end);
  SProbe probe;
  ASSERT_EQ(
      socket->registerSelector(mSelector.get(), &SProbe::callback, &probe, SelectableReadable),
      StatusOk);
  sendTo(end);
  ASSERT_TRUE(test::waitFor([&] { return probe.mCalls.load() == 1; }));
  // The datagram is deliberately left unread. The socket is therefore readable and writable at
  // this point, yet the second callback may report only the new interest.
  ASSERT_EQ(mSelector->modifySelectable(socket, SelectableWritable), StatusOk);
  ASSERT_TRUE(test::waitFor([&] { return probe.mCalls.load() == 2; }));
  EXPECT_EQ(probe.mReadiness.load(), SelectableWritable);
  // An empty interest is refused here just as it is at registration; giving up a socket is done by
  // unregistering.
  EXPECT_EQ(mSelector->modifySelectable(socket, 0), StatusInvalidArgument);
}

TEST_F(SelectorLinuxTest, RefusesBadRegistrations) {
  CIpEndPoint end;
  CIpEndPoint otherEnd;
  ASocket* socket = udpSocket(end);
  ASocket* other = udpSocket(otherEnd);
  SProbe probe;
  // Starts as a non-null dummy that is never dereferenced, so the check below proves that the
  // failing call itself cleared the output.
  ISelectorKey* key = reinterpret_cast<ISelectorKey*>(0x1);
  EXPECT_EQ(mSelector->registerSelectable(nullptr, &SProbe::callback, &probe, 1, key),
            StatusInvalidArgument);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(socket->registerSelector(mSelector.get(), &SProbe::callback, &probe, 0),
            StatusInvalidArgument);
  EXPECT_EQ(socket->registerSelector(mSelector.get(), TSelectorCallback(), &probe, 1),
            StatusInvalidArgument);
  EXPECT_EQ(socket->registerSelector(nullptr, &SProbe::callback, &probe, 1), StatusInvalidArgument);
  EXPECT_FALSE(socket->isRegistered());

  // With no registration the two routes answer differently: the socket reports a wrong state,
  // while the selector reports that it does not know the socket.
  EXPECT_EQ(socket->unregisterSelector(), StatusWrongState);
  EXPECT_EQ(mSelector->unregisterSelectable(socket), StatusSelectableNotRegistered);
  EXPECT_EQ(mSelector->modifySelectable(socket, 1), StatusSelectableNotRegistered);

  ASSERT_EQ(socket->registerSelector(mSelector.get(), &SProbe::callback, &probe, 1), StatusOk);
  // The key is kept to show that the refused second registration leaves the first key in place.
  ISelectorKey* first = socket->getSelectorKey();
  EXPECT_EQ(first->getSelector(), mSelector.get());
  EXPECT_EQ(socket->registerSelector(mSelector.get(), &SProbe::callback, &probe, 1),
            StatusSelectableAlreadyRegistered);
  EXPECT_EQ(socket->getSelectorKey(), first);

  std::unique_ptr<CSelectorLinux> second(CSelectorLinux::create());
  ASSERT_NE(second, nullptr);
  // A selector must not touch a registration held by another one, and it tells this case apart
  // from a socket that is not registered at all.
  EXPECT_EQ(second->modifySelectable(socket, 1), StatusSelectableOtherSelector);
  EXPECT_EQ(second->unregisterSelectable(socket), StatusSelectableOtherSelector);
  EXPECT_EQ(mSelector->initialize(), StatusWrongState);
  // The first registration still reports.
  sendTo(end);
  ASSERT_TRUE(test::waitFor([&] { return probe.mCalls.load() == 1; }));
  EXPECT_FALSE(other->isRegistered());
}

TEST_F(SelectorLinuxTest, RegistrationWithoutAPlatformSelectorFails) {
  CIpEndPoint end;
  ASocket* socket = udpSocket(end);
  // With this platform in place, the overload that takes no selector has none to fall back on and
  // must fail instead of registering.
  CTestPlatform platform(false);
  EXPECT_EQ(socket->registerSelector(&SProbe::callback, nullptr, 1), StatusUnknownError);
}

TEST_F(SelectorLinuxTest, CallbackThatUnregistersItselfIsNotCalledAgain) {
  CIpEndPoint end;
  ASocket* socket = udpSocket(end);
  SProbe probe;
  // The 1 stands for "no result yet". It is needed because the probe counts the call before it
  // runs the action, so the count can reach 1 while unregisterSelector() is still running.
  std::atomic<TStatus> result{1};
  probe.mAction = [&](ASelectable* selectable) { result = selectable->unregisterSelector(); };
  ASSERT_EQ(socket->registerSelector(mSelector.get(), &SProbe::callback, &probe, 1), StatusOk);
  sendTo(end);
  ASSERT_TRUE(test::waitFor([&] { return probe.mCalls.load() == 1; }));
  ASSERT_TRUE(test::waitFor([&] { return result.load() != 1; }));
  EXPECT_EQ(result.load(), StatusOk);
  EXPECT_FALSE(socket->isRegistered());
  drain(*socket);
  sendTo(end);
  // The datagram just sent to the unregistered socket came before the marker, so a wrong callback
  // for it would have been counted by now.
  fence();
  EXPECT_EQ(probe.mCalls.load(), 1);
}

// A callback that throws must not end the selector thread (the process would end with it): the
// round goes on, the other registrations are served and the thrower is called again later.
TEST_F(SelectorLinuxTest, ACallbackThatThrowsLeavesTheThreadServing) {
  // One throws a standard exception and the other a plain int, so a handler that catches only
  // std::exception is not enough. Rounds 0 and 2 use the first, rounds 1 and 3 the second.
  const std::function<void()> throws[] = {[] { throw std::runtime_error("callback"); },
                                          [] { throw 7; }};
  CIpEndPoint end;
  ASocket* socket = udpSocket(end);
  CIpEndPoint witnessEnd;
  ASocket* witnessSocket = udpSocket(witnessEnd);
  SProbe probe;
  SProbe witness;
  std::atomic<int> round{0};
  probe.mAction = [&](ASelectable*) { throws[round.load() % 2](); };
  ASSERT_EQ(socket->registerSelector(mSelector.get(), &SProbe::callback, &probe, 1), StatusOk);
  ASSERT_EQ(witnessSocket->registerSelector(mSelector.get(), &SProbe::callback, &witness, 1),
            StatusOk);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Set before the datagrams go out, because the action reads it on the selector thread.
    round = i;
    drain(*socket);
    drain(*witnessSocket);
    sendTo(end);
    sendTo(witnessEnd);
    ASSERT_TRUE(test::waitFor([&] { return probe.mCalls.load() == i + 1; }));
    // The witness shares the selector with the thrower, so its count shows that other sockets are
    // still served in the same round.
    ASSERT_TRUE(test::waitFor([&] { return witness.mCalls.load() == i + 1; }));
  }
}

// Holds a callback open on the selector thread while a second thread unregisters the socket. That
// call must not return before the callback has ended, because a caller may free the callback's
// data right after it.
TEST_F(SelectorLinuxTest, WorkerUnregistrationWaitsForTheRunningCallback) {
  CIpEndPoint end;
  ASocket* socket = udpSocket(end);
  CEvent entered;
  CEvent release;
  std::atomic<bool> finished{false};
  SProbe probe;
  probe.mAction = [&](ASelectable*) {
    entered.fire();
    // The wait has a limit, so a test that fails early does not leave the selector thread stuck in
    // the callback for good.
    release.wait(sLongWait);
    finished = true;
  };
  ASSERT_EQ(socket->registerSelector(mSelector.get(), &SProbe::callback, &probe, 1), StatusOk);
  sendTo(end);
  ASSERT_TRUE(entered.wait(sLongWait));

  std::atomic<bool> returned{false};
  std::atomic<bool> finishedAtReturn{false};
  std::thread worker([&] {
    EXPECT_EQ(socket->unregisterSelector(), StatusOk);
    // Sampled directly after the unregistration returns; reading it after join() would prove
    // nothing about the order.
    finishedAtReturn = finished.load();
    returned = true;
  });
  // Gives the worker time to get into unregisterSelector(). The callback is still held at this
  // point, so returned must be false however long the sleep really takes.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load());
  release.fire();
  worker.join();
  EXPECT_TRUE(finishedAtReturn.load());
  EXPECT_FALSE(socket->isRegistered());
}

TEST_F(SelectorLinuxTest, IdleSelectorStopsWithoutWaitingForItsTimeout) {
  const auto start = std::chrono::steady_clock::now();
  // Destroying the selector has to wake its idle thread; the limit fails if the thread just sits
  // out a longer wait.
  mSelector.reset();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, 300ms);
}

// Lets the selector thread, from inside a callback, and a worker thread unregister at the same
// moment, 200 times over. The rounds run in a separate task so that the main thread can notice
// when they stop making progress.
TEST_F(SelectorLinuxTest, ConcurrencyCallbackAndWorkerUnregisterAtOnceWithoutDeadlock) {
  constexpr int sRounds = 200;
  auto rounds = std::async(std::launch::async, [&] {
    for (int round = 0; round < sRounds; ++round) {
      CIpEndPoint endA;
      std::unique_ptr<ASocket> a(
          CSocketLinux::create(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP));
      std::unique_ptr<ASocket> b(
          CSocketLinux::create(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP));
      for (ASocket* s : {a.get(), b.get()}) {
        if (s->bind(sLoopback, 0) != StatusOk || s->setBlockingModeEnabled(false) != StatusOk) {
          return false;
        }
      }
      if (a->getLocalEndPoint(endA) != StatusOk) return false;
      std::atomic<bool> inCallback{false};
      std::atomic<bool> callbackDone{false};
      // Counts the unregistrations that answered StatusOk: in rounds with a shared socket exactly
      // one of the two callers may win, otherwise both must succeed.
      std::atomic<int> successes{0};
      SProbe probeA;
      SProbe probeB;
      // Odd rounds: both unregister the same socket; even: each its own.
      const bool same = (round % 2) == 1;
      probeA.mAction = [&](ASelectable* selectable) {
        inCallback = true;
        if (selectable->unregisterSelector() == StatusOk) ++successes;
        callbackDone = true;
      };
      if (a->registerSelector(mSelector.get(), &SProbe::callback, &probeA, 1) != StatusOk ||
          b->registerSelector(mSelector.get(), &SProbe::callback, &probeB, 1) != StatusOk) {
        return false;
      }
      // Spins until the callback has begun, so that the two unregistrations overlap as closely as
      // possible.
      std::thread worker([&] {
        while (!inCallback.load()) std::this_thread::yield();
        if ((same ? a : b)->unregisterSelector() == StatusOk) ++successes;
      });
      unsigned sent = 0;
      EXPECT_GE(b->send("x", 1, endA, sent), 0);
      worker.join();
      // The action writes to locals of this round, so the round must not end before it is done.
      if (!test::waitFor([&] { return callbackDone.load(); })) return false;
      if (successes.load() != (same ? 1 : 2)) return false;
      if (a->isRegistered()) return false;
      // In odd rounds both callers went for socket a, so b is still registered and has to be
      // released before probeB goes out of scope.
      if (b->isRegistered() && b->unregisterSelector() != StatusOk) return false;
      if (probeA.mCalls.load() != 1) return false;
    }
    return true;
  });
  if (rounds.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "unregistration deadlocked";
    // Leaves the process at once. Returning would run the destructor of the future, which waits
    // for a std::async task to finish and so would hang on the very deadlock just found.
    std::_Exit(1);
  }
  EXPECT_TRUE(rounds.get());
}

}  // namespace
}  // namespace zq
