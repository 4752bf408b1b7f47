/*
 * Fills in, for three planes of one packet, the steps that the base class calls. A row's fields go
 * into a component's input side in readInputSample, and its width sizes the output buffer in
 * allocateComponentOutputBuffer. buildPacket moves the finished planes into the packet, and
 * onPacketTaken then advances the row offset. The packet's flags, sequence number, width and
 * height come from the Z plane alone, and the row offset counts Z rows within one sequence.
 */
#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_zil_packetizer_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

namespace {

// The values serve as input port numbers and as component indices, so their order must match
// sInputPortsType and mPools.
enum EComponent : uint32_t { Z = 0, Intensity = 1, Thickness = 2 };

}  // namespace

const char* const CDPFSensorZILPacketizerOperator::sOperatorName = "ZILPacketizer";

const uint32_t CDPFSensorZILPacketizerOperator::sInputPortsType[sComponentCount] = {
    CDPFSensorZMapType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
    CDPFSensorLaserLineThicknessType::getDesc().mId};

// No clock is passed, so the operator runs on the platform's clock with the timer task.
IDPFOperator* CDPFSensorZILPacketizerOperator::create(IDPFContext* context) {
  return new CDPFSensorZILPacketizerOperator(context);
}

CDPFSensorZILPacketizerOperator::CDPFSensorZILPacketizerOperator(IDPFContext* context,
                                                                 const IClock* clock)
    : ADPFSensorPacketizerOperatorBase(context, sOperatorName, sComponentCount, sInputPortsType,
                                       CDPFSensorZILPacketType::getDesc().mId, clock) {
  // Two bytes per point in all three planes; getWholeSampleCapacity multiplies by this.
  for (uint32_t i = 0; i < sComponentCount; ++i) initializeComponentData(i, 2);
}

// The pools are members of this class and are destroyed before the base's destructor runs, so
// shutting down there would come too late.
CDPFSensorZILPacketizerOperator::~CDPFSensorZILPacketizerOperator() { shutDown(); }

int32_t CDPFSensorZILPacketizerOperator::onStart() {
  const int32_t result = ADPFSensorPacketizerOperatorBase::onStart();
  // Reset whatever the base's result. With the offset at zero too, it does not matter whether the
  // first sequence is number 0 or another one.
  mLastSequenceNumber = 0;
  mRowOffset = 0;
  mLateralResolution = 0;
  mVerticalResolution = 0;
  mLateralOrigin = 0;
  return result;
}

bool CDPFSensorZILPacketizerOperator::isComponentSwitchedOn(uint32_t index) const {
  // The Z plane is what the packet is about: always in.
  if (index == Intensity) return getSwitch(EDPFSensorSwitch::IntensityPlane);
  if (index == Thickness) return getSwitch(EDPFSensorSwitch::ThicknessPlane);
  return true;
}

void CDPFSensorZILPacketizerOperator::prepareBufferPools() {
  // Zero makes the next allocation of each component reserve its buffers afresh, as no width is
  // known yet at this point.
  for (uint32_t& capacity : mReservedCapacity) capacity = 0;
}

uint64_t CDPFSensorZILPacketizerOperator::getWholeSampleCapacity(
    const SComponentData& component) const {
  // Uses the width of the input side, so a sample must have been read first. Widened before
  // multiplying: 4096 points of 2 bytes in 1000 rows give 8192000 bytes.
  return static_cast<uint64_t>(component.mInput.mWidth) * component.mElementSize * getPacketSize();
}

CDPFSharedPtr<IDPFBuffer> CDPFSensorZILPacketizerOperator::allocateComponentOutputBuffer(
    SComponentData& component) {
  const uint64_t capacity = getWholeSampleCapacity(component);
  // Clamped, because a plain cast would wrap to a small size: 65536 points of 2 bytes in 32768
  // rows are exactly 2^32 bytes and would become 0.
  component.mOutputCapacity =
      capacity > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(capacity);
  CDPFRefObjectPool<CDPFSimpleBuffer>& pool = mPools[component.mIndex];
  // Filled here rather than grown a buffer at a time while packets pile up at the host.
  if (mReservedCapacity[component.mIndex] != component.mOutputCapacity) {
    // Reserves only on a change: at 500 rows, going from 1000 to 1200 points raises the capacity
    // from 1000000 to 1200000 bytes and reserves again, while further rows of 1200 points do not.
    mReservedCapacity[component.mIndex] = component.mOutputCapacity;
    reservePacketBuffers(pool, component.mOutputCapacity);
  }
  return pool.allocate(component.mOutputCapacity);
}

bool CDPFSensorZILPacketizerOperator::readInputSample(uint32_t port, const void* sample,
                                                      uint32_t size, SElementData& input) {
  if (port == Z) {
    // The size must match exactly before the cast, and a mismatch returns before anything is
    // written.
    if (size != sizeof(CDPFSensorZMapType)) return false;
    const auto& z = *static_cast<const CDPFSensorZMapType*>(sample);
    input.mFlags = z.mFlags;
    input.mSequenceNumber = z.mSequenceNumber;
    input.mProfileIndex = z.mProfileIndex;
    input.mWidth = z.mWidth;
    input.mHeight = z.mHeight;
    input.mBuffer = z.mBuffer;
    // These are kept in the operator, not in the component, so a packet carries the values of the
    // last Z sample read before buildPacket.
    mLateralResolution = z.mLateralResolution;
    mVerticalResolution = z.mVerticalResolution;
    mLateralOrigin = z.mLateralOrigin;
    return true;
  }
  // Intensity and thickness share one sample layout, so the port needs no further distinction.
  if (size != sizeof(SDPFSensorRows)) return false;
  const auto& rows = *static_cast<const SDPFSensorRows*>(sample);
  input.mFlags = rows.mFlags;
  input.mSequenceNumber = rows.mSequenceNumber;
  input.mProfileIndex = rows.mProfileIndex;
  input.mWidth = rows.mWidth;
  input.mHeight = rows.mHeight;
  input.mBuffer = rows.mBuffer;
  return true;
}

void CDPFSensorZILPacketizerOperator::buildPacket(void* destination) {
  std::vector<SComponentData>& components = getComponents();
  SElementData& z = components[Z].mOutput;
  // Only restarts the offset; onPacketTaken advances it. Packets of 100, 100 and 40 rows in one
  // sequence get the offsets 0, 100 and 200, and the next sequence begins at 0 again.
  if (z.mSequenceNumber != mLastSequenceNumber) mRowOffset = 0;
  // The destination is raw memory, so the packet must be constructed before its buffer pointers
  // can be assigned.
  auto* packet = new (destination) CDPFSensorZILPacketType();
  packet->mFlags = z.mFlags;
  packet->mSequenceNumber = z.mSequenceNumber;
  packet->mRowOffset = static_cast<uint32_t>(mRowOffset);
  packet->mLateralResolution = mLateralResolution;
  packet->mVerticalResolution = mVerticalResolution;
  packet->mLateralOrigin = mLateralOrigin;
  packet->mWidth = static_cast<int32_t>(z.mWidth);
  packet->mHeight = static_cast<int32_t>(z.mHeight);
  // Only the buffers are moved out. The sequence number and height stay in the output side, where
  // onPacketTaken still needs them.
  packet->mZ = std::move(z.mBuffer);
  packet->mIntensity = std::move(components[Intensity].mOutput.mBuffer);
  packet->mLaserLineThickness = std::move(components[Thickness].mOutput.mBuffer);
}

// Repeats the sequence check of buildPacket, so that the offset is right even if that did not run
// for this packet.
void CDPFSensorZILPacketizerOperator::onPacketTaken() {
  const SElementData& z = getComponents()[Z].mOutput;
  // A dropped packet counts as passed on, as a delivered one.
  if (z.mSequenceNumber != mLastSequenceNumber) mRowOffset = 0;
  mLastSequenceNumber = z.mSequenceNumber;
  mRowOffset += static_cast<int32_t>(z.mHeight);
}

}  // namespace zq
