/*
 * Formats each log record into a line, replaces the control characters in it and prints it in the
 * style of its level. Initialisation restores the default styles before applying the configured
 * ones, so a repeated init keeps no style from an earlier configuration. Writing reuses the member
 * stream and string without a lock, so calls on one writer must not overlap. The telnet writer
 * takes its default styles and its character replacement from here.
 */
#include "zq/log_writers/zq_log_console_writer.h"

#include "zq/base/zq_string_helper.h"
#include "zq/log_writers/zq_log_config.h"
#include "zq/platform/zq_platform.h"

namespace zq {

// Without a platform instance the console is null; writeLine then discards the record and still
// answers StatusOk.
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
  // The value indexes mStyles directly, so a level outside the table is ignored.
  if (value < ELogLevel::Trace || value >= ELogLevel::NumberOfLevels) return;
  mStyles[value] = style;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
size_t utf8SequenceLength(const std::string& text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  // These bounds apply to the second byte only. Some leads narrow them to exclude overlong forms,
  // surrogates and values above U+10FFFF: E0 80 80 fails because 80 is below A0.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char byte = static_cast<unsigned char>(text[i + k]);
    if (byte < low || byte > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace

void CLogConsoleWriter::replaceControlCharacters(std::string& line) {
  // C1 controls (U+0080-U+009F, or a raw 0x80-0x9F byte outside a UTF-8 sequence) are read as
  // CSI, OSC ... by terminals just as ESC [ is.
  size_t out = 0;
  // Compacts in place: no branch writes more bytes than it reads, so out never passes i. The four
  // bytes 61 C2 9B 62 become the three of "a?b".
  for (size_t i = 0; i < line.size();) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    const size_t length = byte < 0x80 ? 1 : utf8SequenceLength(line, i);
    if (length == 0) {
      line[out++] = byte <= 0x9F ? '?' : line[i];
      ++i;
    } else if (length == 1) {
      // Tabs stay, but line breaks become '?', so one record cannot pass for several lines.
      line[out++] = (byte < 0x20 && byte != '\t') || byte == 0x7F ? '?' : line[i];
      ++i;
    } else if (byte == 0xC2 && static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
      line[out++] = '?';
      i += 2;
    } else {
      for (size_t k = 0; k < length; ++k) line[out++] = line[i++];
    }
  }
  line.resize(out);
}

TStatus CLogConsoleWriter::writeLine(const SLogRecordHeader& header, std::stringstream& data) {
  if (mConsole == nullptr) return StatusOk;
  CStringHelper::clearStream(mLineStream);
  mFormatter.recordToStream(mLineStream, header, data);
  mLine.assign(CStringHelper::getView(mLineStream));
  replaceControlCharacters(mLine);
  const int level = header.mLevel.getValue();
  // A level without a table entry is still printed, only unstyled.
  if (level < ELogLevel::Trace || level >= ELogLevel::NumberOfLevels) {
    mConsole->writeLine(mLine);
  } else {
    mConsole->writeLine(mStyles[level], mLine);
  }
  return StatusOk;
}

}  // namespace zq
