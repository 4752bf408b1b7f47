// Raw candidates to candidate records: the packed layout with its signed fields, the order the
// records leave in, and samples without candidates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_to_cog_operator.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_candidate_test_support.h"
#include "zq_dpf_result_operators_support.h"

namespace zq {
namespace {

using algorithmics::ZQCandidateRanges;
using algorithmics::ZQDataCOG;
using TRawToCOG = CDPFSensorRawPCOGToCOGOperator;
using test::candidate;
using test::TCandidates;

// Recomputes the ranges one record at a time, as the reference for what the operator reports. The
// fold starts from none(), so an empty list returns none() unchanged, and the order of the records
// does not affect the result.
ZQCandidateRanges rangesOf(const TCandidates& records) {
  ZQCandidateRanges ranges = ZQCandidateRanges::none();
  for (const ZQDataCOG& c : records) {
    ranges.minLLT = std::min(ranges.minLLT, c.llt);
    ranges.maxLLT = std::max(ranges.maxLLT, c.llt);
    ranges.minIntensity = std::min(ranges.minIntensity, c.intensity);
    ranges.maxIntensity = std::max(ranges.maxIntensity, c.intensity);
  }
  return ranges;
}

// The checks are non-fatal, so one call reports every bound that differs. Failures are located in
// this helper, which is why the profile loop sets a trace naming its case before calling it.
void expectRanges(const ZQCandidateRanges& ranges, const ZQCandidateRanges& expected) {
  EXPECT_EQ(ranges.minLLT, expected.minLLT);
  EXPECT_EQ(ranges.maxLLT, expected.maxLLT);
  EXPECT_EQ(ranges.minIntensity, expected.minIntensity);
  EXPECT_EQ(ranges.maxIntensity, expected.maxIntensity);
}

// Every instruction set this machine has, up to the widest.
const std::vector<ERowSimd> sSets = [] {
  std::vector<ERowSimd> sets;
  for (const ERowSimd set : {ERowSimd::Plain, ERowSimd::Sse2, ERowSimd::Avx2, ERowSimd::Avx512}) {
    // Relies on ERowSimd being ordered from the narrowest set to the widest. Where the best is
    // Avx2, for instance, Plain, Sse2 and Avx2 are kept and Avx512 is left out.
    if (set <= bestRowSimd()) sets.push_back(set);
  }
  return sets;
}();

TEST(RawPCOGToCOG, UnpacksEveryFieldWithItsSign) {
  // The column is the first byte plus the low nibble of the second: 0x123 is 291. The row is the
  // third byte plus the low nibble of the fourth: 0xFFE, as twelve signed bits, is -2. The two
  // nibbles left over, 5 above A, make llt 0x5A, which is 90. The last two pairs are
  // little-endian: 0xFFF0 is -16 when signed, and 0x03E8 is 1000.
  const uint8_t example[8] = {0x23, 0xA1, 0xFE, 0x5F, 0xF0, 0xFF, 0xE8, 0x03};
  EXPECT_EQ(TRawToCOG::unpack(example), candidate(291, -2, -16, 90, 1000));
  struct SCase {
    ZQDataCOG in;
    ZQDataCOG out;
  };
  // Values at the limits of every field survive the round trip through the wire form.
  const SCase cases[] = {
      {candidate(4095, -1, 0, 255, 65535), candidate(4095, -1, 0, 255, 65535)},
      {candidate(0, -2048, -32768, 0, 0), candidate(0, -2048, -32768, 0, 0)},
      {candidate(1, 2047, 32767, 15, 1), candidate(1, 2047, 32767, 15, 1)},
      {candidate(2, 0x800, 0x8000, 16, 7), candidate(2, -2048, -32768, 16, 7)},
  };
  // In the last case 0x800 and 0x8000 are too large to be positive values of their signed fields.
  // Only their bits travel, so they come back as -2048 and -32768. The llt values 15 and 16 lie on
  // either side of the split between its two nibbles.
  for (const SCase& c : cases) {
    uint8_t bytes[8];
    test::packCandidate(c.in, bytes);
    EXPECT_EQ(TRawToCOG::unpack(bytes), c.out) << c.in.posY << " " << c.in.cogSP;
  }
  // Whole profiles (unpacked in steps of several with each set) give what the candidates
  // one by one give, sorted, and their ranges: any bit pattern, odd and even counts, in and
  // out of order.
  std::mt19937_64 random(7);
  // Counts up to 19 include the empty profile, lengths such as 8 and 16, and those just below and
  // above them, so both full steps and leftovers occur. The generator's fixed seed repeats the
  // same data in each run.
  for (uint32_t count = 0; count <= 19; ++count) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> bytes(8 * count);
      std::vector<uint64_t> words(count);
      for (uint64_t& word : words) word = random();
      // Every other round in column order, so that the records keep the wire's order.
      if (round % 2 == 0)
        std::sort(words.begin(), words.end(), [](uint64_t a, uint64_t b) {
          // The word is read in memory order, just as memcpy lays it out below, so the column
          // compared here is the one on the wire. Rows are not compared, so records sharing a
          // column may still be out of order.
          return TRawToCOG::unpack(reinterpret_cast<const uint8_t*>(&a)).posX <
                 TRawToCOG::unpack(reinterpret_cast<const uint8_t*>(&b)).posX;
        });
      // An empty vector may return a null data pointer, which memcpy must not be given even for
      // zero bytes.
      if (count != 0) std::memcpy(bytes.data(), words.data(), bytes.size());
      TCandidates expected;
      for (uint32_t i = 0; i < count; ++i) expected.push_back(TRawToCOG::unpack(&bytes[8 * i]));
      const auto before = [](const ZQDataCOG& a, const ZQDataCOG& b) {
        return a.posX != b.posX ? a.posX < b.posX : a.posY < b.posY;
      };
      // std::sort is not stable, so it runs only when needed: an input already in order keeps the
      // wire's order even among records equal in both column and row.
      if (!std::is_sorted(expected.begin(), expected.end(), before))
        std::sort(expected.begin(), expected.end(), before);
      for (const ERowSimd set : sSets) {
        TCandidates unpacked(count);
        ZQCandidateRanges ranges;
        // The set is passed explicitly so that the narrower paths run too, not just the best one
        // of this machine. The ranges go in freshly constructed for each set, so nothing carries
        // over from the previous one.
        TRawToCOG::unpackSorted(bytes.data(), count, unpacked.data(), ranges, set);
        EXPECT_EQ(unpacked, expected)
            << count << " candidates, round " << round << ", set " << int(set);
        SCOPED_TRACE(testing::Message()
                     << count << " candidates, round " << round << ", set " << int(set));
        expectRanges(ranges, rangesOf(expected));
      }
    }
  }
  // One pair out of order anywhere (inside a step of several, across two, in the rest) is
  // seen: the records leave sorted.
  for (uint32_t count = 2; count <= 19; ++count) {
    TCandidates sorted;
    // The records share a column and differ only in their row, so a swap can be noticed by the row
    // comparison alone. With four records and swapped at 1, the wire carries rows 0, 2, 1, 3.
    for (uint32_t i = 0; i < count; ++i) sorted.push_back(candidate(3, int32_t(i), 100, 5, 50));
    // Stops one short of the end because each swap also touches the next record: 19 records give
    // 18 positions.
    for (uint32_t swapped = 0; swapped + 1 < count; ++swapped) {
      TCandidates wire = sorted;
      std::swap(wire[swapped], wire[swapped + 1]);
      std::vector<uint8_t> bytes(8 * count);
      for (uint32_t i = 0; i < count; ++i) test::packCandidate(wire[i], &bytes[8 * i]);
      for (const ERowSimd set : sSets) {
        TCandidates unpacked(count);
        ZQCandidateRanges ranges;
        TRawToCOG::unpackSorted(bytes.data(), count, unpacked.data(), ranges, set);
        EXPECT_EQ(unpacked, sorted)
            << count << " candidates, " << swapped << " swapped, set " << int(set);
      }
    }
  }
}

// Runs the operator as a node would: samples go in on port 0 and the listener collects what comes
// out.
class RawPCOGToCOGTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on an operator that did
  // not start.
  void SetUp() override { ASSERT_EQ(mOperator.onStart(), 0); }

  // Works without waiting because the listener takes the output from inside the announcement, so
  // it must have been announced before processInput returns. Earlier outputs are cleared first, so
  // the size check counts this sample alone. The size check is non-fatal, hence the default sample
  // returned when nothing arrived.
  CDPFSensorCOGType convert(const CDPFSensorRawPCOGType& raw) {
    mListener.mTaken.clear();
    mOperator.processInput(0, &raw, sizeof(raw));
    EXPECT_EQ(mListener.mTaken.size(), 1u);
    return mListener.mTaken.empty() ? CDPFSensorCOGType() : mListener.mTaken.back();
  }

  // Must be declared before the listener, which registers itself with the operator when
  // constructed and unregisters when destroyed. Members are destroyed in reverse order, so the
  // operator is still alive at that point.
  TRawToCOG mOperator{nullptr};
  test::CTakingListener<CDPFSensorCOGType> mListener{mOperator};
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
};

TEST_F(RawPCOGToCOGTest, RecordsLeaveByColumnThenRow) {
  const CDPFSensorCOGType out = convert(test::rawSample(
      mPool, {candidate(5, 2, 40), candidate(3, 7, 120), candidate(5, -1, -10)}, 4, 9));
  EXPECT_EQ(out.mSequenceNumber, 4u);
  EXPECT_EQ(out.mProfileIndex, 9u);
  EXPECT_EQ(out.mCandidateCount, 3u);
  EXPECT_EQ(test::readCandidates(out.mBuffer),
            (TCandidates{candidate(3, 7, 120), candidate(5, -1, -10), candidate(5, 2, 40)}));
  // Out of order only in the rows, negative rows included: still sorted.
  const TCandidates rowsOutOfOrder[] = {
      {candidate(2, 5, 80), candidate(2, 1, 16)},
      {candidate(1, 2, 32), candidate(1, -3, -48)},
      {candidate(0, 9, 0), candidate(1, -1, 0), candidate(1, -2, 0), candidate(4, 0, 0)},
  };
  for (const TCandidates& in : rowsOutOfOrder) {
    TCandidates expected = in;
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return a.posX != b.posX ? a.posX < b.posX : a.posY < b.posY;
    });
    EXPECT_EQ(test::readCandidates(convert(test::rawSample(mPool, in)).mBuffer), expected)
        << in.front().posX << "/" << in.front().posY;
  }
  // A count beyond the maximum width grows the capacity; the ranges travel with the records.
  TCandidates many;
  // Columns run down from 2999 to 0, so the whole sample has to be reversed. llt spans 3 to 202
  // and the intensities are scattered, so their extremes do not simply sit at the two ends.
  for (uint32_t i = 0; i < 3000; ++i)
    many.push_back(candidate(2999 - i, 1, 16, 3 + i % 200, 1 + (i * 7919) % 60000));
  const CDPFSensorCOGType large = convert(test::rawSample(mPool, many));
  const TCandidates records = test::readCandidates(large.mBuffer);
  // Fatal, because front() and back() below need a non-empty list.
  ASSERT_EQ(records.size(), 3000u);
  EXPECT_EQ(records.front().posX, 0u);
  EXPECT_EQ(records.back().posX, 2999u);
  expectRanges(large.mRanges, rangesOf(records));
  EXPECT_EQ(mOperator.getCandidateCapacity(), 3000u);
  uint32_t length = 0;
  ASSERT_EQ(large.mBuffer->getCurrentLength(length), 0);
  // 3000 records in 60000 bytes make 20 bytes each, against 8 bytes on the wire.
  EXPECT_EQ(length, 60000u);
}

// A sample with a candidate goes through first, so a count, buffer or range left over from it
// would show up in the empty samples that follow.
TEST_F(RawPCOGToCOGTest, SamplesWithoutCandidatesPassWithTheirHeader) {
  (void)convert(test::rawSample(mPool, {candidate(1, 1, 16)}));
  CDPFSensorRawPCOGType end;
  end.mFlags = DPFSampleSequenceEnd;
  end.mSequenceNumber = 3;
  end.mProfileIndex = 12;
  const CDPFSensorCOGType endOut = convert(end);
  EXPECT_EQ(endOut.mFlags, uint32_t{DPFSampleSequenceEnd});
  EXPECT_EQ(endOut.mSequenceNumber, 3u);
  EXPECT_EQ(endOut.mProfileIndex, 12u);
  EXPECT_EQ(endOut.mCandidateCount, 0u);
  // An input without a buffer leaves without one, and its ranges equal a default-constructed
  // object. The substitute below does bring a buffer and therefore leaves with one, of length 0.
  EXPECT_FALSE(endOut.mBuffer);
  expectRanges(endOut.mRanges, ZQCandidateRanges());

  CDPFSensorRawPCOGType substitute = test::rawSample(mPool, {}, 3, 13);
  substitute.mFlags = DPFSampleSubstitute;
  const CDPFSensorCOGType substituteOut = convert(substitute);
  EXPECT_EQ(substituteOut.mFlags, uint32_t{DPFSampleSubstitute});
  ASSERT_TRUE(substituteOut.mBuffer);
  // Preset to 1 so that the 0 expected below has to come from the call.
  uint32_t length = 1;
  ASSERT_EQ(substituteOut.mBuffer->getCurrentLength(length), 0);
  EXPECT_EQ(length, 0u);
}

TEST_F(RawPCOGToCOGTest, RefusesWhatItCannotReadAndKeepsItsPortContract) {
  // A count larger than the buffer holds is dropped rather than read past the end.
  CDPFSensorRawPCOGType lying = test::rawSample(mPool, {candidate(1, 1, 16)});
  // Only one candidate of 8 bytes was packed, while a count of 2 claims 16.
  lying.mCandidateCount = 2;
  mOperator.processInput(0, &lying, sizeof(lying));
  // Wrong port or size: ignored.
  const CDPFSensorRawPCOGType good = test::rawSample(mPool, {candidate(1, 1, 16)});
  mOperator.processInput(1, &good, sizeof(good));
  mOperator.processInput(0, &good, sizeof(good) - 1);
  mOperator.processInput(0, nullptr, sizeof(good));
  EXPECT_TRUE(mListener.mTaken.empty());
  EXPECT_TRUE(mOperator.canInputAcceptData(0));

  // With the listener no longer taking, the next output stays in the operator. It holds one sample
  // at a time, so its input closes until that output is gone.
  mListener.mTaking = false;
  mOperator.processInput(0, &good, sizeof(good));
  EXPECT_FALSE(mOperator.canInputAcceptData(0));
  EXPECT_TRUE(mOperator.hasOutputAvailable(0));
  CDPFSensorCOGType out;
  // A refused call must not consume the output, which is still waiting after both errors.
  EXPECT_EQ(mOperator.getOutput(1, &out, sizeof(out)), DPFStatusNoSuchPort);
  EXPECT_EQ(mOperator.getOutput(0, &out, sizeof(out) - 1), DPFStatusInvalidArgument);
  EXPECT_TRUE(mOperator.hasOutputAvailable(0));
  // A null target of size 0 discards the waiting output and succeeds. The second call then finds
  // nothing, and the input is open again.
  EXPECT_EQ(mOperator.getOutput(0, nullptr, 0), 0);
  EXPECT_EQ(mOperator.getOutput(0, nullptr, 0), DPFStatusNoOutput);
  EXPECT_TRUE(mOperator.canInputAcceptData(0));

  // Starts at 1 so that the 0 checked after the three refused queries must have been written by
  // them. A wrong port gets a different status on the output side than on the input side.
  uint32_t type = 1;
  EXPECT_EQ(mOperator.getInputAvailableType(1, 0, type), DPFStatusNoSuchPort);
  EXPECT_EQ(mOperator.getInputAvailableType(0, 1, type), DPFStatusTypeIndexPastEnd);
  EXPECT_EQ(mOperator.getOutputAvailableType(1, 0, type), StatusInvalidArgument);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(mOperator.setInputType(0, CDPFSensorCOGType::getDesc().mId), DPFStatusTypeNotAccepted);
  EXPECT_EQ(mOperator.setInputType(0, CDPFSensorRawPCOGType::getDesc().mId), 0);
  EXPECT_EQ(mOperator.getInputType(0, type), 0);
  EXPECT_EQ(type, CDPFSensorRawPCOGType::getDesc().mId);
  EXPECT_EQ(mOperator.setOutputType(0, CDPFSensorCOGType::getDesc().mId), 0);
}

}  // namespace
}  // namespace zq
