/*
 * Converts a sample of raw extended-data records into a buffer of metadata structures, one row per
 * record, and holds that single result until it is fetched. processInput filters samples,
 * processExtendedData converts them through fillMetadata and stores the result in mOutput, and
 * getOutput hands it on and frees the slot. mOutputAvailable guards mOutput: it is set after the
 * sample is complete and cleared after the buffer is released. onStart must come first, since it
 * fixes the level, record size and clock used for every row.
 */
#include "api_manager/sensor/data_processing/operators/metadata/zq_dpf_sensor_extended_data_to_meta_data_operator.h"

#include <cstring>

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

namespace {

// Assembles the value byte by byte, so neither the record's alignment nor the host's byte order
// matters: bytes 10 27 00 00 (hex) give 10000. The casts keep the shift by 24 out of signed
// arithmetic.
uint32_t readU32(const uint8_t* record, uint32_t offset) {
  const uint8_t* p = record + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

const uint32_t sInputTypeId = CDPFSensorExtendedDataType::getDesc().mId;
const uint32_t sOutputTypeId = CDPFSensorMetaDataType::getDesc().mId;

}  // namespace

const char* const CDPFSensorExtendedDataToMetaDataOperator::sOperatorName =
    "ExtendedData to MetaData";

IDPFOperator* CDPFSensorExtendedDataToMetaDataOperator::create(IDPFContext* context) {
  return new CDPFSensorExtendedDataToMetaDataOperator(context);
}

CDPFSensorExtendedDataToMetaDataOperator::CDPFSensorExtendedDataToMetaDataOperator(
    IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  mPool.preallocate(sPreallocatedBuffers);
}

CDPFSensorExtendedDataToMetaDataOperator::~CDPFSensorExtendedDataToMetaDataOperator() {
  mOutput.mBuffer.reset();
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::getInputAvailableType(uint32_t port,
                                                                        uint32_t index,
                                                                        uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = sInputTypeId;
  return 0;
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::getOutputAvailableType(uint32_t port,
                                                                         uint32_t index,
                                                                         uint32_t& type) {
  type = 0;
  if (port != 0) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = sOutputTypeId;
  return 0;
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != sInputTypeId) return DPFStatusTypeNotAccepted;
  mInputType = type;
  return 0;
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != sOutputTypeId) return DPFStatusTypeNotAccepted;
  mOutputType = type;
  return 0;
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

// The acquire pairs with the release in getOutput: a producer that sees the slot free also sees
// the old buffer gone.
bool CDPFSensorExtendedDataToMetaDataOperator::canInputAcceptData(uint32_t port) {
  return port == 0 && !mOutputAvailable.load(std::memory_order_acquire);
}

bool CDPFSensorExtendedDataToMetaDataOperator::hasOutputAvailable(uint32_t port) {
  return port == 0 && mOutputAvailable.load(std::memory_order_acquire);
}

// Multiplies before dividing to keep the precision; the largest 32-bit tick count times 1000000000
// is about 4.3e18 and still fits 64 bits. 1250 ticks at 125 MHz give 10000 ns, and fractions are
// cut off: one tick at 120 MHz gives 8.
uint64_t CDPFSensorExtendedDataToMetaDataOperator::ticksToNanoseconds(uint32_t ticks,
                                                                      uint64_t clockFrequency) {
  // A clock the sensor did not report counts as one tick per second, never a division by 0.
  return static_cast<uint64_t>(ticks) * 1000000000ull / (clockFrequency != 0 ? clockFrequency : 1);
}

// Reads up to offset 296 plus 4 bytes, so the record must be a full 300 bytes long; callers check
// this beforehand. Only bit 0 of the two flag words is kept.
void CDPFSensorExtendedDataToMetaDataOperator::fillMetadata(const uint8_t* record,
                                                            uint64_t clockFrequency,
                                                            ZQ_MetaData& metadata) {
  metadata.sequenceNumber = readU32(record, 0);
  metadata.sequenceInfo = readU32(record, 4);
  metadata.profileIndex = readU32(record, 8);
  metadata.timestamp0 = ticksToNanoseconds(readU32(record, 24), clockFrequency);
  metadata.timestamp1 = ticksToNanoseconds(readU32(record, 28), clockFrequency);
  metadata.flag0 = readU32(record, 32) & 1u;
  metadata.flag1 = readU32(record, 68) & 1u;
  metadata.value0 = readU32(record, 248);
  metadata.value1 = readU32(record, 252);
  metadata.statusWord = readU32(record, 256);
  metadata.value2 = readU32(record, 292);
  metadata.value3 = readU32(record, 296);
}

void CDPFSensorExtendedDataToMetaDataOperator::fillMetadata(const uint8_t* record,
                                                            uint64_t clockFrequency,
                                                            ZQ_MetaDataV2& metadata) {
  fillMetadata(record, clockFrequency, metadata.basic);
  const uint64_t exposure = ticksToNanoseconds(readU32(record, 12), clockFrequency);
  // The field has 32 bits, about 4.29 seconds in nanoseconds. A longer exposure is held at the
  // maximum instead of wrapping: 5000000 ticks at 1 MHz are 5000000000 ns and are stored as
  // 4294967295.
  metadata.exposureTime = exposure > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(exposure);
}

void CDPFSensorExtendedDataToMetaDataOperator::processInput(uint32_t port, const void* sample,
                                                            uint32_t size) {
  if (port != 0 || sample == nullptr || size != sizeof(CDPFSensorExtendedDataType)) return;
  // There is room for one result only, so a sample arriving while the last one is unfetched is
  // dropped, as is every sample while the operator is switched off.
  if (!getSwitch(EDPFSensorSwitch::Enabled) || mOutputAvailable.load()) return;
  processExtendedData(*static_cast<const CDPFSensorExtendedDataType*>(sample));
}

void CDPFSensorExtendedDataToMetaDataOperator::processExtendedData(
    const CDPFSensorExtendedDataType& sample) {
  CDPFSharedPtr<IDPFBuffer> output;
  // A sample without width, height or buffer is an event: output stays null, and the sample's
  // flags and numbers are still passed on below.
  if (sample.mWidth != 0 && sample.mHeight != 0 && sample.mBuffer) {
    CDPFSharedPtr<IDPFBuffer> input = sample.mBuffer;
    uint8_t* in = nullptr;
    uint32_t inMax = 0;
    uint32_t inLength = 0;
    if (input->lock(in, inMax, inLength) < 0) return;
    // Sized for the larger structure whatever the level is. As mRecordSize is never larger, this
    // check also keeps the 32-bit product given to setCurrentLength from overflowing.
    const uint64_t bytes = static_cast<uint64_t>(sample.mHeight) * sizeof(ZQ_MetaDataV2);
    if (bytes > 0xFFFFFFFFull) {
      (void)input->unlock();
      return;
    }
    output = mPool.allocate(static_cast<uint32_t>(bytes));
    uint8_t* out = nullptr;
    uint32_t outMax = 0;
    uint32_t outLength = 0;
    if (output->lock(out, outMax, outLength) >= 0) {
      // Records the input does not hold (a short buffer) stay zero: the row count must match
      // the other planes of the profiles, and nothing is read past the buffer.
      const uint32_t present = inLength / sExtendedDataRecordSize;
      for (uint32_t i = 0; i < sample.mHeight; ++i) {
        const uint8_t* record = in + static_cast<size_t>(i) * sExtendedDataRecordSize;
        // At level Off, as after a start without a sensor, neither branch writes and the length
        // set below is 0.
        if (mLevel == ZQ_MetaDataLevel_Basic) {
          ZQ_MetaData metadata = {};
          if (i < present) fillMetadata(record, mClockFrequency, metadata);
          std::memcpy(out + static_cast<size_t>(i) * sizeof(metadata), &metadata, sizeof(metadata));
        } else if (mLevel == ZQ_MetaDataLevel_Version2) {
          ZQ_MetaDataV2 metadata = {};
          if (i < present) fillMetadata(record, mClockFrequency, metadata);
          std::memcpy(out + static_cast<size_t>(i) * sizeof(metadata), &metadata, sizeof(metadata));
        }
      }
      (void)output->unlock();
    }
    if (input->unlock() < 0) return;
    // The buffer may be larger than needed, so the length tells the reader how much is valid: rows
    // times the record size of the current level.
    if (output->setCurrentLength(sample.mHeight * mRecordSize) < 0) return;
  }
  mOutput.mFlags = sample.mFlags;
  mOutput.mSequenceNumber = sample.mSequenceNumber;
  mOutput.mProfileIndex = sample.mProfileIndex;
  // The width is in bytes per row, not in pixels.
  mOutput.mWidth = mRecordSize;
  mOutput.mHeight = sample.mHeight;
  mOutput.mBuffer = std::move(output);
  // Without a listener the result is not announced, and the next sample overwrites it.
  if (mEventListener == nullptr) return;
  // Publishes mOutput, so it must follow the last write to it, and it precedes the call so that a
  // listener may fetch the result at once.
  mOutputAvailable.store(true, std::memory_order_release);
  (void)mEventListener->onOutputAvailable(0, 1);
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::getOutput(uint32_t port, void* destination,
                                                            uint32_t size) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (!mOutputAvailable.load(std::memory_order_acquire)) return DPFStatusNoOutput;
  if (destination != nullptr) {
    if (size != sizeof(CDPFSensorMetaDataType)) return DPFStatusInvalidArgument;
    // Constructs the copy in raw memory; it shares the buffer and the receiver has to destroy it.
    // A wrong size returns earlier and keeps the result available.
    new (destination) CDPFSensorMetaDataType(mOutput);
  }
  mOutput.mBuffer.reset();
  // Cleared only after the buffer is released, because a producer may refill mOutput from this
  // moment on. The listener is told last, when canInputAcceptData already answers true.
  mOutputAvailable.store(false, std::memory_order_release);
  if (mEventListener != nullptr) mEventListener->onInputAcceptDataChanged();
  return 0;
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::readSettings(SSettings& settings) {
  if (mSensor == nullptr) return sNoSettings;
  unsigned long long frequency = 0;
  EApiErrorCode result = mSensor->getFpgaClockFrequency(frequency);
  if (result < 0) return result;
  settings.mClockFrequency = frequency;
  result = mSensor->getMetaDataLevel(settings.mLevel);
  // Positive codes from the sensor become 0, so that none of them can be mistaken for sNoSettings,
  // which is 1.
  return result < 0 ? result : 0;
}

int32_t CDPFSensorExtendedDataToMetaDataOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  // Reset before the sensor is asked, so a failed start or one without a sensor does not run on
  // with values from the previous run.
  mLevel = ZQ_MetaDataLevel_Off;
  mRecordSize = 0;
  mClockFrequency = 1;
  mOutputAvailable.store(false);
  mOutput = CDPFSensorMetaDataType();
  SSettings settings;
  const int32_t result = readSettings(settings);
  if (result != 0) return result == sNoSettings ? 0 : result;
  mClockFrequency = settings.mClockFrequency;
  // Off is never started by the set-up (the node is switched off); started anyway it works as
  // the richer level.
  mLevel = settings.mLevel == ZQ_MetaDataLevel_Basic ? ZQ_MetaDataLevel_Basic
                                                     : ZQ_MetaDataLevel_Version2;
  mRecordSize = mLevel == ZQ_MetaDataLevel_Basic ? sizeof(ZQ_MetaData) : sizeof(ZQ_MetaDataV2);
  return 0;
}

// A result not yet fetched is discarded.
int32_t CDPFSensorExtendedDataToMetaDataOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  mOutput.mBuffer.reset();
  mOutputAvailable.store(false);
  return 0;
}

}  // namespace zq
