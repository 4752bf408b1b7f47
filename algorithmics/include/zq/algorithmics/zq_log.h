#pragma once
// The algorithmics' small logger: a level with switches for warnings and errors and one sink
// (the standard output, a caller's file stream or its own buffer), beside static text helpers
// for dates, durations and command lines. Not thread-safe (one owner); the static functions
// may be called from any thread.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace zq {
namespace algorithmics {

class ZQLog {
 public:
  ZQLog();
  ZQLog(const ZQLog& other);
  ZQLog& operator=(const ZQLog& other);
  ~ZQLog();

  void swap(ZQLog& other) noexcept;

  void setLevel(uint32_t level);
  uint32_t getLevel() const { return mLevel; }
  bool isOn() const { return mLevel != 0; }
  bool getLogWarnings() const { return mLogWarnings; }
  bool getLogErrors() const { return mLogErrors; }

  void logToCout();
  // The stream stays the caller's and must outlive its use as the sink.
  void logToFile(std::ofstream* file);
  // keep false empties the buffer first.
  void logToBuffer(bool keep);
  std::string getBufferedLog() const;
  // The current sink.
  std::ostream& out() const { return *mOut; }

  void print(const std::string& text) const;

  static std::string getAllCommandLineArgumentsFormatted(int argc, const char* const* argv);
  static std::string getFormattedChronoTime(double seconds, int decimals);
  static std::string getDateTimeInternationalFormat(
      std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> time);
  static std::string getCurrentDateTimeInternationalFormat();

 private:
  std::ostream* mOut;
  std::unique_ptr<std::stringstream> mBuffer;
  uint32_t mLevel = 0;
  bool mLogWarnings = false;
  bool mLogErrors = false;
};

}  // namespace algorithmics
}  // namespace zq
