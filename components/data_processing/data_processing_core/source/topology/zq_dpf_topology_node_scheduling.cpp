// The node's runs and state changes (see the header for who calls what).
#include <algorithm>
#include <chrono>

#include "topology/zq_dpf_topology.h"
#include "topology/zq_dpf_topology_node.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/log/zq_log.h"

namespace zq {

namespace {

const char* getStateName(CDPFTopologyNode::EState state) {
  static const char* const sNames[] = {"Idle", "Arming", "Running", "Stopping", "Stopped"};
  return state <= CDPFTopologyNode::Stopped ? sNames[state] : "?";
}

}  // namespace

int32_t CDPFTopologyNode::arm() {
  // The statistics are reset by the task as it takes Arming: the tail of a run that stopped
  // the session from inside may still be writing them while the next start begins.
  return startOperator(false);
}

int32_t CDPFTopologyNode::start() { return startOperator(true); }

int32_t CDPFTopologyNode::startOperator(bool sources) {
  if (!mOperator || isSource() != sources) return 0;
  int32_t status = setState(Arming);
  if (status < 0) return status;
  // An operator that cannot start would take inputs it never turns into anything: the start
  // fails, and the session takes every node down again.
  status = mOperator->onStart();
  if (status < 0) {
    ZQ_LOG_ERROR(mLogger) << "The operator did not start, error code: " << status;
    return status;
  }
  return setState(Running);
}

int32_t CDPFTopologyNode::stop() { return setState(Stopping); }

int32_t CDPFTopologyNode::waitForBeingStopped() {
  const int32_t status = setState(Stopped);
  const SStatistics& s = mStatistics;
  const uint32_t average = s.mRuns != 0 ? s.mSum / s.mRuns : 0;
  const int64_t averageNs =
      s.mProcessedInputs != 0 ? s.mProcessingNs / static_cast<int64_t>(s.mProcessedInputs) : 0;
  ZQ_LOG_INFO(mLogger) << " statistics:\n   min processed input   : " << s.mMinimum
                       << "\n   avg processed input   : " << average
                       << "\n   max processed input   : " << s.mMaximum
                       << "\n   avg process input time: " << averageNs
                       << " ns\n   process input counter : " << s.mProcessedInputs;
  const int32_t idle = setState(Idle);
  return status < 0 ? status : idle;
}

int32_t CDPFTopologyNode::setState(EState state) {
  mRequestedState.store(state, std::memory_order_release);
  if (isInsideOwnProcessing()) {
    // Asked from inside this node's run (an operator stopping the session): waiting for the
    // task would wait for ourselves, so the change is applied here, as the task would.
    applyState(state);
    return 0;
  }
  mTask.fire();
  // Real time, whatever clock the node schedules by: the limit is about a starved queue.
  const int64_t limitNs = mStateChangeTimeout.getTotalNanoseconds();
  auto begin = std::chrono::steady_clock::now();
  while (getCurrentState() != state) {
    // An operator writing its archive in onStop may take as long as the file needs (seconds
    // under a sanitizer on a loaded machine): the limit counts from its end.
    if (mOperatorStopping.load(std::memory_order_acquire)) begin = std::chrono::steady_clock::now();
    const int64_t waitedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - begin)
                                 .count();
    if (waitedNs >= limitNs) {
      ZQ_LOG_ERROR(mLogger) << "setState( " << getStateName(state) << " ): the node's task did "
                            << "not take the change within " << limitNs / 1000000
                            << " ms (state: " << getStateName(getCurrentState()) << ")";
      return DPFStatusTimeout;
    }
    // A signal left by an earlier change that timed out only makes this look again.
    (void)mStateEvent.wait(
        CTimespan(0, static_cast<int32_t>(std::min<int64_t>(limitNs - waitedNs, 100000000))));
  }
  return 0;
}

void CDPFTopologyNode::applyState(EState state) {
  if (state == Arming) {
    mStatistics = SStatistics();
    mRunProcessingTicks = 0;
    mNextInputPort = 0;
  }
  mCurrentState.store(state, std::memory_order_release);
  if (state == Stopped) {
    // A stop from inside a run: the statistics logged next include the run so far.
    addRunProcessingTime();
    processStopped(true);
  }
  mStateEvent.fire();
}

bool CDPFTopologyNode::process() {
  // From here on this run reads what any later announcement counted: those fire again.
  // Sequentially consistent: an announcer that finds the flag still set counts on that.
  (void)mWakePending.exchange(false, std::memory_order_seq_cst);
  const EState requested = mRequestedState.load(std::memory_order_acquire);
  const EState current = getCurrentState();
  if (requested != current) {
    applyState(requested);
    // What came before the node ran (outputs a source announced while it started) is served
    // by a first run at once: nothing else may come to wake it.
    if (requested == Running && (getWaitingOutputCount() > 0 || getWaitingInputCount() > 0)) {
      mNextProcessingTime.store(CTimestamp::getZero());
      return true;
    }
    return false;
  }
  if (current == Running) return processRunning(mIntervalClock.read() + mMaxProcessTicks);
  if (current == Stopped) processStopped(false);
  return false;
}

void CDPFTopologyNode::getStartTimestamp(CTimestamp& timestamp) const {
  // Whatever woke the node since its run began (input, freed slots, outputs from elsewhere, an
  // operator taking data again) is served at once, as are a backlog and a state change; only
  // the node's own second look at refused input waits for the pause. A run owed to a firing
  // whose samples the last run took already finds nothing: it comes at once too, and ends,
  // instead of keeping the node listed (and a worker's timer set) for the pause.
  if (mWakePending.load(std::memory_order_acquire) ||
      mInstantInputs.load(std::memory_order_acquire) != 0 ||
      mRequestedState.load(std::memory_order_acquire) != getCurrentState() ||
      (getWaitingOutputCount() <= 0 && getWaitingInputCount() <= 0)) {
    timestamp = CTimestamp::getZero();
  } else {
    timestamp = mNextProcessingTime.load();
  }
  ZQ_LOG_TRACE(mLogger) << "getStartTimestamp: " << timestamp;
}

bool CDPFTopologyNode::processRunning(int64_t deadline) {
  CProcessingMark mark(*this);
  mInputsLookedAtAgain = true;
  const int32_t waitingOutputs = getWaitingOutputCount();
  ZQ_LOG_TRACE(mLogger) << "processRunning, sumInputPortsAvailableCounters: "
                        << getWaitingInputCount()
                        << ", sumOutputPortsAvailableCounters: " << waitingOutputs;
  // Outputs left behind by a drain that stopped at its maximum: the next run comes at once.
  bool outputsLeft = false;
  if (waitingOutputs > 0) {
    for (uint32_t o = 0; o < mOutputCount; ++o) {
      drainOutput(o, sDrainOutputCountAtOnce, false);
      outputsLeft = outputsLeft || hasMovableOutput(o);
    }
  }
  uint32_t processed = 0;
  int64_t now = mIntervalClock.read();
  const auto stillRunning = [this] {
    return mRequestedState.load(std::memory_order_acquire) == Running &&
           getCurrentState() == Running;
  };
  // The time box ran out with input the operator takes still waiting.
  bool cut = false;
  if (stillRunning() && mInputCount > 0 && getWaitingInputCount() > 0) {
    if (now >= deadline) {
      cut = true;
    } else {
      uint32_t port = mNextInputPort;
      uint32_t processedBySweep = processed;
      for (uint32_t visited = 0; !cut; ++visited) {
        if (visited == mInputCount) {
          // Round again while a sweep took something and input the operator takes waits (one
          // that pairs samples takes a port's again once another's came; a busy producer keeps
          // adding): cheaper than listing the node again, and the time box still holds.
          if (processed == processedBySweep || !stillRunning() || !hasAcceptedInput()) break;
          visited = 0;
          processedBySweep = processed;
        }
        SInputPortDesc& input = mInputs[port];
        if (input.mChannel != nullptr) {
          CDPFNodeChannel& channel = *input.mChannel;
          const uint32_t size = channel.mType->mSize;
          const bool waiting = channel.hasSlot();
          bool canConsume = waiting && mOperator->canInputAcceptData(port);
          ZQ_LOG_TRACE(mLogger) << "processRunning, inputPortIndex: " << port
                                << ", availableSampleForInput: " << channel.getCount()
                                << ", canInputAccessSample: " << waiting
                                << ", canConsumeInput: " << canConsume;
          // Samples processed since now was read, and after how many to read it next.
          uint32_t unread = 0;
          uint32_t readEvery = 1;
          while (canConsume) {
            ZQ_LOG_TRACE(mLogger) << "processInput( inputPortIndex: " << port << " )";
            if (consumeInput(port, true, size)) {
              ++processed;
              if (++unread >= readEvery) {
                readEvery = readClockAfter(unread, now);
                unread = 0;
              }
            }
            canConsume = stillRunning() && channel.hasSlot() && mOperator->canInputAcceptData(port);
            // The port's turn ends: what it processed is timed.
            if (!canConsume && unread != 0) {
              (void)readClockAfter(unread, now);
              unread = 0;
            }
            if (now >= deadline) {
              setInstantBit(port, canConsume && channel.getCount() >=
                                                    static_cast<uint32_t>(sInstantThreshold));
              cut = canConsume;
              break;
            }
          }
          // Nothing freed stays gathered past the port's turn: outside runs every slot is in a
          // pool or a channel.
          giveBackFreed(input);
          if (now >= deadline) break;
          setInstantBit(port, false);
          if (getWaitingInputCount() <= 0 || !stillRunning()) break;
        }
        port = (port + 1) % mInputCount;
        mNextInputPort = port;
      }
    }
  }
  // A node runs again at once for what it can do now: input the operator takes, cut off by
  // the time box or taken again only after its port's turn (inputs that pair samples), or
  // outputs beyond the drain's share. What waits for others is woken by them: new input and
  // freed slots by the nodes that bring them (onInputAvailable, onOutputRemoved), a refusing
  // operator by its onInputAcceptDataChanged; a node whose input waits refused still looks
  // again after the pause, for an operator that never announces the change.
  mInputsLookedAtAgain = false;
  const bool running = stillRunning();
  const bool atOnce = running && (cut || outputsLeft || hasAcceptedInput());
  const bool again = atOnce || (running && mInputCount > 0 && getWaitingInputCount() > 0);
  SStatistics& s = mStatistics;
  if (processed < s.mMinimum) s.mMinimum = processed;
  if (processed > s.mMaximum) s.mMaximum = processed;
  s.mSum += processed;
  ++s.mRuns;
  addRunProcessingTime();
  mNextProcessingTime.store(atOnce ? CTimestamp::getZero()
                                   : mClock.getTimestamp() + sDefaultTimespanBetweenProcessing);
  // The consumers hear of what the run put in as it ends (a backlog woke them already). The run
  // hands its worker to the consumers it fed: their runs follow here, where the samples are still
  // in cache, instead of waking other workers for them, whose caches would take every sample
  // over. Only a node far behind wakes them, so that other workers share the graph. Inside this
  // run's mark: a stop from a nested run applies this node's change on the spot too.
  wakeOwedConsumers(!atOnce || getWaitingOutputCount() + getWaitingInputCount() < sHandOffBacklog);
  return again;
}

bool CDPFTopologyNode::hasAcceptedInput() {
  for (uint32_t i = 0; i < mInputCount; ++i) {
    CDPFNodeChannel* channel = mInputs[i].mChannel;
    if (channel != nullptr && channel->hasSlot() && mOperator->canInputAcceptData(i)) return true;
  }
  return false;
}

bool CDPFTopologyNode::hasMovableOutput(uint32_t o) const {
  const SOutputPortDesc& output = mOutputs[o];
  return output.mAvailable.load(std::memory_order_acquire) > 0 &&
         (output.mChannels.empty() || output.mPool->canAcquireSample());
}

void CDPFTopologyNode::addRunProcessingTime() {
  if (mRunProcessingTicks == 0) return;
  mStatistics.mProcessingNs += mIntervalClock.toNanoseconds(mRunProcessingTicks);
  mRunProcessingTicks = 0;
}

void CDPFTopologyNode::processStopped(bool entering) {
  CProcessingMark mark(*this);
  for (uint32_t i = 0; i < mInputCount; ++i)
    if (mInputs[i].mChannel != nullptr) discardChannel(*mInputs[i].mChannel);
  // Once per stop: a late delivery that runs the task again while stopped is only discarded.
  if (entering && mOperator) {
    // Cleared however onStop ends (a throw is caught where the task runs).
    struct SStopping {
      std::atomic<bool>& mFlag;
      ~SStopping() { mFlag.store(false, std::memory_order_release); }
    } stopping{mOperatorStopping};
    mOperatorStopping.store(true, std::memory_order_release);
    (void)mOperator->onStop();  // the node does not examine it
  }
  for (uint32_t o = 0; o < mOutputCount; ++o) drainOutput(o, 0, true);
  mInstantInputs.store(0, std::memory_order_release);
}

}  // namespace zq
