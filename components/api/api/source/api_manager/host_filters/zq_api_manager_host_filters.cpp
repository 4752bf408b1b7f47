// The manager's host image filters: argument checks in the C interface's codes, then the
// filter routines, whose own codes fold into ApiErrorCode_NotSuccessful.

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "api_manager/host_filters/zq_guided_filter_2d.h"
#include "api_manager/zq_api_manager.h"
#include "zq/filters/zq_mean_filter.h"
#include "zq/filters/zq_median_filter.h"
#include "zq/filters/zq_outlier_2d_height_filter.h"

namespace zq {

namespace {

// The filter weighs a pixel by variance / (epsilon + variance), so a larger epsilon smooths more:
// a variance of 50 gives 0.5 with epsilon 50 but about 0.17 with 250, which pulls the pixel closer
// to the local mean.
struct SSmoothingPreset {
  double mEpsilon;
  unsigned mWindow;
  unsigned mIterations;
};

// Indexed by the SmoothingPresets value, so the order of the rows is part of the interface.
constexpr SSmoothingPreset sPresets[] = {
    {50.0, 3, 1}, {250.0, 3, 1}, {50.0, 5, 1}, {200.0, 5, 1}, {250.0, 5, 10},
};

// The smoothing's work memory kept for the next image at most (preset 4 up to ~10 000 columns).
constexpr size_t sKeptSmoothingBytes = size_t{16} << 20;

// Only negative codes are failures; a positive status counts as success.
EApiErrorCode fold(TStatus status) {
  return status < 0 ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

// The checks the mean and the median share, in their order: sizes, then pointers.
EApiErrorCode checkWindowFilter(unsigned int windowWidth, unsigned int windowHeight,
                                unsigned int imageWidth, unsigned int imageHeight,
                                const unsigned short* input, const unsigned short* output) {
  if (imageWidth == 0 || imageHeight == 0 || windowWidth == 0 || windowHeight == 0) {
    return ApiErrorCode_InvalidParameter;
  }
  if (input == nullptr || output == nullptr) return ApiErrorCode_NullPointer;
  return ApiErrorCode_Success;
}

}  // namespace

EApiErrorCode CApiManager::meanFilter(unsigned int windowWidth, unsigned int windowHeight,
                                      bool ignoreZeros, unsigned int imageWidth,
                                      unsigned int imageHeight, const unsigned short* input,
                                      unsigned short* output) {
  const EApiErrorCode checked =
      checkWindowFilter(windowWidth, windowHeight, imageWidth, imageHeight, input, output);
  // Relies on error codes being negative, as fold does for the filter's status.
  if (checked < 0) return checked;
  // The filter takes the image size before the window, the reverse of this method. All four are
  // unsigned, so a swap would compile unnoticed.
  return fold(filters::CMeanFilter::compute(imageWidth, imageHeight, windowWidth, windowHeight,
                                            ignoreZeros, input, output));
}

EApiErrorCode CApiManager::medianFilter(unsigned int windowWidth, unsigned int windowHeight,
                                        bool ignoreZeros, unsigned int imageWidth,
                                        unsigned int imageHeight, const unsigned short* input,
                                        unsigned short* output) {
  const EApiErrorCode checked =
      checkWindowFilter(windowWidth, windowHeight, imageWidth, imageHeight, input, output);
  if (checked < 0) return checked;
  return fold(filters::CMedianFilter::compute(imageWidth, imageHeight, windowWidth, windowHeight,
                                              ignoreZeros, input, output));
}

EApiErrorCode CApiManager::outlierFilter2DHeight(unsigned int imageWidth, unsigned int imageHeight,
                                                 unsigned int windowWidth,
                                                 unsigned int windowHeight,
                                                 unsigned int heightTolerance, double fraction,
                                                 const unsigned short* input,
                                                 unsigned short* output) {
  // Pointers are checked before sizes here, unlike in the mean and median filters: a call with a
  // null image and a zero width gets ApiErrorCode_NullPointer.
  if (input == nullptr || output == nullptr) return ApiErrorCode_NullPointer;
  if (imageWidth == 0 || imageHeight == 0 || windowWidth == 0 || windowHeight == 0 ||
      fraction < 0.0 || fraction > 1.0 || input == output) {
    return ApiErrorCode_AlgInvalidParameter;
  }
  // Clamped, since a plain cast would wrap 70000 to 4464. Nothing is lost, because two 16-bit
  // heights never differ by more than 65535.
  const uint16_t tolerance =
      heightTolerance > 65535 ? uint16_t{65535} : static_cast<uint16_t>(heightTolerance);
  const filters::COutlier2DHeightFilter filter;
  return fold(filter.compute(imageWidth, imageHeight, windowWidth, windowHeight, tolerance,
                             static_cast<float>(fraction), input, output));
}

EApiErrorCode CApiManager::smoothImage(unsigned int imageWidth, unsigned int imageHeight,
                                       SmoothingPresets preset, unsigned short* image) {
  // The cast turns a negative value into a huge one, so a single comparison refuses both ends of
  // the range.
  if (static_cast<unsigned>(preset) >= sizeof(sPresets) / sizeof(sPresets[0])) {
    return ApiErrorCode_SmoothingPresetInvalid;
  }
  if (image == nullptr) return ApiErrorCode_NullPointer;
  if (imageWidth == 0 || imageHeight == 0) return ApiErrorCode_InvalidParameter;
  const SSmoothingPreset& chosen = sPresets[preset];
  const unsigned smaller = imageWidth < imageHeight ? imageWidth : imageHeight;
  // The window has to fit the smaller side: an image of 4 x 100 is refused with a window of 5 and
  // accepted with 3. The parity test guards the table, whose windows are all odd.
  if (smaller < chosen.mWindow || chosen.mWindow % 2 == 0) return ApiErrorCode_InvalidParameter;
  const size_t pixels = size_t{imageWidth} * imageHeight;
  // Catches a wrapped product where size_t has 32 bits: 65536 x 65536 gives 0, and 0 / 65536 is
  // not 65536. The width is known not to be 0 by now.
  if (pixels / imageWidth != imageHeight) return ApiErrorCode_InvalidParameter;
  try {
    // Calls at the same time do not wait for each other: whoever gets the lock uses mSmoothing and
    // its kept work memory, the others a filter of their own. The lock lasts to the end of the
    // block, so it covers releaseWork too.
    const std::unique_lock<std::mutex> lock(mSmoothingMutex, std::try_to_lock);
    std::unique_ptr<CGuidedFilter2D<uint16_t, double>> own;
    if (!lock.owns_lock()) own = std::make_unique<CGuidedFilter2D<uint16_t, double>>(0.0, true);
    CGuidedFilter2D<uint16_t, double>& filter = own ? *own : mSmoothing;
    // Set on each call, because mSmoothing still carries the epsilon of the preset used before.
    filter.setEpsilon(chosen.mEpsilon);
    // In place: the filter writes a row only after its last read of it.
    filter.compute(imageWidth, imageHeight, chosen.mWindow, chosen.mWindow, chosen.mIterations,
                   image, image);
    // The work rows grow with the width and the passes; very wide images do not keep theirs.
    if (filter.workBytes() > sKeptSmoothingBytes) filter.releaseWork();
  } catch (const std::bad_alloc&) {
    // compute allocates its work memory before it writes the first row, so when that fails the
    // image still holds its input.
    return ApiErrorCode_AllocationFailed;
  }
  return ApiErrorCode_Success;
}

}  // namespace zq
