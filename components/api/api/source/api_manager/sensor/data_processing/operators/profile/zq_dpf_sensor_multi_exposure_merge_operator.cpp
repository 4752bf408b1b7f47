// The merge's ports, its start and stop, and how arriving samples are stored and handed to the
// merge (the selection and the outputs are in ..._selection.cpp).
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator.h"

#include <algorithm>
#include <new>

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/log/zq_log.h"

namespace zq {

namespace {

// Any port above the first three falls to the extended data, so the type methods check the port
// against sPortCount before they ask.
const CDPFTypeDesc& portDesc(uint32_t port) {
  switch (port) {
    case CDPFSensorMultiExposureMergeOperator::InputProfile:
      return CDPFSensorProfileType::getDesc();
    case CDPFSensorMultiExposureMergeOperator::InputIntensity:
      return CDPFSensorIntensityType::getDesc();
    case CDPFSensorMultiExposureMergeOperator::InputLaserLineThickness:
      return CDPFSensorLaserLineThicknessType::getDesc();
    default:
      return CDPFSensorExtendedDataType::getDesc();
  }
}

uint32_t portType(uint32_t port) { return portDesc(port).mId; }

// The sample type's name, as the trace records give it.
const char* portTypeName(uint32_t port) { return portDesc(port).mName; }

// processInput compares this with the delivered size before it casts the sample; the three row
// ports share the SDPFSensorRows layout.
uint32_t portSampleSize(uint32_t port) {
  return port == CDPFSensorMultiExposureMergeOperator::InputProfile ? sizeof(CDPFSensorProfileType)
                                                                    : sizeof(SDPFSensorRows);
}

// The sensor object's settings, as the merge reads them at its start.
class CSensorSettings : public CDPFSensorMultiExposureMergeOperator::ISettings {
 public:
  // Only borrows the sensor; onStart builds one on its stack for the length of a single
  // readSettings call.
  explicit CSensorSettings(CApiSensor& sensor) : mSensor(sensor) {}
  int32_t getMaxWidth(int& width) override { return mSensor.getRoiComponent().getMaxWidth(width); }
  int32_t getNumberOfExposureTimes(int& number) override {
    return mSensor.getNumberOfExposureTimes(number);
  }
  int32_t getFpgaClockFrequency(unsigned long long& ticksPerSecond) override {
    return mSensor.getFpgaClockFrequency(ticksPerSecond);
  }
  int32_t getExposureDuration(int index, double& microseconds) override {
    return mSensor.getExposureDuration(index, microseconds);
  }
  int32_t getMultiExposureMode(MultipleExposureMergeModeType& mode) override {
    return mSensor.getMultiExposureMode(mode);
  }
  int32_t getMultiExposureMergeModeOptimalValue(MultiExposureMergeModeOptimalValueType& type,
                                                unsigned& value) override {
    return mSensor.getMultiExposureMergeModeOptimalValue(type, value);
  }

 private:
  CApiSensor& mSensor;
};

}  // namespace

const char* const CDPFSensorMultiExposureMergeOperator::sOperatorName = "MultiExposureMergeFilter";

IDPFOperator* CDPFSensorMultiExposureMergeOperator::create(IDPFContext* context) {
  return new CDPFSensorMultiExposureMergeOperator(context);
}

CDPFSensorMultiExposureMergeOperator::CDPFSensorMultiExposureMergeOperator(IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  for (auto& pool : mOutputPools) pool.preallocate(sPreallocatedBuffers);
  // Identity order until readSettings sorts the exposures by duration.
  for (uint32_t k = 0; k < sMaxExposures; ++k) {
    mExposureOrder[k] = static_cast<uint16_t>(k);
    mExposurePosition[k] = static_cast<uint16_t>(k);
  }
}

CDPFSensorMultiExposureMergeOperator::~CDPFSensorMultiExposureMergeOperator() {
  // Everything that references a pool's buffer goes before the pools.
  (void)onStop();
}

// The profile and the extended data cannot be switched off. Only the merging path asks this;
// samples passed through are forwarded whatever the flags say.
bool CDPFSensorMultiExposureMergeOperator::isPortEnabled(uint32_t port) const {
  if (port == InputIntensity) return mIntensityEnabled;
  if (port == InputLaserLineThickness) return mLltEnabled;
  return true;
}

// Each port offers exactly one type, at index 0. The type is zeroed first, so a failed call leaves
// 0 behind.
int32_t CDPFSensorMultiExposureMergeOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                                    uint32_t& type) {
  type = 0;
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = portType(port);
  return 0;
}

int32_t CDPFSensorMultiExposureMergeOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                                     uint32_t& type) {
  type = 0;
  if (port >= sPortCount) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = portType(port);
  return 0;
}

// Accepts only the port's own type and keeps the earlier choice on failure. onStart does not reset
// the chosen types, so they outlast a restart.
int32_t CDPFSensorMultiExposureMergeOperator::setInputType(uint32_t port, uint32_t type) {
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  if (type != portType(port)) return DPFStatusTypeNotAccepted;
  mInputTypes[port] = type;
  return 0;
}

int32_t CDPFSensorMultiExposureMergeOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  type = mInputTypes[port];
  return 0;
}

int32_t CDPFSensorMultiExposureMergeOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  if (type != portType(port)) return DPFStatusTypeNotAccepted;
  mOutputTypes[port] = type;
  return 0;
}

int32_t CDPFSensorMultiExposureMergeOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  type = mOutputTypes[port];
  return 0;
}

// Passing through, the limit is the port's output ring, since samples go straight there. Merging,
// it is the input ring of eight entries, and a pending sequence end closes the port even when the
// ring has room.
bool CDPFSensorMultiExposureMergeOperator::canInputAcceptData(uint32_t port) {
  if (port >= sPortCount) return false;
  if (!mMergeActive) return !mOutputRings[port].isFull();
  const SInputStorage& storage = mInputStorages[port];
  return !storage.mEndPending.load(std::memory_order_acquire) &&
         storage.mCount.load(std::memory_order_acquire) < sRing;
}

// Expects the defaults onStart has just set: mMergeActive is raised only after every query has
// succeeded, so each early return, failed or not, leaves the operator passing samples through.
int32_t CDPFSensorMultiExposureMergeOperator::readSettings(ISettings& settings) {
  int maxWidth = 0;
  int32_t status = settings.getMaxWidth(maxWidth);
  if (status < 0) return status;
  // A negative width becomes 0 here because the sizes below cast it to unsigned.
  mMaxWidth = std::max(maxWidth, 0);
  int count = 0;
  status = settings.getNumberOfExposureTimes(count);
  // No exposure times is not an error: the non-negative status is returned and nothing is merged.
  if (status < 0 || count <= 0) return status;
  status = settings.getFpgaClockFrequency(mFpgaClockFrequency);
  if (status < 0) return status;
  // More exposures than the fixed arrays hold also means passing through, with mExposureCount left
  // at 0.
  if (count > static_cast<int>(sMaxExposures)) return 0;
  mExposureCount = static_cast<uint32_t>(count);
  for (uint32_t i = 0; i < mExposureCount; ++i) {
    double duration = 0;
    status = settings.getExposureDuration(static_cast<int>(i), duration);
    if (status < 0) return status;
    // Microseconds to clock ticks: at 10 MHz, 12.55 us gives 125.5, stored as 125. Zero or
    // negative durations become 0, as converting a negative value to unsigned would be undefined.
    const long double ticks = static_cast<long double>(mFpgaClockFrequency) * duration / 1000000.0L;
    mExposureTicks[i] = ticks > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(ticks)) : 0;
  }
  status = settings.getMultiExposureMode(mMergeMode);
  if (status < 0) return status;
  unsigned value = 0;
  status = settings.getMultiExposureMergeModeOptimalValue(mOptimalValueType, value);
  if (status < 0) return status;
  mOptimalValue = value;
  if (mExposureCount < 2 || mMergeMode == MultipleExposureMergeModeType_No_Merge) return 0;

  mMergeActive = true;
  const uint32_t n = mExposureCount;
  // Shortest exposure first; the stable sort keeps equal ones in the sensor's order. Ticks 500,
  // 100, 300 give the order 1, 2, 0.
  std::stable_sort(mExposureOrder, mExposureOrder + n, [this](uint16_t a, uint16_t b) {
    return static_cast<int32_t>(mExposureTicks[a]) < static_cast<int32_t>(mExposureTicks[b]);
  });
  for (uint32_t k = 0; k < n; ++k) {
    // The inverse of the order: for the order 1, 2, 0 the positions of exposures 0, 1, 2 are 2, 0,
    // 1.
    mExposurePosition[mExposureOrder[k]] = static_cast<uint16_t>(k);
    // Successor in a ring of n slots, looked up instead of computed: with three exposures 1, 2, 0.
    mNextSlot[k] = k + 1 < n ? k + 1 : 0;
  }
  // Room for the largest window whatever the exposure count, so that slot j starts at j x
  // mMaxWidth.
  mDistances.resize(size_t{sMaxExposures} * static_cast<uint32_t>(mMaxWidth), 0);
  mBestDistances.resize(static_cast<uint32_t>(mMaxWidth), 0);
  mMeasure = MeasureSmallestExposureTime;
  if (mMergeMode == MultipleExposureMergeModeType_HighAccuracy_Point_Selector) {
    if (mOptimalValueType == MultiExposureMergeModeOptimalValueType_LaserLineThickness) {
      mMeasure = MeasureOptimalLlt;
      // The target is stored one lower than the setting: 5 becomes 4. The lower bound of 1 keeps a
      // setting of 0 from wrapping to 65535, and the upper bound makes 70000 end as 65534.
      mOptimalLlt = static_cast<uint16_t>(std::max<uint32_t>(std::min(value, 65535u), 1) - 1);
    } else if (mOptimalValueType == MultiExposureMergeModeOptimalValueType_Intensity) {
      mMeasure = MeasureOptimalIntensity;
      // Capped before the cast, which would otherwise turn 70000 into 4464.
      mOptimalIntensity = static_cast<uint16_t>(std::min(value, 65535u));
    }
  }
  // Two bytes per column for the three 16-bit planes; the extended data has a fixed size that does
  // not depend on the width.
  mOutputBufferSizes[InputProfile] = 2 * static_cast<uint32_t>(mMaxWidth);
  mOutputBufferSizes[InputIntensity] = 2 * static_cast<uint32_t>(mMaxWidth);
  mOutputBufferSizes[InputLaserLineThickness] = 2 * static_cast<uint32_t>(mMaxWidth);
  mOutputBufferSizes[InputExtendedData] = sExtendedDataBufferSize;
  mOutputSequence = 1;
  mProfileId = 1;
  // Half the window, rounded down for even counts: 0 for two exposures, 1 for three or four, 2 for
  // five and 3 for eight.
  mHalfWindow = (n - 1) - n / 2;
  calculateRequiredProfileForOutput();
  return 0;
}

// Puts the whole merge state back to its defaults before reading any setting, because readSettings
// may return early and relies on what it did not reach being reset. Without settings or a sensor
// the start succeeds and samples pass through.
int32_t CDPFSensorMultiExposureMergeOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  mMaxWidth = 0;
  mExposureCount = 0;
  mFpgaClockFrequency = 0;
  mOptimalValueType = MultiExposureMergeModeOptimalValueType_LaserLineThickness;
  mOptimalValue = 0;
  mOptimalIntensity = 0;
  mOptimalLlt = 0;
  mHalfWindow = 0;
  mRequiredProfileForOutput = 0;
  mMergeMode = MultipleExposureMergeModeType_No_Merge;
  mMergeActive = false;
  mOutputSequence = 1;
  mProfileId = 1;
  mEndSeen = false;
  mLastProfileAtEnd = 0;
  mLastXOrigin = 0;
  // Storage and row references are reset together: both then start at ring entry 0, and no
  // reference points to an entry that has been cleared.
  for (uint32_t p = 0; p < sPortCount; ++p) {
    resetInputStorage(p);
    clearLockedComponent(p);
    mOutputBufferSizes[p] = 0;
  }
  for (uint32_t k = 0; k < sMaxExposures; ++k) {
    mNextSlot[k] = 0;
    mExposureTicks[k] = 0;
    mExposureOrder[k] = static_cast<uint16_t>(k);
    mExposurePosition[k] = static_cast<uint16_t>(k);
  }
  mOutputCounter = 0;
  mMeasure = MeasureSmallestExposureTime;
  clearOptimalData();
  // Settings given through setSettings take precedence over the sensor's own.
  if (mSettings != nullptr) return readSettings(*mSettings);
  if (mSensor == nullptr) return 0;
  CSensorSettings sensorSettings(*mSensor);
  return readSettings(sensorSettings);
}

// Gives up input locks first, then the row references and the queued outputs. A second call finds
// the input storages empty, so no buffer is unlocked twice; the destructor relies on that after a
// normal stop.
int32_t CDPFSensorMultiExposureMergeOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  for (uint32_t p = 0; p < sPortCount; ++p) {
    resetInputStorage(p);
    clearLockedComponent(p);
  }
  clearOptimalData();
  dropOutputs();
  return 0;
}

// Pops each ring until it is empty and discards the samples, which hold references to buffers.
void CDPFSensorMultiExposureMergeOperator::dropOutputs() {
  for (auto& ring : mOutputRings)
    while (ring.pop()) {
    }
}

// Walks the occupied entries from the oldest on and unlocks those still locked. The port's
// SLockedComponent refers to these entries by index, so callers must clear it as well.
void CDPFSensorMultiExposureMergeOperator::resetInputStorage(uint32_t port) {
  SInputStorage& storage = mInputStorages[port];
  for (uint32_t left = storage.mCount.load(std::memory_order_acquire); left > 0; --left) {
    SEntry& entry = storage.mRing[storage.mHead];
    // A non-null mData means that this entry holds a lock; entries kept without values hold none.
    // The unlock comes before the entry, and with it the buffer reference, is cleared.
    if (entry.mData != nullptr) (void)entry.mSample.mBuffer->unlock();
    entry = SEntry();
    storage.mHead = (storage.mHead + 1) % sRing;
  }
  storage.mHead = 0;
  storage.mCount.store(0, std::memory_order_release);
  storage.mLastProfileId = 0;
  storage.mEvents.clear();
  storage.mInputCounter = 0;
  storage.mEndPending.store(false, std::memory_order_release);
  storage.mEndInputId = -1;
}

// Forgets the row references only; the locks belong to the storage's entries and are released
// there.
void CDPFSensorMultiExposureMergeOperator::clearLockedComponent(uint32_t port) {
  mLockedComponents[port] = SLockedComponent();
}

// Copies the sample into the common record and then takes one of three ways: straight to the
// output ring when not merging, into the input ring when it has rows, or into the event queue when
// it has none. After storing either kind it tries to make progress with what has arrived on all
// ports.
void CDPFSensorMultiExposureMergeOperator::processInput(uint32_t port, const void* sample,
                                                        uint32_t size) {
  if (port >= sPortCount || sample == nullptr || size != portSampleSize(port)) return;
  TSample record;
  if (port == InputProfile) {
    record = *static_cast<const CDPFSensorProfileType*>(sample);
  } else {
    // Rows carry no region, so mXOrigin keeps the record's default.
    const auto& rows = *static_cast<const SDPFSensorRows*>(sample);
    record.mFlags = rows.mFlags;
    record.mSequenceNumber = rows.mSequenceNumber;
    record.mProfileIndex = rows.mProfileIndex;
    record.mWidth = rows.mWidth;
    record.mHeight = rows.mHeight;
    record.mBuffer = rows.mBuffer;
  }
  if (!mMergeActive) {
    (void)mOutputRings[port].push(record);
    if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(port, 1);
    return;
  }
  // A plane that is neither merged nor emitted is not kept either.
  if (!isPortEnabled(port)) return;
  SInputStorage& storage = mInputStorages[port];
  // Data and events draw from the same per-port counter, which records where an event stood among
  // the samples.
  const uint32_t inputId = storage.mInputCounter++;
  ZQ_LOG_TRACE(mLogger) << "Input arrived on port " << port << ", Id: " << record.mSequenceNumber
                        << "." << record.mProfileIndex << ", inputId: " << inputId
                        << ", size: " << record.mWidth << "x" << record.mHeight;
  // Without columns, rows or a buffer there is nothing to merge, so the sample counts as an event.
  if (record.mWidth != 0 && record.mHeight != 0 && record.mBuffer) {
    // From profiles only: a sequence end carries no region, and the last windows of a sequence
    // are merged after it arrived.
    if (port == InputProfile) mLastXOrigin = record.mXOrigin;
    storeSample(port, record);
  } else {
    storage.mEvents.push_back(SEvent{inputId, record});
    if ((record.mFlags & DPFSampleSequenceEnd) != 0) {
      // The id is stored before the flag that canInputAcceptData reads from another task.
      storage.mEndInputId = static_cast<int32_t>(inputId);
      storage.mEndPending.store(true, std::memory_order_release);
      // The first port to deliver the end fixes the last profile number, taken from the last row
      // that port stored; ends arriving later on other ports do not move it.
      if (!mEndSeen) {
        mEndSeen = true;
        mLastProfileAtEnd = storage.mLastProfileId;
        calculateRequiredProfileForOutput();
      }
    }
    ZQ_LOG_TRACE(mLogger) << "Input with event is stored in event queue";
  }
  (void)tryProcessingInputs();
}

// Locks the sample's buffer and keeps it locked while its rows are read in place; releaseOldestRow
// unlocks it after the last row, or resetInputStorage on a reset.
void CDPFSensorMultiExposureMergeOperator::storeSample(uint32_t port, const TSample& sample) {
  SInputStorage& storage = mInputStorages[port];
  const uint32_t count = storage.mCount.load(std::memory_order_acquire);
  // The node offers no more while the ring is full; one delivered anyway is dropped.
  if (count >= sRing) return;
  uint8_t* data = nullptr;
  uint32_t max = 0, length = 0;
  const bool locked = sample.mBuffer->lock(data, max, length) >= 0;
  // Rows the buffer does not hold are kept as rows of no values, so that the ports stay in
  // step and the profile still gets its output.
  const uint64_t needed =
      uint64_t{sample.mWidth} * sample.mHeight * (port == InputExtendedData ? 1 : 2);
  // A 1280 x 2 profile needs 1280 x 2 x 2 = 5120 bytes; extended data of that size needs 2560, at
  // one byte per element.
  const bool complete = locked && length >= needed;
  if (locked && !complete) (void)sample.mBuffer->unlock();
  // First free entry behind the occupied ones: head 6 with 3 occupied gives 9 % 8 = 1.
  const uint32_t index = (storage.mHead + count) % sRing;
  SEntry& entry = storage.mRing[index];
  entry.mValid = true;
  entry.mSample = sample;
  // Width 0 marks rows of no values, while the height stays so that each row still counts as a
  // profile.
  entry.mWidth = complete ? sample.mWidth : 0;
  entry.mHeight = sample.mHeight;
  entry.mData = complete ? data : nullptr;
  entry.mLockedRows = 0;
  entry.mReferencedRows = 0;
  // Published after the entry is filled. A separate load and store is enough because only the
  // node's task changes the count; a producer's task merely reads it.
  storage.mCount.store(count + 1, std::memory_order_release);
  // Number of the sample's last row: index 10 with 4 rows gives 13.
  storage.mLastProfileId = sample.mProfileIndex + sample.mHeight - 1;
  ZQ_LOG_TRACE(mLogger) << "Input with data is stored on position: " << index;
}

// Splits the stored entries into single-row references, oldest first and at most eight per port.
// The fill position survives between calls, so an entry of ten rows gives eight references now and
// the other two once releaseOldestRow has made room.
void CDPFSensorMultiExposureMergeOperator::fillLockedComponents() {
  for (uint32_t port = 0; port < sPortCount; ++port) {
    SInputStorage& storage = mInputStorages[port];
    SLockedComponent& locked = mLockedComponents[port];
    const uint32_t rowBytes = port == InputExtendedData ? 1 : 2;
    while (locked.mCount < sRing) {
      SEntry& entry = storage.mRing[locked.mFillIndex];
      // Stops at a free entry, or at one whose rows have all been handed out, so that no row is
      // referenced twice.
      if (!entry.mValid || entry.mReferencedRows == entry.mHeight) break;
      // mLockedRows counts references still outstanding and falls again on release;
      // mReferencedRows counts those ever handed out and only grows while the entry lives.
      ++entry.mLockedRows;
      ++entry.mReferencedRows;
      locked.mRefs[(locked.mHead + locked.mCount) % sRing] =
          SRowRef{locked.mFillIndex, locked.mFillOffset};
      ++locked.mCount;
      ++locked.mPendingRows;
      ZQ_LOG_TRACE(mLogger) << "Fill locked component with type: " << portTypeName(port)
                            << ", referring to input on idx: " << locked.mFillIndex;
      if (entry.mReferencedRows < entry.mHeight) {
        ++locked.mFillRow;
        // Byte offset of the next row: 0, 2560, 5120 for 1280 columns of 16 bits. Entries without
        // values have width 0, so their offset stays 0.
        locked.mFillOffset += entry.mWidth * rowBytes;
      } else {
        // Entry finished: continue at the first row of the next one, which may not have been
        // filled yet.
        locked.mFillIndex = (locked.mFillIndex + 1) % sRing;
        locked.mFillRow = 0;
        locked.mFillOffset = 0;
      }
    }
  }
}

// Gives back the port's oldest row reference and, with the entry's last row, the input buffer.
// References leave in the order they were made, so the entry freed is the one at the storage's
// mHead.
void CDPFSensorMultiExposureMergeOperator::releaseOldestRow(uint32_t port) {
  SLockedComponent& locked = mLockedComponents[port];
  if (locked.mCount == 0) return;
  SInputStorage& storage = mInputStorages[port];
  const uint32_t ringIndex = locked.mRefs[locked.mHead].mRingIndex;
  ZQ_LOG_TRACE(mLogger) << "Remove oldest " << portTypeName(port)
                        << " element on pos: " << locked.mHead
                        << " referring to input on pos: " << ringIndex;
  SEntry& entry = storage.mRing[ringIndex];
  // An entry goes once every one of its rows has been handed out and released.
  if (--entry.mLockedRows == 0 && entry.mReferencedRows == entry.mHeight) {
    if (entry.mData != nullptr) (void)entry.mSample.mBuffer->unlock();
    // Cleared before the count drops, since a lower count tells a producer's task that the port
    // has room again.
    entry = SEntry();
    storage.mHead = (storage.mHead + 1) % sRing;
    // fetch_sub returns the count before the subtraction, hence the extra 1 for the trace.
    const uint32_t remaining = storage.mCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    ZQ_LOG_TRACE(mLogger) << "  Remove unreferenced input, remaining inputs: " << remaining;
  }
  // The reference goes even when its entry stays for further rows.
  locked.mHead = (locked.mHead + 1) % sRing;
  --locked.mCount;
}

}  // namespace zq
