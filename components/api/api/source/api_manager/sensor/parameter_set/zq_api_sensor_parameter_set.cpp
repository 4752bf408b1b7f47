/*
 * Keeps a sensor's parameter members and its owned region list together through copying, JSON
 * reading, legacy import and application to a sensor. The base class walks the described members,
 * and the overrides here add what it does not cover: the regions and the link between the ready
 * status and its output. mRoi holds raw owning pointers, so copies go through deepCopyRois, moves
 * take the pointers over, and destroyRois frees them.
 */
#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"

#include <cstring>
#include <utility>

#include "api_manager/sensor/zq_sensor.h"

namespace zq {

// mRoiLimit is not in this table, so it is no described property; copyMembers is what carries it
// from set to set.
ZQ_DEFINE_CLASS(SApiSensorParameterSet, true)
ZQ_PROPERTIES_BEGIN(SApiSensorParameterSet)
ZQ_PROPERTY(mAcquisition),
    ZQ_OBJECT_ARRAY_PROPERTY(mRoi, SApiSensorRoiParameters).setUnwrapSingleElementArray(),
    ZQ_PROPERTY(mExposure), ZQ_PROPERTY(mLaser), ZQ_PROPERTY(mStartTrigger),
    ZQ_PROPERTY(mDataTrigger), ZQ_PROPERTY(mIoSignals), ZQ_PROPERTY(mPrecido),
    ZQ_PROPERTY(mFluxino), ZQ_PROPERTY(mClarivo), ZQ_PROPERTY(mPrefilter),
    ZQ_PROPERTY(mReflectionFilter), ZQ_PROPERTY(mZMap), ZQ_PROPERTY(mTiltCorrection),
    ZQ_PROPERTIES_END()

        SApiSensorParameterSet::SApiSensorParameterSet() {
  // The list owns this object; destroyRois deletes it.
  auto* roi = new SApiSensorRoiParameters();
  roi->mEnabled = true;
  mRoi.push_back(roi);
}

SApiSensorParameterSet::SApiSensorParameterSet(const SApiSensorParameterSet& other)
    : SApiSensorParametersBase(other) {
  // copyMembers leaves mRoi alone, so the regions need their own step here and in the copy
  // assignment.
  copyMembers(other);
  deepCopyRois(other.mRoi);
}

SApiSensorParameterSet::SApiSensorParameterSet(SApiSensorParameterSet&& other)
    : SApiSensorParametersBase(other) {
  moveMembers(std::move(other));
}

SApiSensorParameterSet& SApiSensorParameterSet::operator=(const SApiSensorParameterSet& other) {
  // Without this test, self-assignment would delete the very regions it is about to copy.
  if (this == &other) return *this;
  destroyRois();
  copyMembers(other);
  deepCopyRois(other.mRoi);
  return *this;
}

SApiSensorParameterSet& SApiSensorParameterSet::operator=(SApiSensorParameterSet&& other) {
  if (this == &other) return *this;
  // The old regions have to go first, because moveMembers overwrites the pointers without deleting
  // them.
  destroyRois();
  moveMembers(std::move(other));
  return *this;
}

SApiSensorParameterSet::~SApiSensorParameterSet() { destroyRois(); }

// Copies all members but mRoi, whose pointers would otherwise end up with two owners. A new member
// has to be added here, since copying and moving both rely on this list.
void SApiSensorParameterSet::copyMembers(const SApiSensorParameterSet& other) {
  mAcquisition = other.mAcquisition;
  mExposure = other.mExposure;
  mLaser = other.mLaser;
  mStartTrigger = other.mStartTrigger;
  mDataTrigger = other.mDataTrigger;
  mIoSignals = other.mIoSignals;
  mPrecido = other.mPrecido;
  mFluxino = other.mFluxino;
  mClarivo = other.mClarivo;
  mPrefilter = other.mPrefilter;
  mReflectionFilter = other.mReflectionFilter;
  mZMap = other.mZMap;
  mTiltCorrection = other.mTiltCorrection;
  mRoiLimit = other.mRoiLimit;
}

void SApiSensorParameterSet::moveMembers(SApiSensorParameterSet&& other) {
  copyMembers(other);
  // The lists and file names change hands; the source's end empty.
  mRoi = std::move(other.mRoi);
  // Emptied explicitly, so that the source's destructor cannot delete regions that now belong to
  // this set.
  other.mRoi.clear();
  mExposure.mExposureTimesUS = std::move(other.mExposure.mExposureTimesUS);
  other.mExposure.mExposureTimesUS.clear();
  mFluxino.mConfigurationFilename = std::move(other.mFluxino.mConfigurationFilename);
  other.mFluxino.mConfigurationFilename.clear();
  mClarivo.mPresetFilename = std::move(other.mClarivo.mPresetFilename);
  other.mClarivo.mPresetFilename.clear();
}

void SApiSensorParameterSet::destroyRois() {
  for (CObject* roi : mRoi) delete roi;
  // Clearing drops the dangling pointers, so a second call, such as the destructor's, deletes
  // nothing.
  mRoi.clear();
}

// Appends to mRoi, so callers that want a replacement empty it first. A null item or one of
// another class becomes a default region and is not skipped, which keeps later regions at their
// positions; apply uses the position as the region number.
void SApiSensorParameterSet::deepCopyRois(const std::vector<CObject*>& rois) {
  mRoi.reserve(mRoi.size() + rois.size());
  for (const CObject* item : rois) {
    auto* copy = new SApiSensorRoiParameters();
    if (item != nullptr && item->getClassDesc()->isKindOf(SApiSensorRoiParameters::classDesc())) {
      const auto* roi = static_cast<const SApiSensorRoiParameters*>(item);
      copy->mEnabled = roi->mEnabled;
      copy->mOriginX = roi->mOriginX;
      copy->mOriginY = roi->mOriginY;
      copy->mWidth = roi->mWidth;
      copy->mHeight = roi->mHeight;
    }
    mRoi.push_back(copy);
  }
}

SApiSensorRoiParameters* SApiSensorParameterSet::getRoi(unsigned index) const {
  // The class test guards the static_cast below, since the list can hold any CObject.
  if (index >= mRoi.size() || mRoi[index] == nullptr ||
      !mRoi[index]->getClassDesc()->isKindOf(SApiSensorRoiParameters::classDesc())) {
    return nullptr;
  }
  return static_cast<SApiSensorRoiParameters*>(mRoi[index]);
}

EApiErrorCode SApiSensorParameterSet::set(const CJsonValue& value) {
  // Read into a copy, so that a file that does not fit changes nothing.
  SApiSensorParameterSet candidate(*this);
  // The qualified name calls the base reader directly; a plain set would come back to this
  // override and recurse without end. The candidate also has the copied region limit, which
  // getMaxArrayLength answers with.
  const EApiErrorCode result = candidate.SApiSensorParametersBase::set(value);
  if (result != ApiErrorCode_Success) return result;
  candidate.synchronizeReadyForAcquisitionStatus();
  *this = std::move(candidate);
  return result;
}

// Unlike set, this imports straight into the object without a candidate, so values taken over
// before a failure stay. Any result that is not negative counts as good enough to synchronise.
EApiErrorCode SApiSensorParameterSet::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  const EApiErrorCode result = SApiSensorParametersBase::setFromLegacyParameterSet(legacy);
  if (result >= 0) synchronizeReadyForAcquisitionStatus();
  return result;
}

// Errors are collected and do not stop the run, so later regions are still sent after one fails.
// The arguments of setRegion pair each origin with its extent: origin (10, 20) and size 300 by 40
// become 10, 300, 20, 40.
EApiErrorCode SApiSensorParameterSet::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  for (unsigned i = 0; i < mRoi.size(); ++i) {
    const SApiSensorRoiParameters* roi = getRoi(i);
    if (roi == nullptr) {
      result.add(ApiErrorCode_NullPointer);
      continue;
    }
    result.add(sensor.setRegion(i, roi->mOriginX, roi->mWidth, roi->mOriginY, roi->mHeight));
    result.add(sensor.enableRegion(i, roi->mEnabled));
  }
  return result.get();
}

unsigned SApiSensorParameterSet::getMaxArrayLength(const CProperty& property) const {
  // The match is on the property's name, so renaming mRoi without changing this text would lift
  // the limit.
  return std::strcmp(property.getName(), "mRoi") == 0 ? mRoiLimit : sUnlimitedArrayLength;
}

void SApiSensorParameterSet::synchronizeReadyForAcquisitionStatus() {
  const SApiSensorReadyForAcquisitionStatusParameters& status =
      mStartTrigger.mReadyForAcquisitionStatus;
  // A negative channel must be dropped before the cast below, which would turn it into a huge
  // index. Returning here leaves the output signals as they are; a signal assigned earlier is not
  // taken back.
  if (!status.mEnabled || status.mChannel < 0) return;
  SApiSensorOutputSignalParametersBase* output =
      mIoSignals.getOutputSignalParameters(static_cast<unsigned>(status.mChannel));
  // A channel with no output parameters is passed over silently.
  if (output != nullptr) output->mSignal = EApiInternalSignal::PLCSequenceReady;
}

}  // namespace zq
