/*
 * Multiplies two rows of 16-bit values that belong to the same profile and offers the product as
 * one output. processInput() stores a row and closes its input; once both are closed, compute()
 * compares the rows' sequence number and profile index, multiplies them and lets publish()
 * announce mPending. Both inputs then stay closed until getOutput() takes or discards the product,
 * so mPending is not overwritten while it waits. Pairs that cannot be multiplied are dropped
 * without an output, and their inputs reopen.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_intensity_llt_multiply_operator.h"

#include <algorithm>
#include <new>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#endif

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_max_width.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

namespace {

constexpr uint32_t sBothInputs = 3;

// Not for Windows: its compilers do not align the stack for 32-byte spills (as the row
// filters' kernels).
#if defined(__x86_64__) && !defined(_WIN32)
#define ZQ_MULTIPLY_AVX2 1
#else
#define ZQ_MULTIPLY_AVX2 0
#endif

#if ZQ_MULTIPLY_AVX2
// Sixteen values a step where the processor has AVX2 (chosen at run time); returns how many
// values it did.
__attribute__((target("avx2"))) size_t multiplyRowAvx2(const uint16_t* intensity,
                                                       const uint16_t* thickness, size_t count,
                                                       uint16_t* product) {
  // There is no saturating 16-bit multiply, so the high half decides. Comparing it with zero and
  // inverting gives all ones where it is not zero, and the OR turns those lanes into 65535. 300 x
  // 300 = 90000 has high half 1 and gives 65535; 200 x 300 = 60000 has high half 0 and stays.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_cmpeq_epi16(zero, zero);
  size_t i = 0;
  // Only whole blocks of 16 are done; for 40 values it returns 32, and the caller finishes the
  // other 8.
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(intensity + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(thickness + i));
    const __m256i low = _mm256_mullo_epi16(a, b);
    const __m256i saturated =
        _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_mulhi_epu16(a, b), zero), ones);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(product + i), _mm256_or_si256(low, saturated));
  }
  return i;
}

bool hasAvx2ForMultiply() {
  // A static local, so the processor is asked once and later rows only read the answer.
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}
#endif

// Every port other than 0 gets the thickness type, so callers check the port range first.
uint32_t inputPortType(uint32_t port) {
  return port == 0 ? CDPFSensorIntensityType::getDesc().mId
                   : CDPFSensorLaserLineThicknessType::getDesc().mId;
}

}  // namespace

const char* const CDPFIntensityLltMultiplyOperator::sOperatorName =
    "Intensity Laser-Line-Thickness Multiply";

IDPFOperator* CDPFIntensityLltMultiplyOperator::create(IDPFContext* context) {
  return new CDPFIntensityLltMultiplyOperator(context);
}

CDPFIntensityLltMultiplyOperator::CDPFIntensityLltMultiplyOperator(IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  mPool.preallocate(sPreallocatedBuffers);
}

// The rows let go of their buffers here, while mPool still exists. The member order, with the pool
// declared before the rows, keeps to the same rule.
CDPFIntensityLltMultiplyOperator::~CDPFIntensityLltMultiplyOperator() {
  mInputs[0] = SDPFSensorRows();
  mInputs[1] = SDPFSensorRows();
  mPending = SDPFSensorRows();
}

int32_t CDPFIntensityLltMultiplyOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                                uint32_t& type) {
  type = 0;
  if (port > 1) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = inputPortType(port);
  return 0;
}

int32_t CDPFIntensityLltMultiplyOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                                 uint32_t& type) {
  type = 0;
  if (port != 0) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorIntensityType::getDesc().mId;
  return 0;
}

// The type is recorded for getInputType() only; compute() does not look at it.
int32_t CDPFIntensityLltMultiplyOperator::setInputType(uint32_t port, uint32_t type) {
  if (port > 1) return DPFStatusNoSuchPort;
  if (type != inputPortType(port)) return DPFStatusTypeNotAccepted;
  mInputTypes[port] = type;
  return 0;
}

int32_t CDPFIntensityLltMultiplyOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port > 1) return DPFStatusNoSuchPort;
  type = mInputTypes[port];
  return 0;
}

int32_t CDPFIntensityLltMultiplyOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorIntensityType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mOutputType = type;
  return 0;
}

int32_t CDPFIntensityLltMultiplyOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

// Ask this before processInput(), which stores a row without looking at the mask itself.
bool CDPFIntensityLltMultiplyOperator::canInputAcceptData(uint32_t port) {
  return port <= 1 && (mWaitingInputs.load(std::memory_order_acquire) & (1u << port)) != 0;
}

bool CDPFIntensityLltMultiplyOperator::hasOutputAvailable(uint32_t port) {
  return port == 0 && mOutputAvailable.load(std::memory_order_acquire);
}

void CDPFIntensityLltMultiplyOperator::processInput(uint32_t port, const void* sample,
                                                    uint32_t size) {
  // A sample that fails these checks is ignored without a status, and the input stays open.
  if (sample == nullptr || size == 0 || port > 1 || size != sizeof(SDPFSensorRows)) return;
  mInputs[port] = *static_cast<const SDPFSensorRows*>(sample);
  // fetch_and returns the mask from before the change, so the bit is cleared again in the result.
  // From 3, a row on port 0 leaves 2 and waits; the row on port 1 then leaves 0 and starts
  // compute().
  const uint32_t left =
      mWaitingInputs.fetch_and(~(1u << port), std::memory_order_acq_rel) & ~(1u << port);
  if (left == 0) compute();
}

void CDPFIntensityLltMultiplyOperator::multiplyRow(const uint16_t* intensity,
                                                   const uint16_t* thickness, size_t count,
                                                   uint16_t* product) {
  // The low and high halves of the 32-bit product: a high half means saturation.
  size_t i = 0;
#if ZQ_MULTIPLY_AVX2
  if (hasAvx2ForMultiply()) i = multiplyRowAvx2(intensity, thickness, count, product);
#endif
#if defined(__SSE2__)
  // Eight values a step in 16-bit lanes (the compiler's own vectorisation widens to 32 bits).
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_cmpeq_epi16(zero, zero);
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(intensity + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thickness + i));
    const __m128i low = _mm_mullo_epi16(a, b);
    const __m128i saturated = _mm_xor_si128(_mm_cmpeq_epi16(_mm_mulhi_epu16(a, b), zero), ones);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(product + i), _mm_or_si128(low, saturated));
  }
#endif
  // Finishes what the vector loops left, or the whole row where there are none. As in those loops,
  // the factors are read before the product is stored at the same place, so product may be the
  // same pointer as intensity.
  for (; i < count; ++i) {
    const uint32_t full = uint32_t{intensity[i]} * thickness[i];
    const auto low = static_cast<uint16_t>(full);
    const auto high = static_cast<uint16_t>(full >> 16);
    product[i] = high != 0 ? uint16_t{65535} : low;
  }
}

void CDPFIntensityLltMultiplyOperator::compute() {
  SDPFSensorRows& intensity = mInputs[0];
  SDPFSensorRows& thickness = mInputs[1];
  // Clears the chosen rows before their bits are set: once a bit is visible, a producer may be
  // told that the input is open.
  const auto release = [this](uint32_t reopen) {
    for (uint32_t p = 0; p < 2; ++p)
      if ((reopen & (1u << p)) != 0) mInputs[p] = SDPFSensorRows();
    mWaitingInputs.fetch_or(reopen, std::memory_order_acq_rel);
  };
  // Tuples compare by sequence number first, then by profile index. With intensity at (7, 0) and
  // thickness at (8, 0), only input 0 reopens, and the stored thickness row can still pair with
  // intensity (8, 0).
  const auto key = [](const SDPFSensorRows& rows) {
    return std::make_tuple(rows.mSequenceNumber, rows.mProfileIndex);
  };
  if (key(intensity) != key(thickness)) {
    // Only the older row goes: its input lost a row, and the newer one waits for its partner.
    release(key(intensity) < key(thickness) ? 1u : 2u);
    return;
  }
  // Rows of the same profile but different shape have no value-by-value product, so both are given
  // up.
  if (intensity.mWidth != thickness.mWidth || intensity.mHeight != thickness.mHeight) {
    release(sBothInputs);
    return;
  }
  const bool withIntensity = static_cast<bool>(intensity.mBuffer);
  if (!withIntensity || !thickness.mBuffer) {
    // A pair of sequence ends passes on as an empty product.
    if (withIntensity == static_cast<bool>(thickness.mBuffer)) {
      mPending.mBuffer.reset();
      mPending.mWidth = intensity.mWidth;
      mPending.mHeight = intensity.mHeight;
      publish();
      return;
    }
    release(sBothInputs);
    return;
  }
  uint8_t* intensityData = nullptr;
  uint8_t* thicknessData = nullptr;
  uint32_t max = 0, intensityLength = 0, thicknessLength = 0;
  // From here each exit has to unlock what was locked; if the second lock fails, the first is
  // undone before the rows are released.
  if (intensity.mBuffer->lock(intensityData, max, intensityLength) < 0) {
    release(sBothInputs);
    return;
  }
  if (thickness.mBuffer->lock(thicknessData, max, thicknessLength) < 0) {
    (void)intensity.mBuffer->unlock();
    release(sBothInputs);
    return;
  }
  // Widened to 64 bits before multiplying, so a large width and height cannot wrap and slip past
  // the length checks below.
  const uint64_t count = uint64_t{intensity.mWidth} * intensity.mHeight;
  // Sized for the sensor's maximum width, so narrower rows ask the pool for the same size. A row
  // of 1000 values with a maximum of 2048 asks for 4096 bytes, and its current length is then set
  // to 2000.
  const uint64_t bytes = std::max<uint64_t>(intensity.mWidth, static_cast<uint32_t>(mMaxWidth)) *
                         intensity.mHeight * 2;
  // Rows their buffers do not hold are not read past the end.
  bool made = bytes <= UINT32_MAX && intensityLength >= count * 2 && thicknessLength >= count * 2;
  if (made && mProductInPlace) {
    // Value by value: each product is stored after its factors were read.
    auto* values = reinterpret_cast<uint16_t*>(intensityData);
    multiplyRow(values, reinterpret_cast<const uint16_t*>(thicknessData),
                static_cast<size_t>(count), values);
    // The intensity buffer may have held more than the row, so its length is cut to the product's
    // bytes.
    made = intensity.mBuffer->setCurrentLength(static_cast<uint32_t>(count * 2)) >= 0;
    mPending.mBuffer = intensity.mBuffer;
  } else if (made) {
    CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPool.allocate(static_cast<uint32_t>(bytes));
    uint8_t* productData = nullptr;
    uint32_t productMax = 0, productLength = 0;
    made = buffer->lock(productData, productMax, productLength) >= 0;
    if (made) {
      multiplyRow(reinterpret_cast<const uint16_t*>(intensityData),
                  reinterpret_cast<const uint16_t*>(thicknessData), static_cast<size_t>(count),
                  reinterpret_cast<uint16_t*>(productData));
      (void)buffer->unlock();
      made = buffer->setCurrentLength(static_cast<uint32_t>(count * 2)) >= 0;
    }
    mPending.mBuffer = std::move(buffer);
  }
  (void)thickness.mBuffer->unlock();
  (void)intensity.mBuffer->unlock();
  // Reached with both buffers unlocked; the pair is lost, nothing is announced, and both inputs
  // take new rows.
  if (!made) {
    release(sBothInputs);
    return;
  }
  mPending.mWidth = intensity.mWidth;
  mPending.mHeight = intensity.mHeight;
  publish();
}

void CDPFIntensityLltMultiplyOperator::publish() {
  const SDPFSensorRows& intensity = mInputs[0];
  // The header is copied before the rows are cleared, because intensity refers to mInputs[0].
  mPending.mFlags = intensity.mFlags;
  mPending.mSequenceNumber = intensity.mSequenceNumber;
  mPending.mProfileIndex = intensity.mProfileIndex;
  mInputs[0] = SDPFSensorRows();
  mInputs[1] = SDPFSensorRows();
  if (mEventListener == nullptr) {
    // Nobody can take the product: the inputs stay open.
    mWaitingInputs.store(sBothInputs, std::memory_order_release);
    return;
  }
  // Set before the event, so a listener that calls getOutput() from inside the callback finds the
  // product. The inputs are still closed at this point.
  mOutputAvailable.store(true, std::memory_order_release);
  (void)mEventListener->onOutputAvailable(0, 1);
}

int32_t CDPFIntensityLltMultiplyOperator::getOutput(uint32_t port, void* destination,
                                                    uint32_t size) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (!mOutputAvailable.load(std::memory_order_acquire)) return DPFStatusNoOutput;
  // A null destination discards the product and still reopens the inputs. Otherwise the
  // destination is raw storage in which a new object is constructed; a wrong size returns early
  // and leaves the product available.
  if (destination != nullptr) {
    if (size != sizeof(CDPFSensorIntensityType)) return DPFStatusInvalidArgument;
    auto* product = new (destination) CDPFSensorIntensityType();
    static_cast<SDPFSensorRows&>(*product) = mPending;
  }
  // The inputs reopen last, because the next pair writes mPending again.
  mPending.mBuffer.reset();
  mOutputAvailable.store(false, std::memory_order_release);
  mWaitingInputs.store(sBothInputs, std::memory_order_release);
  return 0;
}

int32_t CDPFIntensityLltMultiplyOperator::onStart() {
  mWaitingInputs.store(sBothInputs, std::memory_order_release);
  mMaxWidth = 0;
  mPending.mFlags = 0;
  mPending.mSequenceNumber = 0;
  mPending.mProfileIndex = 0;
  mMaxWidth = readDPFSensorMaxWidth(mSensor);
  // Buffers are reserved ahead only when the maximum width is known and the operator is enabled; a
  // width of 2048 reserves 4096 bytes for each.
  if (mMaxWidth > 0 && getSwitch(EDPFSensorSwitch::Enabled))
    reserveBuffers(mPool, getProfilesInFlight(),
                   static_cast<uint32_t>(mMaxWidth) * sizeof(uint16_t));
  return 0;
}

int32_t CDPFIntensityLltMultiplyOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  // Stored rows and a product nobody took are dropped, so their buffers are not held while
  // stopped.
  mInputs[0] = SDPFSensorRows();
  mInputs[1] = SDPFSensorRows();
  mPending.mBuffer.reset();
  mOutputAvailable.store(false, std::memory_order_release);
  return 0;
}

}  // namespace zq
