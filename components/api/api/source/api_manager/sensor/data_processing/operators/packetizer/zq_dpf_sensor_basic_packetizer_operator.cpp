/*
 * Supplies the component-specific half of a packetizer that joins five kinds of rows into one
 * packet, while the base counts rows, watches the time-out and decides when a packet is done. The
 * base's onStart calls prepareBufferPools and isComponentSwitchedOn; then readInputSample decodes
 * samples, allocateComponentOutputBuffer gives a plane its buffer and buildPacket hands the
 * finished planes over. The X origin and metadata size bypass the planes: they are kept from the
 * last sample read and stamped on the packet.
 */
#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_basic_packetizer_operator.h"

#include <algorithm>

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

namespace {

// These values serve as port number, component index and bit position in the base's masks, so
// their order must match sElementSizes, sPlanes and sInputPortsType.
enum EComponent : uint32_t {
  Profile = 0,
  PointCloud = 1,
  Intensity = 2,
  Thickness = 3,
  MetaData = 4
};

// Bytes per column: a point-cloud row 1000 wide takes 12000 bytes. Metadata has 1 because its
// width is already the record size in bytes.
const uint32_t sElementSizes[CDPFSensorBasicPacketizerOperator::sComponentCount] = {2, 12, 2, 2, 1};
const EDPFSensorSwitch sPlanes[CDPFSensorBasicPacketizerOperator::sComponentCount] = {
    EDPFSensorSwitch::ProfilePlane, EDPFSensorSwitch::PointCloudPlane,
    EDPFSensorSwitch::IntensityPlane, EDPFSensorSwitch::ThicknessPlane,
    EDPFSensorSwitch::MetaDataPlane};

void readRows(const SDPFSensorRows& rows, ADPFSensorPacketizerOperatorBase::SElementData& input) {
  input.mFlags = rows.mFlags;
  input.mSequenceNumber = rows.mSequenceNumber;
  input.mProfileIndex = rows.mProfileIndex;
  input.mWidth = rows.mWidth;
  input.mHeight = rows.mHeight;
  input.mBuffer = rows.mBuffer;
}

}  // namespace

const char* const CDPFSensorBasicPacketizerOperator::sOperatorName = "BasicPacketizer";

const uint32_t CDPFSensorBasicPacketizerOperator::sInputPortsType[sComponentCount] = {
    CDPFSensorProfileType::getDesc().mId, CDPFSensorPointCloudType::getDesc().mId,
    CDPFSensorIntensityType::getDesc().mId, CDPFSensorLaserLineThicknessType::getDesc().mId,
    CDPFSensorMetaDataType::getDesc().mId};

IDPFOperator* CDPFSensorBasicPacketizerOperator::create(IDPFContext* context) {
  return new CDPFSensorBasicPacketizerOperator(context);
}

CDPFSensorBasicPacketizerOperator::CDPFSensorBasicPacketizerOperator(IDPFContext* context,
                                                                     const IClock* clock)
    : ADPFSensorPacketizerOperatorBase(context, sOperatorName, sComponentCount, sInputPortsType,
                                       CDPFSensorBasicPacketType::getDesc().mId, clock) {
  for (uint32_t i = 0; i < sComponentCount; ++i) initializeComponentData(i, sElementSizes[i]);
}

// shutDown must run here, while mPools still exists: members are destroyed before the base
// destructor makes its own call.
CDPFSensorBasicPacketizerOperator::~CDPFSensorBasicPacketizerOperator() { shutDown(); }

int32_t CDPFSensorBasicPacketizerOperator::onStart() {
  const int32_t result = ADPFSensorPacketizerOperatorBase::onStart();
  mXOrigin = 0;
  mMetaDataSize = 0;
  return result;
}

bool CDPFSensorBasicPacketizerOperator::isComponentSwitchedOn(uint32_t index) const {
  return getSwitch(sPlanes[index]);
}

// Depends on the packet size and maximum width that the base's onStart sets beforehand. For 200
// rows of width 1280 a point-cloud plane needs 12 * 200 * 1280 = 3072000 bytes, and metadata 60 *
// 200 = 12000.
void CDPFSensorBasicPacketizerOperator::prepareBufferPools() {
  const uint64_t rows = getPacketSize();
  for (uint32_t i = 0; i < sComponentCount; ++i) {
    SComponentData& component = getComponents()[i];
    const uint64_t capacity =
        i == MetaData ? sMaxMetaDataRecordSize * rows : sElementSizes[i] * rows * getMaxWidth();
    // The product is 64-bit and mOutputCapacity 32-bit, so it saturates; a bare cast would wrap to
    // a far smaller buffer.
    component.mOutputCapacity =
        capacity > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(capacity);
    if (component.mOutputCapacity == 0 || !getSwitch(EDPFSensorSwitch::Enabled) ||
        !isComponentSwitchedOn(i))
      continue;
    reservePacketBuffers(mPools[i], component.mOutputCapacity);
  }
}

CDPFSharedPtr<IDPFBuffer> CDPFSensorBasicPacketizerOperator::allocateComponentOutputBuffer(
    SComponentData& component) {
  return mPools[component.mIndex].allocate(component.mOutputCapacity);
}

// The exact size check guards the casts; false makes processInput drop the sample with nothing
// left pending.
bool CDPFSensorBasicPacketizerOperator::readInputSample(uint32_t port, const void* sample,
                                                        uint32_t size, SElementData& input) {
  if (port == Profile) {
    if (size != sizeof(CDPFSensorProfileType)) return false;
    const auto& profile = *static_cast<const CDPFSensorProfileType*>(sample);
    input.mFlags = profile.mFlags;
    input.mSequenceNumber = profile.mSequenceNumber;
    input.mProfileIndex = profile.mProfileIndex;
    input.mWidth = profile.mWidth;
    input.mHeight = profile.mHeight;
    input.mBuffer = profile.mBuffer;
    mXOrigin = profile.mXOrigin;
    return true;
  }
  // The four row types share their layout.
  if (size != sizeof(SDPFSensorRows)) return false;
  const auto& rows = *static_cast<const SDPFSensorRows*>(sample);
  readRows(rows, input);
  if (port == MetaData) mMetaDataSize = rows.mWidth;
  return true;
}

// Decides whether passWholeInput may hand a sample's own buffer on as the plane; another reader of
// that buffer rules it out.
bool CDPFSensorBasicPacketizerOperator::passesWholeSamples(const SComponentData& component) const {
  // Point clouds without height maps: only the profile is read elsewhere, by the point cloud.
  return getSwitch(EDPFSensorSwitch::SoleConsumer) ||
         (component.mIndex != Profile && getSwitch(EDPFSensorSwitch::SoleConsumerOfRows));
}

void CDPFSensorBasicPacketizerOperator::buildPacket(void* destination) {
  std::vector<SComponentData>& components = getComponents();
  const SComponentData& reference =
      components[Profile].mEnabled ? components[Profile] : components[PointCloud];
  auto* packet = new (destination) CDPFSensorBasicPacketType();
  packet->mFlags = reference.mOutput.mFlags;
  packet->mSequenceNumber = reference.mOutput.mSequenceNumber;
  packet->mProfileIndex = reference.mOutput.mProfileIndex;
  packet->mXOrigin = mXOrigin;
  packet->mWidth = static_cast<int32_t>(reference.mOutput.mWidth);
  packet->mHeight = static_cast<int32_t>(reference.mOutput.mHeight);
  packet->mMetaDataSize = mMetaDataSize;
  // Moving empties mOutput.mBuffer, so onOutputPassed does not unlock planes the packet now holds.
  // For an event these buffers are null and the packet carries flags and numbers without planes.
  packet->mProfile = std::move(components[Profile].mOutput.mBuffer);
  packet->mPointCloud = std::move(components[PointCloud].mOutput.mBuffer);
  packet->mIntensity = std::move(components[Intensity].mOutput.mBuffer);
  packet->mLaserLineThickness = std::move(components[Thickness].mOutput.mBuffer);
  packet->mMetaData = std::move(components[MetaData].mOutput.mBuffer);
}

}  // namespace zq
