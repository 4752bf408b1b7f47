/*
 * Controls the reflection filter of a sensor: whether it is on, which preset defines it, which
 * algorithm it uses and how 3D data is generated. The settings live in the sensor's parameter set,
 * from which the getters answer without asking the device; the filter object, the archive path and
 * the availability flag stay in the component. initializeAfterConnected must have run on a sensor
 * offering rawpCOG before enabling, loading a preset or changing a mode succeeds. Switching off,
 * archiving and the getters work without it.
 */
#include "api_manager/sensor/components/zq_api_sensor_clarivo_component.h"

#include <algorithm>
#include <cstring>

#include "api_manager/sensor/components/zq_api_sensor_fluxino_component.h"
#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_parameterSetReader.h"
#include "zq/algorithmics/zq_reflectionFilter.h"
#include "zq/algorithmics/zq_reflectionFilterManager.h"

namespace zq {

namespace {

int instantiateClarivoFilter(const std::string& preset,
                             CApiSensorClarivoComponent::TFilter& filter) {
  return algorithmics::ZQReflectionFilterManager::instantiateReflectionFilterFromXML(preset,
                                                                                     filter);
}

}  // namespace

// setClarivoPreset creates its filter through this pointer, which all instances share. It takes a
// result of 0 together with a non-null filter as success.
CApiSensorClarivoComponent::TFilterFactory CApiSensorClarivoComponent::sFilterFactory =
    &instantiateClarivoFilter;

// The base is constructed before the members, so the list passes on the address of a node
// reference that does not exist yet.
CApiSensorClarivoComponent::CApiSensorClarivoComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(sensor, {&mProfileCalculationMode}) {}

EApiErrorCode CApiSensorClarivoComponent::initializeAfterConnected() {
  // Cleared first, so that an answer from an earlier connection does not hold while the base
  // initializes.
  mAvailable = false;
  const EApiErrorCode result = CApiSensorComponentBase::initializeAfterConnected();
  // Asked even when the base reported an error; that error still reaches the caller unchanged.
  mAvailable = mSensor.getAcquisitionComponent().isComponentAvailable(EComponentSelector::rawpCOG);
  return result;
}

EApiErrorCode CApiSensorClarivoComponent::checkClarivo() const {
  return mAvailable ? ApiErrorCode_Success : ApiErrorCode_NotAvailable;
}

// Only switching on needs an available sensor; switching off is accepted at all times, so a stored
// setting can always be cleared.
EApiErrorCode CApiSensorClarivoComponent::enableClarivo(bool enable) {
  if (enable) {
    const EApiErrorCode check = checkClarivo();
    if (check < 0) return check;
  }
  mSensor.getParameterSet().mClarivo.mEnabled = enable;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorClarivoComponent::isEnabledClarivo(bool& enabled) const {
  enabled = mSensor.getParameterSet().mClarivo.mEnabled;
  return ApiErrorCode_Success;
}

// Only remembers the path; nothing is opened or checked here, so a bad path is not reported by
// this call.
EApiErrorCode CApiSensorClarivoComponent::archiveClarivoData(const char* path) {
  if (path == nullptr) return ApiErrorCode_InvalidPath;
  mArchivePath = path;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorClarivoComponent::disableArchiveClarivoData() {
  mArchivePath.clear();
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorClarivoComponent::getClarivoPreset(char* buffer, unsigned int& size) const {
  const std::string& name = mSensor.getParameterSet().mClarivo.mPresetFilename;
  // The size test comes first: a null buffer of size 0 asks for the size needed.
  if (size < name.size() + 1) {
    // The terminator counts: for the name "a.xml" a size of 5 is refused and becomes 6, and a
    // second call with 6 succeeds. On success size keeps the caller's value.
    size = static_cast<unsigned int>(name.size() + 1);
    return ApiErrorCode_BufferTooSmall;
  }
  if (buffer == nullptr) return ApiErrorCode_NullPointer;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return ApiErrorCode_Success;
}

// The filter and file name are replaced only at the end, so each failing return leaves the
// previous preset in force.
EApiErrorCode CApiSensorClarivoComponent::setClarivoPreset(const char* path) {
  const EApiErrorCode check = checkClarivo();
  if (check < 0) return check;
  if (path == nullptr) return ApiErrorCode_NullPointer;
  std::string preset;
  // A preset file is read as a Fluxino configuration is: regular, bounded, closed on every path.
  if (CApiSensorFluxinoComponent::loadFileIntoMemory(path, preset) < 0) {
    return ApiErrorCode_FileNotReadable;
  }
  // Without the installation's key an enciphered preset does not open: that is no unknown
  // filter (which the filter factory answers with the same code).
  std::string plain;
  // A probe only: plain is not used afterwards, and the factory receives the text as it was read.
  // Results other than eAlgNotSupported go on to the factory, which decides about them.
  if (algorithmics::ZQParameterSetReader::getPlainPreset(preset, plain) ==
      algorithmics::eAlgNotSupported) {
    return ApiErrorCode_AlgTypeNotSupported;
  }
  TFilter filter;
  if (sFilterFactory(preset, filter) != 0 || filter == nullptr) {
    mSensor.notifyUser(MessageType_Error, SubMessageType_4, 8,
                       "Imported reflection filter is unknown, consider updating ZQ_API.");
    return ApiErrorCode_NotSuccessful;
  }
  // A version mismatch notifies the user but does not reject the filter: 1, 2 and unknown answers
  // still install it and return success.
  switch (filter->checkFilterVer()) {
    case 0:
      break;
    case 1:
      mSensor.notifyUser(MessageType_Error, SubMessageType_4, 8,
                         "Imported reflection filter is newer than internal one, consider "
                         "updating ZQ_API.");
      break;
    case 2:
      mSensor.notifyUser(MessageType_Error, SubMessageType_4, 8,
                         "Imported reflection filter is older than internal one, behaviour may be "
                         "different than before.");
      break;
    default:
      mSensor.notifyUser(MessageType_Error, SubMessageType_4, 8,
                         "Undefined/Unknown compatibility of reflection filter. There may be "
                         "issues using this reflection filter.");
      break;
  }
  mFilter = std::move(filter);
  // Stores the path, not the preset's content; getClarivoPreset hands back this text.
  mSensor.getParameterSet().mClarivo.mPresetFilename = path;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorClarivoComponent::setClarivo3DDataGenerationMode(
    DataGeneration3DModeType mode) {
  // The value -1 is refused before the availability check, so it gives ApiErrorCode_NotSuccessful
  // on every sensor.
  if (mode == static_cast<DataGeneration3DModeType>(-1)) return ApiErrorCode_NotSuccessful;
  const EApiErrorCode check = checkClarivo();
  if (check < 0) return check;
  EApiDataGeneration3DModeType value;
  value.setValue(mode);
  // The device is written first, so a mode it refuses never enters the parameter set.
  if (failed(mProfileCalculationMode.setValue(value))) return ApiErrorCode_NotSuccessful;
  mSensor.getParameterSet().mClarivo.mDataGeneration3DMode = value;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorClarivoComponent::getClarivo3DDataGenerationMode(
    DataGeneration3DModeType& mode) const {
  mode = static_cast<DataGeneration3DModeType>(
      mSensor.getParameterSet().mClarivo.mDataGeneration3DMode.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorClarivoComponent::setClarivoAlgorithm(ClarivoAlgorithmType algorithm) {
  // Checked before availability: an unknown algorithm gives ApiErrorCode_ValueOutOfRange even
  // where the sensor lacks the feature. An accepted one goes to the parameter set only, with no
  // device access.
  if (algorithm != ClarivoAlgorithm_SingleProfileAccuracy &&
      algorithm != ClarivoAlgorithm_MultiProfileAccuracy) {
    return ApiErrorCode_ValueOutOfRange;
  }
  const EApiErrorCode check = checkClarivo();
  if (check < 0) return check;
  mSensor.getParameterSet().mClarivo.mAlgorithmType.setValue(algorithm);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorClarivoComponent::getClarivoAlgorithm(
    ClarivoAlgorithmType& algorithm) const {
  algorithm = static_cast<ClarivoAlgorithmType>(
      mSensor.getParameterSet().mClarivo.mAlgorithmType.getValue());
  return ApiErrorCode_Success;
}

int32_t CApiSensorClarivoComponent::getClarivoAlgorithm(int& algorithm) const {
  // The variable's enum type selects the other overload, so this does not call itself. The start
  // value keeps the output defined whatever that call returns.
  ClarivoAlgorithmType value = ClarivoAlgorithm_Unknown;
  const EApiErrorCode result = getClarivoAlgorithm(value);
  algorithm = static_cast<int>(value);
  return result;
}

}  // namespace zq
