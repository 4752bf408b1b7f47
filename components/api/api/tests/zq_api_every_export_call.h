/*
 * Builds a table that pairs the name of an export with a closure calling it, so a test can walk
 * the whole C interface, or pick entries by name, through one signature. The caller fills a
 * scratch object with the sensor, paths and callbacks, asks for the table, and passes that same
 * scratch to the entries it runs; nothing is called while the table is being built. Values read
 * through a getter live in locals of the closure and are dropped, so only the int answer comes
 * back. Entries do share the scratch buffers, so two threads running entries at once each need
 * their own scratch. The order of the table carries meaning, because some entries work on what the
 * ones before them left in the buffers or in the library.
 */
#pragma once
// Every export of the C interface as one call a host would make on a connected sensor: setters
// write back what their getter read (the configuration stays as it was, while every setter, the
// restarting ones too, runs its path), paths name files of the test's making or none, buffers
// are the scratch's. Used from inside the library's callbacks; any thread.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zq_api.h"

namespace zq_test {

// What the calls read and write besides the sensor.
struct SExportScratch {
  // Values in one row of the test images. The same constant sizes the arrays below and is passed
  // as the width or end column in the calls, so buffer and argument change together; a literal 16
  // at a call site would break that link. As a static constexpr member it can be named as
  // S::sWidth inside the closures, which capture nothing. The z-map entry uses it a second way,
  // announcing an output width of 16 * 4 = 64.
  static constexpr unsigned sWidth = 16;
  // Rows in the test images. With 16 values a row, an input image holds 16 * 4 = 64 values and an
  // output image 16 * 4 * 4 = 256. The filter entries pass 3 and 3 as their first two arguments,
  // so take care when lowering this: four rows leave the image larger than those values in both
  // directions. The factor 4 in the output arrays is a separate literal that widens the row and
  // does not follow this constant.
  static constexpr unsigned sRows = 4;
  // The handle passed to the entries that work on a device; set it before running any of them,
  // since it starts out null. The scratch does not own it: there is no destructor here, and the
  // caller must keep the sensor alive for as long as entries run. The connect and disconnect
  // entries stand fifth and sixth in the table, so in a run in table order the later entries use
  // this same handle in whatever state those two leave it.
  ZQSensor* mSensor = nullptr;
  // A parameter set the test saved before (loading it restarts a running acquisition), a path
  // to write one to, a path that names nothing.
  std::string mSetPath;
  // Passed only to the ZQ_API_SaveParameterSet entry. Keep it different from mSetPath: the save
  // entry comes directly before the load entry, so with one path for both, the save would target
  // the prepared set and the load would no longer read what the test stored there. The closure
  // passes c_str() of this string, so the text must stay unchanged while the call runs. Left
  // unset, it reaches the export as an empty string rather than as null.
  std::string mSavePath;
  // Shared by five entries: the Fluxino configuration, the Clarivo archive, the Clarivo preset,
  // the calibration file and the firmware update. The name must really lead nowhere on the machine
  // running the test. If a file did exist there, the firmware entry would hand it to
  // ZQ_API_UpdateSensorFirmware and the calibration entry would offer it as calibration data, so
  // choose a path that no other test creates. A negative answer from these entries is therefore no
  // sign by itself that something broke.
  std::string mMissingPath;
  // Passed to ZQ_API_Initalize, the first entry of the table. Set it to the status callback the
  // host already uses, because the entry hands over whatever is stored here, and a field left at
  // its default sends null instead. The entry passes no context pointer with it, so a callback
  // that needs test state has to reach it some other way, for instance through a static.
  StatusMessageCallback mStatus = nullptr;
  // Passed to ZQ_API_RegisterLiveImageCB. That call names no sensor, so the registration is not
  // tied to mSensor by anything passed here. When the entries run from inside a live image
  // callback, put that same callback here, so that the entry registers again what is already in
  // use rather than passing null in the middle of a run.
  LiveImageCallback mLive = nullptr;
  // Passed to ZQ_API_RegisterPilImageCB, on the same terms as mLive: the function pointer goes
  // over alone, without sensor or context. If a test counts the images arriving at this callback
  // after a pass over the table, the field must hold the counting function, since the pass
  // registers whatever it finds here.
  PilImageCallback mPil = nullptr;
  // Passed to ZQ_API_RegisterPointCloudCB. It is independent of mPoints: the point cloud entries
  // further down fill that buffer directly through their own calls and do not go through this
  // callback. Leaving the field null while setting the other callbacks makes this one registration
  // pass null, so fill the callback fields as a set.
  PointCloudCallback mCloud = nullptr;
  // Passed to ZQ_API_RegisterZilImageCB, the last of the four image and point registrations, which
  // follow one another in the table. A pass over the table therefore renews all four one after the
  // other, and a test that runs from one of these callbacks should have all four fields filled
  // before it starts.
  ZilImageCallback mZil = nullptr;
  // Passed to ZQ_API_Discovery_SetCallback with a null second argument, so a callback that relies
  // on a context there must cope with null after this entry has run. The next entry narrows the
  // discovery ports to a single one, 3956, without reading what was set before, and the entries
  // after it fetch detected sensor lists. A host that searches on other ports has to set them
  // again after the pass.
  DiscoveryCallback mDiscovery = nullptr;
  // Passed to ZQ_API_StartTemperatureDataLogging together with the value 100 and a null last
  // argument. The stop entry stands directly before the start entry; the other way round, a pass
  // would end with logging stopped, and a test running from the temperature callback would get no
  // further calls. For the same reason this field must hold the callback in use: left null, the
  // restart would hand over null in its place.
  TemperatureDataCallback mTemperature = nullptr;
  // The input for the point cloud, z-map, mean, median and outlier entries, 64 values that start
  // as zero; fill it beforehand if a test needs real data. The single profile entry announces
  // columns 0 to 16 and so covers one row, while the multiple profile entry adds four rows and
  // covers the whole array. The z-map entry passes it three times, once for each input image;
  // sharing one array there keeps the scratch small, as the outputs go to other arrays.
  unsigned short mImage[sWidth * sRows] = {};
  // Receives the z-map first and the filter results later. The z-map entry announces a row width
  // of 64, and 64 * 4 rows = 256 values is exactly the size of this array, so raising that
  // announced width without enlarging the array would let the library write past its end. The
  // mean, median and outlier entries use only the first 16 * 4 = 64 values. The smoothing entry
  // takes a single buffer and gets this one, so in table order it works on what the outlier filter
  // left and mImage stays out of it.
  unsigned short mOutput[sWidth * sRows * 4] = {};
  // The second output of ZQ_API_CreateZMap, passed directly after mOutput. It is sized for the
  // same announced width, 64 values in each of 4 rows, because one width argument covers all three
  // outputs. It has an array of its own so that the outputs cannot overwrite one another within
  // the call. No other entry uses it.
  unsigned short mIntensity[sWidth * sRows * 4] = {};
  // The third output of ZQ_API_CreateZMap and the last argument of that call. Its size has to
  // follow the other two outputs: with zmapWidth at 64 and 4 rows it needs 256 values, and
  // shrinking it alone would leave one buffer shorter than the width the call was told. Like
  // mIntensity, it still holds the z-map result after a whole pass, whereas mOutput is handed to
  // the filters afterwards.
  unsigned short mThickness[sWidth * sRows * 4] = {};
  // One point for each input value, 16 * 4 = 64. The single profile entry is given one row of 16
  // values and the multiple profile entry all 64. The two transport resolution entries come after
  // them on purpose, as they take this array as the data to work on: the first is told 16 by 4,
  // the second only the total of 64, with an offset of 0.5 and no sensor. Run on their own, they
  // would find zeros here.
  ZQ_3DPOINT mPoints[sWidth * sRows] = {};
  // The largest text an export writes is the firmware version's 4096 bytes.
  char mText[8192] = {};
  // A second text, needed because ZQ_API_GetSensorModelName takes two destinations in one call and
  // is told the size of neither. The calibration file entry also borrows it to hand its path over
  // in a writable buffer. That copy takes at most 8191 characters, so a path of 9000 would be cut,
  // and the last byte is left alone, zero since initialisation, to end the text. strncpy fills the
  // rest of the copied range with zeros, so nothing of an earlier model name remains behind a
  // shorter path.
  char mOtherText[8192] = {};
};

// One row of the table. ZQ_CALL fills it by position, name first and closure second, so swapping
// the members or putting a new one between them breaks the macro. The closures capture nothing,
// which makes rows cheap to copy and leaves them without state between calls: whatever carries
// over from one call to the next sits in the scratch or in the library. Since the closures take
// the scratch by reference, it must outlive the call but not the table.
struct SExportCall {
  // The export's name exactly as spelled in the table, made by the preprocessor from the same
  // token that heads the row. It points to a string literal, so it stays valid after the table is
  // gone and must not be freed. Use it to report which call failed or to leave one out, and
  // compare it by content with strcmp, as equal literals need not share an address. For a caller
  // inside a callback, "ZQ_API_Exit" is the obvious one to treat apart.
  const char* mName;
  // The export's code; exports that answer something else (a size, a text) answer 0 here.
  std::function<int(SExportScratch&)> mCall;
};

// Returns a fresh table on each call. Setter rows mostly read first and return a negative answer
// at once: if ZQ_API_GetROI gives -3, ZQ_API_SetROI is not called, since it would otherwise write
// the zeros the locals started with. Zero and positive answers count as success. Some rows send
// fixed values instead: false to digital output 2, the default prefilter, logging on for
// temperature sensor 0, visibility access 0, a null message handler and false to the four flips. A
// host relying on other settings there must restore them afterwards.
inline std::vector<SExportCall> everyExportCall() {
  using S = SExportScratch;
// Makes one row from an export's name and a closure body with its braces. The body has to be
// variadic because braces do not shield commas from the preprocessor: "int x = 0, width = 0"
// arrives as two arguments, and __VA_ARGS__ joins them again. Bodies reach the scratch through the
// parameter s, so that name is part of the contract; maybe_unused silences the warning for bodies
// that ignore it. The fixed int return type lets every row fit the one std::function signature,
// and a body without a return value would not do.
#define ZQ_CALL(name, ...) \
  SExportCall { #name, []([[maybe_unused]] S & s) -> int __VA_ARGS__ }
// Shorthand for exports that are called with no arguments and whose answer converts to int; the
// scratch is not touched. An export that needs an argument fails to compile here and wants a
// ZQ_CALL row with its own body. It expands to ZQ_CALL, so that macro must still be defined
// wherever this one is used, which is why both are removed together only after the table ends.
// Removing them keeps the two names from leaking into whatever includes this header.
#define ZQ_RETIRED(name) ZQ_CALL(name, { return name(); })
  // Rows run in the order written. Each detected sensor list that is obtained is released in the
  // same row, so a new list row must do likewise on every path. The single item accessors are
  // given null and answer -1 if anything but null or zero comes back; the item row calls them on a
  // real record. The flip queries answer -1 when a flip is on and stand before the rows that
  // switch flips off, so they see the state as found. Calls returning nothing use the comma
  // operator to answer 0. Metadata export is derived from the level: Off gives false, other levels
  // true.
  return {
      ZQ_CALL(ZQ_API_Initalize, { return ZQ_API_Initalize(s.mStatus); }),
      ZQ_CALL(ZQ_API_GetAPIVersion,
              {
                const char* version = nullptr;
                return ZQ_API_GetAPIVersion(&version);
              }),
      ZQ_CALL(ZQ_API_GetErrorMsg,
              {
                const char* text = nullptr;
                return ZQ_API_GetErrorMsg(-5, &text);
              }),
      ZQ_CALL(ZQ_API_GetProcAddress,
              {
                void* address = nullptr;
                return ZQ_API_GetProcAddress("ZQ_API_GetROI", &address);
              }),
      ZQ_CALL(ZQ_API_ConnectSensor, { return ZQ_API_ConnectSensor(s.mSensor, 1); }),
      ZQ_CALL(ZQ_API_DisconnectSensor, { return ZQ_API_DisconnectSensor(s.mSensor); }),
      ZQ_CALL(ZQ_API_GetROI,
              {
                int x = 0, width = 0, y = 0, height = 0;
                return ZQ_API_GetROI(s.mSensor, &x, &width, &y, &height);
              }),
      ZQ_CALL(ZQ_API_SetROI,
              {
                int x = 0, width = 0, y = 0, height = 0;
                const int read = ZQ_API_GetROI(s.mSensor, &x, &width, &y, &height);
                return read < 0 ? read : ZQ_API_SetROI(s.mSensor, x, width, y, height);
              }),
      ZQ_CALL(ZQ_API_GetMaxNumberOfRegions,
              {
                unsigned number = 0;
                return ZQ_API_GetMaxNumberOfRegions(s.mSensor, &number);
              }),
      ZQ_CALL(ZQ_API_GetRegion,
              {
                int x = 0, width = 0, y = 0, height = 0;
                return ZQ_API_GetRegion(s.mSensor, 0, &x, &width, &y, &height);
              }),
      ZQ_CALL(ZQ_API_SetRegion,
              {
                int x = 0, width = 0, y = 0, height = 0;
                const int read = ZQ_API_GetRegion(s.mSensor, 0, &x, &width, &y, &height);
                return read < 0 ? read : ZQ_API_SetRegion(s.mSensor, 0, x, width, y, height);
              }),
      ZQ_CALL(ZQ_API_IsRegionEnabled,
              {
                bool enabled = false;
                return ZQ_API_IsRegionEnabled(s.mSensor, 0, &enabled);
              }),
      ZQ_CALL(ZQ_API_EnableRegion,
              {
                bool enabled = false;
                const int read = ZQ_API_IsRegionEnabled(s.mSensor, 0, &enabled);
                return read < 0 ? read : ZQ_API_EnableRegion(s.mSensor, 0, enabled);
              }),
      ZQ_CALL(ZQ_API_GetHorizontalBinning,
              {
                BinningMode mode = BinningMode_Off;
                return ZQ_API_GetHorizontalBinning(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_SetHorizontalBinning,
              {
                BinningMode mode = BinningMode_Off;
                const int read = ZQ_API_GetHorizontalBinning(s.mSensor, &mode);
                return read < 0 ? read : ZQ_API_SetHorizontalBinning(s.mSensor, mode);
              }),
      ZQ_CALL(ZQ_API_GetVerticalBinning,
              {
                BinningMode mode = BinningMode_Off;
                return ZQ_API_GetVerticalBinning(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_SetVerticalBinning,
              {
                BinningMode mode = BinningMode_Off;
                const int read = ZQ_API_GetVerticalBinning(s.mSensor, &mode);
                return read < 0 ? read : ZQ_API_SetVerticalBinning(s.mSensor, mode);
              }),
      ZQ_CALL(ZQ_API_GetSensorOrigin,
              {
                int x = 0, y = 0;
                return ZQ_API_GetSensorOrigin(s.mSensor, &x, &y);
              }),
      ZQ_CALL(ZQ_API_GetSensorGranularity,
              {
                int x = 0, y = 0;
                return ZQ_API_GetSensorGranularity(s.mSensor, &x, &y);
              }),
      ZQ_CALL(ZQ_API_GetSensorMinDimensions,
              {
                int width = 0, height = 0;
                return ZQ_API_GetSensorMinDimensions(s.mSensor, &width, &height);
              }),
      ZQ_CALL(ZQ_API_GetSensorMaxDimensions,
              {
                int width = 0, height = 0;
                return ZQ_API_GetSensorMaxDimensions(s.mSensor, &width, &height);
              }),
      ZQ_CALL(ZQ_API_GetMeasurementRange,
              {
                int first = 0, last = 0;
                return ZQ_API_GetMeasurementRange(s.mSensor, &first, &last);
              }),
      ZQ_CALL(ZQ_API_GetExposureDurationRange,
              {
                double min = 0, max = 0;
                return ZQ_API_GetExposureDurationRange(s.mSensor, &min, &max);
              }),
      ZQ_CALL(ZQ_API_GetExposureDuration,
              {
                double time = 0;
                return ZQ_API_GetExposureDuration(s.mSensor, 0, &time);
              }),
      ZQ_CALL(ZQ_API_SetExposureDuration,
              {
                double time = 0;
                const int read = ZQ_API_GetExposureDuration(s.mSensor, 0, &time);
                return read < 0 ? read : ZQ_API_SetExposureDuration(s.mSensor, 0, time);
              }),
      ZQ_CALL(ZQ_API_GetExposureTime,
              {
                int time = 0;
                return ZQ_API_GetExposureTime(s.mSensor, 0, &time);
              }),
      ZQ_CALL(ZQ_API_SetExposureTime,
              {
                int time = 0;
                const int read = ZQ_API_GetExposureTime(s.mSensor, 0, &time);
                return read < 0 ? read : ZQ_API_SetExposureTime(s.mSensor, 0, time);
              }),
      ZQ_CALL(ZQ_API_GetNumberOfExposureTimes,
              {
                int number = 0;
                return ZQ_API_GetNumberOfExposureTimes(s.mSensor, &number);
              }),
      ZQ_CALL(ZQ_API_SetNumberOfExposureTimes,
              {
                int number = 0;
                const int read = ZQ_API_GetNumberOfExposureTimes(s.mSensor, &number);
                return read < 0 ? read : ZQ_API_SetNumberOfExposureTimes(s.mSensor, number);
              }),
      ZQ_CALL(ZQ_API_GetMultiExposureMode,
              {
                MultipleExposureMergeModeType mode = MultipleExposureMergeModeType_Merge;
                return ZQ_API_GetMultiExposureMode(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_SetMultiExposureMode,
              {
                MultipleExposureMergeModeType mode = MultipleExposureMergeModeType_Merge;
                const int read = ZQ_API_GetMultiExposureMode(s.mSensor, &mode);
                return read < 0 ? read : ZQ_API_SetMultiExposureMode(s.mSensor, mode);
              }),
      ZQ_CALL(ZQ_API_GetMultiExposureMergeModeOptimalValue,
              {
                MultiExposureMergeModeOptimalValueType criterion =
                    MultiExposureMergeModeOptimalValueType_LaserLineThickness;
                unsigned value = 0;
                return ZQ_API_GetMultiExposureMergeModeOptimalValue(s.mSensor, &criterion, &value);
              }),
      ZQ_CALL(ZQ_API_SetMultiExposureMergeModeOptimalValue,
              {
                MultiExposureMergeModeOptimalValueType criterion =
                    MultiExposureMergeModeOptimalValueType_LaserLineThickness;
                unsigned value = 0;
                const int read =
                    ZQ_API_GetMultiExposureMergeModeOptimalValue(s.mSensor, &criterion, &value);
                return read < 0 ? read
                                : ZQ_API_SetMultiExposureMergeModeOptimalValue(s.mSensor, criterion,
                                                                               value);
              }),
      ZQ_CALL(ZQ_API_GetGain,
              {
                bool enabled = false;
                int gain = 0;
                return ZQ_API_GetGain(s.mSensor, &enabled, &gain);
              }),
      ZQ_CALL(ZQ_API_SetGain,
              {
                bool enabled = false;
                int gain = 0;
                const int read = ZQ_API_GetGain(s.mSensor, &enabled, &gain);
                return read < 0 ? read : ZQ_API_SetGain(s.mSensor, enabled, gain);
              }),
      ZQ_CALL(ZQ_API_GetImageAcquisitionType,
              {
                ImageAquisitionType type = ImageAquisitionType_Profile;
                return ZQ_API_GetImageAcquisitionType(s.mSensor, &type);
              }),
      ZQ_CALL(ZQ_API_SetImageAcquisitionType,
              {
                ImageAquisitionType type = ImageAquisitionType_Profile;
                const int read = ZQ_API_GetImageAcquisitionType(s.mSensor, &type);
                return read < 0 ? read : ZQ_API_SetImageAcquisitionType(s.mSensor, type);
              }),
      ZQ_CALL(ZQ_API_GetAcquisitionImageTypeFlags,
              {
                unsigned flags = 0;
                return ZQ_API_GetAcquisitionImageTypeFlags(s.mSensor, &flags);
              }),
      ZQ_CALL(ZQ_API_SetAcquisitionImageTypeFlags,
              {
                unsigned flags = 0;
                const int read = ZQ_API_GetAcquisitionImageTypeFlags(s.mSensor, &flags);
                return read < 0 ? read : ZQ_API_SetAcquisitionImageTypeFlags(s.mSensor, flags);
              }),
      ZQ_CALL(ZQ_API_GetAcquisitionMode,
              {
                AcquisitionMode mode = AcquisitionMode_Continuous;
                return ZQ_API_GetAcquisitionMode(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_SetAcquisitionMode,
              {
                AcquisitionMode mode = AcquisitionMode_Continuous;
                const int read = ZQ_API_GetAcquisitionMode(s.mSensor, &mode);
                return read < 0 ? read : ZQ_API_SetAcquisitionMode(s.mSensor, mode);
              }),
      ZQ_CALL(ZQ_API_GetNumberOfProfilesToCapture,
              {
                unsigned number = 0;
                return ZQ_API_GetNumberOfProfilesToCapture(s.mSensor, &number);
              }),
      ZQ_CALL(ZQ_API_SetNumberOfProfilesToCapture,
              {
                unsigned number = 0;
                const int read = ZQ_API_GetNumberOfProfilesToCapture(s.mSensor, &number);
                return read < 0 ? read : ZQ_API_SetNumberOfProfilesToCapture(s.mSensor, number);
              }),
      ZQ_CALL(ZQ_API_GetPacketSize,
              {
                unsigned size = 0;
                return ZQ_API_GetPacketSize(s.mSensor, &size);
              }),
      ZQ_CALL(ZQ_API_SetPacketSize,
              {
                unsigned size = 0;
                const int read = ZQ_API_GetPacketSize(s.mSensor, &size);
                return read < 0 ? read : ZQ_API_SetPacketSize(s.mSensor, size);
              }),
      ZQ_CALL(ZQ_API_GetPacketTimeOut,
              {
                unsigned milliseconds = 0;
                return ZQ_API_GetPacketTimeOut(s.mSensor, &milliseconds);
              }),
      ZQ_CALL(ZQ_API_SetPacketTimeOut,
              {
                unsigned milliseconds = 0;
                const int read = ZQ_API_GetPacketTimeOut(s.mSensor, &milliseconds);
                return read < 0 ? read : ZQ_API_SetPacketTimeOut(s.mSensor, milliseconds);
              }),
      ZQ_CALL(ZQ_API_GetScanRate,
              {
                int rate = 0, flag = 0;
                return ZQ_API_GetScanRate(s.mSensor, &rate, &flag);
              }),
      ZQ_CALL(ZQ_API_GetMaximumScanRate,
              {
                int rate = 0;
                return ZQ_API_GetMaximumScanRate(s.mSensor, &rate);
              }),
      ZQ_CALL(ZQ_API_GetTransmissionRate,
              {
                int rate = 0;
                return ZQ_API_GetTransmissionRate(s.mSensor, &rate);
              }),
      ZQ_CALL(ZQ_API_GetMetaDataLevel,
              {
                ZQ_MetaDataLevel level = ZQ_MetaDataLevel_Off;
                return ZQ_API_GetMetaDataLevel(s.mSensor, &level);
              }),
      ZQ_CALL(ZQ_API_SetMetaDataLevel,
              {
                ZQ_MetaDataLevel level = ZQ_MetaDataLevel_Off;
                const int read = ZQ_API_GetMetaDataLevel(s.mSensor, &level);
                return read < 0 ? read : ZQ_API_SetMetaDataLevel(s.mSensor, level);
              }),
      ZQ_CALL(ZQ_API_SetMetaDataExportEnabled,
              {
                ZQ_MetaDataLevel level = ZQ_MetaDataLevel_Off;
                const int read = ZQ_API_GetMetaDataLevel(s.mSensor, &level);
                return read < 0 ? read
                                : ZQ_API_SetMetaDataExportEnabled(s.mSensor,
                                                                  level != ZQ_MetaDataLevel_Off);
              }),
      ZQ_CALL(ZQ_API_GetMetaDataTimeStampPeriod,
              {
                unsigned long long period = 0;
                return ZQ_API_GetMetaDataTimeStampPeriod(s.mSensor, &period);
              }),
      ZQ_CALL(ZQ_API_GetStartTrigger,
              {
                StartTriggerSource source = StartTriggerSource_None;
                bool enabled = false;
                TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
                return ZQ_API_GetStartTrigger(s.mSensor, &source, &enabled, &edge);
              }),
      ZQ_CALL(ZQ_API_SetStartTrigger,
              {
                StartTriggerSource source = StartTriggerSource_None;
                bool enabled = false;
                TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
                const int read = ZQ_API_GetStartTrigger(s.mSensor, &source, &enabled, &edge);
                return read < 0 ? read : ZQ_API_SetStartTrigger(s.mSensor, source, enabled, edge);
              }),
      ZQ_CALL(ZQ_API_GetReadyForAcquisitionStatus,
              {
                bool on = false;
                return ZQ_API_GetReadyForAcquisitionStatus(s.mSensor, 0, &on);
              }),
      ZQ_CALL(ZQ_API_SetReadyForAcquisitionStatus,
              {
                bool on = false;
                const int read = ZQ_API_GetReadyForAcquisitionStatus(s.mSensor, 0, &on);
                return read < 0 ? read : ZQ_API_SetReadyForAcquisitionStatus(s.mSensor, 0, on);
              }),
      ZQ_CALL(ZQ_API_GetDataTriggerMode,
              {
                DataTriggerMode mode = DataTriggerMode_FreeRunning;
                return ZQ_API_GetDataTriggerMode(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_SetDataTriggerMode,
              {
                DataTriggerMode mode = DataTriggerMode_FreeRunning;
                const int read = ZQ_API_GetDataTriggerMode(s.mSensor, &mode);
                return read < 0 ? read : ZQ_API_SetDataTriggerMode(s.mSensor, mode);
              }),
      ZQ_CALL(ZQ_API_GetDataTriggerInternalFrequency,
              {
                int frequency = 0;
                return ZQ_API_GetDataTriggerInternalFrequency(s.mSensor, &frequency);
              }),
      ZQ_CALL(ZQ_API_SetDataTriggerInternalFrequency,
              {
                int frequency = 0;
                const int read = ZQ_API_GetDataTriggerInternalFrequency(s.mSensor, &frequency);
                return read < 0 ? read
                                : ZQ_API_SetDataTriggerInternalFrequency(s.mSensor, frequency);
              }),
      ZQ_CALL(ZQ_API_GetDataTriggerExternalTriggerSource,
              {
                DataTriggerSource source = DataTriggerSource_Input1;
                return ZQ_API_GetDataTriggerExternalTriggerSource(s.mSensor, &source);
              }),
      ZQ_CALL(ZQ_API_SetDataTriggerExternalTriggerSource,
              {
                DataTriggerSource source = DataTriggerSource_Input1;
                const int read = ZQ_API_GetDataTriggerExternalTriggerSource(s.mSensor, &source);
                return read < 0 ? read
                                : ZQ_API_SetDataTriggerExternalTriggerSource(s.mSensor, source);
              }),
      ZQ_CALL(ZQ_API_GetDataTriggerExternalTriggerParameters,
              {
                int divider = 0, delay = 0;
                TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
                return ZQ_API_GetDataTriggerExternalTriggerParameters(s.mSensor, &divider, &delay,
                                                                      &edge);
              }),
      ZQ_CALL(ZQ_API_SetDataTriggerExternalTriggerParameters,
              {
                int divider = 0, delay = 0;
                TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
                const int read = ZQ_API_GetDataTriggerExternalTriggerParameters(s.mSensor, &divider,
                                                                                &delay, &edge);
                return read < 0 ? read
                                : ZQ_API_SetDataTriggerExternalTriggerParameters(s.mSensor, divider,
                                                                                 delay, edge);
              }),
      ZQ_CALL(ZQ_API_GetExternalTriggerRate,
              {
                int rate = 0;
                return ZQ_API_GetExternalTriggerRate(s.mSensor, &rate);
              }),
      ZQ_CALL(ZQ_API_GetOutputSignal,
              {
                InternalSignal signal = StaticLow;
                float length = 0;
                return ZQ_API_GetOutputSignal(s.mSensor, DigitalOutput_Channel1, &signal, &length);
              }),
      ZQ_CALL(ZQ_API_SetOutputSignal,
              {
                InternalSignal signal = StaticLow;
                float length = 0;
                const int read =
                    ZQ_API_GetOutputSignal(s.mSensor, DigitalOutput_Channel1, &signal, &length);
                return read < 0 ? read
                                : ZQ_API_SetOutputSignal(s.mSensor, DigitalOutput_Channel1, signal,
                                                         length);
              }),
      ZQ_CALL(ZQ_API_SetDigitalOutput,
              { return ZQ_API_SetDigitalOutput(s.mSensor, DigitalOutput_Channel2, false); }),
      ZQ_CALL(ZQ_API_GetLaserSafetyMode,
              {
                LaserSafetyMode mode = LaserSafetyMode_None;
                return ZQ_API_GetLaserSafetyMode(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_GetLaserPower,
              {
                bool on = false;
                return ZQ_API_GetLaserPower(s.mSensor, &on);
              }),
      ZQ_CALL(ZQ_API_SetLaserPower,
              {
                bool on = false;
                const int read = ZQ_API_GetLaserPower(s.mSensor, &on);
                return read < 0 ? read : ZQ_API_SetLaserPower(s.mSensor, on);
              }),
      ZQ_CALL(ZQ_API_GetLaserMode,
              {
                LaserMode mode = LaserMode_PulsedMode;
                return ZQ_API_GetLaserMode(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_SetLaserMode,
              {
                LaserMode mode = LaserMode_PulsedMode;
                const int read = ZQ_API_GetLaserMode(s.mSensor, &mode);
                return read < 0 ? read : ZQ_API_SetLaserMode(s.mSensor, mode);
              }),
      ZQ_CALL(ZQ_API_GetLaserBrightness,
              {
                int brightness = 0;
                return ZQ_API_GetLaserBrightness(s.mSensor, &brightness);
              }),
      ZQ_CALL(ZQ_API_SetLaserBrightness,
              {
                int brightness = 0;
                const int read = ZQ_API_GetLaserBrightness(s.mSensor, &brightness);
                return read < 0 ? read : ZQ_API_SetLaserBrightness(s.mSensor, brightness);
              }),
      ZQ_CALL(ZQ_API_Get3DLaserLineBrightnessThreshold,
              {
                int threshold = 0;
                return ZQ_API_Get3DLaserLineBrightnessThreshold(s.mSensor, 0, &threshold);
              }),
      ZQ_CALL(ZQ_API_Set3DLaserLineBrightnessThreshold,
              {
                int threshold = 0;
                const int read = ZQ_API_Get3DLaserLineBrightnessThreshold(s.mSensor, 0, &threshold);
                return read < 0 ? read
                                : ZQ_API_Set3DLaserLineBrightnessThreshold(s.mSensor, 0, threshold);
              }),
      ZQ_CALL(ZQ_API_GetReflectionFilter,
              {
                bool enabled = false;
                int algorithm = 0, preset = 0;
                return ZQ_API_GetReflectionFilter(s.mSensor, &enabled, &algorithm, &preset);
              }),
      ZQ_CALL(ZQ_API_SetReflectionFilter,
              {
                bool enabled = false;
                int algorithm = 0, preset = 0;
                const int read =
                    ZQ_API_GetReflectionFilter(s.mSensor, &enabled, &algorithm, &preset);
                return read < 0 ? read
                                : ZQ_API_SetReflectionFilter(s.mSensor, enabled, algorithm, preset);
              }),
      ZQ_CALL(ZQ_API_GetPrefilterLaserLineThickness,
              {
                unsigned short min = 0, max = 0;
                return ZQ_API_GetPrefilterLaserLineThickness(s.mSensor, &min, &max);
              }),
      ZQ_CALL(ZQ_API_SetPrefilterLaserLineThickness,
              {
                unsigned short min = 0, max = 0;
                const int read = ZQ_API_GetPrefilterLaserLineThickness(s.mSensor, &min, &max);
                return read < 0 ? read : ZQ_API_SetPrefilterLaserLineThickness(s.mSensor, min, max);
              }),
      ZQ_CALL(ZQ_API_SetPrefilterDefault, { return ZQ_API_SetPrefilterDefault(s.mSensor); }),
      ZQ_CALL(ZQ_API_GetFluxino,
              {
                bool enabled = false;
                return ZQ_API_GetFluxino(s.mSensor, &enabled);
              }),
      ZQ_CALL(ZQ_API_SetFluxino,
              {
                bool enabled = false;
                const int read = ZQ_API_GetFluxino(s.mSensor, &enabled);
                return read < 0 ? read : ZQ_API_SetFluxino(s.mSensor, enabled);
              }),
      ZQ_CALL(ZQ_API_SetFluxinoConfiguration,
              { return ZQ_API_SetFluxinoConfiguration(s.mSensor, s.mMissingPath.c_str()); }),
      ZQ_CALL(ZQ_API_GetFluxinoConfiguration,
              { return ZQ_API_GetFluxinoConfiguration(s.mSensor, s.mText, sizeof(s.mText)); }),
      ZQ_CALL(ZQ_API_GetFluxinoNumberOfRegions,
              {
                unsigned count = 0;
                return ZQ_API_GetFluxinoNumberOfRegions(s.mSensor, &count);
              }),
      ZQ_CALL(ZQ_API_GetFluxinoRegion,
              {
                int x = 0, y = 0, width = 0, height = 0;
                return ZQ_API_GetFluxinoRegion(s.mSensor, 0, &x, &y, &width, &height);
              }),
      ZQ_CALL(ZQ_API_IsEnabledClarivo,
              {
                bool enabled = false;
                return ZQ_API_IsEnabledClarivo(s.mSensor, &enabled);
              }),
      ZQ_CALL(ZQ_API_EnableClarivo,
              {
                bool enabled = false;
                const int read = ZQ_API_IsEnabledClarivo(s.mSensor, &enabled);
                return read < 0 ? read : ZQ_API_EnableClarivo(s.mSensor, enabled);
              }),
      ZQ_CALL(ZQ_API_ArchiveClarivoData,
              { return ZQ_API_ArchiveClarivoData(s.mSensor, s.mMissingPath.c_str()); }),
      ZQ_CALL(ZQ_API_DisableArchiveClarivoData,
              { return ZQ_API_DisableArchiveClarivoData(s.mSensor); }),
      ZQ_CALL(ZQ_API_SetClarivoPreset,
              { return ZQ_API_SetClarivoPreset(s.mSensor, s.mMissingPath.c_str()); }),
      ZQ_CALL(ZQ_API_GetClarivoPreset,
              {
                unsigned size = sizeof(s.mText);
                return ZQ_API_GetClarivoPreset(s.mSensor, s.mText, &size);
              }),
      ZQ_CALL(ZQ_API_GetClarivo3DDataGenerationMode,
              {
                DataGeneration3DModeType mode = DataGeneration3DMode_Default;
                return ZQ_API_GetClarivo3DDataGenerationMode(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_SetClarivo3DDataGenerationMode,
              {
                DataGeneration3DModeType mode = DataGeneration3DMode_Default;
                const int read = ZQ_API_GetClarivo3DDataGenerationMode(s.mSensor, &mode);
                return read < 0 ? read : ZQ_API_SetClarivo3DDataGenerationMode(s.mSensor, mode);
              }),
      ZQ_CALL(ZQ_API_GetClarivoAlgorithm,
              {
                ClarivoAlgorithmType algorithm = ClarivoAlgorithm_Unknown;
                return ZQ_API_GetClarivoAlgorithm(s.mSensor, &algorithm);
              }),
      ZQ_CALL(ZQ_API_SetClarivoAlgorithm,
              {
                ClarivoAlgorithmType algorithm = ClarivoAlgorithm_Unknown;
                const int read = ZQ_API_GetClarivoAlgorithm(s.mSensor, &algorithm);
                return read < 0 ? read : ZQ_API_SetClarivoAlgorithm(s.mSensor, algorithm);
              }),
      ZQ_CALL(ZQ_API_GetPrecidoMode,
              {
                int mode = 0;
                return ZQ_API_GetPrecidoMode(s.mSensor, &mode);
              }),
      ZQ_CALL(ZQ_API_SetPrecidoMode,
              {
                int mode = 0;
                const int read = ZQ_API_GetPrecidoMode(s.mSensor, &mode);
                return read < 0 ? read : ZQ_API_SetPrecidoMode(s.mSensor, mode);
              }),
      ZQ_CALL(ZQ_API_SaveParameterSet,
              { return ZQ_API_SaveParameterSet(s.mSensor, s.mSavePath.c_str()); }),
      ZQ_CALL(ZQ_API_LoadParameterSetFromFile,
              { return ZQ_API_LoadParameterSetFromFile(s.mSensor, s.mSetPath.c_str()); }),
      ZQ_CALL(ZQ_API_SendParameterSetToSensor,
              { return ZQ_API_SendParameterSetToSensor(s.mSensor); }),
      ZQ_CALL(ZQ_API_Discovery_SetCallback,
              { return ZQ_API_Discovery_SetCallback(s.mDiscovery, nullptr); }),
      ZQ_CALL(ZQ_API_Discovery_SetPorts,
              {
                const unsigned short ports[] = {3956};
                return ZQ_API_Discovery_SetPorts(ports, 1);
              }),
      ZQ_CALL(ZQ_API_Discovery_GetDetectedSensorList,
              {
                const SApiDetectedSensorList* list = nullptr;
                const int result = ZQ_API_Discovery_GetDetectedSensorList(&list);
                if (list != nullptr) (void)ZQ_API_DetectedSensorList_Release(list);
                return result;
              }),
      ZQ_CALL(ZQ_API_DetectedSensorList_Release,
              {
                const SApiDetectedSensorList* list = nullptr;
                const int result = ZQ_API_Discovery_GetDetectedSensorList(&list);
                return result < 0 ? result : ZQ_API_DetectedSensorList_Release(list);
              }),
      ZQ_CALL(ZQ_API_DetectedSensorList_GetSize,
              {
                const SApiDetectedSensorList* list = nullptr;
                if (ZQ_API_Discovery_GetDetectedSensorList(&list) < 0) return 0;
                (void)ZQ_API_DetectedSensorList_GetSize(list);
                return ZQ_API_DetectedSensorList_Release(list);
              }),
      // The item accessors, on the first record when there is one.
      ZQ_CALL(ZQ_API_DetectedSensorList_GetItem,
              {
                const SApiDetectedSensorList* list = nullptr;
                if (ZQ_API_Discovery_GetDetectedSensorList(&list) < 0) return 0;
                const SApiDetectedSensor* item = ZQ_API_DetectedSensorList_GetItem(list, 0);
                if (item != nullptr) {
                  (void)ZQ_API_DetectedSensor_GetIpAddress(item);
                  (void)ZQ_API_DetectedSensor_GetPort(item);
                  (void)ZQ_API_DetectedSensor_GetSubnetMask(item);
                  (void)ZQ_API_DetectedSensor_GetGateway(item);
                  (void)ZQ_API_DetectedSensor_GetMACAddress(item);
                  (void)ZQ_API_DetectedSensor_GetModelName(item);
                  (void)ZQ_API_DetectedSensor_GetSerialNumber(item);
                }
                return ZQ_API_DetectedSensorList_Release(list);
              }),
      ZQ_CALL(ZQ_API_DetectedSensor_GetIpAddress,
              { return ZQ_API_DetectedSensor_GetIpAddress(nullptr) != nullptr ? -1 : 0; }),
      ZQ_CALL(ZQ_API_DetectedSensor_GetPort,
              { return ZQ_API_DetectedSensor_GetPort(nullptr) != 0 ? -1 : 0; }),
      ZQ_CALL(ZQ_API_DetectedSensor_GetSubnetMask,
              { return ZQ_API_DetectedSensor_GetSubnetMask(nullptr) != nullptr ? -1 : 0; }),
      ZQ_CALL(ZQ_API_DetectedSensor_GetGateway,
              { return ZQ_API_DetectedSensor_GetGateway(nullptr) != nullptr ? -1 : 0; }),
      ZQ_CALL(ZQ_API_DetectedSensor_GetMACAddress,
              { return ZQ_API_DetectedSensor_GetMACAddress(nullptr) != nullptr ? -1 : 0; }),
      ZQ_CALL(ZQ_API_DetectedSensor_GetModelName,
              { return ZQ_API_DetectedSensor_GetModelName(nullptr) != nullptr ? -1 : 0; }),
      ZQ_CALL(ZQ_API_DetectedSensor_GetSerialNumber,
              { return ZQ_API_DetectedSensor_GetSerialNumber(nullptr) != nullptr ? -1 : 0; }),
      ZQ_CALL(ZQ_API_RegisterLiveImageCB, { return ZQ_API_RegisterLiveImageCB(s.mLive); }),
      ZQ_CALL(ZQ_API_RegisterPilImageCB, { return ZQ_API_RegisterPilImageCB(s.mPil); }),
      ZQ_CALL(ZQ_API_RegisterPointCloudCB, { return ZQ_API_RegisterPointCloudCB(s.mCloud); }),
      ZQ_CALL(ZQ_API_RegisterZilImageCB, { return ZQ_API_RegisterZilImageCB(s.mZil); }),
      ZQ_CALL(ZQ_API_LoadCalibrationDataFromSensor,
              { return ZQ_API_LoadCalibrationDataFromSensor(s.mSensor); }),
      ZQ_CALL(ZQ_API_LoadCalibrationDataFromFile,
              {
                std::strncpy(s.mOtherText, s.mMissingPath.c_str(), sizeof(s.mOtherText) - 1);
                return ZQ_API_LoadCalibrationDataFromFile(s.mSensor, s.mOtherText);
              }),
      ZQ_CALL(ZQ_API_IsCalibrationDataAvailableOnSensor,
              {
                bool present = false;
                return ZQ_API_IsCalibrationDataAvailableOnSensor(s.mSensor, &present);
              }),
      ZQ_CALL(ZQ_API_IsCalibrationDataXEnhancementAvailable,
              {
                bool available = false;
                return ZQ_API_IsCalibrationDataXEnhancementAvailable(s.mSensor, &available);
              }),
      ZQ_CALL(ZQ_API_GetCalibrationDataXEnhancement,
              {
                bool on = false;
                return ZQ_API_GetCalibrationDataXEnhancement(s.mSensor, &on);
              }),
      ZQ_CALL(ZQ_API_SetCalibrationDataXEnhancement,
              {
                bool on = false;
                const int read = ZQ_API_GetCalibrationDataXEnhancement(s.mSensor, &on);
                return read < 0 ? read : ZQ_API_SetCalibrationDataXEnhancement(s.mSensor, on);
              }),
      ZQ_CALL(ZQ_API_CreatePointCloudSingleProfile,
              {
                return ZQ_API_CreatePointCloudSingleProfile(s.mSensor, s.mImage, 0, S::sWidth,
                                                            s.mPoints);
              }),
      ZQ_CALL(ZQ_API_CreatePointCloudMultipleProfile,
              {
                return ZQ_API_CreatePointCloudMultipleProfile(s.mSensor, s.mImage, 0, S::sWidth,
                                                              S::sRows, s.mPoints);
              }),
      ZQ_CALL(
          ZQ_API_ApplyTransportResolution,
          { return ZQ_API_ApplyTransportResolution(s.mSensor, s.mPoints, S::sWidth, S::sRows); }),
      ZQ_CALL(
          ZQ_API_ApplyTransportResolutionOffset,
          { return ZQ_API_ApplyTransportResolutionOffset(0.5f, s.mPoints, S::sWidth * S::sRows); }),
      ZQ_CALL(ZQ_API_GetZmapDimensions,
              {
                unsigned zmapWidth = 0;
                float range = 0, minimum = 0, maximum = 0;
                return ZQ_API_GetZmapDimensions(s.mSensor, 0, S::sWidth, 0.07f, 0.005f, &zmapWidth,
                                                &range, &minimum, &maximum);
              }),
      ZQ_CALL(ZQ_API_CreateZMap,
              {
                unsigned zmapWidth = S::sWidth * 4;
                return ZQ_API_CreateZMap(s.mSensor, 0, S::sWidth, S::sRows, 0.07f, 0.005f, s.mImage,
                                         s.mImage, s.mImage, &zmapWidth, s.mOutput, s.mIntensity,
                                         s.mThickness);
              }),
      ZQ_CALL(ZQ_API_GetZmapResolution,
              {
                float lateral = 0, vertical = 0;
                return ZQ_API_GetZmapResolution(s.mSensor, &lateral, &vertical);
              }),
      ZQ_CALL(ZQ_API_GetDefaultZmapResolution,
              {
                float lateral = 0, vertical = 0;
                return ZQ_API_GetDefaultZmapResolution(s.mSensor, &lateral, &vertical);
              }),
      ZQ_CALL(ZQ_API_SetZmapResolution,
              {
                float lateral = 0, vertical = 0;
                const int read = ZQ_API_GetZmapResolution(s.mSensor, &lateral, &vertical);
                return read < 0 ? read : ZQ_API_SetZmapResolution(s.mSensor, lateral, vertical);
              }),
      ZQ_CALL(ZQ_API_GetTransportResolution,
              {
                float resolution = 0;
                return ZQ_API_GetTransportResolution(s.mSensor, &resolution);
              }),
      ZQ_CALL(ZQ_API_SetTransportResolution,
              {
                float resolution = 0;
                const int read = ZQ_API_GetTransportResolution(s.mSensor, &resolution);
                return read < 0 ? read : ZQ_API_SetTransportResolution(s.mSensor, resolution);
              }),
      ZQ_CALL(ZQ_API_GetTiltCorrectionPitch,
              {
                float degrees = 0;
                return ZQ_API_GetTiltCorrectionPitch(s.mSensor, &degrees);
              }),
      ZQ_CALL(ZQ_API_SetTiltCorrectionPitch,
              {
                float degrees = 0;
                const int read = ZQ_API_GetTiltCorrectionPitch(s.mSensor, &degrees);
                return read < 0 ? read : ZQ_API_SetTiltCorrectionPitch(s.mSensor, degrees);
              }),
      ZQ_CALL(ZQ_API_GetTiltCorrectionYaw,
              {
                float degrees = 0;
                return ZQ_API_GetTiltCorrectionYaw(s.mSensor, &degrees);
              }),
      ZQ_CALL(ZQ_API_SetTiltCorrectionYaw,
              {
                float degrees = 0;
                const int read = ZQ_API_GetTiltCorrectionYaw(s.mSensor, &degrees);
                return read < 0 ? read : ZQ_API_SetTiltCorrectionYaw(s.mSensor, degrees);
              }),
      ZQ_CALL(ZQ_API_MeanFilter,
              { return ZQ_API_MeanFilter(3, 3, 1, S::sWidth, S::sRows, s.mImage, s.mOutput); }),
      ZQ_CALL(ZQ_API_MedianFilter,
              { return ZQ_API_MedianFilter(3, 3, 1, S::sWidth, S::sRows, s.mImage, s.mOutput); }),
      ZQ_CALL(ZQ_API_OutlierFilter_2DHeight,
              {
                return ZQ_API_OutlierFilter_2DHeight(3, 3, 10, 0.5, S::sWidth, S::sRows, s.mImage,
                                                     s.mOutput);
              }),
      ZQ_CALL(ZQ_API_SmoothImage,
              { return ZQ_API_SmoothImage(s.mOutput, S::sWidth, S::sRows, SmoothingPresets_1); }),
      ZQ_CALL(ZQ_API_GetSensorTemperature,
              {
                float temperature = 0;
                return ZQ_API_GetSensorTemperature(s.mSensor, &temperature);
              }),
      ZQ_CALL(ZQ_API_GetNumberOfTemperatureSensors,
              {
                unsigned number = 0;
                return ZQ_API_GetNumberOfTemperatureSensors(s.mSensor, &number);
              }),
      ZQ_CALL(ZQ_API_GetTemperatureSensorName,
              {
                const char* name = nullptr;
                return ZQ_API_GetTemperatureSensorName(s.mSensor, 0, &name);
              }),
      ZQ_CALL(ZQ_API_GetTemperatureSensorDescription,
              {
                const char* description = nullptr;
                return ZQ_API_GetTemperatureSensorDescription(s.mSensor, 0, &description);
              }),
      ZQ_CALL(ZQ_API_GetTemperatureSensorValue,
              {
                float value = 0;
                return ZQ_API_GetTemperatureSensorValue(s.mSensor, 0, &value);
              }),
      ZQ_CALL(ZQ_API_SetTemperatureSensorDataLogging,
              { return ZQ_API_SetTemperatureSensorDataLogging(s.mSensor, 0, true); }),
      // Stopped and started again: a temperature callback's logging goes on.
      ZQ_CALL(ZQ_API_StopTemperatureDataLogging,
              { return ZQ_API_StopTemperatureDataLogging(s.mSensor); }),
      ZQ_CALL(
          ZQ_API_StartTemperatureDataLogging,
          { return ZQ_API_StartTemperatureDataLogging(s.mSensor, 100, s.mTemperature, nullptr); }),
      ZQ_CALL(ZQ_API_SetMaxTemperatureSensorVisibilityAccess,
              { return ZQ_API_SetMaxTemperatureSensorVisibilityAccess(s.mSensor, 0); }),
      ZQ_CALL(ZQ_API_GetSensorModelName,
              { return ZQ_API_GetSensorModelName(s.mSensor, s.mText, s.mOtherText); }),
      ZQ_CALL(ZQ_API_GetSensorPartNumber,
              { return ZQ_API_GetSensorPartNumber(s.mSensor, s.mText); }),
      ZQ_CALL(ZQ_API_GetSensorPartNumberRevision,
              {
                unsigned short revision = 0;
                return ZQ_API_GetSensorPartNumberRevision(s.mSensor, &revision);
              }),
      ZQ_CALL(ZQ_API_GetSensorSerialNumber,
              { return ZQ_API_GetSensorSerialNumber(s.mSensor, s.mText); }),
      ZQ_CALL(ZQ_API_GetSensorFirmwareVersion,
              { return ZQ_API_GetSensorFirmwareVersion(s.mSensor, s.mText); }),
      ZQ_CALL(ZQ_API_GetSensorMacAddress,
              { return ZQ_API_GetSensorMacAddress(s.mSensor, s.mText); }),
      ZQ_CALL(ZQ_API_GetSensorSubnetMask,
              { return ZQ_API_GetSensorSubnetMask(s.mSensor, s.mText); }),
      // No address: refused before anything reaches the device.
      ZQ_CALL(ZQ_API_SetSensorSubnetMask, { return ZQ_API_SetSensorSubnetMask(s.mSensor, ""); }),
      ZQ_CALL(ZQ_API_GetSensorNetworkGateway,
              { return ZQ_API_GetSensorNetworkGateway(s.mSensor, s.mText); }),
      ZQ_CALL(ZQ_API_SetSensorNetworkGateway,
              { return ZQ_API_SetSensorNetworkGateway(s.mSensor, ""); }),
      ZQ_CALL(ZQ_API_ChangeSensorIpAddress,
              {
                unsigned char none[1] = {0};
                return ZQ_API_ChangeSensorIpAddress(s.mSensor, none, 3956);
              }),
      ZQ_CALL(ZQ_API_UpdateSensorFirmware,
              { return ZQ_API_UpdateSensorFirmware(s.mSensor, s.mMissingPath.c_str()); }),
      ZQ_CALL(ZQ_API_Sensor_RegisterMessageHandler,
              { return ZQ_API_Sensor_RegisterMessageHandler(s.mSensor, nullptr, nullptr); }),
      ZQ_CALL(ZQ_API_ChangeIp,
              {
                const unsigned char none[1] = {0};
                return ZQ_API_ChangeIp(s.mSensor, none, 3956);
              }),
      ZQ_CALL(ZQ_API_GetSensorName, { return ZQ_API_GetSensorName(s.mSensor, s.mText); }),
      ZQ_CALL(ZQ_API_GetCurrentFileLoggingFilename,
              {
                (void)ZQ_API_GetCurrentFileLoggingFilename();
                return 0;
              }),
      ZQ_RETIRED(ZQ_API_Init),
      ZQ_RETIRED(ZQ_API_GetErrorString),
      ZQ_RETIRED(ZQ_API_EnableApiConsoleLog),
      ZQ_RETIRED(ZQ_API_GetApiLogSettings),
      ZQ_RETIRED(ZQ_API_LogUserString),
      ZQ_RETIRED(ZQ_API_EnableApiFileLog),
      ZQ_RETIRED(ZQ_API_SetIpLogSettings),
      ZQ_RETIRED(ZQ_API_GetIpLogSettings),
      ZQ_RETIRED(ZQ_API_RegisterUserCB),
      ZQ_RETIRED(ZQ_API_StartCameraConnectionManagement),
      ZQ_RETIRED(ZQ_API_StopCameraConnectionManagement),
      ZQ_RETIRED(ZQ_API_StartCam),
      ZQ_RETIRED(ZQ_API_StopCam),
      ZQ_RETIRED(ZQ_API_SetLaser),
      ZQ_RETIRED(ZQ_API_SetLaserParam),
      ZQ_RETIRED(ZQ_API_GetLaserParam),
      ZQ_RETIRED(ZQ_API_SetLaserLineThresholdMode),
      ZQ_RETIRED(ZQ_API_SetLaserLineThreshold),
      ZQ_RETIRED(ZQ_API_GetLaserLineThreshold),
      ZQ_RETIRED(ZQ_API_SetOutput),
      ZQ_RETIRED(ZQ_API_GetInput),
      ZQ_RETIRED(ZQ_API_LoadLutFromFile),
      ZQ_RETIRED(ZQ_API_SaveLutToFile),
      ZQ_RETIRED(ZQ_API_ReadLutInfoFile),
      ZQ_RETIRED(ZQ_API_ReadCalibFileFromSensor),
      ZQ_RETIRED(ZQ_API_IsCalibrationFilePresentOnSensor),
      ZQ_RETIRED(ZQ_API_CreateWorldData),
      ZQ_RETIRED(ZQ_API_CreateWorldData_Img),
      ZQ_RETIRED(ZQ_API_FreeCreatedWorldData),
      ZQ_RETIRED(ZQ_API_RemapWorldToMatrix),
      ZQ_RETIRED(ZQ_API_Get_RemapWorldToMatrixDimension),
      ZQ_RETIRED(ZQ_API_RemapWorldToMatrix_ext),
      ZQ_RETIRED(ZQ_API_FreeRemappedData),
      ZQ_RETIRED(ZQ_API_ReadCamParsFromFile),
      ZQ_RETIRED(ZQ_API_SendParsToCam),
      ZQ_RETIRED(ZQ_API_SetImager),
      ZQ_RETIRED(ZQ_API_GetImager),
      ZQ_RETIRED(ZQ_API_SetExposure),
      ZQ_RETIRED(ZQ_API_GetExposure),
      ZQ_RETIRED(ZQ_API_SetTrigger),
      ZQ_RETIRED(ZQ_API_GetTrigger),
      ZQ_RETIRED(ZQ_API_SetReadInput),
      ZQ_RETIRED(ZQ_API_GetReadInput),
      ZQ_RETIRED(ZQ_API_SetModule),
      ZQ_RETIRED(ZQ_API_GetModule),
      ZQ_RETIRED(ZQ_API_SetParamProfile),
      ZQ_RETIRED(ZQ_API_GetParamProfile),
      ZQ_RETIRED(ZQ_API_SetAcquireParam),
      ZQ_RETIRED(ZQ_API_GetAcquireParam),
      ZQ_RETIRED(ZQ_API_SetImageTypes),
      ZQ_RETIRED(ZQ_API_Update_Cam),
      ZQ_RETIRED(ZQ_API_GetMACAdr),
      ZQ_RETIRED(ZQ_API_GetCamVersions),
      ZQ_RETIRED(ZQ_API_GetSensorType),
      ZQ_RETIRED(ZQ_API_GetSerial),
      ZQ_RETIRED(ZQ_API_GetImagerSize),
      ZQ_RETIRED(ZQ_API_GetSensorCenterPosition),
      ZQ_RETIRED(ZQ_API_GetImagerGranularity),
      ZQ_RETIRED(ZQ_API_GetSensorSize),
      ZQ_RETIRED(ZQ_API_SetHWStartTrigger),
      ZQ_RETIRED(ZQ_API_GetHWStartTrigger),
      ZQ_RETIRED(ZQ_API_SmoothenProfileImg),
      ZQ_RETIRED(ZQ_API_WorldToImage),
      ZQ_RETIRED(ZQ_API_SetTurbano),
      ZQ_RETIRED(ZQ_API_GetTurbano),
      ZQ_RETIRED(ZQ_API_SetTurbanoC),
      ZQ_RETIRED(ZQ_API_GetTurbanoC),
      ZQ_RETIRED(ZQ_API_MSR_GetZMapDimensions),
      ZQ_RETIRED(ZQ_API_SetSensorTemperatureSettings),
      ZQ_RETIRED(ZQ_API_GetSensorTemperatures),
      ZQ_RETIRED(ZQ_API_EnableBufferedTemperatureValues),
      ZQ_RETIRED(ZQ_API_GetBufferedTemperatureValue),
      ZQ_RETIRED(ZQ_API_GetBufferedVirtualTemperatureValue),
      ZQ_RETIRED(ZQ_API_GetSensorTemperatureSensorIDByType),
      ZQ_RETIRED(ZQ_API_GetSensorTemperatureSensorName),
      ZQ_RETIRED(ZQ_API_SetSubsamplingParameter),
      ZQ_RETIRED(ZQ_API_GetSubsamplingParameter),
      ZQ_RETIRED(ZQ_API_MSR_CreateRegistrationFile),
      ZQ_RETIRED(ZQ_API_MSR_GetRegistrationWarnings),
      ZQ_RETIRED(ZQ_API_MSR_GetMergePointer),
      ZQ_RETIRED(ZQ_API_UnregisterUserCB),
      ZQ_RETIRED(ZQ_API_LUT_writeToFitsFile),
      ZQ_RETIRED(ZQ_API_3DPointToImageCoordinate),
      ZQ_RETIRED(ZQ_API_UnregisterLiveImageCB),
      ZQ_RETIRED(ZQ_API_RegisterPCogCB),
      ZQ_RETIRED(ZQ_API_UnregisterPCogCB),
      ZQ_RETIRED(ZQ_API_DualHead_Registration),
      ZQ_RETIRED(ZQ_API_DualHead_Registration_SetResolutions),
      ZQ_RETIRED(ZQ_API_DualHead_Registration_GetResolutions),
      ZQ_RETIRED(ZQ_API_DualHead_Registration_SetTiltCorrection),
      ZQ_RETIRED(ZQ_API_DualHead_Registration_GetTiltCorrection),
      ZQ_RETIRED(ZQ_API_MSR_SetTiltCorrection),
      ZQ_RETIRED(ZQ_API_MSR_GetTiltCorrection),
      ZQ_RETIRED(ZQ_API_PilToLive),
      ZQ_RETIRED(ZQ_API_MSR_EnableRegistration),
      ZQ_RETIRED(ZQ_API_MSR_LoadRegistrationFile),
      ZQ_RETIRED(ZQ_API_MSR_SetZmapResolution),
      ZQ_RETIRED(ZQ_API_MSR_GetZmapResolution),
      ZQ_RETIRED(ZQ_API_MSR_CheckSettings),
      ZQ_RETIRED(ZQ_API_MSR_SetZmapMergeMode),
      ZQ_RETIRED(ZQ_API_MSR_GetZmapMergeMode),
      ZQ_RETIRED(ZQ_API_EnableFileLogging),
      ZQ_RETIRED(ZQ_API_EnableConsoleLogging),
      ZQ_RETIRED(ZQ_API_RegisterMSRPointCloudCB),
      ZQ_CALL(isLiveHorizontalFlip, { return isLiveHorizontalFlip() ? -1 : 0; }),
      ZQ_CALL(isLiveVerticalFlip, { return isLiveVerticalFlip() ? -1 : 0; }),
      ZQ_CALL(isProfileHorizontalFlip, { return isProfileHorizontalFlip() ? -1 : 0; }),
      ZQ_CALL(isProfileVerticalFlip, { return isProfileVerticalFlip() ? -1 : 0; }),
      ZQ_CALL(enableLiveHorizontalFlip, { return enableLiveHorizontalFlip(false), 0; }),
      ZQ_CALL(enableLiveVerticalFlip, { return enableLiveVerticalFlip(false), 0; }),
      ZQ_CALL(enableProfileHorizontalFlip, { return enableProfileHorizontalFlip(false), 0; }),
      ZQ_CALL(enableProfileVerticalFlip, { return enableProfileVerticalFlip(false), 0; }),
      ZQ_CALL(mergeMultiExposure, { return mergeMultiExposure(), 0; }),
      ZQ_CALL(upsample_vertical, { return upsample_vertical(), 0; }),
      ZQ_CALL(upsample_horizontal, { return upsample_horizontal(), 0; }),
      // Last: the acquisition's own answers, then the exit, which a callback cannot make.
      ZQ_CALL(ZQ_API_StartAcquisition, { return ZQ_API_StartAcquisition(s.mSensor); }),
      ZQ_CALL(ZQ_API_StopAcquisition, { return ZQ_API_StopAcquisition(s.mSensor); }),
      ZQ_CALL(ZQ_API_Exit, { return ZQ_API_Exit(); }),
  };
#undef ZQ_RETIRED
#undef ZQ_CALL
}

}  // namespace zq_test
