#pragma once
// The complete, serialisable configuration of one sensor: every member class in file order and
// the owned list of regions. Reads JSON all or nothing, applies itself through the sensor
// operations in a fixed order. Not thread-safe: the owning sensor object serialises access under
// its mutex; a copy made for loading a file is private to that call.
//
// Reading JSON: keys are taken in property-table order, so when "imageAcquisitionType" and
// "acquisitionImageTypeFlags" are both present, the flags key (later in the table) decides the
// flags. "roi" may hold at most the region limit of the set, "exposureTimesUS" at most 8 items.

#include <vector>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameters.h"

namespace zq {

class SApiSensorParameterSet : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorParameterSet, SApiSensorParametersBase)

  // The region limit until the sensor has told its own.
  static constexpr unsigned sDefaultRoiLimit = 16;

  // Defaults, and one enabled ROI at (0, 0) of size 0 by 0.
  SApiSensorParameterSet();
  SApiSensorParameterSet(const SApiSensorParameterSet& other);
  SApiSensorParameterSet(SApiSensorParameterSet&& other);
  SApiSensorParameterSet& operator=(const SApiSensorParameterSet& other);
  SApiSensorParameterSet& operator=(SApiSensorParameterSet&& other);
  ~SApiSensorParameterSet() override;

  // All or nothing: ApiErrorCode_NotSuccessful, with the set unchanged, when any value does not
  // fit; on success the ready-for-acquisition output is synchronised.
  EApiErrorCode set(const CJsonValue& value) override;
  // Every member imports whatever earlier results were; synchronises when none failed.
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  // The members in table order, then each ROI as setRegion(i, x, width, y, height) and
  // enableRegion(i, enabled).
  EApiErrorCode apply(ASensor& sensor) const override;
  unsigned getMaxArrayLength(const CProperty& property) const override;

  // The number of regions the sensor supports; longer "roi" arrays are refused. Copies keep it.
  void setRoiLimit(unsigned limit) { mRoiLimit = limit; }
  unsigned getRoiLimit() const { return mRoiLimit; }

  void destroyRois();
  void deepCopyRois(const std::vector<CObject*>& rois);
  // An enabled ready-for-acquisition status gives its output channel "PLCSequenceReady".
  void synchronizeReadyForAcquisitionStatus();
  // The ROI at a list position, or null.
  SApiSensorRoiParameters* getRoi(unsigned index) const;

  SApiSensorAcquisitionParameters mAcquisition;
  // Owned SApiSensorRoiParameters objects (the object model's list of object pointers).
  std::vector<CObject*> mRoi;
  SApiSensorExposureParameters mExposure;
  SApiSensorLaserParameters mLaser;
  SApiSensorStartTriggerParameters mStartTrigger;
  SApiSensorDataTriggerParameters mDataTrigger;
  SApiSensorIOSignalParameters mIoSignals;
  SApiSensorPrecidoParameters mPrecido;
  SApiSensorFluxinoParameters mFluxino;
  SApiSensorClarivoParameters mClarivo;
  SApiSensorPrefilterParameters mPrefilter;
  SApiSensorReflectionfilterParameters mReflectionFilter;
  SApiSensorZMapParameters mZMap;
  SApiSensorTiltCorrectionParameters mTiltCorrection;

 private:
  void copyMembers(const SApiSensorParameterSet& other);
  void moveMembers(SApiSensorParameterSet&& other);

  unsigned mRoiLimit = sDefaultRoiLimit;
};

}  // namespace zq
