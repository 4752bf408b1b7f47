// The back-and-forth reflection filter and the whole candidate chain of a profile (unpacking
// and ordering the sensor's packed candidates, the prefilter, the filter, the profile row) at
// width 2048 in two scenes (below): as functions, and as the two operators run it in the
// graph. Beside each, in the same run, what a user would write instead: a plain loop keeping
// the strongest candidate of every column (from the records, and from the packed bytes for the
// chain). Unpacking and the profile row also alone, per instruction set, beside their plain
// loops. Counters: columns/s on one core, profiles/s, the ratio ours / plain of the thread CPU
// time per profile, the columns chosen, and the room left within the sensor's fastest profile
// period.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_to_cog_operator.h"
#include "zq/algorithmics/zq_backAndForthRF.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {
namespace {

using algorithmics::ZQBackAndForthRF;
using algorithmics::ZQDataCOG;

// The profile width: 2048, or 1024 with horizontal binning; set by each benchmark first.
uint32_t sWidth = 2048;
constexpr int sComparisonProfiles = 200;

// The scenes, column by column along a slowly walking laser line:
// - two candidates in every column: the line (thickness 5-9) and a reflection far above or
//   below it, dimmer, of any thickness; the preset takes a candidate of the line's thickness
//   as the column's unique one, so the passes bridge the columns where both fit;
// - as the emulated sensor reflects: one candidate per column, and in runs of 8 of every 32
//   columns a reflection 48 rows below, twice as bright (the default preset).
enum EScene : int64_t { TwoPerColumn = 0, ReflectionRuns = 1 };

std::vector<ZQDataCOG> makeCandidates(EScene scene, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> step(-6, 6), offset(600, 3000), bright(300, 900),
      dim(100, 700), thickness(5, 9), anyThickness(3, 14);
  std::vector<ZQDataCOG> cogs;
  int line = 8000;
  for (uint32_t x = 0; x < sWidth; ++x) {
    line = std::clamp(line + step(random), 2000, 14000);
    ZQDataCOG a;
    a.posX = x;
    a.cogSP = line;
    a.posY = line / 16;
    a.llt = static_cast<uint32_t>(thickness(random));
    a.intensity = static_cast<uint32_t>(bright(random));
    ZQDataCOG b = a;
    if (scene == TwoPerColumn) {
      b.cogSP = (x % 2 == 0) ? line + offset(random) : line - offset(random);
      b.llt = static_cast<uint32_t>(anyThickness(random));
      b.intensity = static_cast<uint32_t>(dim(random));
    } else if (x % 32 < 8) {
      b.cogSP = line + 48 * 16;
      b.intensity = 2 * a.intensity;
    } else {
      cogs.push_back(a);
      continue;
    }
    b.posY = b.cogSP / 16;
    if (b.posY < a.posY) std::swap(a, b);
    cogs.push_back(a);
    cogs.push_back(b);
  }
  return cogs;
}

void configure(ZQBackAndForthRF& filter, EScene scene) {
  filter.setWidth(static_cast<int>(sWidth));
  if (scene == TwoPerColumn) (void)filter.setParameter("UseOptimalLLTRangeForUniques", "1");
}

uint32_t chosenColumns(const std::vector<ZQDataCOG>& profile) {
  return static_cast<uint32_t>(std::count_if(profile.begin(), profile.end(),
                                             [](const ZQDataCOG& c) { return c.cogSP != 0; }));
}

std::vector<uint8_t> packCandidates(const std::vector<ZQDataCOG>& cogs) {
  std::vector<uint8_t> bytes(cogs.size() * 8);
  for (size_t i = 0; i < cogs.size(); ++i) {
    const ZQDataCOG& c = cogs[i];
    const uint64_t v =
        (uint64_t{c.posX} & 0xFFF) | ((uint64_t{c.llt} & 0xF) << 12) |
        ((uint64_t(uint32_t(c.posY)) & 0xFFF) << 16) | (((uint64_t{c.llt} >> 4) & 0xF) << 28) |
        ((uint64_t(uint32_t(c.cogSP)) & 0xFFFF) << 32) | ((uint64_t{c.intensity} & 0xFFFF) << 48);
    std::memcpy(&bytes[8 * i], &v, 8);
  }
  return bytes;
}

// The plain alternative: the strongest candidate of each column into the row.
void strongestPerColumn(const std::vector<ZQDataCOG>& cogs, std::vector<uint16_t>& row) {
  std::fill(row.begin(), row.end(), 0);
  std::vector<uint32_t> best(sWidth, 0);
  for (const ZQDataCOG& c : cogs) {
    if (c.posX < sWidth && c.intensity > best[c.posX]) {
      best[c.posX] = c.intensity;
      row[c.posX] = static_cast<uint16_t>(c.cogSP);
    }
  }
}

void strongestFromPacked(const std::vector<uint8_t>& bytes, std::vector<uint16_t>& row) {
  std::fill(row.begin(), row.end(), 0);
  std::vector<uint32_t> best(sWidth, 0);
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, &bytes[i], 8);
    const auto x = static_cast<uint32_t>(v & 0xFFF);
    const auto intensity = static_cast<uint32_t>(v >> 48);
    if (x < sWidth && intensity > best[x]) {
      best[x] = intensity;
      row[x] = static_cast<uint16_t>(v >> 32);
    }
  }
}

struct SChain {
  explicit SChain(EScene scene) : filter(2) { configure(filter, scene); }

  // As the two operators do: unpacked into the sample's buffer noting the ranges, prefiltered
  // (nothing to read when the windows hold the ranges) and filtered where it lies, written as
  // the profile row.
  void run(const std::vector<uint8_t>& bytes) {
    const auto count = static_cast<uint32_t>(bytes.size() / 8);
    unpacked.resize(count);
    algorithmics::ZQCandidateRanges ranges;
    CDPFSensorRawPCOGToCOGOperator::unpackSorted(bytes.data(), count, unpacked.data(), ranges);
    size_t kept = 0;
    const ZQDataCOG* const candidates =
        filter.getPrefilter().filterPCOGs(unpacked.data(), count, ranges, false, cogs, kept);
    (void)filter.computeChosen(candidates, kept, chosen);
    CDPFSensorCOGFilterOperator::writeRow(CDPFSensorCOGFilterOperator::OutputProfile, candidates,
                                          chosen.data(), std::min(chosen.size(), row.size()), 1600,
                                          reinterpret_cast<uint8_t*>(row.data()));
  }
  // The same with the chosen records copied out and the row written from them.
  void runRecords(const std::vector<uint8_t>& bytes) {
    const auto count = static_cast<uint32_t>(bytes.size() / 8);
    unpacked.resize(count);
    algorithmics::ZQCandidateRanges ranges;
    CDPFSensorRawPCOGToCOGOperator::unpackSorted(bytes.data(), count, unpacked.data(), ranges);
    size_t kept = 0;
    const ZQDataCOG* const candidates =
        filter.getPrefilter().filterPCOGs(unpacked.data(), count, ranges, false, cogs, kept);
    (void)filter.compute(candidates, kept, result);
    writeRow();
  }
  // The filter operator's former way: the candidates copied out of the buffer first.
  void runCopying(const std::vector<uint8_t>& bytes) {
    const auto count = static_cast<uint32_t>(bytes.size() / 8);
    unpacked.resize(count);
    CDPFSensorRawPCOGToCOGOperator::unpackSorted(bytes.data(), count, unpacked.data());
    cogs.resize(count);
    std::memcpy(cogs.data(), unpacked.data(), count * sizeof(ZQDataCOG));
    filter.getPrefilter().filterPCOGsInPlace(cogs, false);
    (void)filter.compute(cogs, result);
    writeRow();
  }
  void writeRow() {
    const std::vector<ZQDataCOG>& chosen = result.front();
    CDPFSensorCOGFilterOperator::writeRow(CDPFSensorCOGFilterOperator::OutputProfile, chosen.data(),
                                          std::min(chosen.size(), row.size()), 1600,
                                          reinterpret_cast<uint8_t*>(row.data()));
  }

  ZQBackAndForthRF filter;
  std::vector<ZQDataCOG> unpacked;
  std::vector<ZQDataCOG> cogs;
  std::vector<std::vector<ZQDataCOG>> result;
  std::vector<int32_t> chosen;
  std::vector<uint16_t> row = std::vector<uint16_t>(sWidth);
};

// The thread's own CPU: on a machine shared by many, wall time mostly counts the waits for a
// processor, which differ between the two sides of a comparison.
double threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

template <typename TFunction>
double nsPerProfile(TFunction&& function) {
  const double start = threadCpuNs();
  for (int i = 0; i < sComparisonProfiles; ++i) function();
  return (threadCpuNs() - start) / sComparisonProfiles;
}

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Ours and the comparison in turns, seven rounds, the median of each: load that comes and goes
// meets both alike.
template <typename TOurs, typename TPlain>
std::pair<double, double> alternatedMedians(TOurs&& ours, TPlain&& plain) {
  std::vector<double> oursNs;
  std::vector<double> plainNs;
  for (int round = 0; round < 7; ++round) {
    oursNs.push_back(nsPerProfile(ours));
    plainNs.push_back(nsPerProfile(plain));
  }
  return {median(oursNs), median(plainNs)};
}

// The sensor's fastest profile period with one exposure: 250 ns per 4 rows read, 16 at least;
// vertical binning and subsampling each halve the rows of 1024.
constexpr double sensorPeriodNs(int rows) { return 250.0 * std::max(16, rows / 4); }

void report(benchmark::State& state, double oursNs, double plainNs, uint32_t chosen) {
  state.counters["ours_ns"] = oursNs;
  state.counters["plain_ns"] = plainNs;
  state.counters["ours/plain"] = oursNs / plainNs;
  state.counters["profiles/s"] = 1e9 / oursNs;
  state.counters["columns/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * sWidth,
                                                   benchmark::Counter::kIsRate);
  state.counters["chosen"] = chosen;
  // Above 1 the profile takes less than the sensor's period at 1024, 512 and 256 rows.
  state.counters["room_rows1024"] = sensorPeriodNs(1024) / oursNs;
  state.counters["room_rows512"] = sensorPeriodNs(512) / oursNs;
  state.counters["room_rows256"] = sensorPeriodNs(256) / oursNs;
}

void BM_BackAndForthFilter(benchmark::State& state) {
  const auto scene = static_cast<EScene>(state.range(0));
  sWidth = static_cast<uint32_t>(state.range(1));
  const std::vector<ZQDataCOG> cogs = makeCandidates(scene, 1);
  ZQBackAndForthRF filter(2);
  configure(filter, scene);
  std::vector<ZQDataCOG> out;
  std::vector<uint16_t> row(sWidth);
  for (auto _ : state) {
    (void)filter.computeProfile(cogs, out);
    benchmark::DoNotOptimize(out.data());
  }
  const double oursNs = nsPerProfile([&] {
    (void)filter.computeProfile(cogs, out);
    benchmark::DoNotOptimize(out.data());
  });
  const double plainNs = nsPerProfile([&] {
    strongestPerColumn(cogs, row);
    benchmark::DoNotOptimize(row.data());
  });
  report(state, oursNs, plainNs, chosenColumns(out));
}
BENCHMARK(BM_BackAndForthFilter)
    ->ArgNames({"scene", "width"})
    ->ArgsProduct({{TwoPerColumn, ReflectionRuns}, {2048, 1024}});

void BM_CandidateChain(benchmark::State& state) {
  const auto scene = static_cast<EScene>(state.range(0));
  sWidth = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t> bytes = packCandidates(makeCandidates(scene, 2));
  SChain chain(scene);
  std::vector<uint16_t> row(sWidth);
  for (auto _ : state) {
    chain.run(bytes);
    benchmark::DoNotOptimize(chain.row.data());
  }
  // The record and the copying ways beside, alternating, the median of each.
  std::vector<double> ours;
  std::vector<double> records;
  std::vector<double> copying;
  for (int round = 0; round < 7; ++round) {
    ours.push_back(nsPerProfile([&] {
      chain.run(bytes);
      benchmark::DoNotOptimize(chain.row.data());
    }));
    records.push_back(nsPerProfile([&] {
      chain.runRecords(bytes);
      benchmark::DoNotOptimize(chain.row.data());
    }));
    copying.push_back(nsPerProfile([&] {
      chain.runCopying(bytes);
      benchmark::DoNotOptimize(chain.row.data());
    }));
  }
  const double oursNs = median(ours);
  const double recordsNs = median(records);
  const double copyingNs = median(copying);
  const double plainNs = nsPerProfile([&] {
    strongestFromPacked(bytes, row);
    benchmark::DoNotOptimize(row.data());
  });
  report(state, oursNs, plainNs, chosenColumns(chain.result.front()));
  state.counters["records_ns"] = recordsNs;
  state.counters["ours/records"] = oursNs / recordsNs;
  state.counters["copying_ns"] = copyingNs;
  state.counters["ours/copying"] = oursNs / copyingNs;
}
BENCHMARK(BM_CandidateChain)
    ->ArgNames({"scene", "width"})
    ->ArgsProduct({{TwoPerColumn, ReflectionRuns}, {2048, 1024}});

// Unpacking alone with each instruction set (as far as the machine has them) beside the plain
// loop a user would write: each packed word cut into its record, sorted only when out of order.
void BM_Unpacking(benchmark::State& state) {
  const auto scene = static_cast<EScene>(state.range(0));
  const auto set = static_cast<ERowSimd>(state.range(1));
  sWidth = 2048;
  if (set > bestRowSimd()) {
    state.SkipWithError("the machine lacks the instruction set");
    return;
  }
  const std::vector<uint8_t> bytes = packCandidates(makeCandidates(scene, 2));
  const auto count = static_cast<uint32_t>(bytes.size() / 8);
  std::vector<ZQDataCOG> records(count);
  algorithmics::ZQCandidateRanges ranges;
  const auto ours = [&] {
    CDPFSensorRawPCOGToCOGOperator::unpackSorted(bytes.data(), count, records.data(), ranges, set);
    benchmark::DoNotOptimize(records.data());
  };
  const auto plain = [&] {
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t v;
      std::memcpy(&v, &bytes[8 * i], 8);
      ZQDataCOG& c = records[i];
      c.posX = static_cast<uint32_t>(v & 0xFFF);
      c.llt = static_cast<uint32_t>(((v >> 12) & 0xF) | ((v >> 24) & 0xF0));
      c.posY = static_cast<int32_t>(static_cast<uint32_t>(v >> 16) << 20) >> 20;
      c.cogSP = static_cast<int16_t>(static_cast<uint16_t>(v >> 32));
      c.intensity = static_cast<uint32_t>(v >> 48);
    }
    const auto before = [](const ZQDataCOG& a, const ZQDataCOG& b) {
      return a.posX != b.posX ? a.posX < b.posX : a.posY < b.posY;
    };
    if (!std::is_sorted(records.begin(), records.end(), before))
      std::sort(records.begin(), records.end(), before);
    benchmark::DoNotOptimize(records.data());
  };
  for (auto _ : state) ours();
  const auto [oursNs, plainNs] = alternatedMedians(ours, plain);
  report(state, oursNs, plainNs, count);
}
BENCHMARK(BM_Unpacking)
    ->ArgNames({"scene", "set"})
    ->ArgsProduct({{TwoPerColumn, ReflectionRuns},
                   {int64_t(ERowSimd::Sse2), int64_t(ERowSimd::Avx2), int64_t(ERowSimd::Avx512)}});

// The profile row from 2048 chosen candidates with each instruction set beside the plain loop.
void BM_RowWriting(benchmark::State& state) {
  const auto set = static_cast<ERowSimd>(state.range(0));
  sWidth = 2048;
  if (set > bestRowSimd()) {
    state.SkipWithError("the machine lacks the instruction set");
    return;
  }
  std::vector<ZQDataCOG> chosen = makeCandidates(ReflectionRuns, 3);
  chosen.resize(sWidth);
  for (size_t i = 0; i < chosen.size(); i += 7) chosen[i].cogSP = 0;
  std::vector<uint16_t> row(sWidth);
  const auto ours = [&] {
    CDPFSensorCOGFilterOperator::writeRow(CDPFSensorCOGFilterOperator::OutputProfile, chosen.data(),
                                          sWidth, 1600, reinterpret_cast<uint8_t*>(row.data()),
                                          set);
    benchmark::DoNotOptimize(row.data());
  };
  const auto plain = [&] {
    for (size_t i = 0; i < sWidth; ++i) {
      const auto position = static_cast<uint16_t>(chosen[i].cogSP);
      row[i] = position == 0 ? uint16_t{0} : static_cast<uint16_t>(position + 1600);
    }
    benchmark::DoNotOptimize(row.data());
  };
  for (auto _ : state) ours();
  const auto [oursNs, plainNs] = alternatedMedians(ours, plain);
  report(state, oursNs, plainNs, sWidth);
}
BENCHMARK(BM_RowWriting)
    ->ArgName("set")
    ->Arg(int64_t(ERowSimd::Sse2))
    ->Arg(int64_t(ERowSimd::Avx2))
    ->Arg(int64_t(ERowSimd::Avx512));

// The same from the candidates of two per column through the chosen positions (every seventh
// column none), beside the plain loop.
void BM_ChosenRowWriting(benchmark::State& state) {
  const auto set = static_cast<ERowSimd>(state.range(0));
  sWidth = 2048;
  if (set > bestRowSimd()) {
    state.SkipWithError("the machine lacks the instruction set");
    return;
  }
  const std::vector<ZQDataCOG> candidates = makeCandidates(TwoPerColumn, 3);
  std::vector<int32_t> chosen(sWidth);
  for (size_t i = 0; i < chosen.size(); ++i)
    chosen[i] = i % 7 == 0 ? -1 : static_cast<int32_t>(2 * i + i % 2);
  std::vector<uint16_t> row(sWidth);
  const auto ours = [&] {
    CDPFSensorCOGFilterOperator::writeRow(CDPFSensorCOGFilterOperator::OutputProfile,
                                          candidates.data(), chosen.data(), sWidth, 1600,
                                          reinterpret_cast<uint8_t*>(row.data()), set);
    benchmark::DoNotOptimize(row.data());
  };
  const auto plain = [&] {
    for (size_t i = 0; i < sWidth; ++i) {
      const auto position =
          chosen[i] < 0 ? uint16_t{0} : static_cast<uint16_t>(candidates[size_t(chosen[i])].cogSP);
      row[i] = position == 0 ? uint16_t{0} : static_cast<uint16_t>(position + 1600);
    }
    benchmark::DoNotOptimize(row.data());
  };
  for (auto _ : state) ours();
  const auto [oursNs, plainNs] = alternatedMedians(ours, plain);
  report(state, oursNs, plainNs, sWidth);
}
BENCHMARK(BM_ChosenRowWriting)
    ->ArgName("set")
    ->Arg(int64_t(ERowSimd::Sse2))
    ->Arg(int64_t(ERowSimd::Avx512));

// What the filter operator reads at its start: a region of the bench's width from row 100, no
// subsampling, one exposure, the scene's filter.
class CBenchSettings : public IDPFCandidateSettings {
 public:
  explicit CBenchSettings(std::shared_ptr<ZQBackAndForthRF> filter) : mFilter(std::move(filter)) {}
  std::shared_ptr<algorithmics::ZQReflectionFilter> getReflectionFilter() const override {
    return mFilter;
  }
  int32_t getClarivoAlgorithm(int& algorithm) const override {
    algorithm = 0;
    return 0;
  }
  std::string getArchivePath() const override { return std::string(); }
  int32_t getMaxWidth(int& width) const override {
    width = static_cast<int>(sWidth);
    return 0;
  }
  int32_t getMaxHeight(int& height) const override {
    height = 1088;
    return 0;
  }
  int32_t getAppliedRegion(SRectI& region) const override {
    region = SRectI{0, 100, static_cast<int32_t>(sWidth), 256};
    return 0;
  }
  int32_t getZilgCogBitShift(unsigned& shift) const override {
    shift = 4;
    return 0;
  }
  int32_t getVerticalSubsampling(EVerticalSubsampling& value) const override {
    value = EVerticalSubsampling::Off;
    return 0;
  }
  int32_t getHorizontalSubsampling(EHorizontalSubsampling& value) const override {
    value = EHorizontalSubsampling::Off;
    return 0;
  }
  int32_t getHorizontalBinning(BinningMode& mode) const override {
    mode = BinningMode_Off;
    return 0;
  }
  int32_t getMaxNumberOfExposureTimes(int& number) const override {
    number = 4;
    return 0;
  }
  int32_t getNumberOfExposureTimes(int& number) const override {
    number = 1;
    return 0;
  }
  int32_t getExposureDuration(int, double& microseconds) const override {
    microseconds = 100.0;
    return 0;
  }
  int32_t getGain(bool& enabled, int& value) const override {
    enabled = false;
    value = 0;
    return 0;
  }
  SFlips getFlips() const override { return SFlips(); }

 private:
  std::shared_ptr<ZQBackAndForthRF> mFilter;
};

// The two operators as the graph's nodes run them: the converter's record sample handed to the
// filter operator at once, the profile row taken (and its buffer returned) when announced.
class COperatorChain : public IDPFOperator::IEventListener {
 public:
  explicit COperatorChain(EScene scene)
      : mFilter(std::make_shared<ZQBackAndForthRF>(2)), mSettings(mFilter) {
    configure(*mFilter, scene);
    mFilterOperator.setSettings(&mSettings);
    mFilterOperator.setSwitch(EDPFSensorSwitch::IntensityOutput, false);
    mFilterOperator.setSwitch(EDPFSensorSwitch::ThicknessOutput, false);
    mConverter.setEventListener(this);
    mFilterOperator.setEventListener(this);
    (void)mConverter.onStart();
    (void)mFilterOperator.onStart();
  }
  ~COperatorChain() override {
    (void)mConverter.onStop();
    (void)mFilterOperator.onStop();
    mConverter.setEventListener(nullptr);
    mFilterOperator.setEventListener(nullptr);
  }

  void setCandidates(const std::vector<uint8_t>& bytes) {
    CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPool.allocate(static_cast<uint32_t>(bytes.size()));
    uint8_t* data = nullptr;
    uint32_t max = 0;
    uint32_t current = 0;
    (void)buffer->lock(data, max, current);
    std::memcpy(data, bytes.data(), bytes.size());
    (void)buffer->unlock();
    (void)buffer->setCurrentLength(static_cast<uint32_t>(bytes.size()));
    mSample.mSequenceNumber = 1;
    mSample.mCandidateCount = static_cast<uint32_t>(bytes.size() / 8);
    mSample.mBuffer = buffer;
  }
  void run() {
    ++mSample.mProfileIndex;
    mConverter.processInput(0, &mSample, sizeof(mSample));
  }
  uint32_t rows() const { return mRows; }
  // The columns with a candidate in the last profile.
  uint32_t chosen() const {
    uint32_t columns = 0;
    for (uint32_t i = 0; i < sWidth; ++i) columns += mFilter->getColumn(i).IdxChos >= 0 ? 1 : 0;
    return columns;
  }

  int32_t onOutputAvailable(uint32_t port, uint32_t) override {
    if (!mInConverter) {
      // The converter's sample: taken and handed on.
      mInConverter = true;
      alignas(CDPFSensorCOGType) unsigned char storage[sizeof(CDPFSensorCOGType)];
      if (mConverter.getOutput(0, storage, sizeof(CDPFSensorCOGType)) == 0) {
        auto* const sample = reinterpret_cast<CDPFSensorCOGType*>(storage);
        mFilterOperator.processInput(0, sample, sizeof(CDPFSensorCOGType));
        sample->~CDPFSensorCOGType();
      }
      mInConverter = false;
      return 0;
    }
    ++mRows;
    return mFilterOperator.getOutput(port, nullptr, 0);
  }
  void onInputAcceptDataChanged() override {}

 private:
  std::shared_ptr<ZQBackAndForthRF> mFilter;
  CBenchSettings mSettings;
  CDPFSensorRawPCOGToCOGOperator mConverter{nullptr};
  CDPFSensorCOGFilterOperator mFilterOperator{nullptr};
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  CDPFSensorRawPCOGType mSample;
  bool mInConverter = false;
  uint32_t mRows = 0;
};

void BM_CandidateOperators(benchmark::State& state) {
  const auto scene = static_cast<EScene>(state.range(0));
  sWidth = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t> bytes = packCandidates(makeCandidates(scene, 2));
  COperatorChain chain(scene);
  chain.setCandidates(bytes);
  std::vector<uint16_t> row(sWidth);
  for (auto _ : state) chain.run();
  const auto [oursNs, plainNs] = alternatedMedians([&] { chain.run(); },
                                                   [&] {
                                                     strongestFromPacked(bytes, row);
                                                     benchmark::DoNotOptimize(row.data());
                                                   });
  report(state, oursNs, plainNs, chain.chosen());
  if (chain.rows() < state.iterations()) state.SkipWithError("profiles without a row");
}
BENCHMARK(BM_CandidateOperators)
    ->ArgNames({"scene", "width"})
    ->ArgsProduct({{TwoPerColumn, ReflectionRuns}, {2048, 1024}});

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
