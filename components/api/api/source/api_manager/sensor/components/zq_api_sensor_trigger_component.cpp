/*
 * Checks the host's trigger, packet and output line settings, keeps them in the sensor's parameter
 * set and writes them to the device. The start trigger and the data trigger share the same device
 * features, and mTriggerSelector decides which one they address: SequenceStart or ExposureStart.
 * External inputs and lines work the same way through selectors of their own, so the order of
 * writes matters throughout. The data trigger setters only store, and prepareAcquisition writes
 * their values; the start trigger, the sequence length and the output signals go to the device
 * first and are stored once it has accepted them. A live image bypasses the stored triggers.
 */
#include "api_manager/sensor/components/zq_api_sensor_trigger_component.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"

namespace zq {

namespace {

// The order is the mapping: position i belongs to StartTriggerSource_Input0 + i, and both lookups
// between inputs and start trigger sources rely on it.
const ETriggerExternInputSelector::EValue sExternInputs[] = {
    ETriggerExternInputSelector::IN1, ETriggerExternInputSelector::IN2,
    ETriggerExternInputSelector::IN3, ETriggerExternInputSelector::IN4};

// The cast turns a negative value into a very large one, so a single comparison refuses -1 as well
// as 3.
bool isEdgeMode(TriggerEdgeMode edge) { return static_cast<unsigned>(edge) <= 2; }

bool isExternalDataTriggerSource(DataTriggerSource source) {
  return source == DataTriggerSource_Input1 || source == DataTriggerSource_QuadEncoder;
}

// Carries a host enumeration's number over into a device enumeration class, which relies on both
// numbering their values alike.
template <class E>
E enumOf(int value) {
  E result;
  result.setValue(value);
  return result;
}

}  // namespace

CApiSensorTriggerComponent::CApiSensorTriggerComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(
          sensor, {&mSequenceLength, &mTriggerSelector, &mTriggerSource, &mInternalFrequency,
                   &mTriggerExternInputSelector, &mTriggerExternInputEnable, &mTriggerDelayEnable,
                   &mTriggerDividerEnable, &mTriggerActivation, &mEncoderOutputMode, &mTriggerDelay,
                   &mTriggerDivider, &mLineSelector, &mLineSource, &mLineSignalLength}) {}

// Mapping tables.

bool CApiSensorTriggerComponent::findExternInputByStartTriggerSource(
    StartTriggerSource source, ETriggerExternInputSelector& input) {
  // The four sources are consecutive, so the difference to Input0 is the table index: Input2 gives
  // 2 and thus IN3. On false the output is left untouched.
  if (source < StartTriggerSource_Input0 || source > StartTriggerSource_Input3) return false;
  input = sExternInputs[source - StartTriggerSource_Input0];
  return true;
}

bool CApiSensorTriggerComponent::findStartTriggerSourceByExternInput(
    ETriggerExternInputSelector input, StartTriggerSource& source) {
  source = StartTriggerSource_None;
  for (unsigned i = 0; i < 4; ++i) {
    if (input == sExternInputs[i]) {
      source = static_cast<StartTriggerSource>(StartTriggerSource_Input0 + static_cast<int>(i));
      return true;
    }
  }
  return false;
}

bool CApiSensorTriggerComponent::findTriggerActivationByTriggerEdgeMode(
    TriggerEdgeMode edge, ETriggerActivation& activation) {
  // There is no default branch: a number outside the three modes, possible through a cast from the
  // host's side, falls out of the switch and is reported as false with the output unset.
  switch (edge) {
    case TriggerEdgeMode_FallingEdge:
      activation = ETriggerActivation::FallingEdge;
      return true;
    case TriggerEdgeMode_RisingEdge:
      activation = ETriggerActivation::RisingEdge;
      return true;
    case TriggerEdgeMode_Both:
      activation = ETriggerActivation::AnyEdge;
      return true;
  }
  return false;
}

bool CApiSensorTriggerComponent::findTriggerEdgeModeByTriggerActivation(
    ETriggerActivation activation, TriggerEdgeMode& edge) {
  // The exact reverse of the mapping above, used when the trigger is read back from the device;
  // the two have to be changed together.
  switch (activation) {
    case ETriggerActivation::RisingEdge:
      edge = TriggerEdgeMode_RisingEdge;
      return true;
    case ETriggerActivation::FallingEdge:
      edge = TriggerEdgeMode_FallingEdge;
      return true;
    case ETriggerActivation::AnyEdge:
      edge = TriggerEdgeMode_Both;
      return true;
  }
  return false;
}

bool CApiSensorTriggerComponent::findEncoderOutputModeByTriggerEdgeMode(TriggerEdgeMode edge,
                                                                        EEncoderOutputMode& mode) {
  // For the quadrature encoder the stored edge mode means a direction: falling selects PositionUp,
  // rising PositionDown, and both Motion.
  switch (edge) {
    case TriggerEdgeMode_FallingEdge:
      mode = EEncoderOutputMode::PositionUp;
      return true;
    case TriggerEdgeMode_RisingEdge:
      mode = EEncoderOutputMode::PositionDown;
      return true;
    case TriggerEdgeMode_Both:
      mode = EEncoderOutputMode::Motion;
      return true;
  }
  return false;
}

// Hooks.

EApiErrorCode CApiSensorTriggerComponent::initializeSensorParameters() {
  // The defaults go through the ordinary setters, so they pass the same checks as host values, and
  // the first error ends the chain. The data trigger steps only fill the parameter set, while the
  // start trigger and the ready status also write to the device.
  EApiErrorCode result = CApiSensorComponentBase::initializeSensorParameters();
  if (result >= 0) result = setDataTriggerMode(DataTriggerMode_FreeRunning);
  if (result >= 0) result = setDataTriggerInternalFrequency(sDefaultInternalFrequency);
  if (result >= 0) result = setDataTriggerExternalTriggerSource(DataTriggerSource_Input1);
  if (result >= 0) {
    // Divider 1 and delay 0 are the neutral values: applyTriggerProperties switches both features
    // off for them.
    result = setDataTriggerExternalTriggerParameters(1, 0, TriggerEdgeMode_RisingEdge);
  }
  if (result >= 0)
    result = setStartTrigger(StartTriggerSource_None, false, TriggerEdgeMode_RisingEdge);
  if (result >= 0) result = setReadyForAcquisitionStatus(0, false);
  return result;
}

EApiErrorCode CApiSensorTriggerComponent::prepareAcquisition() {
  EApiErrorCode result = CApiSensorComponentBase::prepareAcquisition();
  if (result < 0) return result;
  ImageAquisitionType type = ImageAquisitionType_LiveImage;
  result = mSensor.getAcquisitionComponent().getImageAcquisitionType(type);
  if (result < 0) return result;
  // The apply methods do not store, so the host's settings survive a live image and take effect
  // again with the next acquisition of another type. The edge passed for the start trigger has no
  // effect without a source, but it must be a valid one because it is checked first.
  if (type == ImageAquisitionType_LiveImage) {
    // A live image runs free, whatever the host stored.
    result = applyStartTrigger(StartTriggerSource_None, false, TriggerEdgeMode_FallingEdge);
    return result < 0 ? result : applyDataTriggerMode(DataTriggerMode_FreeRunning);
  }
  // Both steps move mTriggerSelector, and each sets it before its own writes. The data trigger is
  // not touched when the start trigger fails.
  result = applyStartTriggerParameter();
  return result < 0 ? result : applyDataTriggerParameter();
}

// Sizes.

EApiErrorCode CApiSensorTriggerComponent::setNumberOfProfilesToCapture(unsigned number) {
  if (number > sMaxNumberOfProfilesToCapture) return ApiErrorCode_ProfileCountInvalid;
  // The device comes first, so the stored number stays the one it last accepted if the write
  // fails.
  if (failed(mSequenceLength.setValue(number))) return ApiErrorCode_NotSuccessful;
  mSensor.getParameterSet().mAcquisition.mNumberOfProfilesToCapture = number;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::getNumberOfProfilesToCapture(unsigned& number) const {
  number = mSensor.getParameterSet().mAcquisition.mNumberOfProfilesToCapture;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::setPacketSize(unsigned size) {
  // Each start reserves buffers for whole packets.
  if (size > sMaxPacketSize) return ApiErrorCode_ValueOutOfRange;
  SApiSensorAcquisitionParameters& acquisition = mSensor.getParameterSet().mAcquisition;
  // Size 0 asks for a default: the number of profiles to capture, capped at
  // sMaxPacketSizeForDefault. With 0 profiles the minimum is 0 and the outer maximum makes it 1.
  // The result is fixed at this moment and does not follow a later change of the profile count.
  if (size == 0) {
    // A packet of no profiles would never be delivered.
    size = std::max(1u, std::min(acquisition.mNumberOfProfilesToCapture, sMaxPacketSizeForDefault));
  }
  acquisition.mPacketSize = size;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::getPacketSize(unsigned& size) const {
  size = mSensor.getParameterSet().mAcquisition.mPacketSize;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::setPacketTimeout(unsigned milliseconds) {
  mSensor.getParameterSet().mAcquisition.mPacketTimeoutInMS = milliseconds;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::getPacketTimeout(unsigned& milliseconds) const {
  milliseconds = mSensor.getParameterSet().mAcquisition.mPacketTimeoutInMS;
  return ApiErrorCode_Success;
}

// Data trigger.

EApiErrorCode CApiSensorTriggerComponent::setDataTriggerMode(DataTriggerMode mode) {
  // The unsigned comparison also refuses negative numbers. The mode is only stored here;
  // applyDataTriggerParameter brings it to the device when an acquisition is prepared.
  if (static_cast<unsigned>(mode) > DataTriggerMode_External) {
    return ApiErrorCode_DataTriggerModeOutOfRange;
  }
  mSensor.getParameterSet().mDataTrigger.mMode.setValue(mode);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::getDataTriggerMode(DataTriggerMode& mode) const {
  mode = static_cast<DataTriggerMode>(mSensor.getParameterSet().mDataTrigger.mMode.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::setDataTriggerInternalFrequency(int frequency) {
  if (frequency < 0) return ApiErrorCode_DataTriggerFrequencyOutOfRange;
  // The sensor cannot scan faster than its maximum rate; a sensor that does not tell it is
  // left to refuse the rate itself.
  int maximum = 0;
  // With a maximum of 10000, a frequency of 10000 passes and 10001 is refused. If the maximum
  // cannot be read or is 0, the check is skipped and the value stored.
  if (mSensor.getAcquisitionComponent().getMaximumScanRate(maximum) >= 0 && maximum > 0 &&
      frequency > maximum) {
    return ApiErrorCode_DataTriggerFrequencyOutOfRange;
  }
  mSensor.getParameterSet().mDataTrigger.mInternalTriggerParameters.mFrequency = frequency;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::getDataTriggerInternalFrequency(int& frequency) const {
  frequency = mSensor.getParameterSet().mDataTrigger.mInternalTriggerParameters.mFrequency;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::setDataTriggerExternalTriggerSource(
    DataTriggerSource source) {
  if (!isExternalDataTriggerSource(source)) return ApiErrorCode_DataTriggerSourceOutOfRange;
  mSensor.getParameterSet().mDataTrigger.mExternalTriggerParameters.mSource.setValue(source);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::getDataTriggerExternalTriggerSource(
    DataTriggerSource& source) const {
  source = static_cast<DataTriggerSource>(
      mSensor.getParameterSet().mDataTrigger.mExternalTriggerParameters.mSource.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::setDataTriggerExternalTriggerParameters(
    int divider, int delay, TriggerEdgeMode edge) {
  // All checks come before the first assignment, so a refused call leaves the stored parameters as
  // they were. A delay of 0 and a divider of 0 or 1 are accepted and later mean that the feature
  // is off.
  if (delay < 0) return ApiErrorCode_DataTriggerDelayOutOfRange;
  if (divider < 0) return ApiErrorCode_DataTriggerDividerOutOfRange;
  if (!isEdgeMode(edge)) return ApiErrorCode_DataTriggerDirectionOutOfRange;
  SApiSensorExternalDataTriggerParameters& external =
      mSensor.getParameterSet().mDataTrigger.mExternalTriggerParameters;
  external.mDivider = divider;
  external.mDelay = delay;
  // One field serves both sources: it is an edge for the input and a direction for the encoder. It
  // is interpreted only when applied, so the source may be changed before or after it.
  external.mEdgeModeOrDirection.setValue(edge);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::getDataTriggerExternalTriggerParameters(
    int& divider, int& delay, TriggerEdgeMode& edge) const {
  const SApiSensorExternalDataTriggerParameters& external =
      mSensor.getParameterSet().mDataTrigger.mExternalTriggerParameters;
  divider = external.mDivider;
  delay = external.mDelay;
  edge = static_cast<TriggerEdgeMode>(external.mEdgeModeOrDirection.getValue());
  return ApiErrorCode_Success;
}

// Start trigger.

EApiErrorCode CApiSensorTriggerComponent::setStartTrigger(StartTriggerSource source, bool enabled,
                                                          TriggerEdgeMode edge) {
  // Unlike the data trigger setters, this one writes to the device at once. A failure leaves the
  // stored start trigger unchanged, and the next prepareAcquisition applies that one.
  const EApiErrorCode result = applyStartTrigger(source, enabled, edge);
  if (result < 0) return result;
  SApiSensorStartTriggerParameters& start = mSensor.getParameterSet().mStartTrigger;
  start.mSource.setValue(source);
  start.mEnabled = enabled;
  start.mEdgeMode.setValue(edge);
  return result;
}

EApiErrorCode CApiSensorTriggerComponent::getStartTrigger(StartTriggerSource& source, bool& enabled,
                                                          TriggerEdgeMode& edge) const {
  const SApiSensorStartTriggerParameters& start = mSensor.getParameterSet().mStartTrigger;
  source = static_cast<StartTriggerSource>(start.mSource.getValue());
  enabled = start.mEnabled;
  edge = static_cast<TriggerEdgeMode>(start.mEdgeMode.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::applyStartTrigger(StartTriggerSource source, bool enabled,
                                                            TriggerEdgeMode edge) {
  // The lookup tables know four inputs, but only Input0 is accepted as a start trigger here. IN1
  // is hard-wired below for that reason, while the data trigger uses IN2.
  if (source != StartTriggerSource_None && source != StartTriggerSource_Input0) {
    return ApiErrorCode_StartTriggerSourceOutOfRange;
  }
  ETriggerActivation activation;
  if (!findTriggerActivationByTriggerEdgeMode(edge, activation)) {
    return ApiErrorCode_StartTriggerConditionOutOfRange;
  }
  return withWritesTogether([&]() -> EApiErrorCode {
    // This has to be the first write: source and activation belong to whichever trigger is
    // selected, and the data trigger may have been selected before.
    if (failed(mTriggerSelector.setValue(EApiTriggerSelector::SequenceStart))) {
      return ApiErrorCode_NotSuccessful;
    }
    // A disabled trigger and a missing source are the same to the device: the source becomes
    // Software and the external inputs and the activation stay as they are. readSensorStartTrigger
    // reports that source as no start trigger.
    if (source == StartTriggerSource_None || !enabled) {
      return failed(mTriggerSource.setValue(EApiTriggerSource::Software))
                 ? ApiErrorCode_NotSuccessful
                 : ApiErrorCode_Success;
    }
    // The available inputs are all switched off before IN1 is switched on, so an input enabled
    // earlier cannot start the sequence as well. The chain stops at the first write that fails.
    if (failed(mTriggerSource.setValue(EApiTriggerSource::ExternalInputs)) ||
        failed(disableAllAvailableExternInput()) ||
        failed(setExternInputEnable(ETriggerExternInputSelector::IN1, true)) ||
        failed(mTriggerActivation.setValue(activation))) {
      return ApiErrorCode_NotSuccessful;
    }
    return ApiErrorCode_Success;
  });
}

EApiErrorCode CApiSensorTriggerComponent::applyStartTriggerParameter() {
  const SApiSensorStartTriggerParameters& start = mSensor.getParameterSet().mStartTrigger;
  return applyStartTrigger(static_cast<StartTriggerSource>(start.mSource.getValue()),
                           start.mEnabled,
                           static_cast<TriggerEdgeMode>(start.mEdgeMode.getValue()));
}

// Data trigger onto the device.

EApiErrorCode CApiSensorTriggerComponent::applyDataTriggerMode(DataTriggerMode mode) {
  return withWritesTogether([&]() -> EApiErrorCode {
    // From here on source, delay and divider refer to the data trigger; applyTriggerProperties
    // relies on this selection and does not repeat it.
    if (failed(mTriggerSelector.setValue(EApiTriggerSelector::ExposureStart))) {
      return ApiErrorCode_NotSuccessful;
    }
    EApiTriggerSource source = EApiTriggerSource::InternalFreerun;
    // These values stay in force for the free-running and internal modes, so a delay or divider
    // left on the device by an external trigger is switched off when the mode changes.
    int delay = 0;
    int divider = 1;
    switch (mode) {
      case DataTriggerMode_FreeRunning:
        break;
      case DataTriggerMode_Internal:
        source = EApiTriggerSource::InternalFrequency;
        break;
      case DataTriggerMode_External: {
        const SApiSensorExternalDataTriggerParameters& external =
            mSensor.getParameterSet().mDataTrigger.mExternalTriggerParameters;
        // The stored source may be the encoder, yet ExternalInputs is written first.
        // applyDataTriggerExternalTriggerSource recognises the external mode by it and then
        // changes to QuadEncoder where needed.
        source = EApiTriggerSource::ExternalInputs;
        delay = external.mDelay;
        divider = external.mDivider;
        break;
      }
      default:
        return ApiErrorCode_DataTriggerModeOutOfRange;
    }
    if (failed(mTriggerSource.setValue(source))) return ApiErrorCode_NotSuccessful;
    return applyTriggerProperties(delay, divider);
  });
}

EApiErrorCode CApiSensorTriggerComponent::applyTriggerProperties(int delay, int divider) {
  // The switches are written in every case, the values only when they are in use. Delay 0 and
  // divider 4 turn the delay off, turn the divider on and write 4; the delay feature itself is not
  // written.
  if (failed(mTriggerDelayEnable.setValue(delay > 0)) ||
      failed(mTriggerDividerEnable.setValue(divider > 1)) ||
      (delay > 0 && failed(mTriggerDelay.setValue(delay))) ||
      (divider > 1 && failed(mTriggerDivider.setValue(divider)))) {
    return ApiErrorCode_NotSuccessful;
  }
  if (delay < 0) return ApiErrorCode_DataTriggerDelayOutOfRange;
  if (divider < 0) return ApiErrorCode_DataTriggerDividerOutOfRange;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::applyDataTriggerInternalFrequency(int frequency) {
  if (frequency < 0) return ApiErrorCode_DataTriggerFrequencyOutOfRange;
  return failed(mInternalFrequency.setValue(frequency)) ? ApiErrorCode_NotSuccessful
                                                        : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::applyDataTriggerInternalParameter() {
  // Writes the stored rate; applyDataTriggerParameter calls it only in the internal mode, after
  // the trigger source was set to InternalFrequency.
  return applyDataTriggerInternalFrequency(
      mSensor.getParameterSet().mDataTrigger.mInternalTriggerParameters.mFrequency);
}

EApiErrorCode CApiSensorTriggerComponent::applyDataTriggerExternalTriggerSource(
    DataTriggerSource source) {
  if (!isExternalDataTriggerSource(source)) return ApiErrorCode_DataTriggerSourceOutOfRange;
  // The mode in force is read from the device and not from the parameter set, so
  // applyDataTriggerMode has to run first. In a free-running or internal mode the call succeeds
  // without changing the source or the inputs. It also leaves ExposureStart selected for the step
  // that follows.
  EApiTriggerSource current;
  if (failed(mTriggerSelector.setValue(EApiTriggerSelector::ExposureStart)) ||
      failed(mTriggerSource.getValue(current))) {
    return ApiErrorCode_NotSuccessful;
  }
  // Only an external data trigger takes a source.
  if (current != EApiTriggerSource::ExternalInputs && current != EApiTriggerSource::QuadEncoder) {
    return ApiErrorCode_Success;
  }
  // The inputs are switched off for both sources. The encoder path enables none of them again, so
  // no input stays active beside it.
  if (failed(disableAllAvailableExternInput())) return ApiErrorCode_NotSuccessful;
  if (source == DataTriggerSource_Input1) {
    // DataTriggerSource_Input1 is the device's IN2, as host inputs count from 0 and device inputs
    // from 1.
    if (failed(mTriggerSource.setValue(EApiTriggerSource::ExternalInputs)) ||
        failed(setExternInputEnable(ETriggerExternInputSelector::IN2, true))) {
      return ApiErrorCode_NotSuccessful;
    }
    return ApiErrorCode_Success;
  }
  return failed(mTriggerSource.setValue(EApiTriggerSource::QuadEncoder))
             ? ApiErrorCode_NotSuccessful
             : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::applyDataTriggerExternalTriggerParameters(
    DataTriggerSource source, TriggerEdgeMode edge) {
  if (!isExternalDataTriggerSource(source)) return ApiErrorCode_DataTriggerSourceOutOfRange;
  if (!isEdgeMode(edge)) return ApiErrorCode_DataTriggerDirectionOutOfRange;
  if (source == DataTriggerSource_QuadEncoder) {
    // The lookup's result needs no check: isEdgeMode has already limited the edge to the three
    // values the lookup knows, so mode is set. The same holds for the activation below.
    EEncoderOutputMode mode;
    findEncoderOutputModeByTriggerEdgeMode(edge, mode);
    return failed(mEncoderOutputMode.setValue(mode)) ? ApiErrorCode_NotSuccessful
                                                     : ApiErrorCode_Success;
  }
  // The activation is written to the trigger selected at this moment. In
  // applyDataTriggerExternalParameter the preceding source step has selected ExposureStart;
  // another caller has to see to that itself.
  ETriggerActivation activation;
  findTriggerActivationByTriggerEdgeMode(edge, activation);
  return failed(mTriggerActivation.setValue(activation)) ? ApiErrorCode_NotSuccessful
                                                         : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::applyDataTriggerExternalParameter() {
  const SApiSensorExternalDataTriggerParameters& external =
      mSensor.getParameterSet().mDataTrigger.mExternalTriggerParameters;
  const DataTriggerSource source = static_cast<DataTriggerSource>(external.mSource.getValue());
  // The source goes first because it selects the data trigger that the activation below is written
  // to.
  const EApiErrorCode result = applyDataTriggerExternalTriggerSource(source);
  if (result < 0) return result;
  return applyDataTriggerExternalTriggerParameters(
      source, static_cast<TriggerEdgeMode>(external.mEdgeModeOrDirection.getValue()));
}

EApiErrorCode CApiSensorTriggerComponent::applyDataTriggerParameter() {
  const DataTriggerMode mode =
      static_cast<DataTriggerMode>(mSensor.getParameterSet().mDataTrigger.mMode.getValue());
  // The mode goes first because it selects the trigger and sets the source that the external step
  // checks. Free running needs nothing more, so its result is returned as it is.
  const EApiErrorCode result = applyDataTriggerMode(mode);
  if (result < 0) return result;
  if (mode == DataTriggerMode_Internal) return applyDataTriggerInternalParameter();
  if (mode == DataTriggerMode_External) return applyDataTriggerExternalParameter();
  return result;
}

// Extern inputs.

bool CApiSensorTriggerComponent::isTriggerExternInputAvailable(
    ETriggerExternInputSelector input) const {
  // Presence is checked before the interface is used, as the pointer is dereferenced at once. An
  // input counts only if its entry exists and its node is both implemented and available, which
  // lets the callers work with sensors that have fewer than four inputs.
  if (!isPresent(mTriggerExternInputSelector)) return false;
  IGenICamEnumeration* selector = mTriggerExternInputSelector.getInterface();
  IGenICamEnumEntry* entry = nullptr;
  if (failed(selector->getEntryByName(input.toString(), entry)) || entry == nullptr) return false;
  const IGenICamNode* node = entry->asNode();
  return node != nullptr && node->isImplemented() && node->isAvailable();
}

EGenICamStatus CApiSensorTriggerComponent::setExternInputEnable(ETriggerExternInputSelector input,
                                                                bool enabled) {
  // If the selection fails, the switch is not written, since it would act on the input selected
  // before.
  const EGenICamStatus status = mTriggerExternInputSelector.setValue(input);
  if (failed(status)) return status;
  return mTriggerExternInputEnable.setValue(enabled);
}

EGenICamStatus CApiSensorTriggerComponent::getExternInputEnable(ETriggerExternInputSelector input,
                                                                bool& enabled) {
  enabled = false;
  const EGenICamStatus status = mTriggerExternInputSelector.setValue(input);
  if (failed(status)) return status;
  return mTriggerExternInputEnable.getValue(enabled);
}

EGenICamStatus CApiSensorTriggerComponent::disableAllAvailableExternInput() {
  // Inputs the sensor does not offer are skipped and not treated as errors. The first failing
  // write ends the loop, so later inputs may still be enabled when an error is returned.
  for (ETriggerExternInputSelector::EValue input : sExternInputs) {
    if (!isTriggerExternInputAvailable(input)) continue;
    const EGenICamStatus status = setExternInputEnable(input, false);
    if (failed(status)) return status;
  }
  return EGenICamStatus::Success;
}

// Lines.

EApiErrorCode CApiSensorTriggerComponent::getLineSelectorEntry(ELineDirection direction,
                                                               unsigned index,
                                                               IGenICamEnumEntry*& entry) const {
  entry = nullptr;
  if (!isPresent(mLineSelector)) return ApiErrorCode_NotSuccessful;
  // The error depends on the direction so that setOutputSignalInternal can tell a missing output
  // line from a device failure.
  const EApiErrorCode missing = direction == ELineDirection::Output
                                    ? ApiErrorCode_OutputChannelOutOfRange
                                    : sInputLineNotAvailable;
  // Line numbers are one digit or two; a larger index names no line.
  if (index > 254) return missing;
  // Names count from 1: output index 0 becomes "Out1" and input index 1 "In2". The longest name
  // the check above lets through is "Out255", seven characters with the terminator, so the buffer
  // is never cut.
  char name[9];
  std::snprintf(name, sizeof name, "%s%u", direction == ELineDirection::Output ? "Out" : "In",
                index + 1);
  if (failed(mLineSelector.getEntryByName(name, entry)) || entry == nullptr) {
    entry = nullptr;
    return missing;
  }
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::selectLine(ELineDirection direction, unsigned index) {
  // The line stays selected afterwards, and the line source and signal length written next apply
  // to it.
  IGenICamEnumEntry* entry = nullptr;
  const EApiErrorCode result = getLineSelectorEntry(direction, index, entry);
  if (result < 0) return result;
  return failed(mLineSelector.setStringValue(entry->getSymbolic())) ? ApiErrorCode_NotSuccessful
                                                                    : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::setLine(ELineDirection direction, unsigned index,
                                                  EApiInternalSignal signal) {
  const EApiErrorCode result = selectLine(direction, index);
  if (result < 0) return result;
  return failed(mLineSource.setValue(signal)) ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::setOutputSignalInternal(int output,
                                                                  EApiInternalSignal signal,
                                                                  float lengthInUS) {
  // A negative output names no line (it would wrap to a large index).
  EApiErrorCode result =
      output < 0 ? ApiErrorCode_OutputChannelOutOfRange
                 : setLine(ELineDirection::Output, static_cast<unsigned>(output), signal);
  // On a sensor with a single output, StaticLow for output 1 succeeds while any other signal is
  // refused. The success returns before anything is stored, so no signal is recorded for a line
  // that does not exist.
  if (result == ApiErrorCode_OutputChannelOutOfRange) {
    // Switching off a line the sensor does not have is done already.
    return signal == EApiInternalSignal::StaticLow ? ApiErrorCode_Success : result;
  }
  if (result < 0) return result;
  // The static levels have no pulse, so their length is not sent to the device. For other signals
  // the length goes to the line setLine has just selected, which is why it follows the source.
  if (signal != EApiInternalSignal::StaticLow && signal != EApiInternalSignal::StaticHigh) {
    if (!isPresent(mLineSignalLength)) return ApiErrorCode_NotAvailable;
    if (failed(mLineSignalLength.setValue(lengthInUS))) return ApiErrorCode_NotSuccessful;
  }
  SApiSensorOutputSignalParametersBase* stored =
      mSensor.getParameterSet().mIoSignals.getOutputSignalParameters(static_cast<unsigned>(output));
  // An output without a place in the parameter set is still switched on the device; it is just not
  // remembered.
  if (stored != nullptr) {
    stored->mSignal = signal;
    stored->mLengthInUS = lengthInUS;
  }
  return ApiErrorCode_Success;
}

void CApiSensorTriggerComponent::updateReadyForAcquisitionStatusAccordingToIOSignals() {
  SApiSensorParameterSet& set = mSensor.getParameterSet();
  SApiSensorReadyForAcquisitionStatusParameters& ready =
      set.mStartTrigger.mReadyForAcquisitionStatus;
  // The ready status is a second view of the output signals. It is reset first and then taken from
  // the lower output that carries PLCSequenceReady: if both do, channel 0 is reported, and if
  // neither does, the status is off.
  ready.mChannel = 0;
  ready.mEnabled = false;
  for (unsigned i = 0; i < 2; ++i) {
    const SApiSensorOutputSignalParametersBase* output =
        set.mIoSignals.getOutputSignalParameters(i);
    if (output != nullptr && output->mSignal == EApiInternalSignal::PLCSequenceReady) {
      ready.mChannel = static_cast<int>(i);
      ready.mEnabled = true;
      return;
    }
  }
}

EApiErrorCode CApiSensorTriggerComponent::setDigitalOutput(DigitalOutput output, bool on) {
  // The sign is checked before the cast, which would turn -1 into a huge index. The level goes
  // straight to the line; the parameter set keeps the signal stored by setOutputSignal.
  if (output < 0) return ApiErrorCode_OutputChannelOutOfRange;
  return setLine(ELineDirection::Output, static_cast<unsigned>(output),
                 on ? EApiInternalSignal::StaticHigh : EApiInternalSignal::StaticLow);
}

EApiErrorCode CApiSensorTriggerComponent::setOutputSignal(DigitalOutput output,
                                                          InternalSignal signal, float lengthInUS) {
  const EApiErrorCode result =
      setOutputSignalInternal(output, enumOf<EApiInternalSignal>(signal), lengthInUS);
  // The new signal may have added or removed PLCSequenceReady, so the ready status has to be
  // derived again or the two would disagree.
  if (result >= 0) updateReadyForAcquisitionStatusAccordingToIOSignals();
  return result;
}

EApiErrorCode CApiSensorTriggerComponent::getOutputSignal(DigitalOutput output,
                                                          InternalSignal& signal,
                                                          float& lengthInUS) const {
  // Both outputs are preset, so a caller that ignores the error for an unknown channel reads a low
  // line without a pulse. The values come from the parameter set, not from the device.
  signal = StaticLow;
  lengthInUS = 0.0f;
  if (output != DigitalOutput_Channel1 && output != DigitalOutput_Channel2) {
    return ApiErrorCode_OutputChannelOutOfRange;
  }
  const SApiSensorOutputSignalParametersBase* stored =
      mSensor.getParameterSet().mIoSignals.getOutputSignalParameters(static_cast<unsigned>(output));
  signal = static_cast<InternalSignal>(stored->mSignal.getValue());
  lengthInUS = stored->mLengthInUS;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::setReadyForAcquisitionStatus(int channel, bool enabled) {
  if (channel != 0 && channel != 1) return ApiErrorCode_OutputChannelOutOfRange;
  // PLCSequenceReady is not a static level, so its length of 0 is written to the device too, and
  // enabling fails where the length feature is absent. Disabling takes the StaticLow path and
  // succeeds even if the sensor lacks the line.
  const EApiErrorCode result = setOutputSignalInternal(
      channel, enabled ? EApiInternalSignal::PLCSequenceReady : EApiInternalSignal::StaticLow,
      0.0f);
  if (result < 0) return result;
  SApiSensorReadyForAcquisitionStatusParameters& ready =
      mSensor.getParameterSet().mStartTrigger.mReadyForAcquisitionStatus;
  ready.mChannel = channel;
  ready.mEnabled = enabled;
  return result;
}

EApiErrorCode CApiSensorTriggerComponent::getReadyForAcquisitionStatus(int channel,
                                                                       bool& enabled) const {
  const SApiSensorReadyForAcquisitionStatusParameters& ready =
      mSensor.getParameterSet().mStartTrigger.mReadyForAcquisitionStatus;
  // Only one channel is remembered. With channel 1 enabled, a query for channel 0 gives false, and
  // so does one for a channel that does not exist; neither is an error.
  enabled = channel == ready.mChannel && ready.mEnabled;
  return ApiErrorCode_Success;
}

// Read-back.

EApiErrorCode CApiSensorTriggerComponent::readSensorDataTriggerMode(DataTriggerMode& mode) {
  mode = DataTriggerMode_FreeRunning;
  EApiTriggerSource source;
  // Asks the device and not the parameter set, which is why the selector has to be moved and stays
  // on the data trigger afterwards. The mode is preset to free running and keeps that value on
  // failure.
  if (failed(mTriggerSelector.setValue(EApiTriggerSelector::ExposureStart)) ||
      failed(mTriggerSource.getValue(source))) {
    return ApiErrorCode_NotSuccessful;
  }
  switch (source) {
    case EApiTriggerSource::ExternalInputs:
      mode = DataTriggerMode_External;
      return ApiErrorCode_Success;
    case EApiTriggerSource::InternalFrequency:
      mode = DataTriggerMode_Internal;
      return ApiErrorCode_Success;
    case EApiTriggerSource::InternalFreerun:
      mode = DataTriggerMode_FreeRunning;
      return ApiErrorCode_Success;
    default:
      return ApiErrorCode_NotSuccessful;
  }
}

EApiErrorCode CApiSensorTriggerComponent::readSensorDataTriggerInternalFrequency(
    int& frequency) const {
  frequency = 0;
  long long value = 0;
  if (failed(mInternalFrequency.getValue(value))) return ApiErrorCode_NotSuccessful;
  // The device's integer is wider than the result: 3000000000 is reported as 2147483647, where a
  // plain cast would give an unrelated number.
  frequency = static_cast<int>(std::min<long long>(value, INT_MAX));
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTriggerComponent::readSensorStartTrigger(StartTriggerSource& source,
                                                                 bool& enabled,
                                                                 TriggerEdgeMode& edge) {
  // The presets describe a sensor without a start trigger, and they are the valid answer when the
  // source turns out not to be external.
  source = StartTriggerSource_None;
  enabled = false;
  edge = TriggerEdgeMode_FallingEdge;
  EApiTriggerSource current;
  if (failed(mTriggerSelector.setValue(EApiTriggerSelector::SequenceStart)) ||
      failed(mTriggerSource.getValue(current))) {
    return ApiErrorCode_NotSuccessful;
  }
  if (current != EApiTriggerSource::ExternalInputs) return ApiErrorCode_Success;
  // The inputs are tried in the order IN1 to IN4 and the first enabled one is reported, which
  // matches applyStartTrigger enabling a single input. Reading each switch moves the input
  // selector, so it ends on the input read last.
  for (ETriggerExternInputSelector::EValue input : sExternInputs) {
    if (!isTriggerExternInputAvailable(input)) continue;
    bool inputEnabled = false;
    if (failed(getExternInputEnable(input, inputEnabled))) return ApiErrorCode_NotSuccessful;
    if (!inputEnabled) continue;
    // The device's number is translated back to the host's: an enabled IN1 is reported as
    // StartTriggerSource_Input0.
    if (!findStartTriggerSourceByExternInput(input, source)) return ApiErrorCode_NotSuccessful;
    enabled = true;
    ETriggerActivation activation;
    if (failed(mTriggerActivation.getValue(activation)) ||
        !findTriggerEdgeModeByTriggerActivation(activation, edge)) {
      return ApiErrorCode_NotSuccessful;
    }
    return ApiErrorCode_Success;
  }
  // The source is external but no available input is enabled, so nothing can be named as the
  // trigger: the presets are returned with success.
  return ApiErrorCode_Success;
}

}  // namespace zq
