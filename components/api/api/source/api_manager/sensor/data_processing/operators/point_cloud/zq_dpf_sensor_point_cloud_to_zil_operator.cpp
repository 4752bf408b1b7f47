/*
 * Resamples rows of 3D points into rows of 16-bit heights on a regular lateral grid, with matching
 * intensity and thickness rows when those planes are on. Queued samples are fetched, brought to
 * the same sequence number and profile index, and posted row by row into a ring of entries. Rows
 * are drawn on the node's task or, for a listener that takes outputs on its own task, by several
 * row tasks at once. Whatever order they finish in, a frontier passes them on in posting order,
 * and an entry is retired once its outputs are taken, which makes room for the next row. The
 * node's task posts and retires; claiming goes through atomics, and the mutex guards the finished
 * marks and the announcement count.
 */
#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_point_cloud_to_zil_operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "api_manager/sensor/calibration/zq_api_sensor_pil_to_zil_converter.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/base/zq_status.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

namespace {

// Resolutions below this are not used by onStart, as setGeometry divides by them.
constexpr float sZilFloatEpsilon = 1.1920929e-7f;
// The values serve as array indices and also as bit positions in the port masks of the ring
// entries.
enum EZilPort : uint32_t { PointCloudPort = 0, IntensityPort = 1, ThicknessPort = 2 };

// Wrap-aware order of (sequence number, profile index).
bool isEarlierRow(const uint32_t a[2], const uint32_t b[2]) {
  // The signed difference keeps the order across a wrap: 0xFFFFFFFF against 0 gives -1, so the
  // former is earlier. It holds while the two numbers are less than half the 32-bit range apart.
  const auto sequence = static_cast<int32_t>(a[0] - b[0]);
  if (sequence != 0) return sequence < 0;
  return static_cast<int32_t>(a[1] - b[1]) < 0;
}

// Index: 2 × thickness + intensity.
using TZilRenderFn = void (*)(const SZilRowRaster&, uint32_t, const ZQ_3DPOINT*, const uint16_t*,
                              uint32_t, const uint16_t*, uint32_t, uint16_t*, uint16_t*, uint16_t*);
// The first template argument stands for intensity, the second for thickness. The order must match
// the plane bits that postRow sets: 1 is intensity alone, 2 thickness alone.
constexpr TZilRenderFn sZilRenderFns[4] = {&renderZilRow<false, false>, &renderZilRow<true, false>,
                                           &renderZilRow<false, true>, &renderZilRow<true, true>};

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
  // Bytes of one column on each input; fetch multiplies them by the sample's width to get the row
  // size.
  mInputs[PointCloudPort].mElementSize = sizeof(ZQ_3DPOINT);
  mInputs[IntensityPort].mElementSize = sizeof(uint16_t);
  mInputs[ThicknessPort].mElementSize = sizeof(uint16_t);
  CWorkQueue* queue = getContextWorkQueue(context);
  if (queue == nullptr) queue = getPlatformWorkQueue();
  const unsigned workers = queue != nullptr ? queue->getWorkerCount() : 0;
  // With a single worker no row tasks are made, and the node's task draws each row itself.
  if (workers > 1) {
    mRowTaskCount = std::min<uint32_t>(workers, sMaxRowTasks);
    for (uint32_t t = 0; t < mRowTaskCount; ++t)
      mRowTasks[t] = std::make_unique<CRowTask>(*this, queue);
  }
}

// The tasks are stopped first, so that clearRows only has to finish off rows that nobody claimed.
// The inputs go last, which unlocks the samples still being read.
CDPFSensorPointCloudToZILOperator::~CDPFSensorPointCloudToZILOperator() {
  // No row is drawn from here on: what a stopped task claimed it has drawn.
  for (uint32_t t = 0; t < mRowTaskCount; ++t) mRowTasks[t]->stop();
  clearRows();
  for (SInputData& input : mInputs) drop(input);
}

// Sets the transform, the jump threshold and the row size for the rows drawn from now on. The
// outputs report the resolutions and origin held when they are taken, so no rows should be pending
// when these change.
int32_t CDPFSensorPointCloudToZILOperator::setGeometry(float lateralResolution,
                                                       float verticalResolution,
                                                       float lateralOrigin, uint32_t width,
                                                       float jump) {
  // Two bytes a column must fit the 32-bit row size, and the raster keeps the width as a signed
  // number. Nothing has been changed yet when this refuses.
  if (width > std::numeric_limits<uint32_t>::max() / 2 ||
      width > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return StatusInvalidArgument;
  }
  mLateralResolution = lateralResolution;
  mVerticalResolution = verticalResolution;
  mLateralOrigin = lateralOrigin;
  // One step of the lateral resolution spans 128 units. With a resolution of 0.5 and an origin of
  // -10 the scale is 256 and the shift 2560, so -10 lands on 0 and -9.5 on 128.
  const double sy = 128.0 / lateralResolution;
  float(&t)[4][4] = mRaster.mTransform;
  std::memset(t, 0, sizeof(t));
  t[0][1] = static_cast<float>(sy);
  // Multiplied in double and rounded to float once, which keeps the shift consistent with the
  // scale for origins far from zero.
  t[0][3] = static_cast<float>(-double{lateralOrigin} * sy);
  t[1][0] = 1.0f;
  t[2][2] = static_cast<float>(128.0 / verticalResolution);
  t[2][3] = sHeightOffset;
  t[3][3] = 1.0f;
  // The float product, rounded half away from zero; held to what 32 bits take.
  const float product = (128.0f / verticalResolution) * jump;
  const double steps = std::round(double{product});
  // NaN, as from a zero jump times an infinite scale, passes through clamp, and converting it to
  // an integer is undefined, so it is sorted out first. For a vertical resolution of 0.5 and a
  // jump of 0.3 the product of 76.8 becomes 77.
  mRaster.mJumpSize =
      std::isnan(steps) ? 0 : static_cast<int32_t>(std::clamp(steps, -2147483647.0, 2147483647.0));
  mRaster.mWidth = static_cast<int32_t>(width);
  mRowBytes = width * 2;
  // Drawn ahead only for a listener that takes the rows later, on its own task.
  mRowsAheadOn =
      mRowTaskCount > 1 && mEventListener != nullptr && mEventListener->takesOutputsOnItsOwnTask();
  // With a ring of one, the next row is posted only after the outputs of the one before have been
  // taken.
  mRingSize = mRowsAheadOn ? sRowsAhead : 1;
  return 0;
}

// Each port offers exactly one type, at index 0. The type is zeroed first, so a failing call
// leaves 0 in it.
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

// Accepts just the port's fixed type; a refusal keeps the type set before.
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
  // The acquire pairs with the count raised in complete, so whoever sees a positive count also
  // sees the frontier and the drawn entry behind it.
  return port < sPortCount && mDeliverable[port].load(std::memory_order_acquire) > 0;
}

// Points are always on. The switches are read afresh on each call and several steps of one pass
// ask again, so they must not change during a pass.
bool CDPFSensorPointCloudToZILOperator::isPlaneOn(uint32_t port) const {
  if (port == IntensityPort) return getSwitch(EDPFSensorSwitch::IntensityOutput);
  if (port == ThicknessPort) return getSwitch(EDPFSensorSwitch::ThicknessOutput);
  return true;
}

void CDPFSensorPointCloudToZILOperator::processInput(uint32_t port, const void* sample,
                                                     uint32_t size) {
  // The size is the only check that the sample has the port's type before it is read as rows.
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

// Makes the next queued sample the current one, unless a current one still has rows left. A
// current sample without data counts as empty, and tryProcessingInputs passes it on with its
// header alone.
void CDPFSensorPointCloudToZILOperator::fetch(SInputData& input) {
  if (input.mCurrent) return;
  // Noted before the pop makes room, so that the end of the pass can tell the listener that the
  // input accepts data again.
  if (input.mQueue.isFull()) mQueueWasFull = true;
  if (!input.mQueue.pop(input.mSample)) return;
  input.mCurrent = true;
  // The header is copied because advance counts the profile index up row by row while the sample
  // itself stays unchanged.
  input.mRowFlags = input.mSample.mFlags;
  input.mRowSequenceNumber = input.mSample.mSequenceNumber;
  input.mRowProfileIndex = input.mSample.mProfileIndex;
  input.mData = nullptr;
  input.mRowsLeft = input.mRowOffset = 0;
  const SDPFSensorRows& s = input.mSample;
  if (!s.mBuffer || s.mWidth == 0 || s.mHeight == 0) return;
  // Computed in 64 bits, as width times element size can exceed 32. An intensity width of 1000
  // gives 2000 bytes; a buffer of 5000 bytes then yields 2 rows even if the height says 4.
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
  // From here the buffer stays locked until drop; a non-null data pointer is the mark of that
  // lock.
  input.mData = data;
  input.mRowBytes = static_cast<uint32_t>(rowBytes);
  input.mRowsLeft = static_cast<uint32_t>(rows);
}

// Ends the current sample, with or without data. The unlock has to come before the reference is
// released, and clearing the pointer prevents a second unlock.
void CDPFSensorPointCloudToZILOperator::drop(SInputData& input) {
  if (input.mData != nullptr) (void)input.mSample.mBuffer->unlock();
  input.mData = nullptr;
  input.mRowsLeft = input.mRowOffset = input.mRowBytes = 0;
  input.mSample.mBuffer.reset();
  input.mRowSequenceNumber = input.mRowProfileIndex = 0xFFFFFFFFu;
  input.mCurrent = false;
}

// Moves on by one row, which is one profile: the index goes up and the sequence number stays. At
// least one row must be left, or the unsigned count would wrap.
void CDPFSensorPointCloudToZILOperator::advance(SInputData& input) {
  ++input.mRowProfileIndex;
  input.mRowOffset += input.mRowBytes;
  if (--input.mRowsLeft == 0) drop(input);
}

// Finds the latest row among the planes that are on and moves each plane behind it on by one row.
// Returns true only if nothing had to move. With points at profile 3 and intensity at 5, two calls
// skip points 3 and 4, and the third one pairs; skipped rows give no output.
bool CDPFSensorPointCloudToZILOperator::pairInputs() {
  uint32_t keys[sPortCount][2];
  bool on[sPortCount];
  const uint32_t* latest = nullptr;
  for (uint32_t p = 0; p < sPortCount; ++p) {
    on[p] = isPlaneOn(p);
    // Copied, because advance below changes the inputs' own numbers while the latest key is still
    // being compared.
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

// Passes empty samples through the same ring as drawn rows, so that they cannot overtake rows
// still being drawn. They have zero size and no buffer, need no drawing and are completed at once.
void CDPFSensorPointCloudToZILOperator::postEmpty(uint32_t ports) {
  const uint32_t index = mPosted.load(std::memory_order_relaxed);
  SRowEntry& row = entry(index);
  row.mPorts = row.mUntaken = ports;
  for (uint32_t p = 0; p < sPortCount; ++p) {
    if ((ports & (1u << p)) == 0) continue;
    SOutputData& output = row.mOutputs[p];
    output.mFlags = mInputs[p].mRowFlags;
    output.mSequenceNumber = mInputs[p].mRowSequenceNumber;
    output.mProfileIndex = mInputs[p].mRowProfileIndex;
    output.mWidth = output.mHeight = 0;
    output.mBuffer.reset();
    output.mData = nullptr;
  }
  // Published before complete, which moves the frontier no further than the posted count.
  mPosted.store(index + 1, std::memory_order_release);
  complete(index, true);
}

// Fills a ring entry with all that drawing needs, so that a row task never has to look at the
// inputs. The inputs must be paired and have data, and the ring must have room.
void CDPFSensorPointCloudToZILOperator::postRow() {
  const bool intensity = isPlaneOn(IntensityPort), thickness = isPlaneOn(ThicknessPort);
  const uint32_t index = mPosted.load(std::memory_order_relaxed);
  SRowEntry& row = entry(index);
  row.mPorts = 0;
  for (uint32_t p = 0; p < sPortCount; ++p) {
    if (!isPlaneOn(p)) continue;
    row.mPorts |= 1u << p;
    SOutputData& output = row.mOutputs[p];
    const SInputData& input = mInputs[p];
    // The output buffer is locked here and unlocked by drawEntry once the row is in it, or by
    // clearRows if it is never drawn.
    output.mBuffer = mPool.allocate(mRowBytes);
    (void)output.mBuffer->setCurrentLength(mRowBytes);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    (void)output.mBuffer->lock(data, output.mCapacity, length);
    output.mData = reinterpret_cast<uint16_t*>(data);
    output.mFlags = input.mRowFlags;
    output.mSequenceNumber = input.mRowSequenceNumber;
    output.mProfileIndex = input.mRowProfileIndex;
    output.mWidth = static_cast<uint32_t>(mRaster.mWidth);
    output.mHeight = 1;
    // The sample's rows stay readable while the entry holds its buffer, past the input's turn.
    row.mHeld[p] = input.mSample.mBuffer;
  }
  row.mUntaken = row.mPorts;
  // Index into the table of render functions: with both planes on it is 3.
  row.mPlanes = (thickness ? 2 : 0) + (intensity ? 1 : 0);
  const SInputData& points = mInputs[PointCloudPort];
  const SInputData& intensities = mInputs[IntensityPort];
  const SInputData& thicknesses = mInputs[ThicknessPort];
  row.mCount = points.mSample.mWidth;
  // The row pointers must be taken before the inputs advance below, which moves the offset and
  // drops a sample after its last row.
  row.mPoints = reinterpret_cast<const ZQ_3DPOINT*>(points.mData + points.mRowOffset);
  row.mIntensity =
      intensity ? reinterpret_cast<const uint16_t*>(intensities.mData + intensities.mRowOffset)
                : nullptr;
  row.mIntensityCount = intensity ? intensities.mSample.mWidth : 0;
  row.mThickness =
      thickness ? reinterpret_cast<const uint16_t*>(thicknesses.mData + thicknesses.mRowOffset)
                : nullptr;
  row.mThicknessCount = thickness ? thicknesses.mSample.mWidth : 0;
  for (uint32_t p = 0; p < sPortCount; ++p)
    if (isPlaneOn(p)) advance(mInputs[p]);
  mPosted.store(index + 1, std::memory_order_release);
  const uint32_t draw = mDrawPosted.load(std::memory_order_relaxed);
  // Drawing has a queue of its own because empty entries occupy the ring but are not drawn: with
  // rows in entries 5 and 7 and an empty one in 6, it receives 5 and 7.
  mDrawQueue[draw % sRowsAhead] = index;
  // The release makes the cell and the filled entry visible to the task that claims the row.
  mDrawPosted.store(draw + 1, std::memory_order_release);
  if (!mRowsAheadOn) {
    (void)drawClaimedRows();
    return;
  }
  // Tasks are woken in turn, but a task is not bound to a row: it draws the next one that is
  // unclaimed.
  mRowTasks[mNextRowTask]->fire();
  mNextRowTask = mNextRowTask + 1 == mRowTaskCount ? 0 : mNextRowTask + 1;
}

// Runs on the node's task and on row tasks alike. With one set it stops after a single row and
// says whether more are waiting; otherwise it draws until none is left and says whether it drew
// any.
bool CDPFSensorPointCloudToZILOperator::drawClaimedRows(bool one) {
  bool drew = false;
  uint32_t claimed = mDrawClaimed.load(std::memory_order_acquire);
  // Bounded: every turn claims a row of the ring or ends.
  while (claimed != mDrawPosted.load(std::memory_order_acquire)) {
    // The exchange makes sure that a row has one owner. On failure it loads the current count into
    // claimed, and the loop tests again whether a row is left.
    if (!mDrawClaimed.compare_exchange_weak(claimed, claimed + 1, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
      continue;
    // The queue's cell stays until its row is done: the node's task reuses it only then.
    const uint32_t index = mDrawQueue[claimed % sRowsAhead];
    drawEntry(entry(index));
    complete(index, true);
    drew = true;
    claimed = mDrawClaimed.load(std::memory_order_acquire);
    if (one) return claimed != mDrawPosted.load(std::memory_order_acquire);
  }
  return drew;
}

// Called by the one claimer of the row, without the mutex, so several rows can be drawn at the
// same time.
void CDPFSensorPointCloudToZILOperator::drawEntry(SRowEntry& row) {
  for (uint32_t p = 0; p < sPortCount; ++p) {
    SOutputData& output = row.mOutputs[p];
    // Pooled buffers may hold an earlier row, so they are cleared over their whole capacity;
    // columns that get no point then read as 0.
    if ((row.mPorts & (1u << p)) != 0 && output.mData != nullptr)
      std::memset(output.mData, 0, output.mCapacity);
  }
  uint16_t* const z = row.mOutputs[PointCloudPort].mData;
  uint16_t* const zIntensity = (row.mPlanes & 1) != 0 ? row.mOutputs[IntensityPort].mData : nullptr;
  uint16_t* const zThickness = (row.mPlanes & 2) != 0 ? row.mOutputs[ThicknessPort].mData : nullptr;
  sZilRenderFns[row.mPlanes](mRaster, row.mCount, row.mPoints, row.mIntensity, row.mIntensityCount,
                             row.mThickness, row.mThicknessCount, z, zIntensity, zThickness);
  for (uint32_t p = 0; p < sPortCount; ++p) {
    SOutputData& output = row.mOutputs[p];
    if ((row.mPorts & (1u << p)) == 0 || output.mData == nullptr) continue;
    (void)output.mBuffer->unlock();
    // Tells clearRows that this buffer is already unlocked.
    output.mData = nullptr;
  }
}

// Marks an entry as finished and moves the frontier over the unbroken run of finished ones. With
// the frontier at 5 and 8 posted, finishing 6 and 7 moves nothing; finishing 5 then passes all
// three on at once. Without announce the counts still rise, but the listener is not called.
void CDPFSensorPointCloudToZILOperator::complete(uint32_t index, bool announce) {
  uint32_t passed[sPortCount] = {};
  bool any = false;
  {
    CMutexGuard<CMutex> guard(mRowsMutex);
    mDone[index % sRowsAhead] = true;
    uint32_t frontier = mFrontier.load(std::memory_order_relaxed);
    const uint32_t posted = mPosted.load(std::memory_order_acquire);
    while (frontier != posted && mDone[frontier % sRowsAhead]) {
      // Cleared in passing, so that the cell is ready for the entry that reuses it.
      mDone[frontier % sRowsAhead] = false;
      const uint32_t ports = entry(frontier).mPorts;
      for (uint32_t p = 0; p < sPortCount; ++p) passed[p] += (ports >> p) & 1u;
      ++frontier;
    }
    // The frontier before the counts: a take that sees a count finds the entry behind it.
    mFrontier.store(frontier, std::memory_order_release);
    for (uint32_t p = 0; p < sPortCount; ++p) {
      if (passed[p] == 0) continue;
      mDeliverable[p].fetch_add(static_cast<int32_t>(passed[p]), std::memory_order_acq_rel);
      any = true;
    }
    any = any && announce && mEventListener != nullptr;
    if (any) {
      // Counted under the lock, so that clearRows waits for the listener calls below as well as
      // for the drawing.
      ++mAnnouncing;
    } else if (mRowsWaiter) {
      mRowsIdle.broadcast();
    }
  }
  // The listener is called without the mutex, because it may take the output at once and thereby
  // post and complete further rows, which lock it again.
  if (!any) return;
  // Port by port: each port's outputs are taken in entry order, whoever announces them.
  for (uint32_t p = 0; p < sPortCount; ++p)
    if (passed[p] != 0) (void)mEventListener->onOutputAvailable(p, passed[p]);
  CMutexGuard<CMutex> guard(mRowsMutex);
  --mAnnouncing;
  if (mRowsWaiter) mRowsIdle.broadcast();
}

// Turns queued samples into posted rows until an input runs out or the ring is full. Runs on each
// new input and again whenever getOutput retires an entry.
void CDPFSensorPointCloudToZILOperator::tryProcessingInputs() {
  // Rows announced from here may be taken at once, and a take may ask for more: one pass at a
  // time.
  if (mProcessing) return;
  mProcessing = true;
  // Bounded: every turn consumes a queued sample or a row, or ends.
  while (mPosted.load(std::memory_order_relaxed) - mRetired < mRingSize) {
    // A row needs a current sample on each plane that is on; if one is missing, the others keep
    // theirs until the next input.
    bool waiting = false;
    for (uint32_t p = 0; p < sPortCount; ++p) {
      if (!isPlaneOn(p)) continue;
      fetch(mInputs[p]);
      waiting = waiting || !mInputs[p].mCurrent;
    }
    if (waiting) break;
    // An empty point cloud takes the other inputs' empty samples with it; an empty intensity
    // or thickness sample beside points passes alone and the points wait for the next one.
    uint32_t empty = 0;
    for (uint32_t p = 0; p < sPortCount; ++p)
      if (isPlaneOn(p) && mInputs[p].mData == nullptr) empty |= 1u << p;
    if (empty != 0) {
      // Must come before the drop, which overwrites the sequence number and profile index that the
      // empty output carries.
      postEmpty(empty);
      for (uint32_t p = 0; p < sPortCount; ++p)
        if ((empty & (1u << p)) != 0) drop(mInputs[p]);
      continue;
    }
    // Another turn is needed even after a small step, since the advance may have used up a sample
    // and the next one has to be fetched.
    if (!pairInputs()) continue;
    postRow();
  }
  mProcessing = false;
  // Announced once after the pass, with the processing flag already cleared, so that a listener
  // delivering a sample right away starts a new pass.
  if (mQueueWasFull) {
    mQueueWasFull = false;
    if (mEventListener != nullptr) mEventListener->onInputAcceptDataChanged();
  }
}

// Takes the port's next output in posting order. A null destination or a size of zero discards it;
// a wrong size is refused before anything changes, so the output stays available.
int32_t CDPFSensorPointCloudToZILOperator::getOutput(uint32_t port, void* destination,
                                                     uint32_t size) {
  if (port >= sPortCount) return DPFStatusNoSuchPort;
  if (mDeliverable[port].load(std::memory_order_acquire) <= 0) return DPFStatusNoOutput;
  const uint32_t bit = 1u << port;
  const uint32_t frontier = mFrontier.load(std::memory_order_acquire);
  // Every entry before the retired ones was taken, those without this port's output too.
  uint32_t position = mReadPosition[port];
  // A port that was not part of the last entries falls behind: with its position at 4 and 6
  // entries retired, the search starts at 6. The signed difference keeps this right across a wrap.
  if (static_cast<int32_t>(position - mRetired) < 0) position = mRetired;
  while (position != frontier && (entry(position).mPorts & bit) == 0) ++position;
  if (position == frontier) return DPFStatusNoOutput;
  SRowEntry& row = entry(position);
  SOutputData& output = row.mOutputs[port];
  if (destination != nullptr && size != 0) {
    if (port == PointCloudPort) {
      if (size != sizeof(CDPFSensorZMapType)) return DPFStatusInvalidArgument;
      auto* out = new (destination) CDPFSensorZMapType();
      out->mFlags = output.mFlags;
      out->mSequenceNumber = output.mSequenceNumber;
      out->mProfileIndex = output.mProfileIndex;
      out->mLateralResolution = mLateralResolution;
      out->mVerticalResolution = mVerticalResolution;
      out->mLateralOrigin = mLateralOrigin;
      out->mWidth = output.mWidth;
      out->mHeight = output.mHeight;
      out->mBuffer = output.mBuffer;
    } else {
      // These two planes leave with the same types they came in, so the input sizes apply.
      if (size != sInputPortsValueSize[port]) return DPFStatusInvalidArgument;
      SDPFSensorRows* out =
          port == IntensityPort
              ? static_cast<SDPFSensorRows*>(new (destination) CDPFSensorIntensityType())
              : new (destination) CDPFSensorLaserLineThicknessType();
      out->mFlags = output.mFlags;
      out->mSequenceNumber = output.mSequenceNumber;
      out->mProfileIndex = output.mProfileIndex;
      out->mWidth = output.mWidth;
      out->mHeight = output.mHeight;
      out->mBuffer = output.mBuffer;
    }
  }
  // The entry gives up its reference, so the buffer can return to the pool once the receiver has
  // finished with it.
  output.mBuffer.reset();
  row.mUntaken &= ~bit;
  mReadPosition[port] = position + 1;
  (void)mDeliverable[port].fetch_sub(1, std::memory_order_acq_rel);
  bool retired = false;
  // Entries retire strictly in order: one still waiting for its thickness to be taken holds back
  // later ones that are done. Retiring releases the input buffers kept for the drawing.
  while (mRetired != frontier && entry(mRetired).mUntaken == 0) {
    for (CDPFSharedPtr<IDPFBuffer>& held : entry(mRetired).mHeld) held.reset();
    ++mRetired;
    retired = true;
  }
  // Rows that wait in the queues are posted once the ring has room again (as written they
  // waited for the next input, which a full queue never accepts).
  if (retired) tryProcessingInputs();
  return 0;
}

// Empties the ring and sets its counters back to zero. It waits for announcements under way to
// return, so calling it from inside the listener's onOutputAvailable would wait for itself.
void CDPFSensorPointCloudToZILOperator::clearRows() {
  // Rows nobody claimed yet are claimed here and never drawn.
  const uint32_t posted = mPosted.load(std::memory_order_relaxed);
  const uint32_t drawPosted = mDrawPosted.load(std::memory_order_relaxed);
  uint32_t claimed = mDrawClaimed.load(std::memory_order_acquire);
  while (claimed != drawPosted) {
    if (!mDrawClaimed.compare_exchange_weak(claimed, claimed + 1, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
      continue;
    // Completed without being drawn or announced, so that the frontier can reach the posted count
    // awaited below.
    complete(mDrawQueue[claimed % sRowsAhead], false);
    claimed = mDrawClaimed.load(std::memory_order_acquire);
  }
  {
    CMutexGuard<CMutex> guard(mRowsMutex);
    // Asks complete to signal the condition; the waiting conditions are checked again after each
    // wake-up.
    mRowsWaiter = true;
    // Bounded by the drawing of the rows claimed elsewhere and their announcements.
    while (mFrontier.load(std::memory_order_acquire) != posted || mAnnouncing != 0)
      (void)mRowsIdle.wait(guard, CTimespan(0, 100000000));
    mRowsWaiter = false;
    for (bool& done : mDone) done = false;
  }
  for (SRowEntry& row : mRows) {
    for (SOutputData& output : row.mOutputs) {
      // Entries that were claimed above without being drawn still have their output buffers
      // locked.
      if (output.mData != nullptr) (void)output.mBuffer->unlock();
      output.mData = nullptr;
      output.mBuffer.reset();
    }
    for (CDPFSharedPtr<IDPFBuffer>& held : row.mHeld) held.reset();
    row.mPorts = row.mUntaken = 0;
  }
  // No row is in work any more, so relaxed stores are enough. The counters go back together,
  // because they are compared with one another.
  mPosted.store(0, std::memory_order_relaxed);
  mDrawPosted.store(0, std::memory_order_relaxed);
  mDrawClaimed.store(0, std::memory_order_relaxed);
  mFrontier.store(0, std::memory_order_relaxed);
  mRetired = 0;
  for (uint32_t p = 0; p < sPortCount; ++p) {
    mReadPosition[p] = 0;
    mDeliverable[p].store(0, std::memory_order_release);
  }
}

// Starts from an empty ring and neutral geometry, then reads region, resolution, jump size and
// grid from the sensor. An early return leaves no geometry of the previous run behind.
int32_t CDPFSensorPointCloudToZILOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  clearRows();
  mMaxWidth = 0;
  mAppliedRegion = SRectI();
  mLateralOrigin = 0.0f;
  mLateralResolution = mVerticalResolution = 1.0f;
  mRaster = SZilRowRaster();
  for (int i = 0; i < 4; ++i) mRaster.mTransform[i][i] = 1.0f;
  mRowBytes = 0;
  mRowsAheadOn = false;
  mRingSize = 1;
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
  // Not reported as an error: the result is not negative here, and the start ends without a
  // geometry.
  if (lateral < sZilFloatEpsilon || vertical < sZilFloatEpsilon) return result;
  float jump = 0.0f;
  result = CApiSensorPilToZilConverter::getJumpSize(*mSensor, jump);
  if (result < 0) return result;
  unsigned width = 0;
  float heightRange = 0.0f, minimum = 0.0f, maximum = 0.0f;
  // The grid's lower bound becomes the lateral origin of the output, and its width the number of
  // columns in a row.
  result = mSensor->getZmapDimensions(mAppliedRegion.mX, mAppliedRegion.mWidth, lateral, vertical,
                                      width, heightRange, minimum, maximum);
  if (result < 0) return result;
  const int32_t geometry = setGeometry(lateral, vertical, minimum, width, jump);
  if (geometry < 0 || mRowBytes == 0 || !getSwitch(EDPFSensorSwitch::Enabled)) return geometry;
  // A row of each plane for every profile in flight, for the packets the packetizer builds and
  // hands over (packets of one row carry these rows) and for the ring: a host falling behind
  // costs no allocation.
  uint32_t planes = 0;
  for (uint32_t p = 0; p < sPortCount; ++p) planes += isPlaneOn(p) ? 1u : 0u;
  // With 8 profiles in flight, a ring of 1 and three planes this reserves (8 + 3 + 1) * 3 = 36 row
  // buffers. It has to follow setGeometry, which decides the ring size and the row size.
  reserveBuffers(mPool, (getProfilesInFlight() + 3 + mRingSize) * planes, mRowBytes);
  return geometry;
}

// Releases the current and queued samples, then the ring. Dropping the inputs first is possible
// while a row task is still drawing, because the ring entry holds its own references to the input
// buffers until clearRows has waited for it.
int32_t CDPFSensorPointCloudToZILOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  for (SInputData& input : mInputs) {
    drop(input);
    while (input.mQueue.pop()) {
    }
  }
  clearRows();
  return 0;
}

}  // namespace zq
