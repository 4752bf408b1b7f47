// The render lock: appends from one thread, renders on the render thread and clears and
// display snapshots on the GUI thread never meet in the buffers.
#include <QtTest>
#include <atomic>
#include <chrono>
#include <opencv2/core.hpp>
#include <thread>

#include "zq/models/zq_image_container.h"
#include "zq_qt_tsan_suppressions.h"

class ImageContainerRenderLockTest : public QObject {
  Q_OBJECT

 private slots:
  void appendsRendersAndClearsDoNotRace();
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

  std::atomic<bool> appending{true};
  std::atomic<int> refused{0};
  std::thread appender([&] {
    for (int round = 0; round < kRounds; ++round) {
      if (!container.addProfileData(block.data(), kWidth, kRowsPerBlock)) ++refused;
      container.updateImage(true);
      std::this_thread::yield();
    }
    appending = false;
  });

  int snapshots = 0;
  int torn = 0;
  int shown = 0;
  int seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (appending && std::chrono::steady_clock::now() < deadline) {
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
  QVERIFY(!appending);
  QCOMPARE(torn, 0);
  QVERIFY(shown > 0);
  qInfo() << "renders" << renders.load() << "snapshots" << snapshots << "shown" << shown
          << "refused appends" << refused.load();

  // After the last append the container still renders what it holds.
  container.clearData();
  QVERIFY(container.addProfileData(block.data(), kWidth, kRowsPerBlock));
  container.updateImage(false);
  const QImage last = container.getDisplayImage();
  QCOMPARE(last.size(), QSize(kWidth, kRowsPerBlock));
  QCOMPARE(memcmp(last.constScanLine(3), expectedRow.data, kWidth), 0);
}

QTEST_GUILESS_MAIN(ImageContainerRenderLockTest)
#include "zq_image_container_render_lock_test.moc"
