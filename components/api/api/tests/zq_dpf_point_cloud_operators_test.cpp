// The profile-to-point-cloud operator: its ports, each raw value through the calibration table
// (plain or binned) with the profile's transport position added to x, markers untouched, and
// the one pending output that a later profile replaces.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_profile_to_point_cloud_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_api_look_up_table_builder.h"

namespace zq {
namespace {

// The tests compare these marks with exact equality. Both are whole numbers below 2^24 in size, so
// a float holds them exactly.
constexpr float sNoPointMark = -999999.0f;
constexpr float sOutsideMark = -999998.0f;

// Announcements are only counted: the test takes each output itself.
class CPointCloudAnnouncements : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t, uint32_t count) override {
    mAnnounced += count;
    return 0;
  }
  void onInputAcceptDataChanged() override {}
  uint32_t mAnnounced = 0;
};

// Takes the pending output of port 0 by value. getOutput builds the sample in raw storage, so this
// function owns that object: it copies it out, then runs the destructor by hand, without which the
// sample's hold on its buffer would never be released.
bool takePointCloud(IDPFOperator& op, CDPFSensorPointCloudType& sample) {
  alignas(CDPFSensorPointCloudType) unsigned char storage[sizeof(CDPFSensorPointCloudType)];
  // On failure there is no sample in the storage, so the destructor must not run and the caller's
  // sample stays as it was.
  if (op.getOutput(0, storage, sizeof(storage)) != 0) return false;
  auto* taken = std::launder(reinterpret_cast<CDPFSensorPointCloudType*>(storage));
  sample = *taken;
  taken->~CDPFSensorPointCloudType();
  return true;
}

class DPFProfileToPointCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> file = test::buildLookUpTableFile(16, 8);
    mTable = std::make_shared<CApiSensorLookUpTable>(file.data(), file.size(), 40.0f);
    ASSERT_TRUE(mTable->isValid());
    mOperator.setEventListener(&mListener);
    ASSERT_EQ(mOperator.setInputType(0, CDPFSensorProfileType::getDesc().mId), 0);
    ASSERT_EQ(mOperator.setOutputType(0, CDPFSensorPointCloudType::getDesc().mId), 0);
    ASSERT_EQ(mOperator.onStart(), 1);  // no sensor
    // With no sensor to supply them, the table and a transport step of 0.5 per profile are handed
    // over directly. The tests' expected x offsets build on that 0.5.
    mOperator.setCalibration(mTable, 0.5f, BinningMode_Off, 16);
  }

  // A profile of `values` (height rows) from column xOrigin.
  CDPFSensorProfileType profile(const std::vector<uint16_t>& values, uint32_t index,
                                uint32_t xOrigin = 2, uint32_t height = 1) {
    CDPFSensorProfileType p;
    // The flags and sequence number are fixed non-zero values, so a test can tell that the
    // operator carried them over to its output.
    p.mFlags = 7;
    p.mSequenceNumber = 3;
    p.mProfileIndex = index;
    p.mXOrigin = xOrigin;
    p.mHeight = values.empty() ? 0 : height;
    // The values are row after row, so height must be non-zero and divide their count: 3 values
    // with height 3 give width 1.
    p.mWidth = static_cast<uint32_t>(values.size()) / height;
    if (values.empty()) return p;
    CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPool.allocate(values.size() * 2);
    uint8_t* data = nullptr;
    uint32_t max = 0, length = 0;
    (void)buffer->lock(data, max, length);
    std::memcpy(data, values.data(), values.size() * 2);
    (void)buffer->setCurrentLength(static_cast<uint32_t>(values.size() * 2));
    (void)buffer->unlock();
    p.mBuffer = std::move(buffer);
    return p;
  }

  // Pushes one profile through and copies the resulting points out while the buffer is locked. No
  // output and an output without a buffer both give an empty vector, so callers assert the size
  // before indexing.
  std::vector<ZQ_3DPOINT> convert(const CDPFSensorProfileType& p, CDPFSensorPointCloudType& out) {
    mOperator.processInput(0, &p, sizeof(p));
    if (!takePointCloud(mOperator, out) || !out.mBuffer) return {};
    uint8_t* data = nullptr;
    uint32_t max = 0, length = 0;
    (void)out.mBuffer->lock(data, max, length);
    std::vector<ZQ_3DPOINT> points(length / sizeof(ZQ_3DPOINT));
    std::memcpy(points.data(), data, points.size() * sizeof(ZQ_3DPOINT));
    (void)out.mBuffer->unlock();
    return points;
  }

  ZQ_3DPOINT lookUp(unsigned column, uint16_t value) const {
    ZQ_3DPOINT p{};
    mTable->lookUp(column, value, p);
    return p;
  }

  // Members are built in this order and destroyed in reverse: the operator takes the context's
  // address, so the context must come first.
  CDPFContext mContext;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  std::shared_ptr<CApiSensorLookUpTable> mTable;
  CDPFSensorProfileToPointCloudOperator mOperator{&mContext};
  CPointCloudAnnouncements mListener;
};

TEST_F(DPFProfileToPointCloudTest, PortsAnswerTheirOwnCodes) {
  // Starting from 9 shows that the refused call still sets the type to 0.
  uint32_t type = 9;
  EXPECT_EQ(mOperator.getInputAvailableType(1, 0, type), DPFStatusNoSuchPort);
  EXPECT_EQ(type, 0u);
  // A wrong port gets a different code here than from getInputAvailableType or setOutputType.
  EXPECT_EQ(mOperator.getOutputAvailableType(1, 0, type), StatusInvalidArgument);
  EXPECT_EQ(mOperator.getOutputAvailableType(0, 1, type), DPFStatusTypeIndexPastEnd);
  EXPECT_EQ(mOperator.setInputType(0, CDPFSensorPointCloudType::getDesc().mId),
            DPFStatusTypeNotAccepted);
  EXPECT_EQ(mOperator.setOutputType(1, CDPFSensorPointCloudType::getDesc().mId),
            DPFStatusNoSuchPort);
  CDPFSensorPointCloudType out;
  EXPECT_EQ(mOperator.getOutput(0, &out, sizeof(out)), DPFStatusNoOutput);
  const CDPFSensorProfileType p = profile({16, 32}, 1);
  mOperator.processInput(0, &p, sizeof(p) - 1);  // wrong length: ignored
  EXPECT_FALSE(mOperator.hasOutputAvailable(0));
  mOperator.processInput(0, &p, sizeof(p));
  EXPECT_FALSE(mOperator.canInputAcceptData(0));
  // A wrong sample size is refused without using up the output: the discard on the next line still
  // finds it and returns 0.
  EXPECT_EQ(mOperator.getOutput(0, &out, sizeof(out) + 4), DPFStatusInvalidArgument);
  EXPECT_EQ(mOperator.getOutput(0, nullptr, 0), 0);  // discarded
  EXPECT_TRUE(mOperator.canInputAcceptData(0));
  EXPECT_FALSE(mOperator.hasOutputAvailable(0));
}

TEST_F(DPFProfileToPointCloudTest, PointsAreTheTablesShiftedByTheTransportPosition) {
  CDPFSensorPointCloudType out;
  // Profile index 1 lies at x offset 0, index 2 at 0.5; raw 0 keeps its marker unshifted.
  const std::vector<uint16_t> raw = {16, 24, 0, 95};
  for (uint32_t index : {1u, 2u}) {
    SCOPED_TRACE(index);
    const std::vector<ZQ_3DPOINT> points = convert(profile(raw, index), out);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(out.mFlags, 7u);
    EXPECT_EQ(out.mSequenceNumber, 3u);
    EXPECT_EQ(out.mProfileIndex, index);
    EXPECT_EQ(out.mWidth, 4u);
    EXPECT_EQ(out.mHeight, 1u);
    for (size_t i = 0; i < raw.size(); ++i) {
      // The profile starts at column 2, so raw[3] = 95 is looked up at column 5.
      const ZQ_3DPOINT expected = lookUp(static_cast<unsigned>(2 + i), raw[i]);
      const bool marker = raw[i] == 0;
      EXPECT_EQ(points[i].x, marker ? sNoPointMark : expected.x + 0.5f * (index - 1)) << i;
      EXPECT_EQ(points[i].y, expected.y) << i;
      EXPECT_EQ(points[i].z, expected.z) << i;
    }
  }
  // Three rows: t, t + r, t + 2r from profile index 5.
  const std::vector<ZQ_3DPOINT> rows = convert(profile({16, 32, 48}, 5, 0, 3), out);
  ASSERT_EQ(rows.size(), 3u);
  // The offset for index 5 is (5 - 1) × 0.5 = 2.0, and each row adds 0.5. The expected x is that
  // offset alone, so the table has to give x = 0 at column 0 for these values.
  EXPECT_EQ(rows[0].x, 2.0f);
  EXPECT_EQ(rows[1].x, 2.5f);
  EXPECT_EQ(rows[2].x, 3.0f);
  // Profile index 0 wraps: 4294967295 × r.
  const std::vector<ZQ_3DPOINT> wrapped = convert(profile({16}, 0, 0), out);
  ASSERT_EQ(wrapped.size(), 1u);
  // The unsigned index 0 minus 1 becomes 4294967295. The product 2147483647.5 is formed in double
  // and rounds to 2147483648 as a float.
  EXPECT_EQ(wrapped[0].x, static_cast<float>(4294967295.0 * 0.5));
}

TEST_F(DPFProfileToPointCloudTest, BinningAnEmptyProfileAndADisabledOperator) {
  CDPFSensorPointCloudType out;
  // A transport step of 0 keeps the profile's position out of the binned x values.
  mOperator.setCalibration(mTable, 0.0f, BinningMode_X2, 16);
  const std::vector<ZQ_3DPOINT> binned = convert(profile({40, 0}, 1, 4), out);
  ASSERT_EQ(binned.size(), 2u);
  ZQ_3DPOINT expected{};
  const uint16_t values[1] = {40};
  mTable->lookUpBinnedProfile(4, values, 1, &expected);
  EXPECT_EQ(binned[0].y, expected.y);
  // Without this check, an operator that ignored the binning mode could pass if both look-ups
  // agreed.
  EXPECT_NE(binned[0].y, lookUp(4, 40).y);  // not the plain look-up
  // A raw 0 gets the other mark here than in the unbinned case, where it gives sNoPointMark.
  EXPECT_EQ(binned[1].x, sOutsideMark);

  // No values: a sample of that size without points.
  const CDPFSensorProfileType empty = profile({}, 9);
  mOperator.processInput(0, &empty, sizeof(empty));
  // Taken directly, because convert would return an empty vector whether or not a sample came out.
  ASSERT_TRUE(takePointCloud(mOperator, out));
  EXPECT_EQ(out.mProfileIndex, 9u);
  EXPECT_EQ(out.mWidth, 0u);
  EXPECT_FALSE(out.mBuffer);

  mOperator.setSwitch(EDPFSensorSwitch::Enabled, false);
  const CDPFSensorProfileType p = profile({16}, 1);
  mOperator.processInput(0, &p, sizeof(p));
  // The empty profile's output was already taken above, so anything pending here could only come
  // from the disabled operator.
  EXPECT_FALSE(mOperator.hasOutputAvailable(0));
}

}  // namespace
}  // namespace zq
