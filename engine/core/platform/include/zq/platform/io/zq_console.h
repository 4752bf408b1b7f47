/*
 * Splits console output into a colour, which is one enumerator, and options, which are a bit mask;
 * SFontStyle carries both for the overloads that take a style. Private helpers return escape
 * sequences and formatted text as strings, and output() takes one string with a flush flag. A new
 * object has ANSI support off and default colour and options, and a derived class supplies the
 * answer of hasAnsiSupport().
 */
#pragma once
// Writes text to standard output, optionally coloured and styled with ANSI
// select-graphic-rendition sequences. Each operation goes out in one stdio
// write, so lines of different threads do not interleave; the current colour
// and options belong to the thread that sets them (the platform).

#include <cstdarg>
#include <ostream>
#include <string>
#include <string_view>

#include "zq/object/zq_enum_base.h"

namespace zq {

class AConsole {
 public:
  // NumberOfColors sizes sColorCodes, so it has to stay last, and a new colour needs an entry at
  // its own position in that table.
  ZQ_ENUM(EColor, Default = 0, Gray, Blue, Green, Yellow, Red, Magenta, Cyan, White,
          NumberOfColors);

  struct EOptionBit {
    enum EValue : int { Blink = 0, Bold, Dim, Italic, Underline, CrossOut, NumberOfBits };
  };

  // Options combine with a bitwise or: Bold and Underline give 2 + 16 = 18, for which
  // printOptionBitAnsiCodes() prints 0 and two further codes, Bold first.
  ZQ_ENUM(EOption, Default = 0, Blink = 1 << EOptionBit::Blink, Bold = 1 << EOptionBit::Bold,
          Dim = 1 << EOptionBit::Dim, Italic = 1 << EOptionBit::Italic,
          Underline = 1 << EOptionBit::Underline, CrossOut = 1 << EOptionBit::CrossOut);

  struct SFontStyle {
    EColor mColor = EColor::Default;
    unsigned mOptions = 0;
  };

  static const char* const sColorCodes[EColor::NumberOfColors];
  static const char* const sOptionCodes[EOptionBit::NumberOfBits];

  AConsole() = default;
  virtual ~AConsole() = default;
  AConsole(const AConsole&) = delete;
  AConsole& operator=(const AConsole&) = delete;

  virtual bool hasAnsiSupport() const = 0;
  int init();

  void write(std::string_view text);
  void writeLine(std::string_view text);
  // A string literal picks this overload over the string_view one, as it needs no user-defined
  // conversion, so a percent sign in it starts a conversion. The attribute counts the hidden this
  // as argument 1, hence 2 for the format.
  void write(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void writeColorAnsiCode(EColor color);
  void setColor(EColor color);
  void write(EColor color, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void write(EColor color, std::string_view text);
  void writeLine(EColor color, std::string_view text);

  // "0" and ";code" for each set bit, ascending.
  static void printOptionBitAnsiCodes(std::ostream& out, unsigned options);
  void writeOptionsAnsiCodes(unsigned options);
  void setOptions(unsigned options);
  void writeColorOptionsAnsiCodes(EColor color, unsigned options);
  void write(EColor color, unsigned options, const char* format, va_list arguments)
      __attribute__((format(printf, 4, 0)));
  void write(EColor color, unsigned options, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void write(const SFontStyle& style, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  void write(EColor color, unsigned options, std::string_view text);
  void write(const SFontStyle& style, std::string_view text);
  void writeLine(EColor color, unsigned options, std::string_view text);
  void writeLine(const SFontStyle& style, std::string_view text);

  bool getAnsiSupport() const { return mAnsiSupport; }
  EColor getColor() const { return mColor; }
  unsigned getOptions() const { return mOptions; }

 private:
  std::string colorSequence(EColor color) const;
  std::string colorOptionsSequence(EColor color, unsigned options) const;
  static std::string formatText(const char* format, va_list arguments);
  static void output(const std::string& text, bool flush);

  bool mAnsiSupport = false;
  EColor mColor = EColor::Default;
  unsigned mOptions = 0;
};

}  // namespace zq
