/*
 * Declares the base class through which callers reach a sensor without knowing its concrete type:
 * a call goes through a base pointer or reference and virtual dispatch picks the derived body. The
 * return value carries only the result code, so everything read back travels through reference
 * parameters or buffers supplied by the caller. No operation is pure virtual, so a derived class
 * overrides just those its sensor supports, and the others still answer with a code. The class has
 * no data members: connection state, settings and the lock belong to the derived classes.
 */
#pragma once
// The sensor interface behind the per-sensor exports: one operation per export, each returning
// the C interface's result code. Thread-safe in every implementation (the sensor object
// serialises its operations under its own mutex). The bodies here only answer: initialize()
// gives 0, every other operation presets its outputs and gives ApiErrorCode_NotAvailable.

#include "zq/base/time/zq_timespan.h"
#include "zq_api.h"

namespace zq {

// A new operation can be added here without touching the derived classes, because nothing is pure
// virtual. The other side of this is that an override with a slightly different signature, such as
// a dropped const or int for unsigned int, compiles as a separate function and callers get the
// base answer. Write override on each derived function so that the compiler rejects such a
// mismatch.
class ASensor {
 public:
  // Has to be spelled out: declaring a copy constructor, even a deleted one, suppresses the
  // implicit default constructor, and derived classes need one to call.
  ASensor() = default;
  // Virtual because sensors are deleted through a base pointer; without it the derived destructor
  // would not run and the deletion would be undefined behaviour.
  virtual ~ASensor() = default;
  // A copy made through the base type would slice off the derived part. Deleting the copies also
  // leaves the class without moves, so a sensor keeps its address for life and is handed around by
  // pointer or reference.
  ASensor(const ASensor&) = delete;
  ASensor& operator=(const ASensor&) = delete;

  // Life cycle.
  virtual EApiErrorCode initialize();
  // The port is 16 bits wide, so a larger integer wraps silently at the call: 65576 arrives as 40.
  // Check the range before converting.
  virtual EApiErrorCode connect(const char* ipAddress, unsigned short port,
                                const CTimespan& timeout);
  virtual EApiErrorCode disconnect();
  // Handler and context arrive in one call so that an override can exchange them together; set one
  // by one, a message in between could reach the new handler with the old context.
  virtual EApiErrorCode registerMessageHandler(MessageHandlerCallback handler, void* userData);

  // Sensor geometry and regions; rectangles are x origin, width, y origin, height.
  virtual EApiErrorCode setROI(int x, int width, int y, int height);
  // Gives the values in the order setROI takes them, each origin followed by its extent. A region
  // from column 100, 640 wide, and from row 50, 200 high, is 100, 640, 50, 200; the more usual x,
  // y, width, height order also compiles, since all four are int, but describes another rectangle.
  virtual EApiErrorCode getROI(int& x, int& width, int& y, int& height) const;
  // The steps that region values must keep to: the ROI result codes ask for origins and sizes that
  // are multiples of them. With a step of 16 in x, a width of 640 (40 steps) fits and 650 does
  // not.
  virtual EApiErrorCode getSensorGranularity(int& x, int& y) const;
  virtual EApiErrorCode getSensorMinDimensions(int& width, int& height) const;
  virtual EApiErrorCode getSensorMaxDimensions(int& width, int& height) const;
  virtual EApiErrorCode getSensorOrigin(int& x, int& y) const;
  virtual EApiErrorCode setHorizontalBinning(BinningMode mode);
  virtual EApiErrorCode getHorizontalBinning(BinningMode& mode) const;
  virtual EApiErrorCode setVerticalBinning(BinningMode mode);
  virtual EApiErrorCode getVerticalBinning(BinningMode& mode) const;
  virtual EApiErrorCode getMaxNumberOfRegions(unsigned int& number) const;
  // The index is unsigned, so a negative value from the caller turns into a huge one (-1 becomes
  // 4294967295); one comparison with the number of regions therefore catches both ends.
  virtual EApiErrorCode setRegion(unsigned int index, int x, int width, int y, int height);
  virtual EApiErrorCode getRegion(unsigned int index, int& x, int& width, int& y,
                                  int& height) const;
  // Separate from setRegion, which has no enable parameter: a rectangle and its on/off state are
  // two settings made by two calls.
  virtual EApiErrorCode enableRegion(unsigned int index, bool enable);
  virtual EApiErrorCode isRegionEnabled(unsigned int index, bool& enabled) const;

  // Fluxino and Clarivo.
  virtual EApiErrorCode setFluxino(bool enable);
  virtual EApiErrorCode getFluxino(bool& enabled) const;
  virtual EApiErrorCode setFluxinoConfiguration(const char* file);
  // size is passed by value, so a buffer that is too short can be reported only through the result
  // code, not with the length needed. Compare getClarivoPreset, where size is a reference.
  virtual EApiErrorCode getFluxinoConfiguration(char* buffer, unsigned int size) const;
  virtual EApiErrorCode getFluxinoNumberOfRegions(unsigned int& number) const;
  // Read-only in this interface: unlike getRegion it has no matching setter. The index counts
  // within getFluxinoNumberOfRegions, not within getMaxNumberOfRegions.
  virtual EApiErrorCode getFluxinoRegion(unsigned int index, int& x, int& width, int& y,
                                         int& height) const;
  virtual EApiErrorCode enableClarivo(bool enable);
  virtual EApiErrorCode isEnabledClarivo(bool& enabled) const;
  virtual EApiErrorCode archiveClarivoData(const char* path);
  // The off switch for archiveClarivoData, which takes a path but no enable flag.
  virtual EApiErrorCode disableArchiveClarivoData();
  virtual EApiErrorCode setClarivoPreset(const char* file);
  // size is a reference, so it can carry the capacity in and a length out. Pass a variable that
  // holds the real capacity, and set it again before each call, since the previous call may have
  // changed it.
  virtual EApiErrorCode getClarivoPreset(char* buffer, unsigned int& size) const;
  virtual EApiErrorCode setClarivo3DDataGenerationMode(DataGeneration3DModeType mode);
  virtual EApiErrorCode getClarivo3DDataGenerationMode(DataGeneration3DModeType& mode) const;
  virtual EApiErrorCode setClarivoAlgorithm(ClarivoAlgorithmType algorithm);
  virtual EApiErrorCode getClarivoAlgorithm(ClarivoAlgorithmType& algorithm) const;

  // Exposure and gain; times in microseconds.
  virtual EApiErrorCode getExposureDurationRange(double& min, double& max) const;
  // One call per exposure index. In microseconds an exposure of half a millisecond is 500.0, not
  // 0.5.
  virtual EApiErrorCode setExposureDuration(int index, double time);
  virtual EApiErrorCode getExposureDuration(int index, double& time) const;
  virtual EApiErrorCode setNumberOfExposureTimes(int number);
  virtual EApiErrorCode getNumberOfExposureTimes(int& number) const;
  virtual EApiErrorCode setMultiExposureMode(MultipleExposureMergeModeType mode);
  virtual EApiErrorCode getMultiExposureMode(MultipleExposureMergeModeType& mode) const;
  // The criterion and its value go together because the number means nothing without the criterion
  // it belongs to.
  virtual EApiErrorCode setMultiExposureMergeModeOptimalValue(
      MultiExposureMergeModeOptimalValueType criterion, unsigned int value);
  virtual EApiErrorCode getMultiExposureMergeModeOptimalValue(
      MultiExposureMergeModeOptimalValueType& criterion, unsigned int& value) const;
  // The flag comes first. Swapped arguments still compile, because bool and int convert into each
  // other: setGain(5, true) would mean enabled with a gain of 1.
  virtual EApiErrorCode setGain(bool enabled, int gain);
  virtual EApiErrorCode getGain(bool& enabled, int& gain) const;

  // Prefilter.
  virtual EApiErrorCode setPrefilterDefault();
  // Both limits are set in one call so that the range never has to pass through an inverted state.
  // Moving from 2..5 to 8..12 with separate setters would show 8..5 in between.
  virtual EApiErrorCode setPrefilterLaserLineThickness(unsigned short min, unsigned short max);
  virtual EApiErrorCode getPrefilterLaserLineThickness(unsigned short& min,
                                                       unsigned short& max) const;

  // Triggers.
  virtual EApiErrorCode setStartTrigger(StartTriggerSource source, bool enabled,
                                        TriggerEdgeMode edge);
  // Returns the source, the enable state and the edge from a single call, so the three belong to
  // the same setting; three separate getters could straddle a change by another thread.
  virtual EApiErrorCode getStartTrigger(StartTriggerSource& source, bool& enabled,
                                        TriggerEdgeMode& edge) const;
  virtual EApiErrorCode setReadyForAcquisitionStatus(int channel, bool on);
  virtual EApiErrorCode getReadyForAcquisitionStatus(int channel, bool& on) const;
  virtual EApiErrorCode setDataTriggerMode(DataTriggerMode mode);
  virtual EApiErrorCode getDataTriggerMode(DataTriggerMode& mode) const;
  virtual EApiErrorCode setDataTriggerInternalFrequency(int frequency);
  virtual EApiErrorCode getDataTriggerInternalFrequency(int& frequency) const;
  virtual EApiErrorCode setDataTriggerExternalTriggerSource(DataTriggerSource source);
  virtual EApiErrorCode getDataTriggerExternalTriggerSource(DataTriggerSource& source) const;
  // divider and delay are neighbouring ints, so the compiler does not notice when they are
  // swapped; the getter below uses the same order.
  virtual EApiErrorCode setDataTriggerExternalTriggerParameters(int divider, int delay,
                                                                TriggerEdgeMode edge);
  virtual EApiErrorCode getDataTriggerExternalTriggerParameters(int& divider, int& delay,
                                                                TriggerEdgeMode& edge) const;
  virtual EApiErrorCode getExternalTriggerRate(int& rate) const;

  // Laser.
  virtual EApiErrorCode setLaserPower(bool on);
  virtual EApiErrorCode getLaserPower(bool& on) const;
  // Can only be read here; there is no setter for the safety mode, in contrast to the laser mode
  // below.
  virtual EApiErrorCode getLaserSafetyMode(LaserSafetyMode& mode) const;
  virtual EApiErrorCode setLaserMode(LaserMode mode);
  virtual EApiErrorCode getLaserMode(LaserMode& mode) const;
  virtual EApiErrorCode setLaserBrightness(int brightness);
  virtual EApiErrorCode getLaserBrightness(int& brightness) const;

  // Parameter sets.
  virtual EApiErrorCode loadParameterSetFromFile(const char* path);
  // Takes no path, so it works on what the object already holds. Loading a file and sending are
  // two steps, with loadParameterSetFromFile first.
  virtual EApiErrorCode sendParameterSetToSensor();
  // const although it writes a file: the object's own settings stay as they are.
  virtual EApiErrorCode saveParameterSet(const char* path) const;

  // Acquisition.
  virtual EApiErrorCode setImageAcquisitionType(ImageAquisitionType type);
  virtual EApiErrorCode getImageAcquisitionType(ImageAquisitionType& type) const;
  // A set of bits in one integer, so several image types can be combined with a bitwise or. The
  // live image type is the exception: ApiErrorCode_LiveImageTypeExclusive is the code for mixing
  // it with others.
  virtual EApiErrorCode setAcquisitionImageTypeFlags(unsigned int flags);
  virtual EApiErrorCode getAcquisitionImageTypeFlags(unsigned int& flags) const;
  virtual EApiErrorCode setAcquisitionMode(AcquisitionMode mode);
  virtual EApiErrorCode getAcquisitionMode(AcquisitionMode& mode) const;
  virtual EApiErrorCode setNumberOfProfilesToCapture(unsigned int number);
  virtual EApiErrorCode getNumberOfProfilesToCapture(unsigned int& number) const;
  virtual EApiErrorCode set3DLaserLineBrightnessThreshold(int exposureIndex, int threshold);
  virtual EApiErrorCode get3DLaserLineBrightnessThreshold(int exposureIndex, int& threshold) const;
  virtual EApiErrorCode setReflectionFilter(bool enabled, int algorithm, int preset);
  // Not const, unlike the other getters. An override must leave const out as well or it will not
  // override, and the call needs a non-const sensor.
  virtual EApiErrorCode getReflectionFilter(bool& enabled, int& algorithm, int& preset);
  virtual EApiErrorCode getScanRate(int& rate, int& flag) const;
  virtual EApiErrorCode getMaximumScanRate(int& rate) const;
  virtual EApiErrorCode getTransmissionRate(int& rate) const;
  virtual EApiErrorCode setPacketSize(unsigned int size);
  virtual EApiErrorCode getPacketSize(unsigned int& size) const;
  // Milliseconds here but microseconds for exposures: 25 ms is 25 for this call and 25000 for
  // setExposureDuration.
  virtual EApiErrorCode setPacketTimeOut(unsigned int milliseconds);
  virtual EApiErrorCode getPacketTimeOut(unsigned int& milliseconds) const;
  virtual EApiErrorCode startAcquisition();
  virtual EApiErrorCode stopAcquisition();
  // Has no getter in this interface; a caller that needs the state later must remember it. The
  // level is a setting of its own.
  virtual EApiErrorCode setMetaDataExportEnabled(bool enabled);
  virtual EApiErrorCode setMetaDataLevel(ZQ_MetaDataLevel level);
  virtual EApiErrorCode getMetaDataLevel(ZQ_MetaDataLevel& level) const;
  virtual EApiErrorCode getMetaDataTimeStampPeriod(unsigned long long& period) const;

  // Temperature.
  virtual EApiErrorCode getSensorTemperature(float& temperature) const;
  virtual EApiErrorCode setMaxTemperatureSensorVisibilityAccess(int level);
  virtual EApiErrorCode getNumberOfTemperatureSensors(unsigned int& number) const;
  // Hands out a pointer instead of filling a buffer, so the text remains the property of the
  // implementation and the caller must not free it. An override must return text that outlives the
  // call and its lock, never the c_str() of a local string.
  virtual EApiErrorCode getTemperatureSensorName(unsigned int index, const char*& name) const;
  virtual EApiErrorCode getTemperatureSensorDescription(unsigned int index,
                                                        const char*& description) const;
  virtual EApiErrorCode getTemperatureSensorValue(unsigned int index, float& value) const;
  virtual EApiErrorCode setTemperatureSensorDataLogging(unsigned int index, bool enable);
  // Carries no sensor index: which sensors take part is chosen per index with
  // setTemperatureSensorDataLogging. userData is a bare pointer, so whatever it points to has to
  // stay alive until logging has been stopped.
  virtual EApiErrorCode startTemperatureDataLogging(unsigned int interval,
                                                    TemperatureDataCallback callback,
                                                    void* userData);
  virtual EApiErrorCode stopTemperatureDataLogging();

  // Calibration and host-side conversions.
  virtual EApiErrorCode loadCalibrationDataFromFile(const char* path);
  virtual EApiErrorCode loadCalibrationDataFromSensor();
  // Tells whether the sensor stores calibration data, so a caller can choose between
  // loadCalibrationDataFromSensor and a file instead of running into
  // ApiErrorCode_NoCalibrationFileOnSensor.
  virtual EApiErrorCode isCalibrationDataAvailableOnSensor(bool& present) const;
  virtual EApiErrorCode isCalibrationDataXEnhancementAvailable(bool& available) const;
  // Depends on the calibration data as well as on the switch: data without the enhancement has its
  // own code, ApiErrorCode_CalibrationNoXEnhancement, so ask
  // isCalibrationDataXEnhancementAvailable first.
  virtual EApiErrorCode setCalibrationDataXEnhancement(bool on);
  virtual EApiErrorCode getCalibrationDataXEnhancement(bool& on) const;
  // Not virtual: one profile of createPointCloudMultipleProfile.
  EApiErrorCode createPointCloudSingleProfile(const unsigned short* profile, int firstColumn,
                                              int width, ZQ_3DPOINT* points);
  // Neither array carries a length, so the caller must size both for width times numberOfProfiles
  // entries: 1280 columns and 100 profiles make 128000. The single-profile form is not virtual, so
  // a derived class changes the conversion here.
  virtual EApiErrorCode createPointCloudMultipleProfile(const unsigned short* profiles,
                                                        int firstColumn, int width,
                                                        int numberOfProfiles, ZQ_3DPOINT* points);
  // Gives the map width before any map exists, which a caller needs to allocate the outputs of
  // createZMap. Use the same columns and resolutions in both calls, or the width will not match.
  virtual EApiErrorCode getZmapDimensions(int firstColumn, int width, float lateralResolution,
                                          float verticalResolution, unsigned int& zmapWidth,
                                          float& heightRange, float& lateralMinimum,
                                          float& lateralMaximum) const;
  // The three output maps come without a capacity, so a buffer that is too small cannot be
  // detected here; size them from getZmapDimensions first. Lateral resolution precedes vertical,
  // and since both are float a swap goes unnoticed.
  virtual EApiErrorCode createZMap(unsigned int firstColumn, unsigned int width,
                                   unsigned int numberOfProfiles, float lateralResolution,
                                   float verticalResolution, const unsigned short* heights,
                                   const unsigned short* intensities,
                                   const unsigned short* thicknesses, unsigned int& zmapWidth,
                                   unsigned short* zmap, unsigned short* intensityMap,
                                   unsigned short* thicknessMap);
  // points is input and output at once: the cloud is changed in place, so a caller that still
  // needs the original must copy it beforehand.
  virtual EApiErrorCode applyTransportResolution(int width, int numberOfProfiles,
                                                 ZQ_3DPOINT* points);
  virtual EApiErrorCode getDefaultZmapResolution(float& lateral, float& vertical) const;
  // Lateral first, then vertical. CApiDelegateManager::invokeZilImageCallback passes the two the
  // other way round, so do not copy an argument list from one to the other.
  virtual EApiErrorCode setZmapResolution(float lateral, float vertical);
  virtual EApiErrorCode getZmapResolution(float& lateral, float& vertical) const;
  virtual EApiErrorCode getMeasurementRange(int& firstRow, int& lastRow) const;
  // Degrees, not radians: a right angle is 90, not 1.57.
  virtual EApiErrorCode setTiltCorrectionPitch(float degrees);
  virtual EApiErrorCode getTiltCorrectionPitch(float& degrees) const;
  virtual EApiErrorCode setTiltCorrectionYaw(float degrees);
  virtual EApiErrorCode getTiltCorrectionYaw(float& degrees) const;
  // The distance travelled between two neighbouring profiles, not a speed. A belt at 100 mm/s
  // scanned at 1000 profiles per second gives 0.1.
  virtual EApiErrorCode setTransportResolution(float millimetresPerProfile);
  virtual EApiErrorCode getTransportResolution(float& millimetresPerProfile) const;
  virtual EApiErrorCode setPrecidoMode(int mode);
  virtual EApiErrorCode getPrecidoMode(int& mode) const;

  // Identity, network, firmware and outputs. Text buffers have the sizes of the exports.
  virtual EApiErrorCode getSensorModelName(char* modelName, char* partNumber) const;
  // The buffer arrives without a size, so an override must keep its text, terminating zero
  // included, within the size fixed by the export; a longer text would overrun the caller's
  // memory.
  virtual EApiErrorCode getSensorPartNumber(char* partNumber) const;
  virtual EApiErrorCode getSensorPartNumberRevision(unsigned short& revision) const;
  virtual EApiErrorCode getSensorSerialNumber(char* serialNumber) const;
  virtual EApiErrorCode getSensorFirmwareVersion(char* version) const;
  virtual EApiErrorCode getSensorMacAddress(char* mac) const;
  virtual EApiErrorCode setSensorSubnetMask(const char* mask);
  virtual EApiErrorCode getSensorSubnetMask(char* mask) const;
  virtual EApiErrorCode setSensorNetworkGateway(const char* gateway);
  virtual EApiErrorCode getSensorNetworkGateway(char* gateway) const;
  // Takes the address as raw bytes, one per field, not as the text that connect takes. There are
  // result codes for an address or port of zero and for an address of four times 255.
  virtual EApiErrorCode changeSensorIpAddress(const unsigned char* address, unsigned short port);
  virtual EApiErrorCode updateSensorFirmware(const char* path);
  virtual EApiErrorCode setDigitalOutput(DigitalOutput channel, bool high);
  // Ties the output to an internal signal with a length, whereas setDigitalOutput sets a plain
  // level; both address the same DigitalOutput channels.
  virtual EApiErrorCode setOutputSignal(DigitalOutput channel, InternalSignal signal, float length);
  virtual EApiErrorCode getOutputSignal(DigitalOutput channel, InternalSignal& signal,
                                        float& length) const;
};

}  // namespace zq
