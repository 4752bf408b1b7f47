#include "api_manager/sensor/data_processing/operators/source/zq_dpf_file_block_source_operator.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_writer.h"

namespace zq {

namespace {
constexpr uint32_t kFileBlockHeaderSize = 20;

struct SFileCloser {
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
}  // namespace

const char* const CDPFFileBlockSourceOperator::sOperatorName = "FileBlockSource";

IDPFOperator* CDPFFileBlockSourceOperator::create(IDPFContext* context) {
  return new CDPFFileBlockSourceOperator(context);
}

CDPFFileBlockSourceOperator::CDPFFileBlockSourceOperator(IDPFContext* context, const IClock& clock,
                                                         CWorkQueue* queue)
    : ADPFSensorPacketSourceOperator(context, sOperatorName),
      mClock(clock),
      mReadTask(*this, queue) {}

CDPFFileBlockSourceOperator::~CDPFFileBlockSourceOperator() {
  mRunning.store(false);
  mReadTask.stop();
  dropQueued();
}

int32_t CDPFFileBlockSourceOperator::onStart() {
  mPacketCounter.store(1);
  mNextReadTime.store(mClock.getTimestamp() + mReadInterval);
  mRunning.store(true);
  mReadTask.fire();
  return 0;
}

int32_t CDPFFileBlockSourceOperator::onStop() {
  mRunning.store(false);
  return 0;
}

void CDPFFileBlockSourceOperator::readBlock() {
  if (!mRunning.load()) return;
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

CDPFSharedPtr<CDPFSimpleBuffer> CDPFFileBlockSourceOperator::readFile(uint64_t counter) {
  char name[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int written =
      std::snprintf(name, sizeof(name), mNamePattern.c_str(), static_cast<unsigned>(counter));
#pragma GCC diagnostic pop
  if (written < 0 || static_cast<size_t>(written) >= sizeof(name)) return {};
  std::unique_ptr<std::FILE, SFileCloser> file(std::fopen(name, "rb"));
  if (!file) return {};
  unsigned char lengthBytes[4];
  if (std::fread(lengthBytes, 1, 4, file.get()) != 4) return {};
  const uint32_t length = lengthBytes[0] | (lengthBytes[1] << 8) | (lengthBytes[2] << 16) |
                          (static_cast<uint32_t>(lengthBytes[3]) << 24);
  // The announced length must be the file's rest exactly, checked before it sizes anything: a
  // short file would deliver a stale tail, and a packet never exceeds a datagram.
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return {};
  const long end = std::ftell(file.get());
  if (end < 4 || static_cast<unsigned long>(end - 4) != length ||
      length > 0xFFFFu - kFileBlockHeaderSize)
    return {};
  if (std::fseek(file.get(), 4, SEEK_SET) != 0) return {};
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = mBufferPool.allocate(length + kFileBlockHeaderSize);
  uint8_t* data = nullptr;
  uint32_t max = 0, current = 0;
  if (buffer->lock(data, max, current) != 0) return {};
  CMemoryStream stream(data, length + kFileBlockHeaderSize);
  const bool read =
      CGEVStreamChannelPacketWriter::writePacketHeader(
          EGVSPPacketFormat::Payload, EGigEVisionStatus::Success, 0, counter, 1, stream) >= 0 &&
      std::fread(data + kFileBlockHeaderSize, 1, length, file.get()) == length;
  (void)buffer->unlock();
  if (!read || buffer->setCurrentLength(length + kFileBlockHeaderSize) != 0) return {};
  return buffer;
}

}  // namespace zq
