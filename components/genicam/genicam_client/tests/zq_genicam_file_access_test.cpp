// File access over a device of the test's own behind the file-access
// features, for what the emulated sensor never does (counts beyond the
// request, operations that never finish), and over a node map without the
// features. The emulated sensor's file access is tested with the device
// client.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"
#include "zq_genicam_test_support.h"

namespace zq {
namespace {

using F = EGenICamClientFileAccessFeature;
using S = EGenICamClientFileOperationStatus;

// One file behind a buffer register; the device's answers can be bent.
class CFakeFileDevice : public IGenICamClientFileAccessFeatures {
 public:
  std::vector<unsigned char> mFile;
  // The transfer window is smaller than the files in the tests: a read of 150 bytes has to be
  // split, for instance into 64, 64 and 22.
  std::vector<unsigned char> mBuffer = std::vector<unsigned char>(64);
  long long mCountExtra = 0;  // added to every count the device reports
  // Only isDone() is affected: execute() still carries out the operation and reports success.
  bool mNeverDone = false;
  bool mAcceptNothing = false;  // writes report 0 bytes
  // Indexed by the feature's enum value. The initializer lists ten entries; with a longer enum the
  // entries past the tenth would start as false and so count as unimplemented.
  std::array<bool, sGenICamClientFileAccessFeatureCount> mImplemented{true, true, true, true, true,
                                                                      true, true, true, true, true};
  // Counts the setters, execute() and writeBuffer(), but none of the const queries, so zero means
  // that nothing was sent that could change the device.
  unsigned mCalls = 0;
  mutable unsigned mPolls = 0;

  bool isBound(F) const override { return true; }
  bool isImplemented(F feature) const override {
    return mImplemented[static_cast<size_t>(feature)];
  }
  EGenICamStatus setEntry(F feature, const std::string& entry) override {
    ++mCalls;
    mEntries[feature] = entry;
    return EGenICamStatus::Success;
  }
  // Answers with the status left by the last execute(), whatever feature is asked for; an entry
  // set earlier cannot be read back.
  EGenICamStatus getEntry(F, std::string& entry) const override {
    entry = mStatus;
    return EGenICamStatus::Success;
  }
  EGenICamStatus setInteger(F feature, long long value) override {
    ++mCalls;
    mIntegers[feature] = value;
    return EGenICamStatus::Success;
  }
  // Any feature but FileSize yields the result count of the last operation, so values stored by
  // setInteger() are seen by execute() alone.
  EGenICamStatus getInteger(F feature, long long& value) const override {
    value = feature == F::FileSize ? static_cast<long long>(mFile.size()) : mResult;
    return EGenICamStatus::Success;
  }
  // Runs the operation from what was set before: selector, offset and length have to be in place
  // first, since a missing one counts as an empty string or 0. Operations other than Read and
  // Write, such as opening a file, succeed with a result of 0.
  EGenICamStatus execute() override {
    ++mCalls;
    const std::string& operation = mEntries[F::FileOperationSelector];
    const auto offset = static_cast<size_t>(mIntegers[F::FileAccessOffset]);
    const auto length = static_cast<size_t>(mIntegers[F::FileAccessLength]);
    mStatus = "Success";
    mResult = 0;
    if (operation == "Read") {
      // Tested before subtracting because the sizes are unsigned: at offset 200 in a 150-byte file
      // the difference would wrap to a huge number instead of giving 0.
      const size_t n = offset >= mFile.size() ? 0 : std::min(length, mFile.size() - offset);
      // Overwrites what the previous operation left, so bytes beyond the n valid ones come back as
      // filler and not as plausible old file data.
      std::fill(mBuffer.begin(), mBuffer.end(), 0xEE);
      std::copy(mFile.begin() + static_cast<long>(offset),
                mFile.begin() + static_cast<long>(offset + n), mBuffer.begin());
      // The reported count may lie, but the data does not grow with it: with an extra of 1000 a
      // full window reports 1064 bytes while 64 were copied.
      mResult = static_cast<long long>(n) + mCountExtra;
    } else if (operation == "Write") {
      // Grows the file to the end of the write, so a cleared file can be rebuilt piece by piece.
      // The length must not exceed the 64 bytes of the buffer, which getBufferLength() reports.
      if (mFile.size() < offset + length) mFile.resize(offset + length);
      std::copy(mBuffer.begin(), mBuffer.begin() + static_cast<long>(length),
                mFile.begin() + static_cast<long>(offset));
      mResult = mAcceptNothing ? 0 : static_cast<long long>(length) + mCountExtra;
    }
    return EGenICamStatus::Success;
  }
  EGenICamStatus isDone(bool& done) const override {
    ++mPolls;
    done = !mNeverDone;
    return EGenICamStatus::Success;
  }
  EGenICamStatus getBufferLength(long long& length) const override {
    length = static_cast<long long>(mBuffer.size());
    return EGenICamStatus::Success;
  }
  EGenICamStatus readBuffer(unsigned char* data, long long length) const override {
    // A count taken from the device without a cap, such as 1064, is refused here and would show up
    // as a failed read.
    if (length > static_cast<long long>(mBuffer.size())) return EGenICamStatus::InvalidParameter;
    std::copy(mBuffer.begin(), mBuffer.begin() + length, data);
    return EGenICamStatus::Success;
  }
  EGenICamStatus writeBuffer(const unsigned char* data, long long length) override {
    ++mCalls;
    if (length > static_cast<long long>(mBuffer.size())) return EGenICamStatus::InvalidParameter;
    std::copy(data, data + length, mBuffer.begin());
    return EGenICamStatus::Success;
  }

 private:
  std::map<F, std::string> mEntries;
  std::map<F, long long> mIntegers;
  std::string mStatus = "Success";
  long long mResult = 0;
};

// Gives 1, 8, 15 and so on modulo 256. As 7 is odd, no value repeats within 256 bytes, so a piece
// that lands at the wrong offset breaks the comparison.
std::vector<unsigned char> pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  return bytes;
}

TEST(FileAccessControlTest, DeviceCountsNeverReachPastTheCallersBuffer) {
  // An honest device, one that overstates by a few bytes, and one whose counts exceed both the
  // window and the file.
  for (long long extra : {0ll, 3ll, 1000ll}) {
    SCOPED_TRACE(extra);
    CFakeFileDevice device;
    device.mFile = pattern(150);
    device.mCountExtra = extra;
    CGenICamClientFileAccessControl control(&device);
    // Heap buffers of the exact size: ASan sees a single byte too many.
    for (unsigned length : {150u, 130u, 10u, 3u}) {
      std::vector<unsigned char> exact(length);
      long long bytesRead = 0;
      ASSERT_EQ(control.read(0, length, exact.data(), bytesRead), S::Success);
      EXPECT_EQ(bytesRead, static_cast<long long>(length));
      EXPECT_TRUE(std::equal(exact.begin(), exact.end(), device.mFile.begin()));
    }
    // Past the end an honest device reads nothing, and the loop stops; a
    // lying one never gets more than was asked.
    std::vector<unsigned char> beyond(20);
    long long bytesRead = -1;
    EXPECT_EQ(control.read(200, 20, beyond.data(), bytesRead), S::Success);
    // Gives 0, 3 and 20 for the three extras. The 3 also shows that a count short of the request
    // ends the read: going on would have collected 3 more per operation, up to 20.
    EXPECT_EQ(bytesRead, std::min(extra, 20ll));

    std::unique_ptr<unsigned char[]> data;
    unsigned length = 0;
    ASSERT_EQ(control.downloadFile("LUT", data, length), StatusOk);
    // The length covers the 150 bytes of the file and the two zero bytes checked below.
    ASSERT_EQ(length, 152u);
    EXPECT_TRUE(std::equal(device.mFile.begin(), device.mFile.end(), data.get()));
    EXPECT_EQ(data[150], 0);
    EXPECT_EQ(data[151], 0);

    const std::vector<unsigned char> source = pattern(70);
    long long written = 0;
    // Starting from an empty file, equality at the end proves that all 70 bytes arrived in place.
    // The write takes more than one window; if a reported 67 were believed after sending 64, bytes
    // 64 to 66 would be skipped.
    device.mFile.clear();
    ASSERT_EQ(control.write(0, 70, source.data(), written), S::Success);
    EXPECT_EQ(written, 70);
    EXPECT_TRUE(device.mFile == source);
  }
}

TEST(FileAccessControlTest, StreamReadsOfAnyLengthStayInTheirBuffer) {
  CFakeFileDevice device;
  device.mFile = pattern(101);
  CGenICamClientFileAccessControl control(&device);
  auto stream = control.openFile("LUT", EGenICamClientFileOpenMode::Read);
  ASSERT_NE(stream, nullptr);
  std::vector<unsigned char> all;
  for (;;) {
    // Allocated afresh at exactly 7 bytes so that a memory checker notices an overrun. The file of
    // 101 bytes takes fourteen full pieces and a last one of 3.
    std::unique_ptr<unsigned char[]> piece(new unsigned char[7]);
    unsigned got = 0;
    ASSERT_EQ(stream->readData(piece.get(), 7, got), StatusOk);
    all.insert(all.end(), piece.get(), piece.get() + got);
    bool eof = false;
    ASSERT_EQ(stream->isEOF(eof), StatusOk);
    // The second condition ends the loop even if the stream never reports its end.
    if (eof || got == 0) break;
  }
  EXPECT_TRUE(all == device.mFile);

  // Seeking, the stream's way.
  unsigned long long position = 0;
  EXPECT_EQ(stream->seek(AStream::SeekEnd, 0), StatusOk);
  EXPECT_EQ(stream->getPosition(position), StatusOk);
  EXPECT_EQ(position, 101u);
  bool eof = false;
  EXPECT_EQ(stream->isEOF(eof), StatusOk);
  EXPECT_TRUE(eof);
  // From position 101, one past the end, before the start, and 101 - 102 = -1 are all refused. The
  // refused seeks must leave the position alone, which the step back to 100 confirms.
  EXPECT_EQ(stream->seek(AStream::SeekEnd, 1), StatusInvalidArgument);
  EXPECT_EQ(stream->seek(AStream::SeekBegin, -1), StatusInvalidArgument);
  EXPECT_EQ(stream->seek(AStream::SeekCurrent, -102), StatusInvalidArgument);
  EXPECT_EQ(stream->seek(AStream::SeekCurrent, -1), StatusOk);
  EXPECT_EQ(stream->getPosition(position), StatusOk);
  EXPECT_EQ(position, 100u);
}

TEST(FileAccessControlTest, AStuckDeviceEndsTheOperationInBoundedTime) {
  CFakeFileDevice device;
  device.mFile = pattern(16);
  CGenICamClientFileAccessControl control(&device);
  // A short limit keeps the test quick, yet leaves room for several polls.
  control.setDonePollTimeout(std::chrono::milliseconds(30));
  device.mNeverDone = true;
  EXPECT_EQ(control.executeFileOperation(), EGenICamStatus::Error);
  // Polled more than once, with pauses between: far fewer polls than a
  // back-to-back loop would make in that time.
  EXPECT_GT(device.mPolls, 1u);
  EXPECT_LT(device.mPolls, 1000u);
  // Opening a file is an operation too, so it cannot finish either. It comes after the poll checks
  // because its own polls would add to the count.
  EXPECT_EQ(control.openFile("LUT", EGenICamClientFileOpenMode::Read), nullptr);

  // A device that takes no bytes is not asked forever.
  device.mNeverDone = false;
  device.mAcceptNothing = true;
  const std::vector<unsigned char> source = pattern(40);
  long long written = 0;
  EXPECT_EQ(control.write(0, 40, source.data(), written), S::Failure);
  EXPECT_EQ(written, 0);
}

TEST(FileAccessControlTest, MissingOrUnimplementedFeaturesOpenNothing) {
  // Starts at 1 because index 0 is the file selector, the one feature that may be missing, as
  // checked after the loop.
  for (int missing = 1; missing < sGenICamClientFileAccessFeatureCount; ++missing) {
    CFakeFileDevice device;
    device.mImplemented[static_cast<size_t>(missing)] = false;
    CGenICamClientFileAccessControl control(&device);
    EXPECT_FALSE(control.isValid());
    EXPECT_EQ(control.openFile("LUT", EGenICamClientFileOpenMode::Read), nullptr);
    std::unique_ptr<unsigned char[]> data;
    // Starts at a nonzero value so that the reset to 0 on failure is visible.
    unsigned length = 7;
    EXPECT_EQ(control.downloadFile("LUT", data, length), StatusUnknownError);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(device.mCalls, 0u);
  }
  // The file selector need not report itself implemented.
  CFakeFileDevice device;
  device.mImplemented[0] = false;
  EXPECT_TRUE(CGenICamClientFileAccessControl(&device).isValid());
}

class FileAccessNodeMapTest : public test::CGenICamTest {};

TEST_F(FileAccessNodeMapTest, DescriptionWithoutFileAccessSendsNothing) {
  ASSERT_EQ(load(test::genicamDocument("<Integer Name=\"Width\"><Value>640</Value></Integer>")), 0);
  const CGenICamClientFileAccessControl& control = mDescription->getFileAccessControl();
  // Taken after loading, so that only traffic caused by the file access calls would change the
  // counts.
  const unsigned reads = mTransport.reads();
  const unsigned writes = mTransport.writes();
  EXPECT_FALSE(control.isValid());
  EXPECT_EQ(control.openFile("ProductModelParameters", EGenICamClientFileOpenMode::Read), nullptr);
  std::unique_ptr<unsigned char[]> data;
  unsigned length = 0;
  EXPECT_EQ(control.downloadFile("ProductModelParameters", data, length), StatusUnknownError);
  EXPECT_EQ(mTransport.reads(), reads);
  EXPECT_EQ(mTransport.writes(), writes);
}

}  // namespace
}  // namespace zq
