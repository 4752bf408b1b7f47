/*
 * Passes row samples through a single slot, mPending. processInput copies the sample's header into
 * it, processBuffer adds the computed or forwarded buffer, and publish closes the input, marks the
 * output as ready and tells the listener. getOutput hands the record over, empties the slot and
 * opens the input again. Since the slot holds one sample, the caller has to ask canInputAcceptData
 * before each processInput, which does not check this itself. onStart has to run before the first
 * sample, as it resets the flags and reads the sensor width that sets the buffer sizes.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_row_filter_operator.h"

#include <algorithm>
#include <new>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_max_width.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

namespace {

// Bounds the type table, both index checks and the search in setInputType, so it must grow
// together with the table.
constexpr uint32_t sSupportedTypeCount = 3;

// A template, so that the profile record and the plain rows record can share it through their
// equal field names.
template <typename TRows>
void copyRowsHeader(const TRows& in, uint32_t& flags, uint32_t& sequence, uint32_t& index) {
  flags = in.mFlags;
  sequence = in.mSequenceNumber;
  index = in.mProfileIndex;
}

}  // namespace

// The table is built on the first call, from ids obtained at run time; the language makes that
// initialisation safe between threads.
const uint32_t* ADPFSensorRowFilterOperator::getSupportedTypes() {
  static const uint32_t types[sSupportedTypeCount] = {
      CDPFSensorProfileType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
      CDPFSensorLaserLineThicknessType::getDesc().mId};
  return types;
}

ADPFSensorRowFilterOperator::ADPFSensorRowFilterOperator(IDPFContext* context, const char* name)
    : ADPFSensorOperator(context, name) {
  mPool.preallocate(sPreallocatedBuffers);
}

// Lets go of the pending buffer while mPool still exists. The member order has the same effect, as
// mPending is declared after mPool and so destroyed before it.
ADPFSensorRowFilterOperator::~ADPFSensorRowFilterOperator() { mPending.mBuffer.reset(); }

int32_t ADPFSensorRowFilterOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                           uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index >= sSupportedTypeCount) return DPFStatusTypeIndexPastEnd;
  type = getSupportedTypes()[index];
  return 0;
}

int32_t ADPFSensorRowFilterOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                            uint32_t& type) {
  type = 0;
  if (port != 0) return StatusInvalidArgument;
  if (index >= sSupportedTypeCount) return DPFStatusTypeIndexPastEnd;
  type = getSupportedTypes()[index];
  return 0;
}

// A type that is not accepted leaves both types as they were. Until one is set they are 0, and
// processInput then ignores its samples.
int32_t ADPFSensorRowFilterOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  const uint32_t* types = getSupportedTypes();
  if (std::find(types, types + sSupportedTypeCount, type) == types + sSupportedTypeCount)
    return DPFStatusTypeNotAccepted;
  mInputType = type;
  mOutputType = type;
  return 0;
}

int32_t ADPFSensorRowFilterOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

int32_t ADPFSensorRowFilterOperator::setOutputType(uint32_t port, uint32_t type) {
  return setInputType(port, type);
}

int32_t ADPFSensorRowFilterOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

// The acquire load pairs with the release store in getOutput: a thread that sees true also sees
// the emptied slot.
bool ADPFSensorRowFilterOperator::canInputAcceptData(uint32_t port) {
  return port == 0 && mCanAccept.load(std::memory_order_acquire);
}

bool ADPFSensorRowFilterOperator::hasOutputAvailable(uint32_t port) {
  return port == 0 && mHasOutput.load(std::memory_order_acquire);
}

// A wrong port, a null sample or a size that does not fit the set type is dropped without a
// report; the flags stay unchanged, so the filter goes on accepting.
void ADPFSensorRowFilterOperator::processInput(uint32_t port, const void* sample, uint32_t size) {
  if (port != 0 || sample == nullptr) return;
  if (mInputType == CDPFSensorProfileType::getDesc().mId) {
    if (size != sizeof(CDPFSensorProfileType)) return;
    const auto& profile = *static_cast<const CDPFSensorProfileType*>(sample);
    copyRowsHeader(profile, mPending.mFlags, mPending.mSequenceNumber, mPending.mProfileIndex);
    mPending.mXOrigin = profile.mXOrigin;
    (void)processBuffer(
        SSize2I{static_cast<int32_t>(profile.mWidth), static_cast<int32_t>(profile.mHeight)},
        profile.mBuffer);
  } else if (mInputType == CDPFSensorIntensityType::getDesc().mId ||
             mInputType == CDPFSensorLaserLineThicknessType::getDesc().mId) {
    // Both kinds have the rows' layout and size.
    if (size != sizeof(SDPFSensorRows)) return;
    const auto& rows = *static_cast<const SDPFSensorRows*>(sample);
    copyRowsHeader(rows, mPending.mFlags, mPending.mSequenceNumber, mPending.mProfileIndex);
    // Only profiles carry an origin, so it is cleared here rather than left over from an earlier
    // sample.
    mPending.mXOrigin = 0;
    (void)processBuffer(
        SSize2I{static_cast<int32_t>(rows.mWidth), static_cast<int32_t>(rows.mHeight)},
        rows.mBuffer);
  }
}

// An error status means that nothing was published. processInput ignores it, so the sample is
// dropped and the input stays open.
int32_t ADPFSensorRowFilterOperator::processBuffer(const SSize2I& size,
                                                   const CDPFSharedPtr<IDPFBuffer>& values) {
  mPending.mWidth = 0;
  mPending.mHeight = 0;
  if (size.mWidth <= 0 || size.mHeight <= 0) {
    // An empty sample passes, so that sequence ends go on.
    publish();
    return 0;
  }
  const auto width = static_cast<uint32_t>(size.mWidth);
  const auto height = static_cast<uint32_t>(size.mHeight);
  if (!values) return 0;
  if (!mEnabled) {
    mPending.mWidth = width;
    mPending.mHeight = height;
    mPending.mBuffer = values;
    publish();
    return 0;
  }
  const uint32_t outWidth = getOutputWidth(width);
  // Calculated in 64 bits, so that a large width times height is caught by the check below instead
  // of wrapping around.
  const uint64_t count = uint64_t{outWidth} * height;
  // Rows narrower than the sensor still get room for its full width: an output width of 1280, a
  // sensor width of 2048 and 10 rows allocate 40960 bytes, of which 25600 are used. With mMaxWidth
  // at 0 the output width alone decides.
  const uint64_t bytes =
      std::max<uint64_t>(outWidth, static_cast<uint32_t>(mMaxWidth)) * height * 2;
  if (bytes > UINT32_MAX) return DPFStatusInvalidArgument;
  uint8_t* inData = nullptr;
  uint32_t inMax = 0, inLength = 0;
  int32_t status = values->lock(inData, inMax, inLength);
  if (status < 0) return status;
  // A row the buffer does not hold is not read past its end.
  if (inLength < uint64_t{width} * height * 2) {
    (void)values->unlock();
    return DPFStatusInvalidArgument;
  }
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPool.allocate(static_cast<uint32_t>(bytes));
  uint8_t* outData = nullptr;
  uint32_t outMax = 0, outLength = 0;
  if (buffer->lock(outData, outMax, outLength) >= 0) {
    computeRows(reinterpret_cast<const uint16_t*>(inData), width, height,
                reinterpret_cast<uint16_t*>(outData));
    (void)buffer->unlock();
  }
  mPending.mBuffer = buffer;
  status = values->unlock();
  if (status < 0) return status;
  // The length covers only the computed values, not the larger allocation.
  status = buffer->setCurrentLength(static_cast<uint32_t>(count * 2));
  if (status < 0) return status;
  // Set only after the last check that can fail, so until then the slot keeps the size 0 by 0 from
  // the start of the method.
  mPending.mWidth = outWidth;
  mPending.mHeight = height;
  publish();
  return 0;
}

// Without a listener nothing is published and the input stays open.
void ADPFSensorRowFilterOperator::publish() {
  if (mEventListener == nullptr) return;
  // The input closes before the output shows. The other way round, a getOutput in between would
  // open the input, and this late store would close it again with no output left to reopen it.
  mCanAccept.store(false, std::memory_order_release);
  mHasOutput.store(true, std::memory_order_release);
  (void)mEventListener->onOutputAvailable(0, 1);
}

// A null destination discards the pending output. A wrong size returns before the slot is emptied,
// so the output can be fetched again with the right one.
int32_t ADPFSensorRowFilterOperator::getOutput(uint32_t port, void* destination, uint32_t size) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (!mHasOutput.load(std::memory_order_acquire)) return DPFStatusNoOutput;
  if (destination != nullptr) {
    if (mOutputType == CDPFSensorProfileType::getDesc().mId) {
      if (size != sizeof(CDPFSensorProfileType)) return DPFStatusInvalidArgument;
      // The destination is raw storage: the record is constructed in place and shares the buffer,
      // so the caller has to destroy it.
      auto* profile = new (destination) CDPFSensorProfileType();
      profile->mFlags = mPending.mFlags;
      profile->mSequenceNumber = mPending.mSequenceNumber;
      profile->mProfileIndex = mPending.mProfileIndex;
      profile->mXOrigin = mPending.mXOrigin;
      profile->mWidth = mPending.mWidth;
      profile->mHeight = mPending.mHeight;
      profile->mBuffer = mPending.mBuffer;
    } else if (mOutputType != 0) {
      if (size != sizeof(SDPFSensorRows)) return DPFStatusInvalidArgument;
      SDPFSensorRows* rows = nullptr;
      if (mOutputType == CDPFSensorIntensityType::getDesc().mId) {
        rows = new (destination) CDPFSensorIntensityType();
      } else {
        rows = new (destination) CDPFSensorLaserLineThicknessType();
      }
      rows->mFlags = mPending.mFlags;
      rows->mSequenceNumber = mPending.mSequenceNumber;
      rows->mProfileIndex = mPending.mProfileIndex;
      rows->mWidth = mPending.mWidth;
      rows->mHeight = mPending.mHeight;
      rows->mBuffer = mPending.mBuffer;
    }
  }
  // The slot is emptied before mCanAccept is set. If the input opened first, a new sample could be
  // written into the slot and then wiped here.
  mPending.mBuffer.reset();
  mPending.mFlags = 0;
  mPending.mSequenceNumber = 0;
  mPending.mProfileIndex = 0;
  mPending.mXOrigin = 0;
  mHasOutput.store(false, std::memory_order_release);
  mCanAccept.store(true, std::memory_order_release);
  return 0;
}

int32_t ADPFSensorRowFilterOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  mMaxWidth = 0;
  mCanAccept.store(true, std::memory_order_release);
  mHasOutput.store(false, std::memory_order_release);
  mPending.mFlags = 0;
  mPending.mSequenceNumber = 0;
  mPending.mProfileIndex = 0;
  mPending.mXOrigin = 0;
  // Read at each start, so a changed sensor width takes effect only after a restart.
  mMaxWidth = readDPFSensorMaxWidth(mSensor);
  return 0;
}

// Drops a buffer that was not fetched; the flags and header fields are reset by the next onStart.
int32_t ADPFSensorRowFilterOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  mPending.mBuffer.reset();
  return 0;
}

}  // namespace zq
