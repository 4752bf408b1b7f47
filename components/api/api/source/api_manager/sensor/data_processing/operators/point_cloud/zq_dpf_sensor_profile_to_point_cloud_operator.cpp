/*
 * Converts each profile's raw values to points through the calibration table and holds the result
 * in a single pending slot until it is taken. onStart reads the geometry from the sensor and sizes
 * the pool; processInput then checks a sample, converts it into a pooled buffer, fills mPending
 * and announces it, and getOutput hands it over. Two atomic flags tell whether the slot is full:
 * announcing closes the input, taking the output opens it again. With a listener that takes later,
 * the caller has to ask canInputAcceptData before each processInput.
 */
#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_profile_to_point_cloud_operator.h"

#include <algorithm>
#include <new>
#include <utility>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_max_width.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorProfileToPointCloudOperator::sOperatorName =
    "ProfileToPointCloudFilter";

IDPFOperator* CDPFSensorProfileToPointCloudOperator::create(IDPFContext* context) {
  return new CDPFSensorProfileToPointCloudOperator(context);
}

CDPFSensorProfileToPointCloudOperator::CDPFSensorProfileToPointCloudOperator(IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  mPool.preallocate(sPreallocatedBuffers);
}

CDPFSensorProfileToPointCloudOperator::~CDPFSensorProfileToPointCloudOperator() {
  mPending.mBuffer.reset();
}

// These values last only without a sensor: with one, onStart reads width, resolution and binning
// afresh, and currentTable prefers the sensor's table.
void CDPFSensorProfileToPointCloudOperator::setCalibration(
    std::shared_ptr<const CApiSensorLookUpTable> table, float transportResolution,
    BinningMode binning, int32_t maxWidth) {
  mTable = std::move(table);
  mTransportResolution = transportResolution;
  mBinning = binning;
  mMaxWidth = maxWidth;
}

int32_t CDPFSensorProfileToPointCloudOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                                     uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorProfileType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorProfileToPointCloudOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                                      uint32_t& type) {
  type = 0;
  if (port != 0) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorPointCloudType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorProfileToPointCloudOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorProfileType::getDesc().mId) return DPFStatusTypeNotAccepted;
  // Stays 0 until a type is set, and processInput drops every sample until then.
  mInputType = type;
  return 0;
}

int32_t CDPFSensorProfileToPointCloudOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

int32_t CDPFSensorProfileToPointCloudOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorPointCloudType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mOutputType = type;
  return 0;
}

int32_t CDPFSensorProfileToPointCloudOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

bool CDPFSensorProfileToPointCloudOperator::canInputAcceptData(uint32_t port) {
  return port == 0 && mCanAccept.load(std::memory_order_acquire);
}

bool CDPFSensorProfileToPointCloudOperator::hasOutputAvailable(uint32_t port) {
  return port == 0 && mHasOutput.load(std::memory_order_acquire);
}

void CDPFSensorProfileToPointCloudOperator::processInput(uint32_t port, const void* sample,
                                                         uint32_t size) {
  // A rejected sample is dropped silently: nothing is announced and the flags stay as they are, so
  // the input remains open.
  if (!getSwitch(EDPFSensorSwitch::Enabled) || port != 0 || sample == nullptr ||
      mInputType != CDPFSensorProfileType::getDesc().mId || size != sizeof(CDPFSensorProfileType)) {
    return;
  }
  processProfile(*static_cast<const CDPFSensorProfileType*>(sample));
}

std::shared_ptr<const CApiSensorLookUpTable> CDPFSensorProfileToPointCloudOperator::currentTable()
    const {
  if (mSensor != nullptr) return mSensor->getCalibrationComponent().getTable();
  return mTable;
}

void CDPFSensorProfileToPointCloudOperator::convertRows(
    const CApiSensorLookUpTable& table, bool binned, uint32_t first, const uint16_t* values,
    uint32_t width, uint32_t height, float offset, float transportResolution, ZQ_3DPOINT* points) {
  // t is a running sum: with offset 2.0 and a resolution of 0.5, rows 0, 1 and 2 are shifted by
  // 2.0, 2.5 and 3.0.
  float t = offset;
  for (uint32_t r = 0; r < height; ++r) {
    const uint16_t* row = values + size_t{r} * width;
    ZQ_3DPOINT* out = points + size_t{r} * width;
    if (binned) {
      table.lookUpBinnedProfile(first, row, width, t, out);
    } else {
      table.lookUpProfile(first, row, width, t, out);
    }
    t += transportResolution;
  }
}

void CDPFSensorProfileToPointCloudOperator::processProfile(const CDPFSensorProfileType& profile) {
  const uint32_t width = profile.mWidth, height = profile.mHeight;
  // A profile without values skips the conversion but is still announced below, so its flags and
  // numbers reach the next node. Its cloud has no buffer because getOutput cleared the slot when
  // the previous one was taken.
  if (width != 0 && height != 0) {
    CDPFSharedPtr<IDPFBuffer> input = profile.mBuffer;
    if (!input) return;
    uint8_t* in = nullptr;
    uint32_t inMax = 0, inLength = 0;
    if (input->lock(in, inMax, inLength) < 0) return;
    const uint64_t count = uint64_t{width} * height;
    // Allocates for the widest row, so that buffers keep one size while the width varies. With
    // width 1000, mMaxWidth 4096 and height 2, room for 8192 points is taken, while the length set
    // below covers only 2000. The input must then hold at least 4000 bytes, two per value.
    const uint64_t bytes =
        std::max<uint64_t>(width, static_cast<uint32_t>(std::max(mMaxWidth, 0))) * height *
        sizeof(ZQ_3DPOINT);
    // A buffer shorter than its rows is never read past its end.
    if (bytes > UINT32_MAX || inLength < count * 2) {
      (void)input->unlock();
      return;
    }
    CDPFSharedPtr<CDPFSimpleBuffer> points = mPool.allocate(static_cast<uint32_t>(bytes));
    mPending.mBuffer.reset();
    uint8_t* out = nullptr;
    uint32_t outMax = 0, outLength = 0;
    if (points && points->lock(out, outMax, outLength) >= 0) {
      const std::shared_ptr<const CApiSensorLookUpTable> table = currentTable();
      // Used when no table is there, so that the profile still yields a cloud instead of being
      // dropped.
      const CApiSensorLookUpTable empty;
      // The subtraction wraps as the unsigned index does; one rounding to float.
      const float offset = static_cast<float>(static_cast<double>(profile.mProfileIndex - 1u) *
                                              double{mTransportResolution});
      convertRows(table ? *table : empty, mBinning == BinningMode_X2, profile.mXOrigin,
                  reinterpret_cast<const uint16_t*>(in), width, height, offset,
                  mTransportResolution, reinterpret_cast<ZQ_3DPOINT*>(out));
      (void)points->unlock();
    }
    if (input->unlock() < 0) return;
    if (!points ||
        points->setCurrentLength(static_cast<uint32_t>(count * sizeof(ZQ_3DPOINT))) < 0) {
      return;
    }
    mPending.mBuffer = std::move(points);
  }
  mPending.mFlags = profile.mFlags;
  mPending.mSequenceNumber = profile.mSequenceNumber;
  mPending.mProfileIndex = profile.mProfileIndex;
  mPending.mWidth = width;
  mPending.mHeight = height;
  if (mEventListener == nullptr) return;
  // Both flags change before the announcement, since a listener may call getOutput inside it. Set
  // afterwards, they would overwrite what getOutput stored and leave the input closed with an
  // empty slot.
  mCanAccept.store(false, std::memory_order_release);
  mHasOutput.store(true, std::memory_order_release);
  (void)mEventListener->onOutputAvailable(0, 1);
}

int32_t CDPFSensorProfileToPointCloudOperator::getOutput(uint32_t port, void* destination,
                                                         uint32_t size) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (!mHasOutput.load(std::memory_order_acquire)) return DPFStatusNoOutput;
  // A null destination discards the pending cloud. A wrong size returns before anything changes,
  // so the cloud can still be taken.
  if (destination != nullptr) {
    if (size != sizeof(CDPFSensorPointCloudType)) return DPFStatusInvalidArgument;
    // The destination counts as raw memory: the sample is constructed first, so that the
    // assignment does not act on leftover bytes as if they were a buffer pointer.
    auto* cloud = new (destination) CDPFSensorPointCloudType();
    *cloud = mPending;
  }
  mPending.mBuffer.reset();
  mHasOutput.store(false, std::memory_order_release);
  // Opened last, once the slot is empty, as the next profile writes into the same mPending.
  mCanAccept.store(true, std::memory_order_release);
  return 0;
}

int32_t CDPFSensorProfileToPointCloudOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  mCanAccept.store(true, std::memory_order_release);
  mHasOutput.store(false, std::memory_order_release);
  mPending.mFlags = mPending.mSequenceNumber = mPending.mProfileIndex = 0;
  // Without a sensor, the values from setCalibration stay in force.
  if (mSensor == nullptr) return 1;
  // Cleared first, so that a failed read below leaves no geometry from an earlier run.
  mMaxWidth = 0;
  mTransportResolution = 0.0f;
  mBinning = BinningMode_Off;
  mMaxWidth = readDPFSensorMaxWidth(mSensor);
  if (mMaxWidth > 0 && getSwitch(EDPFSensorSwitch::Enabled)) {
    // One row of the full width, the size processProfile asks for when a profile has height 1.
    reserveBuffers(mPool, getProfilesInFlight(),
                   static_cast<uint32_t>(mMaxWidth) * static_cast<uint32_t>(sizeof(ZQ_3DPOINT)));
  }
  EApiErrorCode result = mSensor->getTransportResolution(mTransportResolution);
  if (result < 0) return result;
  result = mSensor->getHorizontalBinning(mBinning);
  if (result < 0) return result;
  // Success can be positive, as it carries the binning mode; only negative results are errors.
  return static_cast<int32_t>(mBinning);
}

int32_t CDPFSensorProfileToPointCloudOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  // A cloud not yet taken is dropped here; the flags are set back by the next onStart.
  mPending.mBuffer.reset();
  return 0;
}

}  // namespace zq
