// The demonstrator's image container beside what a user would write instead, on one core.
// Render: the shown plane per refresh (every 40 ms) at 1 000, 10 000 and 50 000 rows × 2048;
// the reference re-renders the whole plane each refresh with OpenCV calls (threshold at 65000,
// mask of positive samples, mean and deviation under the mask, scaled conversion to 8 bit, copy
// into the display bytes). Ours: a moved window re-maps every row, an unchanged window maps only
// the rows appended since (one refresh's worth at the emulated sensor's maximum rate). Counters:
// thread CPU ms per refresh and the ratio ours / reference.
// Append: the data callback's copy of three planes per profile into three containers, beside a
// plain memcpy of the same bytes; counters: CPU ns per profile, the share of one core at the
// maximum scan rate, and the ratio ours / memcpy.

#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QImage>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "zq/models/zq_image_container.h"

namespace {

constexpr int sWidth = 2048;
// The emulated sensor's maximum scan rate at full height: 4 000 000 / (1024 / 4) profiles/s.
constexpr double sMaxScanRate = 15625.0;
// Profiles that arrive within one refresh period of 40 ms at that rate.
constexpr int sRowsPerRefresh = int(sMaxScanRate * 0.040);

double threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Heights as a profile plane holds them: a surface with steps, noise and a few holes, the same
// profile after profile so that appended rows keep the window where it is.
const std::vector<uint16_t>& planeRows(int aRows) {
  static std::map<int, std::vector<uint16_t>> planes;
  auto& plane = planes[aRows];
  if (plane.empty()) {
    std::vector<uint16_t> profile(sWidth);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> noise(0, 63);
    for (int c = 0; c < sWidth; ++c) {
      profile[size_t(c)] =
          c % 97 == 0 ? 0 : uint16_t(8000 + (c % 512) * 8 + ((c >> 8) & 1) * 3000 + noise(random));
    }
    plane.resize(size_t(aRows) * sWidth);
    for (int r = 0; r < aRows; ++r) {
      std::memcpy(plane.data() + size_t(r) * sWidth, profile.data(), sWidth * sizeof(uint16_t));
    }
  }
  return plane;
}

// Room for the largest plane and what the refreshes append to it.
constexpr int sMemoryMillions = 110;

std::map<int64_t, double> sReferenceMs;

void BM_RenderOpenCvReference(benchmark::State& state) {
  const int rows = int(state.range(0));
  const std::vector<uint16_t>& plane = planeRows(rows);
  ImageContainer container;
  cv::setNumThreads(1);
  const cv::Mat source(rows, sWidth, CV_16UC1, const_cast<uint16_t*>(plane.data()));
  std::vector<uint8_t> display;
  display.reserve(plane.size());
  cv::Mat result;
  double cpu = 0;
  for (auto _ : state) {
    const double start = threadCpuNs();
    container.scale8bit(source, result, 2.0);
    display.assign(result.data, result.data + result.total());
    cpu += threadCpuNs() - start;
    benchmark::DoNotOptimize(display.data());
  }
  const double ms = cpu / 1e6 / double(state.iterations());
  sReferenceMs[rows] = ms;
  state.counters["cpu_ms_per_refresh"] = ms;
}

void setRefreshCounters(benchmark::State& state, double aCpuNs, int aRows) {
  const double ms = aCpuNs / 1e6 / double(state.iterations());
  state.counters["cpu_ms_per_refresh"] = ms;
  if (sReferenceMs.count(aRows)) state.counters["ratio_to_opencv"] = ms / sReferenceMs[aRows];
}

// Each refresh moves the fixed range's window: every row held is mapped anew.
void BM_RenderMovedWindow(benchmark::State& state) {
  const int rows = int(state.range(0));
  const std::vector<uint16_t>& plane = planeRows(rows);
  ImageContainer container;
  container.setMemorySize(sMemoryMillions);
  container.setLinearScaling(true);
  container.openProfileData(plane.data(), sWidth, rows);
  container.updateImage(false);
  double cpu = 0;
  int end = 12000;
  for (auto _ : state) {
    container.setPixelValueRange(1000, ++end);
    const double start = threadCpuNs();
    container.updateImage(false);
    cpu += threadCpuNs() - start;
  }
  if (container.getDisplayImage().height() != rows) state.SkipWithError("no picture");
  setRefreshCounters(state, cpu, rows);
}

// The automatic window with one refresh's profiles appended to the rows already rendered; the
// window stays, so the cost is that of the new rows whatever the rows held.
void BM_RenderAppendedRows(benchmark::State& state) {
  const int rows = int(state.range(0));
  const std::vector<uint16_t>& plane = planeRows(rows);
  const std::vector<uint16_t>& refresh = planeRows(sRowsPerRefresh);
  ImageContainer container;
  container.setMemorySize(sMemoryMillions);
  double cpu = 0;
  int appended = 0;
  for (auto _ : state) {
    if (appended % 8 == 0) {
      state.PauseTiming();
      container.openProfileData(plane.data(), sWidth, rows);
      container.updateImage(false);
      state.ResumeTiming();
    }
    ++appended;
    const double start = threadCpuNs();
    container.addProfileData(refresh.data(), sWidth, sRowsPerRefresh);
    container.updateImage(false);
    cpu += threadCpuNs() - start;
  }
  if (container.getImageSize().height() <= rows) state.SkipWithError("nothing appended");
  setRefreshCounters(state, cpu, rows);
}

// The GUI thread's copy of the display image per refresh (the snapshot that the render thread
// cannot tear).
void BM_DisplaySnapshot(benchmark::State& state) {
  const int rows = int(state.range(0));
  const std::vector<uint16_t>& plane = planeRows(rows);
  ImageContainer container;
  container.setMemorySize(sMemoryMillions);
  container.openProfileData(plane.data(), sWidth, rows);
  container.updateImage(false);
  double cpu = 0;
  for (auto _ : state) {
    const double start = threadCpuNs();
    QImage image = container.getDisplayImage();
    cpu += threadCpuNs() - start;
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["cpu_ms_per_refresh"] = cpu / 1e6 / double(state.iterations());
}

// Three planes (profile, intensity, line thickness) of one profile each.
struct SPlanes {
  std::vector<uint16_t> planes[3];
  SPlanes() {
    for (auto& plane : planes) plane = planeRows(1);
  }
};

constexpr int sAppendMillions = 10;
double sMemcpyNsPerProfile = 0;

void BM_AppendMemcpy(benchmark::State& state) {
  const SPlanes source;
  const size_t capacity = size_t(sAppendMillions) * 1000000;
  std::vector<uint16_t> targets[3];
  for (auto& target : targets) target.assign(capacity, 0);
  size_t held = 0;
  double cpu = 0;
  for (auto _ : state) {
    if (held + sWidth >= capacity) held = 0;
    const double start = threadCpuNs();
    for (int p = 0; p < 3; ++p) {
      std::memcpy(targets[p].data() + held, source.planes[p].data(), sWidth * sizeof(uint16_t));
    }
    cpu += threadCpuNs() - start;
    held += sWidth;
    benchmark::ClobberMemory();
  }
  sMemcpyNsPerProfile = cpu / double(state.iterations());
  state.counters["cpu_ns_per_profile"] = sMemcpyNsPerProfile;
  state.counters["core_share_at_max_rate"] = sMemcpyNsPerProfile * sMaxScanRate / 1e9;
}

void BM_AppendThreePlanes(benchmark::State& state) {
  const SPlanes source;
  ImageContainer containers[3];
  for (auto& container : containers) container.setMemorySize(sAppendMillions);
  // Touch the reservations once, as a running acquisition has.
  for (int p = 0; p < 3; ++p) {
    while (containers[p].addProfileData(source.planes[p].data(), sWidth, 1)) {
    }
    containers[p].clearData();
  }
  double cpu = 0;
  for (auto _ : state) {
    const double start = threadCpuNs();
    bool taken = true;
    for (int p = 0; p < 3; ++p) {
      taken = containers[p].addProfileData(source.planes[p].data(), sWidth, 1) && taken;
    }
    cpu += threadCpuNs() - start;
    if (!taken) {
      for (auto& container : containers) container.clearData();
    }
  }
  const double ns = cpu / double(state.iterations());
  state.counters["cpu_ns_per_profile"] = ns;
  state.counters["core_share_at_max_rate"] = ns * sMaxScanRate / 1e9;
  if (sMemcpyNsPerProfile > 0) state.counters["ratio_to_memcpy"] = ns / sMemcpyNsPerProfile;
}

BENCHMARK(BM_RenderOpenCvReference)
    ->ArgName("rows")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMovedWindow)
    ->ArgName("rows")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAppendedRows)
    ->ArgName("rows")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplaySnapshot)
    ->ArgName("rows")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendMemcpy);
BENCHMARK(BM_AppendThreePlanes);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
