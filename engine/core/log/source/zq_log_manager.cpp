#include "zq/log/zq_log_manager.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <sstream>

#include "zq/base/io/zq_file_manager.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/log/zq_log_writer.h"

namespace zq {

__thread SLoggerThreadLocals tLoggerThreadLocals
    __attribute__((tls_model("initial-exec"))) = {nullptr, false, false};

std::atomic<CLogManager*> CLogManager::sInstance{nullptr};
CMutex CLogManager::sGlobalMutex;

// Shared by the flushing thread and the consumer, so that a flush that gave
// up waiting does not leave the consumer firing a destroyed event.
struct CLogManager::SFlushRequest {
  CEvent mDone;
  std::atomic<int> mReferences{2};

  void release() {
    if (mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

namespace {

// Its destructor, run when a registered thread exits, files the exit packet.
struct CThreadExitGuard {
  ~CThreadExitGuard() { CLogManager::unregisterCurrentThread(); }
};

void armThreadExitGuard() {
  static thread_local CThreadExitGuard sGuard;
  (void)sGuard;
}

std::string defaultThreadName(std::thread::id id) {
  std::ostringstream name;
  name << "Thread #" << id;
  return name.str();
}

void writePacket(CSpmcDynamicRingBuffer& ring, uint8_t kind, const void* payload, unsigned size) {
  ring.startPacket();
  ring.writeBytes(&kind, 1);
  ring.writeBytes(payload, size);
  ring.endPacket();
}

}  // namespace

CLogManager::CLogManager(const IClock& clock)
    : mClock(clock),
      mRecordClock(clock),
      mOrdering(new std::atomic<SLoggerThreadLocalBufferData*>[sOrderingSlots]) {
  for (unsigned i = 0; i < sOrderingSlots; ++i)
    mOrdering[i].store(nullptr, std::memory_order_relaxed);
  mLoggers.reserve(16);
  mLoggerIds.reserve(16);
  mThreads.reserve(8);
  mPacketBuffer.resize(sMaxLogPacketSize);
  CMutexGuard<CMutex> guard(sGlobalMutex);
  sInstance.store(this, std::memory_order_release);
}

CLogManager::~CLogManager() {
  flush();
  stop();
  clearLoggers();
  CMutexGuard<CMutex> guard(sGlobalMutex);
  {
    CMutexGuard<CRecursiveMutex> threadGuard(mThreadLock);
    for (SLoggerThreadLocalBufferData* data : mThreadData) {
      // A thread that is still alive must neither write into the freed ring
      // nor file an exit packet.
      if (data->mThreadLocals != nullptr) data->mThreadLocals->setBufferData(nullptr);
      delete data;
    }
    mThreadData.clear();
    mThreads.clear();
  }
  if (sInstance.load(std::memory_order_acquire) == this) {
    sInstance.store(nullptr, std::memory_order_release);
  }
}

TStatus CLogManager::start() {
  if (isStarted()) return StatusUnknownError;
  {
    CMutexGuard<CMutex> guard(mConsumerMutex);
    mStopRequested = false;
  }
  return AThread::start(sConsumerThreadName) ? StatusOk : StatusUnknownError;
}

bool CLogManager::stop() {
  if (!isStarted()) return false;
  {
    // The consumer may sleep without a time limit; wake it to see the stop.
    CMutexGuard<CMutex> guard(mConsumerMutex);
    mStopRequested = true;
    mConsumerCondition.signal();
  }
  return AThread::stop();
}

void CLogManager::flush() {
  SLoggerThreadLocals& locals = tLoggerThreadLocals;
  // The consumer would wait for itself; an open record of this thread would
  // hold the flush packet back and land inside it.
  if (locals.mLoggingDisabled || locals.mStreamOpen) return;
  SLoggerThreadLocalBufferData* data = locals.getBufferData();
  if (data == nullptr) data = registerCurrentThread();
  if (data == nullptr || !isStarted() || !isRunning()) return;

  SFlushRequest* request = new SFlushRequest();
  const uint32_t sequenceNumber = takeSequenceNumber();
  writePacket(data->mBuffer, LogPacketFlush, &request, sizeof(request));
  onLogRecordReady(sequenceNumber, data);
  wakeConsumer();  // rather than waiting for the next scheduled pass
  request->mDone.wait(sFlushTimeout);
  request->release();
}

SLoggerThreadLocalBufferData* CLogManager::registerCurrentThread() {
  SLoggerThreadLocals& locals = tLoggerThreadLocals;
  if (locals.mLoggingDisabled) return nullptr;
  const std::thread::id id = std::this_thread::get_id();
  SLoggerThreadLocalBufferData* data = nullptr;
  {
    CMutexGuard<CRecursiveMutex> guard(mThreadLock);
    auto it = mThreads.find(id);
    if (it != mThreads.end() &&
        (it->second->mThreadLocals == nullptr || it->second->mThreadLocals == &locals)) {
      data = it->second;  // named before it logged
    } else {
      data = new SLoggerThreadLocalBufferData(*this, id, defaultThreadName(id));
      mThreadData.insert(data);
      mThreads[id] = data;
    }
    data->mThreadLocals = &locals;
    if (data->mBuffer.getCapacity() == 0) data->mBuffer.reserve(getLogBufferSize());
  }
  armThreadExitGuard();
  locals.setBufferData(data);
  return data;
}

void CLogManager::unregisterCurrentThread() {
  SLoggerThreadLocals& locals = tLoggerThreadLocals;
  CMutexGuard<CMutex> guard(sGlobalMutex);
  SLoggerThreadLocalBufferData* data = locals.getBufferData();
  locals.mLoggingDisabled = true;
  locals.setBufferData(nullptr);
  // Under sGlobalMutex a registration pointer that is still set means that
  // its manager is alive: a dying manager clears it under the same mutex.
  if (data == nullptr) return;
  CLogManager* manager = data->mLogManager;
  {
    // Out of the registry at once: the system hands this thread's id to the
    // next thread, which must get registration data of its own.
    CMutexGuard<CRecursiveMutex> threadGuard(manager->mThreadLock);
    auto it = manager->mThreads.find(data->mThreadId);
    if (it != manager->mThreads.end() && it->second == data) manager->mThreads.erase(it);
    data->mThreadLocals = nullptr;
  }
  const uint32_t sequenceNumber = manager->takeSequenceNumber();
  writePacket(data->mBuffer, LogPacketThreadExit, &data, sizeof(data));
  manager->onLogRecordReady(sequenceNumber, data);
}

void CLogManager::setThreadName(std::thread::id id, const std::string& name) {
  CMutexGuard<CRecursiveMutex> guard(mThreadLock);
  auto it = mThreads.find(id);
  if (it != mThreads.end()) {
    it->second->mName.write(name);
    return;
  }
  // The ring is reserved when the thread first logs.
  SLoggerThreadLocalBufferData* data = new SLoggerThreadLocalBufferData(*this, id, name);
  mThreadData.insert(data);
  mThreads[id] = data;
}

void CLogManager::waitForSlot(std::atomic<SLoggerThreadLocalBufferData*>& slot) {
  while (slot.load(std::memory_order_acquire) != nullptr) {
    std::fprintf(stderr,
                 "Ordering buffer in CLogManager is full, putting backpressure on caller\n");
    AThread::sleep(CTimespan::fromMilliseconds(1));
  }
}

void CLogManager::wakeConsumer() {
  CMutexGuard<CMutex> guard(mConsumerMutex);
  mWakeRequested = true;
  mConsumerCondition.signal();
}

bool CLogManager::onStarted() {
  tLoggerThreadLocals.mLoggingDisabled = true;
  return true;
}

bool CLogManager::onProcess() {
  {
    CMutexGuard<CMutex> guard(mConsumerMutex);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(mConsumerWakeInterval.getTotalNanoseconds());
    while (!mStopRequested && !mWakeRequested) {
      if (!mLastPassStalled && outstandingRecords() > sWakeThreshold) break;
      if (mNextProcessingTime <= mClock.getTimestamp()) break;
      mConsumerSleeping.store(true, std::memory_order_seq_cst);
      // A producer that looked before the flag was up did not signal.
      if (!mLastPassStalled && outstandingRecords() > sWakeThreshold) {
        mConsumerSleeping.store(false, std::memory_order_seq_cst);
        break;
      }
      bool timedOut = false;
      if (mConsumerWakeInterval.isZero()) {
        mConsumerCondition.wait(guard);
      } else {
        timedOut = !mConsumerCondition.waitUntil(guard, deadline);
      }
      mConsumerSleeping.store(false, std::memory_order_seq_cst);
      if (timedOut) break;
    }
    mWakeRequested = false;
    if (mStopRequested) return true;
  }
  process();
  return true;
}

void CLogManager::onStopped() {
  // Records filed after the last flush still reach their writers.
  consumeOrdered();
}

void CLogManager::process() {
  consumeOrdered();
  // Without a wake interval only signals start passes.
  mNextProcessingTime = mConsumerWakeInterval.isZero()
                            ? CTimestamp(std::numeric_limits<time_t>::max(), 0)
                            : mClock.getTimestamp() + mConsumerWakeInterval;
}

void CLogManager::consumeOrdered() {
  const uint32_t end = mSequenceCounter.load(std::memory_order_acquire);
  uint32_t index = mConsumedIndex.load(std::memory_order_relaxed);
  const uint32_t first = index;
  // Consumed slots are cleared a cache line at a time, and the rest at the
  // end of the pass: clearing each one would pull the line away from the
  // producer filling the next slots.
  uint32_t clearFrom = index;
  auto clearSlots = [this](uint32_t from, uint32_t to) {
    for (uint32_t i = from; i != to; ++i) {
      mOrdering[i & (sOrderingSlots - 1)].store(nullptr, std::memory_order_release);
    }
  };
  ALogWriter::setInBatch(true);
  while (index != end) {
    SLoggerThreadLocalBufferData* data =
        mOrdering[index & (sOrderingSlots - 1)].load(std::memory_order_acquire);
    if (data == nullptr) break;  // not ended yet: holds back every later record
    unsigned short size = 0;
    if (ZQ_FAILED(drainNextLogRecord(*data, size))) break;
    // The packet is copied out: the record counts as consumed before its
    // writers run (a flush returns after its index moved).
    ++index;
    mConsumedIndex.store(index, std::memory_order_release);
    if ((index & sSlotsPerCacheLineMask) == 0) {
      clearSlots(clearFrom, index);
      clearFrom = index;
    }
    dispatchPacket(*data, size);
  }
  clearSlots(clearFrom, index);
  ALogWriter::setInBatch(false);
  if (index != first) endWriterBatches();
  // Waiting for an open record: sleep until signalled or the next pass
  // instead of spinning on the outstanding count.
  mLastPassStalled = index == first && index != end;
}

TStatus CLogManager::drainNextLogRecord(SLoggerThreadLocalBufferData& threadData,
                                        unsigned short& size) {
  size = 0;
  return threadData.mBuffer.readPacket(mPacketBuffer.data(),
                                       static_cast<unsigned short>(mPacketBuffer.size()), size);
}

void CLogManager::dispatchPacket(SLoggerThreadLocalBufferData& threadData, unsigned short size) {
  if (size == 0) return;
  const unsigned char* payload = mPacketBuffer.data() + 1;
  const unsigned payloadSize = size - 1u;
  switch (mPacketBuffer[0]) {
    case LogPacketRecord:
      processLogRecord(threadData, mPacketBuffer.data(), size);
      break;
    case LogPacketThreadExit:
      processThreadExit(threadData, payload, payloadSize);
      break;
    case LogPacketFlush: {
      SFlushRequest* request = nullptr;
      if (payloadSize >= sizeof(request)) {
        endWriterBatches();  // every earlier line is out when the flush returns
        std::memcpy(&request, payload, sizeof(request));
        request->mDone.fire();
        request->release();
      }
      break;
    }
    default:
      break;
  }
}

void CLogManager::endWriterBatches() {
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  for (CLogger* logger : mLoggers) {
    for (const auto& writer : logger->getWriters()) writer->endBatch();
  }
}

void CLogManager::processLogRecord(SLoggerThreadLocalBufferData& threadData,
                                   const unsigned char* packet, unsigned size) {
  if (size < logpacket::sRecordHeadSize) return;
  SLogRecordHeader header;
  int32_t level = 0;
  std::memcpy(&header.mSequenceNumber, packet + logpacket::sSequenceNumber, 4);
  std::memcpy(&header.mTimestamp, packet + logpacket::sTimestamp, 8);
  std::memcpy(&level, packet + logpacket::sLevel, 4);
  header.mLevel = static_cast<ELogLevel::EValue>(level);
  std::memcpy(&header.mLoggerId, packet + logpacket::sLoggerId, 2);
  std::memcpy(&header.mLine, packet + logpacket::sLine, 2);
  std::memcpy(&header.mFile, packet + logpacket::sFile, sizeof(header.mFile));
  std::memcpy(&header.mFunction, packet + logpacket::sFunction, sizeof(header.mFunction));
  header.mThreadData = &threadData;
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  CLogger* logger = getLoggerById(header.mLoggerId);
  if (logger == nullptr) return;
  logger->processLogEntry(header, packet + logpacket::sRecordHeadSize,
                          size - logpacket::sRecordHeadSize);
}

void CLogManager::processThreadExit(SLoggerThreadLocalBufferData& threadData,
                                    const unsigned char* payload, unsigned size) {
  SLoggerThreadLocalBufferData* exited = nullptr;
  if (size < sizeof(exited)) return;
  std::memcpy(&exited, payload, sizeof(exited));
  if (exited != &threadData) return;  // the packet names the ring it came in
  CMutexGuard<CRecursiveMutex> guard(mThreadLock);
  if (mThreadData.erase(exited) == 0) return;
  auto it = mThreads.find(exited->mThreadId);
  if (it != mThreads.end() && it->second == exited) mThreads.erase(it);
  delete exited;
}

TStatus CLogManager::addLogger(CLogger* logger) {
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  CLogger* parent = nullptr;
  if (!logger->getName().empty()) {
    parent = getOrCreateLogger(CLogger::getParentName(logger->getName()));
  }
  if (mLoggerIds.count(logger->getName()) != 0) return StatusInvalidArgument;
  logger->mId = mNextLoggerId.fetch_add(1, std::memory_order_relaxed);
  mLoggers.push_back(logger);
  mLoggerIds.emplace(logger->getName(), logger->mId);
  if (parent != nullptr) {
    logger->mParent = parent;
    parent->mChildren.push_back(logger);
  }
  // The root too: left at its initial Panic it would let Panic records of an
  // unconfigured tree through to no writer at all.
  logger->recalculateMinimalLevel();
  return StatusOk;
}

CLogger* CLogManager::getOrCreateLogger(std::string_view name) {
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  CLogger* existing = getLogger(name);
  if (existing != nullptr) return existing;
  CLogger* logger = CLogger::getDefault(name, *this);
  if (ZQ_FAILED(addLogger(logger))) {
    delete logger;
    return getLogger(name);
  }
  return logger;
}

CLogger* CLogManager::getLogger(std::string_view name) const {
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  auto it = mLoggerIds.find(std::string(name));
  return it != mLoggerIds.end() ? mLoggers[it->second] : nullptr;
}

CLogger* CLogManager::getLoggerById(uint16_t id) const {
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  return id < mLoggers.size() ? mLoggers[id] : nullptr;
}

const std::string& CLogManager::getLoggerNameById(uint16_t id) const {
  static const std::string sUnknown;
  const CLogger* logger = getLoggerById(id);
  return logger != nullptr ? logger->getName() : sUnknown;
}

void CLogManager::clearLoggers() {
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  for (CLogger* logger : mLoggers) logger->clearWriters();
  for (CLogger* logger : mLoggers) delete logger;
  mLoggers.clear();
  mLoggerIds.clear();
  mNextLoggerId.store(0, std::memory_order_relaxed);
}

void CLogManager::onMinimalLevelUpdated(const CLogger& logger) {
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  for (CLogger* child : logger.getChildren()) child->recalculateMinimalLevel();
}

}  // namespace zq
