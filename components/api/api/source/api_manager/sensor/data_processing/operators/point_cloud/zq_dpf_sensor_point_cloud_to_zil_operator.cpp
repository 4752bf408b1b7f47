#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_point_cloud_to_zil_operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "api_manager/sensor/calibration/zq_api_sensor_pil_to_zil_converter.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/base/zq_status.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

namespace {

constexpr float sZilFloatEpsilon = 1.1920929e-7f;
enum EZilPort : uint32_t { PointCloudPort = 0, IntensityPort = 1, ThicknessPort = 2 };

// Wrap-aware order of (sequence number, profile index).
bool isEarlierRow(const uint32_t a[2], const uint32_t b[2]) {
  const auto sequence = static_cast<int32_t>(a[0] - b[0]);
  if (sequence != 0) return sequence < 0;
  return static_cast<int32_t>(a[1] - b[1]) < 0;
}

// Index: 2 × thickness + intensity.
using TZilRenderPartFn = void (*)(const SZilRowRaster&, uint32_t, const ZQ_3DPOINT*,
                                  const uint16_t*, uint32_t, const uint16_t*, uint32_t, uint16_t*,
                                  uint16_t*, uint16_t*, uint32_t, uint32_t);
constexpr TZilRenderPartFn sZilRenderPartFns[4] = {
    &renderZilRowPart<false, false>, &renderZilRowPart<true, false>, &renderZilRowPart<false, true>,
    &renderZilRowPart<true, true>};
using TZilMergeFn = void (*)(int32_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t*,
                             uint16_t*);
constexpr TZilMergeFn sZilMergeFns[4] = {
    &mergeZilRowPart<false, false>, &mergeZilRowPart<true, false>, &mergeZilRowPart<false, true>,
    &mergeZilRowPart<true, true>};

// The row word of mPartSpan.
constexpr uint64_t packSpan(uint32_t row, bool claimed, uint32_t next, uint32_t end) {
  return uint64_t{row} << 33 | uint64_t{claimed ? 1u : 0u} << 32 | uint64_t{next} << 16 | end;
}
constexpr uint32_t spanRow(uint64_t span) { return static_cast<uint32_t>(span >> 33); }
constexpr bool spanClaimed(uint64_t span) { return ((span >> 32) & 1) != 0; }
constexpr uint32_t spanFront(uint64_t span) { return static_cast<uint32_t>(span >> 16) & 0xFFFF; }
constexpr uint32_t spanEnd(uint64_t span) { return static_cast<uint32_t>(span) & 0xFFFF; }

inline void pauseCpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

const char* const CDPFSensorPointCloudToZILOperator::sOperatorName = "PointCloudToZILFilter";
const uint32_t CDPFSensorPointCloudToZILOperator::sInputPortsType[sPortCount] = {
    CDPFSensorPointCloudType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
    CDPFSensorLaserLineThicknessType::getDesc().mId};
const uint32_t CDPFSensorPointCloudToZILOperator::sInputPortsValueSize[sPortCount] = {
    sizeof(CDPFSensorPointCloudType), sizeof(CDPFSensorIntensityType),
    sizeof(CDPFSensorLaserLineThicknessType)};
const uint32_t CDPFSensorPointCloudToZILOperator::sOutputPortsType[sPortCount] = {
    CDPFSensorZMapType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
    CDPFSensorLaserLineThicknessType::getDesc().mId};

IDPFOperator* CDPFSensorPointCloudToZILOperator::create(IDPFContext* context) {
  return new CDPFSensorPointCloudToZILOperator(context);
}

CDPFSensorPointCloudToZILOperator::CDPFSensorPointCloudToZILOperator(IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  mInputs[PointCloudPort].mElementSize = sizeof(ZQ_3DPOINT);
  mInputs[IntensityPort].mElementSize = sizeof(uint16_t);
  mInputs[ThicknessPort].mElementSize = sizeof(uint16_t);
  mPartTask = std::make_unique<CPartTask>(*this, getContextWorkQueue(context));
}

CDPFSensorPointCloudToZILOperator::~CDPFSensorPointCloudToZILOperator() {
  for (SInputData& input : mInputs) drop(input);
  releaseOutputs();
}

int32_t CDPFSensorPointCloudToZILOperator::setGeometry(float lateralResolution,
                                                       float verticalResolution,
                                                       float lateralOrigin, uint32_t width,
                                                       float jump) {
  if (width > std::numeric_limits<uint32_t>::max() / 2 ||
      width > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return StatusInvalidArgument;
  }
  mLateralResolution = lateralResolution;
  mVerticalResolution = verticalResolution;
  mLateralOrigin = lateralOrigin;
  const double sy = 128.0 / lateralResolution;
  float(&t)[4][4] = mRaster.mTransform;
  std::memset(t, 0, sizeof(t));
  t[0][1] = static_cast<float>(sy);
  t[0][3] = static_cast<float>(-double{lateralOrigin} * sy);
  t[1][0] = 1.0f;
  t[2][2] = static_cast<float>(128.0 / verticalResolution);
  t[2][3] = sHeightOffset;
  t[3][3] = 1.0f;
  // The float product, rounded half away from zero; held to what 32 bits take.
  const float product = (128.0f / verticalResolution) * jump;
  const double steps = std::round(double{product});
  mRaster.mJumpSize =
      std::isnan(steps) ? 0 : static_cast<int32_t>(std::clamp(steps, -2147483647.0, 2147483647.0));
  mRaster.mWidth = static_cast<int32_t>(width);
  mRowBytes = width * 2;
  // Shared with a free worker only where there is one besides the node's.
  const CWorkQueue* queue = mPartTask->getWorkQueue();
  mSplitRows = queue != nullptr && queue->getWorkerCount() > 1;
  for (std::vector<uint16_t>& rows : mPartRows) rows.assign(mSplitRows ? width : 0, 0);
  return 0;
}

int32_t CDPFSensorPointCloudToZILOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                                 uint32_t& type) {
  type = 0;
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = sInputPortsType[port];
  return 0;
}

int32_t CDPFSensorPointCloudToZILOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                                  uint32_t& type) {
  type = 0;
  if (port >= sPortCount) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = sOutputPortsType[port];
  return 0;
}

int32_t CDPFSensorPointCloudToZILOperator::setInputType(uint32_t port, uint32_t type) {
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  if (type != sInputPortsType[port]) return DPFStatusTypeNotAccepted;
  mInputTypes[port] = type;
  return 0;
}

int32_t CDPFSensorPointCloudToZILOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  type = mInputTypes[port];
  return 0;
}

int32_t CDPFSensorPointCloudToZILOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  if (type != sOutputPortsType[port]) return DPFStatusTypeNotAccepted;
  mOutputTypes[port] = type;
  return 0;
}

int32_t CDPFSensorPointCloudToZILOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  type = mOutputTypes[port];
  return 0;
}

bool CDPFSensorPointCloudToZILOperator::canInputAcceptData(uint32_t port) {
  return port < sPortCount && !mInputs[port].mQueue.isFull();
}

bool CDPFSensorPointCloudToZILOperator::hasOutputAvailable(uint32_t port) {
  return port < sPortCount && (mOutputMask.load(std::memory_order_acquire) & (1u << port)) != 0;
}

bool CDPFSensorPointCloudToZILOperator::isPlaneOn(uint32_t port) const {
  if (port == IntensityPort) return getSwitch(EDPFSensorSwitch::IntensityOutput);
  if (port == ThicknessPort) return getSwitch(EDPFSensorSwitch::ThicknessOutput);
  return true;
}

void CDPFSensorPointCloudToZILOperator::processInput(uint32_t port, const void* sample,
                                                     uint32_t size) {
  if (sample == nullptr || port >= sPortCount || !getSwitch(EDPFSensorSwitch::Enabled) ||
      size != sInputPortsValueSize[port]) {
    return;
  }
  // A plane that is off is never drawn: its samples would only hold their buffers until the stop.
  if (!isPlaneOn(port)) return;
  // A full queue drops the sample; pairing by header keeps the other inputs in step.
  (void)mInputs[port].mQueue.push(*static_cast<const SDPFSensorRows*>(sample));
  tryProcessingInputs();
}

void CDPFSensorPointCloudToZILOperator::fetch(SInputData& input) {
  if (input.mCurrent) return;
  if (input.mQueue.isFull()) mQueueWasFull = true;
  if (!input.mQueue.pop(input.mSample)) return;
  input.mCurrent = true;
  input.mRowFlags = input.mSample.mFlags;
  input.mRowSequenceNumber = input.mSample.mSequenceNumber;
  input.mRowProfileIndex = input.mSample.mProfileIndex;
  input.mData = nullptr;
  input.mRowsLeft = input.mRowOffset = 0;
  const SDPFSensorRows& s = input.mSample;
  if (!s.mBuffer || s.mWidth == 0 || s.mHeight == 0) return;
  const uint64_t rowBytes = uint64_t{s.mWidth} * input.mElementSize;
  if (rowBytes > std::numeric_limits<uint32_t>::max()) return;
  uint8_t* data = nullptr;
  uint32_t maxLength = 0, length = 0;
  if (s.mBuffer->lock(data, maxLength, length) < 0) return;
  // Only whole rows are read: a buffer shorter than its rows ends the sample early, one without
  // a whole row is an empty sample.
  const uint64_t rows = std::min<uint64_t>(s.mHeight, length / rowBytes);
  if (rows == 0 || data == nullptr) {
    (void)s.mBuffer->unlock();
    return;
  }
  input.mData = data;
  input.mRowBytes = static_cast<uint32_t>(rowBytes);
  input.mRowsLeft = static_cast<uint32_t>(rows);
}

void CDPFSensorPointCloudToZILOperator::drop(SInputData& input) {
  if (input.mData != nullptr) (void)input.mSample.mBuffer->unlock();
  input.mData = nullptr;
  input.mRowsLeft = input.mRowOffset = input.mRowBytes = 0;
  input.mSample.mBuffer.reset();
  input.mRowSequenceNumber = input.mRowProfileIndex = 0xFFFFFFFFu;
  input.mCurrent = false;
}

void CDPFSensorPointCloudToZILOperator::advance(SInputData& input) {
  ++input.mRowProfileIndex;
  input.mRowOffset += input.mRowBytes;
  if (--input.mRowsLeft == 0) drop(input);
}

void CDPFSensorPointCloudToZILOperator::publish(uint32_t port) {
  mOutputMask.fetch_or(1u << port, std::memory_order_acq_rel);
  if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(port, 1);
}

void CDPFSensorPointCloudToZILOperator::publishEmpty(uint32_t port, const SInputData& input) {
  SOutputData& output = mOutputs[port];
  output.mFlags = input.mRowFlags;
  output.mSequenceNumber = input.mRowSequenceNumber;
  output.mProfileIndex = input.mRowProfileIndex;
  output.mWidth = output.mHeight = 0;
  output.mBuffer.reset();
  output.mData = nullptr;
  publish(port);
}

bool CDPFSensorPointCloudToZILOperator::pairInputs() {
  uint32_t keys[sPortCount][2];
  bool on[sPortCount];
  const uint32_t* latest = nullptr;
  for (uint32_t p = 0; p < sPortCount; ++p) {
    on[p] = isPlaneOn(p);
    keys[p][0] = mInputs[p].mRowSequenceNumber;
    keys[p][1] = mInputs[p].mRowProfileIndex;
    if (on[p] && (latest == nullptr || isEarlierRow(latest, keys[p]))) latest = keys[p];
  }
  bool paired = true;
  for (uint32_t p = 0; p < sPortCount; ++p) {
    if (!on[p] || !isEarlierRow(keys[p], latest)) continue;
    advance(mInputs[p]);
    paired = false;
  }
  return paired;
}

void CDPFSensorPointCloudToZILOperator::drawRow() {
  const bool intensity = isPlaneOn(IntensityPort), thickness = isPlaneOn(ThicknessPort);
  for (uint32_t p = 0; p < sPortCount; ++p) {
    if (!isPlaneOn(p)) continue;
    SOutputData& output = mOutputs[p];
    const SInputData& input = mInputs[p];
    output.mBuffer = mPool.allocate(mRowBytes);
    (void)output.mBuffer->setCurrentLength(mRowBytes);
    uint8_t* data = nullptr;
    uint32_t maxLength = 0, length = 0;
    (void)output.mBuffer->lock(data, maxLength, length);
    if (data != nullptr) std::memset(data, 0, maxLength);
    output.mData = reinterpret_cast<uint16_t*>(data);
    output.mFlags = input.mRowFlags;
    output.mSequenceNumber = input.mRowSequenceNumber;
    output.mProfileIndex = input.mRowProfileIndex;
    output.mWidth = static_cast<uint32_t>(mRaster.mWidth);
    output.mHeight = 1;
  }
  const SInputData& points = mInputs[PointCloudPort];
  const SInputData& intensities = mInputs[IntensityPort];
  const SInputData& thicknesses = mInputs[ThicknessPort];
  const uint32_t planes = (thickness ? 2 : 0) + (intensity ? 1 : 0);
  const uint32_t count = points.mSample.mWidth;
  const auto* pointRow = reinterpret_cast<const ZQ_3DPOINT*>(points.mData + points.mRowOffset);
  const uint16_t* intensityRow =
      intensity ? reinterpret_cast<const uint16_t*>(intensities.mData + intensities.mRowOffset)
                : nullptr;
  const uint32_t intensityCount = intensity ? intensities.mSample.mWidth : 0;
  const uint16_t* thicknessRow =
      thickness ? reinterpret_cast<const uint16_t*>(thicknesses.mData + thicknesses.mRowOffset)
                : nullptr;
  const uint32_t thicknessCount = thickness ? thicknesses.mSample.mWidth : 0;
  uint16_t* const z = mOutputs[PointCloudPort].mData;
  uint16_t* const zIntensity = mOutputs[IntensityPort].mData;
  uint16_t* const zThickness = mOutputs[ThicknessPort].mData;
  const bool rowsThere = z != nullptr && (!intensity || zIntensity != nullptr) &&
                         (!thickness || zThickness != nullptr);
  const uint32_t chunks = (count + sChunkPoints - 1) / sChunkPoints;
  const TZilRenderPartFn render = sZilRenderPartFns[planes];
  if (!mSplitRows || !rowsThere || chunks < 2 || chunks > 0xFFFF) {
    render(mRaster, count, pointRow, intensityRow, intensityCount, thicknessRow, thicknessCount, z,
           zIntensity, zThickness, 0, count);
  } else {
    mPart =
        SPart{planes, count, pointRow, intensityRow, intensityCount, thicknessRow, thicknessCount};
    // Never 0, which mPartDrawn holds before a first part.
    mPartRow = mPartRow == 0x7FFFFFFFu ? 1 : mPartRow + 1;
    const uint32_t row = mPartRow;
    uint64_t span = packSpan(row, false, 0, chunks);
    mPartSpan.store(span, std::memory_order_release);
    mPartTask->fire();
    // The chunks are drawn in order into the same rows: as the whole row would be.
    for (;;) {
      const uint32_t next = spanFront(span), end = spanEnd(span);
      if (next >= end) break;
      const uint64_t taken = packSpan(row, spanClaimed(span), next + 1, end);
      if (!mPartSpan.compare_exchange_weak(span, taken, std::memory_order_acq_rel)) continue;
      span = taken;
      render(mRaster, count, pointRow, intensityRow, intensityCount, thicknessRow, thicknessCount,
             z, zIntensity, zThickness, next * sChunkPoints,
             std::min(count, (next + 1) * sChunkPoints));
    }
    if (spanClaimed(span)) {
      for (uint32_t spins = 0; mPartDrawn.load(std::memory_order_acquire) != row; ++spins) {
        if (spins < 4096) {
          pauseCpu();
        } else {
          std::this_thread::yield();
        }
      }
      // Drawn later in the row: an equal pixel stays with the front's drawing.
      sZilMergeFns[planes](mRaster.mWidth, mPartRows[PointCloudPort].data(),
                           mPartRows[IntensityPort].data(), mPartRows[ThicknessPort].data(), z,
                           zIntensity, zThickness);
    }
  }
  for (uint32_t p = 0; p < sPortCount; ++p) {
    if (!isPlaneOn(p)) continue;
    advance(mInputs[p]);
    (void)mOutputs[p].mBuffer->unlock();
    mOutputs[p].mData = nullptr;
  }
  for (uint32_t p = 0; p < sPortCount; ++p)
    if (isPlaneOn(p)) publish(p);
}

void CDPFSensorPointCloudToZILOperator::drawPostedPart() {
  uint64_t span = mPartSpan.load(std::memory_order_acquire);
  uint32_t from = 0;
  for (;;) {
    const uint32_t next = spanFront(span), end = spanEnd(span);
    // Claimed already, or too little left to share.
    if (spanClaimed(span) || end < next + 2) return;
    from = next + (end - next) / 2;
    if (mPartSpan.compare_exchange_weak(span, packSpan(spanRow(span), true, next, from),
                                        std::memory_order_acq_rel))
      break;
  }
  const SPart& part = mPart;
  const bool intensity = (part.mPlanes & 1) != 0, thickness = (part.mPlanes & 2) != 0;
  sZilRenderPartFns[part.mPlanes](
      mRaster, part.mCount, part.mPoints, part.mIntensity, part.mIntensityCount, part.mThickness,
      part.mThicknessCount, mPartRows[PointCloudPort].data(),
      intensity ? mPartRows[IntensityPort].data() : nullptr,
      thickness ? mPartRows[ThicknessPort].data() : nullptr, from * sChunkPoints, part.mCount);
  mPartDrawn.store(spanRow(span), std::memory_order_release);
}

void CDPFSensorPointCloudToZILOperator::tryProcessingInputs() {
  // Rows announced from here may be taken at once, and a take may ask for more: one pass at a
  // time.
  if (mProcessing) return;
  mProcessing = true;
  // Bounded: every turn consumes a queued sample or a row, or ends.
  while (mOutputMask.load(std::memory_order_acquire) == 0) {
    bool waiting = false;
    for (uint32_t p = 0; p < sPortCount; ++p) {
      if (!isPlaneOn(p)) continue;
      fetch(mInputs[p]);
      waiting = waiting || !mInputs[p].mCurrent;
    }
    if (waiting) break;
    bool empty = false;
    for (uint32_t p = 0; p < sPortCount; ++p) {
      // An empty point cloud takes the other inputs' empty samples with it; an empty intensity
      // or thickness sample beside points passes alone and the points wait for the next one.
      if (!isPlaneOn(p) || mInputs[p].mData != nullptr) continue;
      publishEmpty(p, mInputs[p]);
      drop(mInputs[p]);
      empty = true;
    }
    if (empty || !pairInputs()) continue;
    drawRow();
  }
  mProcessing = false;
  if (mQueueWasFull) {
    mQueueWasFull = false;
    if (mEventListener != nullptr) mEventListener->onInputAcceptDataChanged();
  }
}

int32_t CDPFSensorPointCloudToZILOperator::getOutput(uint32_t port, void* destination,
                                                     uint32_t size) {
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  const uint32_t bit = 1u << port;
  if ((mOutputMask.load(std::memory_order_acquire) & bit) == 0) return DPFStatusNoOutput;
  SOutputData& output = mOutputs[port];
  if (destination != nullptr && size != 0) {
    if (port == PointCloudPort) {
      if (size != sizeof(CDPFSensorZMapType)) return DPFStatusInvalidArgument;
      auto* row = new (destination) CDPFSensorZMapType();
      row->mFlags = output.mFlags;
      row->mSequenceNumber = output.mSequenceNumber;
      row->mProfileIndex = output.mProfileIndex;
      row->mLateralResolution = mLateralResolution;
      row->mVerticalResolution = mVerticalResolution;
      row->mLateralOrigin = mLateralOrigin;
      row->mWidth = output.mWidth;
      row->mHeight = output.mHeight;
      row->mBuffer = output.mBuffer;
    } else {
      if (size != sInputPortsValueSize[port]) return DPFStatusInvalidArgument;
      SDPFSensorRows* row =
          port == IntensityPort
              ? static_cast<SDPFSensorRows*>(new (destination) CDPFSensorIntensityType())
              : new (destination) CDPFSensorLaserLineThicknessType();
      row->mFlags = output.mFlags;
      row->mSequenceNumber = output.mSequenceNumber;
      row->mProfileIndex = output.mProfileIndex;
      row->mWidth = output.mWidth;
      row->mHeight = output.mHeight;
      row->mBuffer = output.mBuffer;
    }
  }
  output.mBuffer.reset();
  // Rows that wait in the queues are drawn once the last published row is taken (as written
  // they waited for the next input, which a full queue never accepts).
  if ((mOutputMask.fetch_and(~bit, std::memory_order_acq_rel) & ~bit) == 0) tryProcessingInputs();
  return 0;
}

void CDPFSensorPointCloudToZILOperator::releaseOutputs() {
  for (SOutputData& output : mOutputs) {
    if (output.mData != nullptr) (void)output.mBuffer->unlock();
    output.mData = nullptr;
    output.mBuffer.reset();
  }
}

int32_t CDPFSensorPointCloudToZILOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  mOutputMask.store(0, std::memory_order_release);
  mMaxWidth = 0;
  mAppliedRegion = SRectI();
  mLateralOrigin = 0.0f;
  mLateralResolution = mVerticalResolution = 1.0f;
  mRaster = SZilRowRaster();
  for (int i = 0; i < 4; ++i) mRaster.mTransform[i][i] = 1.0f;
  mRowBytes = 0;
  mSplitRows = false;
  // Switched off it renders nothing: the calibration it would read need not be there.
  if (mSensor == nullptr || !getSwitch(EDPFSensorSwitch::Enabled)) return 0;
  const CApiSensorRoiComponent::SRect& applied = mSensor->getRoiComponent().mAppliedRoiBounds;
  mAppliedRegion = SRectI{applied.mX, applied.mY, applied.mWidth, applied.mHeight};
  int maxWidth = 0;
  EApiErrorCode result = mSensor->getRoiComponent().getMaxWidth(maxWidth);
  if (result < 0) return result;
  mMaxWidth = maxWidth;
  float lateral = 0.0f, vertical = 0.0f;
  result = mSensor->getZmapResolution(lateral, vertical);
  if (result < 0) return result;
  mLateralResolution = lateral;
  mVerticalResolution = vertical;
  if (lateral < sZilFloatEpsilon || vertical < sZilFloatEpsilon) return result;
  float jump = 0.0f;
  result = CApiSensorPilToZilConverter::getJumpSize(*mSensor, jump);
  if (result < 0) return result;
  unsigned width = 0;
  float heightRange = 0.0f, minimum = 0.0f, maximum = 0.0f;
  result = mSensor->getZmapDimensions(mAppliedRegion.mX, mAppliedRegion.mWidth, lateral, vertical,
                                      width, heightRange, minimum, maximum);
  if (result < 0) return result;
  const int32_t geometry = setGeometry(lateral, vertical, minimum, width, jump);
  if (geometry < 0 || mRowBytes == 0 || !getSwitch(EDPFSensorSwitch::Enabled)) return geometry;
  // A row of each plane for every profile in flight, and for the packets the packetizer builds
  // and hands over (packets of one row carry these rows): a host falling behind costs no
  // allocation.
  uint32_t planes = 0;
  for (uint32_t p = 0; p < sPortCount; ++p) planes += isPlaneOn(p) ? 1u : 0u;
  reserveBuffers(mPool, (getProfilesInFlight() + 3) * planes, mRowBytes);
  return geometry;
}

int32_t CDPFSensorPointCloudToZILOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  for (SInputData& input : mInputs) {
    drop(input);
    while (input.mQueue.pop()) {
    }
  }
  releaseOutputs();
  return 0;
}

}  // namespace zq
