/*
 * Takes the place of the sensor library's C interface in tests, so that the models run without a
 * device. An export turns its plain arguments into one text, appends it to the call list in the
 * shared state and answers the status scripted under its own name. Getters also copy scripted
 * numbers or texts to the caller's outputs. A test resets the state first, lets the model register
 * its callbacks, scripts what it needs, runs the model and then takes the recorded calls. The name
 * string passed to the helpers is the key for scripting, so it must equal the export's name
 * exactly.
 */
#include "zq_api_stub.h"

#include <cstring>
#include <sstream>
#include <type_traits>

#include "zq_api.h"

namespace zq_stub {

// One instance, built at the first use and shared by the exports and the tests. Tests script it by
// writing to the maps through the returned reference.
SState& state() {
  static SState sState;
  return sState;
}

// Drops the registered callbacks along with the calls and scripts, so it has to run before the
// model initialises the API; afterwards the callbacks would be null again.
void reset() { state() = SState(); }

// Empties the whole list, including the calls that do not match. After a GetGain and a SetGain
// call, the default prefix returns the SetGain entry, and the GetGain entry is gone as well.
std::vector<std::string> takeCalls(const std::string& aPrefix) {
  std::vector<std::string> taken;
  for (const std::string& call : state().mCalls) {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (call.rfind(aPrefix, 0) == 0) taken.push_back(call);
  }
  state().mCalls.clear();
  return taken;
}

}  // namespace zq_stub

namespace {

// Writes one argument in the form the tests compare with. The branch is chosen at compile time, so
// each type needs to compile only in its own branch.
template <typename T>
void print(std::ostringstream& aOut, const T& aValue) {
  if constexpr (std::is_same_v<T, bool>) {
    aOut << (aValue ? "true" : "false");
  } else if constexpr (std::is_enum_v<T>) {
    // Enums are recorded as their number, so a test expects the value and not the enumerator's
    // name.
    aOut << static_cast<long long>(aValue);
  } else if constexpr (std::is_pointer_v<T>) {
    // A pointer is read as zero-terminated text, whatever its element type. Only pass pointers to
    // such text here, not output or image pointers.
    aOut << (aValue != nullptr ? reinterpret_cast<const char*>(aValue) : "null");
  } else {
    // Floating-point values get the stream's default six significant digits: 0.05f becomes "0.05",
    // 1234.5678 becomes "1234.57".
    aOut << aValue;
  }
}

// Uses find instead of the index operator, so asking for an unscripted export adds no entry to the
// map.
int statusOf(const std::string& aName) {
  const auto found = zq_stub::state().mStatus.find(aName);
  return found == zq_stub::state().mStatus.end() ? 0 : found->second;
}

// Records the call even when its scripted status is a failure, so tests can see attempts too. The
// arguments are written from left to right, and the separator is empty only before the first: 0,
// 640, 8, 200 for ZQ_API_SetROI become "ZQ_API_SetROI(0, 640, 8, 200)".
template <typename... A>
int call(const char* aName, const A&... aArgs) {
  std::ostringstream text;
  text << aName << "(";
  const char* separator = "";
  ((text << separator, print(text, aArgs), separator = ", "), ...);
  (void)separator;  // a call without arguments
  text << ")";
  zq_stub::state().mCalls.push_back(text.str());
  return statusOf(aName);
}

// Converts a scripted double to the type of the output. Any nonzero value is true for a bool;
// integers and enums lose the fraction, so 2.9 becomes 2.
template <typename T>
void fill(T* aOut, double aValue) {
  if constexpr (std::is_same_v<T, bool>) {
    *aOut = aValue != 0.0;
  } else if constexpr (std::is_floating_point_v<T>) {
    *aOut = static_cast<T>(aValue);
  } else {
    *aOut = static_cast<T>(static_cast<long long>(aValue));
  }
}

// A getter: records its name (and the leading plain arguments), copies the scripted outputs on
// success.
template <typename... O>
int get(const char* aName, O*... aOutputs) {
  // Only the name is passed on, so the entry reads "ZQ_API_GetGain()". Exports with input
  // arguments replace this entry afterwards.
  const int status = call(aName);
  // A negative status leaves the caller's variables as they were; zero and positive ones go on to
  // fill them.
  if (status < 0 && std::string(aName) != "ZQ_API_GetClarivoPreset") return status;
  // The index operator adds an empty list for an unscripted getter, which then fills its outputs
  // with 0.
  const std::vector<double>& values = zq_stub::state().mOutputs[aName];
  // Counts through the outputs in parameter order. With {1, 3} scripted, ZQ_API_GetGain gives true
  // and 3; with {1} the second output is 0, and surplus values are ignored.
  std::size_t i = 0;
  ((fill(aOutputs, i < values.size() ? values[i] : 0.0), ++i), ...);
  return status;
}

// An identity getter: copies its scripted text.
int text(const char* aName, char* aOut) {
  const auto& texts = zq_stub::state().mTexts;
  const auto found = texts.find(aName);
  // Copies whatever the scripted status is, unlike get, which leaves its outputs alone on a
  // negative one.
  std::strcpy(aOut, found == texts.end() ? "" : found->second.c_str());
  return call(aName);
}

}  // namespace

extern "C" {

// The library's life cycle and callbacks, which the API wrapper among the model sources calls.
int ZQ_API_Initalize(StatusMessageCallback callback) {
  // Kept even when a failing status is scripted, so a test can still call it.
  zq_stub::state().mStatusCallback = callback;
  return call("ZQ_API_Initalize");
}
int ZQ_API_Exit(void) { return call("ZQ_API_Exit"); }
int ZQ_API_GetAPIVersion(const char** version) {
  *version = "6.0.13.15";
  return call("ZQ_API_GetAPIVersion");
}
// This callback is not kept, so a test cannot deliver live images through the state.
int ZQ_API_RegisterLiveImageCB(LiveImageCallback) { return call("ZQ_API_RegisterLiveImageCB"); }
int ZQ_API_RegisterPilImageCB(PilImageCallback callback) {
  zq_stub::state().mPilCallback = callback;
  return call("ZQ_API_RegisterPilImageCB");
}
int ZQ_API_RegisterPointCloudCB(PointCloudCallback) { return call("ZQ_API_RegisterPointCloudCB"); }
int ZQ_API_RegisterZilImageCB(ZilImageCallback) { return call("ZQ_API_RegisterZilImageCB"); }
// Neither the callback nor its context pointer is kept; only the registration itself is recorded.
int ZQ_API_Discovery_SetCallback(DiscoveryCallback, void*) {
  return call("ZQ_API_Discovery_SetCallback");
}

// Reads the slot index from the record, so the sensor must not be null here. The recorded index
// shows which slot the wrapper gave out.
int ZQ_API_ConnectSensor(ZQSensor* s, int t) { return call("ZQ_API_ConnectSensor", s->index, t); }
int ZQ_API_DisconnectSensor(ZQSensor*) { return call("ZQ_API_DisconnectSensor"); }
// The model name can be scripted under the export's name, while the part number is the same for
// every sensor. Both are written whatever the status is.
int ZQ_API_GetSensorModelName(ZQSensor*, char* model, char* part) {
  const auto& texts = zq_stub::state().mTexts;
  const auto found = texts.find("ZQ_API_GetSensorModelName");
  std::strcpy(model, found == texts.end() ? "ORVO 340.020" : found->second.c_str());
  std::strcpy(part, "4711");
  return call("ZQ_API_GetSensorModelName");
}
// Leaves the name buffer as the caller passed it.
int ZQ_API_GetSensorName(ZQSensor*, char*) { return call("ZQ_API_GetSensorName"); }
int ZQ_API_GetSensorMacAddress(ZQSensor*, char* t) { return text("ZQ_API_GetSensorMacAddress", t); }
int ZQ_API_GetSensorSerialNumber(ZQSensor*, char* t) {
  return text("ZQ_API_GetSensorSerialNumber", t);
}
int ZQ_API_GetSensorFirmwareVersion(ZQSensor*, char* t) {
  return text("ZQ_API_GetSensorFirmwareVersion", t);
}
int ZQ_API_IsCalibrationDataAvailableOnSensor(ZQSensor*, bool* on) {
  return get("ZQ_API_IsCalibrationDataAvailableOnSensor", on);
}
int ZQ_API_LoadCalibrationDataFromSensor(ZQSensor*) {
  return call("ZQ_API_LoadCalibrationDataFromSensor");
}
int ZQ_API_LoadCalibrationDataFromFile(ZQSensor*, char* p) {
  return call("ZQ_API_LoadCalibrationDataFromFile", p);
}
int ZQ_API_SaveParameterSet(ZQSensor*, const char* p) { return call("ZQ_API_SaveParameterSet", p); }
int ZQ_API_GetImageAcquisitionType(ZQSensor*, ImageAquisitionType* t) {
  return get("ZQ_API_GetImageAcquisitionType", t);
}
int ZQ_API_GetNumberOfProfilesToCapture(ZQSensor*, unsigned* n) {
  return get("ZQ_API_GetNumberOfProfilesToCapture", n);
}
int ZQ_API_GetScanRate(ZQSensor*, int* r, int* f) { return get("ZQ_API_GetScanRate", r, f); }
int ZQ_API_GetMaximumScanRate(ZQSensor*, int* r) { return get("ZQ_API_GetMaximumScanRate", r); }
int ZQ_API_GetTransmissionRate(ZQSensor*, int* r) { return get("ZQ_API_GetTransmissionRate", r); }
// Records the window and image sizes only; the output image is not written, so a test cannot check
// filtered pixels.
int ZQ_API_MeanFilter(unsigned ww, unsigned wh, int z, unsigned w, unsigned h,
                      const unsigned short*, unsigned short*) {
  return call("ZQ_API_MeanFilter", ww, wh, z, w, h);
}
int ZQ_API_MedianFilter(unsigned ww, unsigned wh, int z, unsigned w, unsigned h,
                        const unsigned short*, unsigned short*) {
  return call("ZQ_API_MedianFilter", ww, wh, z, w, h);
}
int ZQ_API_UpdateSensorFirmware(ZQSensor*, const char* p) {
  return call("ZQ_API_UpdateSensorFirmware", p);
}
int ZQ_API_StartAcquisition(ZQSensor*) { return call("ZQ_API_StartAcquisition"); }
int ZQ_API_StopAcquisition(ZQSensor*) { return call("ZQ_API_StopAcquisition"); }
int ZQ_API_SetAcquisitionMode(ZQSensor*, AcquisitionMode m) {
  return call("ZQ_API_SetAcquisitionMode", m);
}
int ZQ_API_SetNumberOfProfilesToCapture(ZQSensor*, unsigned n) {
  return call("ZQ_API_SetNumberOfProfilesToCapture", n);
}
int ZQ_API_SetImageAcquisitionType(ZQSensor*, ImageAquisitionType t) {
  return call("ZQ_API_SetImageAcquisitionType", t);
}
int ZQ_API_SetMetaDataExportEnabled(ZQSensor*, bool e) {
  return call("ZQ_API_SetMetaDataExportEnabled", e);
}
// The default prefix of takeCalls, "ZQ_API_Set", matches neither this name nor
// ZQ_API_SendParameterSetToSensor. A test of the load and send order has to take with a shorter
// prefix.
int ZQ_API_LoadParameterSetFromFile(ZQSensor*, const char* p) {
  return call("ZQ_API_LoadParameterSetFromFile", p);
}
int ZQ_API_SendParameterSetToSensor(ZQSensor*) { return call("ZQ_API_SendParameterSetToSensor"); }
int ZQ_API_ChangeSensorIpAddress(ZQSensor*, unsigned char* a, unsigned short p) {
  return call("ZQ_API_ChangeSensorIpAddress", a, p);
}

int ZQ_API_GetExposureDurationRange(ZQSensor*, double* a, double* b) {
  return get("ZQ_API_GetExposureDurationRange", a, b);
}
int ZQ_API_GetSensorMaxDimensions(ZQSensor*, int* w, int* h) {
  return get("ZQ_API_GetSensorMaxDimensions", w, h);
}
int ZQ_API_GetSensorGranularity(ZQSensor*, int* x, int* y) {
  return get("ZQ_API_GetSensorGranularity", x, y);
}
int ZQ_API_GetMeasurementRange(ZQSensor*, int* a, int* b) {
  return get("ZQ_API_GetMeasurementRange", a, b);
}
int ZQ_API_GetSensorOrigin(ZQSensor*, int* x, int* y) {
  return get("ZQ_API_GetSensorOrigin", x, y);
}
int ZQ_API_IsCalibrationDataXEnhancementAvailable(ZQSensor*, bool* a) {
  return get("ZQ_API_IsCalibrationDataXEnhancementAvailable", a);
}

// Setting does not change what the matching getter answers; that comes from mOutputs.
// ZQ_API_SetROI is the exception.
int ZQ_API_SetNumberOfExposureTimes(ZQSensor*, int n) {
  return call("ZQ_API_SetNumberOfExposureTimes", n);
}
int ZQ_API_GetNumberOfExposureTimes(ZQSensor*, int* n) {
  return get("ZQ_API_GetNumberOfExposureTimes", n);
}
int ZQ_API_SetExposureDuration(ZQSensor*, int i, double t) {
  return call("ZQ_API_SetExposureDuration", i, t);
}
int ZQ_API_GetExposureDuration(ZQSensor*, int i, double* t) {
  const int status = get("ZQ_API_GetExposureDuration", t);
  // get has just appended an entry without the index, even on failure, so the last entry is the
  // one to replace. The scripted duration is the same for every index.
  zq_stub::state().mCalls.back() = "ZQ_API_GetExposureDuration(" + std::to_string(i) + ")";
  return status;
}
int ZQ_API_SetExposureTime(ZQSensor*, int i, int t) { return call("ZQ_API_SetExposureTime", i, t); }
int ZQ_API_SetMultiExposureMode(ZQSensor*, MultipleExposureMergeModeType m) {
  return call("ZQ_API_SetMultiExposureMode", m);
}
int ZQ_API_GetMultiExposureMode(ZQSensor*, MultipleExposureMergeModeType* m) {
  return get("ZQ_API_GetMultiExposureMode", m);
}
int ZQ_API_SetMultiExposureMergeModeOptimalValue(ZQSensor*,
                                                 MultiExposureMergeModeOptimalValueType t,
                                                 unsigned v) {
  return call("ZQ_API_SetMultiExposureMergeModeOptimalValue", t, v);
}
int ZQ_API_GetMultiExposureMergeModeOptimalValue(ZQSensor*,
                                                 MultiExposureMergeModeOptimalValueType* t,
                                                 unsigned* v) {
  return get("ZQ_API_GetMultiExposureMergeModeOptimalValue", t, v);
}
int ZQ_API_SetGain(ZQSensor*, bool e, int g) { return call("ZQ_API_SetGain", e, g); }
int ZQ_API_GetGain(ZQSensor*, bool* e, int* g) { return get("ZQ_API_GetGain", e, g); }
int ZQ_API_SetReflectionFilter(ZQSensor*, bool e, int a, int p) {
  return call("ZQ_API_SetReflectionFilter", e, a, p);
}
int ZQ_API_GetReflectionFilter(ZQSensor*, bool* e, int* a, int* p) {
  return get("ZQ_API_GetReflectionFilter", e, a, p);
}
// The region set is the region read, as on a sensor.
int ZQ_API_SetROI(ZQSensor*, int x, int w, int y, int h) {
  const int status = call("ZQ_API_SetROI", x, w, y, h);
  // Only a status of exactly 0 takes over the region; with any other one the getter keeps its
  // earlier answer.
  if (status == 0) {
    // The order has to be that of the outputs of ZQ_API_GetROI, which are filled by position: x,
    // width, y, height. This replaces a region the test scripted before.
    zq_stub::state().mOutputs["ZQ_API_GetROI"] = {double(x), double(w), double(y), double(h)};
  }
  return status;
}
int ZQ_API_GetROI(ZQSensor*, int* x, int* w, int* y, int* h) {
  return get("ZQ_API_GetROI", x, w, y, h);
}
int ZQ_API_SetHorizontalBinning(ZQSensor*, BinningMode m) {
  return call("ZQ_API_SetHorizontalBinning", m);
}
int ZQ_API_GetHorizontalBinning(ZQSensor*, BinningMode* m) {
  return get("ZQ_API_GetHorizontalBinning", m);
}
int ZQ_API_SetVerticalBinning(ZQSensor*, BinningMode m) {
  return call("ZQ_API_SetVerticalBinning", m);
}
int ZQ_API_GetVerticalBinning(ZQSensor*, BinningMode* m) {
  return get("ZQ_API_GetVerticalBinning", m);
}
int ZQ_API_SetLaserPower(ZQSensor*, bool on) { return call("ZQ_API_SetLaserPower", on); }
int ZQ_API_GetLaserPower(ZQSensor*, bool* on) { return get("ZQ_API_GetLaserPower", on); }
int ZQ_API_SetLaserMode(ZQSensor*, LaserMode m) { return call("ZQ_API_SetLaserMode", m); }
int ZQ_API_SetLaserBrightness(ZQSensor*, int b) { return call("ZQ_API_SetLaserBrightness", b); }
int ZQ_API_SetZmapResolution(ZQSensor*, float l, float v) {
  return call("ZQ_API_SetZmapResolution", l, v);
}
int ZQ_API_GetZmapResolution(ZQSensor*, float* l, float* v) {
  return get("ZQ_API_GetZmapResolution", l, v);
}
int ZQ_API_GetZmapDimensions(ZQSensor*, int x, int w, float l, float v, unsigned* zw, float* r,
                             float* a, float* b) {
  // Only the four outputs go through get, so a script lists them in the order zw, r, a, b.
  const int status = get("ZQ_API_GetZmapDimensions", zw, r, a, b);
  std::ostringstream text;
  text << "ZQ_API_GetZmapDimensions(" << x << ", " << w << ", " << l << ", " << v << ")";
  // Replaces the bare entry from get with one that shows the inputs, for example
  // "ZQ_API_GetZmapDimensions(0, 640, 0.1, 0.05)".
  zq_stub::state().mCalls.back() = text.str();
  return status;
}
int ZQ_API_SetTransportResolution(ZQSensor*, float r) {
  return call("ZQ_API_SetTransportResolution", r);
}
int ZQ_API_GetTransportResolution(ZQSensor*, float* r) {
  return get("ZQ_API_GetTransportResolution", r);
}
int ZQ_API_SetCalibrationDataXEnhancement(ZQSensor*, bool on) {
  return call("ZQ_API_SetCalibrationDataXEnhancement", on);
}
int ZQ_API_GetCalibrationDataXEnhancement(ZQSensor*, bool* on) {
  return get("ZQ_API_GetCalibrationDataXEnhancement", on);
}
int ZQ_API_SetTiltCorrectionPitch(ZQSensor*, float d) {
  return call("ZQ_API_SetTiltCorrectionPitch", d);
}
int ZQ_API_GetTiltCorrectionPitch(ZQSensor*, float* d) {
  return get("ZQ_API_GetTiltCorrectionPitch", d);
}
int ZQ_API_SetTiltCorrectionYaw(ZQSensor*, float d) {
  return call("ZQ_API_SetTiltCorrectionYaw", d);
}
int ZQ_API_GetTiltCorrectionYaw(ZQSensor*, float* d) {
  return get("ZQ_API_GetTiltCorrectionYaw", d);
}
int ZQ_API_SetPacketSize(ZQSensor*, unsigned s) { return call("ZQ_API_SetPacketSize", s); }
int ZQ_API_GetPacketSize(ZQSensor*, unsigned* s) { return get("ZQ_API_GetPacketSize", s); }
int ZQ_API_SetPacketTimeOut(ZQSensor*, unsigned t) { return call("ZQ_API_SetPacketTimeOut", t); }
int ZQ_API_GetPacketTimeOut(ZQSensor*, unsigned* t) { return get("ZQ_API_GetPacketTimeOut", t); }
int ZQ_API_SetStartTrigger(ZQSensor*, StartTriggerSource s, bool e, TriggerEdgeMode m) {
  return call("ZQ_API_SetStartTrigger", s, e, m);
}
// The script mixes enum numbers and a flag as doubles: {1, 1, 0} gives source 1, enabled and edge
// mode 0.
int ZQ_API_GetStartTrigger(ZQSensor*, StartTriggerSource* s, bool* e, TriggerEdgeMode* m) {
  return get("ZQ_API_GetStartTrigger", s, e, m);
}
int ZQ_API_SetDataTriggerMode(ZQSensor*, DataTriggerMode m) {
  return call("ZQ_API_SetDataTriggerMode", m);
}
int ZQ_API_GetDataTriggerMode(ZQSensor*, DataTriggerMode* m) {
  return get("ZQ_API_GetDataTriggerMode", m);
}
int ZQ_API_SetDataTriggerInternalFrequency(ZQSensor*, int f) {
  return call("ZQ_API_SetDataTriggerInternalFrequency", f);
}
int ZQ_API_GetDataTriggerInternalFrequency(ZQSensor*, int* f) {
  return get("ZQ_API_GetDataTriggerInternalFrequency", f);
}
int ZQ_API_SetDataTriggerExternalTriggerSource(ZQSensor*, DataTriggerSource s) {
  return call("ZQ_API_SetDataTriggerExternalTriggerSource", s);
}
int ZQ_API_GetDataTriggerExternalTriggerSource(ZQSensor*, DataTriggerSource* s) {
  return get("ZQ_API_GetDataTriggerExternalTriggerSource", s);
}
int ZQ_API_SetDataTriggerExternalTriggerParameters(ZQSensor*, int d, int l, TriggerEdgeMode m) {
  return call("ZQ_API_SetDataTriggerExternalTriggerParameters", d, l, m);
}
int ZQ_API_GetDataTriggerExternalTriggerParameters(ZQSensor*, int* d, int* l, TriggerEdgeMode* m) {
  return get("ZQ_API_GetDataTriggerExternalTriggerParameters", d, l, m);
}
int ZQ_API_SetFluxino(ZQSensor*, bool on) { return call("ZQ_API_SetFluxino", on); }
int ZQ_API_SetFluxinoConfiguration(ZQSensor*, const char* p) {
  return call("ZQ_API_SetFluxinoConfiguration", p);
}
int ZQ_API_SetPrecidoMode(ZQSensor*, int m) { return call("ZQ_API_SetPrecidoMode", m); }
int ZQ_API_GetPrecidoMode(ZQSensor*, int* m) { return get("ZQ_API_GetPrecidoMode", m); }
// The name does not start with "ZQ_API_Set", so takeCalls with its default prefix drops this call.
int ZQ_API_EnableClarivo(ZQSensor*, bool on) { return call("ZQ_API_EnableClarivo", on); }
int ZQ_API_IsEnabledClarivo(ZQSensor*, bool* on) { return get("ZQ_API_IsEnabledClarivo", on); }
int ZQ_API_SetClarivoPreset(ZQSensor*, const char* p) { return call("ZQ_API_SetClarivoPreset", p); }
// Answers from mClarivoPreset instead of mOutputs and follows the ask-for-size pattern. Each
// attempt is recorded, so a caller that asks for the size and then fetches the text leaves two
// entries.
int ZQ_API_GetClarivoPreset(ZQSensor*, char* buffer, unsigned* size) {
  const int status = call("ZQ_API_GetClarivoPreset");
  if (status < 0) return status;
  const std::string& text = zq_stub::state().mClarivoPreset;
  // The size counts the terminating zero. A preset of 5 characters needs 6: with 5 the caller gets
  // 6 back and must call again, and the buffer is not touched before that.
  if (*size < text.size() + 1) {
    *size = static_cast<unsigned>(text.size() + 1);
    // Takes precedence over a scripted status that is not negative.
    return ApiErrorCode_BufferTooSmall;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return status;
}
int ZQ_API_SetClarivo3DDataGenerationMode(ZQSensor*, DataGeneration3DModeType m) {
  return call("ZQ_API_SetClarivo3DDataGenerationMode", m);
}
int ZQ_API_GetClarivo3DDataGenerationMode(ZQSensor*, DataGeneration3DModeType* m) {
  return get("ZQ_API_GetClarivo3DDataGenerationMode", m);
}
int ZQ_API_SetClarivoAlgorithm(ZQSensor*, ClarivoAlgorithmType a) {
  return call("ZQ_API_SetClarivoAlgorithm", a);
}
int ZQ_API_GetClarivoAlgorithm(ZQSensor*, ClarivoAlgorithmType* a) {
  return get("ZQ_API_GetClarivoAlgorithm", a);
}

}  // extern "C"
