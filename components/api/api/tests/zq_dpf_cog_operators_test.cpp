// The COG filter and the COG archiver at the end of the candidate road: what they read of the
// sensor at their start, the rows the filter writes from the chosen candidates, and the dump the
// archiver writes at stop.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_archiver_operator.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_filter_operator.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/algorithmics/zq_backAndForthRF.h"
#include "zq/algorithmics/zq_keys.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_candidate_test_support.h"
#include "zq_dpf_result_operators_support.h"

namespace zq {
namespace {

using algorithmics::ZQBackAndForthRF;
using algorithmics::ZQDataCOG;
using test::candidate;
using test::TCandidates;

// Plain fields stand behind the getters, so a test changes a field and calls onStart() again to
// have the operator read it. The getters with a status report success, except the number of
// exposure times, whose status a test can choose.
class CFakeCandidateSettings : public IDPFCandidateSettings {
 public:
  std::shared_ptr<algorithmics::ZQReflectionFilter> getReflectionFilter() const override {
    return mFilter;
  }
  int32_t getClarivoAlgorithm(int& algorithm) const override {
    algorithm = mAlgorithm;
    return 0;
  }
  std::string getArchivePath() const override { return mArchivePath; }
  int32_t getMaxWidth(int& width) const override {
    width = mMaxWidth;
    return 0;
  }
  int32_t getMaxHeight(int& height) const override {
    height = mMaxHeight;
    return 0;
  }
  int32_t getAppliedRegion(SRectI& region) const override {
    region = mRegion;
    return 0;
  }
  int32_t getZilgCogBitShift(unsigned& shift) const override {
    shift = mShift;
    return 0;
  }
  int32_t getVerticalSubsampling(EVerticalSubsampling& value) const override {
    value = mVertical;
    return 0;
  }
  int32_t getHorizontalSubsampling(EHorizontalSubsampling& value) const override {
    value = mHorizontal;
    return 0;
  }
  int32_t getHorizontalBinning(BinningMode& mode) const override {
    mode = mBinning;
    return 0;
  }
  int32_t getMaxNumberOfExposureTimes(int& number) const override {
    number = 4;
    return 0;
  }
  int32_t getNumberOfExposureTimes(int& number) const override {
    number = static_cast<int>(mExposures.size());
    // The count is written even when the status is a failure, so an operator has to look at the
    // status and not at the value.
    return mExposureFailure;
  }
  int32_t getExposureDuration(int index, double& microseconds) const override {
    // at() throws for an index outside the list, so an operator that asks for more exposures than
    // it was told of fails the test.
    microseconds = mExposures.at(static_cast<size_t>(index));
    return 0;
  }
  int32_t getGain(bool& enabled, int& value) const override {
    enabled = mGainEnabled;
    // The archiver test finds this 7 again as the gain of a recorded frame.
    value = 7;
    return 0;
  }
  SFlips getFlips() const override { return mFlips; }

  std::shared_ptr<algorithmics::ZQReflectionFilter> mFilter;
  int mAlgorithm = 0;
  std::string mArchivePath;
  int mMaxWidth = 16;
  int mMaxHeight = 1088;
  // Starts at row 100 and is 8 columns wide, which fits the sensor width of 16 above. With a bit
  // shift of 4 the first row becomes the profile offset 100 * 16 = 1600.
  SRectI mRegion{0, 100, 8, 200};
  unsigned mShift = 4;
  EVerticalSubsampling mVertical = EVerticalSubsampling::Off;
  EHorizontalSubsampling mHorizontal = EHorizontalSubsampling::Off;
  BinningMode mBinning = BinningMode_Off;
  std::vector<double> mExposures{100.0};
  int32_t mExposureFailure = 0;
  bool mGainEnabled = true;
  SFlips mFlips;
};

// Takes every announced row at once, as a node does.
class CRowsListener : public IDPFOperator::IEventListener {
 public:
  explicit CRowsListener(CDPFSensorCOGFilterOperator& op) : mOperator(op) {
    op.setEventListener(this);
  }
  // The operator holds a plain pointer to the listener, so it is taken back before the listener
  // goes.
  ~CRowsListener() override { mOperator.setEventListener(nullptr); }
  // Fetches the output from within the announcement. Port 0 carries the profile; ports 1
  // (intensity) and 2 (thickness) go to mRows[0] and mRows[1]. With mTaking off the port is noted
  // and the output stays pending in the operator.
  int32_t onOutputAvailable(uint32_t port, uint32_t) override {
    mPorts.push_back(port);
    if (!mTaking) return 0;
    if (port == 0) {
      CDPFSensorProfileType profile;
      EXPECT_EQ(mOperator.getOutput(port, &profile, sizeof(profile)), 0);
      mProfiles.push_back(profile);
    } else {
      SDPFSensorRows rows;
      EXPECT_EQ(mOperator.getOutput(port, &rows, sizeof(rows)), 0);
      mRows[port - 1].push_back(rows);
    }
    return 0;
  }
  void onInputAcceptDataChanged() override {}

  CDPFSensorCOGFilterOperator& mOperator;
  bool mTaking = true;
  std::vector<uint32_t> mPorts;
  std::vector<CDPFSensorProfileType> mProfiles;
  std::vector<SDPFSensorRows> mRows[2];
};

class COGFilterTest : public ::testing::Test {
 protected:
  COGFilterTest() {
    // Mode 1 keeps the columns with one candidate: the rows show what the operator writes.
    auto filter = std::make_shared<ZQBackAndForthRF>(2);
    filter->setMode(1);
    mSettings.mFilter = filter;
    mOperator.setSettings(&mSettings);
  }
  // The tests look at the listener right after this call, so they rely on processInput()
  // announcing its rows before it returns.
  void send(const TCandidates& candidates, uint32_t sequence = 1, uint32_t index = 1) {
    const CDPFSensorCOGType sample = test::cogSample(mPool, candidates, sequence, index);
    mOperator.processInput(0, &sample, sizeof(sample));
  }

  // The order matters: the operator gets a pointer to the settings, and the listener unregisters
  // from the operator in its destructor, so each is declared after what it refers to.
  CFakeCandidateSettings mSettings;
  CDPFSensorCOGFilterOperator mOperator{nullptr};
  CRowsListener mListener{mOperator};
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
};

// Each row as its definition gives it, column by column, with every instruction set: any
// bits in the fields (a centre whose low 16 bits are 0 is no candidate), offsets that wrap,
// lengths around the vector steps, a row at an odd address, nothing written past its end. The
// same through the chosen positions among other candidates, none (-1) written 0.
TEST(COGFilterRows, EveryColumnIsItsCandidatesFieldWithEverySet) {
  using TOp = CDPFSensorCOGFilterOperator;
  // The slow reference the vector code is compared with. Fields are cut to their low 16 bits, and
  // the offset applies to the profile alone. The sum wraps: position 5 with offset 0xFFFF gives 4.
  // A position of 0 stays 0 whatever the offset, since 0 marks an invalid column.
  const auto expected = [](uint32_t port, const ZQDataCOG& c, uint16_t offset) -> uint16_t {
    if (port == TOp::OutputIntensity) return static_cast<uint16_t>(c.intensity);
    if (port == TOp::OutputLaserLineThickness) return static_cast<uint16_t>(c.llt);
    const auto position = static_cast<uint16_t>(c.cogSP);
    return position == 0 ? uint16_t{0} : static_cast<uint16_t>(position + offset);
  };
  std::mt19937 random(5);
  std::vector<ERowSimd> sets;
  for (const ERowSimd set : {ERowSimd::Plain, ERowSimd::Sse2, ERowSimd::Avx2, ERowSimd::Avx512}) {
    // Relies on the enumerators rising from the plain code to the widest set; a set above the best
    // one of this machine is left out, as its instructions could not run here.
    if (set <= bestRowSimd()) sets.push_back(set);
  }
  for (size_t count : {0, 1, 15, 16, 17, 31, 32, 33, 47, 80}) {
    TCandidates chosen(count);
    for (ZQDataCOG& c : chosen) {
      c = candidate(random() % 4096, int32_t(random()), int32_t(random()), random(), random());
      // Makes about a quarter of the centres 0, 65536 or 131072. The last two are not zero as
      // 32-bit numbers but have zero low bits, so a row writer that tests the full number would
      // wrongly add the offset.
      if (random() % 4 == 0) c.cogSP = int32_t(random() % 3) << 16;
    }
    TCandidates candidates;
    std::vector<int32_t> positions(count);
    for (size_t i = 0; i < count; ++i) {
      // Puts an unchosen candidate before about half of the chosen ones, so that positions and
      // columns drift apart. With one before column 0, the chosen candidate of that column lies at
      // position 1.
      if (random() % 2 == 0)
        candidates.push_back(candidate(uint32_t(i), 1, int32_t(random()), random(), random()));
      // Read before the push below, while the size is still the index the chosen candidate will
      // get. A column set to -1 keeps its candidate in the list, so its values would show up if
      // the -1 were ignored.
      positions[i] = random() % 5 == 0 ? -1 : int32_t(candidates.size());
      candidates.push_back(chosen[i]);
    }
    for (const uint32_t port :
         {TOp::OutputProfile, TOp::OutputIntensity, TOp::OutputLaserLineThickness}) {
      for (const uint16_t offset : {uint16_t{0}, uint16_t{1600}, uint16_t{0xFFFF}}) {
        for (const ERowSimd set : sets) {
          // One guard byte in front puts the row at an offset of 1, and the bytes behind the row
          // catch a write past its end. For 16 columns the row takes bytes 1 to 32 and byte 33 is
          // checked.
          std::vector<uint8_t> bytes(2 * count + 3, 0xA5);
          TOp::writeRow(port, chosen.data(), count, offset, bytes.data() + 1, set);
          for (size_t i = 0; i < count; ++i) {
            uint16_t value = 0;
            // The values do not lie on an even offset, so they are copied out instead of being
            // read through a uint16_t pointer.
            std::memcpy(&value, bytes.data() + 1 + 2 * i, 2);
            ASSERT_EQ(value, expected(port, chosen[i], offset))
                << "column " << i << " of " << count << ", port " << port << ", offset " << offset
                << ", set " << int(set);
          }
          EXPECT_EQ(bytes[0], 0xA5);
          EXPECT_EQ(bytes[2 * count + 1], 0xA5) << count << " " << int(set);
          // Wipes the first result; otherwise the second overload could pass on values it never
          // wrote.
          std::fill(bytes.begin(), bytes.end(), 0xA5);
          TOp::writeRow(port, candidates.data(), positions.data(), count, offset, bytes.data() + 1,
                        set);
          for (size_t i = 0; i < count; ++i) {
            uint16_t value = 0;
            std::memcpy(&value, bytes.data() + 1 + 2 * i, 2);
            // A column without a candidate is 0 in all three rows, and the offset is not added to
            // it.
            ASSERT_EQ(value, positions[i] < 0 ? 0 : expected(port, chosen[i], offset))
                << "chosen column " << i << " of " << count << ", port " << port << ", offset "
                << offset << ", set " << int(set);
          }
          EXPECT_EQ(bytes[0], 0xA5);
          EXPECT_EQ(bytes[2 * count + 1], 0xA5) << count << " " << int(set);
        }
      }
    }
  }
}

// Centres count in sixteenths of a row here, so 320 is row 20 of the region. Moved by the region's
// first row it becomes 320 + 1600 = 1920 in the profile, and 16 becomes 1616.
TEST_F(COGFilterTest, RowsCarryTheChosenCandidatesMovedToTheSensorsFirstRow) {
  ASSERT_EQ(mOperator.onStart(), 0);
  EXPECT_EQ(mOperator.getProfileValueOffset(), 1600);
  EXPECT_EQ(mOperator.getFilterWidth(), 8u);
  send({candidate(0, 20, 320, 5, 900), candidate(2, 1, 16, 6, 901), candidate(3, 1, 0, 7, 902),
        candidate(5, 1, 30, 3, 903), candidate(5, 2, 40, 3, 904)},
       1, 3);
  ASSERT_EQ(mListener.mProfiles.size(), 1u);
  const CDPFSensorProfileType& profile = mListener.mProfiles[0];
  EXPECT_EQ(profile.mProfileIndex, 3u);
  EXPECT_EQ(profile.mWidth, 8u);
  EXPECT_EQ(profile.mHeight, 1u);
  // Column 3's centre 0 stays invalid; column 5 is ambiguous.
  EXPECT_EQ(test::readValues(profile.mBuffer),
            (std::vector<uint16_t>{1920, 0, 1616, 0, 0, 0, 0, 0}));
  // The invalid centre in column 3 blanks the profile value alone: its intensity 902 and thickness
  // 7 are still written. Column 5 has no chosen candidate and is 0 in each row.
  EXPECT_EQ(test::readValues(mListener.mRows[0][0].mBuffer),
            (std::vector<uint16_t>{900, 0, 901, 902, 0, 0, 0, 0}));
  EXPECT_EQ(test::readValues(mListener.mRows[1][0].mBuffer),
            (std::vector<uint16_t>{5, 0, 6, 7, 0, 0, 0, 0}));
  // The listener has taken all three outputs, which frees the input for the next sample.
  EXPECT_TRUE(mOperator.canInputAcceptData(0));
  // The prefilter of the filter runs first: thickness 3 is its lower bound, 2 is dropped.
  send({candidate(1, 1, 16, 2), candidate(4, 1, 32, 3)});
  EXPECT_EQ(test::readValues(mListener.mProfiles[1].mBuffer),
            (std::vector<uint16_t>{0, 0, 0, 0, 1632, 0, 0, 0}));
}

// Vertical subsampling halves the first row before the shift: 100 / 2 * 16 = 800. Horizontal
// subsampling and binning each halve the width and multiply up: 1280 / 2 / 2 = 320. Neither of
// them touches the offset.
TEST_F(COGFilterTest, StartDerivesOffsetAndWidthFromRegionAndSubsampling) {
  struct SCase {
    const char* what;
    EVerticalSubsampling vertical;
    EHorizontalSubsampling horizontal;
    BinningMode binning;
    int width;
    uint16_t offset;
    uint32_t filterWidth;
  };
  const SCase cases[] = {
      {"plain", EVerticalSubsampling::Off, EHorizontalSubsampling::Off, BinningMode_Off, 1280, 1600,
       1280},
      {"vertical x2", EVerticalSubsampling::x2, EHorizontalSubsampling::Off, BinningMode_Off, 1280,
       800, 1280},
      {"horizontal x2 and binning", EVerticalSubsampling::Off, EHorizontalSubsampling::x2,
       BinningMode_X2, 1280, 1600, 320},
      {"binning alone", EVerticalSubsampling::Off, EHorizontalSubsampling::Off, BinningMode_X2,
       1280, 1600, 640},
  };
  for (const SCase& c : cases) {
    // The default sensor width of 16 would make the regions of 1280 columns too wide and leave the
    // operator without a filter.
    mSettings.mMaxWidth = 2048;
    mSettings.mRegion = SRectI{0, 100, c.width, 200};
    mSettings.mVertical = c.vertical;
    mSettings.mHorizontal = c.horizontal;
    mSettings.mBinning = c.binning;
    ASSERT_EQ(mOperator.onStart(), 0);
    EXPECT_EQ(mOperator.getProfileValueOffset(), c.offset) << c.what;
    EXPECT_EQ(mOperator.getFilterWidth(), c.filterWidth) << c.what;
    // The width must reach the filter object itself, not just the operator's own copy of the
    // number.
    EXPECT_EQ(mOperator.getReflectionFilter()->getWidth(), static_cast<int>(c.filterWidth));
  }
  // A region wider than the sensor, or an algorithm out of range: no filter, samples dropped.
  mSettings.mRegion = SRectI{0, 100, 4096, 200};
  // A start without a usable filter still reports success; what shows the difference is the
  // missing filter, the width 0 and the samples that vanish.
  ASSERT_EQ(mOperator.onStart(), 0);
  EXPECT_EQ(mOperator.getReflectionFilter(), nullptr);
  mSettings.mRegion = SRectI{0, 100, 8, 200};
  mSettings.mAlgorithm = 2;
  ASSERT_EQ(mOperator.onStart(), 0);
  EXPECT_EQ(mOperator.getFilterWidth(), 0u);
  // Here the region and the algorithm are acceptable and the filter itself is missing. The sample
  // sent afterwards must not be announced on any port.
  mSettings.mFilter.reset();
  mSettings.mAlgorithm = 1;
  ASSERT_EQ(mOperator.onStart(), 0);
  send({candidate(0, 1, 16)});
  EXPECT_TRUE(mListener.mPorts.empty());
}

TEST_F(COGFilterTest, DisabledOutputsAreNotAnnouncedAndSequenceEndsPassEmpty) {
  mOperator.setSwitch(EDPFSensorSwitch::IntensityOutput, false);
  ASSERT_EQ(mOperator.onStart(), 0);
  // The outputs stay in the operator, so the checks below can fetch them one by one and watch when
  // the input opens again.
  mListener.mTaking = false;
  send({candidate(0, 1, 16)});
  EXPECT_EQ(mListener.mPorts, (std::vector<uint32_t>{0, 2}));
  EXPECT_FALSE(mOperator.hasOutputAvailable(1));
  EXPECT_FALSE(mOperator.canInputAcceptData(0));
  EXPECT_EQ(mOperator.getOutput(1, nullptr, 0), DPFStatusNoOutput);
  SDPFSensorRows rows;
  // A size that does not match is refused without using up the output: the same row is fetched
  // successfully further down.
  EXPECT_EQ(mOperator.getOutput(2, &rows, sizeof(rows) + 1), DPFStatusInvalidArgument);
  // A null target with size 0 succeeds and discards the profile. The input stays closed because
  // the thickness row is still pending; the switched-off intensity port is not waited for.
  EXPECT_EQ(mOperator.getOutput(0, nullptr, 0), 0);
  EXPECT_FALSE(mOperator.canInputAcceptData(0));
  EXPECT_EQ(mOperator.getOutput(2, &rows, sizeof(rows)), 0);
  EXPECT_TRUE(mOperator.canInputAcceptData(0));

  // An end marker has no candidates and no buffer. Its flags and profile index must still come out
  // on the profile port, with width 0 and no buffer.
  CDPFSensorCOGType end;
  end.mFlags = DPFSampleSequenceEnd;
  end.mSequenceNumber = 1;
  end.mProfileIndex = 9;
  mOperator.processInput(0, &end, sizeof(end));
  CDPFSensorProfileType profile;
  ASSERT_EQ(mOperator.getOutput(0, &profile, sizeof(profile)), 0);
  EXPECT_EQ(profile.mFlags, uint32_t{DPFSampleSequenceEnd});
  EXPECT_EQ(profile.mProfileIndex, 9u);
  EXPECT_EQ(profile.mWidth, 0u);
  EXPECT_FALSE(profile.mBuffer);
  uint32_t type = 1;
  EXPECT_EQ(mOperator.getOutputAvailableType(3, 0, type), StatusInvalidArgument);
  EXPECT_EQ(mOperator.setOutputType(1, CDPFSensorProfileType::getDesc().mId),
            DPFStatusTypeNotAccepted);
  EXPECT_EQ(mOperator.setOutputType(2, CDPFSensorLaserLineThicknessType::getDesc().mId), 0);
}

TEST_F(COGFilterTest, MergeCycleRestartsOnlyWithANewSequence) {
  mSettings.mExposures = {50.0, 100.0, 200.0};
  mSettings.mAlgorithm = ClarivoAlgorithm_MultiProfileAccuracy;
  ASSERT_EQ(mOperator.onStart(), 0);
  // The cast holds because the fixture's constructor made the filter with this very type.
  auto& filter = static_cast<ZQBackAndForthRF&>(*mSettings.mFilter);
  std::vector<unsigned> indices;
  for (uint32_t sequence : {1u, 1u, 2u, 2u, 2u}) {
    send({candidate(0, 1, 16)}, sequence);
    indices.push_back(filter.getMergeIndex());
  }
  // Three exposures make a cycle of three, so the index runs 1, 2, 0. The third sample starts
  // sequence 2 and gives 1; without the restart it would have given 0. The last sample shows the
  // normal wrap.
  EXPECT_EQ(indices, (std::vector<unsigned>{1, 2, 1, 2, 0}));
  // Samples in the middle of a merge cycle produce a profile too.
  EXPECT_EQ(mListener.mProfiles.size(), 5u);
}

// A private directory for the archive files, removed with the object.
class CArchiveDirectory {
 public:
  CArchiveDirectory() {
    // mkdtemp writes the final name into its argument, so this has to be a writable array. On
    // failure the path stays empty, which the archiver fixture checks.
    char pattern[] = "/tmp/zq_cog_archive_XXXXXX";
    if (mkdtemp(pattern) != nullptr) mPath = pattern;
  }
  ~CArchiveDirectory() {
    std::error_code ignored;
    // The overload with an error code does not throw for a failed removal, which matters inside a
    // destructor.
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
  }
  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};

// A key file for the dump's cipher while the object lives (test keys only).
class CArchiveKeys {
 public:
  explicit CArchiveKeys(const std::string& directory) {
    const std::string path = directory + "/" + algorithmics::ZQKeys::sKeyFileName;
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before its permissions change and the key store learns its path.
    std::ofstream(path) << "{\"derivationText\": \"ArchiveTestText18c\", \"keys\": {\"1\": \""
                        << std::string(64, '1') << "\", \"2\": \"" << std::string(64, '2')
                        << "\", \"3\": \"" << std::string(64, '3') << "\"}}";
    // The key store refuses a key file that others may read.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    algorithmics::ZQKeys::setKeyFilePath(path);
  }
  // The path was set through a static function and would otherwise go on naming a file in a
  // directory that is about to be removed.
  ~CArchiveKeys() { algorithmics::ZQKeys::setKeyFilePath(""); }
};

class COGArchiverTest : public ::testing::Test {
 protected:
  COGArchiverTest() {
    EXPECT_FALSE(mDirectory.path().empty());
    mSettings.mFilter = std::make_shared<ZQBackAndForthRF>(2);
    mSettings.mArchivePath = mDirectory.path() + "/archive.pcog";
    mArchiver.setSettings(&mSettings);
    mArchiver.setStatusMessage([this](const std::string& text) { mMessages.push_back(text); });
  }
  void send(const TCandidates& candidates, uint32_t sequence, uint32_t index) {
    const CDPFSensorCOGType sample = test::cogSample(mPool, candidates, sequence, index);
    mArchiver.processInput(0, &sample, sizeof(sample));
  }

  // The directory comes first because the keys write their file into it; in reverse, the keys go
  // before the directory is deleted.
  CArchiveDirectory mDirectory;
  CArchiveKeys mKeys{mDirectory.path()};
  CFakeCandidateSettings mSettings;
  CDPFSensorCOGArchiverOperator mArchiver{nullptr};
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  std::vector<std::string> mMessages;
};

// Sends six samples of which four are kept: the one of sequence 2 and the one with profile index
// 20001 leave no frame.
TEST_F(COGArchiverTest, RecordsSequenceOneWithCyclicExposuresAndWritesAtStop) {
  mSettings.mExposures = {100.2, 200.0, 300.7};
  mSettings.mFlips.mProfileVertical = true;
  ASSERT_EQ(mArchiver.onStart(), 0);
  ASSERT_TRUE(mArchiver.isArchiving());
  for (uint32_t index = 1; index <= 4; ++index) send({candidate(index, 1, 16 * index)}, 1, index);
  send({candidate(0, 1, 16)}, 2, 5);
  send({candidate(0, 1, 16)}, 1, 20001);
  // Refers to the archiver's own list, which onStop() empties, so the frames are checked before
  // the stop and the file's content through a separate dump.
  const auto& frames = mArchiver.getDump().frames;
  ASSERT_EQ(frames.size(), 4u);
  std::vector<uint32_t> exposures;
  for (const auto& frame : frames) exposures.push_back(frame.exposureTime);
  // Durations are rounded up to whole microseconds: 100.2 becomes 101, where rounding to the
  // nearest would give 100. The fourth frame starts again with the first exposure.
  EXPECT_EQ(exposures, (std::vector<uint32_t>{101, 200, 301, 101}));
  // Frames count from 0 while the samples sent count from 1.
  EXPECT_EQ(frames[0].profileIndex, 0u);
  EXPECT_EQ(frames[0].gain, 7u);
  EXPECT_EQ(frames[0].roiY, 100u);
  EXPECT_EQ(frames[3].cogs, (TCandidates{candidate(4, 1, 64)}));
  ASSERT_EQ(mArchiver.onStop(), 0);
  // front() is evaluated when the check fails, and then the list has an entry.
  EXPECT_TRUE(mMessages.empty()) << mMessages.front();

  // Reads the file back into a fresh dump, while the key file of the fixture is still in place, so
  // that writing and loading are checked together.
  algorithmics::PCOGDumpV4 read;
  ASSERT_EQ(read.loadpCOGs(mSettings.mArchivePath), 0);
  ASSERT_EQ(read.frames.size(), 4u);
  EXPECT_EQ(read.frames[3].cogs, (TCandidates{candidate(4, 1, 64)}));
  EXPECT_EQ(read.apiVersion, CApiManagerGuard::sVersion);
  EXPECT_TRUE(read.profileVerticalFlip);
  EXPECT_EQ(read.imgHeight, 1088u);
  EXPECT_FALSE(read.filterInfo.empty());
  EXPECT_TRUE(mMessages.empty());
  EXPECT_TRUE(mArchiver.getDump().frames.empty());
}

// A run without samples still leaves a file that loads. When the directory is missing, onStop()
// returns 0 all the same, and the failure shows as one status message that names the path.
TEST_F(COGArchiverTest, WritesAnEmptyDumpAndReportsAFileItCannotWrite) {
  ASSERT_EQ(mArchiver.onStart(), 0);
  ASSERT_EQ(mArchiver.onStop(), 0);
  algorithmics::PCOGDumpV4 read;
  ASSERT_EQ(read.loadpCOGs(mSettings.mArchivePath), 0);
  EXPECT_TRUE(read.frames.empty());

  mSettings.mArchivePath = mDirectory.path() + "/missing/archive.pcog";
  ASSERT_EQ(mArchiver.onStart(), 0);
  ASSERT_EQ(mArchiver.onStop(), 0);
  ASSERT_EQ(mMessages.size(), 1u);
  EXPECT_NE(mMessages[0].find(mSettings.mArchivePath), std::string::npos) << mMessages[0];
}

TEST_F(COGArchiverTest, WithoutPathOrAfterAFailedQueryNothingIsRecorded) {
  for (int round = 0; round < 2; ++round) {
    if (round == 0) mSettings.mArchivePath.clear();
    if (round == 1) mSettings.mExposureFailure = -1;
    ASSERT_EQ(mArchiver.onStart(), 0);
    EXPECT_FALSE(mArchiver.isArchiving());
    send({candidate(0, 1, 16)}, 1, 1);
    EXPECT_TRUE(mArchiver.getDump().frames.empty());
    // An archiver that does not record must go on accepting samples, or it would hold up whatever
    // feeds it.
    EXPECT_TRUE(mArchiver.canInputAcceptData(0));
    ASSERT_EQ(mArchiver.onStop(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(mDirectory.path() + "/archive.pcog"));
  // Starts at 1 so that the 0 expected below must have been written by the call, which it does
  // even though it fails.
  uint32_t type = 1;
  EXPECT_EQ(mArchiver.getOutputAvailableType(0, 0, type), DPFStatusNoSuchPort);
  EXPECT_EQ(type, 0u);
}

}  // namespace
}  // namespace zq
