/*
 * Feeds the extended-data operator with samples built from 300-byte records and reads back the
 * metadata samples it gives. put() writes fields into a byte vector, extendedData() wraps that
 * vector in a pooled buffer, and CSetMetaData supplies the level and clock frequency through
 * readSettings(). The operator is started before port 0 is fed. The listener gathers outputs in
 * mTaken or, with mTaking off, leaves them for the test to fetch with getOutput().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api_manager/sensor/data_processing/operators/metadata/zq_dpf_sensor_extended_data_to_meta_data_operator.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_result_operators_support.h"

namespace zq {
namespace {

using test::CTakingListener;

class CSetMetaData : public CDPFSensorExtendedDataToMetaDataOperator {
 public:
  CSetMetaData(ZQ_MetaDataLevel level, uint64_t frequency)
      : CDPFSensorExtendedDataToMetaDataOperator(&mContext) {
    mSettings.mLevel = level;
    mSettings.mClockFrequency = frequency;
  }
  SSettings mSettings;
  int32_t mFailure = 0;

 protected:
  // The settings are copied even when mFailure is set, so a failing start is caused by the
  // returned code alone.
  int32_t readSettings(SSettings& settings) override {
    settings = mSettings;
    return mFailure;
  }

 private:
  CDPFContext mContext;
};

// Stores the value low byte first: 0xABCD at record 0, offset 4 puts 0xCD in byte 4, 0xAB in byte
// 5 and zeros in bytes 6 and 7. The vector must already reach at + 4, as nothing grows it here.
void put(std::vector<uint8_t>& records, uint32_t record, uint32_t offset, uint32_t value) {
  const size_t at = record * 300 + offset;
  for (int b = 0; b < 4; ++b) records[at + b] = static_cast<uint8_t>(value >> (8 * b));
}

// The height is what the sample announces, not what the vector holds, so a caller can announce
// more records than the buffer has.
CDPFSensorExtendedDataType extendedData(CDPFRefObjectPool<CDPFSimpleBuffer>& pool,
                                        const std::vector<uint8_t>& records, uint32_t height) {
  CDPFSensorExtendedDataType sample;
  sample.mFlags = 1;
  sample.mSequenceNumber = 9;
  sample.mProfileIndex = 5;
  sample.mWidth = 300;
  sample.mHeight = height;
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = pool.allocate(static_cast<uint32_t>(records.size()));
  uint8_t* data = nullptr;
  uint32_t max = 0, current = 0;
  (void)buffer->lock(data, max, current);
  // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
  if (!records.empty()) std::memcpy(data, records.data(), records.size());
  (void)buffer->setCurrentLength(static_cast<uint32_t>(records.size()));
  sample.mBuffer = buffer;
  return sample;
}

// Each record of the sample becomes one metadata record of the level's size, ticks in
// nanoseconds of the sensor's clock, the exposure time (Version2) clamped to 32 bits.
TEST(DPFMetaDataTest, RecordsOfTheLevelsSizeWithTicksInNanoseconds) {
  struct SCase {
    ZQ_MetaDataLevel mLevel;
    uint32_t mRecordSize;
  };
  // The Off level is expected to give the same 60-byte records as Version2.
  for (const SCase c : {SCase{ZQ_MetaDataLevel_Basic, 56}, SCase{ZQ_MetaDataLevel_Version2, 60},
                        SCase{ZQ_MetaDataLevel_Off, 60}}) {
    SCOPED_TRACE(c.mLevel);
    // 100 MHz makes one tick 10 ns, so every expected time is the tick count times ten.
    CSetMetaData op(c.mLevel, 100000000);
    CTakingListener<CDPFSensorMetaDataType> listener(op);
    ASSERT_EQ(op.onStart(), 0);
    std::vector<uint8_t> records(2 * 300, 0);
    put(records, 0, 0, 9);
    put(records, 0, 4, 0xABCD);
    put(records, 0, 8, 5);
    put(records, 0, 12, 3);
    put(records, 0, 24, 3);
    put(records, 0, 28, 0xFFFFFFFFu);
    // The low bit here is 0 and that of the 3 at offset 68 is 1; flag0 and flag1 are expected to
    // be just 0 and 1, so the higher bits must not leak through.
    put(records, 0, 32, 0xFFFFFFFEu);
    put(records, 0, 68, 3);
    put(records, 0, 256, 0x1234);
    put(records, 0, 296, 77);
    put(records, 1, 8, 6);
    put(records, 1, 12, 0xFFFFFFFFu);  // 42.9 s: beyond 32 bits of nanoseconds
    CDPFRefObjectPool<CDPFSimpleBuffer> pool;
    const CDPFSensorExtendedDataType sample = extendedData(pool, records, 2);
    op.processInput(0, &sample, sizeof(sample));
    ASSERT_EQ(listener.mTaken.size(), 1u);
    const CDPFSensorMetaDataType& out = listener.mTaken[0];
    EXPECT_EQ(out.mFlags, 1u);
    EXPECT_EQ(out.mSequenceNumber, 9u);
    EXPECT_EQ(out.mProfileIndex, 5u);
    EXPECT_EQ(out.mWidth, c.mRecordSize);
    EXPECT_EQ(out.mHeight, 2u);
    uint8_t* data = nullptr;
    uint32_t max = 0, length = 0;
    ASSERT_EQ(out.mBuffer->lock(data, max, length), 0);
    ASSERT_EQ(length, 2 * c.mRecordSize);
    ZQ_MetaData first;
    std::memcpy(&first, data, sizeof(first));
    EXPECT_EQ(first.sequenceNumber, 9u);
    EXPECT_EQ(first.sequenceInfo, 0xABCDu);
    EXPECT_EQ(first.profileIndex, 5u);
    const uint64_t timestamp0 = first.timestamp0;
    const uint64_t timestamp1 = first.timestamp1;
    // 3 ticks give 30 ns. The other timestamp, 0xFFFFFFFF ticks, gives 42949672950 ns, which would
    // be cut if the product were formed in 32 bits.
    EXPECT_EQ(timestamp0, 30u);
    EXPECT_EQ(timestamp1, 0xFFFFFFFFull * 10);
    EXPECT_EQ(first.flag0, 0u);
    EXPECT_EQ(first.flag1, 1u);
    EXPECT_EQ(first.statusWord, 0x1234u);
    EXPECT_EQ(first.value3, 77u);
    ZQ_MetaData second;
    // The second record starts one record size of the level further on, 56 or 60 bytes, so a wrong
    // stride shows up as a wrong profile index.
    std::memcpy(&second, data + c.mRecordSize, sizeof(second));
    EXPECT_EQ(second.profileIndex, 6u);
    if (c.mRecordSize == 60) {
      ZQ_MetaDataV2 v2[2];
      std::memcpy(v2, data, sizeof(v2));
      EXPECT_EQ(v2[0].exposureTime, 30u);
      // Clamped, not wrapped: the low 32 bits of 0xFFFFFFFF * 10 would be 0xFFFFFFF6.
      EXPECT_EQ(v2[1].exposureTime, 0xFFFFFFFFu);
    }
    (void)out.mBuffer->unlock();
  }
}

TEST(DPFMetaDataTest, EventsPassWithoutBufferAndAWaitingSampleStaysUntilTaken) {
  CSetMetaData op(ZQ_MetaDataLevel_Basic, 1000);
  ASSERT_EQ(op.onStart(), 0);
  IDPFOperator& base = op;
  test::CTakingListener<CDPFSensorMetaDataType> listener(base);
  // With taking off, the output stays in the operator, which lets the test look at the waiting
  // state.
  listener.mTaking = false;
  CDPFSensorExtendedDataType end;
  end.mFlags = DPFSampleSequenceEnd;
  end.mSequenceNumber = 4;
  op.processInput(0, &end, sizeof(end) - 1);  // wrong size: ignored
  EXPECT_FALSE(op.hasOutputAvailable(0));
  op.processInput(0, &end, sizeof(end));
  ASSERT_TRUE(op.hasOutputAvailable(0));
  EXPECT_FALSE(op.canInputAcceptData(0));
  // Raw aligned storage, since getOutput() takes plain memory and a length; the sample left in it
  // has to be destroyed by hand below.
  alignas(CDPFSensorMetaDataType) unsigned char storage[sizeof(CDPFSensorMetaDataType)];
  // A wrong length is refused and the sample keeps waiting, so the correct call after it still
  // succeeds.
  EXPECT_EQ(op.getOutput(0, storage, 31), DPFStatusInvalidArgument);
  EXPECT_TRUE(op.hasOutputAvailable(0));
  ASSERT_EQ(op.getOutput(0, storage, sizeof(storage)), 0);
  auto* event = reinterpret_cast<CDPFSensorMetaDataType*>(storage);
  EXPECT_EQ(event->mFlags, static_cast<uint32_t>(DPFSampleSequenceEnd));
  EXPECT_EQ(event->mSequenceNumber, 4u);
  // An event still carries the record width of the level, but no rows.
  EXPECT_EQ(event->mWidth, 56u);
  EXPECT_EQ(event->mHeight, 0u);
  EXPECT_FALSE(event->mBuffer);
  event->~CDPFSensorMetaDataType();
  EXPECT_TRUE(op.canInputAcceptData(0));
  EXPECT_EQ(op.getOutput(0, storage, sizeof(storage)), DPFStatusNoOutput);
}

TEST(DPFMetaDataTest, SwitchedOffOrFailingSettingsTakeNothingAndShortInputsStayInBounds) {
  CSetMetaData off(ZQ_MetaDataLevel_Basic, 1000);
  CTakingListener<CDPFSensorMetaDataType> offListener(off);
  ASSERT_EQ(off.onStart(), 0);
  // Switched after onStart(), so the operator has to heed the switch while running.
  off.setSwitch(EDPFSensorSwitch::Enabled, false);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  const CDPFSensorExtendedDataType sample = extendedData(pool, std::vector<uint8_t>(300, 1), 1);
  off.processInput(0, &sample, sizeof(sample));
  EXPECT_TRUE(offListener.mTaken.empty());

  CSetMetaData failing(ZQ_MetaDataLevel_Basic, 1000);
  failing.mFailure = ApiErrorCode_NotSuccessful;
  EXPECT_EQ(failing.onStart(), ApiErrorCode_NotSuccessful);

  // Three profiles announced, one record there: the other two come out zero.
  CSetMetaData op(ZQ_MetaDataLevel_Version2, 1);
  CTakingListener<CDPFSensorMetaDataType> listener(op);
  ASSERT_EQ(op.onStart(), 0);
  std::vector<uint8_t> one(300, 0);
  put(one, 0, 8, 1);
  const CDPFSensorExtendedDataType shortSample = extendedData(pool, one, 3);
  op.processInput(0, &shortSample, sizeof(shortSample));
  ASSERT_EQ(listener.mTaken.size(), 1u);
  uint8_t* data = nullptr;
  uint32_t max = 0, length = 0;
  ASSERT_EQ(listener.mTaken[0].mBuffer->lock(data, max, length), 0);
  // Three announced records of 60 bytes each, although the input buffer holds only one.
  ASSERT_EQ(length, 180u);
  ZQ_MetaDataV2 records[3];
  std::memcpy(records, data, sizeof(records));
  EXPECT_EQ(records[0].basic.profileIndex, 1u);
  // The last record lies wholly past the input's 300 bytes; zero shows that nothing was read from
  // there.
  EXPECT_EQ(records[2].basic.profileIndex, 0u);
  (void)listener.mTaken[0].mBuffer->unlock();
}

}  // namespace
}  // namespace zq
