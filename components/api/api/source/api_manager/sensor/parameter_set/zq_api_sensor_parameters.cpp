/*
 * Registers the property tables of the sensor parameter classes and moves their values two ways:
 * out of a legacy parameter set into the members, and from the members to the sensor. The legacy
 * readers treat a negative status as failure and return at once, so a multi-step read can end with
 * new values in the members already handled and old ones in the rest. The apply methods that talk
 * to the sensor run the base class apply first, then send their own values without stopping at an
 * error, and return what the CApiFirstError collected. Composite readers, such as those for
 * exposure and triggers, pass the same legacy set on to their nested members.
 */
#include "api_manager/sensor/parameter_set/zq_api_sensor_parameters.h"

#include <cstring>

#include "api_manager/sensor/parameter_set/zq_api_legacy_parameter_set.h"
#include "api_manager/sensor/zq_sensor.h"
#include "zq/object/zq_property_object_setter.h"

namespace zq {

// The tables below list members by name, so they have to follow the header when a member is added
// or renamed. The second macro argument is false only for SApiSensorOutputSignalParametersBase,
// the one class here that declares a pure virtual method and so cannot be instantiated. The two
// concrete output classes have no table entries of their own because mSignal and mLengthInUS are
// listed with that base. mImageAcquisitionType is the one entry that names a setter hook, since a
// change of type must also change the flags.
ZQ_DEFINE_CLASS(SApiSensorBinningParameters, true)
ZQ_PROPERTIES_BEGIN(SApiSensorBinningParameters)
ZQ_PROPERTY(mHorizontal), ZQ_PROPERTY(mVertical),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorAcquisitionParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorAcquisitionParameters)
                ZQ_ENUM_SETTER(mImageAcquisitionType, setImageAcquisitionType),
    ZQ_PROPERTY(mAcquisitionImageTypeFlags), ZQ_PROPERTY(mAcquisitionMode),
    ZQ_PROPERTY(mMetaDataExportEnabled), ZQ_PROPERTY(mMetaDataLevel),
    ZQ_PROPERTY(mNumberOfProfilesToCapture), ZQ_PROPERTY(mPacketSize),
    ZQ_PROPERTY(mPacketTimeoutInMS), ZQ_PROPERTY(m3DLaserLineBrightnessThreshold),
    ZQ_PROPERTY(mTransportResolution), ZQ_PROPERTY(mXEnhancement), ZQ_PROPERTY(mBinning),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorRoiParameters, true) ZQ_PROPERTIES_BEGIN(SApiSensorRoiParameters)
            ZQ_PROPERTY(mEnabled),
    ZQ_PROPERTY(mOriginX), ZQ_PROPERTY(mOriginY), ZQ_PROPERTY(mWidth), ZQ_PROPERTY(mHeight),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorExposureMergeModeOptimalParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorExposureMergeModeOptimalParameters)
                ZQ_PROPERTY(mValueType),
    ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorExposureMergeParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorExposureMergeParameters) ZQ_PROPERTY(mMode),
    ZQ_PROPERTY(mOptimalValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorExposureGainParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorExposureGainParameters) ZQ_PROPERTY(mEnabled),
    ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorExposureParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorExposureParameters) ZQ_PROPERTY(mNumberOfExposureTimes),
    ZQ_PROPERTY(mExposureTimesUS), ZQ_PROPERTY(mMultiExposureMerge), ZQ_PROPERTY(mGain),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorLaserParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorLaserParameters) ZQ_PROPERTY(mPowerEnabled),
    ZQ_PROPERTY(mBrightness), ZQ_PROPERTY(mMode),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorReadyForAcquisitionStatusParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorReadyForAcquisitionStatusParameters)
                ZQ_PROPERTY(mChannel),
    ZQ_PROPERTY(mEnabled),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorStartTriggerParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorStartTriggerParameters) ZQ_PROPERTY(mSource),
    ZQ_PROPERTY(mEnabled), ZQ_PROPERTY(mEdgeMode), ZQ_PROPERTY(mReadyForAcquisitionStatus),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorInternalDataTriggerParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorInternalDataTriggerParameters) ZQ_PROPERTY(mFrequency),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorExternalDataTriggerParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorExternalDataTriggerParameters) ZQ_PROPERTY(mSource),
    ZQ_PROPERTY(mDivider), ZQ_PROPERTY(mDelay), ZQ_PROPERTY(mEdgeModeOrDirection),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorDataTriggerParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorDataTriggerParameters) ZQ_PROPERTY(mMode),
    ZQ_PROPERTY(mInternalTriggerParameters), ZQ_PROPERTY(mExternalTriggerParameters),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorOutputSignalParametersBase, false)
            ZQ_PROPERTIES_BEGIN(SApiSensorOutputSignalParametersBase) ZQ_PROPERTY(mSignal),
    ZQ_PROPERTY(mLengthInUS),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorOutput1SignalParameters, true)
            ZQ_NO_PROPERTIES(SApiSensorOutput1SignalParameters)

                ZQ_DEFINE_CLASS(SApiSensorOutput2SignalParameters, true)
                    ZQ_NO_PROPERTIES(SApiSensorOutput2SignalParameters)

                        ZQ_DEFINE_CLASS(SApiSensorIOSignalParameters, true)
                            ZQ_PROPERTIES_BEGIN(SApiSensorIOSignalParameters) ZQ_PROPERTY(mOutput1),
    ZQ_PROPERTY(mOutput2),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorPrecidoParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorPrecidoParameters) ZQ_PROPERTY(mMode),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorFluxinoParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorFluxinoParameters) ZQ_PROPERTY(mEnabled),
    ZQ_PROPERTY(mConfigurationFilename),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorClarivoParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorClarivoParameters) ZQ_PROPERTY(mEnabled),
    ZQ_PROPERTY(mPresetFilename), ZQ_PROPERTY(mDataGeneration3DMode), ZQ_PROPERTY(mAlgorithmType),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorPrefilterLaserLineThicknessParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorPrefilterLaserLineThicknessParameters) ZQ_PROPERTY(mMin),
    ZQ_PROPERTY(mMax),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorPrefilterParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorPrefilterParameters) ZQ_PROPERTY(mLaserLineThickness),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorReflectionfilterParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorReflectionfilterParameters) ZQ_PROPERTY(mEnabled),
    ZQ_PROPERTY(mAlgorithm), ZQ_PROPERTY(mPreset),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorZMapParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorZMapParameters) ZQ_PROPERTY(mLateralResolution),
    ZQ_PROPERTY(mVerticalResolution),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SApiSensorTiltCorrectionParameters, true)
            ZQ_PROPERTIES_BEGIN(SApiSensorTiltCorrectionParameters) ZQ_PROPERTY(mPitch),
    ZQ_PROPERTY(mYaw),
    ZQ_PROPERTIES_END()

    // Binning.

    EApiErrorCode
    SApiSensorBinningParameters::setFromLegacyParameterSet(const CApiLegacyParameterSet&) {
  return ApiErrorCode_Success;  // legacy files carry no binning
}

// The axes have separate sensor calls, and the vertical one is made even if the horizontal one
// failed, so one axis can change without the other.
EApiErrorCode SApiSensorBinningParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setHorizontalBinning(static_cast<BinningMode>(mHorizontal.getValue())));
  result.add(sensor.setVerticalBinning(static_cast<BinningMode>(mVertical.getValue())));
  return result.get();
}

// Acquisition.

bool SApiSensorAcquisitionParameters::setImageAcquisitionType(
    const EApiImageAcquisitionType& type) {
  // Type and flags are written together because apply sends only the flags. Storing the type alone
  // would leave the sensor on the previous selection. The hook refuses no type: it returns true in
  // every case.
  mImageAcquisitionType = type;
  mAcquisitionImageTypeFlags = convertImageAcquisitionTypeToFlags(type.getValue());
  return true;
}

// Each value but the last passes through a local of the getter's own type and is stored only after
// the getter succeeded, so the initial values of the locals never reach a member on failure.
// Metadata settings, packet timeout, X enhancement and binning are not read here and keep what
// they held before.
EApiErrorCode SApiSensorAcquisitionParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  ImageAquisitionType type = ImageAquisitionType_ProfileIntensityLaserLineThickness;
  EApiErrorCode status = legacy.getImageAcquisitionType(type);
  if (status < 0) return status;
  // setImageAcquisitionType is not called on this path, so the flags are derived by hand on the
  // next line. Both lines have to stay together for the same reason as in the hook.
  mImageAcquisitionType.setValue(type);
  mAcquisitionImageTypeFlags = convertImageAcquisitionTypeToFlags(type);
  AcquisitionMode mode = AcquisitionMode_SingleFrame;
  if ((status = legacy.getAcquisitionMode(mode)) < 0) return status;
  mAcquisitionMode.setValue(mode);
  unsigned short number = 0;
  if ((status = legacy.getNumberOfProfilesToCapture(number)) < 0) return status;
  mNumberOfProfilesToCapture = number;
  unsigned short packetSize = 0;
  if ((status = legacy.getPacketSize(packetSize)) < 0) return status;
  mPacketSize = packetSize;
  unsigned char threshold = 0;
  // Only the threshold at index 0 is read, and apply writes back to index 0 as well. The one-byte
  // local limits a legacy threshold to 0 to 255, although the member is wider.
  if ((status = legacy.get3DLaserLineBrightnessThreshold(0, threshold)) < 0) return status;
  m3DLaserLineBrightnessThreshold = threshold;
  // The getter fills the member directly, and its status becomes the result of the whole read. If
  // it fails, everything above has already been stored.
  return legacy.getTransportResolution(mTransportResolution);
}

// The image type itself is never sent, only the flags derived from it. mBinning gets no call of
// its own in this body either; the base apply is the only call that could reach it.
EApiErrorCode SApiSensorAcquisitionParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setAcquisitionMode(static_cast<AcquisitionMode>(mAcquisitionMode.getValue())));
  result.add(sensor.setAcquisitionImageTypeFlags(mAcquisitionImageTypeFlags));
  // Exactly one of the two metadata calls is made. With export on, the level is sent and no
  // separate enable call follows; with export off, the stored level is ignored, whatever it is.
  if (mMetaDataExportEnabled) {
    result.add(sensor.setMetaDataLevel(static_cast<ZQ_MetaDataLevel>(mMetaDataLevel.getValue())));
  } else {
    result.add(sensor.setMetaDataExportEnabled(false));
  }
  result.add(sensor.setNumberOfProfilesToCapture(mNumberOfProfilesToCapture));
  result.add(sensor.setPacketSize(mPacketSize));
  result.add(sensor.setPacketTimeOut(mPacketTimeoutInMS));
  result.add(sensor.set3DLaserLineBrightnessThreshold(
      0, static_cast<int>(m3DLaserLineBrightnessThreshold)));
  result.add(sensor.setTransportResolution(mTransportResolution));
  // The setter takes a yes or no, so any non-zero enum value counts as on.
  result.add(sensor.setCalibrationDataXEnhancement(mXEnhancement.getValue() != 0));
  return result.get();
}

// ROI.

EApiErrorCode SApiSensorRoiParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // The getter fills short variables, which the int members could not be bound to by reference.
  // The locals also keep the ROI unchanged as a whole if the read fails.
  short x = 0, y = 0, width = 0, height = 0;
  const EApiErrorCode status = legacy.getRoi(x, y, width, height);
  if (status < 0) return status;
  // The getter delivers only position and size, so a region that was read successfully is marked
  // as enabled here.
  mEnabled = true;
  mOriginX = x;
  mOriginY = y;
  mWidth = width;
  mHeight = height;
  return status;
}

// The fields hold a position and a size but no index, so a ROI on its own cannot tell the sensor
// which region it describes.
EApiErrorCode SApiSensorRoiParameters::apply(ASensor&) const { return ApiErrorCode_NotSuccessful; }

// Exposure.

EApiErrorCode SApiSensorExposureMergeModeOptimalParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // Type and value come from one getter call and are stored only after it succeeded, so the pair
  // never mixes an old type with a new value.
  MultiExposureMergeModeOptimalValueType type =
      MultiExposureMergeModeOptimalValueType_LaserLineThickness;
  unsigned short value = 0;
  const EApiErrorCode status = legacy.getMultiExposureMergeModeOptimalValue(type, value);
  if (status < 0) return status;
  mValueType.setValue(type);
  mValue = value;
  return status;
}

EApiErrorCode SApiSensorExposureMergeModeOptimalParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // Both go out in a single call because the number has a meaning only together with its type.
  result.add(sensor.setMultiExposureMergeModeOptimalValue(
      static_cast<MultiExposureMergeModeOptimalValueType>(mValueType.getValue()), mValue));
  return result.get();
}

EApiErrorCode SApiSensorExposureMergeParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  unsigned short mode = 0;
  const EApiErrorCode status = legacy.getMultiExposureMergeMode(mode);
  if (status < 0) return status;
  // The raw number is tried on a local entry first. mMode is overwritten only once isSet confirms
  // the entry, so a rejected mode leaves the old one in place and the optimal value is not read at
  // all.
  EApiMultipleExposureMergeModeType entry;
  entry.setValue(mode);
  if (!entry.isSet()) return ApiErrorCode_NotSuccessful;  // the set could not be written
  mMode = entry;
  // The optimal value is read for every accepted mode, not just for a particular one. If this read
  // fails, the new mode has already been stored.
  return mOptimalValue.setFromLegacyParameterSet(legacy);
}

// This body sends the mode alone. The optimal value has an apply of its own, which is not called
// directly here.
EApiErrorCode SApiSensorExposureMergeParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(
      sensor.setMultiExposureMode(static_cast<MultipleExposureMergeModeType>(mMode.getValue())));
  return result.get();
}

EApiErrorCode SApiSensorExposureGainParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // The getter writes straight into the members; there are no locals here to hold back partial
  // results if it fails.
  return legacy.getGain(mEnabled, mValue);
}

EApiErrorCode SApiSensorExposureGainParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setGain(mEnabled, mValue));
  return result.get();
}

EApiErrorCode SApiSensorExposureParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // The loop below appends, so old entries have to go first. Without this, reading a single time
  // of 300 into a list of 100 and 200 would give 100, 200, 300, and exposure 0 would still get
  // 100.
  mExposureTimesUS.clear();
  EApiErrorCode status = legacy.getNumberOfExposureTimes(mNumberOfExposureTimes);
  if (status < 0) return status;
  // The position in the vector is the exposure index, so the order of reading matters. If the
  // count is 4 and the read at index 2 fails, the count stays at 4 with two times stored, and the
  // merge and gain settings are not read. A count of zero or less reads no times and leaves the
  // list empty.
  for (int i = 0; i < mNumberOfExposureTimes; ++i) {
    double time = 0.0;
    if ((status = legacy.getExposureTime(i, time)) < 0) return status;
    mExposureTimesUS.push_back(time);
  }
  // Merge and gain come last, in that order; a failure in the merge part leaves the gain as it
  // was.
  if ((status = mMultiExposureMerge.setFromLegacyParameterSet(legacy)) < 0) return status;
  return mGain.setFromLegacyParameterSet(legacy);
}

EApiErrorCode SApiSensorExposureParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // The count decides how many durations go out, not the length of the list. With a count of 3 and
  // the times 100 and 200 the sensor gets 100, 200 and 1.0; with a count of 1 it gets only 100,
  // and 200 stays unsent.
  for (int i = 0; i < mNumberOfExposureTimes; ++i) {
    // A count above the stored times sends 1 µs for the missing ones.
    const double time =
        static_cast<size_t>(i) < mExposureTimesUS.size() ? mExposureTimesUS[i] : 1.0;
    result.add(sensor.setExposureDuration(i, time));
  }
  // The number of exposure times follows the durations, so the entries it covers have been sent by
  // the time the sensor is told to use that many.
  result.add(sensor.setNumberOfExposureTimes(mNumberOfExposureTimes));
  return result.get();
}

// The limit is tied to the member's name as text. If mExposureTimesUS is renamed in the header and
// the table but not here, the comparison no longer matches and the list counts as unlimited, with
// no compile error.
unsigned SApiSensorExposureParameters::getMaxArrayLength(const CProperty& property) const {
  return std::strcmp(property.getName(), "mExposureTimesUS") == 0 ? sMaxExposureTimes
                                                                  : sUnlimitedArrayLength;
}

// Laser.

EApiErrorCode SApiSensorLaserParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // The power flag goes directly into the member, while brightness and mode go through locals
  // because their legacy types differ from the member types. A failed brightness or mode read
  // therefore leaves the new power flag in place.
  EApiErrorCode status = legacy.getLaserPowerEnabled(mPowerEnabled);
  if (status < 0) return status;
  unsigned char brightness = 0;
  if ((status = legacy.getLaserBrightness(brightness)) < 0) return status;
  mBrightness = brightness;
  LaserMode mode = LaserMode_PulsedMode;
  if ((status = legacy.getLaserMode(mode)) < 0) return status;
  mMode.setValue(mode);
  return status;
}

// Power, brightness and mode are three separate calls in this order, so after an error the sensor
// may have taken some of them and not the others.
EApiErrorCode SApiSensorLaserParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setLaserPower(mPowerEnabled));
  result.add(sensor.setLaserBrightness(mBrightness));
  result.add(sensor.setLaserMode(static_cast<LaserMode>(mMode.getValue())));
  return result.get();
}

// Start trigger.

EApiErrorCode SApiSensorReadyForAcquisitionStatusParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // Channel and flag are filled directly by the getter; SApiSensorStartTriggerParameters calls
  // this as the last step of its own read.
  return legacy.getReadyForAcquisition(mChannel, mEnabled);
}

EApiErrorCode SApiSensorReadyForAcquisitionStatusParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setReadyForAcquisitionStatus(mChannel, mEnabled));
  return result.get();
}

EApiErrorCode SApiSensorStartTriggerParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  StartTriggerSource source = StartTriggerSource_None;
  TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
  bool enabled = false;
  // All three trigger values come from one call, so source, enable flag and edge are replaced
  // together or not at all.
  const EApiErrorCode status = legacy.getStartTrigger(source, enabled, edge);
  if (status < 0) return status;
  mSource.setValue(source);
  mEnabled = enabled;
  mEdgeMode.setValue(edge);
  // This runs after the trigger's own fields are stored. An error returned from here therefore
  // does not mean that the start trigger is unchanged.
  return mReadyForAcquisitionStatus.setFromLegacyParameterSet(legacy);
}

EApiErrorCode SApiSensorStartTriggerParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // Source, enable flag and edge travel in one call, with the API enums cast to the sensor's
  // enums. That requires the numeric values of both enum families to agree.
  result.add(sensor.setStartTrigger(static_cast<StartTriggerSource>(mSource.getValue()), mEnabled,
                                    static_cast<TriggerEdgeMode>(mEdgeMode.getValue())));
  return result.get();
}

// Data trigger.

EApiErrorCode SApiSensorInternalDataTriggerParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // The legacy frequency is an unsigned short, so it needs a local before it can be widened to the
  // int member.
  unsigned short frequency = 0;
  const EApiErrorCode status = legacy.getDataTriggerInternalFrequency(frequency);
  if (status < 0) return status;
  mFrequency = frequency;
  return status;
}

EApiErrorCode SApiSensorInternalDataTriggerParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setDataTriggerInternalFrequency(mFrequency));
  return result.get();
}

EApiErrorCode SApiSensorExternalDataTriggerParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  DataTriggerSource source = DataTriggerSource_Input1;
  EApiErrorCode status = legacy.getDataTriggerExternalTriggerSource(source);
  if (status < 0) return status;
  mSource.setValue(source);
  unsigned short divider = 0, delay = 0;
  TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
  // Divider, delay and edge arrive together and are copied only on success. The source was stored
  // before this call, so a failure here leaves the new source beside the old divider, delay and
  // edge.
  if ((status = legacy.getDataTriggerExternalTriggerParameters(divider, delay, edge)) < 0) {
    return status;
  }
  mDivider = divider;
  mDelay = delay;
  mEdgeModeOrDirection.setValue(edge);
  return status;
}

EApiErrorCode SApiSensorExternalDataTriggerParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // The source has a sensor call of its own; the other three values share the next one, which is
  // made even if this one failed.
  result.add(sensor.setDataTriggerExternalTriggerSource(
      static_cast<DataTriggerSource>(mSource.getValue())));
  result.add(sensor.setDataTriggerExternalTriggerParameters(
      mDivider, mDelay, static_cast<TriggerEdgeMode>(mEdgeModeOrDirection.getValue())));
  return result.get();
}

EApiErrorCode SApiSensorDataTriggerParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  DataTriggerMode mode = DataTriggerMode_FreeRunning;
  EApiErrorCode status = legacy.getDataTriggerMode(mode);
  if (status < 0) return status;
  mMode.setValue(mode);
  // Internal and external settings are both read whatever the mode is, so a later change of mode
  // finds both filled. A failed internal read leaves the external part untouched.
  if ((status = mInternalTriggerParameters.setFromLegacyParameterSet(legacy)) < 0) return status;
  return mExternalTriggerParameters.setFromLegacyParameterSet(legacy);
}

// Only the mode is sent by this body. The internal and external parts have their own apply
// methods, which are not called directly here.
EApiErrorCode SApiSensorDataTriggerParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setDataTriggerMode(static_cast<DataTriggerMode>(mMode.getValue())));
  return result.get();
}

// Outputs.

EApiErrorCode SApiSensorOutputSignalParametersBase::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // The channel comes from the virtual getOutputChannel, which lets both outputs share this one
  // implementation. A further output class only has to return its own channel.
  result.add(sensor.setOutputSignal(static_cast<DigitalOutput>(getOutputChannel().getValue()),
                                    static_cast<InternalSignal>(mSignal.getValue()), mLengthInUS));
  return result.get();
}

SApiSensorOutputSignalParametersBase* SApiSensorIOSignalParameters::getOutputSignalParameters(
    unsigned index) {
  // The cases have to match the range given by begin and end in the header, which covers indices 0
  // and 1. A higher index is not an error here but yields null, so callers with their own index
  // must check the result.
  switch (index) {
    case 0:
      return &mOutput1;
    case 1:
      return &mOutput2;
    default:
      return nullptr;
  }
}

const SApiSensorOutputSignalParametersBase* SApiSensorIOSignalParameters::getOutputSignalParameters(
    unsigned index) const {
  // The cast selects the non-const overload, so the index mapping exists only once; without it
  // this method would call itself forever. Removing const does no harm because the other overload
  // only takes addresses, and the result is const again on return.
  return const_cast<SApiSensorIOSignalParameters*>(this)->getOutputSignalParameters(index);
}

// Precido.

EApiErrorCode SApiSensorPrecidoParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  unsigned short mode = 0;
  const EApiErrorCode status = legacy.getPrecidoMode(mode);
  if (status < 0) return status;
  // The upper bound is checked before the enum is touched, with Metrology itself still accepted.
  // The number is unsigned, so no lower check is needed. A mode out of range leaves mMode as it
  // was.
  if (mode > EApiPrecidoMode::Metrology) return ApiErrorCode_ValueOutOfRange;
  mMode.setValue(mode);
  return status;
}

EApiErrorCode SApiSensorPrecidoParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setPrecidoMode(mMode.getValue()));
  return result.get();
}

// Fluxino and Clarivo.

EApiErrorCode SApiSensorFluxinoParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // The on or off state goes out first, before any configuration file.
  result.add(sensor.setFluxino(mEnabled));
  // An empty name means that no file is chosen, and the call is then left out. The test does not
  // look at mEnabled, so a named file is sent even when the function is switched off.
  if (!mConfigurationFilename.empty()) {
    result.add(sensor.setFluxinoConfiguration(mConfigurationFilename.c_str()));
  }
  return result.get();
}

EApiErrorCode SApiSensorClarivoParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // This is sent in both states, so a disabled parameter object actively switches the function off
  // on the sensor.
  result.add(sensor.enableClarivo(mEnabled));
  // Once it is switched off, preset, mode and algorithm are not sent.
  if (!mEnabled) return result.get();
  // The 3D mode and the algorithm are sent only along with a preset, and after it. With an empty
  // preset name the enable call is the last one made.
  if (!mPresetFilename.empty()) {
    result.add(sensor.setClarivoPreset(mPresetFilename.c_str()));
    result.add(sensor.setClarivo3DDataGenerationMode(
        static_cast<DataGeneration3DModeType>(mDataGeneration3DMode.getValue())));
    result.add(
        sensor.setClarivoAlgorithm(static_cast<ClarivoAlgorithmType>(mAlgorithmType.getValue())));
  }
  return result.get();
}

// Prefilter and reflection filter.

EApiErrorCode SApiSensorPrefilterLaserLineThicknessParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // Lower and upper limit are passed in one call, so the sensor receives them as a pair. Their
  // order is not checked here.
  result.add(sensor.setPrefilterLaserLineThickness(mMin, mMax));
  return result.get();
}

EApiErrorCode SApiSensorPrefilterParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet&) {
  // Success lets a caller that reads one group after another carry on; the stored thickness limits
  // stay as they are.
  return ApiErrorCode_Success;
}

EApiErrorCode SApiSensorReflectionfilterParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  bool enabled = false;
  int algorithm = 0;
  unsigned short preset = 0;
  // The three values are fetched into locals in one call, so a failed read changes none of the
  // members.
  const EApiErrorCode status = legacy.getReflectionFilter(enabled, algorithm, preset);
  if (status < 0) return status;
  mEnabled = enabled;
  mAlgorithm = algorithm;
  mPreset = preset;
  return status;
}

EApiErrorCode SApiSensorReflectionfilterParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  result.add(sensor.setReflectionFilter(mEnabled, mAlgorithm, mPreset));
  return result.get();
}

// ZMap and tilt correction.

EApiErrorCode SApiSensorZMapParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // Each resolution has its own getter that writes directly into its member. If the vertical one
  // fails, the lateral one has already been replaced.
  const EApiErrorCode status = legacy.getLateralResolution(mLateralResolution);
  if (status < 0) return status;
  return legacy.getVerticalResolution(mVerticalResolution);
}

EApiErrorCode SApiSensorZMapParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // Although they are read separately, both resolutions are sent in one call.
  result.add(sensor.setZmapResolution(mLateralResolution, mVerticalResolution));
  return result.get();
}

EApiErrorCode SApiSensorTiltCorrectionParameters::setFromLegacyParameterSet(
    const CApiLegacyParameterSet& legacy) {
  // Pitch is read before yaw, so an error from the yaw getter comes back with the new pitch
  // already stored.
  const EApiErrorCode status = legacy.getTiltCorrectionPitch(mPitch);
  if (status < 0) return status;
  return legacy.getTiltCorrectionYaw(mYaw);
}

EApiErrorCode SApiSensorTiltCorrectionParameters::apply(ASensor& sensor) const {
  CApiFirstError result;
  result.add(SApiSensorParametersBase::apply(sensor));
  // The angles have separate sensor calls, and yaw is sent even if pitch was refused.
  result.add(sensor.setTiltCorrectionPitch(mPitch));
  result.add(sensor.setTiltCorrectionYaw(mYaw));
  return result.get();
}

}  // namespace zq
