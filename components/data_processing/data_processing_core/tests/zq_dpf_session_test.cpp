#include "topology/zq_dpf_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event_task.h"
#include "zq_dpf_test_support.h"

namespace zq {
namespace test {
namespace {

class DPFSessionTest : public CDPFGraphTest {};

TEST_F(DPFSessionTest, StartsSourcesLastStopsEachOperatorOnceAndLogsStatistics) {
  IDPFTopology::INode *source = nullptr, *pass = nullptr, *sink = nullptr, *idle = nullptr;
  // The source is created first: only its kind puts it last.
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* middle = addNode("pass", 1, 1, &pass);
  CTestOperator* end = addNode("sink", 1, 0, &sink);
  CTestOperator* unused = addNode("idle", 1, 0, &idle);
  ASSERT_EQ(source->connectOutput(0, pass, 0), 0);
  ASSERT_EQ(pass->connectOutput(0, sink, 0), 0);

  ASSERT_EQ(mSession->start(), 0);
  EXPECT_EQ(mSession->start(), DPFStatusWrongState);
  EXPECT_EQ(mSession->setTopology(nullptr), DPFStatusWrongState);
  EXPECT_EQ(producer->mStartedAs.load(), 4u);
  for (CTestOperator* op : {middle, end, unused}) EXPECT_LT(op->mStartedAs.load(), 4u);
  for (uint32_t i = 0; i < 50; ++i) ASSERT_TRUE(producer->emit(i));
  ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 50; }));
  ASSERT_EQ(mSession->stop(), 0);
  EXPECT_EQ(mSession->stop(), 0);
  for (CTestOperator* op : {producer, middle, end, unused}) {
    EXPECT_EQ(op->mStarts.load(), 1u);
    EXPECT_EQ(op->mStops.load(), 1u);
  }
  for (IDPFTopology::INode* node : mNodes)
    EXPECT_EQ(asNode(node)->getCurrentState(), CDPFTopologyNode::Idle);

  const std::vector<std::string> lines = mPlatform->getLines();
  for (const char* name : {"source", "pass", "sink", "idle"}) {
    const std::string prefix = std::string("Info|Dpf.Topology.") + name + "| statistics:\n";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
              1)
        << name;
  }
  const std::string idleRecord =
      "Info|Dpf.Topology.idle| statistics:\n   min processed input   : 4294967295\n"
      "   avg processed input   : 0\n   max processed input   : 0\n"
      "   avg process input time: 0 ns\n   process input counter : 0";
  EXPECT_NE(std::find(lines.begin(), lines.end(), idleRecord), lines.end());
  const auto sinkRecord = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Info|Dpf.Topology.sink|", 0) == 0;
  });
  ASSERT_NE(sinkRecord, lines.end());
  EXPECT_NE(sinkRecord->find("   process input counter : 50"), std::string::npos) << *sinkRecord;

  // Started again, with fresh statistics.
  ASSERT_EQ(mSession->start(), 0);
  EXPECT_EQ(asNode(sink)->getStatistics().mProcessedInputs, 0u);
  ASSERT_EQ(mSession->stop(), 0);
  EXPECT_EQ(end->mStops.load(), 2u);
}

// The nodes take their state changes side by side, yet each operator starts while its own node
// is arming, and a source only once every other node runs: nothing it sends meets a node
// still starting.
TEST_F(DPFSessionTest, EachOperatorStartsArmingAndSourcesOnlyOnceTheOthersRun) {
  IDPFTopology::INode *first = nullptr, *second = nullptr, *pass = nullptr, *sink = nullptr;
  CTestOperator* sources[] = {addNode("first", 0, 1, &first), addNode("second", 0, 1, &second)};
  CTestOperator* middle = addNode("pass", 1, 1, &pass);
  CTestOperator* end = addNode("sink", 2, 0, &sink);
  ASSERT_EQ(first->connectOutput(0, pass, 0), 0);
  ASSERT_EQ(second->connectOutput(0, sink, 1), 0);
  ASSERT_EQ(pass->connectOutput(0, sink, 0), 0);
  struct SSeen {
    CDPFTopologyNode::EState mOwn;
    CDPFTopologyNode::EState mPass;
    CDPFTopologyNode::EState mSink;
  };
  std::vector<SSeen> seen(4);
  CTestOperator* operators[] = {sources[0], sources[1], middle, end};
  IDPFTopology::INode* nodes[] = {first, second, pass, sink};
  for (size_t i = 0; i < 4; ++i) {
    operators[i]->mStartHook = [&, i] {
      seen[i] = {asNode(nodes[i])->getCurrentState(), asNode(pass)->getCurrentState(),
                 asNode(sink)->getCurrentState()};
    };
  }
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(mSession->start(), 0);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i].mOwn, CDPFTopologyNode::Arming) << i;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(seen[i].mPass, CDPFTopologyNode::Running) << i;
      EXPECT_EQ(seen[i].mSink, CDPFTopologyNode::Running) << i;
    }
    // Every node runs once the start returns, and onStart kept the nodes' order.
    for (IDPFTopology::INode* node : nodes)
      EXPECT_EQ(asNode(node)->getCurrentState(), CDPFTopologyNode::Running);
    EXPECT_LT(middle->mStartedAs.load(), end->mStartedAs.load());
    EXPECT_LT(end->mStartedAs.load(), sources[0]->mStartedAs.load());
    EXPECT_LT(sources[0]->mStartedAs.load(), sources[1]->mStartedAs.load());
    ASSERT_TRUE(sources[0]->emit(1));
    ASSERT_TRUE(sources[1]->emit(2));
    ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 2u * (round + 1); }));
    ASSERT_EQ(mSession->stop(), 0);
  }
}

// The hot paths' trace lines are skipped unless the node's logger traces: a level set while the
// graph runs turns them on for the next sample and off again.
TEST_F(DPFSessionTest, ANodeTracesItsSamplesOnlyWhileItsLoggerTraces) {
  IDPFTopology::INode *source = nullptr, *sink = nullptr;
  CTestOperator* producer = addNode("traced_source", 0, 1, &source);
  CTestOperator* end = addNode("traced_sink", 1, 0, &sink);
  ASSERT_EQ(source->connectOutput(0, sink, 0), 0);
  auto lines = std::make_shared<CLines>();
  CLogger* logger = CLogger::getOrCreate("Dpf.Topology.traced_sink");
  ASSERT_NE(logger, nullptr);
  logger->addWriter(std::make_unique<CCaptureWriter>(lines, "${level}|${logdata}"));
  const auto traced = [&] {
    (void)mPlatform->getLines();
    const std::vector<std::string> all = lines->get();
    return std::count(all.begin(), all.end(), "Trace|processInput( inputPortIndex: 0 )");
  };
  ASSERT_EQ(mSession->start(), 0);
  uint32_t sent = 0;
  struct SStep {
    ELogLevel mLevel;
    long mTraced;  // processInput lines so far
  };
  for (const SStep& step : {SStep{ELogLevel::Info, 0}, SStep{ELogLevel::Trace, 1},
                            SStep{ELogLevel::Trace, 2}, SStep{ELogLevel::Info, 2}}) {
    logger->setLevel(step.mLevel);
    ASSERT_TRUE(producer->emit(sent++));
    ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == sent; }));
    EXPECT_EQ(traced(), step.mTraced) << sent;
  }
  ASSERT_EQ(mSession->stop(), 0);
}

TEST_F(DPFSessionTest, BindsOnlyATopologyOfItsContextAndNoOtherSessions) {
  std::unique_ptr<IDPFSession> empty(mContext->createSession());
  EXPECT_EQ(empty->start(), 0);
  EXPECT_EQ(empty->stop(), 0);
  EXPECT_EQ(empty->setTopology(mTopology.get()), DPFStatusOtherSession);
  CDPFContext otherContext;
  std::unique_ptr<IDPFTopology> foreign(otherContext.createTopology());
  EXPECT_EQ(empty->setTopology(foreign.get()), DPFStatusOtherContext);
  IDPFTopology* topology = nullptr;
  EXPECT_EQ(mSession->getTopology(topology), 0);
  EXPECT_EQ(topology, mTopology.get());
  EXPECT_EQ(mSession->setTopology(mTopology.get()), 0);
}

// The run is cut by the time box inside port 2; the next run goes on from port 2. The queue
// keeps the nodes' time too: a second look at refused input never comes due, so that no run
// is under way when the operator starts taking data.
TEST_F(DPFSessionTest, ARunCutByTheDeadlineResumesAtThePortItStoppedIn) {
  CSettableClock clock;
  startPlatform(2, CTimespan(10, 0), &clock, true);
  IDPFTopology::INode *source = nullptr, *merge = nullptr;
  CTestOperator* producer = addNode("source", 0, 3, &source);
  IDPFTopology::INode* node = nullptr;
  ASSERT_EQ(mTopology->createNode("merge", node), 0);
  const uint32_t type = getTestSampleDesc().mId;
  auto* consumer = new CTestOperator(mContext.get(), 3, 0, {type}, {});
  ASSERT_EQ(node->setOperator(consumer), 0);
  merge = node;
  for (uint32_t port = 0; port < 3; ++port) ASSERT_EQ(source->connectOutput(port, merge, port), 0);
  consumer->mRecordPorts = true;
  // At the first sample of port 2 the time box runs out; by then one more sample waits on
  // every port (the run holds the node until they are in), so the next run shows where it
  // begins.
  consumer->mHook = [&](uint32_t port, const STestSample&) {
    if (port != 2 || consumer->mProcessed.load() != 5) return;
    clock.mMonotonicNs += 4000000;
    ASSERT_TRUE(producer->emit(99));
    ASSERT_TRUE(waitUntil([&] { return asNode(merge)->getWaitingInputCount() == 4; }));
  };
  consumer->setAccepting(false);
  ASSERT_EQ(mSession->start(), 0);
  for (uint32_t i = 0; i < 2; ++i) ASSERT_TRUE(producer->emit(i));
  ASSERT_TRUE(waitUntil([&] { return asNode(merge)->getWaitingInputCount() == 6; }));
  consumer->setAccepting(true);
  ASSERT_TRUE(waitUntil([&] { return consumer->mProcessed.load() == 9; }));
  ASSERT_EQ(mSession->stop(), 0);
  const std::vector<uint32_t> expected = {0, 0, 1, 1, 2, 2, 2, 0, 1};
  EXPECT_EQ(consumer->mPorts, expected);
}

// Light samples are timed a few at a time and heavy ones one by one: either way the time box
// ends a run within a few samples of its end, and every sample's time is counted. Each sample
// moves the clock by the case's step; a thousand wait when the consumer starts taking them, so
// that its first run is the longest.
TEST_F(DPFSessionTest, TheTimeBoxEndsARunOfLightOrHeavySamplesWithinAFewOfItsEnd) {
  CSettableClock clock;
  startPlatform(2, CTimespan(10, 0), &clock, true);
  const int64_t boxNs = CDPFTopologyNode::sMaxProcessInterval.getTotalNanoseconds();
  struct SCase {
    const char* mName;
    int64_t mStepNs;
    uint32_t mOvershoot;  // samples past the box at most
  };
  for (const SCase& c : {SCase{"light", 5000, CDPFTopologyNode::sLightSamplesPerReading},
                         SCase{"heavy", 100000, 0}}) {
    IDPFTopology::INode *source = nullptr, *sink = nullptr;
    CTestOperator* producer = addNode(std::string("source_") + c.mName, 0, 1, &source);
    CTestOperator* consumer = addNode(std::string("sink_") + c.mName, 1, 0, &sink);
    ASSERT_EQ(source->connectOutput(0, sink, 0), 0);
    consumer->mHook = [&clock, &c](uint32_t, const STestSample&) {
      clock.mMonotonicNs += c.mStepNs;
    };
    consumer->setAccepting(false);
    ASSERT_EQ(mSession->start(), 0);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_TRUE(producer->emit(i));
    ASSERT_TRUE(waitUntil([&] { return asNode(sink)->getWaitingInputCount() == 1000; }));
    consumer->setAccepting(true);
    ASSERT_TRUE(waitUntil([&] { return consumer->mProcessed.load() == 1000; }));
    ASSERT_EQ(mSession->stop(), 0);
    const uint32_t inBox = static_cast<uint32_t>(boxNs / c.mStepNs);
    const uint32_t longest = asNode(sink)->getStatistics().mMaximum;
    EXPECT_GE(longest, inBox) << c.mName;
    EXPECT_LE(longest, inBox + c.mOvershoot) << c.mName;
    // The clock moved only inside the samples: all of it is processing time.
    EXPECT_EQ(asNode(sink)->getStatistics().mProcessingNs, 1000 * c.mStepNs) << c.mName;
  }
}

// Nodes and their queue on a clock that stands still: a run that waited for any pause would
// never come. A first batch, announced as the source starts, beyond what one run moves (its
// consumers refuse it until it is all in their channels, so that none of them frees a slot
// and wakes the source), a chain, and a node taking its two inputs in turn (a sweep of its
// ports leaves one it takes again) must all come through; once they are through, no node is
// left listed (a source or an idle node polling would be).
TEST_F(DPFSessionTest, SamplesCrossTheGraphWithoutPausesAndAnIdleGraphLeavesNothingListed) {
  CSettableClock clock;
  startPlatform(2, CTimespan(10, 0), &clock, true);
  IDPFTopology::INode *source = nullptr, *first = nullptr, *second = nullptr, *pair = nullptr;
  CTestOperator* producer = addNode("source", 0, 2, &source);
  CTestOperator* head = addNode("first", 1, 1, &first);
  addNode("second", 1, 1, &second);
  IDPFTopology::INode* node = nullptr;
  ASSERT_EQ(mTopology->createNode("pair", node), 0);
  const uint32_t type = getTestSampleDesc().mId;
  auto* end = new CTestOperator(mContext.get(), 2, 0, {type}, {});
  ASSERT_EQ(node->setOperator(end), 0);
  pair = node;
  end->mTakeInTurn = true;
  ASSERT_EQ(source->connectOutput(0, first, 0), 0);
  ASSERT_EQ(first->connectOutput(0, second, 0), 0);
  ASSERT_EQ(second->connectOutput(0, pair, 0), 0);
  ASSERT_EQ(source->connectOutput(1, pair, 1), 0);
  head->setAccepting(false);
  end->setAccepting(false);
  const uint32_t batch = 3 * CDPFTopologyNode::sDrainOutputCountAtOnce;
  uint32_t sent = 0;
  for (; sent < batch; ++sent) ASSERT_TRUE(producer->emit(sent));
  ASSERT_EQ(mSession->start(), 0);
  ASSERT_TRUE(waitUntil([&] {
    return asNode(first)->getWaitingInputCount() == static_cast<int32_t>(batch) &&
           asNode(pair)->getWaitingInputCount() == static_cast<int32_t>(batch);
  })) << asNode(first)->getWaitingInputCount();
  head->setAccepting(true);
  end->setAccepting(true);
  ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 2 * sent; }));
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(producer->emit(sent++));
    ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 2 * sent; })) << sent;
  }
  EXPECT_TRUE(waitUntil([&] { return mQueue->getTaskCount() == 0; }))
      << mQueue->getTaskCount() << " listed";
  // A node that kept running while idle (polling at once, never listed for long) has had time
  // to show it; a node runs a few times per sample at most.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(mSession->stop(), 0);
  for (IDPFTopology::INode* each : mNodes)
    EXPECT_LE(asNode(each)->getStatistics().mRuns, 4 * sent + 50) << each->getName();
  EXPECT_LE(asNode(pair)->getStatistics().mRuns, 4 * sent + 50);
}

// A node whose operator takes its two inputs in turn leaves one it takes again after every
// sweep of its ports: it goes round again within the run instead of being listed once per pair
// (on a clock that stands still the time box never cuts the run).
TEST_F(DPFSessionTest, ANodeTakingItsInputsInTurnTakesEveryWaitingPairInOneRun) {
  CSettableClock clock;
  startPlatform(2, CTimespan(10, 0), &clock, true);
  IDPFTopology::INode *source = nullptr, *pair = nullptr;
  CTestOperator* producer = addNode("source", 0, 2, &source);
  CTestOperator* end = addNode("pair", 2, 0, &pair);
  ASSERT_EQ(source->connectOutput(0, pair, 0), 0);
  ASSERT_EQ(source->connectOutput(1, pair, 1), 0);
  end->mTakeInTurn = true;
  end->setAccepting(false);
  ASSERT_EQ(mSession->start(), 0);
  const uint32_t pairs = 100;
  for (uint32_t i = 0; i < pairs; ++i) ASSERT_TRUE(producer->emit(i));
  ASSERT_TRUE(waitUntil(
      [&] { return asNode(pair)->getWaitingInputCount() == static_cast<int32_t>(2 * pairs); }));
  end->setAccepting(true);
  ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 2 * pairs; }));
  ASSERT_EQ(mSession->stop(), 0);
  EXPECT_EQ(asNode(pair)->getStatistics().mMaximum, 2 * pairs);
}

class CBlockingTask : public AEventTask {
 public:
  explicit CBlockingTask(CWorkQueue* queue) : AEventTask(queue, "blocker") {}
  void onProcess() override {
    mEntered = true;
    (void)waitUntil([this] { return mRelease.load(); }, std::chrono::seconds(30));
  }
  std::atomic<bool> mEntered{false};
  std::atomic<bool> mRelease{false};
};

// A source and a chain of two behind it, recording per sample the thread that took it from the
// source and the threads that processed it.
class DPFHandOffTest : public DPFSessionTest {
 protected:
  static constexpr uint32_t sSamples = CTestOperator::sQueueSize;

  void SetUp() override {
    DPFSessionTest::SetUp();
    IDPFTopology::INode *source = nullptr, *first = nullptr, *second = nullptr;
    mSource = addNode("source", 0, 1, &source);
    mFirst = addNode("first", 1, 1, &first);
    mSecond = addNode("second", 1, 0, &second);
    ASSERT_EQ(source->connectOutput(0, first, 0), 0);
    ASSERT_EQ(first->connectOutput(0, second, 0), 0);
    const auto record = [](std::vector<std::thread::id>& threads) {
      return [&threads](uint32_t, const STestSample& sample) {
        threads[sample.mValue % sSamples] = std::this_thread::get_id();
      };
    };
    mSource->mOutputHook = record(mTaken);
    mFirst->mHook = record(mFirstRan);
    mSecond->mHook = record(mSecondRan);
    ASSERT_EQ(mSession->start(), 0);
  }

  // Emits count samples, announced at once, and waits until the chain's end returned from the
  // last; the samples whose chain ran on another thread than the one that took them from the
  // source.
  uint32_t sendBurst(uint32_t count) {
    const uint32_t before = mSecond->mReturned.load();
    for (uint32_t i = 0; i < count; ++i) EXPECT_TRUE(mSource->emit(mNext + i, false));
    mSource->announce(count);
    EXPECT_TRUE(waitUntil([&] { return mSecond->mReturned.load() == before + count; }));
    uint32_t moved = 0;
    for (uint32_t i = mNext; i < mNext + count; ++i) {
      const uint32_t k = i % sSamples;
      if (mFirstRan[k] != mTaken[k] || mSecondRan[k] != mTaken[k]) ++moved;
    }
    mNext += count;
    return moved;
  }

  CTestOperator* mSource = nullptr;
  CTestOperator* mFirst = nullptr;
  CTestOperator* mSecond = nullptr;
  std::vector<std::thread::id> mTaken = std::vector<std::thread::id>(sSamples);
  std::vector<std::thread::id> mFirstRan = std::vector<std::thread::id>(sSamples);
  std::vector<std::thread::id> mSecondRan = std::vector<std::thread::id>(sSamples);
  uint32_t mNext = 0;
};

TEST_F(DPFHandOffTest, ASourceWithMoreToDoHandsItsWorkerToTheChainWhileItsBacklogIsSmall) {
  // Bursts beyond one run's drain: the source's runs but the last end with outputs left.
  constexpr uint32_t sBurst = 4 * CDPFTopologyNode::sDrainOutputCountAtOnce, sBursts = 20;
  uint32_t moved = 0;
  for (uint32_t burst = 0; burst < sBursts; ++burst) moved += sendBurst(sBurst);
  // Woken on other workers, nearly every sample moves. A run of the chain that is still ending
  // the burst before (its worker preempted on a loaded machine) takes a burst where it runs now
  // and then: a few in twenty at most.
  EXPECT_LT(moved, sBurst * sBursts / 4);
}

TEST_F(DPFHandOffTest, ASourceFarBehindSpreadsItsChainOverTheWorkers) {
  static_assert(CDPFTopologyNode::sHandOffBacklog + 100 <= sSamples, "a burst must reach it");
  // Other workers take the chain's runs; bounded, for a machine that gives them no processor.
  uint32_t moved = 0;
  for (int burst = 0; burst < 20 && moved == 0; ++burst)
    moved = sendBurst(CDPFTopologyNode::sHandOffBacklog + 100);
  EXPECT_GT(moved, 0u);
}

TEST_F(DPFSessionTest, AHandOffRunsAPairingNodeListedForItsSecondLookOnTheHandingWorker) {
  IDPFTopology::INode *first = nullptr, *second = nullptr, *pair = nullptr, *slow = nullptr;
  CTestOperator* firstSource = addNode("first", 0, 1, &first);
  CTestOperator* secondSource = addNode("second", 0, 1, &second);
  CTestOperator* pairing = addNode("pair", 2, 0, &pair);
  CTestOperator* holder = addNode("slow", 1, 0, &slow);
  ASSERT_EQ(first->connectOutput(0, pair, 0), 0);
  ASSERT_EQ(second->connectOutput(0, pair, 1), 0);
  // Handed the worker after the pairing node, and keeps it a while: a pairing node fired
  // instead of run is taken by another worker meanwhile.
  ASSERT_EQ(second->connectOutput(0, slow, 0), 0);
  pairing->mTakeInTurn = true;
  constexpr uint32_t sRounds = 20;
  // By sample value: the thread that took it from the second source, and the one the pairing
  // node took it on.
  std::vector<std::atomic<std::thread::id>> taken(2 * sRounds), paired(2 * sRounds);
  holder->mHook = [&paired](uint32_t, const STestSample& sample) {
    if (sample.mValue % 2 != 0) return;
    // Until the pairing node took the sample (at once, when it ran before on this thread), or
    // for a bound.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (paired[sample.mValue].load() == std::thread::id() &&
           std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
  };
  std::atomic<uint32_t> firstTaken{0};
  firstSource->mOutputHook = [&](uint32_t, const STestSample&) { ++firstTaken; };
  secondSource->mOutputHook = [&](uint32_t, const STestSample& sample) {
    taken[sample.mValue] = std::this_thread::get_id();
  };
  pairing->mHook = [&](uint32_t port, const STestSample& sample) {
    if (port == 1) paired[sample.mValue] = std::this_thread::get_id();
  };
  ASSERT_EQ(mSession->start(), 0);
  uint32_t moved = 0;
  for (uint32_t round = 0; round < sRounds; ++round) {
    const uint32_t x = 2 * round, y = x + 1;
    // Two on the first port at once: the node takes one and refuses the other, and lists
    // itself for a later look. The second port's producer then hands its worker over.
    ASSERT_TRUE(firstSource->emit(x, false));
    ASSERT_TRUE(firstSource->emit(y, false));
    firstSource->announce(2);
    ASSERT_TRUE(waitUntil([&] {
      return firstTaken.load() == y + 1 && pairing->mReturned.load() == 2 * x + 1 &&
             mPlatform->getQueue()->getTaskCount() > 0;
    }));
    ASSERT_TRUE(secondSource->emit(x));
    ASSERT_TRUE(secondSource->emit(y));
    ASSERT_TRUE(waitUntil([&] {
      return pairing->mReturned.load() == 2 * (y + 1) && holder->mReturned.load() == y + 1;
    }));
    if (paired[x].load() != taken[x].load()) ++moved;
  }
  // A second look that comes first on a loaded machine moves a round now and then.
  EXPECT_LT(moved, sRounds / 4);
  EXPECT_EQ(mSession->stop(), 0);
}

// A sink whose first sample starts a long run of its own on the worker (as the callback sink's
// delivery of a slow host): the source, announced again during its run and so listed behind
// it, waits for that worker only until a later announcement finds it past due. That
// announcement finds the source's outputs taken (it fires the node's task) or one still waiting
// (the node leaves it to the run owed).
TEST_F(DPFSessionTest, ASourceKeptBehindItsWorkersLongRunGoesToASleeperAtALaterAnnouncement) {
  for (const bool oneWaiting : {false, true}) {
    SCOPED_TRACE(oneWaiting ? "an output waiting" : "outputs taken");
    CSettableClock clock;
    startPlatform(2, CTimespan(10, 0), &clock, true);
    IDPFTopology::INode *source = nullptr, *sink = nullptr;
    CTestOperator* sourceOperator = addNode("source", 0, 1, &source);
    CTestOperator* sinkOperator = addNode("sink", 1, 0, &sink);
    ASSERT_EQ(source->connectOutput(0, sink, 0), 0);
    CBlockingTask delivery(mQueue.get());
    std::atomic<bool> inRun{false}, announced{false};
    sourceOperator->mOutputHook = [&](uint32_t, const STestSample& sample) {
      if (sample.mValue != 0) return;
      inRun = true;
      (void)waitUntil([&] { return announced.load(); }, std::chrono::seconds(5));
    };
    sinkOperator->mHook = [&](uint32_t, const STestSample& sample) {
      if (sample.mValue == 0) delivery.fire(true);
    };
    ASSERT_EQ(mSession->start(), 0);
    ASSERT_TRUE(waitUntil([&] { return mQueue->getSleepingWorkerCount() == 2; }));
    ASSERT_TRUE(sourceOperator->emit(0));
    ASSERT_TRUE(waitUntil([&] { return inRun.load(); }));
    ASSERT_TRUE(sourceOperator->emit(1));
    announced = true;
    ASSERT_TRUE(waitUntil([&] { return delivery.mEntered.load(); }));
    uint32_t value = 2;
    if (oneWaiting) {
      ASSERT_TRUE(sourceOperator->emit(value++));  // before the bound: kept
    }
    clock.mMonotonicNs += 2 * CWorkQueue::kKeptTaskWakeNs;
    ASSERT_TRUE(sourceOperator->emit(value++));
    EXPECT_TRUE(
        waitUntil([&] { return sinkOperator->mReturned.load() == value; }, std::chrono::seconds(5)))
        << sinkOperator->mReturned.load();
    delivery.mRelease = true;
    ASSERT_EQ(mSession->stop(), 0);
  }
}

// A source, a gate whose operator refuses input from each sample on until it is made to take
// input again, and a sink.
class DPFGateTest : public DPFSessionTest {
 protected:
  void addGate() {
    IDPFTopology::INode *source = nullptr, *sink = nullptr;
    mSource = addNode("source", 0, 1, &source);
    mGate = addNode("gate", 1, 1, &mGateNode);
    mSink = addNode("sink", 1, 0, &sink);
    ASSERT_EQ(source->connectOutput(0, mGateNode, 0), 0);
    ASSERT_EQ(mGateNode->connectOutput(0, sink, 0), 0);
    mGate->mHook = [this](uint32_t, const STestSample&) { mGate->setAccepting(false); };
  }
  // Emits count samples, announced at once, and waits until the sink returned from the last.
  bool sendBurst(uint32_t count, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const uint32_t before = mSink->mReturned.load();
    for (uint32_t i = 0; i < count; ++i)
      if (!mSource->emit(before + i, false)) return false;
    mSource->announce(count);
    return waitUntil([&] { return mSink->mReturned.load() == before + count; }, bound);
  }

  CTestOperator* mSource = nullptr;
  CTestOperator* mGate = nullptr;
  CTestOperator* mSink = nullptr;
  IDPFTopology::INode* mGateNode = nullptr;
};

// An operator that takes input again as its output is taken (a packetizer whose packet went
// out) says so from inside its node's run, with more input waiting: that run goes on with it,
// and the node is not listed once more for it.
TEST_F(DPFGateTest, AnOperatorTakingInputAgainInsideItsNodesRunCostsNoFurtherRun) {
  addGate();
  mGate->mOutputHook = [this](uint32_t, const STestSample&) { mGate->setAccepting(true); };
  ASSERT_EQ(mSession->start(), 0);
  constexpr uint32_t sBursts = 20;
  for (uint32_t burst = 0; burst < sBursts; ++burst) ASSERT_TRUE(sendBurst(4)) << burst;
  EXPECT_TRUE(waitUntil([&] { return mPlatform->getQueue()->getTaskCount() == 0; }));
  ASSERT_EQ(mSession->stop(), 0);
  // A run per burst, handed over by the source; listed again, the node ran once more for each.
  EXPECT_LE(asNode(mGateNode)->getStatistics().mRuns, sBursts + sBursts / 4);
}

// The same operator made to take input again by its consumer, which runs on the worker the
// producer's run hands over as it ends: that comes after the run's last look at its inputs, so
// it lists the node again. On a clock that stands still the node's later look never comes.
TEST_F(DPFGateTest, AnOperatorTakingInputAgainAsItsRunHandsOverRunsAgainAtOnce) {
  CSettableClock clock;
  startPlatform(2, CTimespan(10, 0), &clock, true);
  addGate();
  mSink->mHook = [this](uint32_t, const STestSample&) { mGate->setAccepting(true); };
  ASSERT_EQ(mSession->start(), 0);
  EXPECT_TRUE(sendBurst(10, std::chrono::seconds(5))) << mSink->mReturned.load();
  ASSERT_EQ(mSession->stop(), 0);
}

TEST_F(DPFSessionTest, AStarvedQueueTimesStartOutAndLeavesTheSessionStopped) {
  startPlatform(1, CTimespan::fromMilliseconds(200));
  IDPFTopology::INode *source = nullptr, *sink = nullptr;
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* end = addNode("sink", 1, 0, &sink);
  ASSERT_EQ(source->connectOutput(0, sink, 0), 0);
  // Every worker held by a task that does not end.
  std::vector<std::unique_ptr<CBlockingTask>> blockers;
  for (unsigned i = 0; i < mPlatform->getQueue()->getWorkerCount(); ++i) {
    blockers.push_back(std::make_unique<CBlockingTask>(mPlatform->getQueue()));
    blockers.back()->fire();
    ASSERT_TRUE(waitUntil([&] { return blockers.back()->mEntered.load(); }));
  }
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(mSession->start(), DPFStatusTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  for (auto& blocker : blockers) blocker->mRelease = true;
  blockers.clear();
  const std::vector<std::string> lines = mPlatform->getLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Error|Dpf.Topology.sink|setState( Arming )") == 0;
  }));
  // The queue serves again: the session starts and carries samples.
  ASSERT_EQ(mSession->start(), 0);
  ASSERT_TRUE(producer->emit(1));
  ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 1; }));
  EXPECT_EQ(mSession->stop(), 0);
}

// The limit is about a queue that never runs the node: an operator whose onStop works longer
// than it (an archive written under a sanitizer on a loaded machine) is waited for, and the
// stop returns once onStop has, leaving the session able to start again.
TEST_F(DPFSessionTest, AnOperatorStoppingLongerThanTheStateLimitIsWaitedFor) {
  // The limit generous enough for a loaded machine's queue, onStop well beyond it.
  constexpr auto sLimit = std::chrono::seconds(1);
  startPlatform(2, CTimespan(sLimit.count(), 0));
  IDPFTopology::INode *source = nullptr, *sink = nullptr;
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* end = addNode("sink", 1, 0, &sink);
  ASSERT_EQ(source->connectOutput(0, sink, 0), 0);
  std::atomic<bool> stopEnded{false};
  end->mStopHook = [&] {
    std::this_thread::sleep_for(3 * sLimit);
    stopEnded = true;
  };
  ASSERT_EQ(mSession->start(), 0);
  ASSERT_TRUE(producer->emit(1));
  ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 1; }));
  EXPECT_EQ(mSession->stop(), 0);
  EXPECT_TRUE(stopEnded.load());
  EXPECT_FALSE(static_cast<CDPFSession*>(mSession.get())->isStarted());
  EXPECT_EQ(asNode(sink)->getCurrentState(), CDPFTopologyNode::Idle);
  const std::vector<std::string> lines = mPlatform->getLines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("did not take the change") != std::string::npos;
  }));
  // Started again, the graph carries samples.
  end->mStopHook = nullptr;
  ASSERT_EQ(mSession->start(), 0);
  ASSERT_TRUE(producer->emit(2));
  ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 2; }));
  EXPECT_EQ(mSession->stop(), 0);
}

// An operator that cannot start would take inputs it never turns into anything: its failure
// is the session's, and no node is left running (the session starts once the operator can).
TEST_F(DPFSessionTest, AnOperatorFailingItsStartFailsTheSessionsStart) {
  IDPFTopology::INode *source = nullptr, *pass = nullptr, *sink = nullptr;
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* middle = addNode("pass", 1, 1, &pass);
  CTestOperator* end = addNode("sink", 1, 0, &sink);
  ASSERT_EQ(source->connectOutput(0, pass, 0), 0);
  ASSERT_EQ(pass->connectOutput(0, sink, 0), 0);
  for (CTestOperator* failing : {middle, producer}) {
    failing->mStartResult.store(DPFStatusInvalidArgument);
    EXPECT_EQ(mSession->start(), DPFStatusInvalidArgument);
    EXPECT_FALSE(static_cast<CDPFSession*>(mSession.get())->isStarted());
    for (IDPFTopology::INode* node : mNodes)
      EXPECT_EQ(asNode(node)->getCurrentState(), CDPFTopologyNode::Idle);
    failing->mStartResult.store(0);
  }
  const std::vector<std::string> lines = mPlatform->getLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Error|Dpf.Topology.pass|The operator did not start") == 0;
  }));
  ASSERT_EQ(mSession->start(), 0);
  ASSERT_TRUE(producer->emit(1));
  ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == 1; }));
  EXPECT_EQ(mSession->stop(), 0);
}

TEST_F(DPFSessionTest, AnOperatorStoppingTheSessionFromItsRunDoesNotDeadlock) {
  IDPFTopology::INode *source = nullptr, *pass = nullptr, *sink = nullptr;
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* middle = addNode("pass", 1, 1, &pass);
  CTestOperator* end = addNode("sink", 1, 0, &sink);
  ASSERT_EQ(source->connectOutput(0, pass, 0), 0);
  ASSERT_EQ(pass->connectOutput(0, sink, 0), 0);
  std::atomic<int32_t> stopped{1};
  middle->mHook = [&](uint32_t, const STestSample& sample) {
    if (sample.mValue == 5) stopped = mSession->stop();
  };
  ASSERT_EQ(mSession->start(), 0);
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(producer->emit(i));
  ASSERT_TRUE(waitUntil([&] { return stopped.load() != 1; }));
  EXPECT_EQ(stopped.load(), 0);
  auto* session = static_cast<CDPFSession*>(mSession.get());
  EXPECT_FALSE(session->isStarted());
  for (CTestOperator* op : {producer, middle, end}) EXPECT_EQ(op->mStops.load(), 1u);
  EXPECT_LE(end->mProcessed.load(), 6u);
  // Started again, it carries samples again. Samples emitted while the stop was under way may
  // have stayed with the stopped source and pass first: the new one is looked for by value.
  middle->mHook = nullptr;
  std::atomic<bool> arrived{false};
  end->mHook = [&](uint32_t, const STestSample& sample) {
    if (sample.mValue == 20) arrived = true;
  };
  ASSERT_EQ(mSession->start(), 0);
  ASSERT_TRUE(producer->emit(20));
  ASSERT_TRUE(waitUntil([&] { return arrived.load(); }));
  EXPECT_EQ(mSession->stop(), 0);
}

}  // namespace
}  // namespace test
}  // namespace zq
