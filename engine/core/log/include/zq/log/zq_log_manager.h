#pragma once
// Owns logging for the process: the loggers and their ids, one log ring per
// thread that logs, the process-wide sequence counter and the consumer thread
// "LogMgrConsumer" that takes every thread's records in sequence order and
// routes them to the writers. Producers never lock on the common path; the
// logger lock guards the logger table and the routing, the thread lock the
// thread registry, sGlobalMutex the instance against thread exit.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zq/base/time/zq_clock.h"
#include "zq/base/time/zq_timespan.h"
#include "zq/base/time/zq_timestamp.h"
#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/concurrency/zq_thread.h"
#include "zq/concurrency/zq_triple_buffer.h"
#include "zq/log/zq_log_clock.h"
#include "zq/log/zq_logger.h"
#include "zq/log/zq_logger_thread_locals.h"
#include "zq/log/zq_spmc_dynamic_ring_buffer.h"

namespace zq {

class SLogManagerConfig;
class CLogManager;

// One per registered or named thread; lives until the consumer has handled
// the thread's exit, so that its last records can still print its name.
struct SLoggerThreadLocalBufferData {
  SLoggerThreadLocalBufferData(CLogManager& manager, std::thread::id id, const std::string& name)
      : mLogManager(&manager), mThreadId(id) {
    mName.write(name);
  }

  CLogManager* mLogManager;
  std::thread::id mThreadId;
  CSpmcDynamicRingBuffer mBuffer;
  CTripleBuffer<std::string> mName;
  // Null for a thread that was named but has not logged, and once it exited.
  SLoggerThreadLocals* mThreadLocals = nullptr;
};

class CLogManager : public AThread {
 public:
  explicit CLogManager(const IClock& clock);
  ~CLogManager() override;

  static CLogManager* getInstance() { return sInstance.load(std::memory_order_acquire); }

  // StatusUnknownError when the consumer has been started already.
  ZQ_NODISCARD TStatus start();
  bool stop() override;
  // Returns once every record numbered before the call has reached its
  // writers; at once on the consumer thread, before start(), or after the
  // bound sFlushTimeout.
  void flush();

  SLoggerThreadLocalBufferData* registerCurrentThread();
  static void unregisterCurrentThread();
  void setThreadName(std::thread::id id, const std::string& name);

  uint32_t takeSequenceNumber() { return mSequenceCounter.fetch_add(1, std::memory_order_seq_cst); }
  // Hands an ended packet of the calling thread to the consumer.
  void onLogRecordReady(uint32_t sequenceNumber, SLoggerThreadLocalBufferData* threadData) {
    std::atomic<SLoggerThreadLocalBufferData*>& slot =
        mOrdering[sequenceNumber & (sOrderingSlots - 1)];
    // The consumer cleared the lines ahead a lap ago: claim them early.
    prefetchLineForWrite(&mOrdering[(sequenceNumber + 64) & (sOrderingSlots - 1)]);
    if (slot.load(std::memory_order_acquire) != nullptr) waitForSlot(slot);
    slot.store(threadData, std::memory_order_release);
    // Only a sleeping consumer is signalled, once per sleep; the record is
    // counted itself, so that the 400th outstanding record wakes it.
    if (mConsumerSleeping.load(std::memory_order_seq_cst) &&
        sequenceNumber + 1 - mConsumedIndex.load(std::memory_order_acquire) > sWakeThreshold &&
        mConsumerSleeping.exchange(false, std::memory_order_seq_cst)) {
      wakeConsumer();
    }
  }

  ZQ_NODISCARD TStatus addLogger(CLogger* logger);
  CLogger* getOrCreateLogger(std::string_view name);
  CLogger* getLogger(std::string_view name) const;
  CLogger* getLoggerById(uint16_t id) const;
  const std::string& getLoggerNameById(uint16_t id) const;
  void clearLoggers();
  void onMinimalLevelUpdated(const CLogger& logger);
  CRecursiveMutex& getLoggerLock() const { return mLoggerLock; }

  std::set<std::string> getLogFiles() const;

  // A given path must open; without one "_zq_logger.cfg" is looked up next
  // to the executable, then in the home directory, and a missing file leaves
  // logging unconfigured (0).
  ZQ_NODISCARD TStatus configure(const char* path);
  ZQ_NODISCARD TStatus configure(const SLogManagerConfig& config);

  const IClock& getClock() const { return mClock; }
  // The clock's wall-clock time for a record, in nanoseconds since 1970-01-01 UTC.
  int64_t getRecordTimestamp() { return mRecordClock.nowNanoseconds(); }
  unsigned getLogBufferSize() const { return mLogBufferSize.load(std::memory_order_relaxed); }
  // Ring size reserved for threads registered from now on.
  void setLogBufferSize(unsigned size) { mLogBufferSize.store(size, std::memory_order_relaxed); }
  // Longest sleep of the consumer between passes; zero sleeps until signalled.
  // Set before start().
  void setConsumerWakeInterval(const CTimespan& interval) { mConsumerWakeInterval = interval; }
  // True while the consumer waits for a signal or its next pass; a pass
  // after that needs a new signal.
  bool isConsumerSleeping() const { return mConsumerSleeping.load(std::memory_order_seq_cst); }

  static CMutex sGlobalMutex;
  static constexpr CTimespan sConsumerWakeInterval = CTimespan::fromMilliseconds(4);
  static constexpr CTimespan sFlushTimeout = CTimespan::fromMilliseconds(10000);
  static constexpr const char* sConsumerThreadName = "LogMgrConsumer";
  static constexpr const char* sDefaultConfigFileName = "_zq_logger.cfg";
  static constexpr unsigned sDefaultLogBufferSize = 524288;
  static constexpr unsigned sOrderingSlots = 1u << 20;
  static constexpr uint32_t sSlotsPerCacheLineMask = 64 / sizeof(void*) - 1;
  // More outstanding records than this wake the consumer at once.
  static constexpr uint32_t sWakeThreshold = 399;

 protected:
  bool onStarted() override;
  bool onProcess() override;
  void onStopped() override;

 private:
  // The consumer always runs under its own name, through start().
  using AThread::start;
  struct SFlushRequest;

  void process();
  void consumeOrdered();
  // Copies the thread's next packet into the packet buffer.
  ZQ_NODISCARD TStatus drainNextLogRecord(SLoggerThreadLocalBufferData& threadData,
                                          unsigned short& size);
  void dispatchPacket(SLoggerThreadLocalBufferData& threadData, unsigned short size);
  void endWriterBatches();
  // The packet from its kind byte on.
  void processLogRecord(SLoggerThreadLocalBufferData& threadData, const unsigned char* packet,
                        unsigned size);
  void processThreadExit(SLoggerThreadLocalBufferData& threadData, const unsigned char* payload,
                         unsigned size);
  void wakeConsumer();
  // The slot still holds the record 2^20 numbers earlier: wait for the consumer.
  void waitForSlot(std::atomic<SLoggerThreadLocalBufferData*>& slot);
  uint32_t outstandingRecords() const {
    return mSequenceCounter.load(std::memory_order_seq_cst) -
           mConsumedIndex.load(std::memory_order_acquire);
  }

  static std::atomic<CLogManager*> sInstance;

  const IClock& mClock;
  std::atomic<uint16_t> mNextLoggerId{0};
  // Read by every log site, renewed by one of them every few milliseconds.
  alignas(64) CLogClock mRecordClock;
  alignas(64) std::atomic<uint32_t> mSequenceCounter{0};
  alignas(64) mutable CRecursiveMutex mLoggerLock;
  std::vector<CLogger*> mLoggers ZQ_GUARDED_BY(mLoggerLock);
  std::unordered_map<std::string, uint16_t> mLoggerIds ZQ_GUARDED_BY(mLoggerLock);
  mutable CRecursiveMutex mThreadLock;
  // Threads that may still be named or log, by id.
  std::unordered_map<std::thread::id, SLoggerThreadLocalBufferData*> mThreads
      ZQ_GUARDED_BY(mThreadLock);
  // Every registration data the manager owns, including those of exited
  // threads whose exit the consumer has not reached yet.
  std::unordered_set<SLoggerThreadLocalBufferData*> mThreadData ZQ_GUARDED_BY(mThreadLock);
  std::unique_ptr<std::atomic<SLoggerThreadLocalBufferData*>[]> mOrdering;
  // Producers read the flag on every record; the consumer writes the index
  // on every record: separate cache lines.
  alignas(64) std::atomic<bool> mConsumerSleeping{false};
  alignas(64) std::atomic<uint32_t> mConsumedIndex{0};
  CMutex mConsumerMutex;
  CConditionVariable mConsumerCondition;
  bool mStopRequested ZQ_GUARDED_BY(mConsumerMutex) = false;
  bool mWakeRequested ZQ_GUARDED_BY(mConsumerMutex) = false;
  bool mLastPassStalled = false;
  CTimestamp mNextProcessingTime;
  CTimespan mConsumerWakeInterval = sConsumerWakeInterval;
  std::atomic<unsigned> mLogBufferSize{sDefaultLogBufferSize};
  std::vector<unsigned char> mPacketBuffer;
};

}  // namespace zq
