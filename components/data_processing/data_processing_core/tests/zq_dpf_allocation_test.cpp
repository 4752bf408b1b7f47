// Counts every allocation of the process while a window is open: the graph must allocate
// nothing per sample once its pools are warm.
#include <gtest/gtest.h>

#include <atomic>

#include "zq/concurrency/zq_event_task.h"
#include "zq/log/zq_log.h"
#include "zq_dpf_test_support.h"
#include "zq_test/zq_counting_allocator.h"

namespace zq {
namespace test {
namespace {

class DPFAllocationTest : public CDPFGraphTest {};

// Holds a worker until every other one holds one too, after a log record: each worker then
// has registered with the log manager (once per thread, which allocates) before the count.
class CWorkerToucher : public AEventTask {
 public:
  CWorkerToucher(CWorkQueue* queue, std::atomic<unsigned>& entered, unsigned workers)
      : AEventTask(queue, "toucher"), mEntered(entered), mWorkers(workers) {}
  ~CWorkerToucher() override { stop(); }
  void onProcess() override {
    ZQ_LOG_TRACE(CLogger::getOrCreate("Dpf.Test")) << "worker touched";
    mEntered.fetch_add(1);
    (void)waitUntil([this] { return mEntered.load() >= mWorkers; });
  }

 private:
  std::atomic<unsigned>& mEntered;
  unsigned mWorkers;
};

void touchEveryWorker(CWorkQueue* queue) {
  std::atomic<unsigned> entered{0};
  const unsigned workers = queue->getWorkerCount();
  std::vector<std::unique_ptr<CWorkerToucher>> touchers;
  for (unsigned i = 0; i < workers; ++i)
    touchers.push_back(std::make_unique<CWorkerToucher>(queue, entered, workers));
  for (auto& toucher : touchers) toucher->fire();
  ASSERT_TRUE(waitUntil([&] { return entered.load() == workers; }));
  touchers.clear();  // each stop waits for its run to end
}

// source -> 4 pass-through nodes -> sink, 100 000 samples after a warm-up.
TEST_F(DPFAllocationTest, SteadyStateAllocatesNothing) {
  IDPFTopology::INode* previous = nullptr;
  CTestOperator* source = addNode("source", 0, 1, &previous);
  CTestOperator* sink = nullptr;
  for (int i = 0; i < 5; ++i) {
    IDPFTopology::INode* node = nullptr;
    CTestOperator* op = addNode("pass" + std::to_string(i), 1, i < 4 ? 1 : 0, &node);
    ASSERT_EQ(previous->connectOutput(0, node, 0), 0);
    previous = node;
    sink = op;
  }
  ASSERT_EQ(mSession->start(), 0);
  uint32_t sent = 0;
  const auto pump = [&](uint32_t count) {
    const uint32_t target = sent + count;
    while (sent < target) {
      if (source->emit(sent % 1000)) {
        ++sent;
      } else {
        std::this_thread::yield();
      }
    }
    return waitUntil([&] { return sink->mProcessed.load() == sent; });
  };
  ASSERT_TRUE(pump(5000));
  touchEveryWorker(mPlatform->getQueue());
  startCountingAllocations();
  const bool delivered = pump(100000);
  const uint64_t allocations = stopCountingAllocations();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(allocations, 0u);
  ASSERT_EQ(mSession->stop(), 0);
}

}  // namespace
}  // namespace test
}  // namespace zq
