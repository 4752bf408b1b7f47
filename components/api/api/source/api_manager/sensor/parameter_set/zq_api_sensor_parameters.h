/*
 * Declares value holders with public fields and default values, which are filled from a legacy
 * image or field by field and then sent by apply. Larger groups contain smaller ones by value:
 * exposure holds merge and gain, and the data trigger holds its internal and external part, so a
 * nested group lives exactly as long as its owner. The two output classes share their fields and
 * their apply through an abstract base and differ only in the channel they report. Since the
 * fields are public, a direct assignment runs no setter hook, which matters for the image
 * acquisition type.
 */
#pragma once
// The described member classes of a sensor's parameter set, one per concern; their member names
// are the keys of a parameter-set file. Each applies itself through the sensor operations and
// takes its fields from a legacy image. Not thread-safe: the owning sensor object serialises
// access under its mutex.

#include <string>
#include <vector>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameters_base.h"

namespace zq {

// One mode per axis, so the two directions can be binned differently. It is held by
// SApiSensorAcquisitionParameters, and reading a legacy image leaves both modes unchanged.
class SApiSensorBinningParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorBinningParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  EApiBinningMode mHorizontal = EApiBinningMode::Off;
  EApiBinningMode mVertical = EApiBinningMode::Off;
};

class SApiSensorAcquisitionParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorAcquisitionParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;
  // The setter hook of mImageAcquisitionType: the type and the flags it stands for.
  bool setImageAcquisitionType(const EApiImageAcquisitionType& type);

  // Assigning this field directly has no effect on the sensor, because apply sends only the flags
  // below. Use setImageAcquisitionType to change both together.
  EApiImageAcquisitionType mImageAcquisitionType =
      EApiImageAcquisitionType::ProfileIntensityLaserLineThickness;
  // Rewritten from the type by the setter hook and by the legacy read; this is the value that
  // reaches the sensor.
  unsigned int mAcquisitionImageTypeFlags = 7;
  EApiAcquisitionMode mAcquisitionMode = EApiAcquisitionMode::SingleFrame;
  bool mMetaDataExportEnabled = false;
  // Sent only while mMetaDataExportEnabled is true; otherwise it is kept but ignored.
  EApiMetaDataLevel mMetaDataLevel = EApiMetaDataLevel::Off;
  unsigned int mNumberOfProfilesToCapture = 0;
  unsigned int mPacketSize = 0;
  // In milliseconds. The legacy read does not touch it, unlike the packet size.
  unsigned int mPacketTimeoutInMS = 0;
  // Applies to index 0 on the sensor. Legacy images deliver it as a single byte.
  unsigned int m3DLaserLineBrightnessThreshold = 0;
  float mTransportResolution = 0.0f;
  EApiOnOff mXEnhancement = EApiOnOff::Off;
  SApiSensorBinningParameters mBinning;
};

class SApiSensorRoiParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorRoiParameters, SApiSensorParametersBase)
  // One enabled ROI from the image's region; the set does not call it.
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  // ApiErrorCode_NotSuccessful: the set applies its ROIs with their indices.
  EApiErrorCode apply(ASensor& sensor) const override;

  // Set to true by a successful legacy read, since the image's region comes without a flag of its
  // own.
  bool mEnabled = false;
  int mOriginX = 0;
  int mOriginY = 0;
  int mWidth = 0;
  int mHeight = 0;
};

// A value and the type that says how to read it. The two are read and sent as a pair, so change
// them together.
class SApiSensorExposureMergeModeOptimalParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorExposureMergeModeOptimalParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  EApiMultiExposureMergeModeOptimalValueType mValueType =
      EApiMultiExposureMergeModeOptimalValueType::LaserLineThickness;
  unsigned int mValue = 0;
};

class SApiSensorExposureMergeParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorExposureMergeParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  // A legacy mode that the enum does not accept is reported as an error and leaves this field
  // alone.
  EApiMultipleExposureMergeModeType mMode = EApiMultipleExposureMergeModeType::Merge;
  SApiSensorExposureMergeModeOptimalParameters mOptimalValue;
};

class SApiSensorExposureGainParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorExposureGainParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  bool mEnabled = false;
  // Sent together with mEnabled in one call, so the sensor gets the number even when the gain is
  // off.
  int mValue = 0;
};

class SApiSensorExposureParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorExposureParameters, SApiSensorParametersBase)
  // The sensor's exposure-time selector has eight entries.
  static constexpr unsigned sMaxExposureTimes = 8;

  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;
  // Returns sMaxExposureTimes for mExposureTimesUS and the unlimited length for other properties.
  // It recognises the list by its name.
  unsigned getMaxArrayLength(const CProperty& property) const override;

  // Decides how many durations apply sends, independently of the length of the list below. Set
  // both when changing the exposure times by hand.
  int mNumberOfExposureTimes = 0;
  // In microseconds; the entry at position i belongs to exposure index i. Entries beyond the count
  // are kept but not sent.
  std::vector<double> mExposureTimesUS;
  SApiSensorExposureMergeParameters mMultiExposureMerge;
  SApiSensorExposureGainParameters mGain;
};

class SApiSensorLaserParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorLaserParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  // The one enable flag in these classes that starts as true: applying a default object switches
  // the laser power on, with brightness 0.
  bool mPowerEnabled = true;
  int mBrightness = 0;
  EApiLaserMode mMode = EApiLaserMode::Pulsed;
};

class SApiSensorReadyForAcquisitionStatusParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorReadyForAcquisitionStatusParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  int mChannel = 0;  // output channel index: 0 output 1, 1 output 2
  bool mEnabled = false;
};

// The ready-for-acquisition output belongs to this group and is read from the legacy image right
// after the trigger's own fields.
class SApiSensorStartTriggerParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorStartTriggerParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  EApiStartTriggerSource mSource = EApiStartTriggerSource::None;
  bool mEnabled = false;
  EApiTriggerEdgeMode mEdgeMode = EApiTriggerEdgeMode::FallingOrReverse;
  SApiSensorReadyForAcquisitionStatusParameters mReadyForAcquisitionStatus;
};

class SApiSensorInternalDataTriggerParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorInternalDataTriggerParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  int mFrequency = 0;
};

class SApiSensorExternalDataTriggerParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorExternalDataTriggerParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  // This default holds only until a legacy image has been read successfully; the reader then
  // replaces it with the image's source.
  EApiDataTriggerSource mSource = EApiDataTriggerSource::Input2;
  int mDivider = 0;
  int mDelay = 0;
  // One field serves both readings in its name, as the default value FallingOrReverse shows. It is
  // handed to the sensor as a trigger edge mode.
  EApiTriggerEdgeMode mEdgeModeOrDirection = EApiTriggerEdgeMode::FallingOrReverse;
};

// Holds the settings of both trigger kinds at the same time, whichever mode is selected, so
// switching mMode loses neither.
class SApiSensorDataTriggerParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorDataTriggerParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  EApiDataTriggerMode mMode = EApiDataTriggerMode::FreeRunning;
  SApiSensorInternalDataTriggerParameters mInternalTriggerParameters;
  SApiSensorExternalDataTriggerParameters mExternalTriggerParameters;
};

// Carries the signal and its length for one output. The channel is not a stored field but comes
// from the derived type, so it cannot be changed through the properties.
class SApiSensorOutputSignalParametersBase : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorOutputSignalParametersBase, SApiSensorParametersBase)
  virtual EApiOutputChannel getOutputChannel() const = 0;
  EApiErrorCode apply(ASensor& sensor) const override;

  EApiInternalSignal mSignal = EApiInternalSignal::StaticLow;
  // In microseconds, and sent together with the signal for any kind of signal.
  float mLengthInUS = 0.0f;
};

// Only fixes the channel; fields and apply are inherited, so there is nothing else to keep in step
// with output 2.
class SApiSensorOutput1SignalParameters : public SApiSensorOutputSignalParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorOutput1SignalParameters, SApiSensorOutputSignalParametersBase)
  EApiOutputChannel getOutputChannel() const override { return EApiOutputChannel::OutputChannel1; }
};

// The counterpart for the second channel. Both classes are needed because the base cannot be
// instantiated.
class SApiSensorOutput2SignalParameters : public SApiSensorOutputSignalParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorOutput2SignalParameters, SApiSensorOutputSignalParametersBase)
  EApiOutputChannel getOutputChannel() const override { return EApiOutputChannel::OutputChannel2; }
};

class SApiSensorIOSignalParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorIOSignalParameters, SApiSensorParametersBase)
  // Walks output 1 and output 2.
  class COutputSignalParameterIterator {
   public:
    // Keeps a plain pointer to the owner, so the iterator must not outlive the parameter object it
    // walks.
    COutputSignalParameterIterator(const SApiSensorIOSignalParameters* owner, unsigned index)
        : mOwner(owner), mIndex(index) {}
    // There is no bound check: stepping past the end is harmless by itself, because reading there
    // gives null.
    COutputSignalParameterIterator& operator++() {
      ++mIndex;
      return *this;
    }
    // Yields a pointer, not a reference. It is null without an owner or for an index of 2 and
    // above, but never within a loop from begin to end.
    const SApiSensorOutputSignalParametersBase* operator*() const {
      return mOwner != nullptr ? mOwner->getOutputSignalParameters(mIndex) : nullptr;
    }
    // Owner and index both count, so iterators of two different objects are unequal even at the
    // same index.
    bool operator!=(const COutputSignalParameterIterator& other) const {
      return mOwner != other.mOwner || mIndex != other.mIndex;
    }

   private:
    const SApiSensorIOSignalParameters* mOwner;
    unsigned mIndex;
  };

  // Output 1 for index 0, output 2 for index 1, else null.
  SApiSensorOutputSignalParametersBase* getOutputSignalParameters(unsigned index);
  const SApiSensorOutputSignalParametersBase* getOutputSignalParameters(unsigned index) const;
  COutputSignalParameterIterator begin() const { return {this, 0}; }
  // One past the last output: a loop visits 0 and 1 and stops at 2. A third output needs this
  // number raised along with a new case in getOutputSignalParameters, or loops will pass it by.
  COutputSignalParameterIterator end() const { return {this, 2}; }

  SApiSensorOutput1SignalParameters mOutput1;
  SApiSensorOutput2SignalParameters mOutput2;
};

class SApiSensorPrecidoParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorPrecidoParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  // The legacy read accepts values up to and including Metrology and reports larger ones as out of
  // range.
  EApiPrecidoMode mMode = EApiPrecidoMode::Default;
};

// Has no legacy read of its own and so uses the one inherited from the base class.
class SApiSensorFluxinoParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorFluxinoParameters, SApiSensorParametersBase)
  EApiErrorCode apply(ASensor& sensor) const override;

  bool mEnabled = false;
  // Empty means that no configuration is sent; the on or off state is sent regardless.
  std::string mConfigurationFilename;
};

class SApiSensorClarivoParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorClarivoParameters, SApiSensorParametersBase)
  EApiErrorCode apply(ASensor& sensor) const override;

  bool mEnabled = false;
  // Also acts as a switch for the two fields below: they are sent only if this name is not empty
  // and mEnabled is true.
  std::string mPresetFilename;
  EApiDataGeneration3DModeType mDataGeneration3DMode = EApiDataGeneration3DModeType::Default;
  EApiClarivoAlgorithmType mAlgorithmType = EApiClarivoAlgorithmType::SingleProfileAccuracy;
};

class SApiSensorPrefilterLaserLineThicknessParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorPrefilterLaserLineThicknessParameters, SApiSensorParametersBase)
  EApiErrorCode apply(ASensor& sensor) const override;

  // Lower and upper limit go to the sensor in one call, both starting at 0.
  unsigned short mMin = 0;
  unsigned short mMax = 0;
};

// Only a container for the thickness limits. It does not override apply, so applying it runs the
// base class version.
class SApiSensorPrefilterParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorPrefilterParameters, SApiSensorParametersBase)
  // The prefilter takes nothing from a legacy image.
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;

  SApiSensorPrefilterLaserLineThicknessParameters mLaserLineThickness;
};

class SApiSensorReflectionfilterParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorReflectionfilterParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  // Sent together with the algorithm and the preset in one call, also when it is false.
  bool mEnabled = false;
  int mAlgorithm = 0;
  int mPreset = 0;
};

class SApiSensorZMapParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorZMapParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  // Read from the legacy image before the vertical resolution, but sent in the same call with it.
  float mLateralResolution = 0.0f;
  float mVerticalResolution = 0.0f;
};

class SApiSensorTiltCorrectionParameters : public SApiSensorParametersBase {
  ZQ_DECLARE_CLASS(SApiSensorTiltCorrectionParameters, SApiSensorParametersBase)
  EApiErrorCode setFromLegacyParameterSet(const CApiLegacyParameterSet& legacy) override;
  EApiErrorCode apply(ASensor& sensor) const override;

  // Pitch and yaw are independent on the sensor side, with one call each, so one can be accepted
  // while the other is refused.
  float mPitch = 0.0f;
  float mYaw = 0.0f;
};

}  // namespace zq
