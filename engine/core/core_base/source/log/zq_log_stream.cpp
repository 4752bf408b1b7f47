/*
 * Turns a log statement into a compact record of tagged bytes, and such a record back into text.
 * The stream operators append a tag byte, followed by the raw value if there is one, and endStream
 * commits the packet and tells the log manager. dataToStream replays the tags on a string stream,
 * so numbers are formatted there and not at the log statement. Both halves must agree on the tags
 * and on the size of the value behind each.
 */
#include "log/zq_log_stream.h"

#include <algorithm>

#include "log/zq_log_manager.h"

namespace zq {

namespace {

// Reads the manipulator's argument back from a stream it was applied to; the
// manipulator types keep it private.
std::stringstream& manipulatorScratch() {
  // One scratch stream per thread, so no lock is needed. Each caller puts the default back as it
  // reads its setting (width 0, precision 6, fill ' '), so nothing carries over to the next use.
  static thread_local std::stringstream sScratch;
  return sScratch;
}

// Takes one value off the data; with too few bytes left it returns false and moves nothing. The
// copy goes through memcpy because values follow one-byte tags and may lie unaligned.
template <typename V>
bool readValue(const unsigned char*& position, const unsigned char* end, V& value) {
  if (static_cast<size_t>(end - position) < sizeof(V)) return false;
  std::memcpy(&value, position, sizeof(V));
  position += sizeof(V);
  return true;
}

}  // namespace

// Ends the record once; further calls do nothing, and an inactive stream is only marked as ended.
// The packet is committed before the manager is told, so the record can already be read when that
// call is made.
void CLogStream::endStream() {
  if (mEnded) return;
  mEnded = true;
  if (!mActive) return;
  mActive = false;
  mBuffer->endPacket();
  tLoggerThreadLocals.mStreamOpen = false;
  mLogManager->onLogRecordReady(mSequenceNumber, mThreadData);
}

// Writes a text as a tag, a two-byte length and the characters, without a terminator. The room
// left decides the cut: with 10 bytes of room the header takes 3, so 7 characters of a longer text
// are kept. An empty text still gets its header.
CLogStream& CLogStream::appendText(const char* text, size_t length) {
  if (!mActive) return *this;
  constexpr unsigned headerSize = 3;
  if (mRoom < headerSize) {
    mRoom = 0;
    return *this;
  }
  // Long texts are cut so that the record stays within one packet.
  const size_t kept = std::min<size_t>({length, mRoom - headerSize, 0xFFFF});
  const uint16_t storedLength = static_cast<uint16_t>(kept);
  // The tag fills the first byte; the length is copied in behind it, in the machine's byte order,
  // as readValue expects it.
  unsigned char header[headerSize] = {LogTagCopiedText};
  std::memcpy(header + 1, &storedLength, sizeof(storedLength));
  appendPiece(header, headerSize);
  if (kept > 0) appendPiece(text, static_cast<unsigned>(kept));
  // After a cut the room is given up, so that a later short text cannot follow directly on the
  // gap.
  if (kept < length) mRoom = 0;
  return *this;
}

// Recognises a manipulator by comparing function addresses. One that is not in the list leaves the
// tag at 0 and adds nothing to the record.
CLogStream& CLogStream::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
  if (!mActive) return *this;
  uint8_t tag = 0;
  if (manipulator == std::oct) tag = LogTagOct;
  else if (manipulator == std::dec) tag = LogTagDec;
  else if (manipulator == std::hex) tag = LogTagHex;
  else if (manipulator == std::boolalpha) tag = LogTagBoolAlpha;
  else if (manipulator == std::noboolalpha) tag = LogTagNoBoolAlpha;
  else if (manipulator == std::showbase) tag = LogTagShowBase;
  else if (manipulator == std::noshowbase) tag = LogTagNoShowBase;
  else if (manipulator == std::left) tag = LogTagLeft;
  else if (manipulator == std::right) tag = LogTagRight;
  else if (manipulator == std::internal) tag = LogTagInternal;
  else if (manipulator == std::fixed) tag = LogTagFixed;
  else if (manipulator == std::scientific) tag = LogTagScientific;
  if (tag != 0) appendTag(tag);
  return *this;
}

// Only std::endl has an effect: it is recorded as a newline character, without a flush. Other
// manipulators of this type are ignored.
CLogStream& CLogStream::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
  if (mActive && manipulator == static_cast<std::ostream& (*)(std::ostream&)>(std::endl)) {
    appendFixed(LogTagChar, '\n');
  }
  return *this;
}

CLogStream& CLogStream::operator<<(decltype(std::setw(0)) width) {
  if (!mActive) return *this;
  std::stringstream& scratch = manipulatorScratch();
  scratch << width;
  // width(0) returns the width just applied and clears it in the same call. The record has one
  // byte for it, enough for widths from 0 to 255.
  const std::streamsize value = scratch.width(0);
  return appendFixed(LogTagWidth, static_cast<uint8_t>(value));
}

CLogStream& CLogStream::operator<<(decltype(std::setprecision(0)) precision) {
  if (!mActive) return *this;
  std::stringstream& scratch = manipulatorScratch();
  scratch << precision;
  // precision(6) returns the precision just applied and restores the stream's default.
  return appendFixed(LogTagPrecision, static_cast<uint8_t>(scratch.precision(6)));
}

CLogStream& CLogStream::operator<<(decltype(std::setfill('\0')) fill) {
  if (!mActive) return *this;
  std::stringstream& scratch = manipulatorScratch();
  scratch << fill;
  // fill(' ') likewise returns the character just applied and restores the default.
  return appendFixed(LogTagFill, scratch.fill(' '));
}

// Replays a record on out in the order it was written. Formatting tags change the state of out and
// so act on the values behind them: a hex tag followed by an int32 of 255 gives "ff". That state
// remains on out after the return.
void CLogStream::dataToStream(std::stringstream& out, const void* data, unsigned size) {
  const unsigned char* position = static_cast<const unsigned char*>(data);
  const unsigned char* const end = position + size;
  while (position < end) {
    // The tag is consumed before its value is looked at, so each round moves on by at least one
    // byte and the loop ends whatever the data holds.
    const uint8_t tag = *position++;
    bool complete = true;
    switch (tag) {
      case LogTagCopiedText: {
        uint16_t length = 0;
        // The length is checked against the bytes left before it is used; a text that was cut off
        // is dropped whole.
        complete = readValue(position, end, length) && static_cast<size_t>(end - position) >= length;
        if (complete) {
          out.write(reinterpret_cast<const char*>(position), length);
          position += length;
        }
        break;
      }
      case LogTagStaticText: {
        // The record holds only the address, so the text must still exist when the record is
        // replayed.
        const char* text = nullptr;
        complete = readValue(position, end, text);
        if (complete) out << (text != nullptr ? text : "<null>");
        break;
      }
      case LogTagPointer: {
        const void* pointer = nullptr;
        complete = readValue(position, end, pointer);
        if (complete) out << pointer;
        break;
      }
      case LogTagFloat: {
        float value = 0;
        complete = readValue(position, end, value);
        if (complete) out << static_cast<double>(value);
        break;
      }
      case LogTagDouble: {
        double value = 0;
        complete = readValue(position, end, value);
        if (complete) out << value;
        break;
      }
      case LogTagInt8: {
        int8_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << static_cast<int16_t>(value);
        // Widened because a stream prints an int8_t as a character: 65 must come out as "65", not
        // "A".
        break;
      }
      case LogTagUInt8: {
        uint8_t value = 0;
        complete = readValue(position, end, value);
        // Widened for the same reason as the signed case.
        if (complete) out << static_cast<unsigned>(value);
        break;
      }
      case LogTagInt16: {
        int16_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << value;
        break;
      }
      case LogTagUInt16: {
        uint16_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << value;
        break;
      }
      case LogTagInt32: {
        int32_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << value;
        break;
      }
      case LogTagUInt32: {
        uint32_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << value;
        break;
      }
      case LogTagInt64: {
        int64_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << static_cast<long long>(value);
        break;
      }
      case LogTagUInt64: {
        uint64_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << static_cast<unsigned long long>(value);
        break;
      }
      case LogTagBool: {
        uint8_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << (value != 0);
        // The comparison yields a real bool, so an earlier boolalpha tag turns 1 into "true".
        break;
      }
      case LogTagChar: {
        char value = 0;
        complete = readValue(position, end, value);
        // Kept as a char, so this one does print as a character, unlike the 8-bit integers above.
        if (complete) out << value;
        break;
      }
      case LogTagWidth: {
        uint8_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << std::setw(value);
        // A stream clears its width after the next formatted output, while the fill, base and
        // precision set by other tags stay until changed.
        break;
      }
      case LogTagOct: out << std::oct; break;
      case LogTagDec: out << std::dec; break;
      case LogTagHex: out << std::hex; break;
      case LogTagBoolAlpha: out << std::boolalpha; break;
      case LogTagNoBoolAlpha: out << std::noboolalpha; break;
      case LogTagShowBase: out << std::showbase; break;
      case LogTagNoShowBase: out << std::noshowbase; break;
      case LogTagLeft: out << std::left; break;
      case LogTagRight: out << std::right; break;
      case LogTagInternal: out << std::internal; break;
      case LogTagFill: {
        char value = ' ';
        complete = readValue(position, end, value);
        if (complete) out << std::setfill(value);
        break;
      }
      case LogTagPrecision: {
        uint8_t value = 0;
        complete = readValue(position, end, value);
        if (complete) out << std::setprecision(value);
        break;
      }
      case LogTagFixed: out << std::fixed; break;
      case LogTagScientific: out << std::scientific; break;
      default:
        break;  // unknown tags are skipped as one byte
    }
    if (!complete) return;  // a fragment cut off at the end of the data
  }
}

}  // namespace zq
