/*
 * Plays a numbered series of files back as stream packets, one block per file. onStart resets the
 * counter and fires the read task; a run of readBlock names a file through formatName, loads it
 * through readFile, queues the result for the node and fires the task again, so the task drives
 * itself until mRunning goes false. The counter advances whether or not the file was usable, so a
 * skipped file shows downstream as a missing block id. The queue and its lock come from the base
 * class.
 */
#include "api_manager/sensor/data_processing/operators/source/zq_dpf_file_block_source_operator.h"

#include <memory>
#include <string>
#include <utility>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_writer.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {
constexpr uint32_t kFileBlockHeaderSize = 20;
// The length word and the largest payload a packet holds.
constexpr uint32_t kMaxFileSize = 4 + 0xFFFFu - kFileBlockHeaderSize;
constexpr size_t kMaxNameLength = 255;

// Exactly n bytes, however many reads that takes.
bool readExactly(AFileStream& file, uint8_t* data, uint32_t n) {
  // A read of zero bytes without an error counts as failure too: at the end of a short file the
  // loop would otherwise never finish.
  while (n > 0) {
    unsigned got = 0;
    if (ZQ_FAILED(file.readData(data, n, got)) || got == 0) return false;
    data += got;
    n -= got;
  }
  return true;
}
}  // namespace

const char* const CDPFFileBlockSourceOperator::sOperatorName = "FileBlockSource";

IDPFOperator* CDPFFileBlockSourceOperator::create(IDPFContext* context) {
  return new CDPFFileBlockSourceOperator(context);
}

CDPFFileBlockSourceOperator::CDPFFileBlockSourceOperator(IDPFContext* context, const IClock& clock,
                                                         CWorkQueue* queue, AFileManager* files)
    : ADPFSensorPacketSourceOperator(context, sOperatorName),
      mClock(clock),
      mFiles(files),
      mReadTask(*this, queue) {}

CDPFFileBlockSourceOperator::~CDPFFileBlockSourceOperator() {
  mRunning.store(false);
  // The task is stopped before the queue is emptied, since a run could still push a sample.
  mReadTask.stop();
  dropQueued();
}

int32_t CDPFFileBlockSourceOperator::onStart() {
  mPacketCounter.store(1);
  // Set before the fire, because the task takes its start time from it: the first file is due one
  // interval after the start.
  mNextReadTime.store(mClock.getTimestamp() + mReadInterval);
  mRunning.store(true);
  mReadTask.fire();
  return 0;
}

// Only clears the flag. The next run returns at its first line without firing again, which ends
// the chain.
int32_t CDPFFileBlockSourceOperator::onStop() {
  mRunning.store(false);
  return 0;
}

void CDPFFileBlockSourceOperator::readBlock() {
  if (!mRunning.load()) return;
  // Taken before the file is read, so that the reading time does not add to the interval.
  mNextReadTime.store(mClock.getTimestamp() + mReadInterval);
  const uint64_t counter = mPacketCounter.fetch_add(1);
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = readFile(counter);
  if (buffer) {
    CDPFSensorStreamPacketType sample;
    sample.mBlockId = counter;
    sample.mPacketId = 1;
    sample.mPacket = std::move(buffer);
    CMutexGuard<CMutex> guard(mQueueLock);
    mQueue.push(std::move(sample));
    if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(0, 1);
  }
  mReadTask.fire();
}

// Copies the pattern and puts the counter in: "b%04u" with 42 gives "b0042", while "b%4u" pads
// with blanks. A second conversion, a lone % at the end or no conversion gives false, so an empty
// pattern names no file.
bool CDPFFileBlockSourceOperator::formatName(const std::string& pattern, unsigned counter,
                                             std::string& name) {
  name.clear();
  bool converted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      name += pattern[i];
      continue;
    }
    if (++i < pattern.size() && pattern[i] == '%') {
      name += '%';
      continue;
    }
    const bool zeros = i < pattern.size() && pattern[i] == '0';
    if (zeros) ++i;
    size_t width = 0;
    for (; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i) {
      width = width * 10 + size_t(pattern[i] - '0');
      // Tested at each digit, so a long run of digits cannot overflow the width.
      if (width > kMaxNameLength) return false;
    }
    if (converted || i >= pattern.size() || pattern[i] != 'u') return false;
    converted = true;
    const std::string digits = std::to_string(counter);
    if (digits.size() < width) name.append(width - digits.size(), zeros ? '0' : ' ');
    name += digits;
  }
  return converted && name.size() <= kMaxNameLength;
}

CDPFSharedPtr<CDPFSimpleBuffer> CDPFFileBlockSourceOperator::readFile(uint64_t counter) {
  std::string name;
  if (!formatName(mNamePattern, static_cast<unsigned>(counter), name)) return {};
  AFileManager* files = mFiles;
  if (files == nullptr && CPlatform::sInstance != nullptr)
    files = CPlatform::sInstance->getFileManager();
  if (files == nullptr) return {};
  AFileStream* opened = nullptr;
  // Only a regular file of a packet's size: a FIFO would hold the worker, a device feed it.
  if (ZQ_FAILED(files->openRegularFile(name, kMaxFileSize, opened)) || opened == nullptr) return {};
  const std::unique_ptr<AFileStream> file(opened);
  uint8_t lengthBytes[4];
  if (!readExactly(*file, lengthBytes, 4)) return {};
  const uint32_t length = lengthBytes[0] | (lengthBytes[1] << 8) | (lengthBytes[2] << 16) |
                          (static_cast<uint32_t>(lengthBytes[3]) << 24);
  // The announced length must be the file's rest exactly, checked before it sizes anything: a
  // short file would deliver a stale tail, and a packet never exceeds a datagram.
  unsigned long long end = 0;
  // end < 4 comes first, as the unsigned end - 4 would wrap.
  if (ZQ_FAILED(file->getLength(end)) || end < 4 || end - 4 != length ||
      length > 0xFFFFu - kFileBlockHeaderSize)
    return {};
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = mBufferPool.allocate(length + kFileBlockHeaderSize);
  uint8_t* data = nullptr;
  uint32_t max = 0, current = 0;
  if (buffer->lock(data, max, current) != 0) return {};
  CMemoryStream stream(data, length + kFileBlockHeaderSize);
  // The header repeats the sample's block id and packet id 1; the block decoder invalidates a
  // block whose header and sample disagree.
  bool read =
      CGEVStreamChannelPacketWriter::writePacketHeader(
          EGVSPPacketFormat::Payload, EGigEVisionStatus::Success, 0, counter, 1, stream) >= 0;
  if (read) read = readExactly(*file, data + kFileBlockHeaderSize, length);
  (void)buffer->unlock();
  if (!read || buffer->setCurrentLength(length + kFileBlockHeaderSize) != 0) return {};
  return buffer;
}

}  // namespace zq
