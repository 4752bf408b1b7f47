// Height-image smoothing through the C interface, per preset, beside what a user would build
// instead: the same self-guided filter (clipped window means, zeros kept zero, the preset's
// epsilon, window and passes) from OpenCV box filters over 32-bit floats. One megapixel of 16-bit
// heights: the time per iteration is the time per megapixel. OpenCV runs first; the counter
// opencv_ratio is ours over its thread CPU time per image (below 1: ours is faster).

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "zq_api.h"

namespace {

constexpr int sWidth = 1024;
constexpr int sHeight = 1024;

struct SPreset {
  double mEpsilon;
  int mWindow;
  int mPasses;
};
// As the library defines its presets 0 to 4.
constexpr SPreset sPresets[] = {
    {50.0, 3, 1}, {250.0, 3, 1}, {50.0, 5, 1}, {200.0, 5, 1}, {250.0, 5, 10},
};

// OpenCV's thread CPU seconds per image, by preset.
double sOpenCvSeconds[5];

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A tilted surface with steps, noise and a few holes.
const std::vector<uint16_t>& heights() {
  static const std::vector<uint16_t> image = [] {
    std::vector<uint16_t> p(size_t(sWidth) * sHeight);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 20.0);
    for (int y = 0; y < sHeight; ++y) {
      for (int x = 0; x < sWidth; ++x) {
        const double base = 30000.0 + 3.0 * x + 2.0 * y + ((x / 128) % 2) * 800.0;
        const bool hole = (x * 7 + y * 13) % 211 == 0;
        p[size_t(y) * sWidth + x] = hole ? 0 : uint16_t(std::lround(base + noise(random)));
      }
    }
    return p;
  }();
  return image;
}

void BM_SmoothImage(benchmark::State& state) {
  const auto preset = static_cast<SmoothingPresets>(state.range(0));
  std::vector<uint16_t> image;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    image = heights();
    state.ResumeTiming();
    const double start = threadSeconds();
    if (ZQ_API_SmoothImage(image.data(), sWidth, sHeight, preset) != 0) {
      state.SkipWithError("ZQ_API_SmoothImage failed");
      return;
    }
    seconds += threadSeconds() - start;
    benchmark::DoNotOptimize(image.data());
  }
  const double opencv = sOpenCvSeconds[state.range(0)];
  if (opencv > 0) {
    state.counters["opencv_ratio"] = seconds / static_cast<double>(state.iterations()) / opencv;
  }
}

void BM_OpenCvGuidedSmoothing(benchmark::State& state) {
  const SPreset& p = sPresets[state.range(0)];
  const cv::Mat input(sHeight, sWidth, CV_16U, const_cast<uint16_t*>(heights().data()));
  const cv::Size window(p.mWindow, p.mWindow);
  const cv::Point centre(-1, -1);
  auto mean = [&](const cv::Mat& in, const cv::Mat& counts, cv::Mat& out) {
    cv::boxFilter(in, out, CV_32F, window, centre, false, cv::BORDER_CONSTANT);
    cv::divide(out, counts, out);
  };
  cv::Mat counts, image, m, corr, a, b, squared, output;
  cv::boxFilter(cv::Mat::ones(sHeight, sWidth, CV_32F), counts, CV_32F, window, centre, false,
                cv::BORDER_CONSTANT);
  const cv::Mat zeros = input == 0;
  const double start = threadSeconds();
  for (auto _ : state) {
    input.convertTo(image, CV_32F);
    for (int pass = 0; pass < p.mPasses; ++pass) {
      mean(image, counts, m);
      cv::multiply(image, image, squared);
      mean(squared, counts, corr);
      cv::Mat variance = corr - m.mul(m);
      cv::divide(variance, variance + p.mEpsilon, a);
      b = m - a.mul(m);
      mean(a, counts, a);
      mean(b, counts, b);
      image = image.mul(a) + b;
    }
    image.convertTo(output, CV_16U);  // rounds and saturates
    output.setTo(0, zeros);
    benchmark::DoNotOptimize(output.data);
  }
  sOpenCvSeconds[state.range(0)] =
      (threadSeconds() - start) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_OpenCvGuidedSmoothing)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothImage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (ZQ_API_Initalize(nullptr) != 0) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)ZQ_API_Exit();
  return 0;
}
