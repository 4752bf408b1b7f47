#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_to_cog_operator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <emmintrin.h>
#define ZQ_UNPACK_CANDIDATE_PAIRS 1
#endif
// Eight at a time where the processor has AVX-512, four where it has AVX2 (chosen at run
// time). Not for Windows: its compilers do not align the stack for wide spills.
#if defined(ZQ_UNPACK_CANDIDATE_PAIRS) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define ZQ_UNPACK_CANDIDATE_QUADS 1
#endif

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_max_width.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

using algorithmics::ZQCandidateRanges;
using algorithmics::ZQDataCOG;

const char* const CDPFSensorRawPCOGToCOGOperator::sOperatorName = "RawPCOGToCOG";

IDPFOperator* CDPFSensorRawPCOGToCOGOperator::create(IDPFContext* context) {
  return new CDPFSensorRawPCOGToCOGOperator(context);
}

CDPFSensorRawPCOGToCOGOperator::CDPFSensorRawPCOGToCOGOperator(IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  mPool.preallocate(sPreallocatedBuffers);
}

CDPFSensorRawPCOGToCOGOperator::~CDPFSensorRawPCOGToCOGOperator() { mOutput.mBuffer.reset(); }

int32_t CDPFSensorRawPCOGToCOGOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                              uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorRawPCOGType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorRawPCOGToCOGOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                               uint32_t& type) {
  type = 0;
  if (port != 0) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorCOGType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorRawPCOGToCOGOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorRawPCOGType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mInputType = type;
  return 0;
}

int32_t CDPFSensorRawPCOGToCOGOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

int32_t CDPFSensorRawPCOGToCOGOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorCOGType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mOutputType = type;
  return 0;
}

int32_t CDPFSensorRawPCOGToCOGOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

bool CDPFSensorRawPCOGToCOGOperator::canInputAcceptData(uint32_t port) {
  return port == 0 && mCanAccept;
}

bool CDPFSensorRawPCOGToCOGOperator::hasOutputAvailable(uint32_t port) {
  return port == 0 && mHasOutput;
}

void CDPFSensorRawPCOGToCOGOperator::processInput(uint32_t port, const void* sample,
                                                  uint32_t size) {
  if (port != 0 || sample == nullptr || size != sizeof(CDPFSensorRawPCOGType)) return;
  process(*static_cast<const CDPFSensorRawPCOGType*>(sample));
}

namespace {

// The packed word is little-endian: on such a machine one load, elsewhere byte by byte.
uint64_t loadPackedCandidate(const uint8_t* packed) {
  uint64_t v = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&v, packed, sizeof(v));
#else
  for (int i = 7; i >= 0; --i) v = (v << 8) | packed[i];
#endif
  return v;
}

ZQDataCOG unpackCandidateWord(uint64_t v) {
  ZQDataCOG cog;
  cog.posX = static_cast<uint32_t>(v & 0xFFF);
  cog.llt = static_cast<uint32_t>(((v >> 12) & 0xF) | ((v >> 24) & 0xF0));
  // Shifting the field to the top and back extends its sign.
  cog.posY = static_cast<int32_t>(static_cast<uint32_t>(v >> 16) << 20) >> 20;
  cog.cogSP = static_cast<int16_t>(static_cast<uint16_t>(v >> 32));
  cog.intensity = static_cast<uint32_t>(v >> 48);
  return cog;
}

// The record in three stores instead of five: its first four fields as two 64-bit words.
void storeCandidate(const ZQDataCOG& cog, ZQDataCOG* out) {
  static_assert(sizeof(ZQDataCOG) == 20 && offsetof(ZQDataCOG, llt) == 0 &&
                    offsetof(ZQDataCOG, posX) == 4 && offsetof(ZQDataCOG, posY) == 8 &&
                    offsetof(ZQDataCOG, cogSP) == 12 && offsetof(ZQDataCOG, intensity) == 16,
                "the record's layout");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t first = uint64_t{cog.llt} | (uint64_t{cog.posX} << 32);
  const uint64_t second = uint64_t{static_cast<uint32_t>(cog.posY)} |
                          (uint64_t{static_cast<uint32_t>(cog.cogSP)} << 32);
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  std::memcpy(bytes, &first, 8);
  std::memcpy(bytes + 8, &second, 8);
  std::memcpy(bytes + 16, &cog.intensity, 4);
#else
  *out = cog;
#endif
}

// Notes one candidate's thickness and intensity in the ranges.
void noteRanges(uint32_t llt, uint32_t intensity, ZQCandidateRanges& ranges) {
  ranges.minLLT = std::min(ranges.minLLT, llt);
  ranges.maxLLT = std::max(ranges.maxLLT, llt);
  ranges.minIntensity = std::min(ranges.minIntensity, intensity);
  ranges.maxIntensity = std::max(ranges.maxIntensity, intensity);
}

#if defined(ZQ_UNPACK_CANDIDATE_PAIRS)
// Notes the even lanes of minima and maxima as thicknesses, the odd ones as intensities.
void noteLaneRanges(const uint32_t* minima, const uint32_t* maxima, int lanes,
                    ZQCandidateRanges& ranges) {
  for (int lane = 0; lane < lanes; lane += 2) {
    noteRanges(minima[lane], minima[lane + 1], ranges);
    noteRanges(maxima[lane], maxima[lane + 1], ranges);
  }
}
#endif

// The order key of a packed word: column above row, the row's 12-bit sign flipped so that it
// orders as unsigned.
uint32_t orderKey(uint64_t word) {
  return static_cast<uint32_t>(((word & 0xFFF) << 12) | (((word >> 16) & 0xFFF) ^ 0x800));
}

#if defined(ZQ_UNPACK_CANDIDATE_QUADS)
// The compiler's AVX-512 headers trip its own uninitialised-value warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Where the eight records' 40 words come from, 16 at a time (the third vector holds 8): the
// thickness (word 2j of the thickness-intensity vector), row, centre (words 2j, 2j + 1 of the
// row-centre vector, 16 on in the two-source permutation) and intensity (2j + 1) of candidate
// j; its column (word 2j of the column vector) is put in by a second, masked permutation.
struct SRecordPermutation {
  int32_t pairs[16];
  int32_t columns[16];
  uint32_t columnMask;
};

constexpr SRecordPermutation recordPermutation(int part) {
  SRecordPermutation permutation{};
  for (int lane = 0; lane < 16; ++lane) {
    const int word = 16 * part + lane;
    const int record = word / 5;
    const int field = word % 5;
    const int sources[5] = {2 * record, 0, 16 + 2 * record, 17 + 2 * record, 2 * record + 1};
    permutation.pairs[lane] = word < 40 ? sources[field] : 0;
    if (word < 40 && field == 1) {
      permutation.columns[lane] = 2 * record;
      permutation.columnMask |= 1u << lane;
    }
  }
  return permutation;
}

constexpr SRecordPermutation sRecordPermutations[3] = {recordPermutation(0), recordPermutation(1),
                                                       recordPermutation(2)};

// Candidates [0, count & ~7) eight at a time into their records; returns how many and whether
// each one's key is at least its predecessor's. Variable shifts cut a field from the low words
// (even lanes) and another from the high words (odd lanes) at once, and the order keys come
// from the column and row already cut.
__attribute__((target("avx512f"))) uint32_t unpackEights(const uint8_t* packed, uint32_t count,
                                                         ZQDataCOG* out, bool& sorted,
                                                         ZQCandidateRanges& ranges) {
  const uint32_t blocks = count & ~7u;
  if (blocks == 0) return 0;
  const __m512i lowTwelve = _mm512_set1_epi32(0xFFF);
  // Even lanes: the row (bits 16-27 of the low word), odd: the centre (bits 0-15 of the high).
  const __m512i rowCentreUp =
      _mm512_set_epi32(16, 4, 16, 4, 16, 4, 16, 4, 16, 4, 16, 4, 16, 4, 16, 4);
  const __m512i rowCentreDown =
      _mm512_set_epi32(16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20);
  // Even lanes: the thickness's low nibble (bits 12-15) at the bottom, odd: the intensity; the
  // high nibble (bits 28-31) comes from a shift by 24, which leaves nothing above the intensity.
  const __m512i thicknessIntensityDown =
      _mm512_set_epi32(16, 12, 16, 12, 16, 12, 16, 12, 16, 12, 16, 12, 16, 12, 16, 12);
  const __m512i lowBits = _mm512_set_epi32(0xFFFF, 0xF, 0xFFFF, 0xF, 0xFFFF, 0xF, 0xFFFF, 0xF,
                                           0xFFFF, 0xF, 0xFFFF, 0xF, 0xFFFF, 0xF, 0xFFFF, 0xF);
  __m512i pairs[3];
  __m512i columns[3];
  __mmask16 columnMasks[3];
  for (int part = 0; part < 3; ++part) {
    pairs[part] = _mm512_loadu_si512(sRecordPermutations[part].pairs);
    columns[part] = _mm512_loadu_si512(sRecordPermutations[part].columns);
    columnMasks[part] = static_cast<__mmask16>(sRecordPermutations[part].columnMask);
  }
  // The key of candidate j in lane 2j: column × 4096 + row, signed (rows lie in ±2048). Before
  // the first, one below every key.
  __m512i keys = _mm512_set1_epi32(INT32_MIN);
  __mmask16 descending = 0;
  // Thickness in the even lanes, intensity in the odd ones.
  __m512i lowest = _mm512_set1_epi32(-1);
  __m512i highest = _mm512_setzero_si512();
  for (uint32_t i = 0; i < blocks; i += 8) {
    const __m512i v = _mm512_loadu_si512(packed + size_t{8} * i);
    const __m512i posX = _mm512_and_si512(v, lowTwelve);
    const __m512i rowCentre = _mm512_srav_epi32(_mm512_sllv_epi32(v, rowCentreUp), rowCentreDown);
    // Lanes in lowBits from the first, the rest from the second.
    const __m512i thicknessIntensity = _mm512_ternarylogic_epi32(
        lowBits, _mm512_srlv_epi32(v, thicknessIntensityDown), _mm512_srli_epi32(v, 24), 0xCA);
    const __m512i before = keys;
    keys = _mm512_add_epi32(_mm512_slli_epi32(posX, 12), rowCentre);
    // Lane 2j: the key of the candidate before j, the last of the block before for the first.
    descending = static_cast<__mmask16>(
        descending |
        _mm512_mask_cmpgt_epi32_mask(0x5555, _mm512_alignr_epi32(keys, before, 14), keys));
    lowest = _mm512_min_epu32(lowest, thicknessIntensity);
    highest = _mm512_max_epu32(highest, thicknessIntensity);
    auto* const bytes = reinterpret_cast<unsigned char*>(out + i);
    for (int part = 0; part < 3; ++part) {
      const __m512i words = _mm512_mask_permutexvar_epi32(
          _mm512_permutex2var_epi32(thicknessIntensity, pairs[part], rowCentre), columnMasks[part],
          columns[part], posX);
      if (part < 2) {
        _mm512_storeu_si512(bytes + 64 * part, words);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + 128), _mm512_castsi512_si256(words));
      }
    }
  }
  sorted = descending == 0;
  uint32_t minima[16];
  uint32_t maxima[16];
  _mm512_storeu_si512(minima, lowest);
  _mm512_storeu_si512(maxima, highest);
  noteLaneRanges(minima, maxima, 16, ranges);
  return blocks;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Candidates four at a time into their records, as unpackEights cuts them; returns how many
// (a multiple of four, at least one candidate short of count) and whether each one's key is at
// least its predecessor's. A record is its thickness and column as one 64-bit word, then its
// row, centre and intensity in a 16-byte store that runs 4 bytes into the next record (written
// after it, the reason for the candidate left over).
__attribute__((target("avx2"))) uint32_t unpackQuads(const uint8_t* packed, uint32_t count,
                                                     ZQDataCOG* out, bool& sorted,
                                                     ZQCandidateRanges& ranges) {
  if (count < 5) return 0;
  const uint32_t quads = (count - 1) & ~3u;
  const __m256i lowTwelve = _mm256_set1_epi32(0xFFF);
  const __m256i rowCentreUp = _mm256_setr_epi32(4, 16, 4, 16, 4, 16, 4, 16);
  const __m256i rowCentreDown = _mm256_setr_epi32(20, 16, 20, 16, 20, 16, 20, 16);
  const __m256i thicknessIntensityDown = _mm256_setr_epi32(12, 16, 12, 16, 12, 16, 12, 16);
  const __m256i lowBits = _mm256_setr_epi32(0xF, 0xFFFF, 0xF, 0xFFFF, 0xF, 0xFFFF, 0xF, 0xFFFF);
  const __m256i evenLanes = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
  __m256i keys = _mm256_set1_epi32(INT32_MIN);
  __m256i descending = _mm256_setzero_si256();
  // Thickness in the even lanes, intensity in the odd ones.
  __m256i lowest = _mm256_set1_epi32(-1);
  __m256i highest = _mm256_setzero_si256();
  for (uint32_t i = 0; i < quads; i += 4) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + size_t{8} * i));
    const __m256i posX = _mm256_and_si256(v, lowTwelve);
    const __m256i rowCentre = _mm256_srav_epi32(_mm256_sllv_epi32(v, rowCentreUp), rowCentreDown);
    const __m256i thicknessIntensity =
        _mm256_or_si256(_mm256_and_si256(lowBits, _mm256_srlv_epi32(v, thicknessIntensityDown)),
                        _mm256_andnot_si256(lowBits, _mm256_srli_epi32(v, 24)));
    const __m256i before = keys;
    keys = _mm256_add_epi32(_mm256_slli_epi32(posX, 12), rowCentre);
    // Lane 2j: the key of the candidate before j, the last of the four before for the first.
    const __m256i previous =
        _mm256_alignr_epi8(keys, _mm256_permute2x128_si256(before, keys, 0x21), 8);
    descending = _mm256_or_si256(descending, _mm256_cmpgt_epi32(previous, keys));
    lowest = _mm256_min_epu32(lowest, thicknessIntensity);
    highest = _mm256_max_epu32(highest, thicknessIntensity);
    // Per candidate (64-bit lane): thickness and column; row, centre; intensity, 0.
    const __m256i thicknessColumn =
        _mm256_blend_epi32(thicknessIntensity, _mm256_slli_epi64(posX, 32), 0xAA);
    const __m256i intensity = _mm256_srli_epi64(thicknessIntensity, 32);
    const __m256i rest02 = _mm256_unpacklo_epi64(rowCentre, intensity);
    const __m256i rest13 = _mm256_unpackhi_epi64(rowCentre, intensity);
    const __m128i thicknessColumn23 = _mm256_extracti128_si256(thicknessColumn, 1);
    auto* const bytes = reinterpret_cast<unsigned char*>(out + i);
    const auto store8 = [](unsigned char* at, __m128i words) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), words);
    };
    const auto store16 = [](unsigned char* at, __m128i words) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), words);
    };
    store8(bytes, _mm256_castsi256_si128(thicknessColumn));
    store16(bytes + 8, _mm256_castsi256_si128(rest02));
    store8(bytes + 20, _mm_unpackhi_epi64(_mm256_castsi256_si128(thicknessColumn),
                                          _mm256_castsi256_si128(thicknessColumn)));
    store16(bytes + 28, _mm256_castsi256_si128(rest13));
    store8(bytes + 40, thicknessColumn23);
    store16(bytes + 48, _mm256_extracti128_si256(rest02, 1));
    store8(bytes + 60, _mm_unpackhi_epi64(thicknessColumn23, thicknessColumn23));
    store16(bytes + 68, _mm256_extracti128_si256(rest13, 1));
  }
  sorted = _mm256_testz_si256(descending, evenLanes) != 0;
  uint32_t minima[8];
  uint32_t maxima[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(minima), lowest);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(maxima), highest);
  noteLaneRanges(minima, maxima, 8, ranges);
  return quads;
}
#endif

}  // namespace

ZQDataCOG CDPFSensorRawPCOGToCOGOperator::unpack(const uint8_t* packed) {
  return unpackCandidateWord(loadPackedCandidate(packed));
}

void CDPFSensorRawPCOGToCOGOperator::unpackSorted(const uint8_t* packed, uint32_t count,
                                                  ZQDataCOG* out) {
  ZQCandidateRanges ranges;
  unpackSorted(packed, count, out, ranges);
}

void CDPFSensorRawPCOGToCOGOperator::unpackSorted(const uint8_t* packed, uint32_t count,
                                                  ZQDataCOG* out, ZQCandidateRanges& ranges) {
  static const ERowSimd best = bestRowSimd();
  unpackSorted(packed, count, out, ranges, best);
}

void CDPFSensorRawPCOGToCOGOperator::unpackSorted(const uint8_t* packed, uint32_t count,
                                                  ZQDataCOG* out, ZQCandidateRanges& ranges,
                                                  ERowSimd set) {
  (void)set;  // unused where the build has no vector code
  ranges = ZQCandidateRanges::none();
  // The sensor sends columns in order mostly: the order is checked while unpacking (on keys
  // taken from the packed words), the sort the exception.
  uint32_t previous = 0;
  bool sorted = true;
  const auto checkOrder = [&](uint32_t current) {
    sorted &= current >= previous;
    previous = current;
  };
  uint32_t i = 0;
#if defined(ZQ_UNPACK_CANDIDATE_QUADS)
  if (set >= ERowSimd::Avx512) {
    i = unpackEights(packed, count, out, sorted, ranges);
  } else if (set >= ERowSimd::Avx2) {
    i = unpackQuads(packed, count, out, sorted, ranges);
  }
  // The rest continues the order from the last of them.
  if (i != 0)
    previous = orderKey(loadPackedCandidate(packed + size_t{sPackedCandidateSize} * (i - 1)));
#endif
#if defined(ZQ_UNPACK_CANDIDATE_PAIRS)
  // Two candidates at a time; the 32-bit lanes of a pair are: low word, high word of the first,
  // low word, high word of the second. Each field is cut from its lane as unpack() does.
  const __m128i lowTwelve = _mm_set1_epi32(0xFFF);
  // Thickness in the even lanes, intensity in the odd ones; both fit in 31 bits, so that the
  // signed comparison orders them.
  const __m128i evenLanes = _mm_set_epi32(0, -1, 0, -1);
  __m128i lowest = _mm_set1_epi32(0x7FFFFFFF);
  __m128i highest = _mm_setzero_si128();
  const uint32_t pairsFrom = i;
  for (; set >= ERowSimd::Sse2 && i + 2 <= count; i += 2) {
    const __m128i v = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(packed + size_t{sPackedCandidateSize} * i));
    const __m128i posX = _mm_and_si128(v, lowTwelve);
    const __m128i llt = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 12), _mm_set1_epi32(0xF)),
                                     _mm_and_si128(_mm_srli_epi32(v, 24), _mm_set1_epi32(0xF0)));
    const __m128i posY = _mm_srai_epi32(_mm_slli_epi32(v, 4), 20);
    // The high words moved down a lane: the centre of the first in lane 0, of the second in 2.
    const __m128i high = _mm_srli_si128(v, 4);
    const __m128i cogSP = _mm_srai_epi32(_mm_slli_epi32(high, 16), 16);
    const __m128i intensity = _mm_srli_epi32(high, 16);
    const __m128i first =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(llt, posX), _mm_unpacklo_epi32(posY, cogSP));
    const __m128i second =
        _mm_unpacklo_epi64(_mm_unpackhi_epi32(llt, posX), _mm_unpackhi_epi32(posY, cogSP));
    auto* bytes = reinterpret_cast<unsigned char*>(out + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), first);
    const auto firstIntensity = static_cast<uint32_t>(_mm_cvtsi128_si32(intensity));
    std::memcpy(bytes + 16, &firstIntensity, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 20), second);
    const auto secondIntensity =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(intensity, 8)));
    std::memcpy(bytes + 36, &secondIntensity, 4);
    const __m128i key = _mm_or_si128(
        _mm_slli_epi32(posX, 12),
        _mm_xor_si128(_mm_and_si128(_mm_srli_epi32(v, 16), lowTwelve), _mm_set1_epi32(0x800)));
    checkOrder(static_cast<uint32_t>(_mm_cvtsi128_si32(key)));
    checkOrder(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(key, 8))));
    const __m128i lltIntensity = _mm_or_si128(_mm_and_si128(evenLanes, llt),
                                              _mm_andnot_si128(evenLanes, _mm_srli_epi32(v, 16)));
    const __m128i above = _mm_cmpgt_epi32(lltIntensity, highest);
    highest = _mm_or_si128(_mm_and_si128(above, lltIntensity), _mm_andnot_si128(above, highest));
    const __m128i below = _mm_cmplt_epi32(lltIntensity, lowest);
    lowest = _mm_or_si128(_mm_and_si128(below, lltIntensity), _mm_andnot_si128(below, lowest));
  }
  if (i != pairsFrom) {
    uint32_t minima[4];
    uint32_t maxima[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(minima), lowest);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(maxima), highest);
    noteLaneRanges(minima, maxima, 4, ranges);
  }
#endif
  for (; i < count; ++i) {
    const uint64_t word = loadPackedCandidate(packed + size_t{sPackedCandidateSize} * i);
    const ZQDataCOG cog = unpackCandidateWord(word);
    storeCandidate(cog, out + i);
    noteRanges(cog.llt, cog.intensity, ranges);
    checkOrder(orderKey(word));
  }
  const auto before = [](const ZQDataCOG& a, const ZQDataCOG& b) {
    return a.posX != b.posX ? a.posX < b.posX : a.posY < b.posY;
  };
  if (!sorted) std::sort(out, out + count, before);
}

void CDPFSensorRawPCOGToCOGOperator::process(const CDPFSensorRawPCOGType& sample) {
  mOutput.mFlags = sample.mFlags;
  mOutput.mSequenceNumber = sample.mSequenceNumber;
  mOutput.mProfileIndex = sample.mProfileIndex;
  mOutput.mCandidateCount = sample.mCandidateCount;
  mOutput.mRanges = ZQCandidateRanges();
  if (!sample.mBuffer) {
    mOutput.mBuffer.reset();
  } else {
    uint8_t* input = nullptr;
    uint32_t inputMax = 0;
    uint32_t inputLength = 0;
    if (sample.mBuffer->lock(input, inputMax, inputLength) < 0) return;
    const uint32_t count = sample.mCandidateCount;
    // Never read past what the buffer holds, whatever the count claims.
    const bool fits = uint64_t{count} * sPackedCandidateSize <= inputLength &&
                      uint64_t{count} * sizeof(ZQDataCOG) <= UINT32_MAX;
    if (!fits) {
      (void)sample.mBuffer->unlock();
      return;
    }
    mCandidateCapacity = std::max(mCandidateCapacity, count);
    CDPFSharedPtr<CDPFSimpleBuffer> buffer =
        mPool.allocate(static_cast<uint32_t>(mCandidateCapacity * sizeof(ZQDataCOG)));
    uint8_t* output = nullptr;
    uint32_t outputMax = 0;
    uint32_t outputLength = 0;
    if (buffer->lock(output, outputMax, outputLength) < 0) {
      (void)sample.mBuffer->unlock();
      return;
    }
    unpackSorted(input, count, reinterpret_cast<ZQDataCOG*>(output), mOutput.mRanges);
    (void)buffer->unlock();
    if (sample.mBuffer->unlock() < 0 ||
        buffer->setCurrentLength(static_cast<uint32_t>(count * sizeof(ZQDataCOG))) < 0)
      return;
    mOutput.mBuffer = std::move(buffer);
  }
  if (mEventListener == nullptr) return;
  mCanAccept = false;
  mHasOutput = true;
  (void)mEventListener->onOutputAvailable(0, 1);
}

int32_t CDPFSensorRawPCOGToCOGOperator::getOutput(uint32_t port, void* destination, uint32_t size) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (!mHasOutput) return DPFStatusNoOutput;
  if (destination != nullptr) {
    if (size != sizeof(CDPFSensorCOGType)) return DPFStatusInvalidArgument;
    new (destination) CDPFSensorCOGType(mOutput);
  }
  mOutput.mBuffer.reset();
  mCanAccept = true;
  mHasOutput = false;
  return 0;
}

int32_t CDPFSensorRawPCOGToCOGOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  mCanAccept = true;
  mHasOutput = false;
  mMaxWidth = 0;
  mCandidateCapacity = 0;
  mOutput.mFlags = 0;
  mOutput.mSequenceNumber = 0;
  mOutput.mProfileIndex = 0;
  mOutput.mCandidateCount = 0;
  if (mSensor == nullptr) return 0;
  mMaxWidth = static_cast<uint32_t>(readDPFSensorMaxWidth(mSensor));
  mCandidateCapacity = mMaxWidth;
  return 0;
}

int32_t CDPFSensorRawPCOGToCOGOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  mOutput.mBuffer.reset();
  return 0;
}

}  // namespace zq
