/*
 * Backs the graph tests with a log-capturing platform, two sample type descriptions, an operator
 * whose outputs wait in bounded queues, and a fixture that wires these into a context, topology
 * and session. A sample enters a source through emit, waits in the queue of every output and
 * leaves through getOutput; processInput pushes what it receives into the same kind of queue. The
 * listener is told after the push, so whoever reacts finds the sample queued. Tests poll the
 * atomic counters with waitUntil while operators run on other threads. startPlatform has to run
 * before addNode, which uses its topology and context.
 */
#include "zq_dpf_test_support.h"

#include <algorithm>
#include <new>

#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/log/zq_log.h"

namespace zq {
namespace test {

std::array<std::atomic<uint32_t>, 4096> STestSampleTracker::sDestroyed;
std::atomic<uint32_t> CTestOperator::sStartSequence{0};

CDPFTestPlatform::CDPFTestPlatform(unsigned workers)
    : CPlatform(eLinux), mLines(std::make_shared<CLines>()) {
  sInstance = this;
  // The time manager goes in first because the log manager is built on its clock.
  setTimeManager(std::make_unique<CTimeManagerLinux>());
  auto logManager = std::make_unique<CLogManager>(*getTimeManager()->getClock());
  CLogger* logger = logManager->getOrCreateLogger("Dpf");
  logger->setLevel(ELogLevel::Info);
  logger->setCallParentLogger(false);
  logger->addWriter(std::make_unique<CCaptureWriter>(mLines, "${level}|${logger}|${logdata}"));
  mInitialized = logManager->start() == StatusOk;
  setLogManager(std::move(logManager));
  auto concurrency = std::make_unique<CConcurrencyManagerLinux>();
  // initialize stands on the left of && so that it runs even when the log manager failed to start;
  // the flag stays true only if both succeeded.
  mInitialized = concurrency->initialize(workers) && mInitialized;
  setConcurrencyManager(std::move(concurrency));
}

CDPFTestPlatform::~CDPFTestPlatform() {
  // The managers go down while sInstance still points here; it is cleared afterwards.
  destroyManagers();
  sInstance = nullptr;
}

std::vector<std::string> CDPFTestPlatform::getLines() const {
  getLogManager()->flush();
  return mLines->get();
}

CWorkQueue* CDPFTestPlatform::getQueue() const { return getConcurrencyManager()->getWorkQueue(); }

const CDPFTypeDesc& getTestSampleDesc() {
  static const CDPFTypeDesc sDesc{"STestSample", getDPFTypeId("STestSample"),
                                  static_cast<uint32_t>(sizeof(STestSample)), [](void* payload) {
                                    auto* sample = static_cast<STestSample*>(payload);
                                    // Counted before the destructor ends the life of mValue.
                                    // Values of 4096 and up are destroyed without being counted.
                                    if (sample->mValue < STestSampleTracker::sDestroyed.size())
                                      ++STestSampleTracker::sDestroyed[sample->mValue];
                                    // Ends the sample in place, releasing its buffer reference,
                                    // and leaves the storage itself alone.
                                    sample->~STestSample();
                                  }};
  return sDesc;
}

// The same payload struct under a second name, which gives negotiation two types to choose
// between.
const CDPFTypeDesc& getOtherSampleDesc() {
  static const CDPFTypeDesc sDesc = makeDPFTypeDesc<STestSample>("SOtherSample");
  return sDesc;
}

CTestOperator::CTestOperator(IDPFContext* context, uint32_t inputs, uint32_t outputs,
                             std::vector<uint32_t> inputTypes, std::vector<uint32_t> outputTypes)
    : mContext(context),
      mInputCount(inputs),
      mOutputCount(outputs),
      mInputTypes(std::move(inputTypes)),
      mOutputTypes(std::move(outputTypes)),
      mInputTypeSet(inputs, 0),
      mOutputTypeSet(outputs, 0),
      mQueues(new CSPSCRingBuffer<STestSample, sQueueSize>[outputs]) {
  mPorts.reserve(64);
}

// The type is cleared first, so both failures hand back 0. All ports share one list: with two
// types, indices 0 and 1 answer and index 2 is past the end.
int32_t CTestOperator::getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) {
  type = 0;
  if (port >= mInputCount) return DPFStatusNoSuchPort;
  if (index >= mInputTypes.size()) return DPFStatusTypeIndexPastEnd;
  type = mInputTypes[index];
  return 0;
}

int32_t CTestOperator::getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) {
  type = 0;
  if (port >= mOutputCount) return DPFStatusNoSuchPort;
  if (index >= mOutputTypes.size()) return DPFStatusTypeIndexPastEnd;
  type = mOutputTypes[index];
  return 0;
}

// A refused type leaves the port's earlier setting in place; 0 means that none was set yet.
int32_t CTestOperator::setInputType(uint32_t port, uint32_t type) {
  if (port >= mInputCount) return DPFStatusNoSuchPort;
  if (std::find(mInputTypes.begin(), mInputTypes.end(), type) == mInputTypes.end())
    return DPFStatusTypeNotAccepted;
  mInputTypeSet[port] = type;
  return 0;
}

int32_t CTestOperator::getInputType(uint32_t port, uint32_t& type) {
  if (port >= mInputCount) return DPFStatusNoSuchPort;
  type = mInputTypeSet[port];
  return 0;
}

int32_t CTestOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port >= mOutputCount) return DPFStatusNoSuchPort;
  if (std::find(mOutputTypes.begin(), mOutputTypes.end(), type) == mOutputTypes.end())
    return DPFStatusTypeNotAccepted;
  mOutputTypeSet[port] = type;
  return 0;
}

int32_t CTestOperator::getOutputType(uint32_t port, uint32_t& type) {
  if (port >= mOutputCount) return DPFStatusNoSuchPort;
  type = mOutputTypeSet[port];
  return 0;
}

bool CTestOperator::canInputAcceptData(uint32_t port) {
  if (port >= mInputCount || !mAccepting.load()) return false;
  // With two inputs and 5 samples processed, 5 % 2 = 1, so only port 1 may take the next one. The
  // port check above also rules out a division by zero inputs.
  if (mTakeInTurn && mProcessed.load() % mInputCount != port) return false;
  // One output at its limit refuses input on every port, because processInput pushes to all
  // outputs.
  for (uint32_t o = 0; o < mOutputCount; ++o)
    if (mQueues[o].getCount() >= mOutputLimit) return false;
  return true;
}

bool CTestOperator::hasOutputAvailable(uint32_t port) {
  return port < mOutputCount && !mQueues[port].isEmpty();
}

void CTestOperator::processInput(uint32_t port, const void* sample, uint32_t size) {
  if (port >= mInputCount || sample == nullptr || size != sizeof(STestSample)) return;
  const auto& input = *static_cast<const STestSample*>(sample);
  if (mRecordPorts) mPorts.push_back(port);
  // Counted before the hook, so a hook sees a count that includes its own sample. mReturned
  // follows once the outputs are queued and announced.
  mProcessed.fetch_add(1);
  if (mHook) mHook(port, input);
  for (uint32_t o = 0; o < mOutputCount; ++o) {
    // A failed push is not announced, which keeps announcements in step with what is queued.
    if (!mQueues[o].push(input)) continue;
    if (mListener != nullptr) (void)mListener->onOutputAvailable(o, 1);
  }
  mReturned.fetch_add(1);
}

int32_t CTestOperator::getOutput(uint32_t port, void* destination, uint32_t size) {
  if (port >= mOutputCount) return DPFStatusNoSuchPort;
  STestSample* oldest = mQueues[port].front();
  if (oldest == nullptr) return DPFStatusNoOutput;
  // A null destination discards the oldest sample, whatever the size says.
  if (destination == nullptr) {
    mQueues[port].pop();
    return 0;
  }
  if (size != sizeof(STestSample)) return DPFStatusInvalidArgument;
  // The hook runs before the move, while the sample still holds its buffer.
  if (mOutputHook) mOutputHook(port, *oldest);
  // Constructs into raw storage, so the destination must not hold a live sample. The pop comes
  // last because it gives the slot back to the pushing side.
  new (destination) STestSample(std::move(*oldest));
  mQueues[port].pop();
  return 0;
}

int32_t CTestOperator::onStart() {
  if (mStartHook) mStartHook();
  // The first operator started after startPlatform gets 1, so 0 means never started. The start is
  // counted even when mStartResult reports a failure.
  mStartedAs.store(++sStartSequence);
  mStarts.fetch_add(1);
  return mStartResult.load();
}

int32_t CTestOperator::onStop() {
  if (mStopHook) mStopHook();
  mStops.fetch_add(1);
  return 0;
}

bool CTestOperator::emit(uint32_t value, bool announced) {
  // Checking all queues before the first push makes the sample reach every output or none,
  // provided nothing else pushes meanwhile.
  for (uint32_t o = 0; o < mOutputCount; ++o)
    if (mQueues[o].isFull()) return false;
  STestSample sample;
  sample.mValue = value;
  for (uint32_t o = 0; o < mOutputCount; ++o) {
    (void)mQueues[o].push(sample);
    if (announced && mListener != nullptr) (void)mListener->onOutputAvailable(o, 1);
  }
  return true;
}

// Pushes nothing itself: after two unannounced emits, announce(2) reports 2 on each output.
void CTestOperator::announce(uint32_t count) {
  for (uint32_t o = 0; o < mOutputCount && mListener != nullptr; ++o)
    (void)mListener->onOutputAvailable(o, count);
}

void CTestOperator::setAccepting(bool accepting) {
  // Stored before the call, so a listener that asks canInputAcceptData at once sees the new value.
  // Turning acceptance off notifies nobody.
  mAccepting.store(accepting);
  if (accepting && mListener != nullptr) mListener->onInputAcceptDataChanged();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The condition is tested before the deadline, so one that comes true during the last sleep
  // still counts.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void CDPFGraphTest::startPlatform(unsigned workers, CTimespan stateChangeTimeout,
                                  const IClock* clock, bool queueOnClock) {
  // Lets a test replace the platform that SetUp already started.
  TearDown();
  mPlatform = std::make_unique<CDPFTestPlatform>(workers);
  ASSERT_TRUE(mPlatform->isInitialized());
  SDPFEnvironment environment;
  if (queueOnClock) {
    mQueue = std::make_unique<CWorkQueue>(workers, 0, clock);
    ASSERT_TRUE(mQueue->initialize());
    environment.mWorkQueue = mQueue.get();
  }
  environment.mStateChangeTimeout = stateChangeTimeout;
  environment.mClock = clock;
  mContext = std::make_unique<CDPFContext>(environment);
  ASSERT_EQ(mContext->registerType(&getTestSampleDesc()), 0);
  ASSERT_EQ(mContext->registerType(&getOtherSampleDesc()), 0);
  mTopology.reset(mContext->createTopology());
  mSession.reset(mContext->createSession());
  ASSERT_EQ(mSession->setTopology(mTopology.get()), 0);
  // These counters are static; resetting them after the old graph is gone keeps its destructions
  // out of the new counts.
  STestSampleTracker::reset();
  CTestOperator::sStartSequence = 0;
}

// Runs from users to what they use: the session stops first, and the queue outlives the context
// that holds a raw pointer to it. Every step tolerates members that were never set, as on the
// first startPlatform.
void CDPFGraphTest::TearDown() {
  if (mSession) (void)mSession->stop();
  mSession.reset();
  mTopology.reset();
  mContext.reset();
  mNodes.clear();
  mQueue.reset();
  mPlatform.reset();
}

CTestOperator* CDPFGraphTest::addNode(const std::string& name, uint32_t inputs, uint32_t outputs,
                                      IDPFTopology::INode** out) {
  IDPFTopology::INode* node = nullptr;
  EXPECT_EQ(mTopology->createNode(name, node), 0);
  const uint32_t type = getTestSampleDesc().mId;
  // Input and output lists hold the same single type, so any two such nodes can agree. The fixture
  // never deletes the operator; tests use the returned pointer for hooks and counters.
  auto* op = new CTestOperator(mContext.get(), inputs, outputs, {type}, {type});
  EXPECT_EQ(node->setOperator(op), 0);
  mNodes.push_back(node);
  if (out != nullptr) *out = node;
  return op;
}

}  // namespace test
}  // namespace zq
