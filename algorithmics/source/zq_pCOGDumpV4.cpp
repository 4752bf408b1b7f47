/*
 * Reads, writes, checks and summarises candidate dumps, held in memory as image-wide settings plus
 * a list of frames with their own region, exposure time and candidates. Loading goes from the file
 * to readDump, which unwraps an encrypted container if there is one and picks a loader by the
 * leading version word. The loader walks the bytes with a bounds-checked cursor, and decodeFrame
 * unpacks the 64-bit candidates. Export runs the other way through serialize and writes format 4
 * whatever was loaded, so serialize and loadV3V4 must keep the same field order. The remaining
 * methods work on the loaded frames and do no file access.
 */
#include "zq/algorithmics/zq_pCOGDumpV4.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_decryptionManager.h"
#include "zq/algorithmics/zq_encryptionManager.h"
#include "zq/algorithmics/zq_xmlKeys.h"

namespace zq {
namespace algorithmics {

namespace {

// Only the length is used: readDump cuts that many bytes off the end of a version-1 payload.
const std::string sV1PayloadEnd = "</KorvaneAlgorithmics>";

// Little-endian reads that never pass the end of the data.
class CDumpCursor {
 public:
  CDumpCursor(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  // mAt never exceeds mSize, so this cannot wrap. The checks compare against what is left instead
  // of computing mAt plus a length, which could overflow for a huge length.
  size_t remaining() const { return mSize - mAt; }
  bool u32(uint32_t& value) {
    if (remaining() < 4) return false;
    // Each byte is widened before the shift; a plain uint8_t would become a signed int, and a top
    // byte of 0x80 or more would be shifted into its sign bit.
    value = static_cast<uint32_t>(mData[mAt]) | static_cast<uint32_t>(mData[mAt + 1]) << 8 |
            static_cast<uint32_t>(mData[mAt + 2]) << 16 |
            static_cast<uint32_t>(mData[mAt + 3]) << 24;
    mAt += 4;
    return true;
  }
  bool flag(bool& value) {
    if (remaining() < 1) return false;
    value = mData[mAt++] != 0;
    return true;
  }
  // Reads a 32-bit byte count and then that many bytes. If the bytes are missing, value stays as
  // it was, but the count has already been consumed, so the cursor is of no further use.
  bool text(std::string& value) {
    uint32_t length = 0;
    if (!u32(length) || remaining() < length) return false;
    value.assign(reinterpret_cast<const char*>(mData + mAt), length);
    mAt += length;
    return true;
  }
  // L bytes of packed candidates (a multiple of 8).
  int packed(std::vector<uint64_t>& words) {
    uint32_t length = 0;
    if (!u32(length)) return eAlgTooShort;
    if (length % 8 != 0 || remaining() < length) return eAlgTooShort;
    // The caller reuses one vector for all frames, so resizing also drops the words of a longer
    // previous frame. A length of 0 is valid and gives an empty list.
    words.resize(length / 8);
    for (uint64_t& word : words) {
      word = 0;
      // Runs from the highest byte down, so the first byte in the data ends up as the lowest byte
      // of the word.
      for (int i = 7; i >= 0; --i) word = word << 8 | mData[mAt + static_cast<size_t>(i)];
      mAt += 8;
    }
    return eAlgSuccess;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mAt = 0;
};

void putU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An n-bit two's-complement field: the low n-1 bits of the value and its sign on top.
uint32_t signedField(int32_t value, int bits) {
  // With 12 bits, -1 keeps 0x7FF and gets 0x800 on top, giving 0xFFF. A value too large for the
  // field loses its high bits but not its sign: 2050 becomes 2 and does not turn negative.
  const uint32_t low = static_cast<uint32_t>(value) & ((1u << (bits - 1)) - 1);
  return value < 0 ? low | 1u << (bits - 1) : low;
}

// Reverses signedField by flipping the sign bit and subtracting its weight. With 12 bits, 0xFFF
// becomes 0x7FF, and minus 0x800 that is -1; 5 becomes 0x805 and then 5 again. Bits above the
// field must be zero, which decodeFrame ensures by masking.
int32_t signExtend(uint32_t field, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  return static_cast<int32_t>((field ^ sign) - sign);
}

}  // namespace

PCOGDumpV4::PCOGDumpV4() { clear(); }

// These defaults matter for the older formats: version 1 stores no image size and version 3 no
// flips, so their loaders leave what is set here.
void PCOGDumpV4::clear() {
  lss = vss = false;
  liveHorizontalFlip = liveVerticalFlip = false;
  profileHorizontalFlip = profileVerticalFlip = false;
  imgWidth = 1920;
  imgHeight = 1200;
  apiVersion.clear();
  filterInfo.clear();
  frames.clear();
}

// Packs a candidate into two 32-bit words, the low one first, which decodeFrame sees as one 64-bit
// word. The thickness llt is split into two nibbles: 0x25 puts 5 into bits 12 to 15 and 2 into
// bits 28 to 31. Only the low 8 bits of llt and the low 16 of intensity survive.
void PCOGDumpV4::encodeCOGBack(std::vector<uint8_t>& out, const ZQDataCOG& cog) const {
  // posX is masked to its 12 bits, so that a column out of range cannot spill into llt.
  const uint32_t word0 = (cog.posX & 0xFFF) | (cog.llt & 0xF) << 12 |
                         signedField(cog.posY, 12) << 16 | (cog.llt >> 4 & 0xF) << 28;
  const uint32_t word1 = signedField(cog.cogSP, 16) | (cog.intensity & 0xFFFF) << 16;
  putU32(out, word0);
  putU32(out, word1);
}

// Length first and no terminator, as CDumpCursor::text expects, so the text may contain zero
// bytes.
void PCOGDumpV4::encodeStringBack(std::vector<uint8_t>& out, const std::string& text) const {
  putU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Undoes encodeCOGBack field by field; a change to the bit layout has to be made in both.
std::vector<ZQDataCOG> PCOGDumpV4::decodeFrame(const std::vector<uint64_t>& packed) const {
  std::vector<ZQDataCOG> cogs;
  cogs.reserve(packed.size());
  for (uint64_t word : packed) {
    ZQDataCOG cog;
    cog.posX = static_cast<uint32_t>(word & 0xFFF);
    cog.llt = static_cast<uint32_t>((word >> 12 & 0xF) | (word >> 28 & 0xF) << 4);
    cog.posY = signExtend(static_cast<uint32_t>(word >> 16 & 0xFFF), 12);
    cog.cogSP = signExtend(static_cast<uint32_t>(word >> 32 & 0xFFFF), 16);
    cog.intensity = static_cast<uint32_t>(word >> 48 & 0xFFFF);
    cogs.push_back(cog);
  }
  // Stable: a sorted list decodes to itself, ties in every key included.
  std::stable_sort(cogs.begin(), cogs.end());
  return cogs;
}

std::vector<uint8_t> PCOGDumpV4::serialize() const {
  // The 26 bytes are the version (4), six flags (6), the image size (8) and two string lengths
  // (8). A frame adds seven values and a byte count, 32 bytes, plus 8 per candidate. With empty
  // strings and one frame of 3 candidates that is 26 + 32 + 24 = 82.
  size_t size = 26 + apiVersion.size() + filterInfo.size();
  for (const COGFrame& frame : frames) size += 32 + 8 * frame.cogs.size();
  std::vector<uint8_t> out;
  out.reserve(size);
  putU32(out, 4);  // the layout below is format 4 whatever was read
  for (bool flag : {lss, vss, liveHorizontalFlip, liveVerticalFlip, profileHorizontalFlip,
                    profileVerticalFlip}) {
    out.push_back(flag ? 1 : 0);
  }
  putU32(out, imgWidth);
  putU32(out, imgHeight);
  encodeStringBack(out, apiVersion);
  encodeStringBack(out, filterInfo);
  for (const COGFrame& frame : frames) {
    for (uint32_t value : {frame.profileIndex, frame.exposureTime, frame.gain, frame.roiWidth,
                           frame.roiHeight, frame.roiX, frame.roiY}) {
      putU32(out, value);
    }
    // The count is in bytes, not candidates, and there is no frame count anywhere: a reader goes
    // on until the data ends.
    putU32(out, static_cast<uint32_t>(8 * frame.cogs.size()));
    for (const ZQDataCOG& cog : frame.cogs) encodeCOGBack(out, cog);
  }
  return out;
}

int PCOGDumpV4::exportpCOGs(const std::string& path, bool encrypt) {
  // serialize writes format 4, so the object reports that version from here on, even if it was
  // loaded from an older dump.
  mVersion = 4;
  std::vector<uint8_t> bytes;
  try {
    bytes = serialize();
    if (encrypt) {
      ZQEncryptionManager writer(ZQEncryptionManager::eV2);
      writer.appType(ZQAppKeyTypes::eClarivoDump);
      std::vector<uint8_t> container;
      const int code = writer.encryptData(bytes, container);
      if (code != eAlgSuccess) return code;
      bytes.swap(container);
    }
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return eAlgReadingFileFailed;
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write error such as a full disk may show only now. The stream
  // has to be tested after this, not before.
  file.close();
  return file ? eAlgSuccess : eAlgReadingFileFailed;
}

// Clears first, so a file that cannot be opened leaves an empty dump and not the previous one. A
// failure further on can leave the frames read up to that point.
int PCOGDumpV4::loadpCOGs(const std::string& path) {
  clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return eAlgReadingFileFailed;
  std::string data;
  try {
    data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
  if (file.bad()) return eAlgReadingFileFailed;
  return readDump(data);
}

// Does not clear anything itself: the loaders append to frames, so the object must be empty on
// entry, as loadpCOGs makes it.
int PCOGDumpV4::readDump(const std::string& data) {
  if (data.size() < 3) return eAlgTooShort;
  std::vector<uint8_t> plain;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  size_t size = data.size();
  // A plain dump cannot be taken for a container, because it starts with the low byte of its
  // version, which is 1 to 4 for the supported formats and never 0.
  if (data[0] == '\0' && data[2] == '\2') {
    ZQDecryptionManager reader(ZQAppKeyTypes::eClarivoDump);
    try {
      const int code = reader.decryptData(std::vector<uint8_t>(data.begin(), data.end()), plain);
      if (code != eAlgSuccess) return code;
    } catch (const std::bad_alloc&) {
      return eAlgGeneralError;
    }
    // A version-1 payload carries the closing root tag behind the dump.
    if (reader.version() == 0) {
      if (plain.size() < sV1PayloadEnd.size()) return eAlgTooShort;
      plain.resize(plain.size() - sV1PayloadEnd.size());
    }
    // bytes now points into plain, which is why plain is declared outside this block: it has to
    // live until the loader returns.
    bytes = plain.data();
    size = plain.size();
  }
  CDumpCursor cursor(bytes, size);
  uint32_t version = 0;
  // Only peeks at the version to choose the loader. The loader gets the data from its start again
  // and reads the version into mVersion itself.
  if (!cursor.u32(version)) return eAlgTooShort;
  if (version == 3 || version == 4) return loadV3V4(bytes, size);
  if (version == 1 || version == 2) return loadV1V2(bytes, size);
  return eAlgTypeMismatch;
}

// Reads the header and then frames until no byte is left. Leftover bytes that do not make a full
// frame give eAlgTooShort, and the frame begun for them stays in the list.
int PCOGDumpV4::loadV3V4(const uint8_t* data, size_t size) {
  try {
    CDumpCursor in(data, size);
    if (!in.u32(mVersion) || !in.flag(lss) || !in.flag(vss)) return eAlgTooShort;
    // Version 3 has only the two subsampling flags; the four flips exist from version 4 on. The &&
    // chain keeps a version-3 read from consuming image size bytes as flags.
    if (mVersion == 4 && (!in.flag(liveHorizontalFlip) || !in.flag(liveVerticalFlip) ||
                          !in.flag(profileHorizontalFlip) || !in.flag(profileVerticalFlip))) {
      return eAlgTooShort;
    }
    if (!in.u32(imgWidth) || !in.u32(imgHeight) || !in.text(apiVersion) || !in.text(filterInfo)) {
      return eAlgTooShort;
    }
    std::vector<uint64_t> packed;
    while (in.remaining() > 0) {
      frames.emplace_back();
      COGFrame& frame = frames.back();
      for (uint32_t* value : {&frame.profileIndex, &frame.exposureTime, &frame.gain,
                              &frame.roiWidth, &frame.roiHeight, &frame.roiX, &frame.roiY}) {
        if (!in.u32(*value)) return eAlgTooShort;
      }
      const int code = in.packed(packed);
      if (code != eAlgSuccess) return code;
      frame.cogs = decodeFrame(packed);
    }
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
  return eAlgSuccess;
}

// The old formats have one region and one list of exposure times for the whole dump; each frame
// gets a copy of the region and its time from the list. Subsampling and flips are not stored and
// keep their cleared values.
int PCOGDumpV4::loadV1V2(const uint8_t* data, size_t size) {
  try {
    CDumpCursor in(data, size);
    COGFrame region;
    if (!in.u32(mVersion) || !in.u32(region.roiWidth) || !in.u32(region.roiHeight) ||
        !in.u32(region.roiX) || !in.u32(region.roiY)) {
      return eAlgTooShort;
    }
    if (mVersion == 2 && (!in.u32(imgWidth) || !in.u32(imgHeight))) return eAlgTooShort;
    uint32_t count = 0;
    // Compared before the vector is allocated, so a wrong count cannot request more memory than
    // the data could fill. It also means that the reads in the loop below cannot fail.
    if (!in.u32(count) || count > in.remaining() / 4) return eAlgTooShort;
    std::vector<uint32_t> exposures(count);
    for (uint32_t& exposure : exposures) (void)in.u32(exposure);
    std::vector<uint64_t> packed;
    while (in.remaining() > 0) {
      // Frames without exposure times have nothing to take their time from.
      if (exposures.empty()) return eAlgTooShort;
      frames.push_back(region);
      COGFrame& frame = frames.back();
      frame.profileIndex = static_cast<uint32_t>(frames.size() - 1);
      // The times repeat in a cycle: with 3 exposures, frame 4 gets entry 4 % 3 = 1.
      frame.exposureTime = exposures[frame.profileIndex % exposures.size()];
      const int code = in.packed(packed);
      if (code != eAlgSuccess) return code;
      frame.cogs = decodeFrame(packed);
    }
  } catch (const std::bad_alloc&) {
    return eAlgGeneralError;
  }
  return eAlgSuccess;
}

std::string PCOGDumpV4::eValRetToString(int value) {
  // Indexed by the eValRet value, so the order must follow the enum, with eZeroIntensityWarn last
  // as the range check below assumes.
  static const char* const sTexts[] = {"Success",     "ROIImgSizeWarn",   "PosXROIWarn",
                                       "PosYROIWarn", "PosYLLTROIWarn",   "CogPosYWarn",
                                       "ZeroLLTWarn", "ZeroIntensityWarn"};
  if (value < 0 || value > eZeroIntensityWarn) return "No Validation Code";
  return sTexts[value];
}

// Stops at the first finding and returns its text with the code, for example "FrameIdx:0
// ROIImgSizeWarn". A dump without frames is a success.
std::pair<std::string, PCOGDumpV4::eValRet> PCOGDumpV4::validate() const {
  for (size_t i = 0; i < frames.size(); ++i) {
    const COGFrame& f = frames[i];
    const auto finding = [&](eValRet value) {
      return std::make_pair("FrameIdx:" + std::to_string(i) + " " + eValRetToString(value), value);
    };
    // Summed in 64 bits: a region that only fits by wrapping around does not fit.
    if (!(f.roiX < imgWidth && f.roiY < imgHeight && uint64_t{f.roiX} + f.roiWidth <= imgWidth &&
          uint64_t{f.roiY} + f.roiHeight <= imgHeight)) {
      return finding(eROIImgSizeWarn);
    }
    // Where the two flips differ, the region is mirrored in the image: with width 1920, roiX 100
    // and roiWidth 200 it starts at 1920 - 100 - 200 = 1620. The check above guarantees that the
    // subtraction does not go below zero.
    const uint32_t x0 =
        profileHorizontalFlip == liveHorizontalFlip ? f.roiX : imgWidth - f.roiX - f.roiWidth;
    const uint32_t y0 =
        profileVerticalFlip == liveVerticalFlip ? f.roiY : imgHeight - f.roiY - f.roiHeight;
    for (const ZQDataCOG& cog : f.cogs) {
      // A thickness of 0 marks an entry without a line, so its other fields are not checked.
      if (cog.llt == 0) continue;
      if (cog.intensity == 0) return finding(eZeroIntensityWarn);
      const uint32_t x = f.roiX + (lss ? cog.posX * 2 : cog.posX);
      if (x < x0 || x >= x0 + f.roiWidth) return finding(ePosXROIWarn);
      // A negative posY wraps in unsigned arithmetic and still comes out right: roiY 10 and posY
      // -3 give 7, which is below a region starting at 10. With posY -20 the sum wraps to a huge
      // value and fails the upper limit instead.
      const uint32_t y =
          f.roiY + (vss ? static_cast<uint32_t>(cog.posY) * 2 : static_cast<uint32_t>(cog.posY));
      if (y < y0 || y >= y0 + f.roiHeight) return finding(ePosYROIWarn);
      const uint32_t thickness = std::max<uint32_t>(vss ? cog.llt * 2 : cog.llt, 1);
      // The last row covered is y + thickness - 1: a line at row 10 with thickness 3 covers rows
      // 10 to 12.
      if (y + thickness - 1 >= y0 + f.roiHeight) return finding(ePosYLLTROIWarn);
      if (cog.cogSP != 0) {
        // cogSP counts in sixteenths of a row, so 1608 is row 100 after truncation. With posY 98
        // and llt 4 the accepted rows are 98 to 102, both ends included; a cogSP of 1648 gives 103
        // and is reported. A cogSP of 0 is not checked.
        const int64_t centre = cog.cogSP / 16;
        if (centre < cog.posY || centre > static_cast<int64_t>(cog.posY) + cog.llt) {
          return finding(eCogPosYWarn);
        }
      }
    }
  }
  return {"Success", eSuccess};
}

std::ostream& PCOGDumpV4::print(std::ostream& out) const {
  const auto bit = [](bool flag) { return flag ? 1 : 0; };
  struct SRange {
    int64_t min, max;
    void add(int64_t value) {
      min = std::min(min, value);
      max = std::max(max, value);
    }
  };
  // Starts with the minimum at the top and the maximum at the bottom, so that the first value
  // added replaces both. If nothing is added, these start values are printed, as in 4294967295/0.
  const SRange unsignedStart{UINT32_MAX, 0};
  const SRange signedStart{INT32_MAX, INT32_MIN};
  SRange roiX = unsignedStart, roiY = unsignedStart, roiWidth = unsignedStart,
         roiHeight = unsignedStart, posX = unsignedStart, intensity = unsignedStart,
         llt = unsignedStart, posY = signedStart, cogSP = signedStart;
  size_t cogCount = 0;
  for (const COGFrame& f : frames) {
    roiX.add(f.roiX);
    roiY.add(f.roiY);
    roiWidth.add(f.roiWidth);
    roiHeight.add(f.roiHeight);
    cogCount += f.cogs.size();
    for (const ZQDataCOG& cog : f.cogs) {
      // Entries with zero thickness are counted in numCogs but kept out of the ranges, where their
      // values would distort the minimum.
      if (cog.llt == 0) continue;
      posX.add(cog.posX);
      posY.add(cog.posY);
      cogSP.add(cog.cogSP);
      intensity.add(cog.intensity);
      llt.add(cog.llt);
    }
  }
  out << std::endl;
  out << "dump version: " << mVersion << std::endl;
  out << "api version:  " << apiVersion << std::endl;
  out << "LSS: " << bit(lss) << "   VSS: " << bit(vss) << "   imgWidth: " << imgWidth
      << "   imgHeight: " << imgHeight << std::endl;
  out << "liveHorizontalFlip: " << bit(liveHorizontalFlip)
      << "   liveVerticalFlip: " << bit(liveVerticalFlip) << std::endl;
  out << "ProfileHorizontalFlip: " << bit(profileHorizontalFlip)
      << "   profileVerticalFlip: " << bit(profileVerticalFlip) << std::endl;
  out << "numFrames: " << frames.size() << "  numCogs: " << cogCount << std::endl;
  out << "Min/max values: RoiX: " << roiX.min << "/" << roiX.max << "  RoiY: " << roiY.min << "/"
      << roiY.max << "  RoiWidth: " << roiWidth.min << "/" << roiWidth.max
      << "  RoiHeight: " << roiHeight.min << "/" << roiHeight.max << std::endl;
  out << "Min/max values: posX: " << posX.min << "/" << posX.max << "  posY: " << posY.min << "/"
      << posY.max << "  cogSP: " << cogSP.min << "/" << cogSP.max << " (cog: " << cogSP.min / 16
      << "/" << cogSP.max / 16 << ")"
      << "  int: " << intensity.min << "/" << intensity.max << "  llt: " << llt.min << "/"
      << llt.max << std::endl;
  return out;
}

// Takes the exposure times up to the first repeated one as the cycle, then checks that all frames
// follow it. Times 100, 200, 100, 200 give {100, 200} and success; 100, 200, 200 give the same
// levels with eAlgNotFound, as frame 2 should have 100.
std::pair<std::vector<uint32_t>, int> PCOGDumpV4::getExposureLevels() const {
  std::vector<uint32_t> levels;
  for (const COGFrame& frame : frames) {
    if (std::find(levels.begin(), levels.end(), frame.exposureTime) != levels.end()) break;
    levels.push_back(frame.exposureTime);
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    // The modulo is never by zero: if there is a frame, the loop above has stored at least its
    // time. Without frames the result is an empty list and success.
    if (frames[i].exposureTime != levels[i % levels.size()]) return {levels, eAlgNotFound};
  }
  return {levels, eAlgSuccess};
}

// Both fields must be zero; an entry with zero thickness but some intensity stays. The order of
// the rest is kept.
void PCOGDumpV4::removeEmptyCogs() {
  for (COGFrame& frame : frames) {
    frame.cogs.erase(
        std::remove_if(frame.cogs.begin(), frame.cogs.end(),
                       [](const ZQDataCOG& cog) { return cog.llt == 0 && cog.intensity == 0; }),
        frame.cogs.end());
  }
}

// Failure is reported inside the returned text, with the code and the undecrypted filterInfo, so a
// caller cannot tell it from content by a return value.
std::string PCOGDumpV4::getDecryptedFilterInfo() const {
  ZQDecryptionManager reader(ZQAppKeyTypes::eAny);
  std::string plain;
  const int code = reader.decryptString(filterInfo, plain);
  if (code != eAlgSuccess) return "Decryption Error:" + std::to_string(code) + "\n" + filterInfo;
  return plain;
}

// Returns the whole decrypted text followed by the pre-filter elements found in it, one per line
// with their tags. An element that is absent or has no closing tag is left out.
std::string PCOGDumpV4::getPreFilterInfo() const {
  const std::string info = getDecryptedFilterInfo();
  std::string text = info;
  for (const std::string* tag :
       {&xmlUsePrefilter, &xmlPrefilterMinIntensity, &xmlPrefilterMaxIntensity, &xmlPrefilterMinLlt,
        &xmlPrefilterMaxLlt}) {
    const std::string open = "<" + *tag + ">";
    const std::string close = "</" + *tag + ">";
    const size_t begin = info.find(open);
    const size_t end = info.find(close);
    if (begin != std::string::npos && end != std::string::npos && begin < end) {
      text += info.substr(begin, end + close.size() - begin) + "\n";
    }
  }
  return text;
}

// Candidates compare in order, so the same ones in another order make the dumps unequal.
// filterInfo is not compared.
bool operator==(const PCOGDumpV4& a, const PCOGDumpV4& b) {
  if (a.getVersion() != b.getVersion() || a.imgWidth != b.imgWidth || a.imgHeight != b.imgHeight ||
      a.lss != b.lss || a.vss != b.vss || a.liveHorizontalFlip != b.liveHorizontalFlip ||
      a.liveVerticalFlip != b.liveVerticalFlip ||
      a.profileHorizontalFlip != b.profileHorizontalFlip ||
      a.profileVerticalFlip != b.profileVerticalFlip || a.apiVersion != b.apiVersion ||
      a.frames.size() != b.frames.size()) {
    return false;
  }
  for (size_t i = 0; i < a.frames.size(); ++i) {
    const COGFrame& x = a.frames[i];
    const COGFrame& y = b.frames[i];
    if (x.profileIndex != y.profileIndex || x.exposureTime != y.exposureTime || x.gain != y.gain ||
        x.roiWidth != y.roiWidth || x.roiHeight != y.roiHeight || x.roiX != y.roiX ||
        x.roiY != y.roiY || x.cogs != y.cogs) {
      return false;
    }
  }
  return true;
}

}  // namespace algorithmics
}  // namespace zq
