/*
 * Stores what is streamed into a log record as tagged binary values in a ring buffer packet, and
 * turns such bytes back into text. The operators append a tag and a raw value, so the logging
 * thread is spared the formatting, which dataToStream() does later. Bytes go straight into a
 * window of contiguous ring memory, while mRoom limits what the record may still take; once
 * something does not fit, mRoom drops to zero and the record stays cut there. endStream() closes
 * the packet and files it with the log manager.
 */
#include "zq/log/zq_log_stream.h"

#include <algorithm>

#include "zq/log/zq_log_manager.h"

namespace zq {

namespace {

// Reads the manipulator's argument back from a stream it was applied to; the
// manipulator types keep it private.
std::stringstream& manipulatorScratch() {
  // One per thread, so threads do not mix their settings and no stream is built for each
  // manipulator.
  static thread_local std::stringstream sScratch;
  return sScratch;
}

// On failure the position stays where it was. Values lie unaligned behind their one-byte tags, so
// they are copied out rather than read through a cast pointer.
template <typename V>
bool readValue(const unsigned char*& position, const unsigned char* end, V& value) {
  if (static_cast<size_t>(end - position) < sizeof(V)) return false;
  std::memcpy(&value, position, sizeof(V));
  position += sizeof(V);
  return true;
}

// Prints one fixed-width value, converted to TPrinted first.
template <typename V, typename TPrinted = V>
bool printValue(const unsigned char*& position, const unsigned char* end, std::stringstream& out) {
  V value{};
  if (!readValue(position, end, value)) return false;
  out << static_cast<TPrinted>(value);
  return true;
}

}  // namespace

// Only the first call has an effect, and an inactive stream files nothing. The order matters: the
// window's bytes are handed to the ring before the packet ends, and the record is announced last,
// because the consumer may read the packet from then on. Clearing mStreamOpen lets
// CLogManager::flush() work on this thread again.
void CLogStream::endStream() {
  if (mEnded) return;
  mEnded = true;
  if (!mActive) return;
  mActive = false;
  closeWindow();
  mBuffer->endPacket();
  tLoggerThreadLocals.mStreamOpen = false;
  mLogManager->onLogRecordReady(mSequenceNumber, mThreadData);
}

void CLogStream::openWindow() {
  mWindowStart = mBuffer->getWritePosition();
  mCursor = mWindowStart;
  const unsigned contiguous = mBuffer->getContiguousFreeBytes();
  // The window ends at the ring's contiguous stretch or at the record's limit, whichever comes
  // first: with 100 contiguous bytes and an mRoom of 300 it holds 100. mRoom itself is charged
  // only in closeWindow().
  mWindowEnd = mWindowStart + (contiguous < mRoom ? contiguous : mRoom);
  // The consumer has read these lines one lap ago; claim them early.
  if (contiguous > 512) {
    prefetchLineForWrite(mWindowStart + 256);
    prefetchLineForWrite(mWindowStart + 320);
  }
}

// Charges the bytes written to mRoom and moves the ring on by as many. The window is empty
// afterwards, so openWindow() must follow before more is written directly.
void CLogStream::closeWindow() {
  const unsigned used = static_cast<unsigned>(mCursor - mWindowStart);
  mRoom -= used;
  mBuffer->advanceWritePosition(used);
  mWindowStart = mCursor = mWindowEnd = nullptr;
}

// Goes through the ring's own fragment write instead of the window, so a piece may be larger than
// the contiguous stretch. A piece beyond mRoom is dropped whole, and mRoom becomes zero so that no
// smaller piece can follow the gap.
void CLogStream::appendPieceSlow(const void* piece, unsigned size) {
  closeWindow();
  if (size > mRoom) {
    mRoom = 0;
  } else {
    mRoom -= size;
    mBuffer->writePacketFragmentBytes(piece, static_cast<unsigned short>(size));
  }
  openWindow();
}

// Stores as much of the text as fits, behind a header of one tag byte and a two-byte length. If
// not even the header fits, nothing is written and the record is closed to further data.
CLogStream& CLogStream::appendCutText(const char* text, size_t length) {
  constexpr unsigned headerSize = 3;
  const unsigned left = room();
  if (left < headerSize) {
    closeWindow();
    mRoom = 0;
    openWindow();
    return *this;
  }
  // With 10 bytes left and a text of 20, 7 are kept: 3 + 7 fills the record exactly. 0xFFFF is the
  // most the two-byte length can express.
  const size_t kept = std::min<size_t>({length, left - headerSize, 0xFFFF});
  const uint16_t storedLength = static_cast<uint16_t>(kept);
  unsigned char header[headerSize] = {LogTagCopiedText};
  std::memcpy(header + 1, &storedLength, sizeof(storedLength));
  appendPiece(header, headerSize);
  if (kept > 0) appendPiece(text, static_cast<unsigned>(kept));
  // Text was lost, so nothing may follow it, even if the length limit and not the room made the
  // cut.
  if (kept < length) {
    closeWindow();
    mRoom = 0;
    openWindow();
  }
  return *this;
}

// A manipulator arrives as a bare function pointer, so it is recognised by its address and stored
// as a one-byte tag. One that is not listed, such as std::showpos, leaves the tag at zero and is
// ignored.
CLogStream& CLogStream::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
  if (!mActive) return *this;
  uint8_t tag = 0;
  if (manipulator == std::oct)
    tag = LogTagOct;
  else if (manipulator == std::dec)
    tag = LogTagDec;
  else if (manipulator == std::hex)
    tag = LogTagHex;
  else if (manipulator == std::boolalpha)
    tag = LogTagBoolAlpha;
  else if (manipulator == std::noboolalpha)
    tag = LogTagNoBoolAlpha;
  else if (manipulator == std::showbase)
    tag = LogTagShowBase;
  else if (manipulator == std::noshowbase)
    tag = LogTagNoShowBase;
  else if (manipulator == std::left)
    tag = LogTagLeft;
  else if (manipulator == std::right)
    tag = LogTagRight;
  else if (manipulator == std::internal)
    tag = LogTagInternal;
  else if (manipulator == std::fixed)
    tag = LogTagFixed;
  else if (manipulator == std::scientific)
    tag = LogTagScientific;
  if (tag != 0) appendTag(tag);
  return *this;
}

// std::endl becomes a plain newline character without a flush; other manipulators of this type,
// such as std::flush, are ignored. The cast selects the char version of the endl template.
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
  // width(0) returns the width just set and resets the scratch stream. The value travels in one
  // byte, which holds 0 to 255.
  const std::streamsize value = scratch.width(0);
  return appendFixed(LogTagWidth, static_cast<uint8_t>(value));
}

CLogStream& CLogStream::operator<<(decltype(std::setprecision(0)) precision) {
  if (!mActive) return *this;
  std::stringstream& scratch = manipulatorScratch();
  scratch << precision;
  // Returns the requested precision and puts back 6, the standard default.
  return appendFixed(LogTagPrecision, static_cast<uint8_t>(scratch.precision(6)));
}

CLogStream& CLogStream::operator<<(decltype(std::setfill('\0')) fill) {
  if (!mActive) return *this;
  std::stringstream& scratch = manipulatorScratch();
  scratch << fill;
  return appendFixed(LogTagFill, scratch.fill(' '));
}

// Decodes tag by tag until the data ends or a value is incomplete; text printed up to then stays.
// Flags, fill and precision set by the data remain on the stream, so a caller that reuses it for
// another record must reset them.
void CLogStream::dataToStream(std::stringstream& out, const void* data, unsigned size) {
  const unsigned char* position = static_cast<const unsigned char*>(data);
  const unsigned char* const end = position + size;
  while (position < end) {
    const uint8_t tag = *position++;
    bool complete = true;
    switch (tag) {
      case LogTagCopiedText: {
        uint16_t length = 0;
        // The length is checked against the bytes left before any text is read: a length of 7 with
        // 5 bytes left ends the decoding.
        complete =
            readValue(position, end, length) && static_cast<size_t>(end - position) >= length;
        if (complete) {
          out.write(reinterpret_cast<const char*>(position), length);
          position += length;
        }
        break;
      }
      case LogTagStaticText: {
        // The packet holds only the pointer, so the text must still exist when the record is
        // decoded, as a literal does.
        const char* text = nullptr;
        complete = readValue(position, end, text);
        if (complete) out << (text != nullptr ? text : "<null>");
        break;
      }
      case LogTagPointer:
        complete = printValue<const void*>(position, end, out);
        break;
      case LogTagFloat:
        complete = printValue<float, double>(position, end, out);
        break;
      case LogTagDouble:
        complete = printValue<double>(position, end, out);
        break;
      case LogTagInt8:
        // Widened because streams print 8-bit integers as characters: 65 comes out as "65", not
        // "A".
        complete = printValue<int8_t, int16_t>(position, end, out);
        break;
      case LogTagUInt8:
        complete = printValue<uint8_t, unsigned>(position, end, out);
        break;
      case LogTagInt16:
        complete = printValue<int16_t>(position, end, out);
        break;
      case LogTagUInt16:
        complete = printValue<uint16_t>(position, end, out);
        break;
      case LogTagInt32:
        complete = printValue<int32_t>(position, end, out);
        break;
      case LogTagUInt32:
        complete = printValue<uint32_t>(position, end, out);
        break;
      case LogTagInt64:
        complete = printValue<int64_t, long long>(position, end, out);
        break;
      case LogTagUInt64:
        complete = printValue<uint64_t, unsigned long long>(position, end, out);
        break;
      case LogTagBool:
        // Converted to bool so that std::boolalpha takes effect.
        complete = printValue<uint8_t, bool>(position, end, out);
        break;
      case LogTagChar:
        complete = printValue<char>(position, end, out);
        break;
      case LogTagWidth: {
        uint8_t width = 0;
        complete = readValue(position, end, width);
        // Applies to the next formatted value only, unlike the fill and precision below.
        if (complete) out.width(width);
        break;
      }
      case LogTagFill: {
        char fill = ' ';
        complete = readValue(position, end, fill);
        if (complete) out.fill(fill);
        break;
      }
      case LogTagPrecision: {
        uint8_t precision = 0;
        complete = readValue(position, end, precision);
        if (complete) out.precision(precision);
        break;
      }
      case LogTagOct:
        out << std::oct;
        break;
      case LogTagDec:
        out << std::dec;
        break;
      case LogTagHex:
        out << std::hex;
        break;
      case LogTagBoolAlpha:
        out << std::boolalpha;
        break;
      case LogTagNoBoolAlpha:
        out << std::noboolalpha;
        break;
      case LogTagShowBase:
        out << std::showbase;
        break;
      case LogTagNoShowBase:
        out << std::noshowbase;
        break;
      case LogTagLeft:
        out << std::left;
        break;
      case LogTagRight:
        out << std::right;
        break;
      case LogTagInternal:
        out << std::internal;
        break;
      case LogTagFixed:
        out << std::fixed;
        break;
      case LogTagScientific:
        out << std::scientific;
        break;
      // A new tag that carries a value needs a case above, or its value bytes would be read as
      // tags.
      default:
        break;  // unknown tags are skipped as one byte
    }
    if (!complete) return;  // a fragment cut off at the end of the data
  }
}

}  // namespace zq
