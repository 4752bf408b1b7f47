#pragma once
// One node of a topology: hosts an operator, gives it typed ports (an output owns a pool of
// sample slots and a channel per consumer; an input reads one channel, whose count is what
// waits on it) and runs it on its own event task on the context's work queue. A run moves
// waiting outputs into the channels, then feeds waiting inputs to the operator within a 3 ms
// time box. A node runs as soon as a worker is free for it once something arrives for it, and
// is idle (neither listed nor polled) while nothing does; samples that arrive while it is
// listed or running join that run, so that a busy chain works in batches. A run that ends with
// nothing left to do at once runs the consumers it fed on its own worker (nested in it), where
// the samples are still in cache; a consumer whose inputs are heavy is woken for a free worker
// instead, so that the graph's heavy nodes run side by side.
// Threading: built on one set-up thread while nothing runs. Afterwards the operator is called
// on the node's task only (onStart on the starting thread); the announcements
// (onOutputAvailable, onInputAvailable, onOutputRemoved, onInputAcceptDataChanged) may come
// from any thread and touch atomic counters. Outputs are taken only inside the node's runs,
// which never overlap, so that taking them needs no lock.
// State changes are requested by the starting or stopping thread and applied by the task; a
// request made from inside the node's own run is applied at once.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "topology/zq_dpf_channel.h"
#include "topology/zq_dpf_interval_clock.h"
#include "topology/zq_dpf_sample_pool.h"
#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/base/time/zq_clock.h"
#include "zq/base/time/zq_timespan.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/data_processing/zq_dpf_topology.h"
#include "zq/log/zq_log.h"

namespace zq {

class CDPFTopology;
class CLogger;

class CDPFTopologyNode : public IDPFTopology::INode, public IDPFOperator::IEventListener {
 public:
  enum EState : uint32_t { Idle = 0, Arming = 1, Running = 2, Stopping = 3, Stopped = 4 };

  static const CTimespan sMaxProcessInterval;
  static const CTimespan sDefaultTimespanBetweenProcessing;
  static constexpr uint32_t sDrainOutputCountAtOnce = 32;
  static constexpr const char* sLoggerNamePrefix = "Dpf.Topology.";
  // A port with this many samples waiting (and an operator that takes them) runs the node at once.
  // Above the drain's share: one run's outputs alone do not wake the consumer on another worker.
  static constexpr int32_t sInstantThreshold = 64;
  // A run that ends with more to do still hands its worker to its consumers while fewer samples
  // than this wait at the node. Further behind, one worker is not keeping up: the consumers are
  // woken instead, and the graph spreads over the workers.
  static constexpr int32_t sHandOffBacklog = 1500;
  // Freed slots an input gathers before it gives them back to the producer's pool at once.
  static constexpr uint32_t sGiveBackCount = 32;
  // Runs handed from producer to consumer on one worker nest; this deep, the next is woken.
  static constexpr uint32_t sMaxHandOffDepth = 16;
  // Samples lighter than the time box's share below are timed this many at a time: a reading of
  // the clock costs about as much as the hand-over of such a sample.
  static constexpr uint32_t sLightSamplesPerReading = 8;
  static constexpr int64_t sLightShareOfTimeBox = 256;

  struct SStatistics {
    uint32_t mRuns = 0;
    uint32_t mMinimum = 0xFFFFFFFFu;
    uint32_t mMaximum = 0;
    uint32_t mSum = 0;
    int64_t mProcessingNs = 0;
    uint32_t mProcessedInputs = 0;
  };

  CDPFTopologyNode(CDPFTopology* topology, std::string_view name);
  ~CDPFTopologyNode() override;

  // INode
  void setName(std::string_view name) override { mName = name; }
  const char* getName() const override { return mName.c_str(); }
  int32_t setOperator(IDPFOperator* op) override;
  int32_t getOperator(IDPFOperator*& op) const override;
  int32_t connectOutput(uint32_t outputPort, INode* consumer, uint32_t inputPort) override;
  int32_t disconnectOutput(uint32_t outputPort, INode* consumer, uint32_t inputPort) override;
  IDPFTopology* getTopology() const override;
  IDPFContext* getContext() const override;

  // IEventListener
  int32_t onOutputAvailable(uint32_t port, uint32_t count) override;
  void onInputAcceptDataChanged() override;
  // Outputs announced from elsewhere are counted and taken by the node's next run.
  bool takesOutputsOnItsOwnTask() const override { return true; }

  // Between nodes.
  void onInputAvailable(uint32_t port);
  // onInputAvailable for the producer's run, which delivers an ordinary wake-up itself once
  // its run ends (wakeOwedConsumers): true when one is owed and
  // wakeOwed (one owed already for the channel, one of this node's inputs) is false. A backlog
  // still wakes the node at once.
  bool announceInput(CDPFNodeChannel& channel, bool wakeOwed);
  void onOutputRemoved(uint32_t port);
  // Takes up to maximum (0: every) waiting outputs of the port into its channels. blocking is
  // kept for the callers' sake: every take runs on the node's task, where a take already under
  // way can only be one this call is nested in.
  void drainOutput(uint32_t port, uint32_t maximum, bool blocking);
  void updateInstantInputPortsFlag();

  // Scheduling; each returns 0 or the time-out of the state change it waited for.
  int32_t stop();
  int32_t waitForBeingStopped();
  int32_t setState(EState state);
  // A start in three steps, so that a topology's nodes take their state changes side by side
  // instead of one task round trip after the other: requestArming asks the task for Arming;
  // beginStart waits for it, calls onStart on this thread and asks for Running; finishStart
  // waits for Running. sources: whether this call starts the sources or every other node; each
  // step does nothing for a node of the other kind.
  void requestArming(bool sources);
  int32_t beginStart(bool sources);
  int32_t finishStart(bool sources);
  // One run; true when the node wants another.
  bool process();
  void getStartTimestamp(CTimestamp& timestamp) const;
  // Every connection of the node, in and out, undone.
  void disconnectAll();
  // Stops the task for good (the topology does it for every node before deleting any).
  void stopTask() { mTask.stop(); }

  EState getCurrentState() const { return mCurrentState.load(std::memory_order_acquire); }
  bool isSource() const { return mOperator != nullptr && mOperator->getInputCount() == 0; }
  // Its operator's inputs are heavy (IDPFOperator::hasHeavyInputs): producers wake it for a
  // free worker instead of handing it theirs.
  bool hasHeavyInputs() const { return mHeavyInputs; }
  // Read while the node is not running (between a stop and the next start).
  const SStatistics& getStatistics() const { return mStatistics; }
  uint32_t getNextInputPort() const { return mNextInputPort; }
  // The samples waiting in the input channels.
  int32_t getWaitingInputCount() const;
  // The outputs announced and not yet taken, over every port.
  int32_t getWaitingOutputCount() const;

 private:
  class CTask : public AEventTask {
   public:
    CTask(CDPFTopologyNode& node, CWorkQueue* queue, const std::string& name)
        : AEventTask(queue, name), mNode(node) {
      // Each run ends within the node's time box.
      mBoundedRuns = true;
    }
    ~CTask() override { stop(); }
    void onProcess() override {
      bool again = false;
      try {
        again = mNode.process();
      } catch (const std::exception& e) {
        // Nothing may leave a worker: the run is lost, the node serves its next one.
        ZQ_LOG_ERROR(mNode.mLogger) << "A run failed: " << e.what();
      }
      if (again) fire();
    }
    void getStartTimestamp(CTimestamp& timestamp) const override {
      mNode.getStartTimestamp(timestamp);
    }

   private:
    CDPFTopologyNode& mNode;
  };

  struct SInputPortDesc {
    CDPFNodeChannel* mChannel = nullptr;
    // Slots this input freed within the current run, not yet given back to the producer's pool.
    CDPFSampleChain mFreed;
  };
  struct SOutputPortDesc {
    uint32_t mTypeId = 0;
    const CDPFTypeDesc* mType = nullptr;
    std::unique_ptr<CDPFSamplePool> mPool;
    std::vector<std::unique_ptr<CDPFNodeChannel>> mChannels;
    // Set while an output of this port is being taken (only ever on the node's task).
    bool mTaking = false;
    // Outputs announced and not yet taken. An operator fed from elsewhere (a source) counts
    // them from its own thread for every sample: a line of its own, so that the take does not
    // lose the line with the pool and the channels to it each time.
    alignas(64) std::atomic<int32_t> mAvailable{0};
  };
  // Marks the node's own processing on this thread for the scope; restores what was there, so
  // that a state change applied from inside a run leaves the run's mark in place.
  class CProcessingMark {
   public:
    explicit CProcessingMark(CDPFTopologyNode& node)
        : mNode(node),
          mPrevious(node.mProcessingThread.exchange(std::this_thread::get_id(),
                                                    std::memory_order_acq_rel)) {}
    ~CProcessingMark() { mNode.mProcessingThread.store(mPrevious, std::memory_order_release); }

   private:
    CDPFTopologyNode& mNode;
    std::thread::id mPrevious;
  };

  // The trace lines of the hot paths are skipped whole unless traced: a line left to the
  // logger still evaluates what it would print (counts read off the producers' lines).
  bool isTracing() const {
    return mLogger != nullptr && mLogger->getMinimalLevel().getValue() <= ELogLevel::Trace;
  }
  bool isInsideOwnProcessing() const {
    return mProcessingThread.load(std::memory_order_acquire) == std::this_thread::get_id();
  }
  bool startsWith(bool sources) const;
  // setState's halves: the request (applied at once from inside the node's run), and the wait
  // for the task to take it, bounded by the state-change limit.
  void requestState(EState state);
  int32_t waitForState(EState state);
  void applyState(EState state);
  // begun: the interval clock's reading as the run began; the time box counts from it.
  bool processRunning(int64_t begun);
  // entering: the node has just taken the Stopped state (the operator is stopped then).
  void processStopped(bool entering);
  void addRunProcessingTime();
  // Outputs of the port wait and a take could succeed now (the node's runs only).
  bool hasMovableOutput(uint32_t port) const;
  // Some input waits that the operator takes now (the node's runs only).
  bool hasAcceptedInput();
  // Takes the oldest sample of an input out of its channel, feeds it to the operator when
  // process is true, and gives the slot back; false when the channel was empty.
  bool consumeInput(uint32_t port, bool process, uint32_t size);
  // Reads the interval clock after unread samples were processed since now was read: adds the
  // time to the run's processing time and says after how many samples to read it next.
  uint32_t readClockAfter(uint32_t unread, int64_t& now);
  // Moves one output of the port into its channels (or drops it when the node is not running
  // or the port has none) without touching the counters; false when nothing was taken.
  bool takeOutput(uint32_t port);
  // Drops every sample in the channel as consumption would, without processing.
  void discardChannel(CDPFNodeChannel& channel);
  // Gives the slots an input has freed back to the producer's pool, and tells the producer.
  void giveBackFreed(SInputPortDesc& input);
  void resetPorts();
  void setInstantBit(uint32_t port, bool set);
  // Fires the task unless a firing is already owed a run that has not begun (that run reads
  // every counter after it begins); urgent: the start time changes, the queue must hear it.
  void wake(bool urgent);
  // An announcement left to the run already owed: tells the queue (onListedTaskFired).
  void noteWakeOwed();
  // Delivers the wake-ups this node's run owes its consumers; with handOff (the run ends with
  // nothing left to do at once) it runs them here instead, one after another (runHandedOff).
  void wakeOwedConsumers(bool handOff);
  // A run of the node on this worker, nested in the caller's run, when the node is idle and
  // the nesting not too deep; else a wake-up.
  void runHandedOff();

  static int32_t findTypeOnInputPort(IDPFOperator* op, uint32_t port, uint32_t type);
  static int32_t findMatchingType(IDPFOperator* producer, uint32_t outputPort,
                                  IDPFOperator* consumer, uint32_t inputPort, uint32_t& type);

  CDPFTopology* mTopology;
  std::string mName;
  CLogger* mLogger;
  const IClock& mClock;
  const CDPFIntervalClock mIntervalClock;
  const int64_t mMaxProcessTicks;
  const int64_t mLightSampleTicks;
  CTimespan mStateChangeTimeout;
  std::unique_ptr<IDPFOperator> mOperator;
  uint32_t mInputCount = 0;
  uint32_t mOutputCount = 0;
  std::unique_ptr<SInputPortDesc[]> mInputs;
  std::unique_ptr<SOutputPortDesc[]> mOutputs;
  // Up to here and the states: what producers read for every sample they hand over, and what
  // changes only while the graph is set up or changes state.
  std::atomic<EState> mRequestedState{Idle};
  std::atomic<EState> mCurrentState{Idle};
  CEvent mStateEvent;
  // Set by the node's task while its operator's onStop runs: a state change waits for it
  // without the time limit, which is about a starved queue, not an operator at work.
  std::atomic<bool> mOperatorStopping{false};
  // Set with the operator on the set-up thread; read by producers' runs.
  bool mHeavyInputs = false;
  // Set by wake(), cleared as a run begins, and the input ports with a backlog. Producers set
  // them about once per run: a line of their own, away from what the node's own runs write.
  alignas(64) std::atomic<bool> mWakePending{false};
  std::atomic<uint32_t> mInstantInputs{0};
  // From here on: what the node's runs write.
  alignas(64) std::atomic<std::thread::id> mProcessingThread{};
  // Channels with a wake-up owed (the node's runs only).
  uint32_t mOwedWakes = 0;
  // A run is under way that still looks at its inputs again before it ends (its thread only).
  bool mInputsLookedAtAgain = false;
  CAtomicTimestamp mNextProcessingTime;
  std::atomic<uint32_t> mNextInputPort{0};
  SStatistics mStatistics;
  // Processing time of the current run in interval-clock ticks, added to the statistics as
  // the run ends.
  int64_t mRunProcessingTicks = 0;
  // Last: the task is stopped first as the node goes, before anything it reads.
  CTask mTask;
};

}  // namespace zq
