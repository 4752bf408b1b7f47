// Counts every allocation of the process while a window is open: the graph must allocate
// nothing per sample once its pools are warm.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "zq/concurrency/zq_event_task.h"
#include "zq/log/zq_log.h"
#include "zq_dpf_test_support.h"

namespace {
std::atomic<bool> sCounting{false};
std::atomic<uint64_t> sAllocations{0};

// The work queue's listings included: its workers run the nodes.
void* countedAllocate(size_t size) {
  if (sCounting.load(std::memory_order_relaxed)) sAllocations.fetch_add(1);
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
}  // namespace

void* operator new(size_t size) { return countedAllocate(size); }
void* operator new[](size_t size) { return countedAllocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
// The nothrow forms too: the library allocates some buffers so, and a delete of ours must
// never free what the runtime's own operator new handed out.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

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
  sAllocations = 0;
  sCounting = true;
  const bool delivered = pump(100000);
  sCounting = false;
  ASSERT_TRUE(delivered);
  EXPECT_EQ(sAllocations.load(), 0u);
  ASSERT_EQ(mSession->stop(), 0);
}

}  // namespace
}  // namespace test
}  // namespace zq
