// Candidate dumps: the file layout, the packed candidate, reading every format plain and
// enciphered, bounded reads of damaged data, validation, exposure levels and the statistics.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_encryptionAESv1.h"
#include "zq/algorithmics/zq_pCOGDumpV4.h"
#include "zq/algorithmics/zq_parameterSet.h"
#include "zq_test_keys.h"

namespace zq {
namespace algorithmics {
namespace {

using test::hexOf;
using test::TBytes;

// Builds candidate dumps in memory, turns them into bytes and reads them back, comparing the
// bytes, the loaded fields and the return codes. Most tests go through a fixture that exports to
// one file in a temporary directory; others feed changed or hand-built bytes straight to readDump.
// Validation, exposure levels and statistics work on frames in memory and need no file. Tests that
// encipher create a CTestKeys first, and some then point the static key file path at a missing
// file, so the order of steps within them matters.
ZQDataCOG cog(uint32_t llt, uint32_t posX, int32_t posY, int32_t cogSP, uint32_t intensity) {
  ZQDataCOG c;
  c.llt = llt;
  c.posX = posX;
  c.posY = posY;
  c.cogSP = cogSP;
  c.intensity = intensity;
  return c;
}

// Gives each frame its own exposure time and nearly every field a different value, so that swapped
// fields show up in the layout test. The region, 640 x 480 at (16, 32), fits the default 1920 x
// 1200 image, which the validation tests rely on.
COGFrame frame(uint32_t index, std::vector<ZQDataCOG> cogs = {}) {
  COGFrame f;
  f.profileIndex = index;
  f.exposureTime = 100 + index;
  f.gain = 3;
  f.roiWidth = 640;
  f.roiHeight = 480;
  f.roiX = 16;
  f.roiY = 32;
  f.cogs = std::move(cogs);
  return f;
}

// Writes the lowest byte first whatever the host's byte order: 320 is 0x140 and becomes 40 01 00
// 00.
void putU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

class CogDumpTest : public ::testing::Test {
 protected:
  // Each export replaces the same dump.pcog, and tests may load that path afterwards, so it always
  // holds the latest export. The check is an EXPECT because an ASSERT can't be used in a function
  // that returns a value.
  std::string exported(PCOGDumpV4& dump, bool encrypt = false) {
    const std::string path = mDir.path() + "/dump.pcog";
    EXPECT_EQ(dump.exportpCOGs(path, encrypt), 0);
    return test::readFile(path);
  }
  PCOGDumpV4 sample() {
    PCOGDumpV4 dump;
    dump.lss = true;
    dump.liveVerticalFlip = true;
    dump.profileHorizontalFlip = true;
    dump.imgWidth = 2048;
    dump.imgHeight = 1088;
    dump.apiVersion = "6.0.13.15";
    // The explicit length is needed because the text starts with a zero byte, which would
    // otherwise end it at once.
    dump.filterInfo = std::string("\0\1\1filter", 9);
    // Two, no and one candidates, so that the frames differ in size and an empty one lies between
    // filled ones.
    dump.frames = {frame(0, {cog(3, 5, 7, 120, 900), cog(4, 9, -3, -40, 65535)}), frame(1),
                   frame(2, {cog(255, 4095, 2047, 32767, 1)})};
    return dump;
  }
  test::CTempDir mDir;
};

TEST_F(CogDumpTest, EmptyDumpAndEmptyFrameLayout) {
  PCOGDumpV4 dump;
  // 26 bytes: the version, six one-byte flags, width 1920 (0x780), height 1200 (0x4b0), and the
  // lengths of the API version and filter texts. There is no frame count; frames simply follow
  // until the data ends.
  EXPECT_EQ(hexOf(test::bytesOf(exported(dump))),
            "04000000"
            "000000000000"
            "80070000"
            "b0040000"
            "00000000"
            "00000000");
  dump.frames.push_back(frame(7));
  const std::string bytes = exported(dump);
  ASSERT_EQ(bytes.size(), 26u + 32u);
  // Eight 32-bit fields: index 7, exposure 107 (0x6b), gain 3, width 640, height 480, origin 16
  // and 32, and last the size of the candidates in bytes, not their number.
  EXPECT_EQ(hexOf(test::bytesOf(bytes.substr(26))),
            "07000000"
            "6b000000"
            "03000000"
            "80020000"
            "e0010000"
            "10000000"
            "20000000"
            "00000000");
}

TEST_F(CogDumpTest, CandidatePackingAndItsLimitsRoundTrip) {
  PCOGDumpV4 dump;
  TBytes packed;
  dump.encodeCOGBack(packed, cog(42, 100, -1, -16, 1000));
  // Read as a little-endian word this is 0x03e8fff02fffa064. From the low end: column 0x064 = 100,
  // low half of the thickness a, row fff = -1, high half of the thickness 2, centre fff0 = -16,
  // intensity 03e8 = 1000. The thickness 0x2a = 42 is split around the row.
  EXPECT_EQ(hexOf(packed), "64a0ff2ff0ffe803");
  // Covers the ends of each range: 8-bit thickness, 12-bit column, signed 12-bit row, signed
  // 16-bit centre and 16-bit intensity. Thickness 16 has bits in the high half alone and 15 in the
  // low half alone, so a mix-up of the two halves would show.
  const ZQDataCOG limits[] = {cog(42, 100, -1, -16, 1000), cog(255, 0, -2048, -32768, 0),
                              cog(1, 4095, 2047, 32767, 65535), cog(16, 1, 0, 0, 1),
                              cog(15, 2, -2048, 32767, 2)};
  for (const ZQDataCOG& c : limits) {
    packed.clear();
    dump.encodeCOGBack(packed, c);
    uint64_t word = 0;
    // Starts at the last byte, because the first one is the lowest of the word.
    for (int i = 7; i >= 0; --i) word = word << 8 | packed[static_cast<size_t>(i)];
    const std::vector<ZQDataCOG> back = dump.decodeFrame({word});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], c) << hexOf(packed);
  }
  // A column beyond 12 bits keeps its low bits and leaves the thickness alone.
  packed.clear();
  // 4103 is 0x1007. Bit 12 is the lowest thickness bit, so without a mask the thickness would read
  // back as 1.
  dump.encodeCOGBack(packed, cog(0, 4096 + 7, 0, 0, 0));
  EXPECT_EQ(hexOf(packed), "0700000000000000");
}

TEST_F(CogDumpTest, DumpRoundTripsPlainAndEnciphered) {
  test::CTestKeys keys;
  PCOGDumpV4 dump = sample();
  // Written out of order, read back sorted by column, row, thickness and intensity.
  dump.frames[1].cogs = {cog(2, 9, 1, 0, 5), cog(2, 3, 8, 0, 5), cog(1, 3, -8, 0, 9),
                         cog(2, 3, 8, 0, 4), cog(1, 3, 8, 0, 5)};
  for (bool encrypt : {false, true}) {
    const std::string bytes = exported(dump, encrypt);
    // The first byte tells the two kinds apart: 04 begins the plain format's version number, 00 a
    // container.
    EXPECT_EQ(hexOf(test::bytesOf(bytes.substr(0, 3))), encrypt ? "000102" : "040000");
    PCOGDumpV4 read;
    ASSERT_EQ(read.loadpCOGs(mDir.path() + "/dump.pcog"), 0) << encrypt;
    EXPECT_EQ(read.filterInfo, dump.filterInfo);
    // Rows compare as signed numbers, so -8 comes before 8. At column 3 and row 8 the thickness
    // decides first, then the intensity, which puts 4 before 5.
    const std::vector<ZQDataCOG> sorted = {cog(1, 3, -8, 0, 9), cog(1, 3, 8, 0, 5),
                                           cog(2, 3, 8, 0, 4), cog(2, 3, 8, 0, 5),
                                           cog(2, 9, 1, 0, 5)};
    EXPECT_EQ(read.frames.at(1).cogs, sorted);
    // Puts the unsorted order back, so that the comparison below covers all the rest of the dump.
    read.frames[1].cogs = dump.frames[1].cogs;
    EXPECT_TRUE(read == dump) << encrypt;
  }
  // Equality leaves the filter information out.
  PCOGDumpV4 other = dump;
  other.filterInfo = "else";
  EXPECT_TRUE(other == dump);
  other.frames[2].cogs[0].cogSP = 0;
  EXPECT_FALSE(other == dump);
}

TEST_F(CogDumpTest, DamagedDataIsRefusedWithinItsBounds) {
  test::CTestKeys keys;
  PCOGDumpV4 dump = sample();
  const std::string plain = exported(dump);
  // Every cut short of a frame's end is too short; at a frame's end the frames so far load.
  const size_t header = 26 + dump.apiVersion.size() + dump.filterInfo.size();
  // Holds the end of the header, then the end of each frame. Here these are 44, 92, 124 and 164:
  // each frame adds 32 bytes and 8 for each candidate.
  std::vector<size_t> ends = {header};
  for (const COGFrame& f : dump.frames) ends.push_back(ends.back() + 32 + 8 * f.cogs.size());
  ASSERT_EQ(ends.back(), plain.size());
  for (size_t length = 0; length < plain.size(); ++length) {
    PCOGDumpV4 read;
    const int code = read.readDump(plain.substr(0, length));
    // Counts the frames that lie wholly within the cut. At length 100 that is one, as 92 fits and
    // 124 doesn't; the second frame has failed but stays in the list, so two are expected.
    size_t complete = 0;
    while (complete + 1 < ends.size() && ends[complete + 1] <= length) ++complete;
    const bool atEnd = std::find(ends.begin(), ends.end(), length) != ends.end();
    ASSERT_EQ(code, atEnd ? 0 : eAlgTooShort) << length;
    if (length > header) {
      // The failing frame stays, without candidates.
      EXPECT_EQ(read.frames.size(), complete + (atEnd ? 0 : 1)) << length;
      if (!atEnd) {
        EXPECT_TRUE(read.frames.back().cogs.empty()) << length;
      }
    }
  }
  std::string odd = plain;
  // 40 bytes of the third frame still follow, so 9 would fit in the data. The refusal therefore
  // comes from the count not being whole candidates.
  odd[ends[1] + 28] = 9;  // the second frame's byte count: no multiple of 8
  PCOGDumpV4 read;
  EXPECT_EQ(read.readDump(odd), eAlgTooShort);
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_EQ(read.frames[0].cogs.size(), 2u);
  // The fields ahead of the bad count were already read and are kept.
  EXPECT_EQ(read.frames[1].roiY, 32u);

  const std::string container = exported(dump, true);
  struct SCase {
    const char* what;
    std::string data;
    int code;
  };
  std::string flipped = container, retyped = container;
  // The byte lies in the cipher text, so the container's digest catches it; readDump reports that
  // as a general error and not as a checksum mismatch.
  flipped[container.size() - 5] ^= 0x10;
  // Dumps are enciphered under key type 2, as the round trip shows.
  retyped[2] = 1;
  const SCase cases[] = {
      {"2 bytes", "\x04\x00", eAlgTooShort},
      {"3 bytes", std::string("\x04\0\0", 3), eAlgTooShort},
      {"version 5", std::string("\x05\0\0\0", 4) + plain.substr(4), eAlgTypeMismatch},
      {"version 0", std::string("\0\0\0\0", 4) + plain.substr(4), eAlgTypeMismatch},
      {"flipped container byte", flipped, eAlgGeneralError},
      {"key-type byte changed", retyped, eAlgTypeMismatch},
      {"container cut short", container.substr(0, 60), eAlgTooShort},
  };
  for (const SCase& c : cases) {
    PCOGDumpV4 target;
    // These refusals come before the frames are replaced, so the frame already held must survive.
    // Damage found later, inside the frames, does discard the old ones.
    target.frames.push_back(frame(9));
    EXPECT_EQ(target.readDump(c.data), c.code) << c.what;
    EXPECT_EQ(target.frames.size(), 1u) << c.what;
  }
  // Must come last, because the cases above need the keys. The container is intact here; what
  // fails is finding a key for it.
  ZQKeys::setKeyFilePath(mDir.path() + "/missing.json");
  EXPECT_EQ(PCOGDumpV4().readDump(container), eAlgNotSupported);
}

TEST_F(CogDumpTest, OlderFormatsLoadAndExportAsFormat4) {
  // Version 1: one region, three exposure times, four frames.
  std::string v1;
  // In order: version, region width and height, its origin, the number of exposure times, and the
  // times themselves. The frames then hold nothing but a byte count and their candidates.
  for (uint32_t value : {1u, 320u, 200u, 8u, 4u, 3u, 10u, 20u, 30u}) putU32(v1, value);
  TBytes packed;
  PCOGDumpV4().encodeCOGBack(packed, cog(2, 1, 1, 16, 7));
  for (int i = 0; i < 4; ++i) {
    putU32(v1, i == 2 ? 8 : 0);
    if (i == 2) v1.append(packed.begin(), packed.end());
  }
  const std::string path = mDir.path() + "/v1.pcog";
  test::writeFile(path, v1);
  PCOGDumpV4 dump;
  // This format has no image size, so loading must put the default back and not keep the old
  // value.
  dump.imgWidth = 5;
  ASSERT_EQ(dump.loadpCOGs(path), 0);
  EXPECT_EQ(dump.getVersion(), 1u);
  EXPECT_EQ(dump.imgWidth, 1920u);
  EXPECT_EQ(dump.imgHeight, 1200u);
  ASSERT_EQ(dump.frames.size(), 4u);
  // Three times serve four frames by going round: frame 3 takes time 3 % 3 = 0, which is 10.
  const uint32_t exposures[] = {10, 20, 30, 10};
  for (uint32_t i = 0; i < 4; ++i) {
    const COGFrame& f = dump.frames[i];
    EXPECT_EQ(f.profileIndex, i);
    EXPECT_EQ(f.exposureTime, exposures[i]);
    EXPECT_EQ(f.gain, 0u);
    EXPECT_EQ(f.roiWidth, 320u);
    EXPECT_EQ(f.roiHeight, 200u);
    EXPECT_EQ(f.roiX, 8u);
    EXPECT_EQ(f.roiY, 4u);
  }
  EXPECT_EQ(dump.frames[2].cogs, std::vector<ZQDataCOG>{cog(2, 1, 1, 16, 7)});
  // The version held is still 1 at this point; it becomes 4 with the export below.
  EXPECT_EQ(dump.serialize().at(0), 4) << "the format-4 layout carries 4";
  const std::string again = exported(dump);
  EXPECT_EQ(dump.getVersion(), 4u);
  PCOGDumpV4 reread;
  ASSERT_EQ(reread.readDump(again), 0);
  EXPECT_TRUE(reread == dump);

  // Version 2 carries the image size; no exposure times with frames behind them is refused.
  std::string v2;
  for (uint32_t value : {2u, 10u, 10u, 0u, 0u, 640u, 480u, 1u, 55u}) putU32(v2, value);
  putU32(v2, 0);
  ASSERT_EQ(dump.loadpCOGs(test::writeFile(path, v2)), 0);
  EXPECT_EQ(dump.imgWidth, 640u);
  EXPECT_EQ(dump.frames.at(0).exposureTime, 55u);
  std::string none;
  for (uint32_t value : {1u, 10u, 10u, 0u, 0u, 0u}) putU32(none, value);
  EXPECT_EQ(PCOGDumpV4().readDump(none), 0);
  // Four zero bytes make an empty frame. With no exposure times there is none to give it, so the
  // data is refused.
  putU32(none, 0);
  EXPECT_EQ(PCOGDumpV4().readDump(none), eAlgTooShort);
  std::string many;
  // 0x40000000 times of 4 bytes each are 2^32 bytes, which is 0 in 32-bit arithmetic. The size
  // check must not wrap, or a single value would pass for all of them.
  for (uint32_t value : {1u, 10u, 10u, 0u, 0u, 0x40000000u, 1u}) putU32(many, value);
  EXPECT_EQ(PCOGDumpV4().readDump(many), eAlgTooShort);

  // Version 3 has no flips: those held stay.
  std::string v3;
  putU32(v3, 3);
  v3 += std::string("\1\0", 2);
  for (uint32_t value : {800u, 600u, 0u, 0u}) putU32(v3, value);
  PCOGDumpV4 flipped;
  // Set beforehand to show that loading leaves them as they were, while lss and vss come from the
  // two flag bytes.
  flipped.liveHorizontalFlip = flipped.profileVerticalFlip = true;
  ASSERT_EQ(flipped.readDump(v3), 0);
  EXPECT_TRUE(flipped.lss && flipped.liveHorizontalFlip && flipped.profileVerticalFlip);
  EXPECT_FALSE(flipped.vss || flipped.liveVerticalFlip || flipped.profileHorizontalFlip);
  EXPECT_EQ(flipped.imgWidth, 800u);
}

TEST_F(CogDumpTest, Version1ContainerDropsItsClosingTag) {
  test::CTestKeys keys;
  PCOGDumpV4 dump = sample();
  std::vector<uint8_t> payload = dump.serialize();
  const std::string tag = "</KorvaneAlgorithmics>";
  // If the tag stayed, its 22 bytes would be taken for the start of another frame, whose head
  // needs 32, and the load would end as too short.
  payload.insert(payload.end(), tag.begin(), tag.end());
  ZQEncryptionAESv1 writer(true, 2);
  writer.setKey(keys.key(2));
  std::vector<uint8_t> container;
  ASSERT_EQ(writer.encryptData(static_cast<uint32_t>(payload.size()), payload.data(), container),
            0);
  PCOGDumpV4 read;
  ASSERT_EQ(read.readDump(std::string(container.begin(), container.end())), 0);
  EXPECT_TRUE(read == dump);
}

TEST_F(CogDumpTest, ExportFailuresAreReported) {
  PCOGDumpV4 dump = sample();
  // A file that can't be opened for writing gives the same code as one that can't be read.
  EXPECT_EQ(dump.exportpCOGs(mDir.path() + "/no/such/dir/dump.pcog", false), eAlgReadingFileFailed);
  ZQKeys::setKeyFilePath(mDir.path() + "/missing.json");
  const std::string path = test::writeFile(mDir.path() + "/old.pcog", "old");
  EXPECT_EQ(dump.exportpCOGs(path, true), eAlgNotSupported);
  // The old content survives, so enciphering has to succeed before the file is opened and emptied.
  EXPECT_EQ(test::readFile(path), "old");
  ZQKeys::setKeyFilePath(std::string());
  EXPECT_EQ(PCOGDumpV4().loadpCOGs(mDir.path() + "/absent.pcog"), eAlgReadingFileFailed);
}

TEST(CogDumpValidationTest, FirstFindingOfTheFramesInOrder) {
  struct SCase {
    const char* what;
    ZQDataCOG candidate;
    bool lss, vss, flip;
    std::string text;
    int value;
  };
  // Region 640 x 480 at (16, 32) in a 1920 x 1200 image; the finding sits in frame 2.
  const SCase cases[] = {
      {"empty candidate", cog(0, 9999, -5, 0, 0), false, false, false, "Success", 0},
      {"thickness without intensity", cog(3, 1, 1, 0, 0), false, false, false,
       "FrameIdx:2 ZeroIntensityWarn", 7},
      {"last column", cog(1, 639, 0, 0, 1), false, false, false, "Success", 0},
      {"column past the region", cog(1, 640, 0, 0, 1), false, false, false,
       "FrameIdx:2 PosXROIWarn", 2},
      {"column doubled past the region", cog(1, 320, 0, 0, 1), true, false, false,
       "FrameIdx:2 PosXROIWarn", 2},
      {"flipped window", cog(1, 0, 0, 0, 1), false, false, true, "FrameIdx:2 PosXROIWarn", 2},
      {"row before the region", cog(1, 0, -1, 0, 1), false, false, false, "FrameIdx:2 PosYROIWarn",
       3},
      {"row doubled past the region", cog(1, 0, 240, 0, 1), false, true, false,
       "FrameIdx:2 PosYROIWarn", 3},
      {"segment ends at the last row", cog(2, 0, 478, 0, 1), false, false, false, "Success", 0},
      {"segment past the last row", cog(3, 0, 478, 0, 1), false, false, false,
       "FrameIdx:2 PosYLLTROIWarn", 4},
      {"centre 0 unchecked", cog(1, 0, 5, 0, 1), false, false, false, "Success", 0},
      {"centre truncated below the row", cog(1, 0, 1, 15, 1), false, false, false,
       "FrameIdx:2 CogPosYWarn", 5},
      {"centre on the segment's end", cog(2, 0, 1, 48, 1), false, false, false, "Success", 0},
      {"centre past the segment", cog(2, 0, 1, 64, 1), false, false, false,
       "FrameIdx:2 CogPosYWarn", 5},
  };
  for (const SCase& c : cases) {
    PCOGDumpV4 dump;
    dump.lss = c.lss;
    dump.vss = c.vss;
    dump.profileHorizontalFlip = c.flip;
    // Two frames without findings come first, so the text must name frame 2.
    dump.frames = {frame(0), frame(1), frame(2, {c.candidate})};
    const auto result = dump.validate();
    EXPECT_EQ(result.first, c.text) << c.what;
    EXPECT_EQ(result.second, c.value) << c.what;
  }
  PCOGDumpV4 dump;
  EXPECT_EQ(dump.validate(), std::make_pair(std::string("Success"), PCOGDumpV4::eSuccess));
  dump.frames = {frame(0)};
  // The origin 16 plus this width is 2^32, which is 0 in 32 bits.
  dump.frames[0].roiWidth = 0xFFFFFFF0u;  // fits only by wrapping around
  EXPECT_EQ(dump.validate().second, PCOGDumpV4::eROIImgSizeWarn);
  dump.frames[0] = frame(0);
  // 1281 + 640 = 1921, one column past the image; 1280 would just fit.
  dump.frames[0].roiX = 1920 - 640 + 1;
  EXPECT_EQ(dump.validate().first, "FrameIdx:0 ROIImgSizeWarn");
  EXPECT_EQ(PCOGDumpV4::eValRetToString(6), "ZeroLLTWarn");
  EXPECT_EQ(PCOGDumpV4::eValRetToString(8), "No Validation Code");
  EXPECT_EQ(PCOGDumpV4::eValRetToString(-1), "No Validation Code");
}

TEST(CogDumpExposureTest, LevelsRepeatWithTheirPeriod) {
  const struct {
    std::vector<uint32_t> times, levels;
    int code;
  } cases[] = {
      {{}, {}, 0},
      {{100, 200, 100, 200, 100}, {100, 200}, 0},
      {{100, 200, 300, 200}, {100, 200, 300}, eAlgNotFound},
      {{100, 100, 200}, {100}, eAlgNotFound},
      {{50}, {50}, 0},
  };
  // The levels end before the first time already seen, and later frames must then repeat them in
  // order. For 100, 200, 300, 200 there are three levels, and frame 3 should be 100 again, so no
  // period is found; the levels are returned all the same. A last round that is cut short is
  // accepted.
  for (const auto& c : cases) {
    PCOGDumpV4 dump;
    for (uint32_t time : c.times) {
      dump.frames.push_back(frame(0));
      dump.frames.back().exposureTime = time;
    }
    const auto result = dump.getExposureLevels();
    EXPECT_EQ(result.first, c.levels);
    EXPECT_EQ(result.second, c.code);
  }
}

TEST(CogDumpStatisticsTest, PrintAndCleaning) {
  PCOGDumpV4 dump;
  std::ostringstream empty;
  dump.print(empty);
  // With no candidates the starting values of the search are printed as they are: each minimum at
  // its type's largest value and each maximum at its smallest. The centre in rows is a sixteenth
  // of the raw one.
  EXPECT_EQ(
      empty.str(),
      "\ndump version: 4\napi version:  \nLSS: 0   VSS: 0   imgWidth: 1920   imgHeight: 1200\n"
      "liveHorizontalFlip: 0   liveVerticalFlip: 0\n"
      "ProfileHorizontalFlip: 0   profileVerticalFlip: 0\n"
      "numFrames: 0  numCogs: 0\n"
      "Min/max values: RoiX: 4294967295/0  RoiY: 4294967295/0  RoiWidth: 4294967295/0  "
      "RoiHeight: 4294967295/0\n"
      "Min/max values: posX: 4294967295/0  posY: 2147483647/-2147483648  cogSP: "
      "2147483647/-2147483648 (cog: 134217727/-134217728)  int: 4294967295/0  llt: "
      "4294967295/0\n");
  dump.vss = true;
  dump.apiVersion = "v";
  // The two candidates of thickness 0 count in numCogs but not in the ranges, so posX starts at 5
  // and not 1. Division by 16 cuts towards zero: -40 gives -2 and 130 gives 8.
  dump.frames = {frame(0, {cog(3, 5, -7, -40, 900), cog(0, 1, 0, 0, 0), cog(0, 2, 0, 0, 5)}),
                 frame(1, {cog(9, 700, 7, 130, 20)})};
  dump.frames[1].roiX = 2;
  std::ostringstream out;
  dump.print(out);
  EXPECT_NE(out.str().find("LSS: 0   VSS: 1"), std::string::npos);
  EXPECT_NE(out.str().find("numFrames: 2  numCogs: 4\n"
                           "Min/max values: RoiX: 2/16  RoiY: 32/32  RoiWidth: 640/640  "
                           "RoiHeight: 480/480\n"
                           "Min/max values: posX: 5/700  posY: -7/7  cogSP: -40/130 (cog: -2/8)  "
                           "int: 20/900  llt: 3/9\n"),
            std::string::npos)
      << out.str();
  // Thickness 0 alone isn't enough for removal: the candidate with intensity 5 stays.
  dump.removeEmptyCogs();
  EXPECT_EQ(dump.frames[0].cogs,
            (std::vector<ZQDataCOG>{cog(3, 5, -7, -40, 900), cog(0, 2, 0, 0, 5)}));
}

TEST(CogDumpFilterInfoTest, DecipheredParameterSetAndPrefilterExtracts) {
  PCOGDumpV4 dump;
  // A failure comes back as text in place of the result, with the code in it, so callers can't
  // tell it by a return code. The prefilter call adds no extracts to it.
  EXPECT_EQ(dump.getDecryptedFilterInfo(), "Decryption Error:-11008\n");
  EXPECT_EQ(dump.getPreFilterInfo(), "Decryption Error:-11008\n");
  test::CTestKeys keys;
  ParameterSet set;
  for (const char* tag : {"UsePrefilter", "PrefilterMaxLLT", "PrefilterMinIntensity"}) {
    set.parameters.push_back(
        ParameterProperty(tag, ParameterProperty::eInt32, "7", "", "", "", "", 0, {}, true, true));
  }
  dump.filterInfo = set.getParameterSetAsXML(true);
  const std::string plain = dump.getDecryptedFilterInfo();
  EXPECT_NE(plain.find("<PrefilterMaxLLT>7</PrefilterMaxLLT>"), std::string::npos) << plain;
  // The extracts are appended to the full text in a fixed order, with the intensity before the
  // thickness, although the set was filled the other way round.
  EXPECT_EQ(dump.getPreFilterInfo(), plain +
                                         "<UsePrefilter>7</UsePrefilter>\n"
                                         "<PrefilterMinIntensity>7</PrefilterMinIntensity>\n"
                                         "<PrefilterMaxLLT>7</PrefilterMaxLLT>\n");
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
