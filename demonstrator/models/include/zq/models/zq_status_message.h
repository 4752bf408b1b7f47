// What the terminal shows of the library's status messages, and how often.
// Value types: not thread-safe, the owner serialises (the API wrapper under its sensor lock).
#pragma once

#include <QString>
#include <cstdint>
#include <cstring>

// The text after the library's "[time]: " stamp; without a stamp the text from its third
// character on (as the wrapper always did).
inline QString statusMessageText(const char* aText) {
  if (aText == nullptr) return QString();
  const char* stamp = std::strstr(aText, "]:");
  const size_t length = std::strlen(aText);
  const size_t start = stamp != nullptr ? static_cast<size_t>(stamp - aText) + 3 : 2;
  return start >= length ? QString() : QString::fromUtf8(aText + start);
}

// Lets one message of a sensor through in any 150 ms: the first always, then one whose time is
// more than 149 ms after the last one let through.
class CStatusThrottle {
 public:
  bool pass(int64_t aNowMs) {
    if (mStarted && aNowMs - mLastMs <= 149) return false;
    mStarted = true;
    mLastMs = aNowMs;
    return true;
  }

 private:
  bool mStarted = false;
  int64_t mLastMs = 0;
};
