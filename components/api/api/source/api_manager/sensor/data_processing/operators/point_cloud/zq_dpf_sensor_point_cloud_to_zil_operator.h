#pragma once
// Turns the per-profile point clouds into rows of a Z map, with the intensity and thickness rows
// on the same grid when those planes are on: one output row per input row, drawn by the row
// rasteriser. Inputs are queued (32 per port) and paired by (sequence number, profile index), so
// that a sample dropped on one input drops its partners instead of shifting the pairing; samples
// without rows (events) pass as empty rows in the order Z, intensity, thickness.
// Threading: the node's task calls it; canInputAcceptData and hasOutputAvailable may also be
// asked from another task (atomic queue counts and mask). On a queue of several workers the
// part task, on whichever worker is free, claims the later half of what is left of a row while
// the node's task draws it from the front (mPartSpan; see there); the parts are joined before
// the row is published.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "api_manager/sensor/calibration/zq_pil_to_zil_select_simple.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq/data_processing/zq_spsc_ring_buffer.h"

namespace zq {

class CDPFSensorPointCloudToZILOperator : public ADPFSensorOperator {
 public:
  static const char* const sOperatorName;
  static constexpr uint32_t sPortCount = 3;
  static constexpr uint32_t sQueueSize = 32;
  // 32766.5 × 128: a point at z = 0 lands in the middle of the 16-bit range.
  static constexpr float sHeightOffset = 4194112.0f;
  // A row is drawn from the front in chunks of this many points, so that a part task arriving
  // late still takes half of what is left; rows of fewer than two chunks are drawn whole.
  static constexpr uint32_t sChunkPoints = 128;
  static const uint32_t sInputPortsType[sPortCount];
  static const uint32_t sInputPortsValueSize[sPortCount];
  static const uint32_t sOutputPortsType[sPortCount];
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorPointCloudToZILOperator(IDPFContext* context);
  ~CDPFSensorPointCloudToZILOperator() override;
  const char* getName() const override { return sOperatorName; }

  // The map's geometry as onStart takes it from the sensor (also for tools and tests without
  // one): the transform, the jump size in 1/128 steps from the table's jump, width columns.
  // StatusInvalidArgument for a width whose rows do not fit 32-bit lengths.
  int32_t setGeometry(float lateralResolution, float verticalResolution, float lateralOrigin,
                      uint32_t width, float jump);
  const SZilRowRaster& getRaster() const { return mRaster; }

  uint32_t getInputCount() const override { return sPortCount; }
  uint32_t getOutputCount() const override { return sPortCount; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t port) override;
  bool hasOutputAvailable(uint32_t port) override;
  void processInput(uint32_t port, const void* sample, uint32_t size) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;
  int32_t onStart() override;
  int32_t onStop() override;
  // A row of three planes costs 100 us and more.
  bool hasHeavyInputs() const override { return true; }

 private:
  // One input: its queue and the sample being consumed row by row.
  struct SInputData {
    CSPSCRingBuffer<SDPFSensorRows, sQueueSize> mQueue;
    uint32_t mElementSize = 0;
    bool mCurrent = false;
    SDPFSensorRows mSample;
    const uint8_t* mData = nullptr;  // null: an empty sample (an event)
    uint32_t mRowBytes = 0;
    uint32_t mRowsLeft = 0;
    uint32_t mRowOffset = 0;
    uint32_t mRowFlags = 0;
    uint32_t mRowSequenceNumber = 0;
    uint32_t mRowProfileIndex = 0;
  };
  // One output: the row being built or waiting to be taken.
  struct SOutputData {
    uint32_t mFlags = 0;
    uint32_t mSequenceNumber = 0;
    uint32_t mProfileIndex = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    CDPFSharedPtr<CDPFSimpleBuffer> mBuffer;
    uint16_t* mData = nullptr;
  };

  bool isPlaneOn(uint32_t port) const;
  void fetch(SInputData& input);
  void drop(SInputData& input);
  void advance(SInputData& input);
  void publish(uint32_t port);
  void publishEmpty(uint32_t port, const SInputData& input);
  // false when a row older than its partners was dropped instead.
  bool pairInputs();
  void drawRow();
  // The part task's run: claims the later half of what is left of the posted row, if no part
  // of it was claimed yet and enough is left, and draws it into the part rows.
  void drawPostedPart();
  void tryProcessingInputs();
  void releaseOutputs();

  uint32_t mInputTypes[sPortCount] = {};
  uint32_t mOutputTypes[sPortCount] = {};
  std::atomic<uint32_t> mOutputMask{0};
  int32_t mMaxWidth = 0;
  SRectI mAppliedRegion;
  float mLateralOrigin = 0.0f;
  float mLateralResolution = 1.0f;
  float mVerticalResolution = 1.0f;
  SZilRowRaster mRaster;
  uint32_t mRowBytes = 0;
  bool mProcessing = false;
  bool mQueueWasFull = false;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  SOutputData mOutputs[sPortCount];
  SInputData mInputs[sPortCount];

  // The later part of a row, drawn off the node's task.
  class CPartTask : public AEventTask {
   public:
    CPartTask(CDPFSensorPointCloudToZILOperator& owner, CWorkQueue* queue)
        : AEventTask(queue, "ZilRowPartTask"), mOwner(owner) {}
    ~CPartTask() override { stop(); }
    void onProcess() override { mOwner.drawPostedPart(); }

   private:
    CDPFSensorPointCloudToZILOperator& mOwner;
  };
  struct SPart {
    uint32_t mPlanes = 0;  // 2 × thickness + intensity
    uint32_t mCount = 0;
    const ZQ_3DPOINT* mPoints = nullptr;
    const uint16_t* mIntensity = nullptr;
    uint32_t mIntensityCount = 0;
    const uint16_t* mThickness = nullptr;
    uint32_t mThicknessCount = 0;
  };
  // The row being drawn, as one word: its number (31 bits), whether a part task claimed a part,
  // the next chunk the node's task draws (16 bits) and the chunk where its share ends (16 bits).
  // The node's task writes mPart, then stores a new row's word (release); it takes chunks by
  // compare-exchange while the next is below the end. A part task claims once per row, by
  // compare-exchange of the word it read: the end moves to the middle of what is left and the
  // claim bit is set; it then draws from there to the row's end into the part rows and stores
  // the row's number in mPartDrawn (release). The node's task, at the end of its share, waits
  // for that (spinning, then yielding: bounded by the part's drawing) if the bit is set, and joins
  // the part rows into the row. Without a claim nobody else touches mPart or the part rows. No
  // lock; the row number keeps a late part task from claiming in a later row.
  std::atomic<uint64_t> mPartSpan{0};
  std::atomic<uint32_t> mPartDrawn{0};
  uint32_t mPartRow = 0;
  SPart mPart;
  // Full rows, cleared again by each join; sized by setGeometry.
  std::vector<uint16_t> mPartRows[sPortCount];
  // More than one worker to draw on; set by setGeometry.
  bool mSplitRows = false;
  // Last: stopped (and no run left) before anything it reads goes.
  std::unique_ptr<CPartTask> mPartTask;
};

}  // namespace zq
