// The sensor's files through the file-access features of the connected
// emulated sensor, in-process over loopback in a private network namespace.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_block_builder.h"
#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"
#include "zq/gev/client/zq_gev_device_client.h"
#include "zq_channel_test_support.h"
#include "zq_gev_file_stream_support.h"

namespace zq {
namespace {

using S = EGenICamClientFileOperationStatus;
using M = EGenICamClientFileOpenMode;

constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;

// A lost connection is built again on the client's connection thread, node
// map included, after onDisconnected: the test body holds mInUse so that the
// rebuild waits until nothing uses the description any more.
class CSerialisingListener : public CGevDeviceClient::IConnectionEventListener {
 public:
  int onConnected() override { return 0; }
  int onDisconnected() override {
    // The lock is only a gate. While a test holds mInUse the callback blocks here, and the guard
    // lets go again on return, so the mutex isn't held during the rebuild itself.
    std::lock_guard<std::mutex> guard(mInUse);
    return 0;
  }
  std::mutex mInUse;
};

// What the upload told its listener, in order, and what the sensor's
// operation log showed at the last call.
class CProgressLog : public CGenICamClientFileAccessControl::IProgressListener {
 public:
  explicit CProgressLog(CEmulatedSensor& sensor) : mSensor(sensor) {}
  void onStarted() override { mCalls.push_back("started"); }
  void onProgress(unsigned int percent) override {
    mPercents.push_back(percent);
    // The hook runs inside the upload's own callback, so a test can change the sensor's behaviour
    // in the middle of a transfer. It may stay empty.
    if (mOnProgress) mOnProgress(percent);
  }
  void onFinished() override { end("finished"); }
  void onError() override { end("error"); }

  std::vector<std::string> mCalls;
  std::vector<unsigned> mPercents;
  // Stays at -1 if no FileOperationSelector write was in the log when the upload ended.
  int64_t mLastOperationAtEnd = -1;
  std::function<void(unsigned)> mOnProgress;

 private:
  // Walks the whole write log and lets each match overwrite the one before, so the latest selector
  // value remains. Reading the log inside the final callback is what shows whether the close,
  // value 1, had already been written by then.
  void end(const char* what) {
    mCalls.push_back(what);
    for (const SEmulatorWrite& write : mSensor.getWriteLog()) {
      if (write.mName == "FileOperationSelector") mLastOperationAtEnd = write.mValue;
    }
  }
  CEmulatedSensor& mSensor;
};

std::vector<unsigned char> pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> bytes(n);
  // For an odd seed the product repeats every 256 bytes, so the shifted index is mixed in to tell
  // 2 KiB blocks apart. With seed 13, bytes 0, 1 and 2 are 0, 13 and 26, while byte 2048 is 1
  // instead of 0. Data that lands in the wrong block therefore shows up in a comparison.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * seed) ^ (i >> 11));
  return bytes;
}

// Each test gets its own emulator, one sensor and a connected client, and runs its body with the
// listener's mutex held. Members are destroyed in reverse order, so the lock must stay declared
// after the listener that owns its mutex, and the client after the listener it points to.
class FileAccessTest : public test::CChannelTest {
 protected:
  void SetUp() override {
    test::CChannelTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    SEmulatorModel model;
    model.mFirmwareLockMs = 0;
    model.mLutHeight = 21;  // the smallest LUT: 0.5 MB
    mSensor = &mEmulator.addSensor(model, mFaults, sSensorAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({sGvcpPort}, error)) << error;
    mClient = std::make_unique<CGevDeviceClient>(nullptr, &mListener, "S#01");
    // A few MiB: the default 50 MiB per connection only slows the connect under load.
    mClient->setReceiverPacketBufferSize(4u << 20);
    ASSERT_EQ(mClient->initialize(), StatusOk);
    // The connection thread keeps the heartbeat while files stream.
    ASSERT_EQ(
        mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
        0);
    // Taken only once the connection stands, and on the thread that runs the test, which is also
    // the one that must unlock it in TearDown.
    mInUse = std::unique_lock<std::mutex>(mListener.mInUse);
    ASSERT_TRUE(control().isValid());
  }
  void TearDown() override {
    // Must come before disconnect, so that an onDisconnected call still waiting on the mutex can
    // return. TearDown also runs after a failed SetUp, when the lock may never have been taken,
    // and unlocking it then would throw.
    if (mInUse.owns_lock()) mInUse.unlock();
    if (mClient) mClient->disconnect();
    mClient.reset();
    mEmulator.stop();
    test::CChannelTest::TearDown();
  }
  // Fetched through the client on every call. A reference kept beyond the release of mInUse could
  // outlive the description it came from.
  const CGenICamClientFileAccessControl& control() {
    return mClient->getCameraDescription().getFileAccessControl();
  }
  // Returns the values in write order, counted from the last clearWriteLog, so tests clear the log
  // just before the step they examine.
  std::vector<int64_t> writesOf(const char* feature) {
    std::vector<int64_t> values;
    for (const SEmulatorWrite& write : mSensor->getWriteLog()) {
      if (write.mName == feature) values.push_back(write.mValue);
    }
    return values;
  }
  std::vector<unsigned char> download(const char* name, TStatus expected = StatusOk) {
    std::unique_ptr<unsigned char[]> data;
    // Starts at a nonzero value so that an empty result proves downloadFile set the length to 0
    // itself, on failure as well as for an empty file.
    unsigned length = 99;
    EXPECT_EQ(control().downloadFile(name, data, length), expected);
    if (length == 0) {
      EXPECT_EQ(data, nullptr);
      return {};
    }
    return std::vector<unsigned char>(data.get(), data.get() + length);
  }

  SEmulatorFaults mFaults;
  CEmulator mEmulator;
  CEmulatedSensor* mSensor = nullptr;
  CSerialisingListener mListener;
  std::unique_ptr<CGevDeviceClient> mClient;
  std::unique_lock<std::mutex> mInUse;
};

TEST_F(FileAccessTest, DownloadsTheSensorsFilesByteExact) {
  for (const char* name : {"ProductModelParameters", "LUT"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> expected = mSensor->getFile(name);
    ASSERT_FALSE(expected.empty());
    const size_t size = expected.size();
    // Downloads arrive in whole 4-byte words, so the expectation is rounded up and filled with
    // zeros: 10 bytes become (10 + 3) & ~3 = 12, and a multiple of 4 stays as it is. The stream's
    // getLength below reports the unrounded size.
    expected.resize((size + 3) & ~size_t(3), 0);
    EXPECT_TRUE(download(name) == expected);

    auto stream = control().openFile(name, M::Read);
    ASSERT_NE(stream, nullptr);
    unsigned long long length = 0;
    EXPECT_EQ(stream->getLength(length), StatusOk);
    EXPECT_EQ(length, size);
  }
  // Every download and stream closed its file.
  EXPECT_EQ(control().tryOpen("LUT", M::Read), S::Success);
  // tryOpen returns only a status and no stream that would close the file, so it is closed by
  // hand.
  EXPECT_EQ(control().close(), S::Success);
  EXPECT_EQ(download("NoSuchFile", StatusUnknownError), std::vector<unsigned char>());
}

TEST_F(FileAccessTest, WritesWholeWordsThenTheTailWithItsOwnLength) {
  const std::vector<unsigned char> ten = pattern(10, 13);
  {
    auto stream = control().openFile("FirmwareUpdateFile", M::Write);
    ASSERT_NE(stream, nullptr);
    // Cleared after the open, so the lists below hold only what writeData caused: 8 bytes at
    // offset 0, then the remaining 2 at offset 8.
    mSensor->clearWriteLog();
    unsigned written = 0;
    ASSERT_EQ(stream->writeData(ten.data(), 10, written), StatusOk);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(writesOf("FileAccessLength"), (std::vector<int64_t>{8, 2}));
    EXPECT_EQ(writesOf("FileAccessOffset"), (std::vector<int64_t>{0, 8}));
  }
  EXPECT_TRUE(mSensor->getFile("FirmwareUpdateFile") == ten);
  std::vector<unsigned char> padded = ten;
  padded.resize(12, 0);
  EXPECT_TRUE(download("FirmwareUpdateFile") == padded);

  // An empty file downloads as nothing, successfully.
  ASSERT_NE(control().openFile("FirmwareUpdateFile", M::Write), nullptr);
  // The stream opened above is a temporary that closes at the end of its statement. Opening for
  // writing is enough to drop the ten bytes written earlier.
  EXPECT_TRUE(download("FirmwareUpdateFile").empty());
}

TEST_F(FileAccessTest, AFileLeftOpenIsClosedAndOpenedAgainOnce) {
  // An earlier host opened the file and went away.
  ASSERT_EQ(control().tryOpen("LUT", M::Read), S::Success);
  // tryOpen reports the refusal as it is; the recovery by closing and reopening belongs to
  // openFile.
  EXPECT_EQ(control().tryOpen("LUT", M::Read), S::Failure);
  mSensor->clearWriteLog();
  auto stream = control().openFile("LUT", M::Read);
  ASSERT_NE(stream, nullptr);
  // Open (refused), Close, Open.
  EXPECT_EQ(writesOf("FileOperationSelector"), (std::vector<int64_t>{0, 1, 0}));
  stream.reset();
  // The log was not cleared in between, so the stream's destruction adds exactly one close to the
  // three earlier entries.
  EXPECT_EQ(writesOf("FileOperationSelector"), (std::vector<int64_t>{0, 1, 0, 1}));
}

TEST_F(FileAccessTest, UploadReportsProgressAndEndsAfterTheClose) {
  const std::vector<unsigned char> image = pattern(1 << 20, 29);
  {
    CMemoryStream source(image.data(), static_cast<unsigned>(image.size()));
    CProgressLog log(*mSensor);
    ASSERT_EQ(control().uploadFile("FirmwareUpdateFile", &source, &log), StatusOk);
    EXPECT_EQ(log.mCalls, (std::vector<std::string>{"started", "finished"}));
    ASSERT_FALSE(log.mPercents.empty());
    EXPECT_GT(log.mPercents.front(), 0u);
    EXPECT_EQ(log.mPercents.back(), 100u);
    // Strictly rising values mean no percentage is reported twice.
    for (size_t i = 1; i < log.mPercents.size(); ++i) {
      EXPECT_GT(log.mPercents[i], log.mPercents[i - 1]);
    }
    EXPECT_EQ(log.mLastOperationAtEnd, 1);  // the close came before onFinished
    EXPECT_TRUE(mSensor->getFile("FirmwareUpdateFile") == image);
  }
  {
    // A source positioned mid-way sends only the rest; percentages count the rest.
    CMemoryStream source(image.data(), static_cast<unsigned>(image.size()));
    // Skips 786432 of 1048576 bytes and leaves 262144, a quarter of the image.
    ASSERT_EQ(source.seek(AStream::SeekBegin, 3 * (1 << 18)), StatusOk);
    CProgressLog log(*mSensor);
    ASSERT_EQ(control().uploadFile("FirmwareUpdateFile", &source, &log), StatusOk);
    EXPECT_EQ(log.mPercents.back(), 100u);
    // Tells the two ways of counting apart: measured against the whole image, a quarter could give
    // only about 25 different whole percentages.
    EXPECT_GE(log.mPercents.size(), 50u);
    EXPECT_TRUE(mSensor->getFile("FirmwareUpdateFile") ==
                std::vector<unsigned char>(image.begin() + 3 * (1 << 18), image.end()));
  }
  {
    // No listener: the upload works and calls nothing.
    CMemoryStream source(image.data(), 1000);
    EXPECT_EQ(control().uploadFile("FirmwareUpdateFile", &source, nullptr), StatusOk);
    // The previous upload left 262144 bytes, so this also shows that a shorter upload leaves no
    // old tail behind.
    EXPECT_EQ(mSensor->getFile("FirmwareUpdateFile").size(), 1000u);
  }
}

TEST_F(FileAccessTest, UploadThatFailsReportsOnlyOnError) {
  const std::vector<unsigned char> image = pattern(64 << 10, 31);
  {
    // The sensor stops answering its operation status half-way.
    CMemoryStream source(image.data(), static_cast<unsigned>(image.size()));
    CProgressLog log(*mSensor);
    // Reports below 50 change nothing; from the first one at 50 or above the fault is in place, so
    // the upload has started and sent data before it fails.
    log.mOnProgress = [this](unsigned percent) {
      if (percent < 50) return;
      SEmulatorFaults faults;
      faults.mErrorFeature = "FileOperationStatus";
      mSensor->setFaults(faults);
    };
    EXPECT_LT(control().uploadFile("FirmwareUpdateFile", &source, &log), 0);
    EXPECT_EQ(log.mCalls, (std::vector<std::string>{"started", "error"}));
    EXPECT_LT(log.mPercents.back(), 100u);
  }
  {
    // The next upload works once the sensor answers again.
    mSensor->setFaults(SEmulatorFaults());
    CMemoryStream source(image.data(), static_cast<unsigned>(image.size()));
    CProgressLog log(*mSensor);
    EXPECT_EQ(control().uploadFile("FirmwareUpdateFile", &source, &log), StatusOk);
    EXPECT_EQ(log.mCalls, (std::vector<std::string>{"started", "finished"}));
    EXPECT_TRUE(mSensor->getFile("FirmwareUpdateFile") == image);
  }
  {
    // Before the file is open: only onError.
    CProgressLog log(*mSensor);
    EXPECT_EQ(control().uploadFile("FirmwareUpdateFile", nullptr, &log), StatusInvalidArgument);
    CMemoryStream source(image.data(), 16);
    EXPECT_EQ(control().uploadFile("LUT", &source, &log), StatusUnknownError);  // read-only
    // Both calls share one log: one error each, and no "started" from either, as neither got as
    // far as an open file.
    EXPECT_EQ(log.mCalls, (std::vector<std::string>{"error", "error"}));
  }
}

TEST_F(FileAccessTest, LutOverTheFileStreamArrivesByteExactDespiteLoss) {
  const std::vector<unsigned char> lut = mSensor->getFile("LUT");
  struct SCase {
    const char* mName;
    uint32_t mDropPercent;
    EEmulatorFileStreamFault mFault;
    bool mOk;
  };
  const SCase cases[] = {
      {"1 % lost, resent", 1, EEmulatorFileStreamFault::None, true},
      {"last payload never sent", 0, EEmulatorFileStreamFault::Short, false},
      {"one payload beyond the size", 0, EEmulatorFileStreamFault::Long, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mName);
    SEmulatorStreamFaults faults;
    faults.mDropPercent = c.mDropPercent;
    // A fixed seed keeps the loss from being picked anew on each run.
    faults.mSeed = 7;
    faults.mFileStream = c.mFault;
    mSensor->setStreamFaults(faults);
    test::CLutStream stream(*mClient, sSensorAddress, lut.size());
    ASSERT_EQ(stream.open(), 0);
    bool ok = false;
    ASSERT_EQ(stream.run(std::chrono::seconds(20), ok), 0);
    // run returning 0 does not mean the file is good. A payload too few or too many still gives 0
    // and is reported through ok.
    EXPECT_EQ(ok, c.mOk);
    EXPECT_EQ(stream.getListener().mName, "LUT");
    // The announced size is right even in the two failing cases, so the mismatch lies in the
    // payloads that follow.
    EXPECT_EQ(stream.getListener().mAnnounced, lut.size());
    if (c.mOk) {
      EXPECT_TRUE(stream.getListener().mData == lut);
      // Without at least one resend request the run would have lost nothing and the byte
      // comparison would prove little.
      EXPECT_GT(stream.getReceiver().getResendRequestCount(), 0u);
    }
  }
}

}  // namespace
}  // namespace zq
