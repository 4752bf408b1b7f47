// The mean and median height filters beside what a user would pick instead: OpenCV's box
// filter (sums over the clipped window divided by the count image, the same result) on a
// 1 megapixel 16-bit image, and its median blur on a 2048 x 1000 one (a block of profiles).
// Items are pixels: compare items/s. The median blur runs on one thread, as ours does; the
// median's counters compare the two in alternated rounds of thread CPU time.

#include <benchmark/benchmark.h>

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "zq/filters/zq_mean_filter.h"
#include "zq/filters/zq_median_filter.h"
#include "zq_bench_alternated_rounds.h"

namespace {

constexpr int sWidth = 1024;
constexpr int sHeight = 1024;

constexpr int sMedianWidth = 2048;
constexpr int sMedianHeight = 1000;

std::vector<uint16_t> randomHeights(size_t count) {
  std::vector<uint16_t> p(count);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> height(30000, 34000);
  for (uint16_t& v : p) v = static_cast<uint16_t>(height(random));
  return p;
}

const std::vector<uint16_t>& image() {
  static const std::vector<uint16_t> pixels = randomHeights(size_t(sWidth) * sHeight);
  return pixels;
}

const std::vector<uint16_t>& medianImage() {
  static const std::vector<uint16_t> pixels = randomHeights(size_t(sMedianWidth) * sMedianHeight);
  return pixels;
}

// Arguments: kernel size, zeros left out (1) or counted (0).
void BM_MeanFilter(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const bool excludeZeros = state.range(1) != 0;
  std::vector<uint16_t> out(image().size());
  for (auto _ : state) {
    (void)zq::filters::CMeanFilter::compute(sWidth, sHeight, k, k, excludeZeros, image().data(),
                                            out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * sWidth * sHeight);
}

// Zeros left out: the count image is the box sum of the non-zero mask, and zero pixels stay zero.
void BM_OpenCvBoxMean(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const bool excludeZeros = state.range(1) != 0;
  const cv::Mat src(sHeight, sWidth, CV_16U, const_cast<uint16_t*>(image().data()));
  const cv::Mat ones = cv::Mat::ones(sHeight, sWidth, CV_8U);
  cv::Mat sums, counts, out, nonZero;
  for (auto _ : state) {
    cv::boxFilter(src, sums, CV_32F, cv::Size(k, k), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    if (excludeZeros) nonZero = src != 0;
    cv::boxFilter(excludeZeros ? nonZero : ones, counts, CV_32F, cv::Size(k, k), cv::Point(-1, -1),
                  false, cv::BORDER_CONSTANT);
    cv::divide(sums, counts, out, excludeZeros ? 255.0 : 1.0, CV_16U);
    if (excludeZeros) out.setTo(0, src == 0);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * sWidth * sHeight);
}

using ELanes = zq::filters::CMedianFilter::ELanes;

// Ours on the widest lanes the processor has, timed by the benchmark's loop; then beside
// OpenCV's median blur on one thread in rounds that take turns (counters opencv_ms, ours_ms,
// opencv_ratio = ours / OpenCV's: below 1 ours is faster), and each set of lanes the machine
// has (single_ms, lanes8_ms, avx2_ms, avx512_ms; the ratio of each to OpenCV's in *_ratio).
void BM_MedianFilter(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const cv::Mat src(sMedianHeight, sMedianWidth, CV_16U,
                    const_cast<uint16_t*>(medianImage().data()));
  cv::Mat blurred;
  std::vector<uint16_t> out(medianImage().size());
  const auto ours = [&] {
    (void)zq::filters::CMedianFilter::compute(sMedianWidth, sMedianHeight, k, k, false,
                                              medianImage().data(), out.data());
    benchmark::DoNotOptimize(out.data());
  };
  const ELanes widest = zq::filters::CMedianFilter::limitLanes(ELanes::Avx512);
  for (auto _ : state) ours();
  state.SetItemsProcessed(state.iterations() * sMedianWidth * sMedianHeight);

  // One thread, as ours: its stripes would otherwise run on every processor.
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  std::vector<std::function<void()>> functions{[&] {
    cv::medianBlur(src, blurred, k);
    benchmark::DoNotOptimize(blurred.data);
  }};
  std::vector<const char*> names;
  const char* const laneNames[] = {"single", "lanes8", "avx2", "avx512"};
  for (const ELanes lanes : {ELanes::Single, ELanes::Lanes8, ELanes::Avx2, ELanes::Avx512}) {
    if (lanes > widest) break;
    names.push_back(laneNames[static_cast<int>(lanes)]);
    functions.emplace_back([&, lanes] {
      (void)zq::filters::CMedianFilter::limitLanes(lanes);
      ours();
    });
  }
  const std::vector<double> ns = zq::bench::alternatedNsPerCall(functions, 7, 8);
  cv::setNumThreads(threads);
  (void)zq::filters::CMedianFilter::limitLanes(ELanes::Avx512);
  state.counters["opencv_ms"] = ns[0] * 1e-6;
  state.counters["ours_ms"] = ns.back() * 1e-6;
  state.counters["opencv_ratio"] = ns.back() / ns[0];
  for (size_t i = 0; i < names.size(); ++i) {
    state.counters[std::string(names[i]) + "_ms"] = ns[i + 1] * 1e-6;
    state.counters[std::string(names[i]) + "_ratio"] = ns[i + 1] / ns[0];
  }
}

void BM_OpenCvMedianBlur(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const cv::Mat src(sMedianHeight, sMedianWidth, CV_16U,
                    const_cast<uint16_t*>(medianImage().data()));
  cv::Mat out;
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::medianBlur(src, out, k);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(threads);
  state.SetItemsProcessed(state.iterations() * sMedianWidth * sMedianHeight);
}

}  // namespace

BENCHMARK(BM_MeanFilter)->ArgsProduct({{3, 5, 15}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvBoxMean)->ArgsProduct({{3, 5, 15}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMedianBlur)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianFilter)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
