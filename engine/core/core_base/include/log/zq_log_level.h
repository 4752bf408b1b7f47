#pragma once
// The log levels, Trace to Panic, with their entry names. Value type; any thread.

namespace zq {

class ELogLevel {
 public:
  enum EValue : int { Trace = 0, Debug, Info, Warning, Error, Panic, NumberOfLevels };

  static constexpr int sNotSet = static_cast<int>(0xCFCFCFCF);

  constexpr ELogLevel() = default;
  constexpr ELogLevel(EValue value) : mValue(value) {}  // NOLINT: levels convert implicitly
  static constexpr ELogLevel fromValue(int value) {
    ELogLevel level;
    level.mValue = value;
    return level;
  }

  constexpr int getValue() const { return mValue; }
  // The entry name, or null for a value without an entry.
  const char* toString() const;

  constexpr bool operator==(const ELogLevel& other) const { return mValue == other.mValue; }
  constexpr bool operator!=(const ELogLevel& other) const { return mValue != other.mValue; }

 private:
  int mValue = sNotSet;
};

}  // namespace zq
