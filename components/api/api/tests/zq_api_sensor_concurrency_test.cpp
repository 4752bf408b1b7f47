// Host threads that call one streaming sensor at once through the C interface, against an
// emulated sensor in the test's own network namespace: the sensor mutex keeps the operations
// apart, so every call answers what it would alone and the profiles keep coming.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zq_api.h"
#include "zq_api_emulated_sensor_fixture.h"

namespace zq {
namespace {

// What the PIL callback sees: the rows and every packet width. One process-wide object, as the
// callback is a plain function.
class CRowCounter {
 public:
  static CRowCounter& instance() {
    static CRowCounter sCounter;
    return sCounter;
  }
  static int onPil(ZQSensor*, ImageDataType, int, int rows, int width, unsigned short*,
                   unsigned short*, unsigned short*, int, void*) {
    CRowCounter& self = instance();
    std::lock_guard<std::mutex> lock(self.mMutex);
    self.mRows += size_t(rows);
    self.mWidths.insert(width);
    self.mChanged.notify_all();
    return 0;
  }
  size_t rows() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRows;
  }
  // Bounded: false when fewer than `more` rows came after `seen`.
  bool waitForRowsAfter(size_t seen, size_t more) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mRows >= seen + more; });
  }
  std::set<int> widths() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWidths;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  size_t mRows = 0;
  std::set<int> mWidths;
};

class ApiSensorConcurrencyTest : public CApiEmulatedSensorFixture {};

// Four host threads on one streaming sensor: one stops and starts, one changes the ROI (each
// change stops and restarts the stream), one changes an exposure time, one reads settings. A
// result code alone does not show a lost lock: each call must answer what it answers alone,
// every read must find a value that was set, and profiles must come after every start.
TEST_F(ApiSensorConcurrencyTest, StartStopRoiChangesAndReadsOfOneStreamingSensorAtOnce) {
  connect();
  ZQSensor* s = &mRecord;
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&CRowCounter::onPil), 0);
  struct SRoi {
    int mX, mWidth, mY, mHeight;
  };
  const SRoi rois[] = {{0, 512, 0, 1024}, {64, 256, 0, 1024}};
  const double times[] = {120.0, 180.0};
  ASSERT_EQ(ZQ_API_SetROI(s, rois[0].mX, rois[0].mWidth, rois[0].mY, rois[0].mHeight), 0);
  ASSERT_EQ(ZQ_API_SetExposureDuration(s, 0, times[0]), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(s, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_SetPacketSize(s, 10), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(s), 0);
  CRowCounter& counter = CRowCounter::instance();
  ASSERT_TRUE(counter.waitForRowsAfter(0, 20));

  constexpr int sRounds = 8;
  std::atomic<int> changersLeft{2};
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(failuresMutex);
    failures.push_back(what);
  };
  std::thread starter([&] {
    for (int round = 0; round < sRounds; ++round) {
      const std::string at = " in round " + std::to_string(round);
      // Not acquiring only when a restart failed; that shows as the ROI change's code.
      int result = ZQ_API_StopAcquisition(s);
      if (result != 0 && result != ApiErrorCode_NotSuccessful)
        fail("stop answered " + std::to_string(result) + at);
      // -5: a ROI change's restart came first, and the sensor streams again.
      result = ZQ_API_StartAcquisition(s);
      if (result != 0 && result != ApiErrorCode_NotSuccessful)
        fail("start answered " + std::to_string(result) + at);
      if (!counter.waitForRowsAfter(counter.rows(), 20)) fail("no profiles after the start" + at);
    }
  });
  std::thread roiChanger([&] {
    for (int round = 0; round < 2 * sRounds; ++round) {
      const SRoi& roi = rois[(round + 1) % 2];
      const int result = ZQ_API_SetROI(s, roi.mX, roi.mWidth, roi.mY, roi.mHeight);
      if (result != 0) fail("SetROI answered " + std::to_string(result));
    }
    --changersLeft;
  });
  std::thread exposureChanger([&] {
    for (int round = 0; round < 4 * sRounds; ++round) {
      const int result = ZQ_API_SetExposureDuration(s, 0, times[(round + 1) % 2]);
      if (result != 0) fail("SetExposureDuration answered " + std::to_string(result));
    }
    --changersLeft;
  });
  std::thread reader([&] {
    // Bounded: the changers end after their rounds.
    for (int read = 0; read < 100000 && changersLeft.load() > 0; ++read) {
      SRoi roi{-1, -1, -1, -1};
      int result = ZQ_API_GetROI(s, &roi.mX, &roi.mWidth, &roi.mY, &roi.mHeight);
      const bool known = (roi.mX == rois[0].mX && roi.mWidth == rois[0].mWidth) ||
                         (roi.mX == rois[1].mX && roi.mWidth == rois[1].mWidth);
      if (result != 0 || !known || roi.mY != 0 || roi.mHeight != 1024) {
        fail("GetROI answered " + std::to_string(result) + " with " + std::to_string(roi.mX) + "," +
             std::to_string(roi.mWidth) + "," + std::to_string(roi.mY) + "," +
             std::to_string(roi.mHeight));
      }
      double time = 0.0;
      result = ZQ_API_GetExposureDuration(s, 0, &time);
      if (result != 0 || (time != times[0] && time != times[1]))
        fail("GetExposureDuration answered " + std::to_string(result) + " with " +
             std::to_string(time));
      ImageAquisitionType type = ImageAquisitionType_LiveImage;
      result = ZQ_API_GetImageAcquisitionType(s, &type);
      if (result != 0 || type != ImageAquisitionType_Profile)
        fail("GetImageAcquisitionType answered " + std::to_string(result));
    }
  });
  starter.join();
  roiChanger.join();
  exposureChanger.join();
  reader.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;

  // The stream runs on as one acquisition, with the last ROI, and stops once.
  const size_t seen = counter.rows();
  EXPECT_TRUE(counter.waitForRowsAfter(seen, 20));
  EXPECT_EQ(ZQ_API_StartAcquisition(s), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(ZQ_API_StopAcquisition(s), 0);
  EXPECT_EQ(ZQ_API_StopAcquisition(s), ApiErrorCode_NotSuccessful);
  const std::set<int> widths = counter.widths();
  for (const int width : widths) {
    EXPECT_TRUE(width == rois[0].mWidth || width == rois[1].mWidth) << width;
  }
  SRoi last{};
  ASSERT_EQ(ZQ_API_GetROI(s, &last.mX, &last.mWidth, &last.mY, &last.mHeight), 0);
  EXPECT_EQ(last.mWidth, rois[0].mWidth);  // the changer's last round sets the first again
}

}  // namespace
}  // namespace zq
