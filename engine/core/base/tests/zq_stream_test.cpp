/*
 * Pins down the contract of AStream and CMemoryStream: byte layouts, status codes, and what a
 * failed call leaves untouched. A shared helper writes a value to one memory stream, compares the
 * raw bytes, then reads them back through a second stream; a table of typed pairs feeds it once
 * for each class. The remaining tests drive a stream through short reads, end of stream, growth,
 * fixed buffers, read-only views, seeking and copying. Position and length carry over from step to
 * step within a test, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"

namespace zq {
namespace {

// Copies from the start of the buffer up to the stream's length, so the current position neither
// matters nor moves. EXPECT is used because ASSERT cannot return from a function with a result; if
// getLength fails without setting length, the result is empty.
std::vector<uint8_t> contents(const CMemoryStream& stream) {
  unsigned long long length = 0;
  EXPECT_EQ(stream.getLength(length), StatusOk);
  return std::vector<uint8_t>(stream.getBuffer(), stream.getBuffer() + length);
}

// Writes value through write, checks the bytes, reads it back through read.
template <typename T, typename S>
void expectRoundTrip(TStatus (S::*write)(T), TStatus (S::*read)(T&), T value,
                     const std::vector<uint8_t>& bytes, const char* name) {
  // All pairs fail on the same lines below, so the trace name is what tells them apart. A failed
  // ASSERT leaves only this helper, and the pairs after it still run.
  SCOPED_TRACE(name);
  CMemoryStream out(0u);
  // The object is a CMemoryStream whatever S is; S only decides whose member function the pointer
  // names.
  ASSERT_EQ((out.*write)(value), StatusOk);
  EXPECT_EQ(contents(out), bytes);
  CMemoryStream in(out.getBuffer(), static_cast<unsigned>(bytes.size()));
  T back{};
  ASSERT_EQ((in.*read)(back), StatusOk);
  // NaN compares unequal to itself, so EXPECT_EQ below would fail even on a correct round trip.
  // The constexpr test keeps std::isnan from being compiled for the integer types.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(back));
      return;
    }
  }
  EXPECT_EQ(back, value);
}

// AStream's pairs, and the memory stream's own that hide them.
template <typename S>
void expectEveryPairToRoundTrip() {
  // T is spelled out so that literals such as 0xA5, which is an int, convert to it instead of
  // clashing in deduction. The helper's own S is left to deduction, so a member that a class
  // merely inherits still matches through its base's pointer type.
  expectRoundTrip<uint8_t>(&S::writeUInt8, &S::readUInt8, 0xA5, {0xA5}, "u8");
  expectRoundTrip<int8_t>(&S::writeInt8, &S::readInt8, -128, {0x80}, "i8");
  expectRoundTrip<uint16_t>(&S::writeUInt16LittleEndian, &S::readUInt16LittleEndian, 0x1234,
                            {0x34, 0x12}, "u16le");
  expectRoundTrip<uint16_t>(&S::writeUInt16BigEndian, &S::readUInt16BigEndian, 0x1234, {0x12, 0x34},
                            "u16be");
  expectRoundTrip<int16_t>(&S::writeInt16LittleEndian, &S::readInt16LittleEndian, -2, {0xFE, 0xFF},
                           "i16le");
  expectRoundTrip<int16_t>(&S::writeInt16BigEndian, &S::readInt16BigEndian, -32768, {0x80, 0x00},
                           "i16be");
  expectRoundTrip<uint32_t>(&S::writeUInt24LittleEndian, &S::readUInt24LittleEndian, 0x123456,
                            {0x56, 0x34, 0x12}, "u24le");
  expectRoundTrip<uint32_t>(&S::writeUInt24BigEndian, &S::readUInt24BigEndian, 0xFEDCBA,
                            {0xFE, 0xDC, 0xBA}, "u24be");
  // The lowest 24-bit value: -8388608 is 0x800000 in 24 bits, so the byte holding the sign comes
  // last in little endian.
  expectRoundTrip<int32_t>(&S::writeInt24LittleEndian, &S::readInt24LittleEndian, -8388608,
                           {0x00, 0x00, 0x80}, "i24le");
  // Reading FF FF FF must extend bit 23 through the upper byte of the int32_t; without that the
  // result would be 16777215 instead of -1.
  expectRoundTrip<int32_t>(&S::writeInt24BigEndian, &S::readInt24BigEndian, -1, {0xFF, 0xFF, 0xFF},
                           "i24be -1");
  expectRoundTrip<int32_t>(&S::writeInt24BigEndian, &S::readInt24BigEndian, 8388607,
                           {0x7F, 0xFF, 0xFF}, "i24be max");
  expectRoundTrip<uint32_t>(&S::writeUInt32LittleEndian, &S::readUInt32LittleEndian, 0xDEADBEEF,
                            {0xEF, 0xBE, 0xAD, 0xDE}, "u32le");
  expectRoundTrip<uint32_t>(&S::writeUInt32BigEndian, &S::readUInt32BigEndian, 0xDEADBEEF,
                            {0xDE, 0xAD, 0xBE, 0xEF}, "u32be");
  expectRoundTrip<int32_t>(&S::writeInt32LittleEndian, &S::readInt32LittleEndian, INT32_MIN,
                           {0, 0, 0, 0x80}, "i32le");
  expectRoundTrip<int32_t>(&S::writeInt32BigEndian, &S::readInt32BigEndian, -3,
                           {0xFF, 0xFF, 0xFF, 0xFD}, "i32be");
  expectRoundTrip<float>(&S::writeFloatLittleEndian, &S::readFloatLittleEndian, 1.0f,
                         {0x00, 0x00, 0x80, 0x3F}, "f32le");
  // -2.5 is -1.25 times 2, which gives sign 1, exponent 128 and fraction 0.25: 0xC0200000.
  expectRoundTrip<float>(&S::writeFloatBigEndian, &S::readFloatBigEndian, -2.5f,
                         {0xC0, 0x20, 0x00, 0x00}, "f32be");
  expectRoundTrip<float>(&S::writeFloatBigEndian, &S::readFloatBigEndian,
                         std::numeric_limits<float>::quiet_NaN(), {0x7F, 0xC0, 0x00, 0x00},
                         "f32be nan");
  expectRoundTrip<uint64_t>(&S::writeUInt64LittleEndian, &S::readUInt64LittleEndian,
                            0x0102030405060708ull, {8, 7, 6, 5, 4, 3, 2, 1}, "u64le");
  expectRoundTrip<uint64_t>(&S::writeUInt64BigEndian, &S::readUInt64BigEndian,
                            0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}, "u64be");
  expectRoundTrip<int64_t>(&S::writeInt64LittleEndian, &S::readInt64LittleEndian, INT64_MIN,
                           {0, 0, 0, 0, 0, 0, 0, 0x80}, "i64le");
  expectRoundTrip<int64_t>(&S::writeInt64BigEndian, &S::readInt64BigEndian, -2,
                           {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, "i64be");
}

TEST(StreamTest, EveryReaderWriterPairRoundTripsInBothByteOrders) {
  expectEveryPairToRoundTrip<AStream>();
  expectEveryPairToRoundTrip<CMemoryStream>();
}

TEST(StreamTest, SignedTwentyFourBitWriterKeepsSignBitAndLowBits) {
  CMemoryStream out(0u);
  // An in-range value first: 0x123456 has bits 31 and 23 clear and is stored unchanged as 56 34
  // 12.
  ASSERT_EQ(out.writeInt24LittleEndian(0x123456), StatusOk);
  // Values outside 24 bits: bit 31 becomes bit 23, bits 23..30 are dropped.
  ASSERT_EQ(out.writeInt24BigEndian(static_cast<int32_t>(0x80FF0001u)), StatusOk);
  // Bits 23 to 30 are all set here and bit 31 is clear. Dropping them leaves 00 00 01; if bit 23
  // leaked through, the stored value would read back as negative.
  ASSERT_EQ(out.writeInt24BigEndian(0x7F800001), StatusOk);
  EXPECT_EQ(contents(out),
            (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x01}));
}

TEST(StreamTest, ShortReadFailsWithoutTouchingValueOrPosition) {
  const uint8_t bytes[] = {1, 2, 3};
  CMemoryStream in(bytes, 3);
  uint32_t value = 77;
  // Three bytes are left and four are needed. A partly satisfiable read reports
  // StatusUnknownError, while StatusEndOfStream is reserved for a read that finds nothing left, as
  // further down.
  EXPECT_EQ(in.readUInt32LittleEndian(value), StatusUnknownError);
  EXPECT_EQ(value, 77u);
  unsigned long long position = 99;
  EXPECT_GE(in.getPosition(position), 0);
  EXPECT_EQ(position, 0u);
  uint64_t wide = 5;
  EXPECT_EQ(in.readUInt64BigEndian(wide), StatusUnknownError);
  EXPECT_EQ(wide, 5u);

  uint32_t u24 = 0;
  // Succeeds only because the two failed reads consumed nothing: all three bytes are still ahead.
  // It moves the position to the end for the checks that follow.
  ASSERT_EQ(in.readUInt24BigEndian(u24), StatusOk);
  EXPECT_EQ(u24, 0x010203u);
  uint8_t byte = 42;
  EXPECT_EQ(in.readUInt8(byte), StatusEndOfStream);
  EXPECT_EQ(byte, 42);
  float f = 1.5f;
  EXPECT_EQ(in.readFloatBigEndian(f), StatusEndOfStream);
  EXPECT_EQ(f, 1.5f);
}

TEST(StreamTest, EndOfStreamIsReportedOnlyByTheReadAfterTheLastByte) {
  const uint8_t bytes[] = {0xAB, 0xCD};
  CMemoryStream in(bytes, 2);
  uint16_t value = 0;
  ASSERT_EQ(in.readUInt16BigEndian(value), StatusOk);
  EXPECT_EQ(value, 0xABCD);
  // Starts as true so that the check below proves isEOF wrote false. Both bytes have been read and
  // the position equals the length, yet that alone does not count as end of stream.
  bool eof = true;
  EXPECT_GE(in.isEOF(eof), 0);
  EXPECT_FALSE(eof);
  uint8_t byte = 0;
  EXPECT_EQ(in.readUInt8(byte), StatusEndOfStream);
  EXPECT_GE(in.isEOF(eof), 0);
  EXPECT_TRUE(eof);
  // A successful seek back into the data clears the end-of-stream state that the failed read had
  // set.
  ASSERT_EQ(in.seek(AStream::SeekBegin, 1), StatusOk);
  EXPECT_GE(in.isEOF(eof), 0);
  EXPECT_FALSE(eof);
}

TEST(MemoryStreamTest, GrowsByDoublingAtLeastTo64AndAcceptsPartOfALargeWrite) {
  std::vector<uint8_t> data(200, 0x5A);
  unsigned written = 0;
  CMemoryStream empty(0u);
  ASSERT_EQ(empty.writeData(data.data(), 1, written), StatusOk);
  EXPECT_EQ(empty.getCapacity(), 64u);

  CMemoryStream stream(64u);
  // One write grows the buffer by a single doubling, from 64 to 128, and takes what then fits. The
  // status is still StatusOk with 72 of the 200 bytes left over, so a caller must compare written
  // with the size it asked for.
  ASSERT_EQ(stream.writeData(data.data(), 200, written), StatusOk);
  EXPECT_EQ(written, 128u);
  EXPECT_EQ(stream.getCapacity(), 128u);
  unsigned long long length = 0;
  EXPECT_GE(stream.getLength(length), 0);
  EXPECT_EQ(length, 128u);
}

TEST(MemoryStreamTest, FixedBufferRefusesAWriteThatDoesNotFitAndKeepsItsState) {
  uint8_t buffer[10] = {};
  CMemoryStream stream(buffer, 10);
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned written = 0;
  ASSERT_EQ(stream.writeData(data, 8, written), StatusOk);
  // 8 + 4 exceeds the 10 bytes available. Unlike the growing stream, a fixed buffer takes nothing
  // at all, not even the two bytes that would fit, and written is reset from 8 to 0.
  EXPECT_EQ(stream.writeData(data, 4, written), StatusWrongState);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream.writeUInt32BigEndian(0xFFFFFFFF), StatusWrongState);
  unsigned long long length = 0, position = 0;
  EXPECT_GE(stream.getLength(length), 0);
  EXPECT_GE(stream.getPosition(position), 0);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(position, 8u);
  EXPECT_EQ(buffer[8], 0);
  EXPECT_EQ(stream.reserve(100), StatusWrongState);

  // Overwriting inside the valid data leaves the length alone.
  ASSERT_EQ(stream.seek(AStream::SeekBegin, 2), StatusOk);
  ASSERT_EQ(stream.writeUInt16BigEndian(0xAABB), StatusOk);
  EXPECT_GE(stream.getLength(length), 0);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(buffer[2], 0xAA);
  EXPECT_EQ(buffer[3], 0xBB);
}

TEST(MemoryStreamTest, ReadOnlyViewRefusesWrites) {
  const uint8_t bytes[] = {1, 2};
  CMemoryStream view(bytes, 2);
  EXPECT_FALSE(view.canWrite());
  unsigned written = 0;
  EXPECT_EQ(view.writeData(bytes, 1, written), StatusWrongState);
  EXPECT_EQ(view.writeUInt8(1), StatusWrongState);
  // The refusal differs by path: the 16-bit writer reports StatusStreamNotWritable, whereas
  // writeData and writeUInt8 report StatusWrongState. Callers cannot test for one code alone.
  EXPECT_EQ(view.writeUInt16LittleEndian(1), StatusStreamNotWritable);
  // The null pointer is reported ahead of the read-only state, so arguments are checked first.
  EXPECT_EQ(view.writeData(nullptr, 1, written), StatusInvalidArgument);
  unsigned read = 0;
  uint8_t out[2];
  EXPECT_EQ(view.readData(out, 0, read), StatusInvalidArgument);
}

TEST(MemoryStreamTest, SeekAcceptsOnlyTargetsInsideTheData) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  CMemoryStream stream(bytes, 4);
  struct Case {
    AStream::ESeekType type;
    long long offset;
    TStatus status;
    unsigned long long position;  // after the seek, starting from 2
  };
  // Targets from 0 up to and including the length, 4, are accepted. The extreme offsets would
  // overflow a plain signed sum of start and offset, for example 2 plus the largest long long, and
  // must still be refused. An unknown seek type returns StatusOk and leaves the position at 2.
  const Case cases[] = {
      {AStream::SeekBegin, 0, StatusOk, 0},
      {AStream::SeekBegin, 4, StatusOk, 4},
      {AStream::SeekBegin, 5, StatusInvalidArgument, 2},
      {AStream::SeekBegin, -1, StatusInvalidArgument, 2},
      {AStream::SeekCurrent, 2, StatusOk, 4},
      {AStream::SeekCurrent, -2, StatusOk, 0},
      {AStream::SeekCurrent, -3, StatusInvalidArgument, 2},
      {AStream::SeekCurrent, std::numeric_limits<long long>::max(), StatusInvalidArgument, 2},
      {AStream::SeekEnd, 0, StatusOk, 4},
      {AStream::SeekEnd, 1, StatusInvalidArgument, 2},
      {AStream::SeekEnd, -4, StatusOk, 0},
      {AStream::SeekEnd, -5, StatusInvalidArgument, 2},
      {AStream::SeekEnd, std::numeric_limits<long long>::min(), StatusInvalidArgument, 2},
      {static_cast<AStream::ESeekType>(7), 1, StatusOk, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.offset);
    // Accepted seeks move the position, so each case is put back to 2 first; the SeekCurrent rows
    // and the refused ones depend on it.
    ASSERT_EQ(stream.seek(AStream::SeekBegin, 2), StatusOk);
    EXPECT_EQ(stream.seek(c.type, c.offset), c.status);
    unsigned long long position = 0;
    EXPECT_GE(stream.getPosition(position), 0);
    EXPECT_EQ(position, c.position);
  }
}

TEST(StreamTest, CopyToCopiesEverythingAndReportsTheEndThroughTheFailingRead) {
  std::vector<uint8_t> data(40000);
  // 7 is odd, so the pattern runs through all 256 byte values before repeating, and a lost or
  // misplaced piece shows up unless it is off by a multiple of 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // A const pointer makes a read-only view; a mutable one an empty writable stream.
  const uint8_t* bytes = data.data();
  CMemoryStream source(bytes, static_cast<unsigned>(data.size()));
  CMemoryStream target(0u);
  unsigned total = 0;
  // The unlimited copy ends at the read that finds no more data and returns that read's status.
  // StatusEndOfStream therefore comes with a complete copy here, and total confirms the 40000
  // bytes.
  EXPECT_EQ(source.copyTo(&target, total), StatusEndOfStream);
  EXPECT_EQ(total, data.size());
  EXPECT_EQ(contents(target), data);
  EXPECT_EQ(source.copyTo(nullptr, total), StatusInvalidArgument);

  ASSERT_EQ(source.seek(AStream::SeekBegin, 100), StatusOk);
  CMemoryStream part(0u);
  // The limit is reached with source data still left, so no read fails and the status is StatusOk.
  // Bytes 100 to 20099 are copied.
  EXPECT_EQ(source.copyTo(&part, 20000, total), StatusOk);
  EXPECT_EQ(total, 20000u);
  EXPECT_EQ(contents(part), std::vector<uint8_t>(data.begin() + 100, data.begin() + 20100));

  // A fixed target that fills up stops the copy with the write's status.
  uint8_t small[10];
  CMemoryStream full(small, 10);
  ASSERT_EQ(source.seek(AStream::SeekBegin, 0), StatusOk);
  EXPECT_EQ(source.copyTo(&full, 5, total), StatusOk);
  EXPECT_EQ(total, 5u);
  // Only 5 bytes of room remain and the fixed target refuses the larger write whole. total counts
  // this call alone, so it drops from 5 to 0.
  EXPECT_EQ(source.copyTo(&full, 50, total), StatusWrongState);
  EXPECT_EQ(total, 0u);
}

}  // namespace
}  // namespace zq
