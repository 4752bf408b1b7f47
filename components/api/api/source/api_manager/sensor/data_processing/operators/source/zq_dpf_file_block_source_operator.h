#pragma once
// Replays recorded stream data: one file per packet (u32 little-endian payload length, then the
// payload), read one per interval and offered behind a GVSP payload header as the stream source
// offers a received packet. Threading: readBlock runs on the read task's worker, getOutput and
// hasOutputAvailable on the node's task; the queue lock guards the queue between them; set-up
// (pattern, interval) happens before the start.

#include <atomic>
#include <cstdint>
#include <string>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_packet_source_operator.h"
#include "zq/base/io/zq_file_manager.h"
#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class CDPFFileBlockSourceOperator : public ADPFSensorPacketSourceOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  // A null queue means the platform's work queue, null files the platform's file manager.
  explicit CDPFFileBlockSourceOperator(IDPFContext* context,
                                       const IClock& clock = getPlatformClock(),
                                       CWorkQueue* queue = nullptr, AFileManager* files = nullptr);
  ~CDPFFileBlockSourceOperator() override;

  // A printf-style pattern with one unsigned conversion (%u, with a width and a leading 0 for
  // padding): the packet counter; "%%" is a percent sign. The pattern is data, never a format:
  // one with any other conversion names no file.
  void setNamePattern(const std::string& pattern) { mNamePattern = pattern; }
  // The pattern with the counter in place; false when the pattern is no such pattern.
  static bool formatName(const std::string& pattern, unsigned counter, std::string& name);
  void setReadInterval(const CTimespan& interval) { mReadInterval = interval; }

  const char* getName() const override { return sOperatorName; }
  int32_t onStart() override;
  int32_t onStop() override;

  // One read: the next file, skipped when missing, no regular file or not of its announced
  // length.
  void readBlock();

 private:
  class CReadTask : public AEventTask {
   public:
    CReadTask(CDPFFileBlockSourceOperator& owner, CWorkQueue* queue)
        : AEventTask(queue, "FileBlockSourceTask"), mOwner(owner) {}
    void getStartTimestamp(CTimestamp& timestamp) const override {
      timestamp = mOwner.mNextReadTime.load();
    }
    void onProcess() override { mOwner.readBlock(); }

   private:
    CDPFFileBlockSourceOperator& mOwner;
  };

  // The packet buffer of the file, or an empty reference when it is skipped.
  CDPFSharedPtr<CDPFSimpleBuffer> readFile(uint64_t counter);

  const IClock& mClock;
  AFileManager* const mFiles;
  std::string mNamePattern;
  CTimespan mReadInterval;
  CDPFRefObjectPool<CDPFSimpleBuffer> mBufferPool;
  std::atomic<uint64_t> mPacketCounter{1};
  std::atomic<bool> mRunning{false};
  CAtomicTimestamp mNextReadTime;
  // Last: destroyed first, so that no run outlives what it uses.
  CReadTask mReadTask;
};

}  // namespace zq
