/*
 * Gathers rows from several inputs into one packet until the enabled components hold the same
 * target number of rows. processInput keeps one pending sample per component and routes it as data
 * or as an event, which closes the packet. Once mCompleteMask equals mExpectedMask the packet is
 * published; getOutput builds it, clears the planes and resumes samples left pending. The timer
 * does not touch the planes: it claims a passed deadline through the atomic mDeadline and
 * announces output, and getOutput then closes the packet on the node's task.
 */
#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_packetizer_operator_base.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/log/zq_log.h"

namespace zq {

ADPFSensorPacketizerOperatorBase::CTimeoutTask::CTimeoutTask(
    ADPFSensorPacketizerOperatorBase& owner)
    : AEventTask(ADPFSensorOperator::getContextWorkQueue(owner.getContext()), "PacketTimeoutTask"),
      mOwner(owner) {}

// Reads the shared deadline when asked, so one task object serves packet after packet. A value
// that is not positive gives a default timestamp.
void ADPFSensorPacketizerOperatorBase::CTimeoutTask::getStartTimestamp(
    CTimestamp& timestamp) const {
  const int64_t deadline = mOwner.mDeadline.load(std::memory_order_acquire);
  timestamp = deadline > 0 ? fromNanoseconds(deadline) : CTimestamp();
}

// A single signed 64-bit count lets the deadline live in one atomic: 2 s and 500 ns become
// 2000000500, and fromNanoseconds splits it back.
int64_t ADPFSensorPacketizerOperatorBase::toNanoseconds(const CTimestamp& timestamp) {
  return static_cast<int64_t>(timestamp.mSeconds) * 1000000000LL + timestamp.mNanoseconds;
}

CTimestamp ADPFSensorPacketizerOperatorBase::fromNanoseconds(int64_t nanoseconds) {
  return CTimestamp(static_cast<time_t>(nanoseconds / 1000000000LL),
                    static_cast<int32_t>(nanoseconds % 1000000000LL));
}

ADPFSensorPacketizerOperatorBase::ADPFSensorPacketizerOperatorBase(
    IDPFContext* context, const char* name, uint32_t componentCount, const uint32_t* inputTypes,
    uint32_t outputType, const IClock* clock)
    : ADPFSensorOperator(context, name),
      mClock(clock != nullptr ? *clock : getPlatformClock()),
      mAcceptedInputTypes(inputTypes),
      mAcceptedOutputType(outputType),
      mInputTypes(componentCount, 0),
      mComponents(componentCount) {
  // With a caller's clock there is no timer task; a time-out is then noticed solely by the clock
  // check in continueWithData, when further rows arrive.
  if (clock == nullptr) mTimeoutTask = std::make_unique<CTimeoutTask>(*this);
}

ADPFSensorPacketizerOperatorBase::~ADPFSensorPacketizerOperatorBase() { shutDown(); }

// The timer stops first because its run uses this object. Reached from the derived destructor and
// again from this base's, so it has to bear a second call.
void ADPFSensorPacketizerOperatorBase::shutDown() {
  if (mTimeoutTask) mTimeoutTask->stop();
  resetBuffers();
}

void ADPFSensorPacketizerOperatorBase::initializeComponentData(uint32_t index,
                                                               uint32_t elementSize) {
  mComponents[index].mIndex = index;
  mComponents[index].mElementSize = elementSize;
}

// Each port offers exactly one type, at index 0; type is zeroed first so that an error return does
// not leave the caller an old value.
int32_t ADPFSensorPacketizerOperatorBase::getInputAvailableType(uint32_t port, uint32_t index,
                                                                uint32_t& type) {
  type = 0;
  if (port >= mComponents.size()) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = mAcceptedInputTypes[port];
  return 0;
}

int32_t ADPFSensorPacketizerOperatorBase::getOutputAvailableType(uint32_t port, uint32_t index,
                                                                 uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = mAcceptedOutputType;
  return 0;
}

// mInputTypes starts at zero and changes only on a match, so getInputType reports 0 until a type
// is set, and a refused type leaves the earlier choice in place.
int32_t ADPFSensorPacketizerOperatorBase::setInputType(uint32_t port, uint32_t type) {
  if (port >= mComponents.size()) return DPFStatusNoSuchPort;
  if (type != mAcceptedInputTypes[port]) return DPFStatusTypeNotAccepted;
  mInputTypes[port] = type;
  return 0;
}

int32_t ADPFSensorPacketizerOperatorBase::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= mComponents.size()) return DPFStatusNoSuchPort;
  type = mInputTypes[port];
  return 0;
}

int32_t ADPFSensorPacketizerOperatorBase::setOutputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != mAcceptedOutputType) return DPFStatusTypeNotAccepted;
  mOutputType = type;
  return 0;
}

int32_t ADPFSensorPacketizerOperatorBase::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

// An unread packet blocks every port whatever its own mAccepting says, because mOutput still holds
// that packet's planes.
bool ADPFSensorPacketizerOperatorBase::canInputAcceptData(uint32_t port) {
  if (port >= mComponents.size() || mOutputAvailable.load(std::memory_order_acquire)) return false;
  return mComponents[port].mAccepting.load(std::memory_order_acquire);
}

bool ADPFSensorPacketizerOperatorBase::hasOutputAvailable(uint32_t port) {
  return port == 0 && mOutputAvailable.load(std::memory_order_acquire);
}

// sNoSettings tells a missing sensor from a failed read: onStart reports success for the first,
// with the packet size left at zero, and passes the error on for the second.
int32_t ADPFSensorPacketizerOperatorBase::readSettings(SSettings& settings) {
  if (mSensor == nullptr) return sNoSettings;
  EApiErrorCode result = mSensor->getPacketSize(settings.mPacketSize);
  if (result >= 0) result = mSensor->getPacketTimeOut(settings.mPacketTimeOut);
  int width = 0;
  int height = 0;
  if (result >= 0) result = mSensor->getSensorMaxDimensions(width, height);
  if (result < 0) return result;
  // A negative width becomes 0 instead of wrapping to a huge unsigned value that would size the
  // buffers.
  settings.mMaxWidth = width > 0 ? static_cast<uint32_t>(width) : 0;
  return 0;
}

// Reserves enough buffers for the profiles in flight plus three, within a byte budget but at least
// two. With 1000 profiles in flight and 200 per packet, 1000 / 200 + 3 = 8 are wanted. The zero
// check on capacity and the max with 1 keep both divisions defined.
void ADPFSensorPacketizerOperatorBase::reservePacketBuffers(
    CDPFRefObjectPool<CDPFSimpleBuffer>& pool, uint32_t capacity) const {
  if (capacity == 0) return;
  const uint64_t packets = getProfilesInFlight() / std::max<uint64_t>(mPacketSize, 1) + 3;
  const uint64_t fit = sReservedBytesPerComponent / capacity;
  reserveBuffers(pool, static_cast<uint32_t>(std::max<uint64_t>(2, std::min(packets, fit))),
                 capacity);
}

// Clears the last run's state before reading settings, so that an early return leaves no old masks
// or deadline behind.
int32_t ADPFSensorPacketizerOperatorBase::onStart() {
  (void)ADPFSensorOperator::onStart();
  mOutputAvailable.store(false);
  mExpectedMask = 0;
  mPacketSize = 0;
  mPacketTimeOut = 0;
  mTimeOut = CTimespan();
  mMaxWidth = 0;
  mTargetRows = 0;
  mCompleteMask = 0;
  mEventMask = 0;
  mInputsSinceClockRead = 0;
  mEnabledCount = 0;
  mDeadline.store(0, std::memory_order_seq_cst);
  mClaimPending = false;
  SSettings settings;
  const int32_t result = readSettings(settings);
  if (result != 0) return result == sNoSettings ? 0 : result;
  mPacketSize = settings.mPacketSize;
  mPacketTimeOut = settings.mPacketTimeOut;
  mTimeOut = CTimespan::fromMilliseconds(mPacketTimeOut);
  // The first packet's time-out counts from here, not from its first row.
  mPacketTimeBase = mClock.getTimestamp();
  mMaxWidth = settings.mMaxWidth;
  // Has to follow the packet size and maximum width, from which the pools are sized.
  prepareBufferPools();
  if (!getSwitch(EDPFSensorSwitch::Enabled)) return 0;
  for (SComponentData& component : mComponents) {
    component.mEnabled = isComponentSwitchedOn(component.mIndex);
    // A component whose plane is off takes its input's samples and drops them (processInput):
    // refused, they would stay with their producer, which stops once it holds its fill of them
    // (point clouds alone stopped so after 1000 profiles, held for the profile input).
    component.mAccepting.store(true, std::memory_order_release);
    if (component.mEnabled) {
      // Components 0 and 2 switched on give mask 5 and a count of 2; the packet is complete when
      // mCompleteMask reaches the same value.
      mExpectedMask |= 1u << component.mIndex;
      ++mEnabledCount;
    }
  }
  openBuildingPacket();
  return 0;
}

int32_t ADPFSensorPacketizerOperatorBase::onStop() {
  (void)ADPFSensorOperator::onStop();
  resetBuffers();
  mOutputAvailable.store(false);
  // A timer run that comes after this finds no deadline and returns without announcing anything.
  mDeadline.store(0, std::memory_order_seq_cst);
  mClaimPending = false;
  return 0;
}

// A non-null mData marks a buffer as locked, so unlock is called just for those. Spent and pending
// input go too, leaving every component ready to accept.
void ADPFSensorPacketizerOperatorBase::resetBuffers() {
  for (SComponentData& component : mComponents) {
    if (component.mInput.mData != nullptr) (void)component.mInput.mBuffer->unlock();
    if (component.mOutput.mData != nullptr) (void)component.mOutput.mBuffer->unlock();
    component.mInput = SElementData();
    component.mOutput = SElementData();
    component.mSpentInput.reset();
    component.mPendingInput = PendingNone;
    component.mAccepting.store(true, std::memory_order_release);
  }
}

// Takes one sample for a component that has none pending. While a packet is unread, or the
// component is off or busy, the sample is dropped without a report, so producers should ask
// canInputAcceptData first.
void ADPFSensorPacketizerOperatorBase::processInput(uint32_t port, const void* sample,
                                                    uint32_t size) {
  if (!getSwitch(EDPFSensorSwitch::Enabled) || sample == nullptr || size == 0 ||
      port >= mComponents.size() || mOutputAvailable.load())
    return;
  SComponentData& component = mComponents[port];
  if (!component.mEnabled || component.mPendingInput != PendingNone) return;
  // The previous sample's buffer, parked by dropInput, is let go when the next sample arrives.
  component.mSpentInput.reset();
  SElementData input;
  if (!readInputSample(port, sample, size, input)) return;
  // Zero width, zero height or no buffer means there are no rows to copy; such a sample is an
  // event that carries flags and numbers.
  const bool data = input.mWidth != 0 && input.mHeight != 0 && input.mBuffer;
  component.mInput = std::move(input);
  component.mAccepting.store(false, std::memory_order_release);
  component.mPendingInput = data ? PendingData : PendingEvent;
  continueProcessInput(component);
}

// Entered from processInput with a new sample and from onOutputPassed with one the last packet
// could not finish.
void ADPFSensorPacketizerOperatorBase::continueProcessInput(SComponentData& component) {
  if (component.mPendingInput == PendingData) {
    continueWithData(component);
  } else if (component.mPendingInput == PendingEvent) {
    continueWithEvent(component);
  }
}

// Sets mRowBytes even when the lock fails: continueWithData takes a zero there as not yet locked.
// 1280 columns of 12 bytes give 15360. After a failed lock mData is null, and the rows are counted
// without being copied.
void ADPFSensorPacketizerOperatorBase::lockComponentInputBuffer(SComponentData& component) {
  SElementData& input = component.mInput;
  if (input.mBuffer->lock(input.mData, input.mMaxLength, input.mCurrentLength) < 0)
    input.mData = nullptr;
  input.mRowsDone = 0;
  input.mBytesDone = 0;
  input.mRowBytes = input.mWidth * component.mElementSize;
}

// A failed lock leaves a maximum length of 0, so copyComponentInput finds nothing writable and
// writes no bytes.
void ADPFSensorPacketizerOperatorBase::lockComponentOutputBuffer(SComponentData& component) {
  SElementData& output = component.mOutput;
  if (output.mBuffer->lock(output.mData, output.mMaxLength, output.mCurrentLength) < 0) {
    output.mData = nullptr;
    output.mMaxLength = 0;
  }
  output.mRowsDone = 0;
  output.mBytesDone = 0;
}

void ADPFSensorPacketizerOperatorBase::unlockComponentOutputBuffer(SComponentData& component) {
  SElementData& output = component.mOutput;
  // Null for a plane already unlocked or passed on whole, so a repeated call does not overwrite
  // the buffer's length.
  if (output.mData == nullptr) return;
  (void)output.mBuffer->unlock();
  output.mData = nullptr;
  (void)output.mBuffer->setCurrentLength(output.mBytesDone);
}

// Ends the pending sample, but its buffer reference moves to mSpentInput rather than being
// released at once.
void ADPFSensorPacketizerOperatorBase::dropInput(SComponentData& component) {
  if (component.mInput.mData != nullptr) (void)component.mInput.mBuffer->unlock();
  component.mSpentInput = std::move(component.mInput.mBuffer);
  component.mInput = SElementData();
  component.mPendingInput = PendingNone;
}

// Moves as many rows as the sample has left and the target still needs. With a target of 200, 150
// rows present and a sample of 80, 50 are copied and 30 wait for the next packet.
void ADPFSensorPacketizerOperatorBase::copyComponentInput(SComponentData& component) {
  SElementData& input = component.mInput;
  SElementData& output = component.mOutput;
  const uint32_t left = input.mHeight - input.mRowsDone;
  const uint32_t needed = mTargetRows > output.mHeight ? mTargetRows - output.mHeight : 0;
  const uint32_t rows = std::min(left, needed);
  // Rows are copied only as far as both buffers hold them: a row wider than the packet was
  // sized for, or an input shorter than its rows, leaves the rest of the plane unwritten; the
  // plane's length then tells the sink it is short.
  const uint64_t bytes = static_cast<uint64_t>(rows) * input.mRowBytes;
  const uint64_t readable = input.mData != nullptr && input.mCurrentLength > input.mBytesDone
                                ? input.mCurrentLength - input.mBytesDone
                                : 0;
  const uint64_t writable = output.mData != nullptr && output.mMaxLength > output.mBytesDone
                                ? output.mMaxLength - output.mBytesDone
                                : 0;
  const uint64_t copied = std::min({bytes, readable, writable});
  if (copied != 0) {
    std::memcpy(output.mData + output.mBytesDone, input.mData + input.mBytesDone,
                static_cast<size_t>(copied));
  }
  // Rows and input bytes advance by the amount due, not the amount copied, so a short buffer
  // cannot stall the packet or shift where later rows are read. The output's mBytesDone counts
  // bytes really written and becomes the plane's length.
  input.mRowsDone += rows;
  input.mBytesDone += static_cast<uint32_t>(bytes);
  output.mBytesDone += static_cast<uint32_t>(copied);
  output.mRowsDone += rows;
  output.mHeight += rows;
  output.mWidth = input.mWidth;
}

bool ADPFSensorPacketizerOperatorBase::passWholeInput(SComponentData& component) {
  SElementData& input = component.mInput;
  SElementData& output = component.mOutput;
  // Only where the copy would give the same plane: the whole sample, every byte of it, and
  // no more than the packet's buffer takes.
  const uint64_t bytes = static_cast<uint64_t>(input.mHeight) * input.mRowBytes;
  // At 200 rows of 2560 bytes the sample must be untouched, the target must be 200 and the
  // buffer's length exactly 512000; anything else falls back to the copy.
  if (!passesWholeSamples(component) || input.mData == nullptr || input.mRowsDone != 0 ||
      input.mHeight != mTargetRows || bytes == 0 || bytes != input.mCurrentLength ||
      bytes > getWholeSampleCapacity(component))
    return false;
  // Not locked as an output: the sample's buffer keeps its length. The reference moves over.
  (void)input.mBuffer->unlock();
  input.mData = nullptr;
  output.mBuffer = std::move(input.mBuffer);
  output.mData = nullptr;
  output.mMaxLength = 0;
  output.mSequenceNumber = input.mSequenceNumber;
  output.mProfileIndex = input.mProfileIndex;
  output.mFlags = input.mFlags;
  // Must come before mHeight is set, since isPacketEmpty looks at the heights and would no longer
  // see a new packet.
  if (!mPacketClosed && isPacketEmpty()) armDeadline();
  output.mRowsDone = input.mHeight;
  output.mBytesDone = static_cast<uint32_t>(bytes);
  output.mHeight = input.mHeight;
  output.mWidth = input.mWidth;
  dropInput(component);
  component.mAccepting.store(true, std::memory_order_release);
  // One full plane fixes the row count: from here neither a time-out nor an event recomputes
  // mTargetRows.
  mPacketClosed = true;
  finishComponent(component, true);
  return true;
}

// Adds the pending rows to the component's plane. Rows past the target stay pending, and
// onOutputPassed brings them back here: with one component enabled and a packet size of 200, a
// sample of 500 rows fills packets of 200 and 200 and starts a third with 100.
void ADPFSensorPacketizerOperatorBase::continueWithData(SComponentData& component) {
  SElementData& input = component.mInput;
  SElementData& output = component.mOutput;
  if (input.mRowBytes == 0) lockComponentInputBuffer(component);
  if (!output.mBuffer) {
    if (passWholeInput(component)) return;
    output.mBuffer = allocateComponentOutputBuffer(component);
    lockComponentOutputBuffer(component);
    output.mSequenceNumber = input.mSequenceNumber;
    // The identity of the packet's first row: rows of the sample that went into the previous
    // packet are counted.
    output.mProfileIndex = input.mProfileIndex + input.mRowsDone;
    // The first-profile flag belongs to the sample's row 0, so a remainder loses it. A sample at
    // index 1000 with 50 rows already sent starts this packet at 1050.
    output.mFlags = input.mRowsDone == 0 ? input.mFlags : input.mFlags & ~DPFSampleFirstProfile;
    if (!mPacketClosed && isPacketEmpty()) armDeadline();
  } else {
    output.mFlags |= input.mRowsDone == 0 ? input.mFlags : input.mFlags & ~DPFSampleFirstProfile;
  }
  copyComponentInput(component);
  if (input.mRowsDone >= input.mHeight) {
    dropInput(component);
    component.mAccepting.store(true, std::memory_order_release);
  }
  if (output.mHeight != mTargetRows) {
    if (mPacketClosed || mPacketTimeOut == 0) return;
    // Spreads the clock reads: with three components enabled, every third input that leaves its
    // plane unfilled reads the clock.
    if (++mInputsSinceClockRead < mEnabledCount) return;
    mInputsSinceClockRead = 0;
    // A deadline the timer claimed has passed too.
    const int64_t deadline = mDeadline.load(std::memory_order_relaxed);
    if (deadline == 0 || (deadline != sClaimed && toNanoseconds(mClock.getTimestamp()) < deadline))
      return;
    // Closing lowers the target to the tallest plane so far. If this plane is shorter it returns
    // below and waits for its missing rows; if it is the tallest, finishComponent publishes once
    // the others match.
    closeBuildingPacket();
    checkCompleteComponents();
    if (output.mHeight != mTargetRows) return;
  }
  mPacketClosed = true;
  finishComponent(component, true);
}

// Safe to repeat for a component checkCompleteComponents has marked: the unlock does nothing and
// the mask bit is already set. Input stays refused until the packet is taken, so later rows cannot
// enter a full plane.
void ADPFSensorPacketizerOperatorBase::finishComponent(SComponentData& component, bool log) {
  unlockComponentOutputBuffer(component);
  component.mAccepting.store(false, std::memory_order_release);
  mCompleteMask |= 1u << component.mIndex;
  if (log) {
    ZQ_LOG_TRACE(mLogger) << "Output channel " << component.mIndex
                          << " is closed, size: " << component.mOutput.mWidth << 'x'
                          << component.mOutput.mHeight
                          << ", CompletePacketInpuFlags: " << mCompleteMask;
  }
  if (mCompleteMask != mExpectedMask) return;
  publishDataPacket();
}

// Keeps an event behind the rows that came before it. With a plane open it closes the packet and
// waits; when onOutputPassed calls again the plane is gone and the event is recorded. An event
// packet goes out once every enabled component has recorded one.
void ADPFSensorPacketizerOperatorBase::continueWithEvent(SComponentData& component) {
  ZQ_LOG_TRACE(mLogger) << "process event on input: " << component.mIndex;
  if (!mPacketClosed) closeBuildingPacket();
  SElementData& output = component.mOutput;
  if (output.mBuffer) {
    if ((mCompleteMask & (1u << component.mIndex)) == 0) {
      checkCompleteComponents();
      unlockComponentOutputBuffer(component);
    }
    if (mCompleteMask == mExpectedMask && !mOutputAvailable.load()) publishDataPacket();
    // The event stays pending until this packet has been passed on.
    return;
  }
  output.mFlags = component.mInput.mFlags;
  output.mSequenceNumber = component.mInput.mSequenceNumber;
  output.mProfileIndex = component.mInput.mProfileIndex;
  dropInput(component);
  // Refuses further samples on this component, so data after the event cannot go ahead of it while
  // other components still owe theirs.
  component.mAccepting.store(false, std::memory_order_release);
  mEventMask |= 1u << component.mIndex;
  if (mEventMask != mExpectedMask) return;
  openBuildingPacket();
  signalAvailableOutput("Output with event is available");
}

// Disarms the deadline and learns in the same atomic step whether the timer came first. If it did,
// one output has been announced already, and mClaimPending keeps signalAvailableOutput from
// announcing a second.
void ADPFSensorPacketizerOperatorBase::takeDeadline() {
  // Only an armed deadline costs a locked write, once per packet.
  if (mDeadline.load(std::memory_order_relaxed) == 0) return;
  if (mDeadline.exchange(0, std::memory_order_acq_rel) == sClaimed) mClaimPending = true;
}

// Ends the packet early at its tallest plane: heights of 120, 120 and 100 make the target 120, so
// the third component still takes 20 rows.
void ADPFSensorPacketizerOperatorBase::closeBuildingPacket() {
  takeDeadline();
  mPacketClosed = true;
  uint32_t largest = 0;
  for (const SComponentData& component : mComponents)
    if (component.mEnabled) largest = std::max(largest, component.mOutput.mHeight);
  mTargetRows = largest;
}

// Marks planes that a lowered target has made complete. It does not publish; callers compare the
// masks themselves.
void ADPFSensorPacketizerOperatorBase::checkCompleteComponents() {
  for (SComponentData& component : mComponents) {
    if (!component.mEnabled || !component.mOutput.mBuffer) continue;
    if ((mCompleteMask & (1u << component.mIndex)) != 0) continue;
    if (component.mOutput.mHeight != mTargetRows) continue;
    unlockComponentOutputBuffer(component);
    component.mAccepting.store(false, std::memory_order_release);
    mCompleteMask |= 1u << component.mIndex;
  }
}

void ADPFSensorPacketizerOperatorBase::openBuildingPacket() {
  mPacketClosed = false;
  mTargetRows = mPacketSize;
  mCompleteMask = 0;
  mEventMask = 0;
  // A packet that filled up without closeBuildingPacket still has its deadline armed, and it is
  // taken back here.
  takeDeadline();
}

bool ADPFSensorPacketizerOperatorBase::isPacketEmpty() const {
  for (const SComponentData& component : mComponents)
    if (component.mOutput.mHeight != 0) return false;
  return true;
}

// Counts from the last published packet, or from the start, rather than from the first row: a base
// of 10.000 s and a time-out of 20 ms give 10.020 s even when the row comes at 10.015 s.
void ADPFSensorPacketizerOperatorBase::armDeadline() {
  if (mPacketTimeOut == 0) return;
  // Already passed after a quiet gap: the timer's run comes at once, as the next row's check.
  const int64_t deadline = toNanoseconds(mPacketTimeBase + mTimeOut);
  // Sequentially consistent, as the timer's clearing of its due time: either the timer's run
  // sees this deadline, or this sees the run gone and fires again.
  mDeadline.store(deadline, std::memory_order_seq_cst);
  fireTimeoutTask(deadline);
}

void ADPFSensorPacketizerOperatorBase::fireTimeoutTask(int64_t deadline) {
  // Deadlines only move on: a run already due no later looks at the deadline then and fires
  // again, so that a packet costs no rescheduling (and no worker woken) of its own.
  if (!mTimeoutTask) return;
  const int64_t due = mTimeoutDue.load(std::memory_order_seq_cst);
  if (due != 0 && due <= deadline) return;
  // Stored before fire(): a run starting at once would clear mTimeoutDue, and a store after that
  // would leave a due time with no run behind it, holding back later fires.
  mTimeoutDue.store(deadline, std::memory_order_seq_cst);
  mTimeoutTask->fire();
}

void ADPFSensorPacketizerOperatorBase::checkPacketTimeout() {
  mTimeoutDue.store(0, std::memory_order_seq_cst);
  int64_t deadline = mDeadline.load(std::memory_order_seq_cst);
  if (deadline <= 0) return;
  if (toNanoseconds(mClock.getTimestamp()) < deadline) {
    // Due for an earlier packet's deadline, or woken early (the queue's clock runs ahead of
    // ours): look again at this one.
    fireTimeoutTask(deadline);
    return;
  }
  // Lost to the node's task: that packet was closed or completed meanwhile.
  if (!mDeadline.compare_exchange_strong(deadline, sClaimed, std::memory_order_acq_rel)) return;
  ZQ_LOG_TRACE(mLogger) << "packet time-out passed";
  // Announced before a packet exists: closing planes here would race with the node's task, so
  // getOutput does it.
  if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(0, 1);
}

void ADPFSensorPacketizerOperatorBase::closeClaimedPacket() {
  takeDeadline();
  // A closed packet already has its target fixed, and an empty one has no rows to send.
  if (mPacketClosed || isPacketEmpty()) return;
  closeBuildingPacket();
  checkCompleteComponents();
  if (mCompleteMask != mExpectedMask) return;
  publishDataPacket();
}

// openBuildingPacket goes first because its takeDeadline may set mClaimPending, which the signal
// reads. It resets masks and target but leaves mOutput alone, so the finished planes stay for
// getOutput.
void ADPFSensorPacketizerOperatorBase::publishDataPacket() {
  if (mPacketTimeOut != 0) mPacketTimeBase = mClock.getTimestamp();
  openBuildingPacket();
  signalAvailableOutput("Output with data is available");
}

void ADPFSensorPacketizerOperatorBase::signalAvailableOutput(const char* what) {
  ZQ_LOG_TRACE(mLogger) << what;
  // Set before the listener is called, so that a consumer asking at once finds the packet.
  mOutputAvailable.store(true, std::memory_order_release);
  // The timer's announcement stands for this one.
  if (mClaimPending) {
    mClaimPending = false;
    return;
  }
  if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(0, 1);
}

int32_t ADPFSensorPacketizerOperatorBase::getOutput(uint32_t port, void* destination,
                                                    uint32_t size) {
  if (port != 0) return DPFStatusNoSuchPort;
  // The timer's claim is acted on here, on the node's task, which its announcement brought.
  if (!mOutputAvailable.load(std::memory_order_acquire) &&
      mDeadline.load(std::memory_order_acquire) == sClaimed)
    closeClaimedPacket();
  if (!mOutputAvailable.load(std::memory_order_acquire)) return DPFStatusNoOutput;
  // A null destination discards the packet. A wrong size returns before anything is released, so
  // the packet can still be fetched.
  if (destination != nullptr) {
    if (size != getPacketTypeSize()) return DPFStatusInvalidArgument;
    buildPacket(destination);
  }
  onPacketTaken();
  onOutputPassed();
  return 0;
}

// Frees the planes, then lets pending samples start the next packet. The outputs are cleared in a
// loop of their own, since resumed input checks the heights of all components.
void ADPFSensorPacketizerOperatorBase::onOutputPassed() {
  mOutputAvailable.store(false, std::memory_order_release);
  for (SComponentData& component : mComponents) {
    // A plane that went into the packet has no buffer left here.
    if (component.mOutput.mData != nullptr && component.mOutput.mBuffer)
      (void)component.mOutput.mBuffer->unlock();
    component.mOutput = SElementData();
  }
  for (SComponentData& component : mComponents) {
    if (!component.mEnabled) continue;
    if (component.mPendingInput != PendingNone) {
      continueProcessInput(component);
    } else {
      component.mAccepting.store(true, std::memory_order_release);
    }
    // Leftover rows may complete another packet at once; the remaining components then wait until
    // that one is taken.
    if (mOutputAvailable.load()) break;
  }
  if (mEventListener != nullptr) mEventListener->onInputAcceptDataChanged();
}

}  // namespace zq
