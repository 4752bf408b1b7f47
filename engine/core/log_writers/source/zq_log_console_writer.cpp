#include "zq/log_writers/zq_log_console_writer.h"

#include "zq/base/zq_string_helper.h"
#include "zq/log_writers/zq_log_config.h"
#include "zq/platform/zq_platform.h"

namespace zq {

CLogConsoleWriter::CLogConsoleWriter()
    : CLogConsoleWriter(CPlatform::sInstance != nullptr ? CPlatform::sInstance->getConsole()
                                                        : nullptr) {}

CLogConsoleWriter::CLogConsoleWriter(AConsole* console) : mConsole(console) { setDefaultStyles(); }

TStatus CLogConsoleWriter::init(const CConsoleWriterConfig& config) {
  const TStatus status = ALogWriter::init(config);
  if (ZQ_FAILED(status)) return status;
  setDefaultStyles();
  STerminalLogLevelConfig::applyStyles(config.mOutput, *this);
  return status;
}

void CLogConsoleWriter::setDefaultStyles() {
  mStyles[ELogLevel::Trace] = {AConsole::EColor::Gray, 0};
  mStyles[ELogLevel::Debug] = {AConsole::EColor::Blue, 0};
  mStyles[ELogLevel::Info] = {AConsole::EColor::Green, 0};
  mStyles[ELogLevel::Warning] = {AConsole::EColor::Yellow, 0};
  mStyles[ELogLevel::Error] = {AConsole::EColor::Red, 0};
  mStyles[ELogLevel::Panic] = {AConsole::EColor::Magenta, AConsole::EOption::Underline};
}

void CLogConsoleWriter::setStyle(ELogLevel level, const AConsole::SFontStyle& style) {
  const int value = level.getValue();
  if (value < ELogLevel::Trace || value >= ELogLevel::NumberOfLevels) return;
  mStyles[value] = style;
}

void CLogConsoleWriter::replaceControlCharacters(std::string& line) {
  for (char& c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) c = '?';
  }
}

TStatus CLogConsoleWriter::writeLine(const SLogRecordHeader& header, std::stringstream& data) {
  if (mConsole == nullptr) return StatusOk;
  CStringHelper::clearStream(mLineStream);
  mFormatter.recordToStream(mLineStream, header, data);
  mLine.assign(CStringHelper::getView(mLineStream));
  replaceControlCharacters(mLine);
  const int level = header.mLevel.getValue();
  if (level < ELogLevel::Trace || level >= ELogLevel::NumberOfLevels) {
    mConsole->writeLine(mLine);
  } else {
    mConsole->writeLine(mStyles[level], mLine);
  }
  return StatusOk;
}

}  // namespace zq
