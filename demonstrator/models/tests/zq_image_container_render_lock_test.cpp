// The render lock: appends from one thread, renders on the render thread and clears and
// display snapshots on the GUI thread never meet in the buffers, and no call but a rewrite
// waits for a render in progress.
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>

#include "zq/models/zq_image_container.h"
#include "zq_qt_tsan_suppressions.h"

namespace {

using namespace std::chrono_literals;

// A container whose renders stop at their first turn of rows until released.
class HeldRenderContainer : public ImageContainer {
 public:
  void hold() {
    std::lock_guard<std::mutex> lock(mLatchMutex);
    mHold = true;
    mHeld = false;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mLatchMutex);
    mHold = false;
    mLatch.notify_all();
  }
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mLatchMutex);
    return mLatch.wait_for(lock, 30s, [this] { return mHeld; });
  }

 protected:
  void renderTurn() override {
    std::unique_lock<std::mutex> lock(mLatchMutex);
    if (!mHold) return;
    mHeld = true;
    mLatch.notify_all();
    // Bounded: a test that forgets to release fails instead of hanging.
    mLatch.wait_for(lock, 60s, [this] { return !mHold; });
  }

 private:
  std::mutex mLatchMutex;
  std::condition_variable mLatch;
  bool mHold = false;
  bool mHeld = false;
};

// Rows whose level rises with the row, so that the automatic window moves as rows come.
std::vector<uint16_t> risingRows(int aWidth, int aFirstRow, int aRows) {
  std::vector<uint16_t> rows(size_t(aWidth) * size_t(aRows));
  for (int r = 0; r < aRows; ++r) {
    for (int c = 0; c < aWidth; ++c) {
      const int sample = c % 61 == 0 ? 0 : 2000 + 3 * (aFirstRow + r) + 7 * (c % 200);
      rows[size_t(r) * size_t(aWidth) + size_t(c)] = uint16_t(sample);
    }
  }
  return rows;
}

// True when aCall returns within the bound, run on a thread of its own, and answers true.
bool returnsWhileHeld(const std::function<bool()>& aCall) {
  auto done = std::async(std::launch::async, aCall);
  return done.wait_for(10s) == std::future_status::ready && done.get();
}

}  // namespace

class ImageContainerRenderLockTest : public QObject {
  Q_OBJECT

 private slots:
  void appendsRendersAndClearsDoNotRace();
  void callsReturnWhileARenderIsHeld();
};

void ImageContainerRenderLockTest::appendsRendersAndClearsDoNotRace() {
  constexpr int kWidth = 256;
  constexpr int kRowsPerBlock = 4;
  constexpr int kRounds = 10000;
  // Every row is the same ramp, so the window never moves and every shown row is the same.
  std::vector<uint16_t> block(size_t(kWidth) * kRowsPerBlock);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint16_t(1000 + 10 * (i % kWidth));

  ImageContainer container;
  QVERIFY(container.setMemorySize(4));
  cv::Mat row(1, kWidth, CV_16UC1, block.data());
  cv::Mat expectedRow;
  container.scale8bit(row, expectedRow, 2.0);

  // Counted on the render thread, as the GUI thread would be told of each render.
  std::atomic<int> renders{0};
  connect(
      &container, &ImageContainer::imageReady, this, [&renders] { ++renders; },
      Qt::DirectConnection);

  // Appends never wait for a render: the appender goes on until the snapshots have met many
  // renders, so that appends, renders, clears and snapshots overlap throughout.
  constexpr int kSnapshots = 300;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  std::atomic<bool> appending{true};
  std::atomic<int> refused{0};
  std::atomic<int> snapshots{0};
  std::thread appender([&] {
    for (int round = 0; (round < kRounds || snapshots.load() < kSnapshots) &&
                        std::chrono::steady_clock::now() < deadline;
         ++round) {
      if (!container.addProfileData(block.data(), kWidth, kRowsPerBlock)) ++refused;
      container.updateImage(true);
      std::this_thread::yield();
    }
    appending = false;
  });

  int torn = 0;
  int shown = 0;
  int seen = 0;
  while (appending) {
    // Each snapshot follows a render, as the GUI thread's take after imageReady does.
    if (renders.load() == seen) {
      std::this_thread::yield();
      continue;
    }
    seen = renders.load();
    const QImage image = container.getDisplayImage();
    ++snapshots;
    if (!image.isNull()) {
      ++shown;
      for (int y = 0; y < image.height(); ++y) {
        if (memcmp(image.constScanLine(y), expectedRow.data, kWidth) != 0) ++torn;
      }
    }
    if (snapshots % 20 == 0) container.clearData();
    if (snapshots % 7 == 0) container.setImageUpdate(true);
  }
  appender.join();
  QVERIFY(snapshots.load() >= kSnapshots);
  QCOMPARE(torn, 0);
  QVERIFY(shown > 0);
  qInfo() << "renders" << renders.load() << "snapshots" << snapshots.load() << "shown" << shown
          << "refused appends" << refused.load();

  // After the last append the container still renders what it holds.
  container.clearData();
  QVERIFY(container.addProfileData(block.data(), kWidth, kRowsPerBlock));
  container.updateImage(false);
  const QImage last = container.getDisplayImage();
  QCOMPARE(last.size(), QSize(kWidth, kRowsPerBlock));
  QCOMPARE(memcmp(last.constScanLine(3), expectedRow.data, kWidth), 0);
}

// A render held mid-plane (a moved window re-maps every row): appends, queries, snapshots, flag
// changes and further render requests all return; the renders then end as a container that
// rendered the same steps inline; a clear waits only until a held render gives way.
void ImageContainerRenderLockTest::callsReturnWhileARenderIsHeld() {
  constexpr int kWidth = 2048;
  constexpr int kRows = 2000;
  const std::vector<uint16_t> first = risingRows(kWidth, 0, kRows);
  // Rows of a far higher level move the window: their render re-maps the whole plane.
  const std::vector<uint16_t> second = risingRows(kWidth, 40 * kRows, kRows);
  const std::vector<uint16_t> block = risingRows(kWidth, 2 * kRows, 16);

  ImageContainer reference;
  QVERIFY(reference.setMemorySize(20));
  HeldRenderContainer container;
  QVERIFY(container.setMemorySize(20));
  for (ImageContainer* c :
       {static_cast<ImageContainer*>(&reference), static_cast<ImageContainer*>(&container)}) {
    QVERIFY(c->addProfileData(first.data(), kWidth, kRows));
    c->updateImage(false);
    QVERIFY(c->addProfileData(second.data(), kWidth, kRows));
  }
  reference.updateImage(false);

  std::atomic<int> renders{0};
  connect(
      &container, &ImageContainer::imageReady, this, [&renders] { ++renders; },
      Qt::DirectConnection);
  container.hold();
  container.updateImage(true);
  QVERIFY(container.waitUntilHeld());
  const int kPixel = int(first[size_t(3 * kWidth + 5)]);
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"addProfileData", [&] { return container.addProfileData(block.data(), kWidth, 16); }},
      {"getDisplayImage", [&] { return !container.getDisplayImage().isNull(); }},
      {"getHeatmapImage", [&] { return !container.getHeatmapImage().isNull(); }},
      {"getImageSize", [&] { return container.getImageSize() == QSize(kWidth, 2 * kRows + 16); }},
      {"getPixelValue", [&] { return container.getPixelValue(QPoint(5, 3)) == kPixel; }},
      {"getLinePixels",
       [&] {
         return container.getLinePixels(QLine(0, 7, 99, 7), {1, 1}, {0, 0}).size() == 100;
       }},
      {"setImageUpdate", [&] { return container.setImageUpdate(false), true; }},
      {"setPixelValueRange", [&] { return container.setPixelValueRange(100, 5000), true; }},
      {"updateImage(true)", [&] { return container.updateImage(true), true; }},
  };
  for (const auto& call : calls) {
    QVERIFY2(returnsWhileHeld(call.second), call.first);
  }
  QCOMPARE(renders.load(), 0);
  container.release();
  QVERIFY(reference.addProfileData(block.data(), kWidth, 16));
  reference.setImageUpdate(false);
  reference.setPixelValueRange(100, 5000);
  reference.updateImage(false);
  // The held render, then the one woken while it was held.
  QVERIFY(QTest::qWaitFor([&] { return renders.load() >= 2; }, 60000));
  const QImage shown = container.getDisplayImage();
  const QImage expected = reference.getDisplayImage();
  QCOMPARE(shown.size(), QSize(kWidth, 2 * kRows + 16));
  QCOMPARE(shown.size(), expected.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y) {
    if (memcmp(shown.constScanLine(y), expected.constScanLine(y), kWidth) != 0) ++differing;
  }
  QCOMPARE(differing, 0);

  // A clear rewrites the rows a render reads: it gets through once the held render gives way.
  container.hold();
  const std::vector<uint16_t> more = risingRows(kWidth, 80 * kRows, kRows);
  QVERIFY(container.addProfileData(more.data(), kWidth, kRows));
  container.updateImage(true);
  QVERIFY(container.waitUntilHeld());
  auto cleared = std::async(std::launch::async, [&] { container.clearData(); });
  QVERIFY(cleared.wait_for(50ms) == std::future_status::timeout);
  container.release();
  QVERIFY(cleared.wait_for(30s) == std::future_status::ready);
  QVERIFY(container.getDisplayImage().isNull());
  QCOMPARE(container.getImageSize(), QSize(0, 0));
}

QTEST_GUILESS_MAIN(ImageContainerRenderLockTest)
#include "zq_image_container_render_lock_test.moc"
