#pragma once
// The sensor's regions of interest, binning and subsampling: detects how many regions the device
// offers and how small one may be, checks every region against the size and step rules, writes
// regions to the device and keeps them in the parameter set. Threading: as the component base;
// the subsampling operations take the sensor's recursive mutex themselves.

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "api_manager/sensor/zq_api_sensor_enums.h"

namespace zq {

class SApiSensorRoiParameters;

class CApiSensorRoiComponent : public CApiSensorComponentBase {
 public:
  // Region coordinates here are x, y, width, height (the sensor operations reorder the host's).
  struct SRect {
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
  };

  explicit CApiSensorRoiComponent(CApiSensor& sensor);

  EApiErrorCode initializeSensorParameters() override;
  EApiErrorCode prepareAcquisition() override { return applySensorRois(); }

  // Regions.
  EApiErrorCode getNumberOfSupportedRois(unsigned& number) const;
  EApiErrorCode checkRoi(unsigned index, bool enabled, int x, int y, int width, int height) const;
  EApiErrorCode applyRoi(unsigned index, bool enabled, int x, int y, int width, int height);
  // One region by its selector entry, without checks.
  EApiErrorCode applyRoi(const char* entry, bool enabled, int x, int y, int width, int height);
  EApiErrorCode setRegion(unsigned index, int x, int y, int width, int height);
  EApiErrorCode setRoi(int x, int y, int width, int height) {
    return setRegion(0, x, y, width, height);
  }
  EApiErrorCode enableRegion(unsigned index, bool enabled);
  EApiErrorCode getRegion(unsigned index, int& x, int& y, int& width, int& height) const;
  EApiErrorCode getRoi(int& x, int& y, int& width, int& height) const {
    return getRegion(0, x, y, width, height);
  }
  EApiErrorCode isRegionEnabled(unsigned index, bool& enabled) const;
  EApiErrorCode ensureRoiVectorSize(unsigned count);
  EApiErrorCode deactivateRois(unsigned from, unsigned to);
  // Every supported region written, then the bounding box of the enabled ones remembered.
  EApiErrorCode applySensorRois();

  // Sizes and steps.
  EApiErrorCode getMaxWidth(int& width) const;
  EApiErrorCode getMaxHeight(int& height) const;
  EApiErrorCode getSensorMaxDimensions(int& width, int& height) const;
  EApiErrorCode getSensorMinDimensions(int& width, int& height) const;
  EApiErrorCode getGranularity(int& x, int& y) const;
  // The increments of the desired width and height; a step below 1 is the device's error.
  EApiErrorCode getRoiSteps(int& x, int& y) const;

  // Binning, stored in the parameter set.
  EApiErrorCode setHorizontalBinning(BinningMode mode);
  EApiErrorCode setVerticalBinning(BinningMode mode);
  EApiErrorCode getHorizontalBinning(BinningMode& mode) const;
  EApiErrorCode getVerticalBinning(BinningMode& mode) const;

  // Subsampling, remembered here.
  EApiErrorCode setHorizontalSubsampling(EHorizontalSubsampling value);
  EApiErrorCode setVerticalSubsampling(EVerticalSubsampling value);
  EHorizontalSubsampling getHorizontalSubsampling() const { return mHorizontalSubsampling; }
  EVerticalSubsampling getVerticalSubsampling() const { return mVerticalSubsampling; }
  // Both as the device has them now, in one request where they lie together.
  EApiErrorCode getActualSensorSubsampling(EHorizontalSubsampling& horizontal,
                                           EVerticalSubsampling& vertical) const;
  EApiErrorCode getActualSensorVerticalSubsampling(EVerticalSubsampling& value) const;
  EApiErrorCode applySubsampling(bool horizontal, bool vertical);
  // Only the live image switches subsampling off; binning does so per direction.
  EApiErrorCode applySubsamplingAccordingToAcquisitionType();
  bool isVerticalSubsamplingSupported() const { return mVerticalSubsamplingSupported; }
  bool isHorizontalSubsamplingSupported() const { return mHorizontalSubsamplingSupported; }

  EApiErrorCode checkPrecidoFeature() const;
  EApiErrorCode getZilgCogBitShift(unsigned& shift);

  // Bounding box of the regions enabled by the last applySensorRois.
  SRect mAppliedRoiBounds;
  // The first region as the device holds it now (its offsets, width and height features).
  EApiErrorCode readCurrentRegion(SRect& region);

 private:
  EApiErrorCode detectNumberOfSupportedRois();
  EApiErrorCode detectMinDimensions();
  EApiErrorCode setBinning(CGenICamClientEnumerationRef<EApiBinningMode>& feature,
                           BinningMode requested, EApiBinningMode& stored);
  template <class E>
  EApiErrorCode findGreatestMinRoiSizeValue(CGenICamClientEnumerationRef<E>& feature,
                                            const CGenICamClientIntegerRef& size, int& result);
  SApiSensorRoiParameters* storedRegion(unsigned index) const;

  CGenICamClientIntegerRef mWidthMax{"WidthMax"};
  CGenICamClientIntegerRef mHeightMax{"HeightMax"};
  CGenICamClientRawEnumerationRef mRegionSelector{"RegionSelector"};
  CGenICamClientEnumerationRef<ERegionMode> mRegionMode{"RegionMode"};
  CGenICamClientIntegerRef mOffsetX{"ROIOffsetX"};
  CGenICamClientIntegerRef mOffsetY{"ROIOffsetY"};
  CGenICamClientIntegerRef mWidth{"ROIWidth"};
  CGenICamClientIntegerRef mHeight{"ROIHeight"};
  CGenICamClientIntegerRef mOffsetXDesired{"ROIOffsetXDesired"};
  CGenICamClientIntegerRef mOffsetYDesired{"ROIOffsetYDesired"};
  CGenICamClientIntegerRef mWidthDesired{"ROIWidthDesired"};
  CGenICamClientIntegerRef mHeightDesired{"ROIHeightDesired"};
  CGenICamClientCommandRef mApply{"ROIApply"};
  CGenICamClientIntegerRef mZilgCogBitshift{"ZilgCogBitshift"};
  CGenICamClientEnumerationRef<EHorizontalSubsampling> mSubsamplingHorizontal{
      "SubsamplingHorizontal"};
  CGenICamClientEnumerationRef<EVerticalSubsampling> mSubsamplingVertical{"SubsamplingVertical"};
  CGenICamClientIntegerRef mBinningVersion{"BinningVersion"};
  CGenICamClientEnumerationRef<EApiBinningMode> mBinningHorizontal{"BinningHorizontal"};
  CGenICamClientEnumerationRef<EApiBinningMode> mBinningVertical{"BinningVertical"};

  unsigned mFirstRegionNumber = 1;
  unsigned mNumberOfSupportedRois = 0;
  int mMinWidth = 0;
  int mMinHeight = 0;
  bool mHorizontalSubsamplingSupported = false;
  bool mVerticalSubsamplingSupported = false;
  EHorizontalSubsampling mHorizontalSubsampling = EHorizontalSubsampling::Off;
  EVerticalSubsampling mVerticalSubsampling = EVerticalSubsampling::Off;
};

}  // namespace zq
