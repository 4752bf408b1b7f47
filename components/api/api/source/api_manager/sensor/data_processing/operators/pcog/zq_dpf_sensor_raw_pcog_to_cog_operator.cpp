#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_to_cog_operator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <emmintrin.h>
#define ZQ_UNPACK_CANDIDATE_PAIRS 1
#endif

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_max_width.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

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

}  // namespace

ZQDataCOG CDPFSensorRawPCOGToCOGOperator::unpack(const uint8_t* packed) {
  return unpackCandidateWord(loadPackedCandidate(packed));
}

void CDPFSensorRawPCOGToCOGOperator::unpackSorted(const uint8_t* packed, uint32_t count,
                                                  ZQDataCOG* out) {
  // The sensor sends columns in order mostly: the order is checked while unpacking, the sort
  // the exception. The key is taken from the packed word: column above row, the row's 12-bit
  // sign flipped so that it orders as unsigned.
  uint32_t previous = 0;
  bool sorted = true;
  const auto checkOrder = [&](uint32_t current) {
    sorted &= current >= previous;
    previous = current;
  };
  uint32_t i = 0;
#if defined(ZQ_UNPACK_CANDIDATE_PAIRS)
  // Two candidates at a time; the 32-bit lanes of a pair are: low word, high word of the first,
  // low word, high word of the second. Each field is cut from its lane as unpack() does.
  const __m128i lowTwelve = _mm_set1_epi32(0xFFF);
  for (; i + 2 <= count; i += 2) {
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
  }
#endif
  for (; i < count; ++i) {
    const uint64_t word = loadPackedCandidate(packed + size_t{sPackedCandidateSize} * i);
    storeCandidate(unpackCandidateWord(word), out + i);
    checkOrder(static_cast<uint32_t>(((word & 0xFFF) << 12) | (((word >> 16) & 0xFFF) ^ 0x800)));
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
    unpackSorted(input, count, reinterpret_cast<ZQDataCOG*>(output));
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
