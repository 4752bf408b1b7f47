/*
 * Turns each overridden setter into a line of text and a return code, so a test can compare the
 * calls a parameter set makes, and their order, with a list of strings. One macro forms the body
 * of the overrides: it formats the arguments, appends the text to mCalls and then compares the
 * operation's name with mFailingOperation to choose the answer. A failing call is therefore
 * recorded too, and what the caller does after it can be seen from the entries that follow.
 */
#pragma once
// A sensor that records every operation a parameter set applies, as one text per call
// ("setLaserPower(1)"), and answers one chosen operation with a chosen code. Not thread-safe.

#include <cstdio>
#include <string>
#include <vector>

#include "api_manager/sensor/zq_sensor.h"

namespace zq::test {

class CRecordingSensor : public ASensor {
 public:
  // In call order, across operations; it grows until clear() is called.
  std::vector<std::string> mCalls;
  // The bare operation name without arguments, such as "setGain". The failure applies to each call
  // of that operation, whatever its arguments.
  std::string mFailingOperation;
  EApiErrorCode mFailure = ApiErrorCode_NotSuccessful;
  // Switching this off stops only the texts; mFailingOperation still decides the answer.
  bool mRecording = true;

  // Empties the record but leaves the chosen failure and mRecording as they are.
  void clear() { mCalls.clear(); }

// Returns from the method that uses it, so it has to be the last statement there. The format must
// be a string literal, because it is joined with the brackets at compile time, and at least one
// argument is needed after it. Texts longer than 159 characters are cut, which also loses the
// closing bracket.
#define ZQ_RECORD_(name, format, ...)                                         \
  do {                                                                        \
    if (mRecording) {                                                         \
      char text[160];                                                         \
      std::snprintf(text, sizeof(text), "%s(" format ")", name, __VA_ARGS__); \
      mCalls.emplace_back(text);                                              \
    }                                                                         \
    return mFailingOperation == name ? mFailure : ApiErrorCode_Success;       \
  } while (0)

  EApiErrorCode setHorizontalBinning(BinningMode mode) override {
    // Enum values are recorded as their numbers, so expected texts contain numbers and not
    // enumerator names.
    ZQ_RECORD_("setHorizontalBinning", "%d", mode);
  }
  EApiErrorCode setVerticalBinning(BinningMode mode) override {
    ZQ_RECORD_("setVerticalBinning", "%d", mode);
  }
  EApiErrorCode setAcquisitionMode(AcquisitionMode mode) override {
    ZQ_RECORD_("setAcquisitionMode", "%d", mode);
  }
  EApiErrorCode setAcquisitionImageTypeFlags(unsigned int flags) override {
    // Flags appear as one decimal number: bits 0 and 2 together give 5.
    ZQ_RECORD_("setAcquisitionImageTypeFlags", "%u", flags);
  }
  EApiErrorCode setMetaDataLevel(ZQ_MetaDataLevel level) override {
    ZQ_RECORD_("setMetaDataLevel", "%d", level);
  }
  EApiErrorCode setMetaDataExportEnabled(bool enabled) override {
    // A bool is promoted to int in the variadic call and reads 1 or 0.
    ZQ_RECORD_("setMetaDataExportEnabled", "%d", enabled);
  }
  EApiErrorCode setNumberOfProfilesToCapture(unsigned int number) override {
    ZQ_RECORD_("setNumberOfProfilesToCapture", "%u", number);
  }
  EApiErrorCode setPacketSize(unsigned int size) override {
    ZQ_RECORD_("setPacketSize", "%u", size);
  }
  EApiErrorCode setPacketTimeOut(unsigned int milliseconds) override {
    ZQ_RECORD_("setPacketTimeOut", "%u", milliseconds);
  }
  EApiErrorCode set3DLaserLineBrightnessThreshold(int index, int threshold) override {
    // Arguments are separated by a comma without a space, which expected texts must match exactly:
    // index 0 and threshold 50 give "0,50".
    ZQ_RECORD_("set3DLaserLineBrightnessThreshold", "%d,%d", index, threshold);
  }
  EApiErrorCode setTransportResolution(float resolution) override {
    // %g keeps six significant digits and drops trailing zeros, so 0.50 reads "0.5", and values
    // that differ only beyond the sixth digit give the same text.
    ZQ_RECORD_("setTransportResolution", "%g", resolution);
  }
  EApiErrorCode setCalibrationDataXEnhancement(bool on) override {
    ZQ_RECORD_("setCalibrationDataXEnhancement", "%d", on);
  }
  EApiErrorCode setMultiExposureMergeModeOptimalValue(
      MultiExposureMergeModeOptimalValueType criterion, unsigned int value) override {
    ZQ_RECORD_("setMultiExposureMergeModeOptimalValue", "%d,%u", criterion, value);
  }
  EApiErrorCode setMultiExposureMode(MultipleExposureMergeModeType mode) override {
    ZQ_RECORD_("setMultiExposureMode", "%d", mode);
  }
  EApiErrorCode setGain(bool enabled, int gain) override {
    ZQ_RECORD_("setGain", "%d,%d", enabled, gain);
  }
  EApiErrorCode setExposureDuration(int index, double time) override {
    // %g changes to exponent form for small values: a time of 0.00001 at index 0 is recorded as
    // "setExposureDuration(0,1e-05)".
    ZQ_RECORD_("setExposureDuration", "%d,%g", index, time);
  }
  EApiErrorCode setNumberOfExposureTimes(int number) override {
    ZQ_RECORD_("setNumberOfExposureTimes", "%d", number);
  }
  EApiErrorCode setLaserPower(bool on) override { ZQ_RECORD_("setLaserPower", "%d", on); }
  EApiErrorCode setLaserBrightness(int brightness) override {
    ZQ_RECORD_("setLaserBrightness", "%d", brightness);
  }
  EApiErrorCode setLaserMode(LaserMode mode) override { ZQ_RECORD_("setLaserMode", "%d", mode); }
  EApiErrorCode setReadyForAcquisitionStatus(int channel, bool on) override {
    ZQ_RECORD_("setReadyForAcquisitionStatus", "%d,%d", channel, on);
  }
  EApiErrorCode setStartTrigger(StartTriggerSource source, bool enabled,
                                TriggerEdgeMode edge) override {
    ZQ_RECORD_("setStartTrigger", "%d,%d,%d", source, enabled, edge);
  }
  EApiErrorCode setDataTriggerInternalFrequency(int frequency) override {
    ZQ_RECORD_("setDataTriggerInternalFrequency", "%d", frequency);
  }
  EApiErrorCode setDataTriggerExternalTriggerSource(DataTriggerSource source) override {
    ZQ_RECORD_("setDataTriggerExternalTriggerSource", "%d", source);
  }
  EApiErrorCode setDataTriggerExternalTriggerParameters(int divider, int delay,
                                                        TriggerEdgeMode edge) override {
    ZQ_RECORD_("setDataTriggerExternalTriggerParameters", "%d,%d,%d", divider, delay, edge);
  }
  EApiErrorCode setDataTriggerMode(DataTriggerMode mode) override {
    ZQ_RECORD_("setDataTriggerMode", "%d", mode);
  }
  EApiErrorCode setOutputSignal(DigitalOutput channel, InternalSignal signal,
                                float length) override {
    ZQ_RECORD_("setOutputSignal", "%d,%d,%g", channel, signal, length);
  }
  EApiErrorCode setPrecidoMode(int mode) override { ZQ_RECORD_("setPrecidoMode", "%d", mode); }
  EApiErrorCode setFluxino(bool enable) override { ZQ_RECORD_("setFluxino", "%d", enable); }
  EApiErrorCode setFluxinoConfiguration(const char* file) override {
    // The path is recorded as passed and the file is not opened. The name and bracket take 24
    // characters, so a path of up to 134 characters still fits with its closing bracket.
    ZQ_RECORD_("setFluxinoConfiguration", "%s", file);
  }
  EApiErrorCode enableClarivo(bool enable) override { ZQ_RECORD_("enableClarivo", "%d", enable); }
  EApiErrorCode setClarivoPreset(const char* file) override {
    ZQ_RECORD_("setClarivoPreset", "%s", file);
  }
  EApiErrorCode setClarivo3DDataGenerationMode(DataGeneration3DModeType mode) override {
    ZQ_RECORD_("setClarivo3DDataGenerationMode", "%d", mode);
  }
  EApiErrorCode setClarivoAlgorithm(ClarivoAlgorithmType algorithm) override {
    ZQ_RECORD_("setClarivoAlgorithm", "%d", algorithm);
  }
  EApiErrorCode setPrefilterLaserLineThickness(unsigned short min, unsigned short max) override {
    // Both values are promoted to int by the call; they cannot be negative, so %u prints them
    // unchanged.
    ZQ_RECORD_("setPrefilterLaserLineThickness", "%u,%u", min, max);
  }
  EApiErrorCode setReflectionFilter(bool enabled, int algorithm, int preset) override {
    ZQ_RECORD_("setReflectionFilter", "%d,%d,%d", enabled, algorithm, preset);
  }
  EApiErrorCode setZmapResolution(float lateral, float vertical) override {
    // Each float becomes a double, but six digits hide the rounding: 0.02f reads "0.02".
    ZQ_RECORD_("setZmapResolution", "%g,%g", lateral, vertical);
  }
  EApiErrorCode setTiltCorrectionPitch(float degrees) override {
    ZQ_RECORD_("setTiltCorrectionPitch", "%g", degrees);
  }
  EApiErrorCode setTiltCorrectionYaw(float degrees) override {
    ZQ_RECORD_("setTiltCorrectionYaw", "%g", degrees);
  }
  EApiErrorCode setRegion(unsigned int index, int x, int width, int y, int height) override {
    // The order is that of the parameters, each offset followed by its size: x 16, width 640, y 8
    // and height 480 of region 0 read "0,16,640,8,480".
    ZQ_RECORD_("setRegion", "%u,%d,%d,%d,%d", index, x, width, y, height);
  }
  EApiErrorCode enableRegion(unsigned int index, bool enable) override {
    // Recorded apart from setRegion, so a test can tell whether a region was switched on before or
    // after it was set.
    ZQ_RECORD_("enableRegion", "%u,%d", index, enable);
  }

#undef ZQ_RECORD_
};

}  // namespace zq::test
