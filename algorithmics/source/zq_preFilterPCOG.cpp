#include "zq/algorithmics/zq_preFilterPCOG.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zq/algorithmics/zq_xmlKeys.h"

// Eight records at a time where the processor has AVX2 (chosen at run time). Not for Windows:
// its compilers do not align the stack for 32-byte spills.
#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define ZQ_PREFILTER_AVX2 1
#endif

namespace zq {
namespace algorithmics {

namespace {

// Decimal with the standard conversion; a negative text wraps as the unsigned field would.
uint32_t parseValue(const std::string& value) { return static_cast<uint32_t>(std::stoi(value)); }

// The windows of one filtering: a value lies in [min, max] when its distance above min,
// unsigned, is at most the span.
struct SWindows {
  uint32_t minIntensity;
  uint32_t intensitySpan;
  uint32_t minLLT;
  uint32_t lltSpan;

  bool keeps(const ZQDataCOG& c) const {
    return (c.intensity - minIntensity <= intensitySpan) & (c.llt - minLLT <= lltSpan);
  }
};

#if defined(ZQ_PREFILTER_AVX2)
bool hasAvx2ForPrefilter() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}

// How many of in[0, count) stay before the first block of eight with a dropped one. Eight
// records are five vectors of eight words; the word of each lane is the same field in every
// block, so each vector has its own minimum and span per lane (none for the fields not tested).
__attribute__((target("avx2"))) size_t keptBlocksAvx2(const ZQDataCOG* in, size_t count,
                                                      const SWindows& windows) {
  static_assert(sizeof(ZQDataCOG) == 20 && offsetof(ZQDataCOG, llt) == 0 &&
                    offsetof(ZQDataCOG, intensity) == 16,
                "the record's layout");
  alignas(32) uint32_t minima[40];
  alignas(32) uint32_t spans[40];
  for (int word = 0; word < 40; ++word) {
    const int field = word % 5;
    minima[word] = field == 0 ? windows.minLLT : field == 4 ? windows.minIntensity : 0u;
    spans[word] = field == 0 ? windows.lltSpan : field == 4 ? windows.intensitySpan : ~0u;
  }
  __m256i minimum[5];
  __m256i span[5];
  for (int v = 0; v < 5; ++v) {
    minimum[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(minima + 8 * v));
    span[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(spans + 8 * v));
  }
  const auto* const bytes = reinterpret_cast<const unsigned char*>(in);
  size_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const unsigned char* const at = bytes + sizeof(ZQDataCOG) * n;
    __m256i inside = _mm256_set1_epi32(-1);
    for (int v = 0; v < 5; ++v) {
      const __m256i above = _mm256_sub_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * v)), minimum[v]);
      // Unsigned at most the span: the larger of the two is the span.
      inside =
          _mm256_and_si256(inside, _mm256_cmpeq_epi32(_mm256_max_epu32(above, span[v]), span[v]));
    }
    if (_mm256_movemask_epi8(inside) != -1) break;
  }
  return n;
}
#endif

// The length of the leading run that stays: mostly everything does.
size_t keptPrefix(const ZQDataCOG* in, size_t count, const SWindows& windows) {
  size_t n = 0;
#if defined(ZQ_PREFILTER_AVX2)
  if (hasAvx2ForPrefilter()) n = keptBlocksAvx2(in, count, windows);
#endif
  // One test for four records: & evaluates all of them without a branch each.
  while (n + 4 <= count && (int{windows.keeps(in[n])} & int{windows.keeps(in[n + 1])} &
                            int{windows.keeps(in[n + 2])} & int{windows.keeps(in[n + 3])}) != 0) {
    n += 4;
  }
  while (n < count && windows.keeps(in[n])) ++n;
  return n;
}

}  // namespace

ZQPrefilterPCOG::ZQPrefilterPCOG(bool use, unsigned minIntensity, unsigned maxIntensity,
                                 unsigned minLLT, unsigned maxLLT)
    : m_usePrefilter(use),
      m_minIntensity(minIntensity),
      m_maxIntensity(std::min(maxIntensity, 65535u)),
      m_minLLT(std::max(minLLT, 3u)),
      m_maxLLT(std::min(maxLLT, 255u)) {}

bool ZQPrefilterPCOG::setParameterFromXML(const std::string& name, const std::string& value) {
  if (name == xmlUsePrefilter) {
    m_usePrefilter = parseValue(value) != 0;
  } else if (name == xmlPrefilterMinIntensity) {
    m_minIntensity = parseValue(value);
  } else if (name == xmlPrefilterMaxIntensity) {
    m_maxIntensity = parseValue(value);
  } else if (name == xmlPrefilterMinLlt) {
    m_minLLT = parseValue(value);
  } else if (name == xmlPrefilterMaxLlt) {
    m_maxLLT = parseValue(value);
  } else {
    return false;
  }
  return true;
}

void ZQPrefilterPCOG::print(std::ostream& out, const std::string& prefix) const {
  out << prefix << "usePrefilter=" << (m_usePrefilter ? 1 : 0)
      << ", minIntensity=" << m_minIntensity << ", maxIntensity=" << m_maxIntensity
      << ", minLlt=" << m_minLLT << ", maxLlt=" << m_maxLLT << std::endl;
}

void ZQPrefilterPCOG::filterPCOGs(const std::vector<ZQDataCOG>& in, bool verticalSubsampling,
                                  std::vector<ZQDataCOG>& out) const {
  filterPCOGs(in, false, 0, 0, verticalSubsampling, out);
}

void ZQPrefilterPCOG::filterPCOGsInPlace(std::vector<ZQDataCOG>& cogs,
                                         bool verticalSubsampling) const {
  if (!m_usePrefilter) return;
  const uint32_t minIntensity = m_minIntensity;
  const uint32_t minLLT = verticalSubsampling ? m_minLLT / 2 : m_minLLT;
  const uint32_t maxLLT = verticalSubsampling ? m_maxLLT / 2 : m_maxLLT;
  if (minIntensity > m_maxIntensity || minLLT > maxLLT) {
    cogs.clear();  // an empty window keeps nothing
    return;
  }
  const SWindows windows{minIntensity, m_maxIntensity - minIntensity, minLLT, maxLLT - minLLT};
  // Mostly everything stays: a reading scan up to the first dropped one, then compaction.
  ZQDataCOG* const data = cogs.data();
  const size_t size = cogs.size();
  size_t n = keptPrefix(data, size, windows);
  for (size_t i = n; i < size; ++i) {
    const ZQDataCOG c = data[i];
    data[n] = c;
    n += windows.keeps(c) ? 1 : 0;
  }
  cogs.resize(n);
}

const ZQDataCOG* ZQPrefilterPCOG::filterPCOGs(const ZQDataCOG* in, size_t count,
                                              bool verticalSubsampling,
                                              std::vector<ZQDataCOG>& scratch, size_t& kept) const {
  return filterPCOGs(in, count, ZQCandidateRanges{}, verticalSubsampling, scratch, kept);
}

const ZQDataCOG* ZQPrefilterPCOG::filterPCOGs(const ZQDataCOG* in, size_t count,
                                              const ZQCandidateRanges& ranges,
                                              bool verticalSubsampling,
                                              std::vector<ZQDataCOG>& scratch, size_t& kept) const {
  kept = count;
  if (!m_usePrefilter) return in;
  const uint32_t minIntensity = m_minIntensity;
  const uint32_t minLLT = verticalSubsampling ? m_minLLT / 2 : m_minLLT;
  const uint32_t maxLLT = verticalSubsampling ? m_maxLLT / 2 : m_maxLLT;
  if (minIntensity > m_maxIntensity || minLLT > maxLLT) {
    kept = 0;  // an empty window keeps nothing
    return in;
  }
  if (ranges.minIntensity >= minIntensity && ranges.maxIntensity <= m_maxIntensity &&
      ranges.minLLT >= minLLT && ranges.maxLLT <= maxLLT)
    return in;
  const SWindows windows{minIntensity, m_maxIntensity - minIntensity, minLLT, maxLLT - minLLT};
  size_t n = keptPrefix(in, count, windows);
  if (n == count) return in;
  if (scratch.size() < count) scratch.resize(count);
  ZQDataCOG* const out = scratch.data();
  std::copy(in, in + n, out);
  for (size_t i = n; i < count; ++i) {
    const ZQDataCOG c = in[i];
    out[n] = c;
    n += windows.keeps(c) ? 1 : 0;
  }
  kept = n;
  return out;
}

void ZQPrefilterPCOG::filterPCOGs(const std::vector<ZQDataCOG>& in, bool removeBorderCandidates,
                                  int maxCandidatesPerColumn, unsigned imageHeight,
                                  bool verticalSubsampling, std::vector<ZQDataCOG>& out) const {
  if (!m_usePrefilter) {
    out = in;
    return;
  }
  const uint32_t minLLT = verticalSubsampling ? m_minLLT / 2 : m_minLLT;
  const uint32_t maxLLT = verticalSubsampling ? m_maxLLT / 2 : m_maxLLT;
  const uint32_t rowFactor = verticalSubsampling ? 2 : 1;
  const uint32_t minIntensity = m_minIntensity;
  const uint32_t maxIntensity = m_maxIntensity;
  // Every candidate is written and kept by advancing the end: no branch on the data. Only the
  // room beyond the previous profile's end gets constructed.
  if (out.size() < in.size()) out.resize(in.size());
  ZQDataCOG* const kept = out.data();
  size_t n = 0;
  for (const ZQDataCOG& c : in) {
    bool keep = (c.intensity >= minIntensity) & (c.intensity <= maxIntensity) & (c.llt >= minLLT) &
                (c.llt <= maxLLT);
    if (removeBorderCandidates) {
      // Unsigned 32-bit as the sensor computes it.
      const uint32_t bottom = rowFactor * (c.llt + static_cast<uint32_t>(c.posY));
      keep &= (c.posY != 0) & (bottom < imageHeight);
    }
    kept[n] = c;
    n += keep ? 1 : 0;
  }
  out.resize(n);
  if (maxCandidatesPerColumn <= 0) return;

  uint32_t lastColumn = 0;
  for (const ZQDataCOG& c : out) lastColumn = std::max(lastColumn, c.posX);
  std::vector<std::vector<ZQDataCOG>> columns(static_cast<size_t>(lastColumn) + 1);
  for (const ZQDataCOG& c : out) columns[c.posX].push_back(c);
  out.clear();
  const size_t keep = static_cast<size_t>(maxCandidatesPerColumn);
  for (std::vector<ZQDataCOG>& column : columns) {
    std::stable_sort(column.begin(), column.end(), [](const ZQDataCOG& a, const ZQDataCOG& b) {
      return a.intensity > b.intensity;
    });
    if (column.size() > keep) column.resize(keep);
    std::stable_sort(column.begin(), column.end(),
                     [](const ZQDataCOG& a, const ZQDataCOG& b) { return a.posY < b.posY; });
    out.insert(out.end(), column.begin(), column.end());
  }
}

ParameterSet ZQPrefilterPCOG::getParameterSet() const {
  ParameterSet set;
  set.groupNames = {"FPGA pCOG pre-filter"};
  const auto add = [&](const std::string& tag, ParameterProperty::DataType type,
                       const std::string& value, const std::string& label,
                       const std::string& tooltip, const std::string& min, const std::string& max) {
    set.parameters.emplace_back(tag, type, value, label, tooltip, min, max, 0,
                                std::vector<std::string>{}, true, true);
  };
  add(xmlUsePrefilter, ParameterProperty::eBool, m_usePrefilter ? "1" : "0", "Use pCOG pre-filter",
      "Use pCOG pre-filter of FPGA", "", "");
  add(xmlPrefilterMinIntensity, ParameterProperty::eInt32, std::to_string(m_minIntensity),
      "Minimum Intensity", "Minimum Intensity", "1", "65535");
  add(xmlPrefilterMaxIntensity, ParameterProperty::eInt32, std::to_string(m_maxIntensity),
      "Maximum Intensity", "Maximum Intensity", "1", "65535");
  add(xmlPrefilterMinLlt, ParameterProperty::eInt32, std::to_string(m_minLLT),
      "Minimum Laser Line Thickness", "Minimum Laser Line Thickness", "3", "255");
  add(xmlPrefilterMaxLlt, ParameterProperty::eInt32, std::to_string(m_maxLLT),
      "Maximum Laser Line Thickness", "Maximum Laser Line Thickness", "3", "255");
  return set;
}

}  // namespace algorithmics
}  // namespace zq
