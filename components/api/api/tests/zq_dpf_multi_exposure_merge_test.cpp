/*
 * Runs the multi-exposure merge operator on small profile sequences and compares what leaves its
 * four ports with hand-written values or with referenceMerge(). CMergeSettings answers the
 * operator's questions from plain fields, which have to be set before start() runs onStart().
 * feedSequence() sends each profile as four samples, on ports 0 to 3 for profile, intensity,
 * thickness and extended data, and closes with a sequence end. After each profile and after the
 * end, drain() moves the waiting outputs into mOutputs, which the tests then read by port and
 * position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_multi_exposure_merge_reference.h"
#include "zq_dpf_rows.h"

namespace zq {
namespace {

using test::CAnnouncementCounter;
using test::makeRows;
using test::readValues;
using test::referenceMerge;
using test::SOut;
using test::SProfile;
using test::takeOutput;
using test::TRow;
using TMerge = CDPFSensorMultiExposureMergeOperator;

// Reported to the operator as its widest profile and used as the upper bound of the random widths,
// so no test feeds a wider row.
constexpr int sMaxWidth = 64;
constexpr unsigned long long sClock = 100000000;  // 100 MHz: 100 ticks per microsecond

// Each getter reads the current field, so a test changes a field and calls start() again to run
// the same operator with other settings.
class CMergeSettings : public TMerge::ISettings {
 public:
  int32_t getMaxWidth(int& width) override {
    width = sMaxWidth;
    return 0;
  }
  int32_t getNumberOfExposureTimes(int& number) override {
    // The number of exposures is the length of the list, and getExposureDuration() indexes that
    // list unchecked, so valid indices run from 0 to this number less one.
    number = static_cast<int>(mDurations.size());
    return 0;
  }
  int32_t getFpgaClockFrequency(unsigned long long& ticksPerSecond) override {
    ticksPerSecond = sClock;
    return 0;
  }
  int32_t getExposureDuration(int index, double& microseconds) override {
    microseconds = mDurations[static_cast<size_t>(index)];
    return 0;
  }
  int32_t getMultiExposureMode(MultipleExposureMergeModeType& mode) override {
    mode = mMode;
    return 0;
  }
  int32_t getMultiExposureMergeModeOptimalValue(MultiExposureMergeModeOptimalValueType& type,
                                                unsigned& value) override {
    type = mType;
    value = mValue;
    return 0;
  }
  std::vector<double> mDurations;
  MultipleExposureMergeModeType mMode = MultipleExposureMergeModeType_Merge;
  MultiExposureMergeModeOptimalValueType mType = MultiExposureMergeModeOptimalValueType_Intensity;
  unsigned mValue = 0;
};

// Holds one operator with its settings, sample pool and listener, and the outputs gathered per
// port. Tests that start the operator several times clear mOutputs themselves where they count
// entries.
class MultiExposureMergeTest : public ::testing::Test {
 protected:
  // May be called repeatedly on the same operator. A failed ASSERT_EQ here leaves only this
  // helper, and the calling test runs on.
  void start(std::vector<double> durations,
             MultipleExposureMergeModeType mode = MultipleExposureMergeModeType_Merge) {
    mSettings.mDurations = std::move(durations);
    mSettings.mMode = mode;
    mMerge.setSettings(&mSettings);
    mMerge.setEventListener(&mListener);
    ASSERT_EQ(mMerge.onStart(), 0);
  }
  // Builds a 20-byte record filled with the tag, except for bytes 12 to 15, which hold the ticks
  // low byte first: 10000 becomes 0x10, 0x27, 0, 0. Byte 0 keeps the tag, by which tests tell
  // whose record came out.
  CDPFSensorExtendedDataType extendedData(uint32_t sequence, uint32_t index, uint32_t ticks,
                                          uint8_t tag) {
    std::vector<uint8_t> bytes(20, tag);
    for (int b = 0; b < 4; ++b) bytes[12 + b] = static_cast<uint8_t>(ticks >> (8 * b));
    // makeRows() is given 16-bit values, so the 20 bytes travel as 10 words; the width is then set
    // back to the byte count, which drain() compares with the buffer length.
    TRow words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    auto sample = makeRows<CDPFSensorExtendedDataType>(mPool, words, index, sequence);
    sample.mWidth = static_cast<uint32_t>(bytes.size());
    return sample;
  }
  void feed(const SProfile& p, uint32_t sequence, uint32_t index) {
    auto profile = makeRows<CDPFSensorProfileType>(mPool, p.mProfile, index, sequence);
    // Differs for each profile, so that drain() can tell from which one a merged sample took its
    // origin.
    profile.mXOrigin = 100 + index;
    auto intensity = makeRows<CDPFSensorIntensityType>(mPool, p.mIntensity, index, sequence);
    auto llt = makeRows<CDPFSensorLaserLineThicknessType>(mPool, p.mLlt, index, sequence);
    auto extended = extendedData(sequence, index, p.mTicks, p.mTag);
    mMerge.processInput(0, &profile, sizeof(profile));
    mMerge.processInput(1, &intensity, sizeof(intensity));
    mMerge.processInput(2, &llt, sizeof(llt));
    mMerge.processInput(3, &extended, sizeof(extended));
    drain();
  }
  // Sends the end to all four ports. One intensity sample serves ports 1 to 3, just as drain()
  // reads those three ports into that type.
  void end(uint32_t sequence, uint32_t index) {
    CDPFSensorProfileType profile;
    profile.mFlags = DPFSampleSequenceEnd;
    profile.mSequenceNumber = sequence;
    profile.mProfileIndex = index;
    CDPFSensorIntensityType rows;
    rows.mFlags = DPFSampleSequenceEnd;
    rows.mSequenceNumber = sequence;
    rows.mProfileIndex = index;
    mMerge.processInput(0, &profile, sizeof(profile));
    for (uint32_t port = 1; port < 4; ++port) mMerge.processInput(port, &rows, sizeof(rows));
    drain();
  }
  // Takes every waiting output, as a node with room downstream does.
  void drain() {
    // Each port is emptied until takeOutput() finds nothing, since one input can release several
    // outputs, as a sequence end does for the last windows.
    for (uint32_t port = 0; port < 4; ++port) {
      for (;;) {
        CDPFSensorProfileType profile;
        CDPFSensorIntensityType rows;
        SOut out{};
        if (port == 0) {
          if (!takeOutput(mMerge, 0, profile)) break;
          out = SOut{profile.mFlags,
                     profile.mSequenceNumber,
                     profile.mProfileIndex,
                     readValues(profile.mBuffer),
                     {}};
          // A merged profile carries the origin of the newest profile in its window, which is the
          // one fed last. An end sample has no buffer, and the check then compares the value with
          // itself.
          EXPECT_EQ(profile.mXOrigin, profile.mBuffer ? 100 + mLastIndex : profile.mXOrigin);
        } else {
          if (!takeOutput(mMerge, port, rows)) break;
          out = SOut{rows.mFlags, rows.mSequenceNumber, rows.mProfileIndex, {}, {}};
          if (port == 3 && rows.mBuffer) {
            uint8_t* data = nullptr;
            uint32_t max = 0, length = 0;
            EXPECT_EQ(rows.mBuffer->lock(data, max, length), 0);
            EXPECT_EQ(length, rows.mWidth);
            out.mBytes.assign(data, data + length);
          } else {
            out.mValues = readValues(rows.mBuffer);
          }
        }
        mOutputs[port].push_back(out);
      }
    }
  }
  // Feeds a sequence of profiles, then its end.
  void feedSequence(const std::vector<SProfile>& profiles, uint32_t sequence) {
    for (uint32_t i = 0; i < profiles.size(); ++i) {
      // Set before feed(), because feed() drains and the origin check there already needs the new
      // index. It stays on the last profile while end() flushes the remaining windows.
      mLastIndex = i + 1;
      feed(profiles[i], sequence, i + 1);
    }
    end(sequence, static_cast<uint32_t>(profiles.size()) + 1);
  }

  // Declared before mMerge, which is given its address, so the context is built earlier and
  // destroyed later.
  CDPFContext mContext;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  CMergeSettings mSettings;
  TMerge mMerge{&mContext};
  CAnnouncementCounter mListener;
  std::vector<SOut> mOutputs[4];
  uint32_t mLastIndex = 0;
};

// Profile i holds a value only in column i - 1: the columns of a merged profile name the
// profiles of its window, its extended data the oldest of them.
TEST_F(MultiExposureMergeTest, WindowsSlideOverTheSequenceAndRestartAfterItsEnd) {
  // Three exposures make a window of one profile back and one ahead: output 3 merges profiles 2, 3
  // and 4, while output 1 has only 1 and 2, and output 5 only 4 and 5.
  start({100, 200, 300});
  ASSERT_TRUE(mMerge.isMerging());
  std::vector<SProfile> profiles;
  for (uint32_t i = 1; i <= 5; ++i) {
    // The ticks run 10000, 20000, 30000, 10000, 20000, which are the 100, 200 and 300 microseconds
    // of the settings at 100 ticks each.
    SProfile p{TRow(8, 0), TRow(8, 7), TRow(8, 9), (10000 * ((i - 1) % 3 + 1)),
               static_cast<uint8_t>(i)};
    p.mProfile[i - 1] = static_cast<uint16_t>(i);
    profiles.push_back(p);
  }
  feedSequence(profiles, 1);
  const std::vector<TRow> windows = {{1, 2, 0, 0, 0, 0, 0, 0},
                                     {1, 2, 3, 0, 0, 0, 0, 0},
                                     {0, 2, 3, 4, 0, 0, 0, 0},
                                     {0, 0, 3, 4, 5, 0, 0, 0},
                                     {0, 0, 0, 4, 5, 0, 0, 0}};
  const uint8_t oldest[] = {1, 1, 2, 3, 4};
  // Five merged profiles and the sequence end.
  ASSERT_EQ(mOutputs[0].size(), 6u);
  for (uint32_t p = 0; p < 5; ++p) {
    SCOPED_TRACE(p + 1);
    EXPECT_EQ(mOutputs[0][p].mIndex, p + 1);
    EXPECT_EQ(mOutputs[0][p].mSequence, 1u);
    EXPECT_EQ(mOutputs[0][p].mValues, windows[p]);
    ASSERT_EQ(mOutputs[3][p].mBytes.size(), 20u);
    EXPECT_EQ(mOutputs[3][p].mBytes[0], oldest[p]);
  }
  for (uint32_t port = 0; port < 4; ++port) {
    ASSERT_EQ(mOutputs[port].size(), 6u) << port;
    EXPECT_EQ(mOutputs[port][5].mFlags, DPFSampleSequenceEnd) << port;
  }
  // The next sequence numbers from 1 again, its output sequence one higher.
  feedSequence({profiles[0], profiles[1]}, 7);
  // The six from before, two merged profiles and another end.
  ASSERT_EQ(mOutputs[0].size(), 9u);
  EXPECT_EQ(mOutputs[0][6].mSequence, 2u);
  EXPECT_EQ(mOutputs[0][6].mIndex, 1u);
  EXPECT_EQ(mOutputs[0][6].mValues, (TRow{1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mOutputs[0][7].mIndex, 2u);
  // The end keeps the input's sequence number 7, whereas merged profiles carry the operator's own
  // count, here 2.
  EXPECT_EQ(mOutputs[0][8].mSequence, 7u);
}

TEST_F(MultiExposureMergeTest, TwoExposuresEndWithACopyAndTheShortExposureWins) {
  // With two exposures the window is the profile and the one after it, so the last profile has no
  // partner and comes out as it went in.
  start({100, 400});
  // Profile 1 is the long exposure, profile 2 the short one.
  const SProfile longer{{500, 0, 510, 0}, {1, 2, 3, 4}, {5, 6, 7, 8}, 40000, 1};
  const SProfile shorter{{600, 610, 0, 0}, {11, 12, 13, 14}, {15, 16, 17, 18}, 10000, 2};
  const SProfile third{{700, 0, 0, 0}, {21, 22, 23, 24}, {25, 26, 27, 28}, 40000, 3};
  feedSequence({longer, shorter, third}, 1);
  ASSERT_EQ(mOutputs[0].size(), 4u);
  // Column 0 has both values and the shorter exposure wins; columns 1 and 2 have one value each,
  // which wins whatever its exposure; column 3 has none, so the earlier profile supplies it. The
  // other planes follow the same winners, hence intensity 4 in column 3.
  EXPECT_EQ(mOutputs[0][0].mValues, (TRow{600, 610, 510, 0}));
  EXPECT_EQ(mOutputs[1][0].mValues, (TRow{11, 12, 3, 4}));
  EXPECT_EQ(mOutputs[2][0].mValues, (TRow{15, 16, 7, 8}));
  EXPECT_EQ(mOutputs[0][2].mValues, third.mProfile);
  EXPECT_EQ(mOutputs[1][2].mValues, third.mIntensity);
  EXPECT_EQ(mOutputs[3][2].mBytes[0], 3);
}

TEST_F(MultiExposureMergeTest, UnderTheIntensityMeasureATieGoesToTheEarlierProfile) {
  mSettings.mType = MultiExposureMergeModeOptimalValueType_Intensity;
  mSettings.mValue = 1000;
  start({100, 400}, MultipleExposureMergeModeType_HighAccuracy_Point_Selector);
  EXPECT_EQ(mMerge.getOptimalIntensity(), 1000);
  feedSequence({{{1, 2}, {900, 1200}, {5, 6}, 40000, 1}, {{3, 4}, {1100, 990}, {7, 8}, 10000, 2}},
               1);
  // In column 0 both intensities are 100 away from 1000, so the earlier profile stays; in column 1
  // the distances are 200 and 10, so the later one wins.
  EXPECT_EQ(mOutputs[0][0].mValues, (TRow{1, 4}));
  EXPECT_EQ(mOutputs[1][0].mValues, (TRow{900, 990}));
  EXPECT_EQ(mOutputs[2][0].mValues, (TRow{5, 8}));
}

TEST_F(MultiExposureMergeTest, OptimalTargetsAndTheExposureOrderFollowTheSettings) {
  struct SCase {
    MultiExposureMergeModeOptimalValueType mType;
    unsigned mValue;
    uint16_t mIntensity;
    uint16_t mLlt;
  };
  // A thickness target is stored one lower than set, within 0 to 65534: 12 gives 11, and 0 stays 0
  // instead of wrapping. An intensity target is capped at 65535. The target of the measure not
  // chosen is 0.
  const SCase cases[] = {
      {MultiExposureMergeModeOptimalValueType_LaserLineThickness, 0, 0, 0},
      {MultiExposureMergeModeOptimalValueType_LaserLineThickness, 70000, 0, 65534},
      {MultiExposureMergeModeOptimalValueType_LaserLineThickness, 12, 0, 11},
      {MultiExposureMergeModeOptimalValueType_Intensity, 70000, 65535, 0}};
  for (const SCase& c : cases) {
    mSettings.mType = c.mType;
    mSettings.mValue = c.mValue;
    start({300, 100, 300, 200}, MultipleExposureMergeModeType_HighAccuracy_Point_Selector);
    EXPECT_EQ(mMerge.getOptimalIntensity(), c.mIntensity);
    EXPECT_EQ(mMerge.getOptimalLlt(), c.mLlt);
    const uint16_t* order = mMerge.getExposureOrder();
    // Indices sorted by rising duration: 100 at 1, 200 at 3, then the two 300s at 0 and 2, which
    // keep their order.
    EXPECT_EQ((std::vector<uint16_t>(order, order + 4)), (std::vector<uint16_t>{1, 3, 0, 2}));
  }
}

TEST_F(MultiExposureMergeTest, OneExposureNoMergeOrNineExposuresPassSamplesThrough) {
  struct SCase {
    std::vector<double> mDurations;
    MultipleExposureMergeModeType mMode;
  };
  // Each case rules out merging by another route: a single exposure, the mode, and a list of nine.
  const SCase cases[] = {{{100}, MultipleExposureMergeModeType_Merge},
                         {{100, 200}, MultipleExposureMergeModeType_No_Merge},
                         {std::vector<double>(9, 100), MultipleExposureMergeModeType_Merge}};
  for (const SCase& c : cases) {
    for (auto& outputs : mOutputs) outputs.clear();
    start(c.mDurations, c.mMode);
    EXPECT_FALSE(mMerge.isMerging());
    auto profile = makeRows<CDPFSensorProfileType>(mPool, {1, 2, 3}, 4, 2);
    mMerge.processInput(0, &profile, sizeof(profile));
    auto llt = makeRows<CDPFSensorLaserLineThicknessType>(mPool, {5, 6}, 4, 2);
    mMerge.processInput(2, &llt, sizeof(llt));
    CDPFSensorProfileType profileOut;
    ASSERT_TRUE(takeOutput(mMerge, 0, profileOut));
    // The very same buffer comes out, so passing through copies nothing.
    EXPECT_EQ(profileOut.mBuffer, profile.mBuffer);
    EXPECT_EQ(profileOut.mProfileIndex, 4u);
    CDPFSensorLaserLineThicknessType lltOut;
    // Port 1 was fed nothing, yet ports 0 and 2 deliver: when passing through, no port waits for
    // another.
    EXPECT_FALSE(takeOutput(mMerge, 1, lltOut));
    ASSERT_TRUE(takeOutput(mMerge, 2, lltOut));
    EXPECT_EQ(lltOut.mBuffer, llt.mBuffer);
  }
}

TEST_F(MultiExposureMergeTest, DisabledPlanesAreNeitherAwaitedNorEmitted) {
  // Set before start(); from then on only ports 0 and 3 need samples for a profile to be complete.
  mMerge.mIntensityEnabled = false;
  mMerge.mLltEnabled = false;
  start({100, 400});
  auto profile = makeRows<CDPFSensorProfileType>(mPool, {1, 0}, 1);
  auto extended = extendedData(1, 1, 40000, 1);
  auto profile2 = makeRows<CDPFSensorProfileType>(mPool, {3, 4}, 2);
  auto extended2 = extendedData(1, 2, 10000, 2);
  mMerge.processInput(0, &profile, sizeof(profile));
  mMerge.processInput(3, &extended, sizeof(extended));
  mMerge.processInput(0, &profile2, sizeof(profile2));
  mMerge.processInput(3, &extended2, sizeof(extended2));
  // The second profile completes the first window, and only the enabled ports announce a result.
  EXPECT_TRUE(mMerge.hasOutputAvailable(0));
  EXPECT_FALSE(mMerge.hasOutputAvailable(1));
  EXPECT_FALSE(mMerge.hasOutputAvailable(2));
  EXPECT_TRUE(mMerge.hasOutputAvailable(3));
  // A wrong length loses the sample.
  alignas(CDPFSensorProfileType) unsigned char raw[sizeof(CDPFSensorProfileType)];
  EXPECT_EQ(mMerge.getOutput(0, raw, 31), DPFStatusInvalidArgument);
  EXPECT_FALSE(mMerge.hasOutputAvailable(0));
  EXPECT_EQ(mMerge.getOutput(4, raw, sizeof(raw)), DPFStatusNoSuchPort);
  EXPECT_EQ(mMerge.getOutput(0, raw, sizeof(raw)), DPFStatusNoOutput);
  // A sequence end blocks its port until it is forwarded on every port.
  CDPFSensorProfileType endSample;
  endSample.mFlags = DPFSampleSequenceEnd;
  mMerge.processInput(0, &endSample, sizeof(endSample));
  // Only the port that got its end is closed; port 3 must stay open, or its own end could never
  // arrive.
  EXPECT_FALSE(mMerge.canInputAcceptData(0));
  EXPECT_TRUE(mMerge.canInputAcceptData(3));
  CDPFSensorExtendedDataType extendedEnd;
  extendedEnd.mFlags = DPFSampleSequenceEnd;
  mMerge.processInput(3, &extendedEnd, sizeof(extendedEnd));
  EXPECT_TRUE(mMerge.canInputAcceptData(0));
  // The listener has to hear of the reopening, as a producer that was refused would otherwise not
  // know to try again.
  EXPECT_GE(mListener.mReopened, 1u);
}

TEST_F(MultiExposureMergeTest, RandomSequencesEqualThePlainMergeBitForBit) {
  // The fixed seed makes a failing round repeat with the same standard library; the distributions
  // may draw other numbers with another one.
  std::mt19937 random(19);
  for (int round = 0; round < 48; ++round) {
    // Each measure on the widest column loops, on AVX2's and on the plain ones.
    const ERowSimd sets[] = {ERowSimd::Avx512, ERowSimd::Avx2, ERowSimd::Plain};
    // The set changes every three rounds and the measure every round, so all nine pairs come up
    // within nine rounds, while the exposure count cycles through 2 to 8 on its own.
    mMerge.limitSimd(sets[(round / 3) % 3]);
    const auto n = static_cast<uint32_t>(2 + round % 7);
    const int measure = round % 3;
    std::vector<double> durations;
    std::vector<uint32_t> ticks;
    for (uint32_t e = 0; e < n; ++e) {
      durations.push_back(std::uniform_int_distribution<int>(1, 40)(random) * 10.0);
      ticks.push_back(static_cast<uint32_t>(durations.back() * 100));
    }
    const uint16_t target = static_cast<uint16_t>(measure == 1 ? 500 : 20);
    mSettings.mType = measure == 2 ? MultiExposureMergeModeOptimalValueType_LaserLineThickness
                                   : MultiExposureMergeModeOptimalValueType_Intensity;
    // The operator takes one off a thickness target, so 21 is set to reach the 20 that the
    // reference measures against.
    mSettings.mValue = measure == 2 ? target + 1u : target;
    start(durations, measure == 0 ? MultipleExposureMergeModeType_Merge
                                  : MultipleExposureMergeModeType_HighAccuracy_Point_Selector);
    const auto width =
        static_cast<uint32_t>(std::uniform_int_distribution<int>(1, sMaxWidth)(random));
    for (uint32_t sequence = 1; sequence <= 2; ++sequence) {
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << " n " << n << " sequence " << sequence);
      for (auto& outputs : mOutputs) outputs.clear();
      // Up to 11 profiles against up to 8 exposures: short sequences give windows cut off at both
      // ends.
      std::vector<SProfile> profiles(std::uniform_int_distribution<size_t>(1, 11)(random));
      std::uniform_int_distribution<int> value(0, 1200);
      for (size_t i = 0; i < profiles.size(); ++i) {
        SProfile& p = profiles[i];
        for (uint32_t c = 0; c < width; ++c) {
          const int v = value(random);
          // Turns about a quarter of the values into 0, meaning no value, so that missing points
          // meet valid ones in a window.
          p.mProfile.push_back(static_cast<uint16_t>(v < 300 ? 0 : v));
          p.mIntensity.push_back(static_cast<uint16_t>(value(random)));
          // Goes past the six bits the reference keeps of the thickness less one: 0 counts as 63
          // and 65 as 0, so the wrap is tested too.
          p.mLlt.push_back(static_cast<uint16_t>(value(random) % 80));
        }
        // Up to 6 ticks off the nominal exposure. Different durations lie at least 1000 ticks
        // apart, so the nearest one is still the right one.
        p.mTicks = ticks[i % n] + static_cast<uint32_t>(value(random) % 7);
        p.mTag = static_cast<uint8_t>(i + 1);
      }
      feedSequence(profiles, sequence);
      for (uint32_t plane = 0; plane < 3; ++plane) {
        const std::vector<SOut> expected =
            referenceMerge(profiles, ticks, measure, target, sequence, plane);
        // One more than the profiles, for the sequence end.
        ASSERT_EQ(mOutputs[plane].size(), expected.size() + 1) << plane;
        for (size_t i = 0; i < expected.size(); ++i) {
          ASSERT_EQ(mOutputs[plane][i].mIndex, expected[i].mIndex);
          // Holds in every round only because onStart() begins the count at 1 again.
          ASSERT_EQ(mOutputs[plane][i].mSequence, sequence);
          ASSERT_EQ(mOutputs[plane][i].mValues, expected[i].mValues)
              << plane << " output " << i + 1;
        }
      }
      for (size_t i = 0; i < profiles.size(); ++i) {
        const uint32_t P = static_cast<uint32_t>(i + 1), b = (n - 1) / 2;
        // The extended data come from the oldest profile of the window: with 8 exposures b is 3,
        // so output 5 carries tag 2 and output 3 carries tag 1.
        ASSERT_EQ(mOutputs[3][i].mBytes.at(0), P > b ? P - b : 1);
      }
    }
  }
}

}  // namespace
}  // namespace zq
