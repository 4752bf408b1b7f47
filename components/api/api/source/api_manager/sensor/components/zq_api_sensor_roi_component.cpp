/*
 * Finds out how many regions the sensor has and how small they may be, then checks regions and
 * writes them to the device, along with binning and subsampling. initializeSensorParameters has to
 * succeed before regions can be used, because the region count, the first region number and the
 * minimum sizes come from it. setRegion and enableRegion pass through checkRoi to the device and
 * change the parameter set after the write has succeeded. applySensorRois writes the whole set of
 * regions again and records the rectangle that encloses the enabled ones.
 */
#include "api_manager/sensor/components/zq_api_sensor_roi_component.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_product_model_parameters.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/genicam/zq_genicam_client_node.h"
#include "zq/genicam/zq_genicam_client_read_together.h"
#include "zq/genicam/zq_genicam_client_write_together.h"

namespace zq {

namespace {

bool fitsInt32(long long value) { return value >= INT_MIN && value <= INT_MAX; }

// Gives null for an unbound feature, so that getInterface is called on bound ones only.
template <class TRef>
CGenICamClientNode* boundNode(const TRef& feature) {
  return feature.isBound() ? CGenICamClientNode::fromInterface(feature.getInterface()) : nullptr;
}

}  // namespace

CApiSensorRoiComponent::CApiSensorRoiComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(
          sensor,
          {&mWidthMax, &mHeightMax, &mRegionSelector, &mRegionMode, &mOffsetX, &mOffsetY, &mWidth,
           &mHeight, &mOffsetXDesired, &mOffsetYDesired, &mWidthDesired, &mHeightDesired, &mApply,
           &mZilgCogBitshift, &mSubsamplingHorizontal, &mSubsamplingVertical, &mBinningVersion,
           &mBinningHorizontal, &mBinningVertical}) {}

// Detection.

EApiErrorCode CApiSensorRoiComponent::initializeSensorParameters() {
  mHorizontalSubsamplingSupported = false;
  mVerticalSubsamplingSupported = false;
  mHorizontalSubsamplingSupported =
      isPresent(mSubsamplingHorizontal) &&
      mSubsamplingHorizontal.isEntryAvailable(EHorizontalSubsampling::x2);
  mVerticalSubsamplingSupported = isPresent(mSubsamplingVertical) &&
                                  mSubsamplingVertical.isEntryAvailable(EVerticalSubsampling::x2);
  EApiErrorCode result = detectNumberOfSupportedRois();
  if (result >= 0) result = detectMinDimensions();
  if (result < 0) return result;
  // Runs after detectMinDimensions, whose search writes the subsampling entries itself. Besides
  // writing the device, the call remembers the value that applySubsampling uses later.
  return setHorizontalSubsampling(mHorizontalSubsamplingSupported ? EHorizontalSubsampling::x2
                                                                  : EHorizontalSubsampling::Off);
}

// The count comes from the lowest and highest number in the selector's names, not from how many
// names there are. ROI1 to ROI4 give first number 1 and count 4; ROI0 and ROI3 alone would also
// give 4. After a failure both fields stay 0, and the index checks then refuse every region.
EApiErrorCode CApiSensorRoiComponent::detectNumberOfSupportedRois() {
  mFirstRegionNumber = 0;
  mNumberOfSupportedRois = 0;
  std::vector<std::string> entries;
  if (!mRegionSelector.isBound() || failed(mRegionSelector.getSymbolics(entries)) ||
      entries.empty()) {
    return ApiErrorCode_NotSuccessful;
  }
  unsigned smallest = UINT_MAX;
  unsigned largest = 0;
  bool matched = false;
  for (const std::string& entry : entries) {
    // The selector may list entries that are not regions; they must not take part in the
    // numbering.
    if (entry.compare(0, 3, "ROI") != 0) continue;
    const unsigned number = static_cast<unsigned>(std::strtol(entry.c_str() + 3, nullptr, 10));
    smallest = std::min(smallest, number);
    largest = std::max(largest, number);
    matched = true;
  }
  if (!matched || largest < smallest) return ApiErrorCode_NotSuccessful;
  mFirstRegionNumber = smallest;
  mNumberOfSupportedRois = largest - smallest + 1;
  return ApiErrorCode_Success;
}

// Writes each available entry of the setting to the device, reads the minimum size that holds
// under it and keeps the greatest. Minimums of 16, 32 and 64 give 64, a size that is large enough
// under each entry tried. A missing feature gives 1, which has no effect when the caller takes the
// maximum.
template <class E>
EApiErrorCode CApiSensorRoiComponent::findGreatestMinRoiSizeValue(
    CGenICamClientEnumerationRef<E>& feature, const CGenICamClientIntegerRef& size, int& result) {
  result = 1;
  if (!isPresent(feature)) return ApiErrorCode_Success;
  const CEnumEntryDesc* entries = nullptr;
  const unsigned count = E::getEnumEntries(entries);
  for (unsigned i = 0; i < count; ++i) {
    E value;
    value.setValue(entries[i].getValue());
    if (!feature.isEntryAvailable(value)) continue;
    long long minimum = 0;
    // The order matters: the entry must be on the device before the minimum is read, or the value
    // would belong to the previous entry.
    if (failed(feature.setValue(value)) || failed(size.getMin(minimum))) {
      return ApiErrorCode_NotSuccessful;
    }
    if (!fitsInt32(minimum)) return ApiErrorCode_ValueOutOfRange;
    result = std::max(result, static_cast<int>(minimum));
  }
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorRoiComponent::detectMinDimensions() {
  // The model's step sizes serve as the lower limit for the minimums. They also stay in the two
  // fields if a later step of the search fails.
  EApiErrorCode result = getGranularity(mMinWidth, mMinHeight);
  SApiSensorBinningParameters& stored = mSensor.getParameterSet().mAcquisition.mBinning;
  const EApiBinningMode rememberedHorizontal = stored.mHorizontal;
  const EApiBinningMode rememberedVertical = stored.mVertical;
  // setBinning stores through a reference. These local copies take the temporary Off, so the
  // binning in the parameter set is not changed by the search.
  EApiBinningMode horizontal = rememberedHorizontal;
  EApiBinningMode vertical = rememberedVertical;
  if (result >= 0) {
    // Binning is off while the subsampling entries are tried, and subsampling is off while the
    // binning entries are tried, so each search measures one setting by itself.
    result = setBinning(mBinningHorizontal, BinningMode_Off, horizontal);
    if (result >= 0) result = setBinning(mBinningVertical, BinningMode_Off, vertical);
    int subsamplingWidth = 1;
    int subsamplingHeight = 1;
    int binningWidth = 1;
    int binningHeight = 1;
    if (result >= 0) {
      result = findGreatestMinRoiSizeValue(mSubsamplingHorizontal, mWidthDesired, subsamplingWidth);
    }
    if (result >= 0) {
      result = findGreatestMinRoiSizeValue(mSubsamplingVertical, mHeightDesired, subsamplingHeight);
    }
    if (result >= 0) result = applySubsampling(false, false);
    if (result >= 0) {
      result = findGreatestMinRoiSizeValue(mBinningHorizontal, mWidthDesired, binningWidth);
    }
    if (result >= 0) {
      result = findGreatestMinRoiSizeValue(mBinningVertical, mHeightDesired, binningHeight);
    }
    if (result >= 0) {
      // The strictest limit wins: a step of 8, 32 from subsampling and 16 from binning give a
      // minimum of 32.
      mMinWidth = std::max({subsamplingWidth, binningWidth, mMinWidth});
      mMinHeight = std::max({subsamplingHeight, binningHeight, mMinHeight});
    }
  }
  // The search leaves the device on whatever entry it tried last: the remembered binning goes
  // back in every case, so that the device and the parameter set agree.
  EApiBinningMode restored = rememberedHorizontal;
  (void)setBinning(mBinningHorizontal, static_cast<BinningMode>(rememberedHorizontal.getValue()),
                   restored);
  restored = rememberedVertical;
  (void)setBinning(mBinningVertical, static_cast<BinningMode>(rememberedVertical.getValue()),
                   restored);
  (void)applySubsamplingAccordingToAcquisitionType();
  // The caller gets the outcome of the search; the results of the restoring writes do not replace
  // it.
  return result;
}

// Regions.

SApiSensorRoiParameters* CApiSensorRoiComponent::storedRegion(unsigned index) const {
  // The result can be null and callers have to test it. getRegion then answers with the full
  // sensor area, and isRegionEnabled with false.
  return mSensor.getParameterSet().getRoi(index);
}

EApiErrorCode CApiSensorRoiComponent::getNumberOfSupportedRois(unsigned& number) const {
  number = mNumberOfSupportedRois;
  return ApiErrorCode_Success;
}

// Tests a region without writing anything; the order of the tests decides which code the caller
// sees when several rules are broken. Disabled regions must pass the same size and position rules
// as enabled ones.
EApiErrorCode CApiSensorRoiComponent::checkRoi(unsigned index, bool enabled, int x, int y,
                                               int width, int height) const {
  if (index >= mNumberOfSupportedRois) return ApiErrorCode_ValueOutOfRange;
  // The first region has to stay on, so a request to disable it is refused before its rectangle is
  // looked at.
  if (index == 0 && !enabled) return ApiErrorCode_InvalidParameter;
  // Once detection has set a minimum of 1 or more, a width of 0 ends here with RoiWidthInvalid.
  // The WidthZero test below is reached with a minimum of 0 or less.
  if (width < mMinWidth) return ApiErrorCode_RoiWidthInvalid;
  if (height < mMinHeight) return ApiErrorCode_RoiHeightInvalid;
  int maxWidth = 0;
  int maxHeight = 0;
  EApiErrorCode result = getSensorMaxDimensions(maxWidth, maxHeight);
  if (result < 0) return result;
  if (x < 0 || x >= maxWidth) return ApiErrorCode_RoiOriginXOutOfRange;
  if (y < 0 || y >= maxHeight) return ApiErrorCode_RoiOriginYOutOfRange;
  if (width == 0) return ApiErrorCode_WidthZero;
  if (height == 0) return ApiErrorCode_HeightZero;
  if (width < 0) return ApiErrorCode_RoiWidthInvalid;
  if (height < 0) return ApiErrorCode_RoiHeightInvalid;
  // Subtracting cannot overflow, since x is already known to lie between 0 and maxWidth - 1,
  // whereas x + width could. With a maximum of 2048 and x at 2000, a width of 48 passes and 49 is
  // refused.
  if (width > maxWidth - x) return ApiErrorCode_RoiWidthInvalid;
  if (height > maxHeight - y) return ApiErrorCode_RoiHeightInvalid;
  int stepX = 0;
  int stepY = 0;
  // The steps come from the device and are above 0 on success, so the remainders below are
  // defined. With a step of 16, an x of 40 leaves 8 and is refused, while 48 passes.
  result = getRoiSteps(stepX, stepY);
  if (result < 0) return result;
  if (x % stepX != 0) return ApiErrorCode_RoiOriginXGranularity;
  if (y % stepY != 0) return ApiErrorCode_RoiOriginYGranularity;
  if (width % stepX != 0) return ApiErrorCode_RoiWidthGranularity;
  if (height % stepY != 0) return ApiErrorCode_RoiHeightGranularity;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorRoiComponent::applyRoi(unsigned index, bool enabled, int x, int y,
                                               int width, int height) {
  const EApiErrorCode result = checkRoi(index, enabled, x, y, width, height);
  if (result < 0) return result;
  char entry[32];
  // Callers count regions from 0, but the device's names may start elsewhere: with a first number
  // of 1, index 0 becomes ROI1.
  std::snprintf(entry, sizeof(entry), "ROI%u", index + mFirstRegionNumber);
  return applyRoi(entry, enabled, x, y, width, height);
}

EApiErrorCode CApiSensorRoiComponent::applyRoi(const char* entry, bool enabled, int x, int y,
                                               int width, int height) {
  if (!mRegionSelector.isBound()) return ApiErrorCode_NotSuccessful;
  // Every failure below is the same code to the same caller: the writes may go out together.
  CGenICamClientWriteTogether together(mSensor.getDevicePort());
  // The selector goes first because the mode, size and offset features act on the region it names.
  // Written later, the values would land in whichever region was selected before.
  if (failed(mRegionSelector.setStringValue(entry))) return ApiErrorCode_NotSuccessful;
  if (failed(mRegionMode.setValue(enabled ? ERegionMode::On : ERegionMode::Off)) ||
      failed(mWidthDesired.setValue(width)) || failed(mHeightDesired.setValue(height)) ||
      failed(mOffsetXDesired.setValue(x)) || failed(mOffsetYDesired.setValue(y))) {
    return ApiErrorCode_NotSuccessful;
  }
  bool done = false;
  if (failed(mApply.execute()) || failed(mApply.isDone(done))) return ApiErrorCode_NotSuccessful;
  // A sensor without this setting skips it here and the region still counts as applied.
  if (isPresent(mZilgCogBitshift) && failed(mZilgCogBitshift.setValue(4))) {
    return ApiErrorCode_NotSuccessful;
  }
  // A failure of the group itself also fails the region, which keeps the callers from storing
  // values the device did not take.
  return failed(together.finish()) ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorRoiComponent::setRegion(unsigned index, int x, int y, int width,
                                                int height) {
  if (index >= mNumberOfSupportedRois) return ApiErrorCode_RegionIndexNotSupported;
  // Makes sure that a stored entry exists, since its enabled flag is needed for the write. On an
  // empty list, setRegion for index 2 creates entries 0 to 2 of which just the first is enabled,
  // so region 2 is written switched off until enableRegion turns it on.
  EApiErrorCode result = ensureRoiVectorSize(index + 1);
  if (result < 0) return result;
  SApiSensorRoiParameters* region = storedRegion(index);
  if (region == nullptr) return ApiErrorCode_NotSuccessful;
  result = applyRoi(index, region->mEnabled, x, y, width, height);
  if (result < 0) return result;
  // Stored after the device write, so a refused rectangle leaves the previous one in force for
  // later calls.
  region->mOriginX = x;
  region->mOriginY = y;
  region->mWidth = width;
  region->mHeight = height;
  return result;
}

EApiErrorCode CApiSensorRoiComponent::enableRegion(unsigned index, bool enabled) {
  if (index >= mNumberOfSupportedRois) return ApiErrorCode_RegionIndexNotSupported;
  EApiErrorCode result = ensureRoiVectorSize(index + 1);
  if (result < 0) return result;
  SApiSensorRoiParameters* region = storedRegion(index);
  if (region == nullptr) return ApiErrorCode_NotSuccessful;
  // Writes the stored rectangle again with the new flag, as the device takes both in one go.
  // Disabling index 0 fails in checkRoi, and the stored flag then keeps its value.
  result =
      applyRoi(index, enabled, region->mOriginX, region->mOriginY, region->mWidth, region->mHeight);
  if (result < 0) return result;
  region->mEnabled = enabled;
  return result;
}

EApiErrorCode CApiSensorRoiComponent::getRegion(unsigned index, int& x, int& y, int& width,
                                                int& height) const {
  x = y = width = height = 0;
  if (index >= mNumberOfSupportedRois) return ApiErrorCode_RegionIndexNotSupported;
  if (const SApiSensorRoiParameters* region = storedRegion(index)) {
    x = region->mOriginX;
    y = region->mOriginY;
    width = region->mWidth;
    height = region->mHeight;
    return ApiErrorCode_Success;
  }
  // A supported region with no stored entry is reported as the full sensor at origin 0, 0. The
  // list is not extended by asking.
  return getSensorMaxDimensions(width, height);
}

EApiErrorCode CApiSensorRoiComponent::isRegionEnabled(unsigned index, bool& enabled) const {
  enabled = false;
  if (index >= mNumberOfSupportedRois) return ApiErrorCode_RegionIndexNotSupported;
  if (const SApiSensorRoiParameters* region = storedRegion(index)) enabled = region->mEnabled;
  return ApiErrorCode_Success;
}

// Extends the stored list to at least count entries and does not shrink it. The sensor size is
// read before the first entry is added, so a failed read leaves the list as it was.
EApiErrorCode CApiSensorRoiComponent::ensureRoiVectorSize(unsigned count) {
  std::vector<CObject*>& regions = mSensor.getParameterSet().mRoi;
  if (regions.size() >= count) return ApiErrorCode_Success;
  int width = 0;
  int height = 0;
  const EApiErrorCode result = getSensorMaxDimensions(width, height);
  if (result < 0) return result;
  while (regions.size() < count) {
    auto region = std::make_unique<SApiSensorRoiParameters>();
    // True for the very first entry alone, in line with the rule in checkRoi that index 0 is
    // enabled.
    region->mEnabled = regions.empty();
    region->mWidth = width;
    region->mHeight = height;
    // The list holds plain pointers, so release() is needed: without it the unique_ptr would
    // delete the region at the end of this pass.
    regions.push_back(region.release());
  }
  return ApiErrorCode_Success;
}

// Switches off the regions from the first index up to but not including the second; equal bounds
// write nothing. The full sensor area at 0, 0 is passed because checkRoi also tests the rectangle
// of a disabled region. A range that contains index 0 fails there.
EApiErrorCode CApiSensorRoiComponent::deactivateRois(unsigned from, unsigned to) {
  int width = 0;
  int height = 0;
  EApiErrorCode result = getSensorMaxDimensions(width, height);
  for (unsigned index = from; result >= 0 && index < to; ++index) {
    result = applyRoi(index, false, 0, 0, width, height);
  }
  return result;
}

// Stops at the first region that fails. mAppliedRoiBounds is replaced at the very end, so after a
// failure it still describes the last complete run.
EApiErrorCode CApiSensorRoiComponent::applySensorRois() {
  // Regions of an active Fluxino configuration take the place of the stored ones; the regions
  // it leaves over are switched off.
  const CApiSensorFluxinoComponent& fluxino = mSensor.getFluxinoComponent();
  std::vector<SRect> applied;
  if (fluxino.isActive()) {
    const std::vector<CApiSensorFluxinoComponent::SRectI>& regions = fluxino.getRegions();
    // Tested before the first write, so a configuration with too many regions leaves the device's
    // regions as they are.
    if (regions.size() > mNumberOfSupportedRois) return ApiErrorCode_RegionIndexNotSupported;
    for (unsigned index = 0; index < regions.size(); ++index) {
      const CApiSensorFluxinoComponent::SRectI& r = regions[index];
      const EApiErrorCode result = applyRoi(index, true, r.mX, r.mY, r.mWidth, r.mHeight);
      if (result < 0) return result;
      applied.push_back({r.mX, r.mY, r.mWidth, r.mHeight});
    }
    const EApiErrorCode result =
        deactivateRois(static_cast<unsigned>(regions.size()), mNumberOfSupportedRois);
    if (result < 0) return result;
  } else {
    // Index 0 needs a stored and enabled entry by now. Without one isRegionEnabled answers false,
    // and checkRoi refuses a disabled first region with InvalidParameter.
    for (unsigned index = 0; index < mNumberOfSupportedRois; ++index) {
      SRect region;
      bool enabled = false;
      EApiErrorCode result = getRegion(index, region.mX, region.mY, region.mWidth, region.mHeight);
      if (result >= 0) result = isRegionEnabled(index, enabled);
      if (result >= 0) {
        result = applyRoi(index, enabled, region.mX, region.mY, region.mWidth, region.mHeight);
      }
      if (result < 0) return result;
      // Disabled regions are written too, but must not widen the enclosing rectangle.
      if (enabled) applied.push_back(region);
    }
  }
  SRect bounds;
  bool haveBounds = false;
  // The first region starts the bounds, as a default rectangle would otherwise be merged into
  // them. If nothing was applied, the bounds stay a default SRect.
  for (const SRect& region : applied) {
    if (!haveBounds) {
      bounds = region;
      haveBounds = true;
      continue;
    }
    // Both far edges are worked out before the origin moves, because they depend on the old
    // origin. Regions 0, 0, 100 x 50 and 80, 40, 100 x 50 give right 180 and bottom 90, hence
    // bounds of 180 x 90 at 0, 0.
    const int right = std::max(bounds.mX + bounds.mWidth, region.mX + region.mWidth);
    const int bottom = std::max(bounds.mY + bounds.mHeight, region.mY + region.mHeight);
    bounds.mX = std::min(bounds.mX, region.mX);
    bounds.mY = std::min(bounds.mY, region.mY);
    bounds.mWidth = right - bounds.mX;
    bounds.mHeight = bottom - bounds.mY;
  }
  if (failed(mZilgCogBitshift.setValue(4))) return ApiErrorCode_NotSuccessful;
  mAppliedRoiBounds = bounds;
  return ApiErrorCode_Success;
}

// Sizes and steps.

namespace {

// A size of 0 is reported with the code the caller passes in, which tells width from height.
// Negative values and values above INT_MAX fail instead of being cut down to int, and size is 0
// after any failure.
EApiErrorCode readSize(const CGenICamClientIntegerRef& feature, EApiErrorCode zeroCode, int& size) {
  size = 0;
  long long value = 0;
  if (isGenICamFailure(feature.getValue(value)) || value < 0 || value > INT_MAX) {
    return ApiErrorCode_NotSuccessful;
  }
  if (value == 0) return zeroCode;
  size = static_cast<int>(value);
  return ApiErrorCode_Success;
}

// Lets a step of 0 or less through; getRoiSteps rejects it before anyone divides by it.
EApiErrorCode readStep(const CGenICamClientIntegerRef& feature, int& step) {
  step = 0;
  long long value = 0;
  if (isGenICamFailure(feature.getInc(value)) || !fitsInt32(value)) {
    return ApiErrorCode_NotSuccessful;
  }
  step = static_cast<int>(value);
  return ApiErrorCode_Success;
}

}  // namespace

EApiErrorCode CApiSensorRoiComponent::getMaxWidth(int& width) const {
  return readSize(mWidthMax, ApiErrorCode_WidthZero, width);
}

EApiErrorCode CApiSensorRoiComponent::getMaxHeight(int& height) const {
  return readSize(mHeightMax, ApiErrorCode_HeightZero, height);
}

EApiErrorCode CApiSensorRoiComponent::getSensorMaxDimensions(int& width, int& height) const {
  // Cleared up front because getMaxHeight is skipped when the width fails, and the caller would
  // otherwise see an old height.
  height = 0;
  EApiErrorCode result = getMaxWidth(width);
  if (result >= 0) result = getMaxHeight(height);
  return result;
}

// Answers with what detectMinDimensions last worked out, without asking the device.
EApiErrorCode CApiSensorRoiComponent::getSensorMinDimensions(int& width, int& height) const {
  width = mMinWidth;
  height = mMinHeight;
  return ApiErrorCode_Success;
}

// These steps come from the product model's parameters, whereas getRoiSteps reads them from the
// device. checkRoi uses the device's steps; the values from here feed the minimum sizes.
EApiErrorCode CApiSensorRoiComponent::getGranularity(int& x, int& y) const {
  x = y = 0;
  const CProductModelParameters* parameters = mSensor.getProductModelParameters();
  if (parameters == nullptr) return ApiErrorCode_NotSuccessful;
  x = static_cast<int>(parameters->mImageParameterV1.mStepX);
  y = static_cast<int>(parameters->mImageParameterV1.mStepY);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorRoiComponent::getRoiSteps(int& x, int& y) const {
  y = 0;
  EApiErrorCode result = readStep(mWidthDesired, x);
  if (result >= 0) result = readStep(mHeightDesired, y);
  if (result < 0) return result;
  // A step the device reports as 0 or less is no divisor: the device is at fault.
  if (x <= 0 || y <= 0) return ApiErrorCode_NotSuccessful;
  return ApiErrorCode_Success;
}

// Binning.

EApiErrorCode CApiSensorRoiComponent::setBinning(
    CGenICamClientEnumerationRef<EApiBinningMode>& feature, BinningMode requested,
    EApiBinningMode& stored) {
  // The stored value changes only on success. Off is also accepted on a sensor that lacks the
  // feature or the entry: nothing is written then, and Off is stored as the true state.
  EApiBinningMode value;
  value.setValue(requested);
  if (isPresent(feature) && feature.isEntryAvailable(value)) {
    if (requested != BinningMode_Off) {
      long long version = 0;
      // Having the entry is not enough to switch binning on: the version must be readable and at
      // least 1. With version 0 a mode other than Off gives BinningNotSupported, while Off is
      // still written.
      if (!isPresent(mBinningVersion) || failed(mBinningVersion.getValue(version)) || version < 1) {
        return ApiErrorCode_BinningNotSupported;
      }
    }
    if (failed(feature.setValue(value))) return ApiErrorCode_NotSuccessful;
    stored = value;
    return ApiErrorCode_Success;
  }
  if (requested != BinningMode_Off) return ApiErrorCode_BinningNotSupported;
  stored = value;
  return ApiErrorCode_Success;
}

// Hands over the parameter set's own field, so setBinning updates it directly when the device
// accepts the mode.
EApiErrorCode CApiSensorRoiComponent::setHorizontalBinning(BinningMode mode) {
  return setBinning(mBinningHorizontal, mode,
                    mSensor.getParameterSet().mAcquisition.mBinning.mHorizontal);
}

EApiErrorCode CApiSensorRoiComponent::setVerticalBinning(BinningMode mode) {
  return setBinning(mBinningVertical, mode,
                    mSensor.getParameterSet().mAcquisition.mBinning.mVertical);
}

EApiErrorCode CApiSensorRoiComponent::getHorizontalBinning(BinningMode& mode) const {
  mode = static_cast<BinningMode>(
      mSensor.getParameterSet().mAcquisition.mBinning.mHorizontal.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorRoiComponent::getVerticalBinning(BinningMode& mode) const {
  mode = static_cast<BinningMode>(
      mSensor.getParameterSet().mAcquisition.mBinning.mVertical.getValue());
  return ApiErrorCode_Success;
}

// Subsampling.

EApiErrorCode CApiSensorRoiComponent::setHorizontalSubsampling(EHorizontalSubsampling value) {
  CMutexGuard<CRecursiveMutex> guard(mSensor.getSensorMutex());
  if (failed(mSubsamplingHorizontal.setValue(value))) return ApiErrorCode_NotSuccessful;
  // This remembered value is what applySubsampling writes back when subsampling is allowed again;
  // a refused value must not get here.
  mHorizontalSubsampling = value;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorRoiComponent::setVerticalSubsampling(EVerticalSubsampling value) {
  CMutexGuard<CRecursiveMutex> guard(mSensor.getSensorMutex());
  if (failed(mSubsamplingVertical.setValue(value))) return ApiErrorCode_NotSuccessful;
  mVerticalSubsampling = value;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorRoiComponent::getActualSensorSubsampling(
    EHorizontalSubsampling& horizontal, EVerticalSubsampling& vertical) const {
  // The lock is taken again in getActualSensorVerticalSubsampling below, which works because the
  // mutex is recursive. Holding it across both reads keeps the setters from changing one direction
  // in between.
  CMutexGuard<CRecursiveMutex> guard(mSensor.getSensorMutex());
  horizontal = EHorizontalSubsampling::Off;
  vertical = EVerticalSubsampling::Off;
  // The two lie side by side on the device: one request instead of two.
  const CGenICamClientReadTogether together(
      {boundNode(mSubsamplingHorizontal), boundNode(mSubsamplingVertical)});
  if (failed(mSubsamplingHorizontal.getValue(horizontal))) return ApiErrorCode_NotSuccessful;
  return getActualSensorVerticalSubsampling(vertical);
}

EApiErrorCode CApiSensorRoiComponent::getActualSensorVerticalSubsampling(
    EVerticalSubsampling& value) const {
  CMutexGuard<CRecursiveMutex> guard(mSensor.getSensorMutex());
  value = EVerticalSubsampling::Off;
  return failed(mSubsamplingVertical.getValue(value)) ? ApiErrorCode_NotSuccessful
                                                      : ApiErrorCode_Success;
}

// A false argument writes Off for that direction but leaves the remembered value alone, so a later
// call with true brings it back.
EApiErrorCode CApiSensorRoiComponent::applySubsampling(bool horizontal, bool vertical) {
  const EHorizontalSubsampling h =
      horizontal ? mHorizontalSubsampling : EHorizontalSubsampling(EHorizontalSubsampling::Off);
  const EVerticalSubsampling v =
      vertical ? mVerticalSubsampling : EVerticalSubsampling(EVerticalSubsampling::Off);
  if (failed(mSubsamplingHorizontal.setValue(h)) || failed(mSubsamplingVertical.setValue(v))) {
    return ApiErrorCode_NotSuccessful;
  }
  return ApiErrorCode_Success;
}

// A direction gets its remembered subsampling when its binning is off and the acquisition is not a
// live image. With horizontal binning on, vertical binning off and no live image, horizontal
// subsampling is written as Off and vertical as remembered.
EApiErrorCode CApiSensorRoiComponent::applySubsamplingAccordingToAcquisitionType() {
  const SApiSensorParameterSet& set = mSensor.getParameterSet();
  const bool live =
      set.mAcquisition.mImageAcquisitionType.getValue() == ImageAquisitionType_LiveImage;
  return applySubsampling(
      set.mAcquisition.mBinning.mHorizontal.getValue() == BinningMode_Off && !live,
      set.mAcquisition.mBinning.mVertical.getValue() == BinningMode_Off && !live);
}

// Judged by whether vertical subsampling exists and offers an Off entry; the device setting is not
// changed.
EApiErrorCode CApiSensorRoiComponent::checkPrecidoFeature() const {
  return isPresent(mSubsamplingVertical) &&
                 mSubsamplingVertical.isEntryAvailable(EVerticalSubsampling::Off)
             ? ApiErrorCode_Success
             : ApiErrorCode_NotAvailable;
}

// Reads the region with the first region number from the plain offset and size features, not from
// the desired ones that applyRoi writes. The selector stays on that region afterwards. The output
// is filled after all four values have passed, so a failure leaves a default SRect.
EApiErrorCode CApiSensorRoiComponent::readCurrentRegion(SRect& region) {
  region = SRect();
  // The features follow the selector, which the last region written has left anywhere.
  char entry[16];
  // The prefix, at most ten digits of a 32-bit number and the closing zero take 14 characters, so
  // 16 are enough.
  std::snprintf(entry, sizeof(entry), "ROI%u", mFirstRegionNumber);
  long long values[4] = {};
  CGenICamClientIntegerRef* const features[4] = {&mOffsetX, &mOffsetY, &mWidth, &mHeight};
  if (!mRegionSelector.isBound() || failed(mRegionSelector.setStringValue(entry))) {
    return ApiErrorCode_NotSuccessful;
  }
  for (int i = 0; i < 4; ++i) {
    // The range test makes the casts to int below exact.
    if (failed(features[i]->getValue(values[i])) || values[i] < 0 || values[i] > INT_MAX) {
      return ApiErrorCode_NotSuccessful;
    }
  }
  region.mX = static_cast<int>(values[0]);
  region.mY = static_cast<int>(values[1]);
  region.mWidth = static_cast<int>(values[2]);
  region.mHeight = static_cast<int>(values[3]);
  return ApiErrorCode_Success;
}

// Gives 0 when the read fails or the value does not fit an unsigned, so callers must look at the
// result code to tell that from a real shift of 0.
EApiErrorCode CApiSensorRoiComponent::getZilgCogBitShift(unsigned& shift) {
  shift = 0;
  long long value = 0;
  if (failed(mZilgCogBitshift.getValue(value)) || value < 0 || value > UINT_MAX) {
    return ApiErrorCode_NotSuccessful;
  }
  shift = static_cast<unsigned>(value);
  return ApiErrorCode_Success;
}

}  // namespace zq
