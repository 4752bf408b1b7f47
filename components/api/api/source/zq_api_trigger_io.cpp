// The trigger and digital IO exports through the per-sensor frame: null outputs answer -2 before
// anything else, outputs are preset before the lock is taken.

#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::sensorExport;

extern "C" {

// The source, the flag and the edge go to the sensor in one call, so they are set under one pass
// through the frame. They are passed on even when enabled is false.
int ZQ_API_SetStartTrigger(ZQSensor* sensor, StartTriggerSource source, bool enabled,
                           TriggerEdgeMode edge) {
  return sensorExport(sensor, "ZQ_API_SetStartTrigger", &ASensor::setStartTrigger, source, enabled,
                      edge);
}

// Reads back the three values that ZQ_API_SetStartTrigger takes, in the same order.
int ZQ_API_GetStartTrigger(ZQSensor* sensor, StartTriggerSource* source, bool* enabled,
                           TriggerEdgeMode* edge) {
  // One test covers the three pointers before any preset is written, so a null edge leaves the
  // host's source and enabled unchanged.
  if (source == nullptr || enabled == nullptr || edge == nullptr) return ApiErrorCode_NullPointer;
  *source = StartTriggerSource_None;
  *enabled = false;
  *edge = TriggerEdgeMode_FallingEdge;
  return sensorExport(sensor, "ZQ_API_GetStartTrigger", &ASensor::getStartTrigger, *source,
                      *enabled, *edge);
}

// The index selects what is switched and is a signed int; a negative one is not refused here.
int ZQ_API_SetReadyForAcquisitionStatus(ZQSensor* sensor, int index, bool on) {
  return sensorExport(sensor, "ZQ_API_SetReadyForAcquisitionStatus",
                      &ASensor::setReadyForAcquisitionStatus, index, on);
}

// Index in, state out. The preset false can also be a real answer, so the host needs the result to
// tell "off" from "not read".
int ZQ_API_GetReadyForAcquisitionStatus(ZQSensor* sensor, int index, bool* on) {
  if (on == nullptr) return ApiErrorCode_NullPointer;
  *on = false;
  return sensorExport(sensor, "ZQ_API_GetReadyForAcquisitionStatus",
                      &ASensor::getReadyForAcquisitionStatus, index, *on);
}

// Sets the mode alone. The frequency, the external source and the divider with its delay have
// exports of their own below, and this call passes none of them.
int ZQ_API_SetDataTriggerMode(ZQSensor* sensor, DataTriggerMode mode) {
  return sensorExport(sensor, "ZQ_API_SetDataTriggerMode", &ASensor::setDataTriggerMode, mode);
}

// FreeRunning is a regular mode used as the preset. A failed call can therefore look like a sensor
// in that mode if the result is ignored.
int ZQ_API_GetDataTriggerMode(ZQSensor* sensor, DataTriggerMode* mode) {
  if (mode == nullptr) return ApiErrorCode_NullPointer;
  *mode = DataTriggerMode_FreeRunning;
  return sensorExport(sensor, "ZQ_API_GetDataTriggerMode", &ASensor::getDataTriggerMode, *mode);
}

// Zero and negative frequencies are forwarded as given. The current trigger mode is not consulted
// here either.
int ZQ_API_SetDataTriggerInternalFrequency(ZQSensor* sensor, int frequency) {
  return sensorExport(sensor, "ZQ_API_SetDataTriggerInternalFrequency",
                      &ASensor::setDataTriggerInternalFrequency, frequency);
}

// The preset 0 stays if the call fails before the operation writes, so a host that divides by the
// frequency has to check the result first.
int ZQ_API_GetDataTriggerInternalFrequency(ZQSensor* sensor, int* frequency) {
  if (frequency == nullptr) return ApiErrorCode_NullPointer;
  *frequency = 0;
  return sensorExport(sensor, "ZQ_API_GetDataTriggerInternalFrequency",
                      &ASensor::getDataTriggerInternalFrequency, *frequency);
}

int ZQ_API_SetDataTriggerExternalTriggerSource(ZQSensor* sensor, DataTriggerSource source) {
  return sensorExport(sensor, "ZQ_API_SetDataTriggerExternalTriggerSource",
                      &ASensor::setDataTriggerExternalTriggerSource, source);
}

// Input1 is a real source and also the preset, so it is meaningful to the host only together with
// a successful result.
int ZQ_API_GetDataTriggerExternalTriggerSource(ZQSensor* sensor, DataTriggerSource* source) {
  if (source == nullptr) return ApiErrorCode_NullPointer;
  *source = DataTriggerSource_Input1;
  return sensorExport(sensor, "ZQ_API_GetDataTriggerExternalTriggerSource",
                      &ASensor::getDataTriggerExternalTriggerSource, *source);
}

// Divider and delay are both ints, so a swap would compile. Divider comes first here and in the
// matching getter, and a divider of 0 is not refused at this level.
int ZQ_API_SetDataTriggerExternalTriggerParameters(ZQSensor* sensor, int divider, int delay,
                                                   TriggerEdgeMode edge) {
  return sensorExport(sensor, "ZQ_API_SetDataTriggerExternalTriggerParameters",
                      &ASensor::setDataTriggerExternalTriggerParameters, divider, delay, edge);
}

// The divider is preset to 1 where most numbers in these exports start at 0. A call that fails
// before writing leaves 1, 0 and FallingEdge, so a host that divides by the first value still has
// a usable number.
int ZQ_API_GetDataTriggerExternalTriggerParameters(ZQSensor* sensor, int* divider, int* delay,
                                                   TriggerEdgeMode* edge) {
  // Must precede the presets: with a null delay, for instance, the divider is not set to 1 and the
  // host's variables stay as they were.
  if (divider == nullptr || delay == nullptr || edge == nullptr) return ApiErrorCode_NullPointer;
  *divider = 1;
  *delay = 0;
  *edge = TriggerEdgeMode_FallingEdge;
  return sensorExport(sensor, "ZQ_API_GetDataTriggerExternalTriggerParameters",
                      &ASensor::getDataTriggerExternalTriggerParameters, *divider, *delay, *edge);
}

// Has no setter beside it; the rate is read from the sensor. A rate of 0 may be the preset, so
// check the result before concluding that no triggers arrive.
int ZQ_API_GetExternalTriggerRate(ZQSensor* sensor, int* rate) {
  if (rate == nullptr) return ApiErrorCode_NullPointer;
  *rate = 0;
  return sensorExport(sensor, "ZQ_API_GetExternalTriggerRate", &ASensor::getExternalTriggerRate,
                      *rate);
}

// Passes a level for one output. ZQ_API_SetOutputSignal instead ties an output to an internal
// signal; this call neither reads nor checks such a setting here.
int ZQ_API_SetDigitalOutput(ZQSensor* sensor, DigitalOutput output, bool high) {
  return sensorExport(sensor, "ZQ_API_SetDigitalOutput", &ASensor::setDigitalOutput, output, high);
}

// The length goes along with each kind of signal, and zero, negative or not-a-number values are
// not filtered out here.
int ZQ_API_SetOutputSignal(ZQSensor* sensor, DigitalOutput output, InternalSignal signal,
                           float length) {
  return sensorExport(sensor, "ZQ_API_SetOutputSignal", &ASensor::setOutputSignal, output, signal,
                      length);
}

// The output is an input despite its name: it selects what to read. The answers are the signal and
// its length. StaticLow with 0.0 is what remains when the call fails before writing, and it can
// also be a real setting.
int ZQ_API_GetOutputSignal(ZQSensor* sensor, DigitalOutput output, InternalSignal* signal,
                           float* length) {
  if (signal == nullptr || length == nullptr) return ApiErrorCode_NullPointer;
  *signal = StaticLow;
  *length = 0.0f;
  return sensorExport(sensor, "ZQ_API_GetOutputSignal", &ASensor::getOutputSignal, output, *signal,
                      *length);
}

}  // extern "C"
