// The 3D view's scatter series: one rebuild of the graph's series (one per whole-number height
// level) with 10^4, 10^5 and 10^6 points spread over 1000 levels, against its 150 ms refresh
// period, alone and with the frame drawn after it; rebuilds while nothing changes; and the GUI
// thread's longest stall while the loader thread reads a height image of that many points (or
// live points arrive) and the refreshes draw it in a shown graph. Needs a display with OpenGL
// (Xvfb with Mesa's software renderer will do), e.g.
//   demonstrator/test_support/zq_gui_test_run --sensors 1 build/rel/bench/<this program>
// Counters: ms per rebuild, share of the period, idle rebuilds, and the longest gap between
// 1 ms ticks of the GUI thread while a cloud streams in.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <opencv2/core.hpp>

#include "zq/viewmodels/zq_scatter_series.h"

namespace {

constexpr double kRefreshPeriodMs = 150.0;
constexpr int kLevels = 1000;

void BM_Rebuild(benchmark::State& aState) {
  const int points = int(aState.range(0));
  ScatterSeries series;
  for (int i = 0; i < points; ++i) {
    series.addData(float(i % 2048), float(i % kLevels), float(i / 2048), false);
  }
  QElapsedTimer clock;
  double totalMs = 0.0;
  for (auto _ : aState) {
    clock.start();
    series.onRefreshSeries();
    totalMs += double(clock.nsecsElapsed()) / 1e6;
    aState.PauseTiming();
    // The removed series are deleted later, on the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    aState.ResumeTiming();
  }
  const double perRebuild = totalMs / double(aState.iterations());
  aState.counters["ms_per_rebuild"] = perRebuild;
  aState.counters["share_of_period"] = perRebuild / kRefreshPeriodMs;
}
BENCHMARK(BM_Rebuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The rebuild hands the points over by reference; the graph copies them for drawing at its next
// frame. One rebuild and the frame after it, drawn off screen.
void BM_RebuildAndDraw(benchmark::State& aState) {
  const int points = int(aState.range(0));
  const int levels = int(aState.range(1));
  ScatterSeries series;
  for (int i = 0; i < points; ++i) {
    series.addData(float(i % 2048), float(i % levels), float(i / 2048), false);
  }
  const QSize size(800, 600);
  // The first frame compiles the shaders.
  series.onRefreshSeries();
  (void)series.getGraph()->renderToImage(0, size);
  QElapsedTimer clock;
  double totalMs = 0.0;
  for (auto _ : aState) {
    clock.start();
    series.onRefreshSeries();
    (void)series.getGraph()->renderToImage(0, size);
    totalMs += double(clock.nsecsElapsed()) / 1e6;
    aState.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    aState.ResumeTiming();
  }
  const double perRebuild = totalMs / double(aState.iterations());
  aState.counters["ms_per_rebuild_and_frame"] = perRebuild;
  aState.counters["share_of_period"] = perRebuild / kRefreshPeriodMs;
}
// 20 levels: a scene like the emulated sensor's box on its plane; 1000: a height image.
BENCHMARK(BM_RebuildAndDraw)
    ->ArgsProduct({{10000, 100000, 1000000}, {20, kLevels}})
    ->ArgNames({"points", "levels"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Rebuilds while nothing changes: a cloud drawn, then a second of the event loop running with
// the refresh timer idle. Counter: how often the graph's series were replaced in that second
// (a rebuild removes every series and adds new ones).
void BM_IdleRebuilds(benchmark::State& aState) {
  const int points = int(aState.range(0));
  ScatterSeries series;
  for (int i = 0; i < points; ++i) {
    series.addData(float(i % 2048), float(i % kLevels), float(i / 2048), true);
  }
  QElapsedTimer clock;
  clock.start();
  while (series.isRefreshPending() && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  QList<QtDataVisualization::QScatter3DSeries*> shown = series.getGraph()->seriesList();
  int rebuilds = 0;
  for (auto _ : aState) {
    clock.start();
    while (clock.elapsed() < 1000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const QList<QtDataVisualization::QScatter3DSeries*> now = series.getGraph()->seriesList();
      if (now != shown) {
        ++rebuilds;
        shown = now;
      }
    }
  }
  aState.counters["levels_shown"] = double(shown.size());
  aState.counters["rebuilds_idle"] = rebuilds;
}
BENCHMARK(BM_IdleRebuilds)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The longest gap between 1 ms ticks of the GUI thread from the start of a cloud to its last
// rebuild. Live: blocks of 2048 points added on the GUI thread, one per event-loop turn, as a
// point-cloud acquisition hands them over, with the 150 ms refreshes in between. Loader: the
// same number of points read from a height image on the loader thread.
void BM_StallWhileStreaming(benchmark::State& aState) {
  const int points = int(aState.range(0));
  const bool live = aState.range(1) == 1;
  const int rows = points / 1005;
  cv::Mat image(rows, 1005, CV_16UC1);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < image.cols; ++column) {
      image.at<uint16_t>(row, column) = uint16_t(1 + (row * 7 + column) % kLevels);
    }
  }
  double longestMs = 0.0;
  for (auto _ : aState) {
    ScatterSeries series;
    // Shown, so that the frames after each rebuild are drawn on the GUI thread as in a tab.
    series.getGraph()->resize(800, 600);
    series.getGraph()->show();
    QElapsedTimer clock;
    double last = 0.0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const double now = double(clock.nsecsElapsed()) / 1e6;
      longestMs = std::max(longestMs, now - last);
      last = now;
    });
    bool ready = false;
    QObject::connect(&series, &ScatterSeries::dataReady, [&] { ready = true; });
    clock.start();
    tick.start(1);
    int added = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
      for (int i = 0; i < 2048 && added < points; ++i, ++added) {
        series.addData(float(added % 2048), float(added % kLevels), float(added / 2048), true);
      }
      if (added == points) {
        feed.stop();
        QTimer::singleShot(200, [&] { ready = true; });
      }
    });
    if (live) {
      feed.start(0);
    } else {
      series.openImage(image, true, false, false, false);
    }
    while (!ready) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    tick.stop();
  }
  aState.counters["longest_stall_ms"] = longestMs;
}
BENCHMARK(BM_StallWhileStreaming)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"points", "live"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
