#pragma once
// A candidate dump: the candidates of a series of profiles, one frame per profile with its
// exposure, gain and region, beside the acquisition's image size, subsampling and flips, the
// library version and the reflection filter's parameter set. Written in format 4, plain or as a
// version-2 container of type 2; read in formats 1 to 4, plain or enciphered. Every read is
// bounded by the data. Not thread-safe (one owner).

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "zq/algorithmics/zq_dataCOG.h"

namespace zq {
namespace algorithmics {

struct COGFrame {
  uint32_t profileIndex = 0;
  uint32_t exposureTime = 0;
  uint32_t gain = 0;
  uint32_t roiWidth = 0;
  uint32_t roiHeight = 0;
  uint32_t roiX = 0;
  uint32_t roiY = 0;
  std::vector<ZQDataCOG> cogs;
};

class PCOGDumpV4 {
 public:
  enum eValRet : int32_t {
    eSuccess = 0,
    eROIImgSizeWarn = 1,
    ePosXROIWarn = 2,
    ePosYROIWarn = 3,
    ePosYLLTROIWarn = 4,
    eCogPosYWarn = 5,
    eZeroLLTWarn = 6,
    eZeroIntensityWarn = 7,
  };

  PCOGDumpV4();

  void clear();
  uint32_t getVersion() const { return mVersion; }

  // 0, the container writer's code, or -11001 when the file cannot be written.
  [[nodiscard]] int exportpCOGs(const std::string& path, bool encrypt);
  [[nodiscard]] int loadpCOGs(const std::string& path);
  // Adds the frames of data behind those held.
  [[nodiscard]] int readDump(const std::string& data);
  [[nodiscard]] int loadV1V2(const uint8_t* data, size_t size);
  [[nodiscard]] int loadV3V4(const uint8_t* data, size_t size);

  // Unpacked and sorted by column, row, thickness and intensity.
  std::vector<ZQDataCOG> decodeFrame(const std::vector<uint64_t>& packed) const;
  void encodeCOGBack(std::vector<uint8_t>& out, const ZQDataCOG& cog) const;
  void encodeStringBack(std::vector<uint8_t>& out, const std::string& text) const;
  // The whole dump in the format-4 layout.
  std::vector<uint8_t> serialize() const;

  std::pair<std::string, eValRet> validate() const;
  static std::string eValRetToString(int value);
  std::ostream& print(std::ostream& out) const;
  // The exposure times' period; -11009 when they do not repeat with it.
  std::pair<std::vector<uint32_t>, int> getExposureLevels() const;
  void removeEmptyCogs();
  std::string getDecryptedFilterInfo() const;
  std::string getPreFilterInfo() const;

  bool lss = false;
  bool vss = false;
  bool liveHorizontalFlip = false;
  bool liveVerticalFlip = false;
  bool profileHorizontalFlip = false;
  bool profileVerticalFlip = false;
  uint32_t imgWidth = 1920;
  uint32_t imgHeight = 1200;
  std::string apiVersion;
  // An enciphered parameter set (container of type 1), as arbitrary bytes.
  std::string filterInfo;
  std::vector<COGFrame> frames;

 private:
  uint32_t mVersion = 4;
};

// Equal in everything but filterInfo.
bool operator==(const PCOGDumpV4& a, const PCOGDumpV4& b);

}  // namespace algorithmics
}  // namespace zq
