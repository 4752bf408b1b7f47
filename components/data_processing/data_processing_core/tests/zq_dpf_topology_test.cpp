/*
 * Checks wiring rules and type negotiation on graphs that are never started, then the flow of
 * samples under back-pressure on running ones. The flow tests connect nodes, start the session,
 * emit from the test thread, poll the operators' counters and stop. Stalling a consumer with
 * setAccepting(false) makes samples pile up. The expected numbers rest on two bounds: 1024 samples
 * in a producing node's pool and 2048 in an operator's own output queue.
 */
#include <gtest/gtest.h>

#include "zq_dpf_test_support.h"

namespace zq {
namespace test {
namespace {

class DPFTopologyTest : public CDPFGraphTest {};

TEST_F(DPFTopologyTest, RefusesConnectionsInTheOrderOfTheirChecks) {
  IDPFTopology::INode* producer = nullptr;
  IDPFTopology::INode* consumer = nullptr;
  IDPFTopology::INode* bare = nullptr;
  addNode("producer", 0, 1, &producer);
  addNode("consumer", 1, 0, &consumer);
  ASSERT_EQ(mTopology->createNode("bare", bare), 0);
  // Released at the end of the test body, before TearDown destroys the context that made it.
  std::unique_ptr<IDPFTopology> other(mContext->createTopology());
  IDPFTopology::INode* stranger = nullptr;
  ASSERT_EQ(other->createNode("stranger", stranger), 0);

  EXPECT_EQ(producer->connectOutput(0, nullptr, 0), DPFStatusInvalidArgument);
  EXPECT_EQ(bare->connectOutput(0, consumer, 0), DPFStatusNoOperator);
  // The stranger has no operator either, so this answer shows that the topology is checked before
  // the operator.
  EXPECT_EQ(producer->connectOutput(0, stranger, 0), DPFStatusOtherTopology);
  EXPECT_EQ(producer->connectOutput(0, bare, 0), DPFStatusNoOperator);
  EXPECT_EQ(producer->connectOutput(1, consumer, 0), DPFStatusNoSuchPort);
  EXPECT_EQ(producer->connectOutput(0, consumer, 1), DPFStatusNoSuchPort);
  EXPECT_EQ(producer->connectOutput(0, consumer, 0), 0);
  EXPECT_EQ(producer->connectOutput(0, consumer, 0), DPFStatusInputConnected);
  // Disconnecting frees the input: a second disconnect finds nothing to undo, and the same
  // connection is accepted again.
  EXPECT_EQ(producer->disconnectOutput(0, consumer, 0), 0);
  EXPECT_EQ(producer->disconnectOutput(0, consumer, 0), DPFStatusInvalidArgument);
  EXPECT_EQ(producer->connectOutput(0, consumer, 0), 0);
  EXPECT_EQ(mTopology->destroyNode(stranger), DPFStatusInvalidArgument);
}

// The producer's preferred type is fixed at setOperator when it is registered; otherwise
// its list decides, in its own order.
TEST_F(DPFTopologyTest, NegotiatesTheProducersFirstTypeThatTheInputAccepts) {
  const uint32_t test = getTestSampleDesc().mId;
  const uint32_t other = getOtherSampleDesc().mId;
  const uint32_t unknown = 0x999u;
  struct SCase {
    std::vector<uint32_t> mOutputs;
    std::vector<uint32_t> mInputs;
    int32_t mExpected;
    uint32_t mType;
  };
  // In the first case the producer's order wins over the input's. In the second, the registered
  // preferred type is already fixed, so the shared second type is not tried. In the third, the
  // unregistered first entry leaves the port open and the next one, other, is taken although the
  // input lists test first.
  const SCase cases[] = {
      {{test, other}, {other, test}, 0, test},
      {{test, other}, {other}, DPFStatusTypeIndexPastEnd, 0},
      {{unknown, other, test}, {test, other}, 0, other},
      {{unknown}, {test}, DPFStatusNoCommonType, 0},
      {{}, {test}, DPFStatusNoCommonType, 0},
  };
  int index = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(index++);
    IDPFTopology::INode* producer = nullptr;
    IDPFTopology::INode* consumer = nullptr;
    // The names repeat from case to case within one topology, which createNode has to accept.
    ASSERT_EQ(mTopology->createNode("p", producer), 0);
    ASSERT_EQ(mTopology->createNode("c", consumer), 0);
    // An unregistered or missing preferred type leaves the port unset (and is reported).
    (void)producer->setOperator(new CTestOperator(mContext.get(), 0, 1, {}, c.mOutputs));
    auto* consumed = new CTestOperator(mContext.get(), 1, 0, c.mInputs, {});
    ASSERT_EQ(consumer->setOperator(consumed), 0);
    EXPECT_EQ(producer->connectOutput(0, consumer, 0), c.mExpected);
    // Read back from the consumer: a refused connection must leave its port at 0, the unset value.
    uint32_t type = 0;
    EXPECT_EQ(consumed->getInputType(0, type), 0);
    EXPECT_EQ(type, c.mType);
  }
}

TEST_F(DPFTopologyTest, RefusesAnOperatorThatAnotherNodeHosts) {
  IDPFTopology::INode* first = nullptr;
  CTestOperator* op = addNode("first", 1, 1, &first);
  IDPFTopology::INode* second = nullptr;
  ASSERT_EQ(mTopology->createNode("second", second), 0);
  EXPECT_EQ(second->setOperator(op), DPFStatusInvalidArgument);
  // The refusal must change neither node: the second still answers 0 with a null operator, and the
  // first keeps its own.
  IDPFOperator* hosted = nullptr;
  EXPECT_EQ(second->getOperator(hosted), 0);
  EXPECT_EQ(hosted, nullptr);
  EXPECT_EQ(first->getOperator(hosted), 0);
  EXPECT_EQ(hosted, op);
}

// One producer, two consumers: the stalled one ends up holding every slot of the pool.
TEST_F(DPFTopologyTest, AStalledConsumerHoldsTheProducerBackAndEachSampleIsDestroyedOnce) {
  IDPFTopology::INode *source = nullptr, *stalled = nullptr, *live = nullptr;
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* slow = addNode("stalled", 1, 0, &stalled);
  CTestOperator* fast = addNode("live", 1, 0, &live);
  ASSERT_EQ(source->connectOutput(0, stalled, 0), 0);
  ASSERT_EQ(source->connectOutput(0, live, 0), 0);
  // Set before the start, so that no sample slips through to this consumer.
  slow->setAccepting(false);
  ASSERT_EQ(mSession->start(), 0);
  // 76 more than the pool's 1024 slots, yet below the operator's queue size of 2048, so every emit
  // succeeds even if nothing is drained.
  const uint32_t total = 1100;
  for (uint32_t i = 0; i < total; ++i) ASSERT_TRUE(producer->emit(i));
  // The live consumer runs dry at 1024 because a slot is shared by both consumers and comes free
  // only when the stalled one is done too. The other 76 samples wait at the producer.
  ASSERT_TRUE(waitUntil([&] { return fast->mProcessed.load() == 1024; }));
  // Nothing more comes while every slot sits in the stalled consumer's channel.
  ASSERT_TRUE(waitUntil([&] { return producer->hasOutputAvailable(0); }));
  // Gives a surplus sample time to show up before the count is checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fast->mProcessed.load(), 1024u);
  EXPECT_EQ(slow->mProcessed.load(), 0u);
  // The live consumer is done with sample 0, but the stalled one still holds it.
  EXPECT_EQ(STestSampleTracker::sDestroyed[0].load(), 0u);
  slow->setAccepting(true);
  ASSERT_TRUE(waitUntil(
      [&] { return fast->mProcessed.load() == total && slow->mProcessed.load() == total; }));
  // mProcessed rises inside processInput, before the sample can be destroyed, so the last
  // destruction needs a wait of its own.
  ASSERT_TRUE(waitUntil([&] { return STestSampleTracker::sDestroyed[total - 1].load() == 1; }));
  ASSERT_EQ(mSession->stop(), 0);
  for (uint32_t i = 0; i < total; ++i)
    ASSERT_EQ(STestSampleTracker::sDestroyed[i].load(), 1u) << "sample " << i;
}

// A pass-through node whose consumer stalls makes outputs beyond its pool from inside its runs:
// they wait at its operator and all arrive once the consumer takes again.
TEST_F(DPFTopologyTest, OutputsMadeInsideARunBeyondAFullPoolWaitAndArriveLater) {
  IDPFTopology::INode *source = nullptr, *pass = nullptr, *sink = nullptr;
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* middle = addNode("pass", 1, 1, &pass);
  CTestOperator* end = addNode("sink", 1, 0, &sink);
  ASSERT_EQ(source->connectOutput(0, pass, 0), 0);
  ASSERT_EQ(pass->connectOutput(0, sink, 0), 0);
  end->setAccepting(false);
  ASSERT_EQ(mSession->start(), 0);
  const uint32_t total = 1100;
  for (uint32_t i = 0; i < total; ++i) ASSERT_TRUE(producer->emit(i));
  // The middle node keeps taking input since 1100 outputs stay below its default limit of 2048.
  // Waiting on mReturned rather than mProcessed ensures that the last output was queued and
  // announced.
  ASSERT_TRUE(waitUntil([&] { return middle->mReturned.load() == total; }));
  // With 1024 outputs in the sink's channel, 1100 - 1024 = 76 are left here.
  EXPECT_TRUE(middle->hasOutputAvailable(0));
  end->setAccepting(true);
  ASSERT_TRUE(waitUntil([&] { return end->mProcessed.load() == total; }));
  EXPECT_FALSE(middle->hasOutputAvailable(0));
  ASSERT_EQ(mSession->stop(), 0);
}

// A consumer that frees only a few slots of an exhausted pool and then refuses again lets as
// many of the producer's waiting outputs in: its channel fills up again, the rest still wait.
TEST_F(DPFTopologyTest, AFewSlotsFreedFromAnExhaustedPoolLetAsManyWaitingOutputsIn) {
  IDPFTopology::INode *source = nullptr, *sink = nullptr;
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* end = addNode("sink", 1, 0, &sink);
  ASSERT_EQ(source->connectOutput(0, sink, 0), 0);
  end->setAccepting(false);
  ASSERT_EQ(mSession->start(), 0);
  // 1024 samples fill the sink's channel and 5 stay in the producer's queue.
  for (uint32_t i = 0; i < 1024 + 5; ++i) ASSERT_TRUE(producer->emit(i));
  ASSERT_TRUE(waitUntil([&] { return asNode(sink)->getWaitingInputCount() == 1024; }));
  // Installed while the sink refuses input, so no processInput call reads the hook meanwhile. It
  // runs after the count rises and thus closes the input during the third sample.
  end->mHook = [end](uint32_t, const STestSample&) {
    if (end->mProcessed.load() == 3) end->setAccepting(false);
  };
  end->setAccepting(true);
  // Three samples leave, 1024 - 3 = 1021 remain, and three waiting outputs bring the channel back
  // to 1024. That leaves 5 - 3 = 2 at the producer.
  ASSERT_TRUE(waitUntil(
      [&] { return end->mProcessed.load() == 3 && asNode(sink)->getWaitingInputCount() == 1024; }));
  EXPECT_TRUE(producer->hasOutputAvailable(0));
  ASSERT_EQ(mSession->stop(), 0);
  // Stopping must not push the waiting samples into the operator.
  EXPECT_EQ(end->mProcessed.load(), 3u);
}

// The middle node's output has no consumer. Its queue is checked as soon as mReturned reaches 10,
// so the outputs must be dropped within the announcement, before processInput returns. Kept
// instead, they would in time reach the output limit and block the node's input.
TEST_F(DPFTopologyTest, DropsOutputsOfAnUnconnectedPortAtOnce) {
  IDPFTopology::INode *source = nullptr, *pass = nullptr;
  CTestOperator* producer = addNode("source", 0, 1, &source);
  CTestOperator* middle = addNode("pass", 1, 1, &pass);
  ASSERT_EQ(source->connectOutput(0, pass, 0), 0);
  ASSERT_EQ(mSession->start(), 0);
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(producer->emit(i));
  ASSERT_TRUE(waitUntil([&] { return middle->mReturned.load() == 10; }));
  EXPECT_FALSE(middle->hasOutputAvailable(0));
  ASSERT_EQ(mSession->stop(), 0);
}

}  // namespace
}  // namespace test
}  // namespace zq
