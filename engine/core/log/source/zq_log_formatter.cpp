/*
 * Turns a log record into text after a format string with ${name} variables. init() parses the
 * string once into a list of resolvers, one for each literal stretch or variable, and
 * recordToStream() runs that list in order, so no parsing is left for the single record. The
 * resolvers take their values from the record header or from the stream holding the message. The
 * calendar variables share a per-thread cache of rendered text. init() rebuilds the list without a
 * lock, so it must not overlap a recordToStream() on the same object.
 */
#include "zq/log/zq_log_formatter.h"

#include <ctime>
#include <iomanip>

#include "zq/base/zq_string_helper.h"
#include "zq/log/zq_log_manager.h"

namespace zq {

// Names are matched exactly, case included. The map is built during static initialisation, so
// init() must not run from a static initialiser in another file.
const std::unordered_map<std::string, CLogFormatter::TResolver> CLogFormatter::sVariableResolvers =
    {
        {"id", &CLogFormatter::idResolver},         {"datetime", &CLogFormatter::datetimeResolver},
        {"time", &CLogFormatter::timeResolver},     {"nanosecs", &CLogFormatter::nanosecsResolver},
        {"level", &CLogFormatter::levelResolver},   {"logger", &CLogFormatter::loggerResolver},
        {"path", &CLogFormatter::pathResolver},     {"filename", &CLogFormatter::filenameResolver},
        {"line", &CLogFormatter::lineResolver},     {"function", &CLogFormatter::functionResolver},
        {"thread", &CLogFormatter::threadResolver}, {"logdata", &CLogFormatter::logdataResolver},
};

namespace {

CLogFormatter::TResolver literalResolver(std::string text) {
  // The closure owns its copy of the text and does not refer to mFormat.
  return [text = std::move(text)](std::stringstream& out, const SLogRecordHeader&,
                                  std::stringstream&) {
    // write() is unformatted output: a width set on the stream neither pads the literal nor is
    // used up by it.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
}

CLogFormatter::TTimePoint timePointOf(const SLogRecordHeader& header) {
  return CLogFormatter::TTimePoint(std::chrono::nanoseconds(header.mTimestamp));
}

// Calendar conversion is costly and most lines of a burst share their second.
struct SCalendarCache {
  // Compared by address, not by content; null marks an entry without valid text.
  const char* mFormat = nullptr;
  int64_t mSeconds = 0;
  std::string mText;
};

}  // namespace

// Both exits return StatusOk, because whatever cannot be read as a variable is kept as literal
// text. "[${level}] ${foo}" gives the literal "[", the level resolver, the literal "] " and, foo
// being unknown, the literal "${foo}".
TStatus CLogFormatter::init(std::string_view format) {
  mFormat = std::string(format);
  mResolvers.clear();
  std::string literal;
  size_t i = 0;
  while (i < mFormat.size()) {
    // A $ opens a variable only with { right behind it; in "$5" or at the end of the format it is
    // an ordinary character.
    if (mFormat[i] != '$' || i + 1 >= mFormat.size() || mFormat[i + 1] != '{') {
      literal.push_back(mFormat[i]);
      ++i;
      continue;
    }
    if (!literal.empty()) {
      mResolvers.push_back(literalResolver(literal));
      literal.clear();
    }
    const size_t close = mFormat.find('}', i + 2);
    // Without a closing brace the rest of the format, "${" included, becomes one literal.
    if (close == std::string::npos) {
      mResolvers.push_back(literalResolver(mFormat.substr(i)));
      return StatusOk;
    }
    // For "a${id}b", i is 1 and close is 5, so two characters from index 3 are taken: "id".
    // Parsing goes on at index 6.
    const std::string name = mFormat.substr(i + 2, close - i - 2);
    auto variable = sVariableResolvers.find(name);
    if (variable != sVariableResolvers.end()) {
      mResolvers.push_back(variable->second);
    } else {
      mResolvers.push_back(literalResolver(mFormat.substr(i, close - i + 1)));
    }
    i = close + 1;
  }
  if (!literal.empty()) mResolvers.push_back(literalResolver(literal));
  return StatusOk;
}

void CLogFormatter::recordToStream(std::stringstream& out, const SLogRecordHeader& header,
                                   std::stringstream& data) const {
  for (const TResolver& resolver : mResolvers) resolver(out, header, data);
}

// The format must point to text that stays unchanged, such as a literal: the cache knows it by
// address, and different text at the same address would get the old result. Being per thread, the
// cache needs no lock.
void CLogFormatter::putTimePoint(std::stringstream& out, const TTimePoint& t, const char* format) {
  static thread_local SCalendarCache sCache[2];
  const int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  SCalendarCache* entry = nullptr;
  for (SCalendarCache& candidate : sCache) {
    if (candidate.mFormat == format) entry = &candidate;
  }
  if (entry == nullptr) {
    // Two entries serve the two formats passed in below, so a line with both datetime and time
    // does not make them evict each other. A third format would take over the second entry.
    entry = sCache[0].mFormat == nullptr ? &sCache[0] : &sCache[1];
    // Marks the entry invalid until its new text is stored, which also forces the conversion
    // below.
    entry->mFormat = nullptr;
  }
  if (entry->mFormat != format || entry->mSeconds != seconds) {
    const time_t asTime = static_cast<time_t>(seconds);
    std::tm calendar{};
#if defined(_WIN32)
    localtime_s(&calendar, &asTime);
#else
    localtime_r(&asTime, &calendar);
#endif
    std::ostringstream text;
    text << std::put_time(&calendar, format);
    entry->mText = text.str();
    entry->mFormat = format;
    entry->mSeconds = seconds;
  }
  out.write(entry->mText.data(), static_cast<std::streamsize>(entry->mText.size()));
}

// Prints the part below a second as nine digits: 5000000042 ns leaves 42 and gives "000000042".
// Flags and fill persist on a stream, so they are put back; the width resets itself.
void CLogFormatter::putNanoSecs(std::stringstream& out, const TTimePoint& t) {
  const int64_t nanoseconds = t.time_since_epoch().count() % 1000000000LL;
  const std::ios_base::fmtflags flags = out.flags();
  const char fill = out.fill();
  out << std::dec << std::setw(9) << std::setfill('0') << static_cast<uint32_t>(nanoseconds);
  out.flags(flags);
  out.fill(fill);
}

void CLogFormatter::idResolver(std::stringstream& out, const SLogRecordHeader& header,
                               std::stringstream&) {
  out << header.mSequenceNumber;
}

void CLogFormatter::datetimeResolver(std::stringstream& out, const SLogRecordHeader& header,
                                     std::stringstream&) {
  // %F and %T spelled out: the Windows C run time knows only the long forms.
  static const char* const sFormat = "%Y-%m-%d %H:%M:%S";
  putTimePoint(out, timePointOf(header), sFormat);
}

void CLogFormatter::timeResolver(std::stringstream& out, const SLogRecordHeader& header,
                                 std::stringstream&) {
  static const char* const sFormat = "%H:%M:%S";
  putTimePoint(out, timePointOf(header), sFormat);
}

void CLogFormatter::nanosecsResolver(std::stringstream& out, const SLogRecordHeader& header,
                                     std::stringstream&) {
  putNanoSecs(out, timePointOf(header));
}

void CLogFormatter::levelResolver(std::stringstream& out, const SLogRecordHeader& header,
                                  std::stringstream&) {
  const char* name = header.mLevel.toString();
  if (name != nullptr) out << name;
}

void CLogFormatter::loggerResolver(std::stringstream& out, const SLogRecordHeader& header,
                                   std::stringstream&) {
  // The record carries just the logger's id. Without a manager nothing is printed, and an unknown
  // id yields the manager's empty name.
  const CLogManager* manager = CLogManager::getInstance();
  if (manager != nullptr) out << manager->getLoggerNameById(header.mLoggerId);
}

void CLogFormatter::pathResolver(std::stringstream& out, const SLogRecordHeader& header,
                                 std::stringstream&) {
  if (header.mFile != nullptr) out << header.mFile;
}

void CLogFormatter::filenameResolver(std::stringstream& out, const SLogRecordHeader& header,
                                     std::stringstream&) {
  if (header.mFile == nullptr) return;
  const std::string_view path(header.mFile);
  // Either separator counts, whatever the platform: "a/b\c.cpp" gives "c.cpp". A path without one
  // is printed whole.
  const size_t separator = path.find_last_of("/\\");
  out << (separator == std::string_view::npos ? path : path.substr(separator + 1));
}

void CLogFormatter::lineResolver(std::stringstream& out, const SLogRecordHeader& header,
                                 std::stringstream&) {
  out << header.mLine;
}

void CLogFormatter::functionResolver(std::stringstream& out, const SLogRecordHeader& header,
                                     std::stringstream&) {
  if (header.mFunction != nullptr) out << header.mFunction;
}

void CLogFormatter::threadResolver(std::stringstream& out, const SLogRecordHeader& header,
                                   std::stringstream&) {
  // CLogManager::setThreadName() may rewrite the name from another thread, hence the locked read.
  if (header.mThreadData != nullptr) out << header.mThreadData->mName.lockToRead();
}

void CLogFormatter::logdataResolver(std::stringstream& out, const SLogRecordHeader&,
                                    std::stringstream& data) {
  out << CStringHelper::getView(data);
}

}  // namespace zq
