#pragma once
// What the graph tests stand on: a platform with a work queue of a chosen size and a log
// manager whose "Dpf" loggers write into a list; a sample type that counts its destructions
// in place; and a configurable operator (source, pass-through, sink) with hooks. Used from
// the test's main thread; the operators are called on the nodes' tasks.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "topology/zq_dpf_topology_node.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_operator.h"
#include "zq/data_processing/zq_dpf_session.h"
#include "zq/data_processing/zq_dpf_shared_ptr.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/data_processing/zq_dpf_topology.h"
#include "zq/data_processing/zq_spsc_ring_buffer.h"
#include "zq/platform/zq_platform.h"
#include "zq_test/zq_log_test_support.h"

namespace zq {
namespace test {

class CDPFTestPlatform : public CPlatform {
 public:
  explicit CDPFTestPlatform(unsigned workers);
  ~CDPFTestPlatform() override;
  bool isInitialized() const { return mInitialized; }
  // The "Dpf" records, flushed first.
  std::vector<std::string> getLines() const;
  CWorkQueue* getQueue() const;

 private:
  bool mInitialized = false;
  std::shared_ptr<CLines> mLines;
};

struct STestSample {
  uint32_t mValue = 0;
  CDPFSharedPtr<CDPFSimpleBuffer> mBuffer;
};

// Destructions in place per sample value (values below the size).
struct STestSampleTracker {
  static std::array<std::atomic<uint32_t>, 4096> sDestroyed;
  static void reset() {
    for (auto& count : sDestroyed) count.store(0);
  }
};

const CDPFTypeDesc& getTestSampleDesc();
const CDPFTypeDesc& getOtherSampleDesc();

class CTestOperator : public IDPFOperator {
 public:
  static constexpr uint32_t sQueueSize = 2048;
  using THook = std::function<void(uint32_t port, const STestSample& sample)>;

  CTestOperator(IDPFContext* context, uint32_t inputs, uint32_t outputs,
                std::vector<uint32_t> inputTypes, std::vector<uint32_t> outputTypes);

  void setEventListener(IEventListener* listener) override { mListener = listener; }
  IEventListener* getEventListener() const override { return mListener; }
  const char* getName() const override { return "TestOperator"; }
  uint32_t getInputCount() const override { return mInputCount; }
  uint32_t getOutputCount() const override { return mOutputCount; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t port) override;
  bool hasOutputAvailable(uint32_t port) override;
  void processInput(uint32_t port, const void* sample, uint32_t size) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;
  int32_t onStart() override;
  int32_t onStop() override;
  IDPFContext* getContext() const override { return mContext; }

  // Source side, from one thread at a time: queues a sample on every output and announces it
  // (or leaves that to announce()); false when an output queue is full.
  bool emit(uint32_t value, bool announced = true);
  // Announces count samples emitted unannounced, on every output at once.
  void announce(uint32_t count);
  void setAccepting(bool accepting);

  std::atomic<uint32_t> mProcessed{0};
  // processInput calls that have returned (their outputs announced).
  std::atomic<uint32_t> mReturned{0};
  std::atomic<uint32_t> mStarts{0};
  // What onStart answers.
  std::atomic<int32_t> mStartResult{0};
  // Runs in onStart, before it counts.
  std::function<void()> mStartHook;
  std::atomic<uint32_t> mStops{0};
  // Runs in onStop, before it counts.
  std::function<void()> mStopHook;
  // Order of onStart calls over every operator of a test.
  static std::atomic<uint32_t> sStartSequence;
  std::atomic<uint32_t> mStartedAs{0};
  THook mHook;
  // Called with each sample as the node takes it from an output.
  THook mOutputHook;
  // Ports in processing order, when recording.
  bool mRecordPorts = false;
  std::vector<uint32_t> mPorts;
  // At most this many unread outputs per port before inputs are refused.
  uint32_t mOutputLimit = sQueueSize;
  // Takes its inputs in turn, one sample each (port 0, then 1, ...), as an operator pairing
  // samples of several inputs does.
  bool mTakeInTurn = false;

 private:
  IDPFContext* mContext;
  IEventListener* mListener = nullptr;
  uint32_t mInputCount;
  uint32_t mOutputCount;
  std::vector<uint32_t> mInputTypes;
  std::vector<uint32_t> mOutputTypes;
  std::vector<uint32_t> mInputTypeSet;
  std::vector<uint32_t> mOutputTypeSet;
  std::atomic<bool> mAccepting{true};
  std::unique_ptr<CSPSCRingBuffer<STestSample, sQueueSize>[]> mQueues;
};

// Polls until the condition holds; false after the bound, which only a fault waits out.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = std::chrono::seconds(20));

// A context on the platform's queue with a graph helper: nodes hosting test operators.
class CDPFGraphTest : public ::testing::Test {
 protected:
  void SetUp() override { startPlatform(4); }
  void TearDown() override;
  // queueOnClock: the nodes run on a work queue of their own that schedules by clock too.
  void startPlatform(unsigned workers, CTimespan stateChangeTimeout = CTimespan(10, 0),
                     const IClock* clock = nullptr, bool queueOnClock = false);
  // A node hosting a new test operator of test-sample ports.
  CTestOperator* addNode(const std::string& name, uint32_t inputs, uint32_t outputs,
                         IDPFTopology::INode** node = nullptr);
  static CDPFTopologyNode* asNode(IDPFTopology::INode* node) {
    return static_cast<CDPFTopologyNode*>(node);
  }

  std::unique_ptr<CDPFTestPlatform> mPlatform;
  std::unique_ptr<CWorkQueue> mQueue;
  std::unique_ptr<CDPFContext> mContext;
  std::unique_ptr<IDPFTopology> mTopology;
  std::unique_ptr<IDPFSession> mSession;
  std::vector<IDPFTopology::INode*> mNodes;
};

}  // namespace test
}  // namespace zq
