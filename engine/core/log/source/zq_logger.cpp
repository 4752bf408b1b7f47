/*
 * Turns log calls into records in the calling thread's ring buffer and, at the other end, hands
 * records to the writers of a logger and its ancestors. openRecord lays down the record head and
 * returns the stream that takes the data; processLogEntry later receives header and data and walks
 * up the parent chain. The setters change level, writers and parent forwarding under the manager's
 * logger lock, then recompute the cached minimal level.
 */
#include "zq/log/zq_logger.h"

#include <algorithm>
#include <cstring>

#include "zq/base/zq_string_helper.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/log/zq_log_manager.h"
#include "zq/log/zq_log_writer.h"

namespace zq {

CLogger::CLogger(std::string_view name, CLogManager& manager)
    : mLogManager(&manager), mName(name) {}

CLogger::~CLogger() = default;

CLogger* CLogger::getOrCreate(std::string_view name) {
  CLogManager* manager = CLogManager::getInstance();
  return manager != nullptr ? manager->getOrCreateLogger(name) : nullptr;
}

// Sets the fields directly, since setLevel and setCallParentLogger would take the logger lock and
// report back to the manager. The result is a raw pointer that nothing here keeps.
CLogger* CLogger::getDefault(std::string_view name, CLogManager& manager) {
  CLogger* logger = new CLogger(name, manager);
  logger->mLevel = ELogLevel::Info;
  logger->mCallParentLogger = true;
  return logger;
}

// Cuts at the last dot: "a.b.c" gives "a.b", and a name without a dot gives the empty string.
std::string CLogger::getParentName(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

SLoggerThreadLocalBufferData* CLogger::registerThread() {
  return mLogManager->registerCurrentThread();
}

CLogStream CLogger::openRecord(ELogLevel level, const char* file, const char* function,
                               unsigned short line, SLoggerThreadLocalBufferData& threadData) {
  const int64_t timestamp = mLogManager->getRecordTimestamp();
  const uint32_t sequenceNumber = mLogManager->takeSequenceNumber();
  const int32_t levelValue = level.getValue();

  // The head goes straight into the ring: staged on the stack and copied, its
  // narrow stores would stall the wide loads of the copy.
  CSpmcDynamicRingBuffer& ring = threadData.mBuffer;
  unsigned char staged[logpacket::sRecordHeadSize];
  unsigned char* inPlace = ring.startPacketInPlace(logpacket::sRecordHeadSize);
  unsigned char* head = inPlace != nullptr ? inPlace : staged;
  head[0] = LogPacketRecord;
  std::memcpy(head + logpacket::sSequenceNumber, &sequenceNumber, 4);
  std::memcpy(head + logpacket::sTimestamp, &timestamp, 8);
  std::memcpy(head + logpacket::sLevel, &levelValue, 4);
  std::memcpy(head + logpacket::sLoggerId, &mId, 2);
  std::memcpy(head + logpacket::sLine, &line, 2);
  // The pointers are stored, not the text, so both strings must stay alive until the record has
  // been processed; literals such as __FILE__ do.
  std::memcpy(head + logpacket::sFile, &file, sizeof(file));
  std::memcpy(head + logpacket::sFunction, &function, sizeof(function));
  // On this path no packet is open yet. writeBytes can grow the ring and split the head across the
  // end of the storage, which a single in-place block cannot do.
  if (inPlace == nullptr) {
    ring.startPacket();
    ring.writeBytes(staged, sizeof(staged));
  }
  tLoggerThreadLocals.mStreamOpen = true;
  return CLogStream(&ring, mLogManager, &threadData, sequenceNumber, logpacket::sRecordDataRoom);
}

void CLogger::setLevel(ELogLevel level) {
  CMutexGuard<CRecursiveMutex> guard(mLogManager->getLoggerLock());
  mLevel = level;
  recalculateMinimalLevel();
}

void CLogger::setCallParentLogger(bool callParent) {
  CMutexGuard<CRecursiveMutex> guard(mLogManager->getLoggerLock());
  mCallParentLogger = callParent;
  recalculateMinimalLevel();
}

void CLogger::addWriter(std::unique_ptr<ALogWriter> writer) {
  if (writer == nullptr) return;
  CMutexGuard<CRecursiveMutex> guard(mLogManager->getLoggerLock());
  mWriters.push_back(std::move(writer));
  recalculateMinimalLevel();
}

void CLogger::clearWriters() {
  CMutexGuard<CRecursiveMutex> guard(mLogManager->getLoggerLock());
  mWriters.clear();
  recalculateMinimalLevel();
}

// Must run under the logger lock, as the callers here do. With own level 2 and writers at 3 and 4
// the result is max(2, 3) = 3; a forwarded parent minimum of 1 lowers it to 1. Without writers the
// start value NumberOfLevels stands, so just the parent can bring it down.
void CLogger::recalculateMinimalLevel() {
  int writersLevel = ELogLevel::NumberOfLevels;
  for (const auto& writer : mWriters) {
    writersLevel = std::min(writersLevel, writer->getLevel().getValue());
  }
  int minimal = std::max(mLevel.getValue(), writersLevel);
  if (mCallParentLogger && mParent != nullptr) {
    minimal = std::min(minimal, mParent->mMinimalLevel.load(std::memory_order_relaxed));
  }
  mMinimalLevel.store(minimal, std::memory_order_relaxed);
  mLogManager->onMinimalLevelUpdated(*this);
}

void CLogger::processLogEntry(const SLogRecordHeader& header, const void* data, unsigned size) {
  static thread_local std::stringstream sDataStream;
  const int level = header.mLevel.getValue();
  bool decoded = false;
  for (CLogger* logger = this; logger != nullptr; logger = logger->mParent) {
    // A level that is too low here skips this logger's writers but not its ancestors, whose own
    // levels are tested in turn.
    if (level >= logger->mLevel.getValue()) {
      for (const auto& writer : logger->mWriters) {
        if (!writer->isEnabled() || level < writer->getLevel().getValue()) continue;
        // The data is decoded when the first writer wants it and at most once per record, so a
        // record that no writer takes costs no decoding.
        if (!decoded) {
          CStringHelper::clearStream(sDataStream);
          CLogStream::dataToStream(sDataStream, data, size);
          decoded = true;
        }
        // A writer that fails has no one to tell; the other writers still get the line.
        (void)writer->writeLine(header, sDataStream);
      }
    }
    if (!logger->mCallParentLogger) break;
  }
}

}  // namespace zq
