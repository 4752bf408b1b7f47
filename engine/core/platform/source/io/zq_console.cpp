/*
 * Writes text to stdout, with colours and font options as ANSI escape sequences. A styled write
 * joins start sequence, text and restoring sequence into one string for output, so that the parts
 * go out in a single fwrite. mColor and mOptions, set by setColor and setOptions, are what such a
 * write restores. init has to run first, because its answer in mAnsiSupport decides whether
 * sequences are written at all.
 */
#include "zq/platform/io/zq_console.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace zq {

// Indexed by the value of EColor, so the order must follow that enum; entry 0 also stands in for a
// value out of range.
const char* const AConsole::sColorCodes[EColor::NumberOfColors] = {"39", "37", "94", "32", "33",
                                                                   "31", "95", "96", "97"};
// Indexed by bit number: bit 0 of the options gives 5, bit 1 gives 1.
const char* const AConsole::sOptionCodes[EOptionBit::NumberOfBits] = {"5", "1", "2", "3", "4", "9"};

int AConsole::init() {
  mAnsiSupport = hasAnsiSupport();
  return 0;
}

void AConsole::output(const std::string& text, bool flush) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  if (flush) std::fflush(stdout);
}

std::string AConsole::formatText(const char* format, va_list arguments) {
  va_list copy;
  // The first vsnprintf only measures and uses up its list, so it gets a copy; arguments must stay
  // fresh for the second call.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  return std::string(text.data(), static_cast<size_t>(length));
}

namespace {

// A colour without a code (not set in a configuration) writes the default's.
const char* colorCode(const AConsole::EColor& color) {
  const int value = color.getValue();
  if (value < 0 || value >= AConsole::EColor::NumberOfColors) return AConsole::sColorCodes[0];
  return AConsole::sColorCodes[value];
}

}  // namespace

std::string AConsole::colorSequence(EColor color) const {
  if (!mAnsiSupport) return std::string();
  return std::string("\x1b[") + colorCode(color) + "m";
}

std::string AConsole::colorOptionsSequence(EColor color, unsigned options) const {
  if (!mAnsiSupport) return std::string();
  std::ostringstream sequence;
  sequence << "\x1b[";
  printOptionBitAnsiCodes(sequence, options);
  // The colour follows the options because their leading 0 also resets the colour.
  sequence << ';' << colorCode(color) << 'm';
  return sequence.str();
}

void AConsole::printOptionBitAnsiCodes(std::ostream& out, unsigned options) {
  // The leading 0 resets what was set before, so only the given bits remain. Options 10, which is
  // bits 1 and 3, give 0;1;3.
  out << '0';
  for (int bit = 0; bit < EOptionBit::NumberOfBits; ++bit) {
    if ((options >> bit) & 1u) out << ';' << sOptionCodes[bit];
  }
}

void AConsole::write(std::string_view text) { output(std::string(text), false); }

void AConsole::writeLine(std::string_view text) { output(std::string(text) + "\n", true); }

// A string literal alone picks this overload rather than the string_view one, so its percent signs
// are read as conversions.
void AConsole::write(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  output(formatText(format, arguments), false);
  va_end(arguments);
}

void AConsole::writeColorAnsiCode(EColor color) { output(colorSequence(color), false); }

void AConsole::setColor(EColor color) {
  mColor = color;
  writeColorAnsiCode(color);
}

void AConsole::write(EColor color, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  output(colorSequence(color) + formatText(format, arguments) + colorSequence(mColor), false);
  va_end(arguments);
}

void AConsole::write(EColor color, std::string_view text) {
  output(colorSequence(color) + std::string(text) + colorSequence(mColor), false);
}

void AConsole::writeLine(EColor color, std::string_view text) {
  // Here the line feed comes before the restoring sequence.
  output(colorSequence(color) + std::string(text) + "\n" + colorSequence(mColor), true);
}

void AConsole::writeOptionsAnsiCodes(unsigned options) {
  if (!mAnsiSupport) return;
  std::ostringstream sequence;
  sequence << "\x1b[";
  printOptionBitAnsiCodes(sequence, options);
  sequence << 'm';
  output(sequence.str(), false);
}

void AConsole::setOptions(unsigned options) {
  mOptions = options;
  writeOptionsAnsiCodes(options);
}

void AConsole::writeColorOptionsAnsiCodes(EColor color, unsigned options) {
  output(colorOptionsSequence(color, options), false);
}

// Restores colour and options together, as the reset in the start sequence has cleared both.
// arguments is used up; va_end is left to the caller.
void AConsole::write(EColor color, unsigned options, const char* format, va_list arguments) {
  output(colorOptionsSequence(color, options) + formatText(format, arguments) +
             colorOptionsSequence(mColor, mOptions),
         false);
}

void AConsole::write(EColor color, unsigned options, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Goes to the va_list overload: an ellipsis ranks last in overload resolution, so this does not
  // call itself.
  write(color, options, format, arguments);
  va_end(arguments);
}

void AConsole::write(const SFontStyle& style, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  write(style.mColor, style.mOptions, format, arguments);
  va_end(arguments);
}

void AConsole::write(EColor color, unsigned options, std::string_view text) {
  output(colorOptionsSequence(color, options) + std::string(text) +
             colorOptionsSequence(mColor, mOptions),
         false);
}

void AConsole::write(const SFontStyle& style, std::string_view text) {
  write(style.mColor, style.mOptions, text);
}

void AConsole::writeLine(EColor color, unsigned options, std::string_view text) {
  output(colorOptionsSequence(color, options) + std::string(text) +
             colorOptionsSequence(mColor, mOptions) + "\n",
         true);
}

void AConsole::writeLine(const SFontStyle& style, std::string_view text) {
  writeLine(style.mColor, style.mOptions, text);
}

}  // namespace zq
