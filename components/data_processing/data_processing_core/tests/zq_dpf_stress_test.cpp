// Random graphs (chains, fan-out, fan-in) started and stopped many times on 2, 4 and 8
// workers; every sample that goes in comes out at every node it should reach.
#include <gtest/gtest.h>

#include <random>

#include "zq_dpf_test_support.h"

namespace zq {
namespace test {
namespace {

class DPFConcurrencyTest : public CDPFGraphTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  struct SGraph {
    std::vector<CTestOperator*> mOperators;
    std::vector<uint64_t> mExpected;  // per emitted sample
  };

  // Node 0 is the source; every later node takes one or two inputs from earlier nodes, an
  // output feeds any number of later nodes. Fan-in multiplies what reaches a node: graphs
  // over the bound are drawn again.
  SGraph build(std::mt19937& random) {
    for (;;) {
      const uint32_t count = 2 + random() % 20;
      std::vector<std::vector<uint32_t>> inputs(count);
      std::vector<uint64_t> expected(count, 0);
      expected[0] = 1;
      bool fits = true;
      for (uint32_t n = 1; n < count; ++n) {
        const bool chain = random() % 3 != 0;
        inputs[n].push_back(chain ? n - 1 : random() % n);
        if (n > 1 && random() % 4 == 0) inputs[n].push_back(random() % n);
        for (uint32_t from : inputs[n]) expected[n] += expected[from];
        fits = fits && expected[n] <= 16;
      }
      if (!fits) continue;
      startPlatform(GetParam());
      SGraph graph;
      std::vector<IDPFTopology::INode*> nodes(count);
      std::vector<bool> hasConsumer(count, false);
      for (uint32_t n = 1; n < count; ++n)
        for (uint32_t from : inputs[n]) hasConsumer[from] = true;
      for (uint32_t n = 0; n < count; ++n) {
        graph.mOperators.push_back(addNode("n" + std::to_string(n),
                                           static_cast<uint32_t>(inputs[n].size()),
                                           hasConsumer[n] || n == 0 ? 1 : 0, &nodes[n]));
      }
      for (uint32_t n = 1; n < count; ++n)
        for (uint32_t port = 0; port < inputs[n].size(); ++port)
          EXPECT_EQ(nodes[inputs[n][port]]->connectOutput(0, nodes[n], port), 0);
      graph.mExpected = expected;
      return graph;
    }
  }
};

TEST_P(DPFConcurrencyTest, RandomGraphsCarryEverySampleAcrossRepeatedStartsAndStops) {
  std::mt19937 random(GetParam());
  const uint32_t graphs = 20;
  const uint32_t cyclesPerGraph = 50;
  const uint32_t samplesPerCycle = 8;
  for (uint32_t g = 0; g < graphs; ++g) {
    SGraph graph = build(random);
    for (uint32_t cycle = 0; cycle < cyclesPerGraph; ++cycle) {
      ASSERT_EQ(mSession->start(), 0);
      for (uint32_t i = 0; i < samplesPerCycle; ++i)
        ASSERT_TRUE(graph.mOperators[0]->emit(cycle * samplesPerCycle + i));
      const uint64_t emitted = (cycle + 1) * samplesPerCycle;
      ASSERT_TRUE(waitUntil([&] {
        for (size_t n = 1; n < graph.mOperators.size(); ++n)
          if (graph.mOperators[n]->mProcessed.load() != graph.mExpected[n] * emitted) return false;
        return true;
      })) << "graph "
          << g << " cycle " << cycle;
      ASSERT_EQ(mSession->stop(), 0);
    }
    for (CTestOperator* op : graph.mOperators) EXPECT_EQ(op->mStops.load(), cyclesPerGraph);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, DPFConcurrencyTest, ::testing::Values(2u, 4u, 8u));

}  // namespace
}  // namespace test
}  // namespace zq
