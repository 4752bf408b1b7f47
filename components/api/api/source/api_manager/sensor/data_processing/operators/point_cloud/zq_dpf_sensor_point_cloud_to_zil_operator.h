#pragma once
// Turns the per-profile point clouds into rows of a Z map, with the intensity and thickness rows
// on the same grid when those planes are on: one output row per input row, drawn by the row
// rasteriser. Inputs are queued (32 per port) and paired by (sequence number, profile index), so
// that a sample dropped on one input drops its partners instead of shifting the pairing; samples
// without rows (events) pass as empty rows in the order Z, intensity, thickness.
// Threading: the node's task calls it; canInputAcceptData and hasOutputAvailable may also be
// asked from another task (atomic counts). Rows go through a ring of entries in input
// order (mRows). Where the listener takes announced outputs later on its own task (a topology
// node) and the queue has several workers, the ring holds up to sRowsAhead rows, drawn by row
// tasks on whichever workers are free while the node's task pairs the next inputs; a row is
// announced once every row before it is drawn. Otherwise the ring holds one row, drawn on the
// calling task, and the next is drawn once it was taken, as a listener taking outputs inside
// the announcement expects.

#include <atomic>
#include <cstdint>
#include <memory>

#include "api_manager/sensor/calibration/zq_pil_to_zil_select_simple.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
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
  // Rows posted and not yet taken at most, where rows are drawn on other workers; and the row
  // tasks at most (one per worker up to this).
  static constexpr uint32_t sRowsAhead = 16;
  static constexpr uint32_t sMaxRowTasks = 4;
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
    uint16_t* mData = nullptr;  // locked while the row waits to be drawn
    uint32_t mCapacity = 0;
  };

  // One entry of the ring: a row to draw (every plane that is on) or empty rows of some ports
  // (events), with the input rows it is drawn from. The node's task fills it before it posts
  // it (mPosted) and reads its outputs once it is done (mFrontier passed it); in between only
  // the task that claimed its row (mDrawClaimed) writes the rows.
  struct SRowEntry {
    uint32_t mPorts = 0;    // ports with an output in this entry
    uint32_t mUntaken = 0;  // of those, not yet taken (the node's task only)
    uint32_t mPlanes = 0;   // 2 × thickness + intensity
    uint32_t mCount = 0;
    const ZQ_3DPOINT* mPoints = nullptr;
    const uint16_t* mIntensity = nullptr;
    uint32_t mIntensityCount = 0;
    const uint16_t* mThickness = nullptr;
    uint32_t mThicknessCount = 0;
    // The input rows' buffers, held until the entry is taken.
    CDPFSharedPtr<IDPFBuffer> mHeld[sPortCount];
    SOutputData mOutputs[sPortCount];
  };
  // Draws a posted row a run, on a worker of the queue, and lists itself again while more wait:
  // the tasks listed meanwhile (the node's, which takes drawn rows and posts new ones, and the
  // other nodes') run between rows instead of after all of them.
  class CRowTask : public AEventTask {
   public:
    CRowTask(CDPFSensorPointCloudToZILOperator& owner, CWorkQueue* queue)
        : AEventTask(queue, "ZilRowTask"), mOwner(owner) {}
    ~CRowTask() override { stop(); }
    void onProcess() override {
      if (mOwner.drawClaimedRows(true)) fire();
    }

   private:
    CDPFSensorPointCloudToZILOperator& mOwner;
  };

  bool isPlaneOn(uint32_t port) const;
  void fetch(SInputData& input);
  void drop(SInputData& input);
  void advance(SInputData& input);
  SRowEntry& entry(uint32_t index) { return mRows[index % sRowsAhead]; }
  // Fills the next entry with empty rows of ports (events) and posts it as done.
  void postEmpty(uint32_t ports);
  // false when a row older than its partners was dropped instead.
  bool pairInputs();
  // Fills the next entry with the paired input rows and posts it; draws it here when the ring
  // holds one row.
  void postRow();
  // Claims posted rows while any is left, draws them and marks them done; false when there was
  // none. one: a row at most, true when more are left. Any thread.
  bool drawClaimedRows(bool one = false);
  void drawEntry(SRowEntry& row);
  // Marks the entry done, moves the frontier over every done entry and (announce) announces
  // what it passed, port by port. Any thread.
  void complete(uint32_t index, bool announce);
  void tryProcessingInputs();
  // Waits until no entry is drawn or announced elsewhere (bounded by the rows' drawing), then
  // empties the ring; what was not taken is dropped. The node's task, or while nothing runs.
  void clearRows();

  uint32_t mInputTypes[sPortCount] = {};
  uint32_t mOutputTypes[sPortCount] = {};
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
  SInputData mInputs[sPortCount];

  // The ring. Indices count entries (wrapping); an entry's slot is its index modulo
  // sRowsAhead. retired <= frontier <= posted, posted - retired <= the ring's size.
  // mPosted: written by the node's task (release) once the entry is filled.
  // mDrawQueue, mDrawPosted, mDrawClaimed: the entries with a row to draw, in order (empty rows
  // are done as they are posted). The node's task writes a cell, then mDrawPosted (release);
  // rows up to mDrawClaimed are claimed, by compare-exchange from any task that draws (row
  // tasks, the node's task, clearRows); a claimed row is drawn by its claimer alone. A cell is
  // written again only once its row is done and taken.
  // mFrontier: entries before it are done and announced; moved under mRowsMutex by whoever
  // completes an entry, read by the node's task (acquire) as it takes outputs.
  // mRetired, mReadPosition: the node's task only. An entry retires once each of its ports was
  // taken; a port's outputs are taken in entry order, from mReadPosition on.
  SRowEntry mRows[sRowsAhead];
  uint32_t mRingSize = 1;
  std::atomic<uint32_t> mPosted{0};
  uint32_t mDrawQueue[sRowsAhead] = {};
  std::atomic<uint32_t> mDrawPosted{0};
  std::atomic<uint32_t> mDrawClaimed{0};
  std::atomic<uint32_t> mFrontier{0};
  uint32_t mRetired = 0;
  uint32_t mReadPosition[sPortCount] = {};
  // Outputs announced and not yet taken, per port: added as the frontier moves, taken off by
  // getOutput.
  std::atomic<int32_t> mDeliverable[sPortCount] = {};
  // Guards which entries are done and the announcements under way: the frontier moves under
  // it, and an announcement of what it passed is counted there until made. clearRows waits on
  // mRowsIdle (under mRowsMutex) until every posted entry is done and no announcement is under
  // way; complete() signals it while mRowsWaiter is set. Taken with no other lock held; the
  // announcements are made outside it.
  CMutex mRowsMutex;
  CConditionVariable mRowsIdle;
  bool mDone[sRowsAhead] ZQ_GUARDED_BY(mRowsMutex) = {};
  uint32_t mAnnouncing ZQ_GUARDED_BY(mRowsMutex) = 0;
  bool mRowsWaiter ZQ_GUARDED_BY(mRowsMutex) = false;
  // Rows drawn by row tasks (set by setGeometry): the listener takes outputs later and the
  // queue has more than one worker.
  bool mRowsAheadOn = false;
  uint32_t mNextRowTask = 0;
  uint32_t mRowTaskCount = 0;
  // Last: stopped (and no run left) before anything they read goes. Made with the operator, one
  // per worker up to sMaxRowTasks where the queue has more than one.
  std::unique_ptr<CRowTask> mRowTasks[sMaxRowTasks];
};

}  // namespace zq
