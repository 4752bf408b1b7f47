#include "topology/zq_dpf_topology_node.h"

#include "topology/zq_dpf_topology.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/log/zq_log.h"

namespace zq {

const CTimespan CDPFTopologyNode::sMaxProcessInterval = CTimespan::fromMilliseconds(3);
const CTimespan CDPFTopologyNode::sDefaultTimespanBetweenProcessing =
    CTimespan::fromMicroseconds(1500);

CDPFTopologyNode::CDPFTopologyNode(CDPFTopology* topology, std::string_view name)
    : mTopology(topology),
      mName(name),
      mLogger(CLogger::getOrCreate(std::string(sLoggerNamePrefix) + std::string(name))),
      mClock(topology->getEnvironment().mClock != nullptr ? *topology->getEnvironment().mClock
                                                          : getPlatformClock()),
      mIntervalClock(mClock),
      mMaxProcessTicks(mIntervalClock.toTicks(sMaxProcessInterval)),
      mLightSampleTicks(mMaxProcessTicks / sLightShareOfTimeBox),
      mStateChangeTimeout(topology->getEnvironment().mStateChangeTimeout),
      mTask(*this, topology->getEnvironment().mWorkQueue, std::string(name)) {}

CDPFTopologyNode::~CDPFTopologyNode() {
  mTask.stop();
  // Samples still in the channels hold buffer references: end them before the pools go.
  for (uint32_t o = 0; o < mOutputCount; ++o)
    for (auto& channel : mOutputs[o].mChannels) {
      while (uint8_t* slot = channel->pop()) {
        CDPFSampleRef sample{slot};
        channel->mPool->releaseSample(sample);
      }
    }
  // While the node is whole: an operator's own tasks may announce outputs until it is gone.
  mOperator.reset();
}

IDPFTopology* CDPFTopologyNode::getTopology() const { return mTopology; }

IDPFContext* CDPFTopologyNode::getContext() const { return mTopology->getContext(); }

int32_t CDPFTopologyNode::getOperator(IDPFOperator*& op) const {
  op = mOperator.get();
  return 0;
}

int32_t CDPFTopologyNode::setOperator(IDPFOperator* op) {
  if (op != nullptr && op->getEventListener() != nullptr) return DPFStatusInvalidArgument;
  disconnectAll();
  if (mOperator) {
    mOperator->setEventListener(nullptr);
    // Detached, not destroyed: it goes back to whoever replaced it.
    (void)mOperator.release();
  }
  resetPorts();
  mHeavyInputs = false;
  if (op == nullptr) return 0;
  mOperator.reset(op);
  mHeavyInputs = op->hasHeavyInputs();
  op->setEventListener(this);
  mInputCount = op->getInputCount();
  mOutputCount = op->getOutputCount();
  mInputs.reset(new SInputPortDesc[mInputCount]);
  mOutputs.reset(new SOutputPortDesc[mOutputCount]);
  int32_t status = 0;
  for (uint32_t o = 0; o < mOutputCount; ++o) {
    uint32_t type = 0;
    status = op->getOutputAvailableType(o, 0, type);
    if (status < 0) continue;
    const CDPFTypeDesc* desc = nullptr;
    status = getContext()->getTypeDesc(type, desc);
    if (status < 0) continue;
    mOutputs[o].mTypeId = type;
    mOutputs[o].mType = desc;
    status = op->setOutputType(o, type);
  }
  return status;
}

void CDPFTopologyNode::disconnectAll() {
  for (uint32_t o = 0; o < mOutputCount; ++o) {
    while (!mOutputs[o].mChannels.empty()) {
      CDPFNodeChannel& channel = *mOutputs[o].mChannels.back();
      (void)disconnectOutput(o, channel.mDestinationNode, channel.mDestinationPort);
    }
  }
  for (uint32_t i = 0; i < mInputCount; ++i) {
    CDPFNodeChannel* channel = mInputs[i].mChannel;
    if (channel != nullptr)
      (void)channel->mSourceNode->disconnectOutput(channel->mSourcePort, this, i);
  }
}

void CDPFTopologyNode::resetPorts() {
  mInputs.reset();
  mOutputs.reset();
  mInputCount = 0;
  mOutputCount = 0;
  mInstantInputs.store(0);
}

int32_t CDPFTopologyNode::findTypeOnInputPort(IDPFOperator* op, uint32_t port, uint32_t type) {
  for (uint32_t k = 0;; ++k) {
    uint32_t candidate = 0;
    const int32_t status = op->getInputAvailableType(port, k, candidate);
    if (status < 0) return status;
    if (candidate == type) return 0;
  }
}

int32_t CDPFTopologyNode::findMatchingType(IDPFOperator* producer, uint32_t outputPort,
                                           IDPFOperator* consumer, uint32_t inputPort,
                                           uint32_t& type) {
  for (uint32_t k = 0;; ++k) {
    uint32_t candidate = 0;
    const int32_t status = producer->getOutputAvailableType(outputPort, k, candidate);
    if (status == DPFStatusTypeIndexPastEnd) return DPFStatusNoCommonType;
    if (status < 0) return status;
    const int32_t found = findTypeOnInputPort(consumer, inputPort, candidate);
    if (found == 0) {
      type = candidate;
      return 0;
    }
    if (found != DPFStatusTypeIndexPastEnd) return found;
  }
}

int32_t CDPFTopologyNode::connectOutput(uint32_t o, INode* consumerNode, uint32_t i) {
  if (consumerNode == nullptr) return DPFStatusInvalidArgument;
  if (!mOperator) return DPFStatusNoOperator;
  if (consumerNode->getTopology() != mTopology) return DPFStatusOtherTopology;
  auto* consumer = static_cast<CDPFTopologyNode*>(consumerNode);
  if (!consumer->mOperator) return DPFStatusNoOperator;
  if (o >= mOutputCount || i >= consumer->mInputCount) return DPFStatusNoSuchPort;
  if (consumer->mInputs[i].mChannel != nullptr) return DPFStatusInputConnected;
  SOutputPortDesc& output = mOutputs[o];
  uint32_t type = 0;
  int32_t status = mOperator->getOutputType(o, type);
  if (status < 0) return status;
  if (type == 0 && output.mChannels.empty()) {
    status = findMatchingType(mOperator.get(), o, consumer->mOperator.get(), i, type);
    if (status < 0) return status;
  }
  status = findTypeOnInputPort(consumer->mOperator.get(), i, type);
  if (status < 0) return status;
  status = mOperator->setOutputType(o, type);
  if (status < 0) return status;
  status = consumer->mOperator->setInputType(i, type);
  if (status < 0) return status;
  const CDPFTypeDesc* desc = nullptr;
  status = getContext()->getTypeDesc(type, desc);
  if (status < 0) return status;
  output.mTypeId = type;
  output.mType = desc;
  if (!output.mPool) output.mPool = std::make_unique<CDPFSamplePool>();
  output.mPool->initialize(desc, CDPFNodeChannel::sCapacity);
  auto channel = std::make_unique<CDPFNodeChannel>();
  channel->mType = desc;
  channel->mSourceNode = this;
  channel->mSourcePort = o;
  channel->mDestinationNode = consumer;
  channel->mDestinationPort = i;
  channel->mPool = output.mPool.get();
  consumer->mInputs[i].mChannel = channel.get();
  output.mChannels.push_back(std::move(channel));
  return 0;
}

int32_t CDPFTopologyNode::disconnectOutput(uint32_t o, INode* consumerNode, uint32_t i) {
  if (!mOperator) return DPFStatusNoOperator;
  if (o >= mOutputCount) return DPFStatusNoSuchPort;
  if (consumerNode == nullptr) return DPFStatusInvalidArgument;
  auto& channels = mOutputs[o].mChannels;
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    CDPFNodeChannel& channel = **it;
    if (channel.mDestinationNode != consumerNode || channel.mDestinationPort != i) continue;
    CDPFTopologyNode* consumer = channel.mDestinationNode;
    consumer->discardChannel(channel);
    consumer->mInputs[i].mChannel = nullptr;
    channels.erase(it);
    return 0;
  }
  return DPFStatusInvalidArgument;
}

uint32_t CDPFTopologyNode::readClockAfter(uint32_t unread, int64_t& now) {
  // A reading after some samples is the one before the next (the hand-overs between them are
  // counted with the processing) and the run's deadline check.
  const int64_t before = now;
  now = mIntervalClock.read();
  // Counters of two cores may differ by a few ticks.
  if (now <= before) return sLightSamplesPerReading;
  mRunProcessingTicks += now - before;
  return now - before < mLightSampleTicks * static_cast<int64_t>(unread) ? sLightSamplesPerReading
                                                                         : 1;
}

void CDPFTopologyNode::discardChannel(CDPFNodeChannel& channel) {
  CDPFSampleChain freed;
  while (uint8_t* slot = channel.pop()) {
    CDPFSampleRef sample{slot};
    channel.mPool->releaseSample(sample, freed);
  }
  if (freed.isEmpty()) return;
  channel.mPool->giveBack(freed);
  channel.mSourceNode->onOutputRemoved(channel.mSourcePort);
}

void CDPFTopologyNode::giveBackFreed(SInputPortDesc& input) {
  if (input.mFreed.isEmpty()) return;
  CDPFNodeChannel& channel = *input.mChannel;
  // Back in the pool before the producer hears of it: a producer short of slots that is woken
  // must find them.
  channel.mPool->giveBack(input.mFreed);
  channel.mSourceNode->onOutputRemoved(channel.mSourcePort);
}

int32_t CDPFTopologyNode::getWaitingInputCount() const {
  int32_t waiting = 0;
  for (uint32_t i = 0; i < mInputCount; ++i)
    if (mInputs[i].mChannel != nullptr)
      waiting += static_cast<int32_t>(mInputs[i].mChannel->getCount());
  return waiting;
}

int32_t CDPFTopologyNode::getWaitingOutputCount() const {
  int32_t waiting = 0;
  for (uint32_t o = 0; o < mOutputCount; ++o)
    waiting += mOutputs[o].mAvailable.load(std::memory_order_seq_cst);
  return waiting;
}

int32_t CDPFTopologyNode::onOutputAvailable(uint32_t o, uint32_t count) {
  if (o >= mOutputCount || count == 0) return 0;
  SOutputPortDesc& output = mOutputs[o];
  const bool inside = isInsideOwnProcessing();
  if (output.mChannels.empty() && inside) {
    for (uint32_t n = 0; n < count; ++n) (void)mOperator->getOutput(o, nullptr, 0);
    return 0;
  }
  if (inside && !output.mTaking && !output.mChannels.empty() &&
      output.mAvailable.load(std::memory_order_seq_cst) == 0) {
    // Nothing older waits: the new outputs go straight into the channels, and only those
    // left over are counted.
    output.mTaking = true;
    uint32_t taken = 0;
    while (taken < count && takeOutput(o)) ++taken;
    output.mTaking = false;
    count -= taken;
    // The run's sweep sets the instant bits of its inputs as each port's turn ends: looking at
    // every input's count here, for every output, would only read the producers' lines.
    if (count == 0) return 0;
  }
  // Outputs of an unconnected port announced from elsewhere are counted too: the task then
  // drops them (drainOutput), instead of leaving them with the operator for ever.
  // Counted before any take is tried again: a consumer that frees a slot after that try sees
  // the count and wakes the node (onOutputRemoved).
  const int32_t counter =
      output.mAvailable.fetch_add(static_cast<int32_t>(count), std::memory_order_seq_cst) +
      static_cast<int32_t>(count);
  if (inside) {
    drainOutput(o, 0, false);
  } else if (counter == static_cast<int32_t>(count) ||
             !mWakePending.load(std::memory_order_seq_cst)) {
    // Waiting outputs make the start "at once": the first of them must reach the queue. A
    // wake-up still pending is left alone: its run has not cleared it yet, so it reads the
    // count after this (all three sequentially consistent), and a source announcing sample by
    // sample does not take the flag's line from the run each time.
    wake(counter == static_cast<int32_t>(count));
  } else {
    noteWakeOwed();
  }
  if (isTracing())
    ZQ_LOG_TRACE(mLogger) << "onOutputAvailable( aOutputPortIndex: " << o
                          << ", aAvailableOutputCount: " << count
                          << " ), OutputPort.AvailableCounter: " << counter;
  return 0;
}

void CDPFTopologyNode::onInputAvailable(uint32_t i) {
  if (announceInput(*mInputs[i].mChannel, false)) wake(false);
}

bool CDPFTopologyNode::announceInput(CDPFNodeChannel& channel, bool wakeOwed) {
  // The producer has just put the sample into the channel: its count is the port's. Below
  // the threshold the producer's own view will do (it may count samples already taken). The
  // channel comes from the producer: the input's own entry sits with what the consumer writes
  // for every sample.
  const uint32_t i = channel.mDestinationPort;
  const uint32_t bit = i < 32 ? 1u << i : 0u;
  // The first to see a backlog makes the start "at once". One flagged already is not counted
  // again: under a backlog every count would read the consumer's position anew.
  const bool flagged = bit == 0 || (mInstantInputs.load(std::memory_order_relaxed) & bit) != 0;
  const uint32_t available =
      flagged ? 0 : channel.getCountForWriter(static_cast<uint32_t>(sInstantThreshold));
  const bool backlog = !flagged && available >= static_cast<uint32_t>(sInstantThreshold);
  // A wake-up owed already covers this sample: the operator (whose state sits on the
  // consumer's lines) is asked only when the answer could change something.
  if (wakeOwed && !backlog) return false;
  const bool accepts = mOperator->canInputAcceptData(i);
  if (isTracing())
    ZQ_LOG_TRACE(mLogger) << "onInputAvailable( aInputPortIndex: " << i
                          << " ), InputPort.AvailableCounter: " << available
                          << ", canAcceptSample: " << accepts;
  if (!accepts) return false;
  if (backlog && (mInstantInputs.fetch_or(bit, std::memory_order_acq_rel) & bit) == 0) {
    wake(true);
    return false;
  }
  return !wakeOwed;
}

void CDPFTopologyNode::wakeOwedConsumers(bool handOff) {
  if (mOwedWakes == 0) return;
  mOwedWakes = 0;
  CDPFTopologyNode* last = nullptr;
  for (uint32_t o = 0; o < mOutputCount; ++o)
    for (auto& channel : mOutputs[o].mChannels) {
      if (!channel->mWakeOwed) continue;
      channel->mWakeOwed = false;
      CDPFTopologyNode* consumer = channel->mDestinationNode;
      // A consumer fed on two ports runs once for both.
      if (consumer == last) continue;
      last = consumer;
      if (handOff && consumer != this && !consumer->hasHeavyInputs()) {
        consumer->runHandedOff();
      } else {
        consumer->wake(false);
      }
    }
}

namespace {

// The runs handed over on this thread that are under way, one inside the other.
thread_local uint32_t tDpfHandOffDepth = 0;

}  // namespace

void CDPFTopologyNode::runHandedOff() {
  if (tDpfHandOffDepth >= sMaxHandOffDepth) {
    wake(false);
    return;
  }
  // As wake(): a run already owed reads what was put in.
  if (mWakePending.exchange(true, std::memory_order_acq_rel)) return;
  ++tDpfHandOffDepth;
  mTask.runHereOrFire(true);
  --tDpfHandOffDepth;
}

void CDPFTopologyNode::onOutputRemoved(uint32_t o) {
  if (mOutputs[o].mAvailable.load(std::memory_order_seq_cst) != 0) wake(false);
}

void CDPFTopologyNode::wake(bool urgent) {
  // An exchange, as the run's clearing: a waker that finds the flag set reads from the chain
  // of exchanges that the run's clearing reads from, so that run sees what the waker stored.
  if (mWakePending.exchange(true, std::memory_order_acq_rel) && !urgent) {
    noteWakeOwed();
    return;
  }
  mTask.fire();
}

void CDPFTopologyNode::noteWakeOwed() {
  // The run owed is listed, or about to be: a worker that keeps it behind a long run of its own
  // lets a sleeper take it now.
  if (CWorkQueue* queue = mTask.getWorkQueue()) queue->onListedTaskFired();
}

void CDPFTopologyNode::onInputAcceptDataChanged() {
  // From inside the run, before it looks at its inputs for the last time: the sweep rounds again
  // for input taken again, and the run's end lists it at once for what is left
  // (hasAcceptedInput). A wake-up here would only list it a second time. The flag is read only
  // by the run's own thread.
  if (isInsideOwnProcessing() && mInputsLookedAtAgain) return;
  for (uint32_t i = 0; i < mInputCount; ++i) {
    if (mInputs[i].mChannel == nullptr || mInputs[i].mChannel->getCount() == 0) continue;
    if (!mOperator->canInputAcceptData(i)) continue;
    wake(false);
    return;
  }
}

void CDPFTopologyNode::setInstantBit(uint32_t port, bool set) {
  if (port >= 32) return;
  const uint32_t bit = 1u << port;
  // Most calls change nothing: they only read the shared word.
  if (((mInstantInputs.load(std::memory_order_relaxed) & bit) != 0) == set) return;
  if (set) {
    mInstantInputs.fetch_or(bit, std::memory_order_acq_rel);
  } else {
    mInstantInputs.fetch_and(~bit, std::memory_order_acq_rel);
  }
}

void CDPFTopologyNode::updateInstantInputPortsFlag() {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < mInputCount && i < 32; ++i) {
    if (mInputs[i].mChannel != nullptr &&
        mInputs[i].mChannel->getCount() >= static_cast<uint32_t>(sInstantThreshold) &&
        mOperator->canInputAcceptData(i))
      bits |= 1u << i;
  }
  if (mInstantInputs.load(std::memory_order_acquire) == bits) return;
  // Only a new backlog asks for a run: one that went needs none.
  const uint32_t before = mInstantInputs.exchange(bits, std::memory_order_acq_rel);
  if ((bits & ~before) != 0) mTask.fire();
}

bool CDPFTopologyNode::takeOutput(uint32_t o) {
  SOutputPortDesc& output = mOutputs[o];
  if (getCurrentState() != Running || output.mChannels.empty())
    return mOperator->getOutput(o, nullptr, 0) >= 0;
  CDPFSamplePool& pool = *output.mPool;
  CDPFSampleRef sample;
  if (!pool.acquireSample(sample)) return false;
  const uint32_t size = output.mType->mSize;
  if (mOperator->getOutput(o, CDPFSamplePool::getPayload(sample.mSlot), size) < 0) {
    // Nothing was made in the slot: it goes back without being destroyed.
    pool.releaseUnmade(sample);
    return false;
  }
  // One reference per channel, all in before the first channel publishes the slot; the
  // taker keeps none. A full channel gives its reference back (the last one given back
  // returns the slot to the pool).
  const size_t channels = output.mChannels.size();
  if (channels > 1)
    CDPFSamplePool::getCount(sample.mSlot)
        .store(static_cast<uint16_t>(channels), std::memory_order_relaxed);
  for (auto& channel : output.mChannels) {
    if (!channel->push(sample.mSlot)) {
      CDPFSampleRef unused{sample.mSlot};
      pool.releaseSample(unused);
      continue;
    }
    // One wake-up per channel and turn instead of one per sample: the flag it sets is a line
    // the consumer clears, and the exchange waits for every store of this hand-over.
    if (channel->mDestinationNode->announceInput(*channel, channel->mWakeOwed)) {
      channel->mWakeOwed = true;
      ++mOwedWakes;
    }
  }
  return true;
}

void CDPFTopologyNode::drainOutput(uint32_t o, uint32_t maximum, bool) {
  SOutputPortDesc& output = mOutputs[o];
  // Every take runs in one of the node's runs, which never overlap; the flag only turns away
  // a take from inside another (an operator announcing from inside getOutput). Waiting for it
  // would wait for ourselves: a blocking drain is turned away too.
  if (!output.mTaking) {
    output.mTaking = true;
    uint32_t taken = 0;
    int32_t counted = output.mAvailable.load(std::memory_order_seq_cst);
    while (counted > 0) {
      // As many as were counted, then one subtraction for them: the count is a line the
      // announcing thread writes too. Until then it reads high, which costs a consumer that
      // frees slots meanwhile at most a needless wake-up.
      int32_t batch = 0;
      bool stalled = false;
      while (batch < counted && (maximum == 0 || taken < maximum)) {
        if (!takeOutput(o)) {
          stalled = true;
          break;
        }
        ++batch;
        ++taken;
      }
      if (batch != 0)
        counted = output.mAvailable.fetch_sub(batch, std::memory_order_acq_rel) - batch;
      if (stalled && getCurrentState() != Running) {
        // Nothing waits after all (an operator that announced more than it had): forget it.
        (void)output.mAvailable.exchange(0, std::memory_order_acq_rel);
        break;
      }
      if (stalled || (maximum != 0 && taken >= maximum)) break;
    }
    output.mTaking = false;
  }
  updateInstantInputPortsFlag();
}

bool CDPFTopologyNode::consumeInput(uint32_t i, bool process, uint32_t size) {
  SInputPortDesc& input = mInputs[i];
  CDPFNodeChannel& channel = *input.mChannel;
  // Out of the ring before the operator sees it: a stop applied from inside processInput
  // drains the channel and must not meet this sample again.
  uint8_t* slot = channel.pop();
  if (slot == nullptr) return false;
  // The next sample's lines come from the producer's core: on their way while this one is
  // processed.
  if (uint8_t* next = channel.peekSeen()) {
    __builtin_prefetch(next);
    if (size > 0)
      __builtin_prefetch(static_cast<uint8_t*>(CDPFSamplePool::getPayload(next)) + (size - 1));
  }
  if (process) {
    mOperator->processInput(i, CDPFSamplePool::getPayload(slot), size);
    ++mStatistics.mProcessedInputs;
  }
  CDPFSampleRef sample{slot};
  channel.mPool->releaseSample(sample, input.mFreed);
  if (input.mFreed.getLength() >= sGiveBackCount) giveBackFreed(input);
  return true;
}

}  // namespace zq
