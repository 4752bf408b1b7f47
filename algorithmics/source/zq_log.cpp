/*
 * Keeps the settings of a log and where its text goes, and formats command lines, durations and
 * times for it. The target is a plain pointer to standard output, to a file stream owned by the
 * caller, or to the object's own string buffer. Because the third case points into the object,
 * copying has to redirect it, while swapping can leave it alone. The formatting functions use no
 * member state.
 */
#include "zq/algorithmics/zq_log.h"

#include <ctime>
#include <iomanip>
#include <iostream>
#include <locale>

namespace zq {
namespace algorithmics {

ZQLog::ZQLog() : mOut(&std::cout), mBuffer(std::make_unique<std::stringstream>()) { logToCout(); }

// The copy starts with an empty buffer of its own; text collected by the source is not taken over.
// A file stream is shared by both objects.
ZQLog::ZQLog(const ZQLog& other)
    : mOut(other.mOut),
      mBuffer(std::make_unique<std::stringstream>()),
      mLevel(other.mLevel),
      mLogWarnings(other.mLogWarnings),
      mLogErrors(other.mLogErrors) {
  // A copy never writes into the source's buffer.
  if (other.mOut == other.mBuffer.get()) mOut = mBuffer.get();
}

ZQLog& ZQLog::operator=(const ZQLog& other) {
  if (this != &other) {
    // The copy is complete before anything is swapped, so an exception while making it leaves this
    // object unchanged. Text buffered here before the assignment goes away with the temporary.
    ZQLog copy(other);
    swap(copy);
  }
  return *this;
}

ZQLog::~ZQLog() = default;

void ZQLog::swap(ZQLog& other) noexcept {
  // The buffer lives on the heap and changes owner without moving. A target that points to it
  // therefore stays valid once both pointers are swapped.
  std::swap(mOut, other.mOut);
  std::swap(mBuffer, other.mBuffer);
  std::swap(mLevel, other.mLevel);
  std::swap(mLogWarnings, other.mLogWarnings);
  std::swap(mLogErrors, other.mLogErrors);
}

// Sets both switches along with the level: 0 turns warnings and errors off, any other value turns
// both on.
void ZQLog::setLevel(uint32_t level) {
  mLevel = level;
  mLogWarnings = level != 0;
  mLogErrors = level != 0;
}

void ZQLog::logToCout() { mOut = &std::cout; }

// The stream is borrowed, so it must outlive this object and its copies or be replaced as target
// before it closes.
void ZQLog::logToFile(std::ofstream* file) { mOut = file; }

void ZQLog::logToBuffer(bool keep) {
  if (!keep) {
    // str replaces the text and clear resets the stream's error flags; neither does the work of
    // the other. With keep set, earlier text stays in the buffer.
    mBuffer->str(std::string());
    mBuffer->clear();
  }
  mOut = mBuffer.get();
}

std::string ZQLog::getBufferedLog() const { return mBuffer->str(); }

// Writes the settings to standard output whatever the log's own target is. The text comes first
// with no separator, so the caller supplies one.
void ZQLog::print(const std::string& text) const {
  std::cout << text << "level=" << mLevel << ", logWarnings=" << (mLogWarnings ? 1 : 0)
            << ", logErrors=" << (mLogErrors ? 1 : 0);
  if (mOut == &std::cout) {
    std::cout << ", out=<std::cout>";
  } else if (mOut == mBuffer.get()) {
    std::cout << ", out=<buffer>";
  } else {
    std::cout << ", out=<fileStream>";
  }
  std::cout << std::endl;
}

std::string ZQLog::getAllCommandLineArgumentsFormatted(int argc, const char* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return std::string();
  std::string text = argv[0];
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // A drive letter: C:/tools becomes /C/tools.
  if (text.size() >= 2 && text[1] == ':') text = "/" + text.substr(0, 1) + text.substr(2);
  for (int i = 1; i < argc; ++i) {
    text += ' ';
    // Later arguments are taken as they are, without quoting, so one with spaces cannot be told
    // from several. A null argument leaves just its space.
    if (argv[i] != nullptr) text += argv[i];
  }
  return text;
}

std::string ZQLog::getFormattedChronoTime(double seconds, int decimals) {
  std::ostringstream text;
  // The classic locale fixes the point as decimal sign and prevents digit grouping, whatever
  // global locale the program has set.
  text.imbue(std::locale::classic());
  // Seconds become milliseconds: 1.5 with 2 decimals gives wall=1500.00ms. Negative decimals count
  // as 0.
  text << "  Time: wall=" << std::fixed << std::setprecision(decimals < 0 ? 0 : decimals)
       << seconds * 1000.0 << "ms";
  return text.str();
}

std::string ZQLog::getDateTimeInternationalFormat(
    std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> time) {
  // Whole seconds are kept and the rest is cut off: 1999999999 nanoseconds give 1.
  const std::time_t seconds =
      static_cast<std::time_t>(time.time_since_epoch().count() / 1000000000LL);
  std::tm local{};
  // localtime_r: concurrent callers never share a result area.
#if defined(_WIN32)
  if (localtime_s(&local, &seconds) != 0) return std::string();
#else
  if (localtime_r(&seconds, &local) == nullptr) return std::string();
#endif
  char text[64];
  // %F and %T spelled out: the Windows C run time knows neither.
  const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
  // The text is local time with no zone offset, so it does not by itself identify a moment across
  // time zones.
  return std::string(text, length);
}

std::string ZQLog::getCurrentDateTimeInternationalFormat() {
  return getDateTimeInternationalFormat(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

}  // namespace algorithmics
}  // namespace zq
