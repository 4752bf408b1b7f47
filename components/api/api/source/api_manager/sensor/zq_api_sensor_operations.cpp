// The sensor operations: one table of names and failure texts drives the frame of every
// operation (presets, sensor mutex, connection check, forward, one Error record of a failure).
// Operations of components still to come answer ApiErrorCode_NotAvailable through the same
// frame, their outputs preset as the sensor interface's defaults set them.

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_api_sensor_data_processing.h"
#include "api_manager/sensor/zq_product_model_parameters.h"
#include "zq/concurrency/zq_library_thread.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

namespace {

// Each row pairs an operation with the start of its Error record, and the three expansions below
// turn the rows into a name array, a text array and an enum. The row position is therefore the
// shared index, and a row added, moved or removed here changes all three together. A name used
// twice fails to compile as a repeated enumerator. Texts that end in "error code: " are followed
// directly by the code; the rows for the two binning setters, setPacketSize and
// changeSensorIpAddress end where the requested value goes, so those operations must use the frame
// that takes a values callback.
#define ZQ_SENSOR_OPERATIONS(X)                                                                    \
  X(registerMessageHandler, "Failed to set message handler callback, error code: ")                \
  X(setROI, "Failed to set ROI, error code: ")                                                     \
  X(getROI, "Failed to get ROI, error code: ")                                                     \
  X(getSensorGranularity, "Failed to get granularity, error code: ")                               \
  X(getSensorMinDimensions, "Failed to get min dimensions, error code: ")                          \
  X(getSensorMaxDimensions, "Failed to get max dimensions, error code: ")                          \
  X(getSensorOrigin, "Failed to get origin, error code: ")                                         \
  X(setHorizontalBinning, "Failed to set horizontal binning with value: ")                         \
  X(getHorizontalBinning, "Failed to get horizontal binning, error code: ")                        \
  X(setVerticalBinning, "Failed to set vertical binning with value: ")                             \
  X(getVerticalBinning, "Failed to get vertical binning, error code: ")                            \
  X(getMaxNumberOfRegions, "Failed to get the maximum number of regions, error code: ")            \
  X(setRegion, "Failed to set region, error code: ")                                               \
  X(getRegion, "Failed to get ROI, error code: ")                                                  \
  X(enableRegion, "Failed to enable/disable region, error code: ")                                 \
  X(isRegionEnabled, "Failed to get whether a region is enabled, error code: ")                    \
  X(setFluxino, "Failed to set Fluxino, error code: ")                                             \
  X(getFluxino, "Failed to get Fluxino, error code: ")                                             \
  X(setFluxinoConfiguration, "Failed to set Fluxino configuration, error code: ")                  \
  X(getFluxinoConfiguration, "Failed to get Fluxino configuration, error code: ")                  \
  X(getFluxinoNumberOfRegions, "Failed to get the number of Fluxino regions, error code: ")        \
  X(getFluxinoRegion, "Failed to get Fluxino region, error code: ")                                \
  X(enableClarivo, "Failed to set Clarivo, error code: ")                                          \
  X(isEnabledClarivo, "Failed to get whether Clarivo is enabled, error code: ")                    \
  X(archiveClarivoData, "Failed to set archive Clarivo data, error code: ")                        \
  X(disableArchiveClarivoData, "Failed to disable to archive Clarivo data, error code: ")          \
  X(setClarivoPreset, "Failed to set Clarivo preset, error code: ")                                \
  X(getClarivoPreset, "Failed to get Clarivo preset, error code: ")                                \
  X(setClarivo3DDataGenerationMode, "Failed to set Clarivo 3D data generation mode, error code: ") \
  X(getClarivo3DDataGenerationMode, "Failed to get Clarivo 3D data generation mode, error code: ") \
  X(setClarivoAlgorithm, "Failed to set Clarivo algorithm, error code: ")                          \
  X(getClarivoAlgorithm, "Failed to get Clarivo algorithm, error code: ")                          \
  X(getExposureDurationRange, "Failed to get exposure duration range, error code: ")               \
  X(setExposureDuration, "Failed to set exposure duration, error code: ")                          \
  X(getExposureDuration, "Failed to get exposure duration, error code: ")                          \
  X(setNumberOfExposureTimes, "Failed to set number of exposure times, error code: ")              \
  X(getNumberOfExposureTimes, "Failed to get number of exposure times, error code: ")              \
  X(setMultiExposureMode, "Failed to set multi exposure mode, error code: ")                       \
  X(getMultiExposureMode, "Failed to get multi exposure mode, error code: ")                       \
  X(setMultiExposureMergeModeOptimalValue,                                                         \
    "Failed to set multi exposure merge mode optimal value, error code: ")                         \
  X(getMultiExposureMergeModeOptimalValue,                                                         \
    "Failed to get multi exposure merge mode optimal value, error code: ")                         \
  X(setGain, "Failed to set gain, error code: ")                                                   \
  X(getGain, "Failed to get gain, error code: ")                                                   \
  X(setPrefilterDefault, "Failed to set prefilter to default, error code: ")                       \
  X(setPrefilterLaserLineThickness, "Failed to set prefilter laser line thickness, error code: ")  \
  X(getPrefilterLaserLineThickness, "Failed to get prefilter laser line thickness, error code: ")  \
  X(setStartTrigger, "Failed to set start trigger, error code: ")                                  \
  X(getStartTrigger, "Failed to get start trigger, error code: ")                                  \
  X(setReadyForAcquisitionStatus, "Failed to set ready for acquisition status, error code: ")      \
  X(getReadyForAcquisitionStatus, "Failed to get ready for acquisition status, error code: ")      \
  X(setDataTriggerMode, "Failed to set data trigger mode, error code: ")                           \
  X(getDataTriggerMode, "Failed to get data trigger mode, error code: ")                           \
  X(setDataTriggerInternalFrequency,                                                               \
    "Failed to set data trigger internal frequency, error code: ")                                 \
  X(getDataTriggerInternalFrequency,                                                               \
    "Failed to get data trigger internal frequency, error code: ")                                 \
  X(setDataTriggerExternalTriggerSource,                                                           \
    "Failed to set data trigger external trigger source, error code: ")                            \
  X(getDataTriggerExternalTriggerSource,                                                           \
    "Failed to get data trigger external trigger source, error code: ")                            \
  X(setDataTriggerExternalTriggerParameters,                                                       \
    "Failed to set data trigger external trigger parameters, error code: ")                        \
  X(getDataTriggerExternalTriggerParameters,                                                       \
    "Failed to get data trigger external trigger parameters, error code: ")                        \
  X(getExternalTriggerRate, "Failed to get external trigger rate, error code: ")                   \
  X(setLaserPower, "Failed to set laser power, error code: ")                                      \
  X(getLaserPower, "Failed to get laser power, error code: ")                                      \
  X(getLaserSafetyMode, "Failed to get laser safety mode, error code: ")                           \
  X(setLaserMode, "Failed to set laser mode, error code: ")                                        \
  X(getLaserMode, "Failed to get laser mode, error code: ")                                        \
  X(setLaserBrightness, "Failed to set laser brightness, error code: ")                            \
  X(getLaserBrightness, "Failed to get laser brightness, error code: ")                            \
  X(loadParameterSetFromFile, "Failed to load parameter set from file, error code: ")              \
  X(setImageAcquisitionType, "Failed to set image acquisition type, error code: ")                 \
  X(getImageAcquisitionType, "Failed to get image acquisition type, error code: ")                 \
  X(setAcquisitionImageTypeFlags, "Failed to set acquisition image type flags, error code: ")      \
  X(getAcquisitionImageTypeFlags, "Failed to get acquisition image type flags, error code: ")      \
  X(setAcquisitionMode, "Failed to set acquisition mode, error code: ")                            \
  X(getAcquisitionMode, "Failed to get acquisition mode, error code: ")                            \
  X(setNumberOfProfilesToCapture, "Failed to set number of profiles to capture, error code: ")     \
  X(getNumberOfProfilesToCapture, "Failed to get number of profiles to capture, error code: ")     \
  X(set3DLaserLineBrightnessThreshold,                                                             \
    "Failed to set 3D laser line brightness threshold, error code: ")                              \
  X(get3DLaserLineBrightnessThreshold,                                                             \
    "Failed to get 3D laser line brightness threshold, error code: ")                              \
  X(setReflectionFilter, "Failed to set reflection filter, error code: ")                          \
  X(getReflectionFilter, "Failed to get reflection filter, error code: ")                          \
  X(getScanRate, "Failed to get scan rate, error code: ")                                          \
  X(getMaximumScanRate, "Failed to get maximum scan rate, error code: ")                           \
  X(getTransmissionRate, "Failed to get transmission rate, error code: ")                          \
  X(setPacketSize, "Failed to set packet size to ")                                                \
  X(getPacketSize, "Failed to get packet size, error code: ")                                      \
  X(setPacketTimeOut, "Failed to set packet timeout, error code: ")                                \
  X(getPacketTimeOut, "Failed to get packet timeout, error code: ")                                \
  X(startAcquisition, "Failed to start acquisition, error code: ")                                 \
  X(stopAcquisition, "Failed to stop acquisition, error code: ")                                   \
  X(setMetaDataExportEnabled, "Failed to set meta data export, error code: ")                      \
  X(setMetaDataLevel, "Failed to set meta data level, error code: ")                               \
  X(getMetaDataLevel, "Failed to get meta data level, error code: ")                               \
  X(getMetaDataTimeStampPeriod, "Failed to get meta data time stamp period, error code: ")         \
  X(getSensorTemperature, "Failed to get sensor temperature, error code: ")                        \
  X(setMaxTemperatureSensorVisibilityAccess,                                                       \
    "Failed to set the maximum visibility access value of temperature sensors, error code: ")      \
  X(getNumberOfTemperatureSensors,                                                                 \
    "Failed to get the number of temperature sensors, error code: ")                               \
  X(getTemperatureSensorName, "Failed to get the name of the temperature sensor, error code: ")    \
  X(getTemperatureSensorDescription,                                                               \
    "Failed to get the description of the temperature sensor, error code: ")                       \
  X(getTemperatureSensorValue, "Failed to get the temperature sensor value, error code: ")         \
  X(setTemperatureSensorDataLogging,                                                               \
    "Failed to set the temperature sensor data logging, error code: ")                             \
  X(startTemperatureDataLogging, "Failed to start temperature data logging, error code: ")         \
  X(stopTemperatureDataLogging, "Failed to stop temperature data logging, error code: ")           \
  X(loadCalibrationDataFromSensor, "Failed to load calibration data from sensor, error code: ")    \
  X(isCalibrationDataAvailableOnSensor,                                                            \
    "Failed to check whether calibration data is available on sensor, error code: ")               \
  X(isCalibrationDataXEnhancementAvailable,                                                        \
    "Failed to check whether enhanced X calibration data is available on sensor, error code: ")    \
  X(setCalibrationDataXEnhancement, "Failed to set enhanced X calibration data, error code: ")     \
  X(getCalibrationDataXEnhancement, "Failed to get enhanced X calibration data, error code: ")     \
  X(setPrecidoMode, "Failed to set Precido mode, error code: ")                                    \
  X(getPrecidoMode, "Failed to get Precido mode, error code: ")                                    \
  X(getSensorModelName, "Failed to get sensor model name, error code: ")                           \
  X(getSensorPartNumber, "Failed to get sensor part number, error code: ")                         \
  X(getSensorPartNumberRevision, "Failed to get sensor part number revision, error code: ")        \
  X(getSensorSerialNumber, "Failed to get sensor serial number, error code: ")                     \
  X(getSensorFirmwareVersion, "Failed to get sensor firmware version, error code: ")               \
  X(getSensorMacAddress, "Failed to get sensor mac address, error code: ")                         \
  X(setSensorSubnetMask, "Failed to set sensor subnet mask, error code: ")                         \
  X(getSensorSubnetMask, "Failed to get sensor subnet mask, error code: ")                         \
  X(setSensorNetworkGateway, "Failed to set sensor network gateway, error code: ")                 \
  X(getSensorNetworkGateway, "Failed to get sensor network gateway, error code: ")                 \
  X(changeSensorIpAddress, "Failed to set sensor ip address to ")                                  \
  X(updateSensorFirmware, "Failed to update sensor firmware, error code: ")                        \
  X(setDigitalOutput, "Failed to set digital output, error code: ")                                \
  X(setOutputSignal, "Failed to set output signal, error code: ")                                  \
  X(getOutputSignal, "Failed to get output signal, error code: ")

// The # operator turns each row's name into a string literal, so the text in the log matches the
// method name exactly. Row 0 gives "registerMessageHandler" and row 1 gives "setROI". The names
// matter in the log because two rows can share a failure text: getROI and getRegion both say
// "Failed to get ROI".
const char* const sOperationNames[] = {
#define ZQ_SENSOR_OPERATION_NAME(name, text) #name,
    ZQ_SENSOR_OPERATIONS(ZQ_SENSOR_OPERATION_NAME)
#undef ZQ_SENSOR_OPERATION_NAME
};

// Expanded from the same rows in the same order as sOperationNames, so one index fits both arrays.
// An entry written here by hand instead of in the table would shift the texts against the names.
const char* const sFailureTexts[] = {
#define ZQ_SENSOR_OPERATION_TEXT(name, text) text,
    ZQ_SENSOR_OPERATIONS(ZQ_SENSOR_OPERATION_TEXT)
#undef ZQ_SENSOR_OPERATION_TEXT
};

// Handed to the logger as the source location of each record written through logFailureWithValues.
// It is a fixed string instead of __FILE__, so the log does not depend on the path the build was
// run from.
constexpr const char* sSourceFile = "components/api/api/source/api_manager/sensor/zq_api_sensor";

}  // namespace

// The enumerators count up from 0 without gaps, which is what lets logFailureWithValues use them
// directly as array indexes. Giving one of them an explicit value would break that. The fixed
// underlying type allows the enum to be declared elsewhere without its enumerators.
enum class ESensorOperation : int {
#define ZQ_SENSOR_OPERATION_ENUM(name, text) name,
  ZQ_SENSOR_OPERATIONS(ZQ_SENSOR_OPERATION_ENUM)
#undef ZQ_SENSOR_OPERATION_ENUM
};

// The plain form of the record: the callback appends nothing, so the code follows the failure text
// at once. A setGain that returns -1 gives "Failed to set gain, error code: -1".
void CApiSensor::logFailure(ESensorOperation operation, EApiErrorCode code) const {
  logFailureWithValues(operation, code, [](CLogStream&) {});
}

// Writes one record in three parts: the failure text of the operation, whatever append adds, and
// the numeric code. The method puts no separator between the parts, so the table text and the
// callback have to bring their own spaces and punctuation. Both frames end up here when they fail,
// directly or through logFailure.
template <class TAppend>
void CApiSensor::logFailureWithValues(ESensorOperation operation, EApiErrorCode code,
                                      TAppend&& append) const {
  // The enum value is the row number in the table. It is not range checked, so the argument must
  // be a real enumerator and not a number cast to the type.
  const int index = static_cast<int>(operation);
  // __LINE__ is the line of this call, so records of different operations carry the same line
  // number. The operation name passed beside it is what tells them apart.
  CLogStream stream =
      mLogger->getStream(ELogLevel::Error, sSourceFile, sOperationNames[index], __LINE__);
  // With the stream inactive, append is never called and no value is formatted. A callback passed
  // in must therefore do nothing but write to the stream, as any other effect would depend on the
  // log settings.
  if (!stream.isActive()) return;
  stream << CLogLiteral(sFailureTexts[index]);
  append(stream);
  // The cast makes the code appear as a plain signed number instead of relying on how the stream
  // treats the enum type.
  stream << static_cast<int32_t>(code);
}

// Runs one operation under the sensor mutex. A negative code from checkConnection ends it before
// forward runs; otherwise the result of forward becomes the result of the operation. Codes of zero
// and above count as success and are not logged. Getters set their outputs before calling this,
// because forward, which would fill them, may never run.
template <class TForward>
EApiErrorCode CApiSensor::frame(ESensorOperation operation, TForward&& forward) const {
  // Held until return, so the connection check, the forwarded call and the log record form one
  // unit for other threads. The mutex has to be recursive because frames nest: restartFrame calls
  // startAcquisition, which opens a second frame on the same thread.
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  EApiErrorCode result = checkConnection();
  // The code of the connection check is replaced here, so a caller sees the check's own code only
  // when the check failed.
  if (result >= 0) result = forwardUnderSensorMutex(forward);
  // Each frame logs its own failure. When a frame runs inside another and its code is passed on,
  // the log gets one record for the inner operation and one for the outer.
  if (result < 0) logFailure(operation, result);
  return result;
}

// The rows that log the requested values: the failure text, the values, ", error code: ".
template <class TForward, class TValues>
EApiErrorCode CApiSensor::frame(ESensorOperation operation, TForward&& forward,
                                TValues&& values) const {
  // Locking and checking follow the same order as in the shorter overload; the difference lies
  // only in what a failure writes.
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  EApiErrorCode result = checkConnection();
  if (result >= 0) result = forwardUnderSensorMutex(forward);
  // The values callback runs only after a failure and while the sensor mutex is still held. It may
  // capture by reference, since it is called before the frame returns.
  if (result < 0) {
    // Wraps the caller's callback so that the parts come out in reading order. A
    // setPacketSize(9000) that returns -1 gives "Failed to set packet size to 9000, error code:
    // -1": the table text, then 9000 from the callback, then the separator, then the code.
    logFailureWithValues(operation, result, [&](CLogStream& stream) {
      values(stream);
      // The separator is added here, so the callbacks write nothing but their values and the table
      // texts of these rows must not contain "error code: " themselves.
      stream << CLogLiteral(", error code: ");
    });
  }
  return result;
}

// Makes a change that must not happen while images are being acquired. With an acquisition running
// it stops it, makes the change and starts it again, all inside one frame, so no other framed
// operation on this sensor can come between the steps. The ROI, region and Fluxino setters go
// through it. change has to return an EApiErrorCode and runs with the sensor mutex held.
template <class TChange>
EApiErrorCode CApiSensor::restartFrame(ESensorOperation operation, TChange&& change) {
  return frame(operation, [&]() ZQ_REQUIRES(mSensorMutex) {
    // With no acquisition running there is nothing to restore, so the change runs alone and the
    // acquisition stays off afterwards.
    if (!mAcquiring) return change();
    // No wait for a delivery in progress, as a stop from outside waits: its callback may be
    // waiting for the sensor mutex that this frame (and any frame around it) holds.
    const EApiErrorCode stopped = stopAcquisitionSteps();
    // A failed stop means the change is not attempted. An acquisition start is tried all the same,
    // so that the sensor is not left idle if the stop got part of the way.
    if (stopped < 0) {
      // stopAcquisitionSteps has no frame of its own, so its failure is recorded here under the
      // name of the stop. The start on the next line needs no such call, because startAcquisition
      // logs its own failure, which is also why its result can be dropped.
      logFailure(ESensorOperation::stopAcquisition, stopped);
      (void)startAcquisition();
      // The negative code reaches the surrounding frame, which logs it a second time under the
      // operation the caller asked for. The log then shows both the cause and the call it spoiled.
      return stopped;
    }
    // The result is kept and not returned at once: the acquisition was running before the call and
    // has to be started again even when the change was refused.
    const EApiErrorCode changed = change();
    // Calls the framed operation, not the bare steps, so the connection is checked again after the
    // change and a failed start gets its own record. This locks the mutex a second time on the
    // same thread.
    const EApiErrorCode restarted = startAcquisition();
    // The failure of the change wins over that of the restart. With the change at -3 and the
    // restart at -5 the caller gets -3; with the change at 0 and the restart at -5 it gets -5,
    // although the change itself was made.
    return changed < 0 ? changed : restarted;
  });
}

// The four subsampling getters from here on have no row in the table and use no frame. They ask
// mRoi directly, so this file adds no connection check, no lock and no Error record to them. This
// one reports success in every case.
EApiErrorCode CApiSensor::getHorizontalSubsampling(EHorizontalSubsampling& value) const {
  value = mRoi.getHorizontalSubsampling();
  return ApiErrorCode_Success;
}
EApiErrorCode CApiSensor::getVerticalSubsampling(EVerticalSubsampling& value) const {
  value = mRoi.getVerticalSubsampling();
  return ApiErrorCode_Success;
}
// Passes on the code of mRoi unchanged and unlogged. The outputs are not preset here, so a caller
// should read them only after a successful code.
EApiErrorCode CApiSensor::getActualSensorSubsampling(EHorizontalSubsampling& horizontal,
                                                     EVerticalSubsampling& vertical) const {
  return mRoi.getActualSensorSubsampling(horizontal, vertical);
}
// The vertical half alone, under the same terms as the getter for both directions: no frame, no
// preset, and the code handed straight through.
EApiErrorCode CApiSensor::getActualSensorVerticalSubsampling(EVerticalSubsampling& value) const {
  return mRoi.getActualSensorVerticalSubsampling(value);
}

// The public order is x, width, y, height, while mRoi takes x, y, width, height. A call setROI(0,
// 2048, 100, 500) is forwarded as setRoi(0, 100, 2048, 500). All four are int, so the compiler
// would not notice if the exchange were lost. A running acquisition is interrupted for the change.
EApiErrorCode CApiSensor::setROI(int x, int width, int y, int height) {
  return restartFrame(ESensorOperation::setROI, [&] { return mRoi.setRoi(x, y, width, height); });
}
// The same exchange of the middle two arguments as in setROI, here on references, so each value
// still lands in the variable of its name.
EApiErrorCode CApiSensor::getROI(int& x, int& width, int& y, int& height) const {
  // Set before the frame, as in most getters here: when the connection check fails, the forwarded
  // call never runs and the caller still gets defined values. Zero is not proof of failure,
  // though; the returned code is.
  x = width = y = height = 0;
  return frame(ESensorOperation::getROI, [&] { return mRoi.getRoi(x, y, width, height); });
}
// The outputs are steps for x and y, preset to 0. A caller that divides by them has to check the
// returned code first, since a failed connection check leaves both at 0.
EApiErrorCode CApiSensor::getSensorGranularity(int& x, int& y) const {
  x = y = 0;
  return frame(ESensorOperation::getSensorGranularity, [&] { return mRoi.getGranularity(x, y); });
}
EApiErrorCode CApiSensor::getSensorMinDimensions(int& width, int& height) const {
  width = height = 0;
  return frame(ESensorOperation::getSensorMinDimensions,
               [&] { return mRoi.getSensorMinDimensions(width, height); });
}
EApiErrorCode CApiSensor::getSensorMaxDimensions(int& width, int& height) const {
  width = height = 0;
  return frame(ESensorOperation::getSensorMaxDimensions,
               [&] { return mRoi.getSensorMaxDimensions(width, height); });
}
// Uses the frame with values, because the table text ends in "with value: ". Unlike setROI it does
// not go through restartFrame, so a running acquisition is not stopped here before the call
// reaches mRoi.
EApiErrorCode CApiSensor::setHorizontalBinning(BinningMode mode) {
  return frame(
      ESensorOperation::setHorizontalBinning, [&] { return mRoi.setHorizontalBinning(mode); },
      [mode](CLogStream& stream) { stream << static_cast<int32_t>(mode); });
}
// Off is the preset, so a failed connection check looks like binning switched off unless the code
// is checked.
EApiErrorCode CApiSensor::getHorizontalBinning(BinningMode& mode) const {
  mode = BinningMode_Off;
  return frame(ESensorOperation::getHorizontalBinning,
               [&] { return mRoi.getHorizontalBinning(mode); });
}
// The vertical twin of setHorizontalBinning. The mode is captured by value and cast to a number
// for the log, so an argument outside the enum still shows up as the number that was passed.
EApiErrorCode CApiSensor::setVerticalBinning(BinningMode mode) {
  return frame(
      ESensorOperation::setVerticalBinning, [&] { return mRoi.setVerticalBinning(mode); },
      [mode](CLogStream& stream) { stream << static_cast<int32_t>(mode); });
}
EApiErrorCode CApiSensor::getVerticalBinning(BinningMode& mode) const {
  mode = BinningMode_Off;
  return frame(ESensorOperation::getVerticalBinning, [&] { return mRoi.getVerticalBinning(mode); });
}
EApiErrorCode CApiSensor::getMaxNumberOfRegions(unsigned int& number) const {
  number = 0;
  return frame(ESensorOperation::getMaxNumberOfRegions,
               [&] { return mRoi.getNumberOfSupportedRois(number); });
}
// Takes the public order x, width, y, height and forwards x, y, width, height, as setROI does, for
// one region chosen by index. The index is not checked here; a code from mRoi that refuses it is
// logged by the frame, after the acquisition has been started again.
EApiErrorCode CApiSensor::setRegion(unsigned int index, int x, int width, int y, int height) {
  return restartFrame(ESensorOperation::setRegion,
                      [&] { return mRoi.setRegion(index, x, y, width, height); });
}
// The preset zeros stay in place when the connection check fails. The index plays no part in the
// preset, so an index that mRoi refuses is reported through the code.
EApiErrorCode CApiSensor::getRegion(unsigned int index, int& x, int& width, int& y,
                                    int& height) const {
  x = width = y = height = 0;
  return frame(ESensorOperation::getRegion,
               [&] { return mRoi.getRegion(index, x, y, width, height); });
}
// Both directions interrupt a running acquisition. The current state is not compared first, so
// enabling a region that is already enabled also stops and restarts.
EApiErrorCode CApiSensor::enableRegion(unsigned int index, bool enable) {
  return restartFrame(ESensorOperation::enableRegion,
                      [&] { return mRoi.enableRegion(index, enable); });
}
EApiErrorCode CApiSensor::isRegionEnabled(unsigned int index, bool& enabled) const {
  enabled = false;
  return frame(ESensorOperation::isRegionEnabled,
               [&] { return mRoi.isRegionEnabled(index, enabled); });
}
EApiErrorCode CApiSensor::getExposureDurationRange(double& min, double& max) const {
  min = max = 0.0;
  return frame(ESensorOperation::getExposureDurationRange,
               [&] { return mExposure.getExposureDurationRange(min, max); });
}
// Neither the index nor the time is checked here; the code from mExposure is what tells the caller
// whether they were accepted. The range to choose from can be asked for with
// getExposureDurationRange.
EApiErrorCode CApiSensor::setExposureDuration(int index, double time) {
  return frame(ESensorOperation::setExposureDuration,
               [&] { return mExposure.setExposureDuration(index, time); });
}
EApiErrorCode CApiSensor::getExposureDuration(int index, double& time) const {
  time = 0.0;
  return frame(ESensorOperation::getExposureDuration,
               [&] { return mExposure.getExposureDuration(index, time); });
}
EApiErrorCode CApiSensor::setNumberOfExposureTimes(int number) {
  return frame(ESensorOperation::setNumberOfExposureTimes,
               [&] { return mExposure.setNumberOfExposureTimes(number); });
}
EApiErrorCode CApiSensor::getNumberOfExposureTimes(int& number) const {
  number = 0;
  return frame(ESensorOperation::getNumberOfExposureTimes,
               [&] { return mExposure.getNumberOfExposureTimes(number); });
}
EApiErrorCode CApiSensor::setMultiExposureMode(MultipleExposureMergeModeType mode) {
  return frame(ESensorOperation::setMultiExposureMode,
               [&] { return mExposure.setMultiExposureMode(mode); });
}
// No preset here, unlike most getters: after a failed connection check the caller's variable keeps
// the value it had. Code that reads it without looking at the returned code may therefore see its
// own old value.
EApiErrorCode CApiSensor::getMultiExposureMode(MultipleExposureMergeModeType& mode) const {
  return frame(ESensorOperation::getMultiExposureMode,
               [&] { return mExposure.getMultiExposureMode(mode); });
}
EApiErrorCode CApiSensor::setMultiExposureMergeModeOptimalValue(
    MultiExposureMergeModeOptimalValueType criterion, unsigned int value) {
  return frame(ESensorOperation::setMultiExposureMergeModeOptimalValue,
               [&] { return mExposure.setMultiExposureMergeModeOptimalValue(criterion, value); });
}
// Criterion and value belong together and are both preset, so a failed connection check yields the
// laser line thickness criterion with value 0 and not a mix of old and new.
EApiErrorCode CApiSensor::getMultiExposureMergeModeOptimalValue(
    MultiExposureMergeModeOptimalValueType& criterion, unsigned int& value) const {
  criterion = MultiExposureMergeModeOptimalValueType_LaserLineThickness;
  value = 0;
  return frame(ESensorOperation::getMultiExposureMergeModeOptimalValue,
               [&] { return mExposure.getMultiExposureMergeModeOptimalValue(criterion, value); });
}
// The switch and the gain travel in one call. The gain is forwarded also with enabled set to
// false, so this layer drops nothing.
EApiErrorCode CApiSensor::setGain(bool enabled, int gain) {
  return frame(ESensorOperation::setGain, [&] { return mExposure.setGain(enabled, gain); });
}
EApiErrorCode CApiSensor::getGain(bool& enabled, int& gain) const {
  enabled = false;
  gain = 0;
  return frame(ESensorOperation::getGain, [&] { return mExposure.getGain(enabled, gain); });
}
// Checks the algorithm, writes the resulting mode to the device, and only then records the three
// settings in the parameter set. getReflectionFilter answers from that record, so it must change
// only after a successful write. The preset is not part of the value written here; it is just
// recorded.
EApiErrorCode CApiSensor::setReflectionFilter(bool enabled, int algorithm, int preset) {
  return frame(ESensorOperation::setReflectionFilter, [&]() ZQ_REQUIRES(mSensorMutex) {
    // Algorithm 0 or 1 picks the device's mode; "off" writes 0.
    static const EApiReflectionFilterMode sAlgorithmReffModeValues[] = {
        EApiReflectionFilterMode::BiggestCOG, EApiReflectionFilterMode::SmallestCOG};
    // The cast lets one comparison cover both ends of the range. An algorithm of -1 becomes the
    // largest unsigned value and is refused by the same test as 2.
    const unsigned index = static_cast<unsigned>(algorithm);
    // Tested before enabled is looked at, so switching the filter off with algorithm 5 is refused
    // too. The test also protects the array access that follows and keeps an invalid algorithm out
    // of the parameter set.
    if (index > 1) return ApiErrorCode_ReflectionFilterRegionOutOfRange;
    const long long value = enabled ? sAlgorithmReffModeValues[index].getValue() : 0;
    // Any GenICam failure is reduced to one API code. Returning here leaves the parameter set with
    // the settings of the last successful call.
    if (isGenICamFailure(mReffMode.setValue(value))) return ApiErrorCode_NotSuccessful;
    // Stored also when the filter is switched off. After a call with false, 1 and 3 the getter
    // returns exactly these three values, although the device was given mode 0.
    mParameterSet.mReflectionFilter.mEnabled = enabled;
    mParameterSet.mReflectionFilter.mAlgorithm = algorithm;
    mParameterSet.mReflectionFilter.mPreset = preset;
    return ApiErrorCode_Success;
  });
}
// Answers from the parameter set and does not read the device. It still goes through the frame, so
// it needs a connection that passes the check and sees the three values as one consistent set
// under the mutex.
EApiErrorCode CApiSensor::getReflectionFilter(bool& enabled, int& algorithm, int& preset) {
  enabled = false;
  algorithm = preset = 0;
  return frame(ESensorOperation::getReflectionFilter, [&]() ZQ_REQUIRES(mSensorMutex) {
    enabled = mParameterSet.mReflectionFilter.mEnabled;
    algorithm = mParameterSet.mReflectionFilter.mAlgorithm;
    preset = mParameterSet.mReflectionFilter.mPreset;
    return ApiErrorCode_Success;
  });
}
// Translates the mode into a vertical subsampling and applies that. Metrology needs a sensor with
// vertical subsampling plus the Precido feature and results in Off. Default results in x2 where
// vertical subsampling is supported and in Off elsewhere. Any other number is refused before
// something is changed.
EApiErrorCode CApiSensor::setPrecidoMode(int mode) {
  return frame(ESensorOperation::setPrecidoMode, [&]() ZQ_REQUIRES(mSensorMutex) {
    // Off is the starting value for two cases: Metrology, which keeps it, and Default on a sensor
    // that has no vertical subsampling.
    EVerticalSubsampling value = EVerticalSubsampling::Off;
    if (mode == EApiPrecidoMode::Metrology) {
      // Comes before the feature check, so a sensor without vertical subsampling gets
      // NotSuccessful and checkPrecidoFeature is not asked.
      if (!mRoi.isVerticalSubsamplingSupported()) return ApiErrorCode_NotSuccessful;
      const EApiErrorCode check = checkPrecidoFeature();
      // The code of the feature check is passed on as it is, so the caller can tell a missing
      // feature from a refused mode if the codes differ.
      if (check < 0) return check;
    } else if (mode == EApiPrecidoMode::Default) {
      // Missing support is not an error for Default, in contrast to Metrology: the value simply
      // stays Off and is still sent to mRoi below.
      if (mRoi.isVerticalSubsamplingSupported()) value = EVerticalSubsampling::x2;
    } else {
      return ApiErrorCode_NotSuccessful;
    }
    const EApiErrorCode result = mRoi.setVerticalSubsampling(value);
    // Recorded only when the subsampling was accepted, so getPrecidoMode keeps reporting the
    // previous mode after a failure. The number recorded is the mode the caller passed, not the
    // subsampling derived from it.
    if (result >= 0) mParameterSet.mPrecido.mMode.setValue(mode);
    return result;
  });
}
// Returns the mode recorded in the parameter set, not one worked out from the current subsampling.
// A direct change of the subsampling elsewhere would not show up here unless the record is updated
// with it.
EApiErrorCode CApiSensor::getPrecidoMode(int& mode) const {
  mode = 0;
  return frame(ESensorOperation::getPrecidoMode, [&]() ZQ_REQUIRES(mSensorMutex) {
    mode = mParameterSet.mPrecido.mMode.getValue();
    return ApiErrorCode_Success;
  });
}
// Reads the revision from the product model parameters and narrows it to the 16-bit output. On
// each refusal the output stays at the preset 0.
EApiErrorCode CApiSensor::getSensorPartNumberRevision(unsigned short& revision) const {
  revision = 0;
  return frame(ESensorOperation::getSensorPartNumberRevision, [&] {
    // The pointer can be null even though the connection check has passed, so it is tested before
    // use and a missing set of parameters becomes an ordinary error code.
    if (mProductModelParameters == nullptr) return ApiErrorCode_NotSuccessful;
    const unsigned stored = mProductModelParameters->mDeviceParameterV1.mPartNumberRevision;
    // 65535 is the largest value that fits the 16-bit output. Without this test a stored 65536
    // would be cut to 0 and 65537 to 1, and both would be returned as valid revisions.
    if (stored > 65535) return ApiErrorCode_NotSuccessful;
    revision = static_cast<unsigned short>(stored);
    return ApiErrorCode_Success;
  });
}

EApiErrorCode CApiSensor::setPrefilterDefault() {
  return frame(ESensorOperation::setPrefilterDefault,
               [&] { return mPrefilter.setPrefilterDefault(); });
}
// The order of min and max is not checked here; the pair is forwarded together, so mPrefilter sees
// both limits in the same call.
EApiErrorCode CApiSensor::setPrefilterLaserLineThickness(unsigned short min, unsigned short max) {
  return frame(ESensorOperation::setPrefilterLaserLineThickness,
               [&] { return mPrefilter.setPrefilterLaserLineThickness(min, max); });
}
EApiErrorCode CApiSensor::getPrefilterLaserLineThickness(unsigned short& min,
                                                         unsigned short& max) const {
  min = max = 0;
  return frame(ESensorOperation::getPrefilterLaserLineThickness,
               [&] { return mPrefilter.getPrefilterLaserLineThickness(min, max); });
}
EApiErrorCode CApiSensor::setStartTrigger(StartTriggerSource source, bool enabled,
                                          TriggerEdgeMode edge) {
  return frame(ESensorOperation::setStartTrigger,
               [&] { return mTrigger.setStartTrigger(source, enabled, edge); });
}
// The three presets together describe a trigger that is off: no source, not enabled, falling edge.
// The edge has to be some enumerator and says nothing about the sensor after a failed connection
// check.
EApiErrorCode CApiSensor::getStartTrigger(StartTriggerSource& source, bool& enabled,
                                          TriggerEdgeMode& edge) const {
  source = StartTriggerSource_None;
  enabled = false;
  edge = TriggerEdgeMode_FallingEdge;
  return frame(ESensorOperation::getStartTrigger,
               [&] { return mTrigger.getStartTrigger(source, enabled, edge); });
}
EApiErrorCode CApiSensor::setReadyForAcquisitionStatus(int channel, bool on) {
  return frame(ESensorOperation::setReadyForAcquisitionStatus,
               [&] { return mTrigger.setReadyForAcquisitionStatus(channel, on); });
}
EApiErrorCode CApiSensor::getReadyForAcquisitionStatus(int channel, bool& on) const {
  on = false;
  return frame(ESensorOperation::getReadyForAcquisitionStatus,
               [&] { return mTrigger.getReadyForAcquisitionStatus(channel, on); });
}
EApiErrorCode CApiSensor::setDataTriggerMode(DataTriggerMode mode) {
  return frame(ESensorOperation::setDataTriggerMode,
               [&] { return mTrigger.setDataTriggerMode(mode); });
}
// The getters for the data trigger mode, the internal frequency and the external trigger source
// set no preset. After a failed connection check their outputs are what the caller had in them.
EApiErrorCode CApiSensor::getDataTriggerMode(DataTriggerMode& mode) const {
  return frame(ESensorOperation::getDataTriggerMode,
               [&] { return mTrigger.getDataTriggerMode(mode); });
}
EApiErrorCode CApiSensor::setDataTriggerInternalFrequency(int frequency) {
  return frame(ESensorOperation::setDataTriggerInternalFrequency,
               [&] { return mTrigger.setDataTriggerInternalFrequency(frequency); });
}
EApiErrorCode CApiSensor::getDataTriggerInternalFrequency(int& frequency) const {
  return frame(ESensorOperation::getDataTriggerInternalFrequency,
               [&] { return mTrigger.getDataTriggerInternalFrequency(frequency); });
}
EApiErrorCode CApiSensor::setDataTriggerExternalTriggerSource(DataTriggerSource source) {
  return frame(ESensorOperation::setDataTriggerExternalTriggerSource,
               [&] { return mTrigger.setDataTriggerExternalTriggerSource(source); });
}
EApiErrorCode CApiSensor::getDataTriggerExternalTriggerSource(DataTriggerSource& source) const {
  return frame(ESensorOperation::getDataTriggerExternalTriggerSource,
               [&] { return mTrigger.getDataTriggerExternalTriggerSource(source); });
}
// Divider, delay and edge are forwarded as one call, so a caller who wants to change just one of
// them has to read the other two first and pass them back.
EApiErrorCode CApiSensor::setDataTriggerExternalTriggerParameters(int divider, int delay,
                                                                  TriggerEdgeMode edge) {
  return frame(ESensorOperation::setDataTriggerExternalTriggerParameters, [&] {
    return mTrigger.setDataTriggerExternalTriggerParameters(divider, delay, edge);
  });
}
// This data trigger getter does preset its outputs, unlike the three before it: divider and delay
// to 0 and the edge to falling. A divider of 0 after a failure must not be used in a calculation.
EApiErrorCode CApiSensor::getDataTriggerExternalTriggerParameters(int& divider, int& delay,
                                                                  TriggerEdgeMode& edge) const {
  divider = delay = 0;
  edge = TriggerEdgeMode_FallingEdge;
  return frame(ESensorOperation::getDataTriggerExternalTriggerParameters, [&] {
    return mTrigger.getDataTriggerExternalTriggerParameters(divider, delay, edge);
  });
}
// Served by mAcquisition, although the other trigger operations go to mTrigger. A change to the
// trigger component alone does not affect this reading.
EApiErrorCode CApiSensor::getExternalTriggerRate(int& rate) const {
  rate = 0;
  return frame(ESensorOperation::getExternalTriggerRate,
               [&] { return mAcquisition.getExternalTriggerRate(rate); });
}
// Belongs to mTrigger as well, not to mAcquisition, which handles the acquisition mode.
EApiErrorCode CApiSensor::setNumberOfProfilesToCapture(unsigned int number) {
  return frame(ESensorOperation::setNumberOfProfilesToCapture,
               [&] { return mTrigger.setNumberOfProfilesToCapture(number); });
}
EApiErrorCode CApiSensor::getNumberOfProfilesToCapture(unsigned int& number) const {
  number = 0;
  return frame(ESensorOperation::getNumberOfProfilesToCapture,
               [&] { return mTrigger.getNumberOfProfilesToCapture(number); });
}
// The requested size goes into the failure record, since the table text ends in "packet size to ".
// The size is captured by value, so the record shows what the caller passed and not what the
// sensor uses at that moment.
EApiErrorCode CApiSensor::setPacketSize(unsigned int size) {
  return frame(
      ESensorOperation::setPacketSize, [&] { return mTrigger.setPacketSize(size); },
      [size](CLogStream& stream) { stream << static_cast<uint32_t>(size); });
}
EApiErrorCode CApiSensor::getPacketSize(unsigned int& size) const {
  size = 0;
  return frame(ESensorOperation::getPacketSize, [&] { return mTrigger.getPacketSize(size); });
}
EApiErrorCode CApiSensor::setPacketTimeOut(unsigned int milliseconds) {
  return frame(ESensorOperation::setPacketTimeOut,
               [&] { return mTrigger.setPacketTimeout(milliseconds); });
}
EApiErrorCode CApiSensor::getPacketTimeOut(unsigned int& milliseconds) const {
  milliseconds = 0;
  return frame(ESensorOperation::getPacketTimeOut,
               [&] { return mTrigger.getPacketTimeout(milliseconds); });
}
EApiErrorCode CApiSensor::setDigitalOutput(DigitalOutput channel, bool high) {
  return frame(ESensorOperation::setDigitalOutput,
               [&] { return mTrigger.setDigitalOutput(channel, high); });
}
EApiErrorCode CApiSensor::setOutputSignal(DigitalOutput channel, InternalSignal signal,
                                          float length) {
  return frame(ESensorOperation::setOutputSignal,
               [&] { return mTrigger.setOutputSignal(channel, signal, length); });
}
// Preset to a static low signal of length 0, the values a caller sees when the connection check
// fails.
EApiErrorCode CApiSensor::getOutputSignal(DigitalOutput channel, InternalSignal& signal,
                                          float& length) const {
  signal = StaticLow;
  length = 0.0f;
  return frame(ESensorOperation::getOutputSignal,
               [&] { return mTrigger.getOutputSignal(channel, signal, length); });
}
// The preset is -1 cast to the enum, not a named mode. A switch over the mode should have a
// default branch, because the value comes back unchanged when the connection check fails.
EApiErrorCode CApiSensor::getLaserSafetyMode(LaserSafetyMode& mode) const {
  mode = static_cast<LaserSafetyMode>(-1);
  return frame(ESensorOperation::getLaserSafetyMode,
               [&] { return mLaser.getLaserSafetyMode(mode); });
}
EApiErrorCode CApiSensor::setLaserPower(bool on) {
  return frame(ESensorOperation::setLaserPower, [&] { return mLaser.setLaserPower(on); });
}
EApiErrorCode CApiSensor::getLaserPower(bool& on) const {
  on = false;
  return frame(ESensorOperation::getLaserPower, [&] { return mLaser.getLaserPower(on); });
}
EApiErrorCode CApiSensor::setLaserMode(LaserMode mode) {
  return frame(ESensorOperation::setLaserMode, [&] { return mLaser.setLaserMode(mode); });
}
// The preset is the pulsed mode, a real setting, so only the returned code shows whether the mode
// was actually read.
EApiErrorCode CApiSensor::getLaserMode(LaserMode& mode) const {
  mode = LaserMode_PulsedMode;
  return frame(ESensorOperation::getLaserMode, [&] { return mLaser.getLaserMode(mode); });
}
EApiErrorCode CApiSensor::setLaserBrightness(int brightness) {
  return frame(ESensorOperation::setLaserBrightness,
               [&] { return mLaser.setLaserBrightness(brightness); });
}
EApiErrorCode CApiSensor::getLaserBrightness(int& brightness) const {
  brightness = 0;
  return frame(ESensorOperation::getLaserBrightness,
               [&] { return mLaser.getLaserBrightness(brightness); });
}
EApiErrorCode CApiSensor::setImageAcquisitionType(ImageAquisitionType type) {
  return frame(ESensorOperation::setImageAcquisitionType,
               [&] { return mAcquisition.setImageAcquisitionType(type); });
}
// The preset names a full image set of profile, intensity and laser line thickness. Buffers should
// not be sized from it unless the call succeeded.
EApiErrorCode CApiSensor::getImageAcquisitionType(ImageAquisitionType& type) const {
  type = ImageAquisitionType_ProfileIntensityLaserLineThickness;
  return frame(ESensorOperation::getImageAcquisitionType,
               [&] { return mAcquisition.getImageAcquisitionType(type); });
}
EApiErrorCode CApiSensor::setAcquisitionImageTypeFlags(unsigned int flags) {
  return frame(ESensorOperation::setAcquisitionImageTypeFlags,
               [&] { return mAcquisition.setAcquisitionImageTypeFlags(flags); });
}
EApiErrorCode CApiSensor::getAcquisitionImageTypeFlags(unsigned int& flags) const {
  flags = 0;
  return frame(ESensorOperation::getAcquisitionImageTypeFlags,
               [&] { return mAcquisition.getAcquisitionImageTypeFlags(flags); });
}
EApiErrorCode CApiSensor::setAcquisitionMode(AcquisitionMode mode) {
  return frame(ESensorOperation::setAcquisitionMode,
               [&] { return mAcquisition.setAcquisitionMode(mode); });
}
// Single frame is the preset; after a failed connection check it does not describe what the sensor
// is set to.
EApiErrorCode CApiSensor::getAcquisitionMode(AcquisitionMode& mode) const {
  mode = AcquisitionMode_SingleFrame;
  return frame(ESensorOperation::getAcquisitionMode,
               [&] { return mAcquisition.getAcquisitionMode(mode); });
}
// The exposure index comes first and the threshold second. Both are int, so swapped arguments
// compile without a warning.
EApiErrorCode CApiSensor::set3DLaserLineBrightnessThreshold(int exposureIndex, int threshold) {
  return frame(ESensorOperation::set3DLaserLineBrightnessThreshold, [&] {
    return mAcquisition.set3DLaserLineBrightnessThreshold(exposureIndex, threshold);
  });
}
EApiErrorCode CApiSensor::get3DLaserLineBrightnessThreshold(int exposureIndex,
                                                            int& threshold) const {
  threshold = 0;
  return frame(ESensorOperation::get3DLaserLineBrightnessThreshold, [&] {
    return mAcquisition.get3DLaserLineBrightnessThreshold(exposureIndex, threshold);
  });
}
// Two outputs from one call under one lock, so the flag belongs to the rate it is returned with.
// Both are 0 after a failed connection check.
EApiErrorCode CApiSensor::getScanRate(int& rate, int& flag) const {
  rate = flag = 0;
  return frame(ESensorOperation::getScanRate, [&] { return mAcquisition.getScanRate(rate, flag); });
}
EApiErrorCode CApiSensor::getMaximumScanRate(int& rate) const {
  rate = 0;
  return frame(ESensorOperation::getMaximumScanRate,
               [&] { return mAcquisition.getMaximumScanRate(rate); });
}
EApiErrorCode CApiSensor::getTransmissionRate(int& rate) const {
  rate = 0;
  return frame(ESensorOperation::getTransmissionRate,
               [&] { return mAcquisition.getTransmissionRate(rate); });
}
EApiErrorCode CApiSensor::setMetaDataExportEnabled(bool enabled) {
  return frame(ESensorOperation::setMetaDataExportEnabled,
               [&] { return mAcquisition.setMetaDataExportEnabled(enabled); });
}
EApiErrorCode CApiSensor::setMetaDataLevel(ZQ_MetaDataLevel level) {
  return frame(ESensorOperation::setMetaDataLevel,
               [&] { return mAcquisition.setMetaDataLevel(level); });
}
EApiErrorCode CApiSensor::getMetaDataLevel(ZQ_MetaDataLevel& level) const {
  level = ZQ_MetaDataLevel_Off;
  return frame(ESensorOperation::getMetaDataLevel,
               [&] { return mAcquisition.getMetaDataLevel(level); });
}
EApiErrorCode CApiSensor::getMetaDataTimeStampPeriod(unsigned long long& period) const {
  period = 0;
  return frame(ESensorOperation::getMetaDataTimeStampPeriod,
               [&] { return mAcquisition.getMetaDataTimeStampPeriod(period); });
}
// The whole load runs inside one frame, so other framed operations on this sensor wait until the
// file has been applied or refused. A failure gives a record for the load as such, in addition to
// what any nested frames write.
EApiErrorCode CApiSensor::loadParameterSetFromFile(const char* path) {
  return frame(ESensorOperation::loadParameterSetFromFile,
               [&]() ZQ_REQUIRES(mSensorMutex) { return loadParameterSetFile(path); });
}

// Operations whose components come later.

EApiErrorCode CApiSensor::registerMessageHandler(MessageHandlerCallback handler, void* userData) {
  // The callback and its user data are written as one value, so a reader cannot be given a new
  // handler with the old pointer by two separate assignments. The handler is not tested for null.
  // Like the other framed operations it is refused when the connection check fails, and the
  // previous handler then stays in place.
  return frame(ESensorOperation::registerMessageHandler, [&] {
    mMessageHandler.write({handler, userData});
    return ApiErrorCode_Success;
  });
}
// Answered by mCalibration and not by mRoi, which serves the neighbouring sensor geometry.
EApiErrorCode CApiSensor::getSensorOrigin(int& x, int& y) const {
  x = y = 0;
  return frame(ESensorOperation::getSensorOrigin,
               [&] { return mCalibration.getSensorOrigin(x, y); });
}
// Goes through restartFrame, so switching Fluxino interrupts a running acquisition, even when the
// requested state is already set.
EApiErrorCode CApiSensor::setFluxino(bool enable) {
  return restartFrame(ESensorOperation::setFluxino, [&] { return mFluxino.setFluxino(enable); });
}
EApiErrorCode CApiSensor::getFluxino(bool& enabled) const {
  enabled = false;
  return frame(ESensorOperation::getFluxino, [&] { return mFluxino.getFluxino(enabled); });
}
// The configuration is handed over between stop and restart. If the file is refused, the
// acquisition is started again all the same and the caller gets the code of the refusal.
EApiErrorCode CApiSensor::setFluxinoConfiguration(const char* file) {
  return restartFrame(ESensorOperation::setFluxinoConfiguration,
                      [&] { return mFluxino.setFluxinoConfiguration(file); });
}
// The buffer is not preset. After a failed connection check it holds what the caller left in it
// and must not be read as a string unless it was terminated beforehand.
EApiErrorCode CApiSensor::getFluxinoConfiguration(char* buffer, unsigned int size) const {
  return frame(ESensorOperation::getFluxinoConfiguration,
               [&] { return mFluxino.getFluxinoConfiguration(buffer, size); });
}
EApiErrorCode CApiSensor::getFluxinoNumberOfRegions(unsigned int& number) const {
  number = 0;
  return frame(ESensorOperation::getFluxinoNumberOfRegions,
               [&] { return mFluxino.getFluxinoNumberOfRegions(number); });
}
EApiErrorCode CApiSensor::getFluxinoRegion(unsigned int index, int& x, int& width, int& y,
                                           int& height) const {
  x = width = y = height = 0;
  // The second and third outputs exchanged: the caller receives x, y, width, height.
  return frame(ESensorOperation::getFluxinoRegion,
               [&] { return mFluxino.getFluxinoRegion(index, x, y, width, height); });
}
// Uses the plain frame, in contrast to setFluxino: a running acquisition is not stopped here.
EApiErrorCode CApiSensor::enableClarivo(bool enable) {
  return frame(ESensorOperation::enableClarivo, [&] { return mClarivo.enableClarivo(enable); });
}
EApiErrorCode CApiSensor::isEnabledClarivo(bool& enabled) const {
  enabled = false;
  return frame(ESensorOperation::isEnabledClarivo,
               [&] { return mClarivo.isEnabledClarivo(enabled); });
}
EApiErrorCode CApiSensor::archiveClarivoData(const char* path) {
  return frame(ESensorOperation::archiveClarivoData,
               [&] { return mClarivo.archiveClarivoData(path); });
}
EApiErrorCode CApiSensor::disableArchiveClarivoData() {
  return frame(ESensorOperation::disableArchiveClarivoData,
               [&] { return mClarivo.disableArchiveClarivoData(); });
}
EApiErrorCode CApiSensor::setClarivoPreset(const char* file) {
  return frame(ESensorOperation::setClarivoPreset, [&] { return mClarivo.setClarivoPreset(file); });
}
// size is a reference and is deliberately left without a preset: the value the caller put in
// reaches mClarivo, and setting it to 0 here would hide the size of the buffer.
EApiErrorCode CApiSensor::getClarivoPreset(char* buffer, unsigned int& size) const {
  return frame(ESensorOperation::getClarivoPreset,
               [&] { return mClarivo.getClarivoPreset(buffer, size); });
}
EApiErrorCode CApiSensor::setClarivo3DDataGenerationMode(DataGeneration3DModeType mode) {
  return frame(ESensorOperation::setClarivo3DDataGenerationMode,
               [&] { return mClarivo.setClarivo3DDataGenerationMode(mode); });
}
// The preset is -1 cast to the enum, as in getLaserSafetyMode, so callers have to expect a value
// outside the named modes after a failure.
EApiErrorCode CApiSensor::getClarivo3DDataGenerationMode(DataGeneration3DModeType& mode) const {
  mode = static_cast<DataGeneration3DModeType>(-1);
  return frame(ESensorOperation::getClarivo3DDataGenerationMode,
               [&] { return mClarivo.getClarivo3DDataGenerationMode(mode); });
}
EApiErrorCode CApiSensor::setClarivoAlgorithm(ClarivoAlgorithmType algorithm) {
  return frame(ESensorOperation::setClarivoAlgorithm,
               [&] { return mClarivo.setClarivoAlgorithm(algorithm); });
}
EApiErrorCode CApiSensor::getClarivoAlgorithm(ClarivoAlgorithmType& algorithm) const {
  algorithm = ClarivoAlgorithm_Unknown;
  return frame(ESensorOperation::getClarivoAlgorithm,
               [&] { return mClarivo.getClarivoAlgorithm(algorithm); });
}
// Wraps the start steps in a frame. restartFrame calls this method from within its own frame, so
// it must stay usable by a thread that already holds the sensor mutex and must not wait for
// anything another thread can do only with that mutex.
EApiErrorCode CApiSensor::startAcquisition() {
  return frame(ESensorOperation::startAcquisition,
               [this]() ZQ_REQUIRES(mSensorMutex) { return startAcquisitionSteps(); });
}
// Has no frame, so the connection is not checked and the stop steps run even when the sensor is
// gone. Locking and logging are therefore done by hand. After the mutex is released it waits for a
// delivery in progress, also when the stop failed, so that a caller outside a library thread can
// release what its callback uses once this returns.
EApiErrorCode CApiSensor::stopAcquisition() {
  EApiErrorCode result = ApiErrorCode_Success;
  {
    // The inner block ends this hold before the wait below. The calling thread must not hold the
    // recursive mutex from an outer frame, or it would stay locked during the wait; restartFrame
    // calls stopAcquisitionSteps directly for that reason.
    CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
    result = stopAcquisitionSteps();
    if (result < 0) logFailure(ESensorOperation::stopAcquisition, result);
  }
  // Outside the mutex: a delivery in progress may be waiting for it (a callback that calls in).
  // Not from inside a callback: another sensor's callback might be stopping this one's sensor.
  if (!CLibraryThread::isCurrent()) mDataProcessing->waitUntilNoDelivery();
  return result;
}
// The preset of 0 is also a possible reading, so the returned code is the only sign of a
// temperature that was not read.
EApiErrorCode CApiSensor::getSensorTemperature(float& temperature) const {
  temperature = 0.0f;
  return frame(ESensorOperation::getSensorTemperature,
               [&] { return mTemperature.getSensorTemperature(temperature); });
}
EApiErrorCode CApiSensor::setMaxTemperatureSensorVisibilityAccess(int level) {
  return frame(ESensorOperation::setMaxTemperatureSensorVisibilityAccess,
               [&] { return mTemperature.setMaxVisibilityAccess(level); });
}
// The count limits the index taken by the name, description and value getters that follow. It is 0
// after a failed connection check, so a loop over it then does nothing.
EApiErrorCode CApiSensor::getNumberOfTemperatureSensors(unsigned int& number) const {
  number = 0;
  return frame(ESensorOperation::getNumberOfTemperatureSensors,
               [&] { return mTemperature.getNumberOfTemperatureSensors(number); });
}
// Hands out a pointer instead of filling a buffer, and nothing here copies the text. The preset is
// null, so the pointer must be tested, or the code checked, before the name is used.
EApiErrorCode CApiSensor::getTemperatureSensorName(unsigned int index, const char*& name) const {
  name = nullptr;
  return frame(ESensorOperation::getTemperatureSensorName,
               [&] { return mTemperature.getTemperatureSensorName(index, name); });
}
EApiErrorCode CApiSensor::getTemperatureSensorDescription(unsigned int index,
                                                          const char*& description) const {
  description = nullptr;
  return frame(ESensorOperation::getTemperatureSensorDescription,
               [&] { return mTemperature.getTemperatureSensorDescription(index, description); });
}
EApiErrorCode CApiSensor::getTemperatureSensorValue(unsigned int index, float& value) const {
  value = 0.0f;
  return frame(ESensorOperation::getTemperatureSensorValue,
               [&] { return mTemperature.getTemperatureSensorValue(index, value); });
}
EApiErrorCode CApiSensor::setTemperatureSensorDataLogging(unsigned int index, bool enable) {
  return frame(ESensorOperation::setTemperatureSensorDataLogging,
               [&] { return mTemperature.setTemperatureSensorDataLogging(index, enable); });
}
// Callback and user data are passed on together with the interval and must stay valid until
// stopTemperatureDataLogging has returned outside a library thread, which is the point where the
// wait for a running delivery is over.
EApiErrorCode CApiSensor::startTemperatureDataLogging(unsigned int interval,
                                                      TemperatureDataCallback callback,
                                                      void* userData) {
  return frame(ESensorOperation::startTemperatureDataLogging, [&]() ZQ_REQUIRES(mSensorMutex) {
    return startTemperatureLogging(interval, callback, userData);
  });
}
// Stops in two stages. Under the sensor mutex it runs the framed stop and ends the delivery; after
// releasing the mutex it waits for a callback that is still running. The result is that of the
// framed stop, whatever the later steps did.
EApiErrorCode CApiSensor::stopTemperatureDataLogging() {
  EApiErrorCode result = ApiErrorCode_Success;
  // Filled under the mutex and used after its release: it tells the wait which delivery is meant,
  // so a logging started by another thread in between has its own number.
  unsigned int generation = 0;
  {
    // Taken around the frame, which locks the same recursive mutex again. With the frame's lock
    // alone, another thread could start a new logging between the stop and endTemperatureDelivery,
    // and that call would end the new one.
    CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
    // A failed connection check skips stopTemperatureLogging and is logged like any other failure.
    // The code is kept for the caller and does not end the method, since the delivery has to be
    // ended in either case.
    result = frame(ESensorOperation::stopTemperatureDataLogging,
                   [&]() ZQ_REQUIRES(mSensorMutex) { return stopTemperatureLogging(); });
    // Stopped whatever the answer, also without a connection or a start.
    generation = endTemperatureDelivery();
  }
  // Outside the sensor mutex: the callback may be waiting for it inside an export. Not from
  // inside a callback, which may be waited for in turn (and never waits for itself).
  if (!CLibraryThread::isCurrent()) waitForTemperatureDelivery(generation);
  return result;
}
// Refuses to run during an acquisition instead of interrupting it as restartFrame would. The
// caller has to stop the acquisition first. The test sits inside the frame, so no other thread can
// start an acquisition between it and the download.
EApiErrorCode CApiSensor::loadCalibrationDataFromSensor() {
  return frame(ESensorOperation::loadCalibrationDataFromSensor, [&]() ZQ_REQUIRES(mSensorMutex) {
    // The download takes the stream channel over: the acquisition would deliver nothing more.
    if (mAcquiring) return ApiErrorCode_SensorBusy;
    return mCalibration.loadCalibrationDataFromSensor();
  });
}
EApiErrorCode CApiSensor::isCalibrationDataAvailableOnSensor(bool& present) const {
  present = false;
  return frame(ESensorOperation::isCalibrationDataAvailableOnSensor,
               [&] { return mCalibration.isCalibrationDataAvailableOnSensor(present); });
}
// Asks about the enhanced X data only; whether calibration data is present at all is a separate
// question with its own call above. False is also the preset after a failed connection check.
EApiErrorCode CApiSensor::isCalibrationDataXEnhancementAvailable(bool& available) const {
  available = false;
  return frame(ESensorOperation::isCalibrationDataXEnhancementAvailable,
               [&] { return mCalibration.isCalibrationDataXEnhancementAvailable(available); });
}
EApiErrorCode CApiSensor::setCalibrationDataXEnhancement(bool on) {
  return frame(ESensorOperation::setCalibrationDataXEnhancement,
               [&] { return mCalibration.setCalibrationDataXEnhancement(on); });
}
EApiErrorCode CApiSensor::getCalibrationDataXEnhancement(bool& on) const {
  on = false;
  return frame(ESensorOperation::getCalibrationDataXEnhancement,
               [&] { return mCalibration.getCalibrationDataXEnhancement(on); });
}
// The two buffers come without a size, so the caller must provide enough room for what
// mAdministration writes. They are not preset, and after a failed connection check their contents
// are unchanged. The same holds for the other text getters of this group, from the part number to
// the network gateway.
EApiErrorCode CApiSensor::getSensorModelName(char* modelName, char* partNumber) const {
  return frame(ESensorOperation::getSensorModelName,
               [&] { return mAdministration.getSensorModelName(modelName, partNumber); });
}
EApiErrorCode CApiSensor::getSensorPartNumber(char* partNumber) const {
  return frame(ESensorOperation::getSensorPartNumber,
               [&] { return mAdministration.getSensorPartNumber(partNumber); });
}
EApiErrorCode CApiSensor::getSensorSerialNumber(char* serialNumber) const {
  return frame(ESensorOperation::getSensorSerialNumber,
               [&] { return mAdministration.getSensorSerialNumber(serialNumber); });
}
EApiErrorCode CApiSensor::getSensorFirmwareVersion(char* version) const {
  return frame(ESensorOperation::getSensorFirmwareVersion,
               [&] { return mAdministration.getSensorFirmwareVersion(version); });
}
EApiErrorCode CApiSensor::getSensorMacAddress(char* mac) const {
  return frame(ESensorOperation::getSensorMacAddress,
               [&] { return mAdministration.getSensorMacAddress(mac); });
}
EApiErrorCode CApiSensor::setSensorSubnetMask(const char* mask) {
  return frame(ESensorOperation::setSensorSubnetMask,
               [&] { return mAdministration.setSensorSubnetMask(mask); });
}
EApiErrorCode CApiSensor::getSensorSubnetMask(char* mask) const {
  return frame(ESensorOperation::getSensorSubnetMask,
               [&] { return mAdministration.getSensorSubnetMask(mask); });
}
EApiErrorCode CApiSensor::setSensorNetworkGateway(const char* gateway) {
  return frame(ESensorOperation::setSensorNetworkGateway,
               [&] { return mAdministration.setSensorNetworkGateway(gateway); });
}
EApiErrorCode CApiSensor::getSensorNetworkGateway(char* gateway) const {
  return frame(ESensorOperation::getSensorNetworkGateway,
               [&] { return mAdministration.getSensorNetworkGateway(gateway); });
}
// Logs the requested target, as the table text ends in "ip address to ": the address, a colon and
// the port come before the error code. The record is written with the values passed in, so the
// address must stay readable until the call returns.
EApiErrorCode CApiSensor::changeSensorIpAddress(const unsigned char* address, unsigned short port) {
  return frame(
      ESensorOperation::changeSensorIpAddress,
      [&] { return mAdministration.changeSensorIpAddress(address, port); },
      [&](CLogStream& stream) {
        // The log treats the address as text, which needs the cast from unsigned char. A null
        // address is passed on as a null character pointer. The port is widened to a 32-bit number
        // so that it is written in digits.
        stream << (address != nullptr ? reinterpret_cast<const char*>(address) : nullptr) << ':'
               << static_cast<uint32_t>(port);
      });
}
// The sensor mutex is held for the whole update, so other framed operations on this sensor, even
// simple getters, wait until it has finished.
EApiErrorCode CApiSensor::updateSensorFirmware(const char* path) {
  return frame(ESensorOperation::updateSensorFirmware,
               [&] { return mAdministration.updateSensorFirmware(path); });
}

}  // namespace zq
