#pragma once
// The record being written: values are appended unformatted to the calling
// thread's log ring and the record is handed to the consumer when the stream
// ends. Bound to the thread that opened it; one open stream per thread.

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "zq/log/zq_log_record.h"
#include "zq/log/zq_logger_thread_locals.h"
#include "zq/log/zq_spmc_dynamic_ring_buffer.h"
#include "zq/object/zq_enum_base.h"

namespace zq {

class CLogManager;

// A text known to live for the whole process (a string literal): travels as
// its address instead of being copied.
struct CLogLiteral {
  explicit constexpr CLogLiteral(const char* text) : mText(text) {}
  const char* mText;
};

namespace logdetail {

template <typename T>
using TBare = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename T>
constexpr bool isCharArray() {
  using A = std::remove_reference_t<T>;
  return std::is_array_v<A> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<A>>, char> &&
         std::rank_v<A> == 1;
}

template <typename T>
constexpr bool isCharPointer() {
  using B = TBare<T>;
  return std::is_same_v<B, const char*> || std::is_same_v<B, char*>;
}

template <typename T>
constexpr bool isBuiltinLoggable() {
  using B = TBare<T>;
  return std::is_arithmetic_v<B> || std::is_enum_v<B> || isCharArray<T>() || isCharPointer<T>() ||
         (std::is_pointer_v<B> && !std::is_function_v<std::remove_pointer_t<B>>) ||
         std::is_null_pointer_v<B> || std::is_same_v<B, std::string> ||
         std::is_same_v<B, std::string_view> || std::is_same_v<B, CLogLiteral> ||
         std::is_base_of_v<CEnumBase, B>;
}

template <typename T, typename = void>
struct TIsOstreamable : std::false_type {};
template <typename T>
struct TIsOstreamable<
    T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

}  // namespace logdetail

class CLogStream {
 public:
  // An inactive stream: swallows every value.
  CLogStream() = default;
  CLogStream(CSpmcDynamicRingBuffer* buffer, CLogManager* manager,
             SLoggerThreadLocalBufferData* threadData, uint32_t sequenceNumber, unsigned room)
      : mBuffer(buffer),
        mLogManager(manager),
        mThreadData(threadData),
        mSequenceNumber(sequenceNumber),
        mRoom(room),
        mActive(true),
        mEnded(false) {
    openWindow();
  }
  CLogStream(CLogStream&& other) noexcept
      : mBuffer(other.mBuffer),
        mLogManager(other.mLogManager),
        mThreadData(other.mThreadData),
        mSequenceNumber(other.mSequenceNumber),
        mRoom(other.mRoom),
        mWindowStart(other.mWindowStart),
        mCursor(other.mCursor),
        mWindowEnd(other.mWindowEnd),
        mActive(other.mActive),
        mEnded(other.mEnded) {
    other.mActive = false;
    other.mEnded = true;
  }
  CLogStream(const CLogStream&) = delete;
  CLogStream& operator=(const CLogStream&) = delete;
  CLogStream& operator=(CLogStream&&) = delete;
  ~CLogStream() {
    if (!mEnded) endStream();
  }

  bool isActive() const { return mActive; }
  // Commits the record and hands it to the log manager; once only.
  void endStream();
  // The log macros end in this so that their temporary is an lvalue and the
  // free operator<< of other classes apply to it.
  CLogStream& self() { return *this; }

  template <typename T, std::enable_if_t<logdetail::isBuiltinLoggable<T>(), int> = 0>
  CLogStream& operator<<(T&& value) {
    if (!mActive) return *this;
    using B = logdetail::TBare<T>;
    if constexpr (logdetail::isCharArray<T>()) {
      // Arrays may be locals or members; only CLogLiteral skips the copy.
      constexpr size_t capacity = std::extent_v<std::remove_reference_t<T>>;
      // A terminated array bounds strlen, which folds for literals.
      appendText(value,
                 value[capacity - 1] == '\0' ? std::strlen(value) : strnlen(value, capacity));
    } else if constexpr (logdetail::isCharPointer<T>()) {
      if (value == nullptr) {
        appendText("<null>", 6);
      } else {
        appendText(value, std::strlen(value));
      }
    } else if constexpr (std::is_same_v<B, std::string> || std::is_same_v<B, std::string_view>) {
      appendText(value.data(), value.size());
    } else if constexpr (std::is_same_v<B, CLogLiteral>) {
      appendFixed(LogTagStaticText, value.mText);
    } else if constexpr (std::is_base_of_v<CEnumBase, B>) {
      // Described enums print their entry name, values without one the number.
      const char* name = value.toString();
      if (name != nullptr) {
        appendText(name, std::strlen(name));
      } else {
        appendInteger(value.getValue());
      }
    } else if constexpr (std::is_pointer_v<B> || std::is_null_pointer_v<B>) {
      appendFixed(LogTagPointer, static_cast<const void*>(value));
    } else if constexpr (std::is_enum_v<B>) {
      appendInteger(static_cast<std::conditional_t<(sizeof(B) > 4), long long, int>>(value));
    } else if constexpr (std::is_same_v<B, bool>) {
      appendFixed(LogTagBool, static_cast<uint8_t>(value ? 1 : 0));
    } else if constexpr (std::is_same_v<B, char>) {
      appendFixed(LogTagChar, value);
    } else if constexpr (std::is_floating_point_v<B>) {
      if constexpr (std::is_same_v<B, float>) {
        appendFixed(LogTagFloat, value);
      } else {
        appendFixed(LogTagDouble, static_cast<double>(value));
      }
    } else {
      appendInteger(value);
    }
    return *this;
  }

  CLogStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&));
  CLogStream& operator<<(std::ostream& (*manipulator)(std::ostream&));
  CLogStream& operator<<(decltype(std::setw(0)) width);
  CLogStream& operator<<(decltype(std::setprecision(0)) precision);
  CLogStream& operator<<(decltype(std::setfill('\0')) fill);

  // Fragment writers for the operator<< of other classes.
  // Texts are cut where the record would outgrow one packet.
  CLogStream& appendText(const char* text, size_t length) {
    if (!mActive) return *this;
    constexpr unsigned headerSize = 3;
    const uint16_t storedLength = static_cast<uint16_t>(length);
    // The window ends at the packet's limit: what fits it needs no cut.
    if (length + headerSize <= static_cast<size_t>(mWindowEnd - mCursor)) {
      mCursor[0] = LogTagCopiedText;
      std::memcpy(mCursor + 1, &storedLength, sizeof(storedLength));
      if (length > 0) std::memcpy(mCursor + headerSize, text, length);  // an empty view may be null
      mCursor += headerSize + length;
      return *this;
    }
    if (length > 0xFFFF || length + headerSize > room()) return appendCutText(text, length);
    unsigned char header[headerSize] = {LogTagCopiedText};
    std::memcpy(header + 1, &storedLength, sizeof(storedLength));
    appendPiece(header, headerSize);
    if (length > 0) appendPiece(text, static_cast<unsigned>(length));
    return *this;
  }
  CLogStream& appendTag(uint8_t tag) {
    if (mActive) appendPiece(&tag, 1);
    return *this;
  }
  template <typename V>
  CLogStream& appendFixed(uint8_t tag, const V& value) {
    static_assert(std::is_trivially_copyable_v<V>, "fragments are copied bytewise");
    if (!mActive) return *this;
    // Stored in place: a piece staged on the stack costs a stalled reload.
    if (1 + sizeof(V) <= static_cast<size_t>(mWindowEnd - mCursor)) {
      mCursor[0] = tag;
      std::memcpy(mCursor + 1, &value, sizeof(V));
      mCursor += 1 + sizeof(V);
      return *this;
    }
    unsigned char piece[1 + sizeof(V)];
    piece[0] = tag;
    std::memcpy(piece + 1, &value, sizeof(V));
    appendPieceSlow(piece, sizeof(piece));
    return *this;
  }

  // Prints the fragments of one record's data.
  static void dataToStream(std::stringstream& out, const void* data, unsigned size);

 private:
  CLogStream& appendCutText(const char* text, size_t length);

  template <typename I>
  void appendInteger(I value) {
    if constexpr (sizeof(I) == 1) {
      if constexpr (std::is_signed_v<I>) {
        appendFixed(LogTagInt8, static_cast<int8_t>(value));
      } else {
        appendFixed(LogTagUInt8, static_cast<uint8_t>(value));
      }
    } else if constexpr (sizeof(I) == 2) {
      if constexpr (std::is_signed_v<I>) {
        appendFixed(LogTagInt16, static_cast<int16_t>(value));
      } else {
        appendFixed(LogTagUInt16, static_cast<uint16_t>(value));
      }
    } else if constexpr (sizeof(I) == 4) {
      if constexpr (std::is_signed_v<I>) {
        appendFixed(LogTagInt32, static_cast<int32_t>(value));
      } else {
        appendFixed(LogTagUInt32, static_cast<uint32_t>(value));
      }
    } else {
      if constexpr (std::is_signed_v<I>) {
        appendFixed(LogTagInt64, static_cast<int64_t>(value));
      } else {
        appendFixed(LogTagUInt64, static_cast<uint64_t>(value));
      }
    }
  }

  // Most pieces are stored into the ring through a window of contiguous free
  // bytes that also ends at the packet's limit; the rest take the slow path.
  void appendPiece(const void* piece, unsigned size) {
    if (size <= static_cast<size_t>(mWindowEnd - mCursor)) {
      std::memcpy(mCursor, piece, size);
      mCursor += size;
      return;
    }
    appendPieceSlow(piece, size);
  }
  // A piece beyond the packet's limit fills the record: it and everything
  // after it are dropped.
  void appendPieceSlow(const void* piece, unsigned size);
  unsigned room() const { return mRoom - static_cast<unsigned>(mCursor - mWindowStart); }
  void openWindow();
  void closeWindow();

  CSpmcDynamicRingBuffer* mBuffer = nullptr;
  CLogManager* mLogManager = nullptr;
  SLoggerThreadLocalBufferData* mThreadData = nullptr;
  uint32_t mSequenceNumber = 0;
  unsigned mRoom = 0;  // bytes left before the packet limit when the window opened
  unsigned char* mWindowStart = nullptr;
  unsigned char* mCursor = nullptr;
  unsigned char* mWindowEnd = nullptr;
  bool mActive = false;
  bool mEnded = true;
};

// Values of other types print through their std::ostream operator, formatted
// on the calling thread (a dedicated CLogStream operator<< is cheaper).
template <typename T,
          std::enable_if_t<
              !logdetail::isBuiltinLoggable<T>() && logdetail::TIsOstreamable<T>::value, int> = 0>
CLogStream& operator<<(CLogStream& stream, const T& value) {
  if (!stream.isActive()) return stream;
  std::ostringstream text;
  text << value;
  const std::string formatted = text.str();
  return stream.appendText(formatted.data(), formatted.size());
}

}  // namespace zq
