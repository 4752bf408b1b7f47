// The cost of a log site (below the level; literal + int + string on 1 to 8
// threads; literal + int on 1 and 4 threads; a burst across the consumer's
// wake threshold) and the end-to-end throughput to a null writer and to a
// file, beside spdlog's async logger doing the same work in the same binary.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/linux/time/zq_clock_linux.h"
#include "zq/log/zq_log.h"
#include "zq/log/zq_log_writer.h"
#include "zq/log_writers/zq_log_file_writer.h"
#include "zq/platform/zq_platform.h"

#ifdef ZQ_BENCH_HAVE_SPDLOG
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#endif

// Set-up steps run on loopback with arguments known to be good: their statuses are dropped
// ((void)); a failing one shows as a wrong figure or a stalled run, not as a wrong pass.
namespace {

using namespace zq;

constexpr const char* sFormat = "${datetime}.${nanosecs} ${level} ${logger} ${thread}: ${logdata}";
constexpr const char* sSpdlogPattern = "%Y-%m-%d %H:%M:%S.%F %l %n %t: %v";
// A burst the rings hold without growing: the log site's own cost, not the
// consumer's pace.
constexpr int sRecordsPerRun = 8000;
constexpr int sConsumerRecords = 200000;

std::string tempPath(const char* name) {
  return std::string("/tmp/") + name + "_" + std::to_string(getpid()) + ".log";
}

// Only what the writers need: the file manager.
class CBenchPlatform : public CPlatform {
 public:
  CBenchPlatform() : CPlatform(eLinux) {
    setFileManager(std::make_unique<CFileManagerLinux>());
    sInstance = this;
  }
  ~CBenchPlatform() override {
    destroyManagers();
    sInstance = nullptr;
  }
};

class CNullWriter : public ALogWriter {
 public:
  CNullWriter() { (void)init(ELogLevel::Trace, sFormat, true); }
  TStatus writeLine(const SLogRecordHeader&, std::stringstream& data) override {
    benchmark::DoNotOptimize(data.rdbuf());
    return StatusOk;
  }
};

// One started manager for the log-site benchmarks: "Bench" takes Info and
// above into a null writer.
struct SSiteLogging {
  SSiteLogging() : mManager(mClock) {
    mLogger = mManager.getOrCreateLogger("Bench");
    mLogger->setLevel(ELogLevel::Info);
    mLogger->addWriter(std::make_unique<CNullWriter>());
    (void)mManager.start();
  }
  CClockLinux mClock;
  CLogManager mManager;
  CLogger* mLogger;
};

SSiteLogging& siteLogging() {
  static SSiteLogging sLogging;
  return sLogging;
}

const std::string sText = "sensor S#01";

void BM_OursBelowLevel(benchmark::State& state) {
  CLogger* logger = siteLogging().mLogger;
  int i = 0;
  for (auto _ : state) {
    ZQ_LOG_DEBUG(logger) << "value " << i << " of " << sText;
    ++i;
  }
}
BENCHMARK(BM_OursBelowLevel);

void BM_OursEnabled(benchmark::State& state) {
  SSiteLogging& logging = siteLogging();
  if (state.thread_index() == 0) logging.mManager.flush();
  CLogger* logger = logging.mLogger;
  int i = 0;
  for (auto _ : state) {
    ZQ_LOG_INFO(logger) << "value " << i << " of " << sText;
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursEnabled)->Iterations(sRecordsPerRun)->Repetitions(25)->ReportAggregatesOnly(true);
BENCHMARK(BM_OursEnabled)
    ->Threads(2)
    ->Iterations(sRecordsPerRun / 2)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OursEnabled)
    ->Threads(4)
    ->Iterations(sRecordsPerRun / 4)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OursEnabled)
    ->Threads(8)
    ->Iterations(sRecordsPerRun / 8)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// The call of the goal: a literal and an int.
void BM_OursLiteralAndInt(benchmark::State& state) {
  SSiteLogging& logging = siteLogging();
  if (state.thread_index() == 0) logging.mManager.flush();
  CLogger* logger = logging.mLogger;
  int i = 0;
  for (auto _ : state) {
    ZQ_LOG_INFO(logger) << "value " << i;
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursLiteralAndInt)
    ->Iterations(sRecordsPerRun)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OursLiteralAndInt)
    ->Threads(4)
    ->Iterations(sRecordsPerRun / 4)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// 500 records at once: the 400th wakes the consumer.
void BM_OursBurst(benchmark::State& state) {
  SSiteLogging& logging = siteLogging();
  logging.mManager.flush();
  CLogger* logger = logging.mLogger;
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) ZQ_LOG_INFO(logger) << "burst " << i << " of " << sText;
    state.PauseTiming();
    logging.mManager.flush();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_OursBurst)->Iterations(400)->Repetitions(5)->ReportAggregatesOnly(true);

// Runs body on a thread of its own and gives its time in seconds: a thread
// that logged through the site benchmarks' manager would keep writing into
// that manager's ring.
template <typename TBody>
double onFreshThread(TBody body) {
  double seconds = 0;
  std::thread thread([&] { seconds = body(); });
  thread.join();
  return seconds;
}

// End to end, as spdlog's below: the consumer runs while the producer fills,
// and the time runs from the first record to the flush.
void oursConsumer(benchmark::State& state, bool toFile) {
  CBenchPlatform platform;
  const std::string path = tempPath("zq_log_bench");
  for (auto _ : state) {
    CClockLinux clock;
    auto manager = std::make_unique<CLogManager>(clock);
    CLogger* logger = manager->getOrCreateLogger("Bench");
    logger->setLevel(ELogLevel::Info);
    if (toFile) {
      auto* writer = new CLogFileWriter();
      (void)writer->init(ELogLevel::Trace, sFormat, true, path, false);
      logger->addWriter(std::unique_ptr<ALogWriter>(writer));
    } else {
      logger->addWriter(std::make_unique<CNullWriter>());
    }
    (void)manager->start();
    state.SetIterationTime(onFreshThread([&] {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < sConsumerRecords; ++i)
        ZQ_LOG_INFO(logger) << "value " << i << " of " << sText;
      manager->flush();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }));
    manager.reset();
  }
  state.SetItemsProcessed(state.iterations() * sConsumerRecords);
  std::remove(path.c_str());
}
void BM_OursConsumerNullWriter(benchmark::State& state) { oursConsumer(state, false); }
void BM_OursConsumerFile(benchmark::State& state) { oursConsumer(state, true); }
BENCHMARK(BM_OursConsumerNullWriter)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursConsumerFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef ZQ_BENCH_HAVE_SPDLOG

// Passes everything to its sink and tells when the worker reached a flush:
// an async logger's flush() only queues the request.
class CFlushSignallingSink : public spdlog::sinks::sink {
 public:
  explicit CFlushSignallingSink(spdlog::sink_ptr inner) : mInner(std::move(inner)) {}
  void log(const spdlog::details::log_msg& message) override { mInner->log(message); }
  void flush() override {
    mInner->flush();
    std::lock_guard<std::mutex> lock(mMutex);
    ++mFlushes;
    mCondition.notify_all();
  }
  void set_pattern(const std::string& pattern) override { mInner->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    mInner->set_formatter(std::move(formatter));
  }
  void flushAndWait(spdlog::logger& logger) {
    std::unique_lock<std::mutex> lock(mMutex);
    const uint64_t before = mFlushes;
    lock.unlock();
    logger.flush();
    lock.lock();
    mCondition.wait_for(lock, std::chrono::seconds(30), [&] { return mFlushes > before; });
  }

 private:
  spdlog::sink_ptr mInner;
  std::mutex mMutex;
  std::condition_variable mCondition;
  uint64_t mFlushes = 0;
};

struct SSpdlog {
  explicit SSpdlog(spdlog::sink_ptr inner)
      : mPool(std::make_shared<spdlog::details::thread_pool>(1 << 18, 1)),
        mSink(std::make_shared<CFlushSignallingSink>(std::move(inner))),
        mLogger(std::make_shared<spdlog::async_logger>("Bench", mSink, mPool,
                                                       spdlog::async_overflow_policy::block)) {
    mLogger->set_pattern(sSpdlogPattern);
    mLogger->set_level(spdlog::level::info);
  }
  // Returns once the worker has taken everything queued so far.
  void drain() { mSink->flushAndWait(*mLogger); }

  std::shared_ptr<spdlog::details::thread_pool> mPool;
  std::shared_ptr<CFlushSignallingSink> mSink;
  std::shared_ptr<spdlog::async_logger> mLogger;
};

struct SSpdlogSite : SSpdlog {
  SSpdlogSite() : SSpdlog(std::make_shared<spdlog::sinks::null_sink_mt>()) {}
};

SSpdlogSite& spdlogSite() {
  static SSpdlogSite sSite;
  return sSite;
}

void BM_SpdlogBelowLevel(benchmark::State& state) {
  spdlog::async_logger& logger = *spdlogSite().mLogger;
  int i = 0;
  for (auto _ : state) {
    logger.debug("value {} of {}", i, sText);
    ++i;
  }
}
BENCHMARK(BM_SpdlogBelowLevel);

void BM_SpdlogEnabled(benchmark::State& state) {
  SSpdlogSite& site = spdlogSite();
  if (state.thread_index() == 0) site.drain();
  spdlog::async_logger& logger = *site.mLogger;
  int i = 0;
  for (auto _ : state) {
    logger.info("value {} of {}", i, sText);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogEnabled)
    ->Iterations(sRecordsPerRun)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SpdlogEnabled)
    ->Threads(2)
    ->Iterations(sRecordsPerRun / 2)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SpdlogEnabled)
    ->Threads(4)
    ->Iterations(sRecordsPerRun / 4)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SpdlogEnabled)
    ->Threads(8)
    ->Iterations(sRecordsPerRun / 8)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void BM_SpdlogLiteralAndInt(benchmark::State& state) {
  SSpdlogSite& site = spdlogSite();
  if (state.thread_index() == 0) site.drain();
  spdlog::async_logger& logger = *site.mLogger;
  int i = 0;
  for (auto _ : state) {
    logger.info("value {}", i);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogLiteralAndInt)
    ->Iterations(sRecordsPerRun)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SpdlogLiteralAndInt)
    ->Threads(4)
    ->Iterations(sRecordsPerRun / 4)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void BM_SpdlogBurst(benchmark::State& state) {
  SSpdlogSite& site = spdlogSite();
  site.drain();
  spdlog::async_logger& logger = *site.mLogger;
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) logger.info("burst {} of {}", i, sText);
    state.PauseTiming();
    site.drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_SpdlogBurst)->Iterations(400)->Repetitions(5)->ReportAggregatesOnly(true);

// spdlog cannot queue without its worker running: the worker drains while the
// producer fills, and the time runs from the first record to the flush.
void spdlogConsumer(benchmark::State& state, bool toFile) {
  const std::string path = tempPath("spdlog_bench");
  for (auto _ : state) {
    spdlog::sink_ptr sink;
    if (toFile) {
      sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    } else {
      sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    }
    SSpdlog logging(sink);
    // On a thread of its own as ours.
    state.SetIterationTime(onFreshThread([&] {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < sConsumerRecords; ++i) logging.mLogger->info("value {} of {}", i, sText);
      logging.drain();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }));
  }
  state.SetItemsProcessed(state.iterations() * sConsumerRecords);
  std::remove(path.c_str());
}
void BM_SpdlogConsumerNullSink(benchmark::State& state) { spdlogConsumer(state, false); }
void BM_SpdlogConsumerFile(benchmark::State& state) { spdlogConsumer(state, true); }
BENCHMARK(BM_SpdlogConsumerNullSink)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpdlogConsumerFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
