#pragma once
// Turns a stream of profiles taken with up to eight cycling exposure times back into one
// profile stream: every output profile takes each column from the best of the neighbouring
// profiles (a window of as many profiles as exposure times); events leave in the position in
// which they came. The extended data of an output is that of the oldest profile of its window.
// With fewer than two exposures, or without merging, samples pass through unchanged. Rows are
// read in place in the locked input buffers. Threading: the node's task calls everything but
// canInputAcceptData, which a producer's task may ask too (atomic state).

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_row_simd.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq/data_processing/zq_spsc_ring_buffer.h"
#include "zq_api.h"

namespace zq {

class CDPFSensorMultiExposureMergeOperator : public ADPFSensorOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  static constexpr uint32_t sPortCount = 4;
  static constexpr uint32_t sMaxExposures = 8;
  static constexpr unsigned sPreallocatedBuffers = 128;
  static constexpr uint32_t sExtendedDataBufferSize = 300;

  enum EInputPortType : uint32_t {
    InputProfile = 0,
    InputIntensity = 1,
    InputLaserLineThickness = 2,
    InputExtendedData = 3,
  };

  // What the merge reads from the sensor at its start; the sensor object's by default.
  class ISettings {
   public:
    virtual ~ISettings() = default;
    virtual int32_t getMaxWidth(int& width) = 0;
    virtual int32_t getNumberOfExposureTimes(int& number) = 0;
    virtual int32_t getFpgaClockFrequency(unsigned long long& ticksPerSecond) = 0;
    virtual int32_t getExposureDuration(int index, double& microseconds) = 0;
    virtual int32_t getMultiExposureMode(MultipleExposureMergeModeType& mode) = 0;
    virtual int32_t getMultiExposureMergeModeOptimalValue(
        MultiExposureMergeModeOptimalValueType& type, unsigned& value) = 0;
  };

  explicit CDPFSensorMultiExposureMergeOperator(IDPFContext* context);
  ~CDPFSensorMultiExposureMergeOperator() override;
  const char* getName() const override { return sOperatorName; }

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
  // A null destination drops the port's oldest output, as the node expects of every operator.
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;
  int32_t onStart() override;
  int32_t onStop() override;

  // Borrowed until replaced; null goes back to the sensor's settings.
  void setSettings(ISettings* settings) { mSettings = settings; }
  // Uses at most this instruction set for its columns (the same results on every one).
  void limitSimd(ERowSimd wanted) { mSimd = limitRowSimd(wanted); }
  bool isMerging() const { return mMergeActive; }
  uint32_t getExposureCount() const { return mExposureCount; }
  const uint16_t* getExposureOrder() const { return mExposureOrder; }
  uint16_t getOptimalIntensity() const { return mOptimalIntensity; }
  uint16_t getOptimalLlt() const { return mOptimalLlt; }

  // Written by the sensor's set-up before every start, from the image-type flags.
  bool mIntensityEnabled = true;
  bool mLltEnabled = true;

 private:
  static constexpr uint32_t sRing = 8;
  // Every port's samples in one record: the profile's fields hold the rows' too.
  using TSample = CDPFSensorProfileType;

  struct SEntry {
    bool mValid = false;
    TSample mSample;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    const uint8_t* mData = nullptr;
    uint32_t mLockedRows = 0;
    uint32_t mReferencedRows = 0;
  };
  struct SEvent {
    uint32_t mInputId;
    TSample mSample;
  };
  struct SInputStorage {
    uint32_t mInputCounter = 0;
    SEntry mRing[sRing];
    uint32_t mHead = 0;
    std::atomic<uint32_t> mCount{0};
    uint32_t mLastProfileId = 0;
    std::deque<SEvent> mEvents;
    std::atomic<bool> mEndPending{false};
    int32_t mEndInputId = -1;
  };
  struct SRowRef {
    uint32_t mRingIndex = 0;
    uint32_t mOffset = 0;
  };
  struct SLockedComponent {
    SRowRef mRefs[sRing];
    uint32_t mHead = 0;
    uint32_t mCount = 0;
    uint32_t mFillIndex = 0;
    uint32_t mFillRow = 0;
    uint32_t mFillOffset = 0;
    uint32_t mPendingRows = 0;
  };
  struct SMergeItem {
    const uint16_t* mProfile = nullptr;
    const uint16_t* mIntensity = nullptr;
    const uint16_t* mLlt = nullptr;
    const uint8_t* mExtendedData = nullptr;
    uint32_t mWidth = 0;
    uint32_t mExtendedDataLength = 0;
  };
  enum EMeasure { MeasureSmallestExposureTime, MeasureOptimalIntensity, MeasureOptimalLlt };

  bool isPortEnabled(uint32_t port) const;
  int32_t readSettings(ISettings& settings);
  void resetInputStorage(uint32_t port);
  void clearLockedComponent(uint32_t port);
  void storeSample(uint32_t port, const TSample& sample);
  void fillLockedComponents();
  void releaseOldestRow(uint32_t port);
  void clearOptimalData();
  void clearItem(uint32_t slot);
  void calculateRequiredProfileForOutput();
  bool tryProcessingInputs();
  bool checkAndSendEvents();
  void tryComputeDistanceFromOptimalValue();
  bool tryMerge();
  void removeOldestElement();
  void computeDistances(uint32_t slot);
  void emit(uint32_t port, const TSample& sample);
  void dropOutputs();

  ISettings* mSettings = nullptr;
  uint32_t mInputTypes[sPortCount] = {};
  uint32_t mOutputTypes[sPortCount] = {};
  int32_t mMaxWidth = 0;
  uint32_t mExposureCount = 0;
  uint32_t mNextSlot[sMaxExposures] = {};
  uint32_t mExposureTicks[sMaxExposures] = {};
  uint16_t mExposureOrder[sMaxExposures] = {};
  uint16_t mExposurePosition[sMaxExposures] = {};
  unsigned long long mFpgaClockFrequency = 0;
  MultipleExposureMergeModeType mMergeMode = MultipleExposureMergeModeType_No_Merge;
  MultiExposureMergeModeOptimalValueType mOptimalValueType =
      MultiExposureMergeModeOptimalValueType_LaserLineThickness;
  uint32_t mOptimalValue = 0;
  uint16_t mOptimalIntensity = 0;
  uint16_t mOptimalLlt = 0;
  bool mMergeActive = false;
  uint32_t mOutputSequence = 1;
  uint32_t mProfileId = 1;
  bool mEndSeen = false;
  uint32_t mLastProfileAtEnd = 0;
  uint32_t mLastXOrigin = 0;
  uint32_t mHalfWindow = 0;
  uint32_t mRequiredProfileForOutput = 0;
  SInputStorage mInputStorages[sPortCount];
  SLockedComponent mLockedComponents[sPortCount];
  uint32_t mLockedReadIndex = 0;
  uint32_t mOldestSlot = 0;
  uint32_t mWriteSlot = 0;
  uint32_t mItemCount = 0;
  SMergeItem mItems[sMaxExposures];
  // Slot-major: the distances of slot j are mDistances[j x mMaxWidth ...], so that a column's
  // comparison across the window runs over whole rows.
  std::vector<uint16_t> mDistances;
  // The smallest distance per column while a window is merged.
  std::vector<uint16_t> mBestDistances;
  EMeasure mMeasure = MeasureSmallestExposureTime;
  ERowSimd mSimd = bestRowSimd();
  CDPFRefObjectPool<CDPFSimpleBuffer> mOutputPools[sPortCount];
  uint32_t mOutputBufferSizes[sPortCount] = {};
  CSPSCRingBuffer<TSample, 8> mOutputRings[sPortCount];
  uint32_t mOutputCounter = 0;
};

}  // namespace zq
