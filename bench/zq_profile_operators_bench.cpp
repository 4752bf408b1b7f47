// The profile operators on 2048-wide 16-bit rows, each through its operator (pooled output
// buffer, sample in and out), beside the OpenCV call that computes the same thing on the same
// row and beside the tests' plain reference of its rules; counters: ns per row of each and the
// ratios (ours / OpenCV's, ours / reference), and the filters alone on each instruction set
// (plain_ns, sse2_ns, avx2_ns, avx512_ns). The chain (multiply, outlier removal, guided
// filter, merge of two exposures) reports rows/s on one core beside the same chain of plain
// references.
// Figures are the thread's CPU time, medians of rounds that take turns, so that a loaded
// machine's other work counts as little as it can.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#include <random>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_intensity_llt_multiply_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_guided_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_outlier_removal_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_upsample_filter_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq_bench_alternated_rounds.h"
#include "zq_dpf_profile_references.h"

namespace zq {
namespace {

using test::TRow;

constexpr uint32_t sWidth = 2048;
// An odd number of rounds has a single middle one to serve as the median.
constexpr int sRounds = 7;
constexpr int sRowsPerRound = 300;

// A laser line's heights: a slow walk with steps, spikes and a few invalid points.
TRow makeRow(uint32_t seed, bool zeros = true) {
  // The fixed seed gives the same row on every run, so figures from separate runs are about the
  // same data.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kind(0, 99), small(-40, 40), big(-800, 800);
  TRow row(sWidth);
  int value = 30000;
  for (auto& v : row) {
    // One draw in 0..99 picks the kind of point: 0 and 1 take a large step, 98 a spike, 99 an
    // invalid zero, and the rest a small step.
    const int k = kind(random);
    // The lower limit is 1, not 0, so that a zero in the row can come only from kind 99.
    value = std::clamp(value + (k < 2 ? big(random) : small(random)), 1, 65535);
    // Spikes and zeros go into the row but not into `value`, so the walk carries on underneath. At
    // 30000 a spike stores 30300, and an ordinary point after it is again within 40 of 30000.
    v = static_cast<uint16_t>(zeros && k == 99 ? 0
                                               : (k == 98 ? std::min(value + 300, 65535) : value));
  }
  return row;
}

// Ignores the events, because the benchmarks here ask for output themselves right after they give
// input.
class CTaker : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t, uint32_t) override { return 0; }
  void onInputAcceptDataChanged() override {}
};

// Copies the row into a pooled buffer, two bytes a value: 2048 points take 4096 bytes. The current
// length is set by hand, as the memcpy goes through the raw pointer and the buffer cannot see it.
CDPFSharedPtr<IDPFBuffer> makeBuffer(CDPFRefObjectPool<CDPFSimpleBuffer>& pool, const TRow& row) {
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = pool.allocate(static_cast<uint32_t>(row.size() * 2));
  uint8_t* data = nullptr;
  uint32_t max = 0, length = 0;
  (void)buffer->lock(data, max, length);
  std::memcpy(data, row.data(), row.size() * 2);
  (void)buffer->unlock();
  (void)buffer->setCurrentLength(static_cast<uint32_t>(row.size() * 2));
  return buffer;
}

CDPFSensorProfileType makeProfile(CDPFRefObjectPool<CDPFSimpleBuffer>& pool, const TRow& values) {
  CDPFSensorProfileType row;
  row.mWidth = static_cast<uint32_t>(values.size());
  row.mHeight = 1;
  row.mBuffer = makeBuffer(pool, values);
  return row;
}

// Ns per call of each function: the median of rounds in which they take turns.
std::vector<double> nsPerCall(const std::vector<std::function<void()>>& functions) {
  // Results come back in the order of the functions; callers pick them by index, with our operator
  // first.
  return bench::alternatedNsPerCall(functions, sRounds, sRowsPerRound);
}

// Naming the vector type picks the overload above; passing the function on as it is would call
// this one again without end.
double nsPerCall(const std::function<void()>& function) {
  return nsPerCall(std::vector<std::function<void()>>{function})[0];
}

// An openCvNs of 0 means that there is no OpenCV counterpart, and both of its counters are left
// out. A ratio below 1 means that ours is the faster.
void report(benchmark::State& state, double oursNs, double openCvNs, double referenceNs) {
  state.counters["ours_ns"] = oursNs;
  if (openCvNs > 0) {
    state.counters["opencv_ns"] = openCvNs;
    state.counters["ours/opencv"] = oursNs / openCvNs;
  }
  state.counters["reference_ns"] = referenceNs;
  state.counters["ours/reference"] = oursNs / referenceNs;
}

// One profile row through a one-input filter operator, run by the benchmark's loop and then
// returned for the comparison.
template <typename TOperator>
std::function<void()> runFilter(benchmark::State& state, TOperator& op,
                                const CDPFSensorProfileType& row) {
  // Holds op and row by reference, so the returned function may be called only while the caller's
  // operator and row are alive. It leaves state out, which lets the comparison rounds call it
  // after the benchmark's own loop has ended.
  const auto once = [&op, &row] {
    // Raw bytes, because the output sample is created in place by getOutput(); nothing destroys it
    // at the end of the scope, hence the explicit destructor call below, which lets go of what the
    // sample holds.
    alignas(CDPFSensorProfileType) unsigned char raw[sizeof(CDPFSensorProfileType)];
    op.processInput(0, &row, sizeof(row));
    (void)op.getOutput(0, raw, sizeof(raw));
    auto* out = std::launder(reinterpret_cast<CDPFSensorProfileType*>(raw));
    benchmark::DoNotOptimize(out->mWidth);
    out->~CDPFSensorProfileType();
  };
  // Callers invoke runFilter() inside the argument list of nsPerCall(), so this loop is over
  // before the first comparison round starts.
  for (auto _ : state) once();
  return once;
}

// A row filter alone on each instruction set the machine has.
template <typename TFilter>
void reportPaths(benchmark::State& state, TFilter& filter, const TRow& in) {
  TRow out(in.size());
  // Indexed by the value of ERowSimd, so the names have to keep the order of that enum.
  const char* const names[] = {"plain_ns", "sse2_ns", "avx2_ns", "avx512_ns"};
  for (ERowSimd simd : {ERowSimd::Plain, ERowSimd::Sse2, ERowSimd::Avx2, ERowSimd::Avx512}) {
    // The limit is a request; getSimd() tells which set is really in use. If they differ, the
    // level is skipped and its counter is absent, so that no path is reported under another's
    // name.
    filter.limitSimd(simd);
    if (filter.getSimd() != simd) continue;
    state.counters[names[static_cast<int>(simd)]] = nsPerCall([&] {
      filter.compute(in.data(), static_cast<unsigned>(in.size()), out.data());
      benchmark::DoNotOptimize(out.data());
    });
  }
}

// Listener and input type are set before onStart(), so the operator knows both when it starts.
template <typename TOperator>
void startFilter(TOperator& op, CTaker& taker) {
  op.setEventListener(&taker);
  (void)op.setInputType(0, CDPFSensorProfileType::getDesc().mId);
  (void)op.onStart();
}

void BM_OutlierRemoval(benchmark::State& state) {
  CDPFContext context;
  CTaker taker;
  CDPFProfileOutlierRemovalFilterOperator op(&context);
  startFilter(op, taker);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  const TRow in = makeRow(1);
  const CDPFSensorProfileType row = makeProfile(pool, in);
  // This Mat wraps the row without copying it. The const_cast is there because the constructor
  // takes a non-const pointer; medianBlur only reads from source and writes to median.
  cv::Mat source(1, sWidth, CV_16U, const_cast<uint16_t*>(in.data())), median;
  const std::vector<double> ns = nsPerCall(
      {runFilter(state, op, row), [&] { cv::medianBlur(source, median, 5); },
       [&] { benchmark::DoNotOptimize(test::referenceOutliers(in, 5, true, true, 48).data()); }});
  report(state, ns[0], ns[1], ns[2]);
  COutlierRemovalFilter1D<unsigned short> filter;
  // The same four values go to referenceOutliers() above, so the filter alone and the reference
  // work under one setting.
  filter.configure(5, true, true, 48);
  reportPaths(state, filter, in);
}
BENCHMARK(BM_OutlierRemoval)->Unit(benchmark::kNanosecond);

void BM_GuidedFilter(benchmark::State& state) {
  CDPFContext context;
  CTaker taker;
  CDPFProfileGuidedFilterOperator op(&context);
  startFilter(op, taker);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  const TRow in = makeRow(2);
  const CDPFSensorProfileType row = makeProfile(pool, in);
  cv::Mat source, guided;
  // The conversion to float is done once, outside the timed functions, so it does not count
  // towards OpenCV's time.
  cv::Mat(1, sWidth, CV_16U, const_cast<uint16_t*>(in.data())).convertTo(source, CV_32F);
  const std::vector<double> ns =
      nsPerCall({runFilter(state, op, row),
                 [&] { cv::ximgproc::guidedFilter(source, source, guided, 2, 50.0, CV_64F); },
                 [&] { benchmark::DoNotOptimize(test::referenceGuided(in, 50.0).data()); }});
  report(state, ns[0], ns[1], ns[2]);
  CGuidedFilter1D<unsigned short, double> filter;
  // The 50.0 is the value the OpenCV call and the reference use as well; the three have to change
  // together.
  filter.configure(50.0, true);
  reportPaths(state, filter, in);
}
BENCHMARK(BM_GuidedFilter)->Unit(benchmark::kNanosecond);

void BM_Upsample(benchmark::State& state) {
  CDPFContext context;
  CTaker taker;
  CDPFSensorUpsampleFilterOperator op(&context);
  startFilter(op, taker);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  const TRow in = makeRow(3);
  const CDPFSensorProfileType row = makeProfile(pool, in);
  cv::Mat source(1, sWidth, CV_16U, const_cast<uint16_t*>(in.data())), filtered;
  // The weights add up to 16 / 16 = 1, so a flat row keeps its value. Between the middle two of
  // 100, 100, 200, 200 they give (-100 + 900 + 1800 - 200) / 16 = 150, the halfway point.
  const cv::Mat kernel = (cv::Mat_<float>(1, 4) << -1, 9, 9, -1) / 16.0f;
  const std::vector<double> ns = nsPerCall(
      {runFilter(state, op, row),
       [&] {
         // Anchor 1 makes output c draw on points c - 1 to c + 2, so it lies between c and c + 1.
         // At c = 0 the reflecting border supplies point 1 for the missing point -1.
         cv::filter2D(source, filtered, CV_16U, kernel, cv::Point(1, 0), 0, cv::BORDER_REFLECT_101);
       },
       [&] { benchmark::DoNotOptimize(test::referenceUpsample(in, 160).data()); }});
  report(state, ns[0], ns[1], ns[2]);
}
BENCHMARK(BM_Upsample)->Unit(benchmark::kNanosecond);

void BM_Multiply(benchmark::State& state) {
  CDPFContext context;
  CTaker taker;
  CDPFIntensityLltMultiplyOperator op(&context);
  // Done by hand and not through startFilter(), which sets a profile type on input 0; this
  // operator takes intensity there and thickness on input 1.
  op.setEventListener(&taker);
  (void)op.onStart();
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  TRow intensity = makeRow(4), thickness(sWidth);
  for (uint32_t c = 0; c < sWidth; ++c) {
    // Keeps intensity within 0..1023 and thickness within 0..63. The largest product is then 1023
    // * 63 = 64449, which fits 16 bits, so no point here reaches the cap.
    intensity[c] = static_cast<uint16_t>(intensity[c] % 1024);
    thickness[c] = static_cast<uint16_t>(c % 64);
  }
  CDPFSensorIntensityType a;
  a.mWidth = sWidth;
  a.mHeight = 1;
  a.mBuffer = makeBuffer(pool, intensity);
  CDPFSensorLaserLineThicknessType b;
  // Copies the part that the two sample types have in common, which saves setting the dimensions
  // again; b then gets a buffer of its own, so the operator is not fed intensity twice.
  static_cast<SDPFSensorRows&>(b) = a;
  b.mBuffer = makeBuffer(pool, thickness);
  alignas(CDPFSensorIntensityType) unsigned char raw[sizeof(CDPFSensorIntensityType)];
  // Both inputs have to go in before the output is asked for. The sample in raw is destroyed at
  // the end of each call, so the next call finds the storage free again.
  const auto once = [&] {
    op.processInput(0, &a, sizeof(a));
    op.processInput(1, &b, sizeof(b));
    (void)op.getOutput(0, raw, sizeof(raw));
    std::launder(reinterpret_cast<CDPFSensorIntensityType*>(raw))->~CDPFSensorIntensityType();
  };
  for (auto _ : state) once();
  cv::Mat x(1, sWidth, CV_16U, intensity.data()), y(1, sWidth, CV_16U, thickness.data()), z;
  TRow product(sWidth);
  const std::vector<double> ns =
      nsPerCall({once, [&] { cv::multiply(x, y, z); },
                 [&] {
                   // Widening to 32 bits comes before the multiplication: 65535 * 65535 overflows
                   // a signed int but fits an unsigned 32-bit one. The cap then matches
                   // cv::multiply, which saturates for 16-bit data.
                   for (uint32_t c = 0; c < sWidth; ++c)
                     product[c] = static_cast<uint16_t>(
                         std::min<uint32_t>(uint32_t{intensity[c]} * thickness[c], 65535));
                   benchmark::DoNotOptimize(product.data());
                 }});
  report(state, ns[0], ns[1], ns[2]);
}
BENCHMARK(BM_Multiply)->Unit(benchmark::kNanosecond);

// Fixed answers in place of a sensor: two exposures, merge mode, and a return of 0 from each call.
class CTwoExposures : public CDPFSensorMultiExposureMergeOperator::ISettings {
 public:
  int32_t getMaxWidth(int& width) override {
    width = sWidth;
    return 0;
  }
  int32_t getNumberOfExposureTimes(int& number) override {
    number = 2;
    return 0;
  }
  int32_t getFpgaClockFrequency(unsigned long long& ticksPerSecond) override {
    ticksPerSecond = 100000000;
    return 0;
  }
  int32_t getExposureDuration(int index, double& microseconds) override {
    // At 100000000 ticks per second, 100 microseconds are 10000 ticks and 400 are 40000. SChain
    // writes just these counts into its extended records, so clock, durations and ticks have to
    // change together.
    microseconds = index == 0 ? 100 : 400;
    return 0;
  }
  int32_t getMultiExposureMode(MultipleExposureMergeModeType& mode) override {
    mode = MultipleExposureMergeModeType_Merge;
    return 0;
  }
  int32_t getMultiExposureMergeModeOptimalValue(MultiExposureMergeModeOptimalValueType& type,
                                                unsigned& value) override {
    type = MultiExposureMergeModeOptimalValueType_Intensity;
    value = 0;
    return 0;
  }
};

// The merge of two exposures and the chain in front of it, one profile (four planes) per row.
struct SChain {
  SChain() {
    for (IDPFOperator* op :
         std::initializer_list<IDPFOperator*>{&mMultiply, &mOutlier, &mGuided, &mMerge})
      op->setEventListener(&mTaker);
    (void)mOutlier.setInputType(0, CDPFSensorProfileType::getDesc().mId);
    (void)mGuided.setInputType(0, CDPFSensorProfileType::getDesc().mId);
    // The merge gets its settings before the loop below starts the operators.
    mMerge.setSettings(&mSettings);
    for (IDPFOperator* op :
         std::initializer_list<IDPFOperator*>{&mMultiply, &mOutlier, &mGuided, &mMerge})
      (void)op->onStart();
    // Prepares the planes of both exposures once, so that making random rows is not part of the
    // timed work.
    for (int e = 0; e < 2; ++e) {
      mProfile[e] = makeRow(10 + e);
      mIntensity[e] = makeRow(20 + e);
      mLlt[e] = TRow(sWidth, static_cast<uint16_t>(8 + e));
      mExtended[e].assign(60, 0);
      const uint32_t ticks = e == 0 ? 10000 : 40000;
      // Copied as bytes, in the machine's own byte order, to offset 12 of a record that is
      // otherwise zero.
      std::memcpy(&mExtended[e][12], &ticks, 4);
    }
  }
  // Puts the values into a newly allocated pooled buffer on each call, so this copy is part of the
  // chain's measured time.
  template <typename T>
  T rows(const TRow& values, uint32_t index) {
    T sample;
    sample.mSequenceNumber = 1;
    sample.mProfileIndex = index;
    sample.mWidth = static_cast<uint32_t>(values.size());
    sample.mHeight = 1;
    sample.mBuffer = makeBuffer(mPool, values);
    return sample;
  }
  template <typename T>
  T take(IDPFOperator& op, uint32_t port) {
    alignas(T) unsigned char raw[sizeof(T)];
    T sample;
    // When getOutput() fails, raw holds no object: nothing is moved or destroyed, and the caller
    // gets a default sample. On success the object is moved out and its remains destroyed, since
    // raw has no destructor of its own.
    if (op.getOutput(port, raw, sizeof(T)) == 0) {
      T* taken = std::launder(reinterpret_cast<T*>(raw));
      sample = std::move(*taken);
      taken->~T();
    }
    return sample;
  }
  // One profile in, its merged profile out.
  void row(uint32_t index) {
    // The parity of the index picks the exposure. Callers start at 1 and count up, so the 400
    // microsecond exposure comes first and the two take turns from there.
    const int e = static_cast<int>(index % 2);
    auto profile = rows<CDPFSensorProfileType>(mProfile[e], index);
    auto intensity = rows<CDPFSensorIntensityType>(mIntensity[e], index);
    auto llt = rows<CDPFSensorLaserLineThicknessType>(mLlt[e], index);
    CDPFSensorExtendedDataType extended;
    extended.mSequenceNumber = 1;
    extended.mProfileIndex = index;
    extended.mWidth = 60;
    extended.mHeight = 1;
    CDPFSharedPtr<CDPFSimpleBuffer> bytes = mPool.allocate(60u);
    uint8_t* data = nullptr;
    uint32_t max = 0, length = 0;
    (void)bytes->lock(data, max, length);
    std::memcpy(data, mExtended[e].data(), 60);
    (void)bytes->setCurrentLength(60);
    extended.mBuffer = bytes;
    // The product replaces the raw intensity at the merge, while the thickness plane goes to both
    // operators.
    mMultiply.processInput(0, &intensity, sizeof(intensity));
    mMultiply.processInput(1, &llt, sizeof(llt));
    auto product = take<CDPFSensorIntensityType>(mMultiply, 0);
    mOutlier.processInput(0, &profile, sizeof(profile));
    auto despiked = take<CDPFSensorProfileType>(mOutlier, 0);
    mGuided.processInput(0, &despiked, sizeof(despiked));
    auto smoothed = take<CDPFSensorProfileType>(mGuided, 0);
    mMerge.processInput(0, &smoothed, sizeof(smoothed));
    mMerge.processInput(1, &product, sizeof(product));
    mMerge.processInput(2, &llt, sizeof(llt));
    mMerge.processInput(3, &extended, sizeof(extended));
    // take() returns a default sample for a port that has nothing, so no test is needed for
    // whether this profile completed a pair.
    for (uint32_t port = 0; port < 4; ++port) {
      auto out = take<CDPFSensorProfileType>(mMerge, port);
      benchmark::DoNotOptimize(out.mWidth);
    }
  }
  // Context, listener and settings are declared before the operators that point to them, so they
  // are built earlier and destroyed later.
  CDPFContext mContext;
  CTaker mTaker;
  CTwoExposures mSettings;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  CDPFIntensityLltMultiplyOperator mMultiply{&mContext};
  CDPFProfileOutlierRemovalFilterOperator mOutlier{&mContext};
  CDPFProfileGuidedFilterOperator mGuided{&mContext};
  CDPFSensorMultiExposureMergeOperator mMerge{&mContext};
  TRow mProfile[2], mIntensity[2], mLlt[2];
  std::vector<uint8_t> mExtended[2];
};

// The plain merge of two rows: the shorter exposure where it found the line.
void referenceMergeOfTwo(const TRow& longer, const TRow& shorter, TRow& out) {
  // Decided point by point: shorter 700 and longer 500 give 700, while shorter 0 and longer 500
  // give 500.
  for (uint32_t c = 0; c < sWidth; ++c) out[c] = shorter[c] != 0 ? shorter[c] : longer[c];
}

void BM_MergeOfTwo(benchmark::State& state) {
  SChain chain;
  uint32_t index = 1;
  // The merge alone: its inputs are the chain's raw planes.
  const auto once = [&] {
    const int e = static_cast<int>(index % 2);
    auto profile = chain.rows<CDPFSensorProfileType>(chain.mProfile[e], index);
    auto intensity = chain.rows<CDPFSensorIntensityType>(chain.mIntensity[e], index);
    auto llt = chain.rows<CDPFSensorLaserLineThicknessType>(chain.mLlt[e], index);
    CDPFSensorExtendedDataType extended;
    extended.mWidth = 60;
    extended.mHeight = 1;
    // Thirty 16-bit zeros fill the 60 bytes of the record, so the ticks at offset 12 are zero
    // here, unlike in SChain::row().
    extended.mBuffer = makeBuffer(chain.mPool, TRow(30, 0));
    chain.mMerge.processInput(0, &profile, sizeof(profile));
    chain.mMerge.processInput(1, &intensity, sizeof(intensity));
    chain.mMerge.processInput(2, &llt, sizeof(llt));
    chain.mMerge.processInput(3, &extended, sizeof(extended));
    for (uint32_t port = 0; port < 4; ++port)
      (void)chain.take<CDPFSensorProfileType>(chain.mMerge, port);
    // index is held by reference and carries on from the benchmark's loop into the comparison
    // rounds, so the exposures keep taking turns without a repeated index.
    ++index;
  };
  for (auto _ : state) once();
  TRow out(sWidth);
  const std::vector<double> ns =
      nsPerCall({once, [&] {
                   referenceMergeOfTwo(chain.mProfile[0], chain.mProfile[1], out);
                   referenceMergeOfTwo(chain.mIntensity[0], chain.mIntensity[1], out);
                   referenceMergeOfTwo(chain.mLlt[0], chain.mLlt[1], out);
                   benchmark::DoNotOptimize(out.data());
                 }});
  // The 0 stands for no OpenCV counterpart.
  report(state, ns[0], 0, ns[1]);
}
BENCHMARK(BM_MergeOfTwo)->Unit(benchmark::kNanosecond);

void BM_Chain(benchmark::State& state) {
  SChain chain;
  uint32_t index = 1;
  for (auto _ : state) chain.row(index++);
  state.SetItemsProcessed(state.iterations());
  TRow product(sWidth), merged(sWidth);
  const std::vector<double> ns =
      nsPerCall({[&] { chain.row(index++); },
                 [&] {
                   // Here the cap does take effect: the thickness is 8 throughout, so any
                   // intensity from 8192 up (8192 * 8 = 65536) ends at 65535.
                   for (uint32_t c = 0; c < sWidth; ++c)
                     product[c] = static_cast<uint16_t>(std::min<uint32_t>(
                         uint32_t{chain.mIntensity[0][c]} * chain.mLlt[0][c], 65535));
                   // Outliers go first and the guided filter works on their result, the same order
                   // as the operators in SChain::row().
                   const TRow smoothed = test::referenceGuided(
                       test::referenceOutliers(chain.mProfile[0], 5, true, true, 48), 50.0);
                   referenceMergeOfTwo(chain.mProfile[1], smoothed, merged);
                   benchmark::DoNotOptimize(merged.data());
                 }});
  // Nanoseconds per row turned into rows per second: 50000 ns would be 20000 rows.
  state.counters["rows_per_s"] = 1e9 / ns[0];
  state.counters["reference_rows_per_s"] = 1e9 / ns[1];
  report(state, ns[0], 0, ns[1]);
}
BENCHMARK(BM_Chain)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
