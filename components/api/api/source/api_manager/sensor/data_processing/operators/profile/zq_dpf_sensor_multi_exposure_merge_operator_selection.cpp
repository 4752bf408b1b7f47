// The merge's windows, distance measures and per-column selection, the outputs and the
// forwarding of events.
#include <algorithm>
#include <cstring>
#include <new>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/log/zq_log.h"

namespace zq {

namespace {

// Bytes of the extended-data record that hold the profile's exposure in FPGA ticks.
constexpr uint32_t sExposureTicksOffset = 12;

namespace base {
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator_columns.h"
}  // namespace base

#if ZQ_ROW_SIMD_AVX2
ZQ_ROW_SIMD_AVX2_BEGIN
namespace avx2 {
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator_columns.h"
}  // namespace avx2
ZQ_ROW_SIMD_AVX2_END
#endif

#if ZQ_ROW_SIMD_AVX512
ZQ_ROW_SIMD_AVX512_BEGIN
namespace avx512 {
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator_columns.h"
}  // namespace avx512
ZQ_ROW_SIMD_AVX512_END
#endif

// The column loops of one instruction set.
struct SColumnLoops {
  // The pointer types come from the base versions and fit the other sets too, because all of them
  // are compiled from the same included text. A change to a signature there therefore needs no
  // change here.
  decltype(&base::distancesFrom) mDistancesFrom;
  decltype(&base::lltDistancesFrom) mLltDistancesFrom;
  decltype(&base::rankDistances) mRankDistances;
  decltype(&base::selectColumns) mSelectColumns;
};

// A set that was not compiled in falls through to the base loops, so the caller gets four valid
// pointers whatever simd holds.
SColumnLoops columnLoops(ERowSimd simd) {
#if ZQ_ROW_SIMD_AVX512
  if (simd == ERowSimd::Avx512)
    return {&avx512::distancesFrom, &avx512::lltDistancesFrom, &avx512::rankDistances,
            &avx512::selectColumns};
#endif
#if ZQ_ROW_SIMD_AVX2
  if (simd == ERowSimd::Avx2)
    return {&avx2::distancesFrom, &avx2::lltDistancesFrom, &avx2::rankDistances,
            &avx2::selectColumns};
#endif
  (void)simd;
  return {&base::distancesFrom, &base::lltDistancesFrom, &base::rankDistances,
          &base::selectColumns};
}

}  // namespace

bool CDPFSensorMultiExposureMergeOperator::hasOutputAvailable(uint32_t port) {
  return port < sPortCount && !mOutputRings[port].isEmpty();
}

// Pops first, then looks at the destination: a null destination drops the front sample and returns
// 0. Otherwise the destination is raw storage of exactly the record's size, in which the record is
// constructed in place, so the caller has to destroy it to let go of the buffer.
int32_t CDPFSensorMultiExposureMergeOperator::getOutput(uint32_t port, void* destination,
                                                        uint32_t size) {
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  TSample sample;
  if (!mOutputRings[port].pop(sample)) return DPFStatusNoOutput;
  if (destination == nullptr) return 0;
  if (port == InputProfile) {
    if (size != sizeof(CDPFSensorProfileType)) return DPFStatusInvalidArgument;
    new (destination) CDPFSensorProfileType(std::move(sample));
    return 0;
  }
  // The remaining kinds are checked against the size of their common base, and only the
  // constructor differs by port; the fields are then filled through the base pointer.
  if (size != sizeof(SDPFSensorRows)) return DPFStatusInvalidArgument;
  SDPFSensorRows* rows = nullptr;
  if (port == InputIntensity) {
    rows = new (destination) CDPFSensorIntensityType();
  } else if (port == InputLaserLineThickness) {
    rows = new (destination) CDPFSensorLaserLineThicknessType();
  } else {
    rows = new (destination) CDPFSensorExtendedDataType();
  }
  rows->mFlags = sample.mFlags;
  rows->mSequenceNumber = sample.mSequenceNumber;
  rows->mProfileIndex = sample.mProfileIndex;
  rows->mWidth = sample.mWidth;
  rows->mHeight = sample.mHeight;
  rows->mBuffer = std::move(sample.mBuffer);
  return 0;
}

// The result of the push is ignored, so there must be room beforehand: tryMerge and
// checkAndSendEvents both look for a full ring before they emit one sample per port.
void CDPFSensorMultiExposureMergeOperator::emit(uint32_t port, const TSample& sample) {
  (void)mOutputRings[port].push(sample);
  if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(port, 1);
}

// Counts the profiles that must be held before profile mProfileId can be output. With 3 exposures
// and a half window of 1, profile 1 needs 1..2 (2 items) and profile 2 needs 1..3 (3 items). Must
// be called again whenever mProfileId, mEndSeen or mLastProfileAtEnd changes.
void CDPFSensorMultiExposureMergeOperator::calculateRequiredProfileForOutput() {
  const uint32_t b = mHalfWindow;
  const uint32_t p = mProfileId;
  const uint32_t first = p > b ? p - b : 1;
  uint32_t last = p + mExposureCount - 1 - b;
  // Without this limit the last outputs would wait for profiles that never come. If the sequence
  // ends at profile 5 in the example above, profile 5 needs 4..5 instead of 4..6.
  if (mEndSeen) last = std::min(last, mLastProfileAtEnd);
  mRequiredProfileForOutput = last - first + 1;
  ZQ_LOG_TRACE(mLogger) << "calculateRequiredProfileForOutput - mRequiredProfileForOutput: "
                        << mRequiredProfileForOutput << ", firstRequiredProfileId: " << first
                        << ", lastRequiredProfileId: " << last;
}

// Repeats until an event has to wait, an output ring is full or the window lacks items; returns
// whether at least one profile was merged.
bool CDPFSensorMultiExposureMergeOperator::tryProcessingInputs() {
  bool merged = false;
  for (;;) {
    // Events go before the merge because a window past the end can still count as full: with 3
    // exposures, a half window of 1 and the end at profile 5, profile 6 needs only 5..5, and that
    // item is still held. The end event resets the state before it can be merged.
    if (!checkAndSendEvents()) return merged;
    fillLockedComponents();
    tryComputeDistanceFromOptimalValue();
    if (!tryMerge()) return merged;
    merged = true;
  }
}

// Turns locked rows into merge items, one row of each enabled port per item, and only as many as
// the current window needs. The second limit keeps the write slot from running over items still in
// use, as there are mExposureCount slots in the cycle.
void CDPFSensorMultiExposureMergeOperator::tryComputeDistanceFromOptimalValue() {
  const uint32_t n = mExposureCount;
  while (mItemCount < mRequiredProfileForOutput && mItemCount < n) {
    for (uint32_t port = 0; port < sPortCount; ++port)
      if (isPortEnabled(port) && mLockedComponents[port].mPendingRows == 0) return;
    // One read index serves all ports, so an item's planes come from the same position in each
    // port's references. That is why nothing is taken until each enabled port has a pending row.
    const uint32_t k = mLockedReadIndex;
    const uint32_t j = mWriteSlot;
    SMergeItem& item = mItems[j];
    const auto row = [this, k](uint32_t port) -> const uint8_t* {
      const SRowRef& ref = mLockedComponents[port].mRefs[k];
      const SEntry& entry = mInputStorages[port].mRing[ref.mRingIndex];
      return entry.mData == nullptr ? nullptr : entry.mData + ref.mOffset;
    };
    const auto entryWidth = [this, k](uint32_t port) {
      const SRowRef& ref = mLockedComponents[port].mRefs[k];
      const SEntry& entry = mInputStorages[port].mRing[ref.mRingIndex];
      return entry.mData == nullptr ? 0u : entry.mWidth;
    };
    // The item keeps pointers into the input storage, not copies, so the rows must stay held until
    // removeOldestElement has cleared the item.
    item.mProfile = reinterpret_cast<const uint16_t*>(row(InputProfile));
    item.mIntensity =
        mIntensityEnabled ? reinterpret_cast<const uint16_t*>(row(InputIntensity)) : nullptr;
    item.mLlt =
        mLltEnabled ? reinterpret_cast<const uint16_t*>(row(InputLaserLineThickness)) : nullptr;
    item.mExtendedData = row(InputExtendedData);
    // Planes narrower than the profile, or rows wider than the sensor, are not read past.
    uint32_t width = std::min(entryWidth(InputProfile), static_cast<uint32_t>(mMaxWidth));
    if (mIntensityEnabled) width = std::min(width, entryWidth(InputIntensity));
    if (mLltEnabled) width = std::min(width, entryWidth(InputLaserLineThickness));
    // A missing row counts as width 0, so an item with a null profile or a null enabled plane has
    // no columns to read. The limit to mMaxWidth also keeps its distances inside its own slot,
    // since slots lie mMaxWidth values apart.
    item.mWidth = width;
    item.mExtendedDataLength = entryWidth(InputExtendedData);
    if (item.mExtendedDataLength > mOutputBufferSizes[InputExtendedData])
      mOutputBufferSizes[InputExtendedData] = item.mExtendedDataLength;
    computeDistances(j);
    // Only the pending count goes down here; the row itself is released later, when its item
    // leaves the window.
    mLockedReadIndex = (k + 1) % sRing;
    for (uint32_t port = 0; port < sPortCount; ++port)
      if (isPortEnabled(port)) --mLockedComponents[port].mPendingRows;
    ++mItemCount;
    mWriteSlot = j + 1 == n ? 0 : j + 1;
  }
}

// Runs once when the item arrives. The distances stay in the slot's row of mDistances and are
// reused by each later window that contains the item.
void CDPFSensorMultiExposureMergeOperator::computeDistances(uint32_t slot) {
  const SMergeItem& item = mItems[slot];
  uint16_t* distances = mDistances.data() + size_t{slot} * static_cast<uint32_t>(mMaxWidth);
  const uint32_t w = item.mWidth;
  // A measure whose plane is not delivered falls back to the exposure times.
  EMeasure measure = mMeasure;
  if ((measure == MeasureOptimalIntensity && item.mIntensity == nullptr) ||
      (measure == MeasureOptimalLlt && item.mLlt == nullptr))
    measure = MeasureSmallestExposureTime;
  const SColumnLoops loops = columnLoops(mSimd);
  if (measure == MeasureOptimalIntensity) {
    loops.mDistancesFrom(item.mIntensity, w, mOptimalIntensity, distances);
  } else if (measure == MeasureOptimalLlt) {
    loops.mLltDistancesFrom(item.mLlt, w, mOptimalLlt, distances);
  } else {
    // Ticks stay 0 when the record is shorter than 16 bytes (offset 12 plus 4), and the search
    // below then settles on the smallest configured exposure.
    uint32_t ticks = 0;
    if (item.mExtendedData != nullptr &&
        item.mExtendedDataLength >= sExposureTicksOffset + sizeof(uint32_t)) {
      const uint8_t* t = item.mExtendedData + sExposureTicksOffset;
      // Put together byte by byte, lowest first, so neither alignment nor the host's byte order
      // matters: 0x10 0x27 0x00 0x00 gives 10000.
      ticks = uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24;
    }
    uint32_t nearest = 0;
    uint32_t best = UINT32_MAX;
    // Takes the nearest configured exposure rather than an equal one, so a slightly different
    // value still finds its match: for 1000, 4000 and 8000, a reading of 3990 lies 2990, 10 and
    // 4010 away and picks index 1. On a tie the lower index stays.
    for (uint32_t e = 0; e < mExposureCount; ++e) {
      const uint32_t d =
          mExposureTicks[e] > ticks ? mExposureTicks[e] - ticks : ticks - mExposureTicks[e];
      if (d < best) {
        best = d;
        nearest = e;
      }
    }
    // The position acts as the distance, so the selection prefers the lowest position among the
    // items that have a line in the column.
    loops.mRankDistances(item.mProfile, w, mExposurePosition[nearest], distances);
  }
}

// Outputs one profile if the rings have room and the window is complete. The result starts as a
// copy of the oldest item, then the later items replace single columns.
bool CDPFSensorMultiExposureMergeOperator::tryMerge() {
  for (const auto& ring : mOutputRings)
    if (ring.isFull()) return false;
  const uint32_t required = mRequiredProfileForOutput;
  if (required == 0 || mItemCount < required) return false;
  const uint32_t s = mOldestSlot;
  const SMergeItem& oldest = mItems[s];
  const uint32_t w = oldest.mWidth;
  const uint32_t extendedLength = oldest.mExtendedDataLength;
  // Indexed by port, so the order has to follow the port constants. Profile and extended data are
  // always sent.
  const bool planes[sPortCount] = {true, mIntensityEnabled, mLltEnabled, true};
  CDPFSharedPtr<CDPFSimpleBuffer> buffers[sPortCount];
  uint8_t* data[sPortCount] = {};
  for (uint32_t port = 0; port < sPortCount; ++port) {
    if (!planes[port]) continue;
    buffers[port] = mOutputPools[port].allocate(
        std::max(mOutputBufferSizes[port], port == InputExtendedData ? extendedLength : 2 * w));
    uint32_t max = 0, length = 0;
    if (buffers[port]->lock(data[port], max, length) < 0) return false;
  }
  ZQ_LOG_TRACE(mLogger) << "merge - ProfileId: " << mProfileId
                        << ", RequiredProfileForOutput: " << required;
  // A disabled plane keeps a null pointer here, which copyRow and mSelectColumns both take as a
  // plane to leave out.
  auto* profile = reinterpret_cast<uint16_t*>(data[InputProfile]);
  auto* intensity = reinterpret_cast<uint16_t*>(data[InputIntensity]);
  auto* llt = reinterpret_cast<uint16_t*>(data[InputLaserLineThickness]);
  const auto copyRow = [w](uint16_t* target, const uint16_t* source) {
    // A width of 0 also covers a null source, as tryComputeDistanceFromOptimalValue gives width 0
    // to items with missing data.
    if (target != nullptr && w != 0) std::memcpy(target, source, size_t{w} * 2);
  };
  copyRow(profile, oldest.mProfile);
  copyRow(intensity, oldest.mIntensity);
  copyRow(llt, oldest.mLlt);
  if (required > 1 && w != 0) {
    // The winner so far per column; each later item of the window takes the columns where it is
    // strictly better, so on equal distances the item that came first wins.
    uint16_t* best = mBestDistances.data();
    std::memcpy(best, mDistances.data() + size_t{s} * static_cast<uint32_t>(mMaxWidth),
                size_t{w} * 2);
    const SColumnLoops loops = columnLoops(mSimd);
    uint32_t slot = s;
    // With distances 40, 12 and 12 in one column, the second item takes it from the first, and the
    // third changes nothing because 12 is not below 12.
    for (uint32_t t = 1; t < required; ++t) {
      slot = mNextSlot[slot];
      const SMergeItem& item = mItems[slot];
      const uint16_t* d = mDistances.data() + size_t{slot} * static_cast<uint32_t>(mMaxWidth);
      // The oldest item sets the output width. If it has 1280 columns and a later one 1024,
      // columns 1024 to 1279 keep their earlier winner; the extra columns of a wider item are
      // ignored.
      loops.mSelectColumns(std::min(w, item.mWidth), d, best, item.mProfile, item.mIntensity,
                           item.mLlt, profile, intensity, llt);
    }
  }
  // The extended data is not merged: the output carries the oldest item's record even where other
  // items won the columns.
  if (extendedLength != 0)
    std::memcpy(data[InputExtendedData], oldest.mExtendedData, extendedLength);
  for (uint32_t port = 0; port < sPortCount; ++port) {
    if (!planes[port]) continue;
    (void)buffers[port]->unlock();
    // The buffer can be larger than the row, so the length tells the receiver what is valid: 1280
    // columns make 2560 bytes.
    const uint32_t length = port == InputExtendedData ? extendedLength : 2 * w;
    if (buffers[port]->setCurrentLength(length) < 0) return false;
  }
  // All buffers are filled and sized before the first emit, so a failure above leaves the counters
  // and the window as they were, with no port ahead of the others.
  for (uint32_t port = 0; port < sPortCount; ++port) {
    if (!planes[port]) continue;
    TSample sample;
    sample.mSequenceNumber = mOutputSequence;
    sample.mProfileIndex = mProfileId;
    sample.mXOrigin = port == InputProfile ? mLastXOrigin : 0;
    sample.mWidth = port == InputExtendedData ? extendedLength : w;
    sample.mHeight = 1;
    sample.mBuffer = std::move(buffers[port]);
    emit(port, sample);
  }
  ZQ_LOG_TRACE(mLogger) << "Output is available with id: " << mOutputCounter;
  // Merged profiles and forwarded events share this counter, which checkAndSendEvents compares
  // with the events' input ids to keep both in order.
  ++mOutputCounter;
  // The oldest item goes when the next window starts one profile later. (A window count that
  // does not grow is not enough: in a sequence shorter than the window both ends are clamped,
  // the count stays and the first profile is still needed.)
  const uint32_t firstBefore = mProfileId > mHalfWindow ? mProfileId - mHalfWindow : 1;
  ++mProfileId;
  calculateRequiredProfileForOutput();
  const uint32_t first = mProfileId > mHalfWindow ? mProfileId - mHalfWindow : 1;
  // With a half window of 1, going from profile 1 to 2 leaves the first at 1 and nothing is
  // removed; going from 2 to 3 moves it from 1 to 2 and the oldest item goes.
  if (first > firstBefore) removeOldestElement();
  return true;
}

void CDPFSensorMultiExposureMergeOperator::clearItem(uint32_t slot) { mItems[slot] = SMergeItem(); }

// Clears the item before its rows are released, so no slot keeps pointers into released storage.
void CDPFSensorMultiExposureMergeOperator::removeOldestElement() {
  if (mItemCount == 0) return;
  const uint32_t slot = mOldestSlot;
  clearItem(slot);
  --mItemCount;
  mOldestSlot = slot + 1 >= mExposureCount ? 0 : slot + 1;
  ZQ_LOG_TRACE(mLogger) << "Remove oldest optimal data on pos: " << slot
                        << ", remaining item count: " << mItemCount;
  for (uint32_t port = 0; port < sPortCount; ++port) releaseOldestRow(port);
}

// Clears all sMaxExposures slots, not only those in use. Unlike removeOldestElement it releases no
// input rows.
void CDPFSensorMultiExposureMergeOperator::clearOptimalData() {
  mLockedReadIndex = 0;
  mOldestSlot = 0;
  mWriteSlot = 0;
  mItemCount = 0;
  for (uint32_t slot = 0; slot < sMaxExposures; ++slot) clearItem(slot);
}

// Forwards the events whose turn has come. True means merging may go on; false means that an event
// is due but must wait, and no profile may overtake it.
bool CDPFSensorMultiExposureMergeOperator::checkAndSendEvents() {
  for (;;) {
    bool any = false;
    bool allPresent = true;
    uint32_t inputId = 0;
    for (uint32_t port = 0; port < sPortCount; ++port) {
      if (!isPortEnabled(port)) continue;
      const auto& events = mInputStorages[port].mEvents;
      if (events.empty()) {
        allPresent = false;
        continue;
      }
      any = true;
      inputId = events.front().mInputId;
    }
    if (!any) return true;
    ZQ_LOG_TRACE(mLogger) << "checkAndSendEvents - has event with InputId: " << inputId
                          << ", hasAllInputEvent: " << allPresent
                          << ", outputCounter: " << mOutputCounter;
    // The event lies behind profiles not yet output: with id 6 and the counter at 4, two more
    // outputs have to come first.
    if (inputId != mOutputCounter) return true;
    // An event leaves on all enabled ports together, so it waits until each has received it.
    if (!allPresent) return false;
    for (const auto& ring : mOutputRings)
      if (ring.isFull()) return false;
    bool sequenceEnd = false;
    for (uint32_t port = 0; port < sPortCount; ++port) {
      if (!isPortEnabled(port)) continue;
      SInputStorage& storage = mInputStorages[port];
      // Copied, because pop_front destroys the queued element while its sample is still to be
      // emitted.
      const SEvent event = storage.mEvents.front();
      storage.mEvents.pop_front();
      if (storage.mEndPending.load(std::memory_order_acquire) &&
          storage.mEndInputId == static_cast<int32_t>(event.mInputId)) {
        // The id is cleared before the flag's release store, so a thread that reads the flag as
        // false with acquire also sees the cleared id.
        storage.mEndInputId = -1;
        storage.mEndPending.store(false, std::memory_order_release);
        if (port == InputProfile) sequenceEnd = true;
      }
      emit(port, event.mSample);
    }
    ++mOutputCounter;
    ZQ_LOG_TRACE(mLogger) << "Event is forwarded";
    // The next sequence starts again at profile 1. Items still held belong to the ended sequence
    // and are released, so that they cannot enter the new one's first window; the listener is told
    // last, once that is done.
    if (sequenceEnd) {
      ++mOutputSequence;
      mProfileId = 1;
      mEndSeen = false;
      mLastProfileAtEnd = 0;
      calculateRequiredProfileForOutput();
      while (mItemCount > 0) removeOldestElement();
      if (mEventListener != nullptr) mEventListener->onInputAcceptDataChanged();
    }
  }
}

}  // namespace zq
