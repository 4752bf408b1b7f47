/*
 * Turns the candidates of one profile into up to three rows of 16-bit values, one per output port.
 * onStart reads the settings and takes the filter; processInput then drives process, which locks
 * the sample's buffer, runs prefilter and filter, has makeRow fill a pooled buffer per published
 * port, and ends in publish. The neighbours fetch the rows through getOutput, and input opens
 * again once the last announced port has been fetched. The row writers split the work: a vector
 * routine does the whole blocks of columns and a plain loop the remainder, so both must give the
 * same 16 bits for the same record.
 */
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_filter_operator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#endif

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

using algorithmics::ZQDataCOG;

namespace {

// Writes columns [from, count), so it can finish a row that a vector routine began or write the
// whole row when from is 0. Its results are the ones the vector routines have to match.
void writeRowPlain(uint32_t port, const ZQDataCOG* chosen, size_t from, size_t count,
                   uint16_t offset, uint8_t* row) {
  // memcpy makes the store valid for a byte row of whatever alignment, in the machine's own byte
  // order.
  const auto store = [row](size_t i, uint16_t value) { std::memcpy(row + 2 * i, &value, 2); };
  if (port == CDPFSensorCOGFilterOperator::OutputProfile) {
    for (size_t i = from; i < count; ++i) {
      // The test for "no candidate" looks at the low 16 bits, and the sum wraps at 65536: with an
      // offset of 64, a position of 100 becomes 164 while 0 stays 0. The vector routines test the
      // same 16 bits.
      const auto position = static_cast<uint16_t>(chosen[i].cogSP);
      store(i, position == 0 ? uint16_t{0} : static_cast<uint16_t>(position + offset));
    }
  } else if (port == CDPFSensorCOGFilterOperator::OutputIntensity) {
    for (size_t i = from; i < count; ++i) store(i, static_cast<uint16_t>(chosen[i].intensity));
  } else {
    for (size_t i = from; i < count; ++i) store(i, static_cast<uint16_t>(chosen[i].llt));
  }
}

#if ZQ_ROW_SIMD_SSE2 && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZQ_COG_ROWS_SSE2 1
// The record's word a port's row shows: centre, intensity, thickness.
uint32_t rowField(uint32_t port) {
  // Counts in 32-bit words of the 20-byte record: cogSP at byte 12 is word 3, intensity at byte 16
  // is word 4, llt at byte 0 is word 0. The static_assert in writeRowSse2 holds these offsets in
  // place.
  return port == CDPFSensorCOGFilterOperator::OutputProfile     ? 3u
         : port == CDPFSensorCOGFilterOperator::OutputIntensity ? 4u
                                                                : 0u;
}

// The field of records [at, at + 4) as four words.
inline __m128i loadRowField(const unsigned char* at) {
  // at already points at the wanted field of the first record, so a step of one record size lands
  // on the same field of the next one.
  const auto word = [at](int record) {
    int32_t value;
    std::memcpy(&value, at + sizeof(ZQDataCOG) * record, 4);
    return _mm_cvtsi32_si128(value);
  };
  // The two inner unpacks pair words 0,1 and 2,3; joining their low halves gives the order
  // 0,1,2,3, which is the column order.
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(0), word(1)),
                            _mm_unpacklo_epi32(word(2), word(3)));
}

// Eight columns a step: each field read on its own (what the compiler makes of the plain loop
// goes through memory), the low 16 bits kept by a signed round trip the saturating pack leaves.
size_t writeRowSse2(uint32_t field, bool moved, const ZQDataCOG* chosen, size_t count,
                    uint16_t offset, uint8_t* row) {
  // rowField and the pointer steps below rest on this layout. Adding or moving a member of
  // ZQDataCOG must stop the build here rather than shift values between rows.
  static_assert(sizeof(ZQDataCOG) == 20 && offsetof(ZQDataCOG, llt) == 0 &&
                    offsetof(ZQDataCOG, cogSP) == 12 && offsetof(ZQDataCOG, intensity) == 16,
                "the record's layout");
  // Rounds down to whole blocks: 21 columns give 16 here and leave 5 to the plain loop, which
  // starts at the returned count.
  const size_t blocks = count & ~size_t{7};
  const __m128i shift = _mm_set1_epi32(offset);
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  const auto* const fields = reinterpret_cast<const unsigned char*>(chosen) + 4 * field;
  const auto cut = [&](__m128i values) {
    if (moved) {
      // Lanes whose low 16 bits are 0 become all ones in empty, and andnot then removes the offset
      // from just those lanes, so a column without a candidate stays 0.
      const __m128i empty = _mm_cmpeq_epi32(_mm_and_si128(values, low16), _mm_setzero_si128());
      values = _mm_add_epi32(values, _mm_andnot_si128(empty, shift));
    }
    // The pack below saturates to the signed 16-bit range. 40000 (0x9C40) would come out as 32767;
    // sign-extended first it is -25536, which fits and packs to the same bits 0x9C40.
    return _mm_srai_epi32(_mm_slli_epi32(values, 16), 16);
  };
  for (size_t i = 0; i < blocks; i += 8) {
    const unsigned char* const at = fields + sizeof(ZQDataCOG) * i;
    const __m128i first = cut(loadRowField(at));
    const __m128i second = cut(loadRowField(at + 4 * sizeof(ZQDataCOG)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * i), _mm_packs_epi32(first, second));
  }
  return blocks;
}
#endif

#if ZQ_ROW_SIMD_AVX512 && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZQ_COG_ROWS_SIMD 1
// The compiler's AVX-512 headers trip its own uninitialised-value warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen records are five vectors; word 5j + field of them, for column j, comes from the
// first two or the next two (one two-source permutation each, the index's low five bits) or
// from the fifth (its low four bits).
__attribute__((target("avx512f"))) size_t writeRowAvx512(uint32_t field, bool moved,
                                                         const ZQDataCOG* chosen, size_t count,
                                                         uint16_t offset, uint8_t* row) {
  // A block of 16 records is 320 bytes, exactly the five 64-byte loads below, so no load reaches
  // past the last whole block.
  const size_t blocks = count & ~size_t{15};
  // For field 3 the indexes run 3, 8, 13 up to 78. Column 6 is word 33, taken as word 1 of the
  // second pair of vectors; column 13 is word 68, taken as word 4 of the fifth vector.
  const __m512i words = _mm512_add_epi32(
      _mm512_setr_epi32(0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75),
      _mm512_set1_epi32(static_cast<int>(field)));
  // Lanes at 64 and above are set in both masks. That is harmless because the fifth vector is
  // merged last and replaces what the second pair put there.
  const __mmask16 middle = _mm512_cmpge_epi32_mask(words, _mm512_set1_epi32(32));
  const __mmask16 last = _mm512_cmpge_epi32_mask(words, _mm512_set1_epi32(64));
  const __m512i shift = _mm512_set1_epi32(offset);
  const __m512i low16 = _mm512_set1_epi32(0xFFFF);
  const auto* const records = reinterpret_cast<const unsigned char*>(chosen);
  for (size_t i = 0; i < blocks; i += 16) {
    const unsigned char* const at = records + sizeof(ZQDataCOG) * i;
    const __m512i first =
        _mm512_permutex2var_epi32(_mm512_loadu_si512(at), words, _mm512_loadu_si512(at + 64));
    const __m512i second = _mm512_permutex2var_epi32(_mm512_loadu_si512(at + 128), words,
                                                     _mm512_loadu_si512(at + 192));
    __m512i values = _mm512_mask_permutexvar_epi32(_mm512_mask_mov_epi32(first, middle, second),
                                                   last, words, _mm512_loadu_si512(at + 256));
    // The offset is added just in lanes whose low 16 bits are not 0, the same rule as in
    // writeRowPlain.
    if (moved)
      values = _mm512_mask_add_epi32(values, _mm512_test_epi32_mask(values, low16), values, shift);
    // This conversion cuts to the low 16 bits instead of saturating, so the sign extension of the
    // SSE2 routine is not needed here.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 2 * i), _mm512_cvtepi32_epi16(values));
  }
  return blocks;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

// The counterpart of writeRowPlain for indexes instead of records. A negative index is tested
// before candidates is touched and yields 0.
void writeChosenPlain(uint32_t port, const ZQDataCOG* candidates, const int32_t* chosen,
                      size_t from, size_t count, uint16_t offset, uint8_t* row) {
  const auto store = [row](size_t i, uint16_t value) { std::memcpy(row + 2 * i, &value, 2); };
  if (port == CDPFSensorCOGFilterOperator::OutputProfile) {
    for (size_t i = from; i < count; ++i) {
      const int32_t at = chosen[i];
      // A negative index is turned into position 0, so the next line treats it like an empty
      // candidate and adds no offset.
      const auto position = at < 0 ? uint16_t{0} : static_cast<uint16_t>(candidates[at].cogSP);
      store(i, position == 0 ? uint16_t{0} : static_cast<uint16_t>(position + offset));
    }
  } else if (port == CDPFSensorCOGFilterOperator::OutputIntensity) {
    for (size_t i = from; i < count; ++i) {
      const int32_t at = chosen[i];
      store(i, at < 0 ? uint16_t{0} : static_cast<uint16_t>(candidates[at].intensity));
    }
  } else {
    for (size_t i = from; i < count; ++i) {
      const int32_t at = chosen[i];
      store(i, at < 0 ? uint16_t{0} : static_cast<uint16_t>(candidates[at].llt));
    }
  }
}

#if defined(ZQ_COG_ROWS_SIMD)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen columns a step, their field gathered from the chosen records (the word 5 index + field
// of the candidates: a sample holds far fewer than 2^31 / 5), none left 0.
__attribute__((target("avx512f"))) size_t writeChosenAvx512(uint32_t field, bool moved,
                                                            const ZQDataCOG* candidates,
                                                            const int32_t* chosen, size_t count,
                                                            uint16_t offset, uint8_t* row) {
  const size_t blocks = count & ~size_t{15};
  const __m512i five = _mm512_set1_epi32(5);
  const __m512i word = _mm512_set1_epi32(static_cast<int>(field));
  const __m512i shift = _mm512_set1_epi32(offset);
  const __m512i low16 = _mm512_set1_epi32(0xFFFF);
  for (size_t i = 0; i < blocks; i += 16) {
    const __m512i at = _mm512_loadu_si512(chosen + i);
    // The gather reads memory just for lanes in this mask; the others take the 0 of its first
    // operand. Unmasked, an index of -1 would address a word before the start of candidates.
    const __mmask16 some = _mm512_cmpge_epi32_mask(at, _mm512_setzero_si512());
    // Indexes count 32-bit words, hence the scale of 4: record 7 with field 3 is word 38, byte
    // 152, which is 7 * 20 + 12.
    __m512i values = _mm512_mask_i32gather_epi32(
        _mm512_setzero_si512(), some, _mm512_add_epi32(_mm512_mullo_epi32(at, five), word),
        candidates, 4);
    if (moved)
      values = _mm512_mask_add_epi32(values, _mm512_test_epi32_mask(values, low16), values, shift);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 2 * i), _mm512_cvtepi32_epi16(values));
  }
  return blocks;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void CDPFSensorCOGFilterOperator::writeRow(uint32_t port, const ZQDataCOG* candidates,
                                           const int32_t* chosen, size_t count, uint16_t offset,
                                           uint8_t* row) {
  // The instruction set is looked up on the first call and kept for later ones; the language makes
  // this initialisation thread-safe.
  static const ERowSimd best = bestRowSimd();
  writeRow(port, candidates, chosen, count, offset, row, best);
}

void CDPFSensorCOGFilterOperator::writeRow(uint32_t port, const ZQDataCOG* candidates,
                                           const int32_t* chosen, size_t count, uint16_t offset,
                                           uint8_t* row, ERowSimd set) {
  (void)set;  // unused where the build has no vector code
  // Stays 0 when no vector routine runs, and the plain loop then writes the whole row. This
  // overload has no SSE2 step, so a set below Avx512 goes straight to the plain loop.
  size_t done = 0;
#if defined(ZQ_COG_ROWS_SIMD)
  if (set >= ERowSimd::Avx512)
    done = writeChosenAvx512(rowField(port), port == OutputProfile, candidates, chosen, count,
                             offset, row);
#endif
  writeChosenPlain(port, candidates, chosen, done, count, offset, row);
}

void CDPFSensorCOGFilterOperator::writeRow(uint32_t port, const ZQDataCOG* chosen, size_t count,
                                           uint16_t offset, uint8_t* row) {
  static const ERowSimd best = bestRowSimd();
  writeRow(port, chosen, count, offset, row, best);
}

void CDPFSensorCOGFilterOperator::writeRow(uint32_t port, const ZQDataCOG* chosen, size_t count,
                                           uint16_t offset, uint8_t* row, ERowSimd set) {
  (void)set;  // unused where the build has no vector code
  size_t done = 0;
#if defined(ZQ_COG_ROWS_SIMD)
  if (set >= ERowSimd::Avx512)
    done = writeRowAvx512(rowField(port), port == OutputProfile, chosen, count, offset, row);
#endif
#if defined(ZQ_COG_ROWS_SSE2)
  // SSE2 starts at column 0, so it may run only if AVX-512 wrote nothing. With 10 columns AVX-512
  // does 0, SSE2 does 8 and the plain loop 2; with 27, AVX-512 does 16 and the plain loop the
  // other 11.
  if (done == 0 && set >= ERowSimd::Sse2)
    done = writeRowSse2(rowField(port), port == OutputProfile, chosen, count, offset, row);
#endif
  writeRowPlain(port, chosen, done, count, offset, row);
}

const char* const CDPFSensorCOGFilterOperator::sOperatorName = "COGFilter";
// Indexed by EOutputPort, so the order here must follow the enum.
const uint32_t CDPFSensorCOGFilterOperator::sOutputPortsType[OutputCount] = {
    CDPFSensorProfileType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
    CDPFSensorLaserLineThicknessType::getDesc().mId};

IDPFOperator* CDPFSensorCOGFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorCOGFilterOperator(context);
}

CDPFSensorCOGFilterOperator::CDPFSensorCOGFilterOperator(IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  // The row size is known only after the settings are read, so just the number of buffers is given
  // here; makeRow passes the size with each allocate.
  for (auto& pool : mPools) pool.preallocate(sPreallocatedBuffers);
}

CDPFSensorCOGFilterOperator::~CDPFSensorCOGFilterOperator() {
  for (auto& buffer : mOutputBuffers) buffer.reset();
}

// type is cleared first, so a caller that ignores the status reads 0 rather than an old value. The
// other type getters keep the same rule.
int32_t CDPFSensorCOGFilterOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                           uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorCOGType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorCOGFilterOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                            uint32_t& type) {
  type = 0;
  if (port >= OutputCount) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = sOutputPortsType[port];
  return 0;
}

// A refused type leaves the one set earlier in place.
int32_t CDPFSensorCOGFilterOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorCOGType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mInputType = type;
  return 0;
}

int32_t CDPFSensorCOGFilterOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

int32_t CDPFSensorCOGFilterOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port >= OutputCount) return DPFStatusNoSuchPort;
  if (type != sOutputPortsType[port]) return DPFStatusTypeNotAccepted;
  mOutputTypes[port] = type;
  return 0;
}

int32_t CDPFSensorCOGFilterOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= OutputCount) return DPFStatusNoSuchPort;
  type = mOutputTypes[port];
  return 0;
}

// False from the moment publish announces rows to a listener until getOutput has handed out the
// last of them, so a new sample does not replace rows still waiting.
bool CDPFSensorCOGFilterOperator::canInputAcceptData(uint32_t port) {
  return port == 0 && mCanAccept;
}

// Bit n of mAnnouncedOutputs stands for port n; getOutput clears it.
bool CDPFSensorCOGFilterOperator::hasOutputAvailable(uint32_t port) {
  return port < OutputCount && (mAnnouncedOutputs & (1u << port)) != 0;
}

// The size must match before the cast, as the pointer carries no type. A mismatch drops the sample
// without changing any state.
void CDPFSensorCOGFilterOperator::processInput(uint32_t port, const void* sample, uint32_t size) {
  if (port != 0 || sample == nullptr || size != sizeof(CDPFSensorCOGType)) return;
  process(*static_cast<const CDPFSensorCOGType*>(sample));
}

// Expects process to have filled mChosen (with mChosenFrom set) or mResult for the current sample.
// On false the buffer may already sit in mOutputBuffers; process clears it.
bool CDPFSensorCOGFilterOperator::makeRow(uint32_t port, uint16_t offset) {
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPools[port].allocate(mBufferSizes[port]);
  mOutputBuffers[port] = buffer;
  uint8_t* data = nullptr;
  uint32_t max = 0;
  uint32_t current = 0;
  if (buffer->lock(data, max, current) < 0) return false;
  // The first laser line holds one candidate per column.
  const size_t available = mChosenFrom != nullptr ? mChosen.size()
                           : mResult.empty()      ? 0
                                                  : mResult.front().size();
  // Row lengths are in bytes, two per column, and are capped by what the buffer can hold.
  const size_t columns = std::min<size_t>(mRowLengths[port], max) / 2;
  // The filter may deliver fewer columns than the row has; the remainder is zeroed below instead
  // of being read from past the end of its result.
  const size_t written = std::min(columns, available);
  if (written != 0 && mChosenFrom != nullptr)
    writeRow(port, mChosenFrom, mChosen.data(), written, offset, data);
  else if (written != 0)
    writeRow(port, mResult.front().data(), written, offset, data);
  // Recycled buffers hold an earlier profile: columns the filter left out are invalid.
  if (columns > written) std::memset(data + 2 * written, 0, 2 * (columns - written));
  return buffer->unlock() >= 0 && buffer->setCurrentLength(mRowLengths[port]) >= 0;
}

// A sample ends in one of three ways: without a buffer it is announced with empty rows, with
// candidates and a filter it is announced with filled rows, and on a missing filter or a failure
// it is dropped unannounced.
void CDPFSensorCOGFilterOperator::process(const CDPFSensorCOGType& sample) {
  mFlags = sample.mFlags;
  mSequenceNumber = sample.mSequenceNumber;
  mProfileIndex = sample.mProfileIndex;
  // Kept before it is overwritten, since the comparison further down needs the number of the
  // sample before this one.
  const uint32_t previous = mPreviousSequenceNumber;
  mPreviousSequenceNumber = sample.mSequenceNumber;
  // Comes before the filter test, so the flags and numbers of a sample without data still travel
  // on when no filter is loaded. getOutput then reports width and height 0.
  if (!sample.mBuffer) {
    publish();
    return;
  }
  if (!mFilter) return;
  uint8_t* data = nullptr;
  uint32_t max = 0;
  uint32_t length = 0;
  if (sample.mBuffer->lock(data, max, length) < 0) return;
  // The product is formed in 64 bits: 214748365 candidates of 20 bytes would come to just 4 in 32
  // bits and slip through the length check.
  const uint64_t bytes = uint64_t{sample.mCandidateCount} * sizeof(ZQDataCOG);
  // A count the buffer's length does not cover would send the filter past the valid data. This
  // exit has to unlock, because the lock is already held.
  if (bytes > length) {
    (void)sample.mBuffer->unlock();
    return;
  }
  // A change of sequence number restarts the filter's merger index, so the profiles of a new
  // sequence do not continue the count of the old one.
  if (sample.mSequenceNumber != previous) mFilter->resetMergerIndex();
  // Read where they lie (the converter writes them as records): only a prefilter that drops
  // some copies the rest, and one whose windows hold the ranges the converter noted reads
  // none. The buffer stays locked until the rows are written.
  size_t kept = 0;
  const ZQDataCOG* const candidates = mFilter->getPrefilter().filterPCOGs(
      reinterpret_cast<const ZQDataCOG*>(data), sample.mCandidateCount, sample.mRanges,
      mVerticalSubsampling != EVerticalSubsampling::Off, mCandidates, kept);
  // Every filter writes each line whole (the empty candidate where it chose none).
  mChosenFrom = nullptr;
  // A filter that chooses in place yields one index per column into candidates; others copy whole
  // records into mResult. A non-null mChosenFrom is what tells makeRow which of the two to read.
  if (mFilter->choosesInPlace()) {
    (void)mFilter->computeChosen(candidates, kept, mChosen);
    mChosenFrom = candidates;
  } else {
    (void)mFilter->compute(candidates, kept, mResult);
  }
  // The profile row is made for each sample, as onStart always sets its bit. Only centres are
  // positions, so the other two rows pass an offset of 0.
  bool made = makeRow(OutputProfile, mProfileValueOffset);
  if (made && (mPublishedOutputs & (1u << OutputIntensity)) != 0)
    made = makeRow(OutputIntensity, 0);
  if (made && (mPublishedOutputs & (1u << OutputLaserLineThickness)) != 0)
    made = makeRow(OutputLaserLineThickness, 0);
  // The pointer may lead into the sample's buffer, so it must not outlive the lock released on the
  // next line.
  mChosenFrom = nullptr;
  // One failed row discards all of them, so the ports never show rows of different samples.
  // Nothing is announced and mCanAccept is untouched, so the next sample can come in.
  if (sample.mBuffer->unlock() < 0 || !made) {
    for (auto& buffer : mOutputBuffers) buffer.reset();
    return;
  }
  publish();
}

void CDPFSensorCOGFilterOperator::publish() {
  // Set before the listener hears of it, because a neighbour may ask hasOutputAvailable or
  // getOutput as soon as it is notified.
  mAnnouncedOutputs = mPublishedOutputs;
  if (mEventListener == nullptr) return;
  // Must precede the notifications. If a neighbour fetched the last row during the loop and this
  // line ran afterwards, it would undo the reopening in getOutput and the input would stay shut.
  mCanAccept = false;
  // Walks mPublishedOutputs, which is fixed since the start, because bits of mAnnouncedOutputs may
  // already be cleared by fetches while the loop runs.
  for (uint32_t port = 0; port < OutputCount; ++port) {
    if ((mPublishedOutputs & (1u << port)) != 0) (void)mEventListener->onOutputAvailable(port, 1);
  }
}

int32_t CDPFSensorCOGFilterOperator::getOutput(uint32_t port, void* destination, uint32_t size) {
  if (port >= OutputCount) return DPFStatusNoSuchPort;
  if ((mAnnouncedOutputs & (1u << port)) == 0) return DPFStatusNoOutput;
  // False for a sample that came without a buffer; the size is then reported as 0 by 0 instead of
  // the configured row.
  const bool holds = static_cast<bool>(mOutputBuffers[port]);
  const SSize2I rowSize = holds ? mOutputSizes[port] : SSize2I{};
  // A null destination discards the row: nothing is written, yet the port counts as fetched below.
  if (destination != nullptr) {
    if (port == OutputProfile) {
      // Returns before the row is released, so the caller can try again with the right size.
      if (size != sizeof(CDPFSensorProfileType)) return DPFStatusInvalidArgument;
      // Constructs the sample in the caller's memory. Nothing here destroys it, so that falls to
      // whoever owns the memory.
      auto* profile = new (destination) CDPFSensorProfileType();
      profile->mFlags = mFlags;
      profile->mSequenceNumber = mSequenceNumber;
      profile->mProfileIndex = mProfileIndex;
      profile->mXOrigin = mXOrigin;
      profile->mWidth = static_cast<uint32_t>(rowSize.mWidth);
      profile->mHeight = static_cast<uint32_t>(rowSize.mHeight);
      profile->mBuffer = mOutputBuffers[port];
    } else {
      if (size != sizeof(SDPFSensorRows)) return DPFStatusInvalidArgument;
      // Each port gets its own sample type, filled through the shared base. As the size was
      // compared with the base, the two derived types must stay as large as SDPFSensorRows.
      SDPFSensorRows* rows =
          port == OutputIntensity
              ? static_cast<SDPFSensorRows*>(new (destination) CDPFSensorIntensityType())
              : new (destination) CDPFSensorLaserLineThicknessType();
      rows->mFlags = mFlags;
      rows->mSequenceNumber = mSequenceNumber;
      rows->mProfileIndex = mProfileIndex;
      rows->mWidth = static_cast<uint32_t>(rowSize.mWidth);
      rows->mHeight = static_cast<uint32_t>(rowSize.mHeight);
      rows->mBuffer = mOutputBuffers[port];
    }
  }
  mOutputBuffers[port].reset();
  // With all three ports announced the mask is 7; fetching ports 0, 2 and 1 takes it through 6 and
  // 2 to 0, and only then is input accepted again. The order of fetching does not matter.
  mAnnouncedOutputs &= ~(1u << port);
  if (mAnnouncedOutputs == 0) mCanAccept = true;
  return 0;
}

int32_t CDPFSensorCOGFilterOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  // All state of the previous run is cleared before the settings are read, since readSettings can
  // return early and would otherwise leave old widths, offsets or a filter behind.
  mProfileValueOffset = 0;
  mCanAccept = true;
  mAnnouncedOutputs = 0;
  mPreviousSequenceNumber = 0;
  mSequenceNumber = 0;
  mProfileIndex = 0;
  mFlags = 0;
  mXOrigin = 0;
  // The bits follow 1 << port: profile alone is 1, with intensity 3, with thickness instead 5,
  // with both 7.
  mPublishedOutputs = 1u | (getSwitch(EDPFSensorSwitch::IntensityOutput) ? 2u : 0u) |
                      (getSwitch(EDPFSensorSwitch::ThicknessOutput) ? 4u : 0u);
  mAppliedRegion = SRectI();
  mVerticalSubsampling = EVerticalSubsampling::Off;
  for (uint32_t p = 0; p < OutputCount; ++p) {
    mOutputSizes[p] = SSize2I();
    mBufferSizes[p] = 0;
    mRowLengths[p] = 0;
  }
  mFilterWidth = 0;
  mMaxWidth = 0;
  mExposureDurations.clear();
  mFilter.reset();
  // Settings given through setSettings take precedence over the sensor's. The start returns 0 even
  // if reading them ends early.
  if (mSettings != nullptr) {
    readSettings(*mSettings);
  } else if (mSensor != nullptr) {
    readSettings(CDPFSensorCandidateSettings(*mSensor, mClarivo));
  }
  return 0;
}

// The order matters: geometry and exposures are checked before the filter is fetched, so a failure
// up to that point leaves mFilter empty and process drops samples that carry candidates.
void CDPFSensorCOGFilterOperator::readSettings(const IDPFCandidateSettings& settings) {
  int maxWidth = 0;
  if (settings.getMaxWidth(maxWidth) < 0) return;
  mMaxWidth = maxWidth;
  SRectI region;
  if (settings.getAppliedRegion(region) < 0) return;
  mAppliedRegion = region;
  // The width limit keeps a row within its buffer, which is sized for maxWidth, and a negative mY
  // would become a huge offset in the unsigned conversion below.
  if (region.mX < 0 || region.mY < 0 || region.mWidth > maxWidth || region.mWidth < 0) return;
  unsigned shift = 0;
  EVerticalSubsampling vertical = EVerticalSubsampling::Off;
  EHorizontalSubsampling horizontal = EHorizontalSubsampling::Off;
  BinningMode binning = BinningMode_Off;
  if (settings.getZilgCogBitShift(shift) < 0 || settings.getVerticalSubsampling(vertical) < 0 ||
      settings.getHorizontalSubsampling(horizontal) < 0 ||
      settings.getHorizontalBinning(binning) < 0)
    return;
  mVerticalSubsampling = vertical;
  // Moves the candidates' positions from the region's first row to the sensor's; with vertical
  // subsampling every row counts half.
  const uint64_t offset = shift < 32 ? uint64_t(uint32_t(region.mY)) << shift : 0;
  // For mY 100 and a shift of 4 the offset is 1600, or 800 with vertical subsampling. The shift is
  // done in 64 bits and halved before the cut to 16, so the halving still sees the upper bits.
  mProfileValueOffset =
      static_cast<uint16_t>(vertical == EVerticalSubsampling::x2 ? offset >> 1 : offset);
  int maxExposures = 0;
  int exposures = 0;
  if (settings.getMaxNumberOfExposureTimes(maxExposures) < 0 ||
      settings.getNumberOfExposureTimes(exposures) < 0)
    return;
  // A negative maximum is raised to 0, as converted to size_t it would ask for an enormous
  // reservation.
  mExposureDurations.reserve(static_cast<size_t>(std::max(maxExposures, 0)));
  for (int i = 0; i < exposures; ++i) {
    double duration = 0;
    if (settings.getExposureDuration(i, duration) < 0) return;
    mExposureDurations.push_back(duration);
  }
  mFilter = settings.getReflectionFilter();
  if (!mFilter) return;
  int algorithm = ClarivoAlgorithm_Unknown;
  // The range is checked before the number is cast to the filter's enum further down.
  if (settings.getClarivoAlgorithm(algorithm) < 0 || algorithm < ClarivoAlgorithm_Unknown ||
      algorithm > ClarivoAlgorithm_MultiProfileAccuracy)
    return;
  mXOrigin = static_cast<uint32_t>(region.mX);
  // Subsampling and binning each halve the columns: a region 2048 wide with both on leaves 512. An
  // odd width is rounded down.
  uint32_t width = static_cast<uint32_t>(region.mWidth);
  if (horizontal == EHorizontalSubsampling::x2) width /= 2;
  if (binning == BinningMode_X2) width /= 2;
  mFilterWidth = width;
  mFilter->setWidth(static_cast<int>(width));
  mFilter->setMultiExposureMode(
      static_cast<algorithmics::ZQReflectionFilter::eMultiExposureMode>(algorithm));
  mFilter->setExposureLevels(mExposureDurations);
  mFilter->resetMergerIndex();
  // The filter and the rows must share the same width. Buffers are sized for the maximum whatever
  // the region is: with maxWidth 2048 and width 512 each buffer has 4096 bytes, of which a row
  // uses 1024.
  for (uint32_t p = 0; p < OutputCount; ++p) {
    mOutputSizes[p] = SSize2I{static_cast<int32_t>(width), 1};
    mBufferSizes[p] = static_cast<uint32_t>(maxWidth) * 2;
    mRowLengths[p] = width * 2;
  }
}

// Releases the filter and the rows nobody fetched. Without a filter, a sample with candidates that
// still arrives is dropped until the next start takes a new one.
int32_t CDPFSensorCOGFilterOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  mFilter.reset();
  for (auto& buffer : mOutputBuffers) buffer.reset();
  return 0;
}

}  // namespace zq
