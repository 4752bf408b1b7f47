#pragma once
// Log writer that prints each line on the platform console in its level's
// colour and options. Called on the log consumer thread only; the console is
// shared with the platform's other users and not owned.

#include <sstream>

#include "zq/log/zq_log_writer.h"
#include "zq/platform/io/zq_console.h"

namespace zq {

class CConsoleWriterConfig;

class CLogConsoleWriter : public ALogWriter {
 public:
  // Takes the platform's console, if there is one.
  CLogConsoleWriter();
  explicit CLogConsoleWriter(AConsole* console);

  using ALogWriter::init;
  ZQ_NODISCARD TStatus init(const CConsoleWriterConfig& config);
  ZQ_NODISCARD TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) override;

  void setDefaultStyles();
  // Levels outside Trace to Panic select no style and are ignored.
  void setStyle(ELogLevel level, const AConsole::SFontStyle& style);
  const AConsole::SFontStyle& getStyle(ELogLevel level) const { return mStyles[level.getValue()]; }

  // Control characters other than TAB become '?': logged texts may come from
  // devices and must not drive the terminal.
  static void replaceControlCharacters(std::string& line);

 private:
  AConsole* mConsole;
  std::stringstream mLineStream;
  std::string mLine;
  AConsole::SFontStyle mStyles[ELogLevel::NumberOfLevels];
};

}  // namespace zq
