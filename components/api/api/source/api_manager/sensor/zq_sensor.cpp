/*
 * Supplies the base-class answers for sensor operations: apart from initialize(), they end in
 * ApiErrorCode_NotAvailable. No body here touches a device, a file or a member, so the calls have
 * no order to keep and leave nothing behind. Setters ignore their arguments, while getters with
 * numeric or flag outputs put a neutral value there before returning. Such a value is a filler and
 * not a reading, and the result code is what tells the two apart. Text getters that take a
 * character buffer leave it as it was.
 */
#include "api_manager/sensor/zq_sensor.h"

namespace zq {

namespace {
// One constant for the whole class, local to this source: changing it changes the answer of every
// operation below that is not available.
constexpr EApiErrorCode sNotAvailable = ApiErrorCode_NotAvailable;
}  // namespace

// Succeeds because there is nothing to set up at this level. Success here says nothing about the
// other operations; connect() still refuses.
EApiErrorCode ASensor::initialize() { return ApiErrorCode_Success; }
// The address, port and timeout are not looked at, so a null address gets the same code as a valid
// one, and the call returns without waiting.
EApiErrorCode ASensor::connect(const char*, unsigned short, const CTimespan&) {
  return sNotAvailable;
}
EApiErrorCode ASensor::disconnect() { return sNotAvailable; }
// Neither the callback nor the user pointer is kept, so no message reaches the handler through
// this registration.
EApiErrorCode ASensor::registerMessageHandler(MessageHandlerCallback, void*) {
  return sNotAvailable;
}

EApiErrorCode ASensor::setROI(int, int, int, int) { return sNotAvailable; }
// All four become 0, an empty region: a buffer size computed as width * height comes out as 0.
EApiErrorCode ASensor::getROI(int& x, int& width, int& y, int& height) const {
  x = width = y = height = 0;
  return sNotAvailable;
}
// A step of 0 cannot be used for rounding, since x % 0 is undefined; check the result code before
// aligning a region to it.
EApiErrorCode ASensor::getSensorGranularity(int& x, int& y) const {
  x = y = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::getSensorMinDimensions(int& width, int& height) const {
  width = height = 0;
  return sNotAvailable;
}
// Together with the minimum above this leaves 0 as the one allowed size, so clamping a width of
// 640 against the pair would give 0.
EApiErrorCode ASensor::getSensorMaxDimensions(int& width, int& height) const {
  width = height = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::getSensorOrigin(int& x, int& y) const {
  x = y = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setHorizontalBinning(BinningMode) { return sNotAvailable; }
// Off is also a regular setting, so the value alone does not show whether the binning was read.
EApiErrorCode ASensor::getHorizontalBinning(BinningMode& mode) const {
  mode = BinningMode_Off;
  return sNotAvailable;
}
EApiErrorCode ASensor::setVerticalBinning(BinningMode) { return sNotAvailable; }
EApiErrorCode ASensor::getVerticalBinning(BinningMode& mode) const {
  mode = BinningMode_Off;
  return sNotAvailable;
}
// With 0 regions, a loop that goes on to call getRegion() for each index does not run at all.
EApiErrorCode ASensor::getMaxNumberOfRegions(unsigned int& number) const {
  number = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setRegion(unsigned int, int, int, int, int) { return sNotAvailable; }
// The region index is not range-checked: index 0 and index 1000 get the same code and the same
// zeros.
EApiErrorCode ASensor::getRegion(unsigned int, int& x, int& width, int& y, int& height) const {
  x = width = y = height = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::enableRegion(unsigned int, bool) { return sNotAvailable; }
EApiErrorCode ASensor::isRegionEnabled(unsigned int, bool& enabled) const {
  enabled = false;
  return sNotAvailable;
}

EApiErrorCode ASensor::setFluxino(bool) { return sNotAvailable; }
EApiErrorCode ASensor::getFluxino(bool& enabled) const {
  enabled = false;
  return sNotAvailable;
}
EApiErrorCode ASensor::setFluxinoConfiguration(const char*) { return sNotAvailable; }
// Not even a terminator is written, so the buffer may be read as a string only after a successful
// result.
EApiErrorCode ASensor::getFluxinoConfiguration(char*, unsigned int) const { return sNotAvailable; }
EApiErrorCode ASensor::getFluxinoNumberOfRegions(unsigned int& number) const {
  number = 0;
  return sNotAvailable;
}
// Same zeros as getRegion(), again whatever the index.
EApiErrorCode ASensor::getFluxinoRegion(unsigned int, int& x, int& width, int& y,
                                        int& height) const {
  x = width = y = height = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::enableClarivo(bool) { return sNotAvailable; }
EApiErrorCode ASensor::isEnabledClarivo(bool& enabled) const {
  enabled = false;
  return sNotAvailable;
}
EApiErrorCode ASensor::archiveClarivoData(const char*) { return sNotAvailable; }
EApiErrorCode ASensor::disableArchiveClarivoData() { return sNotAvailable; }
EApiErrorCode ASensor::setClarivoPreset(const char*) { return sNotAvailable; }
// Both the buffer and the length keep what the caller put in them.
EApiErrorCode ASensor::getClarivoPreset(char*, unsigned int&) const { return sNotAvailable; }
EApiErrorCode ASensor::setClarivo3DDataGenerationMode(DataGeneration3DModeType) {
  return sNotAvailable;
}
EApiErrorCode ASensor::getClarivo3DDataGenerationMode(DataGeneration3DModeType& mode) const {
  // The value is -1 by a cast, not an enumerator's name; a switch over the mode needs the result
  // code checked first or a default branch.
  mode = static_cast<DataGeneration3DModeType>(-1);
  return sNotAvailable;
}
EApiErrorCode ASensor::setClarivoAlgorithm(ClarivoAlgorithmType) { return sNotAvailable; }
EApiErrorCode ASensor::getClarivoAlgorithm(ClarivoAlgorithmType& algorithm) const {
  // This enumeration has a named value for the case, so no cast is needed.
  algorithm = ClarivoAlgorithm_Unknown;
  return sNotAvailable;
}

// Both limits are 0.0, so clamping a wanted time of 100.0 to them would yield 0.0. The limits mean
// something only with a successful result.
EApiErrorCode ASensor::getExposureDurationRange(double& min, double& max) const {
  min = max = 0.0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setExposureDuration(int, double) { return sNotAvailable; }
EApiErrorCode ASensor::getExposureDuration(int, double& time) const {
  time = 0.0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setNumberOfExposureTimes(int) { return sNotAvailable; }
// A caller that loops over this count to read each time with getExposureDuration() makes no call.
EApiErrorCode ASensor::getNumberOfExposureTimes(int& number) const {
  number = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setMultiExposureMode(MultipleExposureMergeModeType) { return sNotAvailable; }
EApiErrorCode ASensor::getMultiExposureMode(MultipleExposureMergeModeType&) const {
  return sNotAvailable;
}
EApiErrorCode ASensor::setMultiExposureMergeModeOptimalValue(MultiExposureMergeModeOptimalValueType,
                                                             unsigned int) {
  return sNotAvailable;
}
EApiErrorCode ASensor::getMultiExposureMergeModeOptimalValue(
    MultiExposureMergeModeOptimalValueType& criterion, unsigned int& value) const {
  // The criterion is set to a regular enumerator, so only the result code shows that it was not
  // read from a sensor.
  criterion = MultiExposureMergeModeOptimalValueType_LaserLineThickness;
  value = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setGain(bool, int) { return sNotAvailable; }
// Flag and value agree: gain disabled and 0.
EApiErrorCode ASensor::getGain(bool& enabled, int& gain) const {
  enabled = false;
  gain = 0;
  return sNotAvailable;
}

EApiErrorCode ASensor::setPrefilterDefault() { return sNotAvailable; }
EApiErrorCode ASensor::setPrefilterLaserLineThickness(unsigned short, unsigned short) {
  return sNotAvailable;
}
EApiErrorCode ASensor::getPrefilterLaserLineThickness(unsigned short& min,
                                                      unsigned short& max) const {
  min = max = 0;
  return sNotAvailable;
}

EApiErrorCode ASensor::setStartTrigger(StartTriggerSource, bool, TriggerEdgeMode) {
  return sNotAvailable;
}
// The three outputs fit together: no source, trigger disabled. The edge has no neutral value and
// gets a regular one.
EApiErrorCode ASensor::getStartTrigger(StartTriggerSource& source, bool& enabled,
                                       TriggerEdgeMode& edge) const {
  source = StartTriggerSource_None;
  enabled = false;
  edge = TriggerEdgeMode_FallingEdge;
  return sNotAvailable;
}
EApiErrorCode ASensor::setReadyForAcquisitionStatus(int, bool) { return sNotAvailable; }
EApiErrorCode ASensor::getReadyForAcquisitionStatus(int, bool& on) const {
  on = false;
  return sNotAvailable;
}
EApiErrorCode ASensor::setDataTriggerMode(DataTriggerMode) { return sNotAvailable; }
EApiErrorCode ASensor::getDataTriggerMode(DataTriggerMode& mode) const {
  // Free running is a mode a sensor can really be in, so check the result code before concluding
  // that no trigger is used.
  mode = DataTriggerMode_FreeRunning;
  return sNotAvailable;
}
EApiErrorCode ASensor::setDataTriggerInternalFrequency(int) { return sNotAvailable; }
EApiErrorCode ASensor::getDataTriggerInternalFrequency(int& frequency) const {
  frequency = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setDataTriggerExternalTriggerSource(DataTriggerSource) {
  return sNotAvailable;
}
EApiErrorCode ASensor::getDataTriggerExternalTriggerSource(DataTriggerSource& source) const {
  // Names a real input although none was read.
  source = DataTriggerSource_Input1;
  return sNotAvailable;
}
EApiErrorCode ASensor::setDataTriggerExternalTriggerParameters(int, int, TriggerEdgeMode) {
  return sNotAvailable;
}
EApiErrorCode ASensor::getDataTriggerExternalTriggerParameters(int& divider, int& delay,
                                                               TriggerEdgeMode& edge) const {
  // The divider is 1 and not 0, so dividing by it is harmless: 5000 / 1 stays 5000, while 0 would
  // be a division by zero.
  divider = 1;
  delay = 0;
  edge = TriggerEdgeMode_FallingEdge;
  return sNotAvailable;
}
EApiErrorCode ASensor::getExternalTriggerRate(int& rate) const {
  rate = 0;
  return sNotAvailable;
}

// Switching off is refused just like switching on: after this call the state of the laser is
// whatever it was before.
EApiErrorCode ASensor::setLaserPower(bool) { return sNotAvailable; }
EApiErrorCode ASensor::getLaserPower(bool& on) const {
  // Off is the filler here, not an observation; do not take it as proof that the laser is dark.
  on = false;
  return sNotAvailable;
}
EApiErrorCode ASensor::getLaserSafetyMode(LaserSafetyMode& mode) const {
  // -1 by a cast, so that no named safety mode is reported for a laser whose mode was not read.
  mode = static_cast<LaserSafetyMode>(-1);
  return sNotAvailable;
}
EApiErrorCode ASensor::setLaserMode(LaserMode) { return sNotAvailable; }
EApiErrorCode ASensor::getLaserMode(LaserMode& mode) const {
  mode = LaserMode_PulsedMode;
  return sNotAvailable;
}
EApiErrorCode ASensor::setLaserBrightness(int) { return sNotAvailable; }
EApiErrorCode ASensor::getLaserBrightness(int& brightness) const {
  brightness = 0;
  return sNotAvailable;
}

// The path is not opened, so a missing file and a valid one give the same code.
EApiErrorCode ASensor::loadParameterSetFromFile(const char*) { return sNotAvailable; }
EApiErrorCode ASensor::sendParameterSetToSensor() { return sNotAvailable; }
// No file is created or changed.
EApiErrorCode ASensor::saveParameterSet(const char*) const { return sNotAvailable; }

EApiErrorCode ASensor::setImageAcquisitionType(ImageAquisitionType) { return sNotAvailable; }
EApiErrorCode ASensor::getImageAcquisitionType(ImageAquisitionType& type) const {
  type = ImageAquisitionType_ProfileIntensityLaserLineThickness;
  return sNotAvailable;
}
EApiErrorCode ASensor::setAcquisitionImageTypeFlags(unsigned int) { return sNotAvailable; }
EApiErrorCode ASensor::getAcquisitionImageTypeFlags(unsigned int& flags) const {
  // No bit is set, so a test such as flags & mask is false for every image type.
  flags = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setAcquisitionMode(AcquisitionMode) { return sNotAvailable; }
EApiErrorCode ASensor::getAcquisitionMode(AcquisitionMode& mode) const {
  mode = AcquisitionMode_SingleFrame;
  return sNotAvailable;
}
EApiErrorCode ASensor::setNumberOfProfilesToCapture(unsigned int) { return sNotAvailable; }
EApiErrorCode ASensor::getNumberOfProfilesToCapture(unsigned int& number) const {
  number = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::set3DLaserLineBrightnessThreshold(int, int) { return sNotAvailable; }
EApiErrorCode ASensor::get3DLaserLineBrightnessThreshold(int, int& threshold) const {
  threshold = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setReflectionFilter(bool, int, int) { return sNotAvailable; }
// Not const, so it cannot be called through a const sensor.
EApiErrorCode ASensor::getReflectionFilter(bool& enabled, int& algorithm, int& preset) {
  enabled = false;
  algorithm = preset = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::getScanRate(int& rate, int& flag) const {
  rate = flag = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::getMaximumScanRate(int& rate) const {
  rate = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::getTransmissionRate(int& rate) const {
  rate = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setPacketSize(unsigned int) { return sNotAvailable; }
EApiErrorCode ASensor::getPacketSize(unsigned int& size) const {
  size = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setPacketTimeOut(unsigned int) { return sNotAvailable; }
// The 0 stands for no value read, not for a timeout of zero milliseconds.
EApiErrorCode ASensor::getPacketTimeOut(unsigned int& milliseconds) const {
  milliseconds = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::startAcquisition() { return sNotAvailable; }
// Gives the same code whether or not startAcquisition() was called before, as neither keeps any
// state.
EApiErrorCode ASensor::stopAcquisition() { return sNotAvailable; }
EApiErrorCode ASensor::setMetaDataExportEnabled(bool) { return sNotAvailable; }
EApiErrorCode ASensor::setMetaDataLevel(ZQ_MetaDataLevel) { return sNotAvailable; }
EApiErrorCode ASensor::getMetaDataLevel(ZQ_MetaDataLevel& level) const {
  level = ZQ_MetaDataLevel_Off;
  return sNotAvailable;
}
EApiErrorCode ASensor::getMetaDataTimeStampPeriod(unsigned long long& period) const {
  // Check the result code before dividing by the period.
  period = 0;
  return sNotAvailable;
}

EApiErrorCode ASensor::getSensorTemperature(float& temperature) const {
  // 0.0 is also a plausible temperature, which leaves the result code as the only sign that
  // nothing was measured.
  temperature = 0.0f;
  return sNotAvailable;
}
EApiErrorCode ASensor::setMaxTemperatureSensorVisibilityAccess(int) { return sNotAvailable; }
EApiErrorCode ASensor::getNumberOfTemperatureSensors(unsigned int& number) const {
  number = 0;
  return sNotAvailable;
}
// The output is the pointer itself and not a buffer: it becomes null and must not be printed or
// compared as a string.
EApiErrorCode ASensor::getTemperatureSensorName(unsigned int, const char*& name) const {
  name = nullptr;
  return sNotAvailable;
}
EApiErrorCode ASensor::getTemperatureSensorDescription(unsigned int,
                                                       const char*& description) const {
  description = nullptr;
  return sNotAvailable;
}
EApiErrorCode ASensor::getTemperatureSensorValue(unsigned int, float& value) const {
  value = 0.0f;
  return sNotAvailable;
}
EApiErrorCode ASensor::setTemperatureSensorDataLogging(unsigned int, bool) { return sNotAvailable; }
// The callback and the user pointer are dropped, so no batch is delivered and no stop has to
// follow.
EApiErrorCode ASensor::startTemperatureDataLogging(unsigned int, TemperatureDataCallback, void*) {
  return sNotAvailable;
}
EApiErrorCode ASensor::stopTemperatureDataLogging() { return sNotAvailable; }

EApiErrorCode ASensor::loadCalibrationDataFromFile(const char*) { return sNotAvailable; }
EApiErrorCode ASensor::loadCalibrationDataFromSensor() { return sNotAvailable; }
EApiErrorCode ASensor::isCalibrationDataAvailableOnSensor(bool& present) const {
  // False together with this code means not known; only false with a successful result means that
  // the sensor holds no calibration data.
  present = false;
  return sNotAvailable;
}
EApiErrorCode ASensor::isCalibrationDataXEnhancementAvailable(bool& available) const {
  available = false;
  return sNotAvailable;
}
EApiErrorCode ASensor::setCalibrationDataXEnhancement(bool) { return sNotAvailable; }
EApiErrorCode ASensor::getCalibrationDataXEnhancement(bool& on) const {
  on = false;
  return sNotAvailable;
}
// One profile is the multi-profile case with a count of 1, so both conversions share one
// implementation and one result code.
EApiErrorCode ASensor::createPointCloudSingleProfile(const unsigned short* profile, int firstColumn,
                                                     int width, ZQ_3DPOINT* points) {
  return createPointCloudMultipleProfile(profile, firstColumn, width, 1, points);
}
// The points are not written; the caller's array keeps its contents.
EApiErrorCode ASensor::createPointCloudMultipleProfile(const unsigned short*, int, int, int,
                                                       ZQ_3DPOINT*) {
  return sNotAvailable;
}
// The width of 0 makes a buffer sized from it empty, and equal lateral limits give a span of 0.
EApiErrorCode ASensor::getZmapDimensions(int, int, float, float, unsigned int& zmapWidth,
                                         float& heightRange, float& lateralMinimum,
                                         float& lateralMaximum) const {
  zmapWidth = 0;
  heightRange = lateralMinimum = lateralMaximum = 0.0f;
  return sNotAvailable;
}
// Only the width is reset. The output arrays keep their contents, so a caller that goes by
// zmapWidth reads no columns from them.
EApiErrorCode ASensor::createZMap(unsigned int, unsigned int, unsigned int, float, float,
                                  const unsigned short*, const unsigned short*,
                                  const unsigned short*, unsigned int& zmapWidth, unsigned short*,
                                  unsigned short*, unsigned short*) {
  zmapWidth = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::applyTransportResolution(int, int, ZQ_3DPOINT*) { return sNotAvailable; }
// Zero is also what CProductModelParameters::getDefaultZmapResolution() gives for an axis without
// a usable value, but that one returns no code; here the code tells.
EApiErrorCode ASensor::getDefaultZmapResolution(float& lateral, float& vertical) const {
  lateral = vertical = 0.0f;
  return sNotAvailable;
}
EApiErrorCode ASensor::setZmapResolution(float, float) { return sNotAvailable; }
EApiErrorCode ASensor::getZmapResolution(float& lateral, float& vertical) const {
  lateral = vertical = 0.0f;
  return sNotAvailable;
}
// Read as inclusive bounds, 0 and 0 would still name row 0, so do not count rows before checking
// the result code.
EApiErrorCode ASensor::getMeasurementRange(int& firstRow, int& lastRow) const {
  firstRow = lastRow = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::setTiltCorrectionPitch(float) { return sNotAvailable; }
// 0 degrees equals no tilt correction, so using the value by mistake leaves a profile unturned.
EApiErrorCode ASensor::getTiltCorrectionPitch(float& degrees) const {
  degrees = 0.0f;
  return sNotAvailable;
}
EApiErrorCode ASensor::setTiltCorrectionYaw(float) { return sNotAvailable; }
EApiErrorCode ASensor::getTiltCorrectionYaw(float& degrees) const {
  degrees = 0.0f;
  return sNotAvailable;
}
EApiErrorCode ASensor::setTransportResolution(float) { return sNotAvailable; }
EApiErrorCode ASensor::getTransportResolution(float& millimetresPerProfile) const {
  // With 0 millimetres per profile, profile 100 would lie at 100 * 0 = 0, the same place as the
  // first one.
  millimetresPerProfile = 0.0f;
  return sNotAvailable;
}
EApiErrorCode ASensor::setPrecidoMode(int) { return sNotAvailable; }
EApiErrorCode ASensor::getPrecidoMode(int& mode) const {
  mode = 0;
  return sNotAvailable;
}

// Neither buffer is written. The same holds for the other identity and network texts below, so a
// caller that prints them regardless of the code should terminate its buffers first.
EApiErrorCode ASensor::getSensorModelName(char*, char*) const { return sNotAvailable; }
EApiErrorCode ASensor::getSensorPartNumber(char*) const { return sNotAvailable; }
EApiErrorCode ASensor::getSensorPartNumberRevision(unsigned short& revision) const {
  revision = 0;
  return sNotAvailable;
}
EApiErrorCode ASensor::getSensorSerialNumber(char*) const { return sNotAvailable; }
EApiErrorCode ASensor::getSensorFirmwareVersion(char*) const { return sNotAvailable; }
EApiErrorCode ASensor::getSensorMacAddress(char*) const { return sNotAvailable; }
EApiErrorCode ASensor::setSensorSubnetMask(const char*) { return sNotAvailable; }
EApiErrorCode ASensor::getSensorSubnetMask(char*) const { return sNotAvailable; }
EApiErrorCode ASensor::setSensorNetworkGateway(const char*) { return sNotAvailable; }
EApiErrorCode ASensor::getSensorNetworkGateway(char*) const { return sNotAvailable; }
// The address bytes are not read and the port is not checked; the sensor stays reachable as
// before.
EApiErrorCode ASensor::changeSensorIpAddress(const unsigned char*, unsigned short) {
  return sNotAvailable;
}
// The firmware file is not opened and nothing is sent.
EApiErrorCode ASensor::updateSensorFirmware(const char*) { return sNotAvailable; }
EApiErrorCode ASensor::setDigitalOutput(DigitalOutput, bool) { return sNotAvailable; }
EApiErrorCode ASensor::setOutputSignal(DigitalOutput, InternalSignal, float) {
  return sNotAvailable;
}
// A static low signal with length 0 describes an output that does nothing, whatever the real
// output is set to.
EApiErrorCode ASensor::getOutputSignal(DigitalOutput, InternalSignal& signal, float& length) const {
  signal = StaticLow;
  length = 0.0f;
  return sNotAvailable;
}

}  // namespace zq
