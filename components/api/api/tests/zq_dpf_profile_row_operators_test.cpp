/*
 * Drives the row operators through their port interface: a type is set, the operator started, a
 * sample pushed with processInput and the result pulled with getOutput or the takeOutput helper.
 * The tests check the computed values, and also when ports open and close, which header fields
 * survive and how many references a buffer has. Those counts show whether a row was shared, moved
 * or released. A listener counts the announcements of new output. The multiplexer comes first,
 * then the single-input filters, their base class and the two-input multiplication.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_profile_multiplexer_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_intensity_llt_multiply_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_filter_operator_base.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_crop_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_scale_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_translate_filter_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_rows.h"

namespace zq {
namespace {

using test::CAnnouncementCounter;
using test::makeRows;
using test::readValues;
using test::takeOutput;
using test::TRow;

const uint32_t sProfileId = CDPFSensorProfileType::getDesc().mId;
const uint32_t sIntensityId = CDPFSensorIntensityType::getDesc().mId;
const uint32_t sThicknessId = CDPFSensorLaserLineThicknessType::getDesc().mId;

TEST(DPFMultiplexerTest, OneSlotForBothInputsAndAWrongLengthLeavesTheSampleWaiting) {
  CDPFContext context;
  CDPFProfileMultiplexerOperator mux(&context);
  CAnnouncementCounter listener;
  mux.setEventListener(&listener);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  // Starts at 1 so that the check for 0 below proves that the failing call clears it.
  uint32_t type = 1;
  EXPECT_EQ(mux.getOutputAvailableType(1, 0, type), StatusInvalidArgument);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(mux.getInputAvailableType(2, 0, type), DPFStatusNoSuchPort);
  EXPECT_EQ(mux.getInputAvailableType(1, 1, type), DPFStatusTypeIndexPastEnd);
  ASSERT_EQ(mux.getInputAvailableType(1, 0, type), 0);
  EXPECT_EQ(type, sProfileId);

  // The profile indices 1 and 2 tell later which of the two samples came out.
  auto first = makeRows<CDPFSensorProfileType>(pool, {1, 2}, 1);
  auto second = makeRows<CDPFSensorProfileType>(pool, {3, 4}, 2);
  // Port 2 does not exist, so the sample must vanish without filling the slot.
  mux.processInput(2, &first, sizeof(first));
  EXPECT_FALSE(mux.hasOutputAvailable(0));
  EXPECT_FALSE(mux.canInputAcceptData(2));
  mux.processInput(0, &first, sizeof(first));
  EXPECT_EQ(listener.announced(0), 1u);
  // The input that delivered nothing closes as well, because both feed the same slot.
  EXPECT_FALSE(mux.canInputAcceptData(0));
  EXPECT_FALSE(mux.canInputAcceptData(1));
  // Delivered anyway: it replaces the stored one, whose buffer loses the slot's reference.
  mux.processInput(1, &second, sizeof(second));
  // `first` is now held by its local variable alone, `second` by its local variable and the slot.
  EXPECT_EQ(first.mBuffer->getReferenceCount(), 1);
  EXPECT_EQ(second.mBuffer->getReferenceCount(), 2);

  alignas(CDPFSensorProfileType) unsigned char raw[sizeof(CDPFSensorProfileType)];
  // A refused size or port must not consume the sample: it is still there for the correct call
  // below.
  EXPECT_EQ(mux.getOutput(0, raw, 31), DPFStatusInvalidArgument);
  EXPECT_TRUE(mux.hasOutputAvailable(0));
  EXPECT_EQ(mux.getOutput(1, raw, sizeof(raw)), DPFStatusNoSuchPort);
  CDPFSensorProfileType out;
  ASSERT_TRUE(takeOutput(mux, 0, out));
  EXPECT_EQ(out.mProfileIndex, 2u);
  EXPECT_EQ(readValues(out.mBuffer), (TRow{3, 4}));
  EXPECT_TRUE(mux.canInputAcceptData(0));
  EXPECT_EQ(mux.getOutput(0, raw, sizeof(raw)), DPFStatusNoOutput);
  // Drops the reference `out` took over; otherwise the last check would count 2 for `second`.
  out = CDPFSensorProfileType();
  // A null destination discards the stored sample.
  mux.processInput(0, &first, sizeof(first));
  EXPECT_EQ(mux.getOutput(0, nullptr, 0), 0);
  EXPECT_EQ(first.mBuffer->getReferenceCount(), 1);
  EXPECT_EQ(second.mBuffer->getReferenceCount(), 1);
}

// Each filter over one row: the kind set on the input is the output's, header and width kept.
TEST(DPFRowFilterTest, TranslateScaleAndCropComputeEachValue) {
  // The operators live outside the loop and keep their parameters; only the input type, the
  // listener and the row are set again for each case.
  CDPFContext context;
  CDPFSensorTranslateFilterOperator translate(&context);
  translate.mOffset = 100;
  CDPFSensorScaleFilterOperator scale(&context);
  scale.mFactor = 2;
  CDPFSensorCropFilterOperator crop(&context);
  crop.mCropOffset = 1;
  crop.mCropWidth = 2;
  CDPFSensorCropFilterOperator uncropped(&context);
  CDPFSensorCropFilterOperator pastEnd(&context);
  pastEnd.mCropOffset = 3;
  pastEnd.mCropWidth = 5;
  struct SCase {
    // A reference, so the cases run the operators configured above, through their common base.
    ADPFSensorRowFilterOperator& mFilter;
    TRow mIn;
    TRow mOut;
  };
  // Zero stays zero under translation instead of becoming 100. 65435 + 100 reaches 65535 exactly
  // and 65500 + 100 saturates there; 32768 * 2 = 65536 is the first doubled value to saturate.
  // Cropping zeroes the columns outside offset and width without shortening the row: offset 1 and
  // width 2 keep columns 1 and 2. A crop of 3 + 5 columns, past the end of a row of four, keeps
  // column 3.
  const SCase cases[] = {
      {translate, {0, 1, 65434, 65435, 65500}, {0, 101, 65534, 65535, 65535}},
      {scale, {0, 1000, 32767, 32768, 40000}, {0, 2000, 65534, 65535, 65535}},
      {crop, {5, 6, 7, 8}, {0, 6, 7, 0}},
      {uncropped, {5, 6, 7, 8}, {5, 6, 7, 8}},
      {pastEnd, {5, 6, 7, 8}, {0, 0, 0, 8}},
  };
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.mIn));
    CAnnouncementCounter listener;
    c.mFilter.setEventListener(&listener);
    ASSERT_EQ(c.mFilter.setInputType(0, sThicknessId), 0);
    ASSERT_EQ(c.mFilter.onStart(), 0);
    // Profile index 9 and sequence number 4 differ, so a mix-up of the two header fields would
    // show.
    auto row = makeRows<CDPFSensorLaserLineThicknessType>(pool, c.mIn, 9, 4);
    row.mFlags = DPFSampleFirstProfile;
    c.mFilter.processInput(0, &row, sizeof(row));
    // The input stays closed until the pending output is taken.
    EXPECT_FALSE(c.mFilter.canInputAcceptData(0));
    CDPFSensorLaserLineThicknessType out;
    ASSERT_TRUE(takeOutput(c.mFilter, 0, out));
    EXPECT_EQ(out.mFlags, DPFSampleFirstProfile);
    EXPECT_EQ(out.mSequenceNumber, 4u);
    EXPECT_EQ(out.mProfileIndex, 9u);
    EXPECT_EQ(out.mWidth, c.mIn.size());
    EXPECT_EQ(out.mHeight, 1u);
    EXPECT_NE(out.mBuffer, row.mBuffer);
    EXPECT_EQ(readValues(out.mBuffer), c.mOut);
    EXPECT_TRUE(c.mFilter.canInputAcceptData(0));
    // The listener dies at the end of this iteration while the filter lives on, so it has to be
    // detached first.
    c.mFilter.setEventListener(nullptr);
  }
}

TEST(DPFRowFilterTest, DisabledSharesTheBufferAndEmptyRowsPassAsEmptySamples) {
  CDPFContext context;
  CDPFSensorScaleFilterOperator scale(&context);
  scale.mFactor = 2;
  CAnnouncementCounter listener;
  scale.setEventListener(&listener);
  ASSERT_EQ(scale.setInputType(0, sProfileId), 0);
  ASSERT_EQ(scale.onStart(), 0);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  auto profile = makeRows<CDPFSensorProfileType>(pool, {10, 20}, 3);
  profile.mXOrigin = 64;

  // Switched after the start, so the flag has to take effect on the next sample without a restart.
  scale.mEnabled = false;
  scale.processInput(0, &profile, sizeof(profile));
  // One reference is the test's own and the other belongs to the waiting output: no values were
  // copied.
  EXPECT_EQ(profile.mBuffer->getReferenceCount(), 2);
  CDPFSensorProfileType out;
  ASSERT_TRUE(takeOutput(scale, 0, out));
  EXPECT_EQ(out.mBuffer, profile.mBuffer);
  EXPECT_EQ(out.mXOrigin, 64u);
  EXPECT_EQ(readValues(out.mBuffer), (TRow{10, 20}));
  out = CDPFSensorProfileType();
  scale.mEnabled = true;

  // A sample with no rows and no buffer, carrying just a flag and its identity. The enabled filter
  // has nothing to compute but must still pass it on, or the end of the sequence would be lost.
  CDPFSensorProfileType end;
  end.mFlags = DPFSampleSequenceEnd;
  end.mSequenceNumber = 5;
  end.mProfileIndex = 7;
  scale.processInput(0, &end, sizeof(end));
  ASSERT_TRUE(takeOutput(scale, 0, out));
  EXPECT_EQ(out.mFlags, DPFSampleSequenceEnd);
  EXPECT_EQ(out.mSequenceNumber, 5u);
  EXPECT_EQ(out.mProfileIndex, 7u);
  EXPECT_EQ(out.mWidth, 0u);
  EXPECT_EQ(out.mHeight, 0u);
  EXPECT_FALSE(out.mBuffer);

  // A width the buffer does not hold is refused, not read past the buffer's end.
  auto lying = profile;
  // The row was made with two values, so a width of 3 claims one more than it has.
  lying.mWidth = 3;
  scale.processInput(0, &lying, sizeof(lying));
  EXPECT_FALSE(scale.hasOutputAvailable(0));

  // Setting the output's kind sets the input's too.
  ASSERT_EQ(scale.setOutputType(0, sIntensityId), 0);
  uint32_t type = 0;
  ASSERT_EQ(scale.getInputType(0, type), 0);
  EXPECT_EQ(type, sIntensityId);
  // Back to profiles, since setting the output's kind above switched the input to intensity and
  // the next sample is a profile.
  ASSERT_EQ(scale.setInputType(0, sProfileId), 0);
  scale.processInput(0, &profile, sizeof(profile));
  alignas(CDPFSensorProfileType) unsigned char raw[sizeof(CDPFSensorProfileType)];
  // As with the multiplexer, a refused size leaves the sample waiting.
  EXPECT_EQ(scale.getOutput(0, raw, 31), DPFStatusInvalidArgument);
  EXPECT_TRUE(scale.hasOutputAvailable(0));
  EXPECT_EQ(scale.getOutputAvailableType(0, 3, type), DPFStatusTypeIndexPastEnd);
  EXPECT_EQ(scale.getOutputAvailableType(1, 0, type), StatusInvalidArgument);
  EXPECT_EQ(scale.setInputType(0, CDPFSensorExtendedDataType::getDesc().mId),
            DPFStatusTypeNotAccepted);
}

// The base's frame around a filter that doubles the first value of each row.
class CDoublingFilter : public ADPFProfileFilterOperatorBase {
 public:
  explicit CDoublingFilter(IDPFContext* context) : ADPFProfileFilterOperatorBase(context, "D") {}
  const char* getName() const override { return "D"; }

 protected:
  void filter(const uint16_t* in, const SSize2I& inSize, uint16_t* out, SSize2I& outSize) override {
    // The base passes the output size in as zero, and the filter reports its own at the end.
    EXPECT_EQ(outSize.mWidth, 0);
    EXPECT_EQ(outSize.mHeight, 0);
    // The rows lie one after another without gaps, so a multiple of the width is the start of a
    // row: indices 0 and 3 for width 3.
    for (int32_t i = 0; i < inSize.mWidth * inSize.mHeight; ++i)
      out[i] = static_cast<uint16_t>(i % inSize.mWidth == 0 ? in[i] * 2 : in[i]);
    outSize = inSize;
  }
};

TEST(DPFProfileFilterBaseTest, FiltersEachRowIntoAPoolBufferAndMovesItOut) {
  CDPFContext context;
  CDoublingFilter filter(&context);
  CAnnouncementCounter listener;
  filter.setEventListener(&listener);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  // Six values in two rows make a width of 3; the index is 2.
  auto profile = makeRows<CDPFSensorProfileType>(pool, {1, 2, 3, 4, 5, 6}, 2, 1, 2);
  profile.mXOrigin = 12;
  // Without its input type it takes nothing.
  filter.processInput(0, &profile, sizeof(profile));
  EXPECT_EQ(listener.announced(0), 0u);
  ASSERT_EQ(filter.setInputType(0, sProfileId), 0);
  ASSERT_EQ(filter.onStart(), 0);
  filter.processInput(0, &profile, sizeof(profile));
  ASSERT_EQ(listener.announced(0), 1u);
  EXPECT_FALSE(filter.canInputAcceptData(0));
  alignas(CDPFSensorProfileType) unsigned char raw[sizeof(CDPFSensorProfileType)];
  // The sample is received in raw storage rather than in a declared object. That is why the
  // pointer is laundered before use and the destructor is called by hand below, which releases the
  // buffer.
  ASSERT_EQ(filter.getOutput(0, raw, sizeof(raw)), 0);
  auto* out = std::launder(reinterpret_cast<CDPFSensorProfileType*>(raw));
  EXPECT_EQ(out->mXOrigin, 12u);
  EXPECT_EQ(out->mWidth, 3u);
  EXPECT_EQ(out->mHeight, 2u);
  // The first value of each row is doubled, 1 to 2 and 4 to 8; the rest are copied.
  EXPECT_EQ(readValues(out->mBuffer), (TRow{2, 2, 3, 8, 5, 6}));
  // Moved: the destination holds the only reference.
  EXPECT_EQ(out->mBuffer->getReferenceCount(), 1);
  out->~CDPFSensorProfileType();

  // Still has its buffer and a width of 3, but no rows. It comes out as an empty sample: index and
  // origin kept, width 0, buffer gone.
  CDPFSensorProfileType empty = profile;
  empty.mHeight = 0;
  filter.processInput(0, &empty, sizeof(empty));
  CDPFSensorProfileType taken;
  ASSERT_TRUE(takeOutput(filter, 0, taken));
  EXPECT_EQ(taken.mProfileIndex, 2u);
  EXPECT_EQ(taken.mXOrigin, 12u);
  EXPECT_EQ(taken.mWidth, 0u);
  EXPECT_FALSE(taken.mBuffer);
  // Unlike the empty sample, this one claims rows and has no buffer to read them from, so it
  // yields no output at all.
  CDPFSensorProfileType bufferless = profile;
  bufferless.mBuffer.reset();
  filter.processInput(0, &bufferless, sizeof(bufferless));
  EXPECT_FALSE(filter.hasOutputAvailable(0));
}

// Feeds intensity rows to port 0 and thickness rows to port 1. Set-up fixes the types but does not
// start the operator, so each test calls onStart itself and the first one can look at the ports
// before that.
class IntensityLltMultiplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mMultiply.setEventListener(&mListener);
    ASSERT_EQ(mMultiply.setInputType(0, sIntensityId), 0);
    ASSERT_EQ(mMultiply.setInputType(1, sThicknessId), 0);
    ASSERT_EQ(mMultiply.setOutputType(0, sIntensityId), 0);
  }
  void multiplyRandomRows();
  // The row is a local whose reference ends with the call, so the operator has to hold one of its
  // own while the row waits for its partner.
  void offer(uint32_t port, const TRow& values, uint32_t index) {
    if (port == 0) {
      auto row = makeRows<CDPFSensorIntensityType>(mPool, values, index);
      mMultiply.processInput(0, &row, sizeof(row));
    } else {
      auto row = makeRows<CDPFSensorLaserLineThicknessType>(mPool, values, index);
      mMultiply.processInput(1, &row, sizeof(row));
    }
  }
  CDPFContext mContext;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  // Declared after the context and the pool, so it is destroyed before both.
  CDPFIntensityLltMultiplyOperator mMultiply{&mContext};
  CAnnouncementCounter mListener;
};

TEST_F(IntensityLltMultiplyTest, MultipliesPairedRowsSaturatingAndOpensOnlyAfterTheStart) {
  EXPECT_FALSE(mMultiply.canInputAcceptData(0));
  EXPECT_FALSE(mMultiply.canInputAcceptData(1));
  ASSERT_EQ(mMultiply.onStart(), 0);
  // The thickness row comes first and waits: its own port closes, the other stays open for the
  // partner.
  offer(1, {300, 7, 9, 65535, 1}, 4);
  EXPECT_TRUE(mMultiply.canInputAcceptData(0));
  EXPECT_FALSE(mMultiply.canInputAcceptData(1));
  EXPECT_FALSE(mMultiply.hasOutputAvailable(0));
  // 300 * 300 = 90000 saturates to 65535 and 100 * 7 = 700 fits; the last two products are exactly
  // 65535 and need no clamping.
  offer(0, {300, 100, 0, 1, 65535}, 4);
  EXPECT_FALSE(mMultiply.canInputAcceptData(0));
  CDPFSensorIntensityType out;
  ASSERT_TRUE(takeOutput(mMultiply, 0, out));
  EXPECT_EQ(out.mProfileIndex, 4u);
  EXPECT_EQ(readValues(out.mBuffer), (TRow{65535, 700, 0, 65535, 65535}));
  EXPECT_TRUE(mMultiply.canInputAcceptData(0));
  EXPECT_TRUE(mMultiply.canInputAcceptData(1));

  // Two sequence ends pair into an empty product.
  CDPFSensorIntensityType end;
  end.mFlags = DPFSampleSequenceEnd;
  end.mProfileIndex = 5;
  CDPFSensorLaserLineThicknessType thicknessEnd;
  // Copies the header part the two types share, so both ends carry index 5 and form a pair.
  static_cast<SDPFSensorRows&>(thicknessEnd) = end;
  mMultiply.processInput(0, &end, sizeof(end));
  mMultiply.processInput(1, &thicknessEnd, sizeof(thicknessEnd));
  ASSERT_TRUE(takeOutput(mMultiply, 0, out));
  EXPECT_EQ(out.mFlags, DPFSampleSequenceEnd);
  EXPECT_FALSE(out.mBuffer);
}

// Rows of any width and values across the whole range, saturated or not, equal the plain rule,
// in a buffer of the operator's own or, in place, in the intensity row's (the thickness row
// unchanged).
TEST_F(IntensityLltMultiplyTest, RandomRowsEqualTheSaturatedProductBitForBit) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "own buffer");
    mMultiply.mProductInPlace = inPlace;
    multiplyRandomRows();
  }
}

void IntensityLltMultiplyTest::multiplyRandomRows() {
  // Runs once per mode on the same operator, with the indices starting at 1 again.
  ASSERT_EQ(mMultiply.onStart(), 0);
  // The fixed seed repeats the same rows, so a failure can be reproduced.
  std::mt19937 random(29);
  std::uniform_int_distribution<int> kind(0, 3), any(0, 65535), small(0, 255);
  // Pairs around the limit: 255 * 257 = 65535 just fits, while 256 * 256 and 32768 * 2 give 65536,
  // one too many; 32767 * 2 = 65534 stays below.
  const uint16_t edges[8][2] = {{40000, 1}, {65535, 1}, {1, 65535}, {32768, 2},
                                {256, 256}, {255, 257}, {0, 65535}, {32767, 2}};
  uint32_t index = 1;
  // Widths just below, at and just above 8 and 16 cover whole groups of eight as well as leftover
  // columns.
  for (uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 2048u, 4095u}) {
    SCOPED_TRACE(width);
    TRow intensity(width), thickness(width), expected(width);
    for (uint32_t c = 0; c < width; ++c) {
      // Every other run of eight: products next to 65535 and factors above 32767, which a
      // signed multiply takes for negative; else small factors (unsaturated products) and large
      // ones (overflowing 16 bits).
      const int k = kind(random);
      // For k of 2 or 3 both factors are at most 255, and 255 * 255 = 65025 never saturates.
      intensity[c] = static_cast<uint16_t>(k == 0 ? any(random) : small(random));
      thickness[c] = static_cast<uint16_t>(k == 1 ? any(random) : small(random));
      // Overwrites the first eight columns of every sixteen, so the random values survive from
      // column 8 on.
      if (c % 16 < 8) {
        intensity[c] = edges[c % 8][0];
        thickness[c] = edges[c % 8][1];
      }
      // Widened to unsigned 32 bits before multiplying: 65535 * 65535 = 4294836225 fits there but
      // would overflow a signed int.
      expected[c] =
          static_cast<uint16_t>(std::min<uint32_t>(uint32_t{intensity[c]} * thickness[c], 65535));
    }
    const auto intensityRow = makeRows<CDPFSensorIntensityType>(mPool, intensity, index);
    const auto thicknessRow = makeRows<CDPFSensorLaserLineThicknessType>(mPool, thickness, index);
    mMultiply.processInput(0, &intensityRow, sizeof(intensityRow));
    mMultiply.processInput(1, &thicknessRow, sizeof(thicknessRow));
    CDPFSensorIntensityType out;
    ASSERT_TRUE(takeOutput(mMultiply, 0, out));
    EXPECT_EQ(readValues(out.mBuffer), expected);
    // The row kept by the test allows comparing buffers: the same one if and only if the product
    // is made in place.
    EXPECT_EQ(out.mBuffer == intensityRow.mBuffer, mMultiply.mProductInPlace);
    EXPECT_EQ(readValues(thicknessRow.mBuffer), thickness);
    ++index;
  }
}

// A row lost on one input costs that pair only: the newer row waits for its partner.
TEST_F(IntensityLltMultiplyTest, AMismatchDropsTheOlderRowAndLaterPairsStillMultiply) {
  ASSERT_EQ(mMultiply.onStart(), 0);
  // Index 5 is older than 6, so the intensity row is dropped and its port reopens, while the
  // thickness row stays and keeps its port closed.
  offer(0, {2}, 5);
  offer(1, {3}, 6);
  EXPECT_FALSE(mMultiply.hasOutputAvailable(0));
  EXPECT_TRUE(mMultiply.canInputAcceptData(0));
  EXPECT_FALSE(mMultiply.canInputAcceptData(1));
  offer(0, {4}, 6);
  CDPFSensorIntensityType out;
  ASSERT_TRUE(takeOutput(mMultiply, 0, out));
  EXPECT_EQ(out.mProfileIndex, 6u);
  EXPECT_EQ(readValues(out.mBuffer), (TRow{12}));
  // The other way round, and the pairs after it.
  offer(0, {5}, 8);
  offer(1, {5}, 7);
  EXPECT_FALSE(mMultiply.hasOutputAvailable(0));
  EXPECT_FALSE(mMultiply.canInputAcceptData(0));
  EXPECT_TRUE(mMultiply.canInputAcceptData(1));
  for (uint32_t index = 8; index < 11; ++index) {
    // The intensity row with index 8 is already waiting from the mismatch above; offering it again
    // would break the sequence.
    if (index > 8) offer(0, {5}, index);
    offer(1, {static_cast<uint16_t>(index)}, index);
    ASSERT_TRUE(takeOutput(mMultiply, 0, out)) << index;
    EXPECT_EQ(out.mProfileIndex, index);
    EXPECT_EQ(readValues(out.mBuffer), (TRow{static_cast<uint16_t>(5 * index)}));
  }
  // One pair before the second mismatch and three after it; the mismatches themselves announce
  // nothing.
  EXPECT_EQ(mListener.announced(0), 4u);
}

}  // namespace
}  // namespace zq
