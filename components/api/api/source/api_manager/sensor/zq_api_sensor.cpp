#include "api_manager/sensor/zq_api_sensor.h"

#include <arpa/inet.h>

#include <cstdarg>

#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_notification_manager.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

CApiSensor::CApiSensor(const CApiDelegateManager& delegates, CApiNotificationManager& notifications,
                       unsigned int index, const char* name, ZQSensor* record)
    : mIndex(index),
      mRecord(record),
      mName(name != nullptr ? name : ""),
      mDelegates(delegates),
      mNotifications(notifications),
      mLogger(getLogger(index)) {
  if (mRecord != nullptr) mRecord->connectionState = 0;
}

CApiSensor::~CApiSensor() {
  // On the way out there is no caller left to take a failed disconnect.
  (void)disconnect();
}

CLogger* CApiSensor::getLogger(unsigned int index) {
  return zq::getLogger(CApiManager::getLoggerNamespace() + ".Sensor#" + std::to_string(index));
}

EApiErrorCode CApiSensor::checkConnection() const {
  return mSensorConnected.load(std::memory_order_acquire) ? ApiErrorCode_Success
                                                          : ApiErrorCode_SensorNotConnected;
}

void CApiSensor::notifyUser(MessageType type, SubMessageType subType, int value, const char* format,
                            ...) {
  va_list arguments;
  va_start(arguments, format);
  mNotifications.sendMessageV(this, type, subType, value, format, arguments);
  va_end(arguments);
}

EApiErrorCode CApiSensor::initialize() { return ApiErrorCode_Success; }

EApiErrorCode CApiSensor::connect(const char* ipAddress, unsigned short port,
                                  const CTimespan& timeout) {
  ZQ_LOG_DEBUG(mLogger) << "Connect to " << ipAddress << ":" << port;
  in_addr address = {};
  if (ipAddress == nullptr || ipAddress[0] == '\0' || inet_aton(ipAddress, &address) == 0) {
    return ApiErrorCode_IpAddressInvalid;
  }
  CMutexGuard<CMutex> guard(mConnectionMutex);
  if (mDeviceConnected) return ApiErrorCode_SensorAlreadyConnected;
  if (!mConnectedEvent.wait(timeout)) return ApiErrorCode_ConnectionTimeout;
  mDeviceConnected = true;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::disconnect() {
  CMutexGuard<CMutex> guard(mConnectionMutex);
  if (!mDeviceConnected) return ApiErrorCode_SensorNotConnected;
  mDeviceConnected = false;
  mSensorConnected.store(false, std::memory_order_release);
  if (mRecord != nullptr) mRecord->connectionState = 0;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::registerMessageHandler(MessageHandlerCallback handler, void* userData) {
  return checkConnectionAfter(ASensor::registerMessageHandler(handler, userData));
}
EApiErrorCode CApiSensor::setROI(int x, int width, int y, int height) {
  return checkConnectionAfter(ASensor::setROI(x, width, y, height));
}
EApiErrorCode CApiSensor::getROI(int& x, int& width, int& y, int& height) const {
  return checkConnectionAfter(ASensor::getROI(x, width, y, height));
}
EApiErrorCode CApiSensor::getSensorGranularity(int& x, int& y) const {
  return checkConnectionAfter(ASensor::getSensorGranularity(x, y));
}
EApiErrorCode CApiSensor::getSensorMinDimensions(int& width, int& height) const {
  return checkConnectionAfter(ASensor::getSensorMinDimensions(width, height));
}
EApiErrorCode CApiSensor::getSensorMaxDimensions(int& width, int& height) const {
  return checkConnectionAfter(ASensor::getSensorMaxDimensions(width, height));
}
EApiErrorCode CApiSensor::getSensorOrigin(int& x, int& y) const {
  return checkConnectionAfter(ASensor::getSensorOrigin(x, y));
}
EApiErrorCode CApiSensor::setHorizontalBinning(BinningMode mode) {
  return checkConnectionAfter(ASensor::setHorizontalBinning(mode));
}
EApiErrorCode CApiSensor::getHorizontalBinning(BinningMode& mode) const {
  return checkConnectionAfter(ASensor::getHorizontalBinning(mode));
}
EApiErrorCode CApiSensor::setVerticalBinning(BinningMode mode) {
  return checkConnectionAfter(ASensor::setVerticalBinning(mode));
}
EApiErrorCode CApiSensor::getVerticalBinning(BinningMode& mode) const {
  return checkConnectionAfter(ASensor::getVerticalBinning(mode));
}
EApiErrorCode CApiSensor::getMaxNumberOfRegions(unsigned int& number) const {
  return checkConnectionAfter(ASensor::getMaxNumberOfRegions(number));
}
EApiErrorCode CApiSensor::setRegion(unsigned int index, int x, int width, int y, int height) {
  return checkConnectionAfter(ASensor::setRegion(index, x, width, y, height));
}
EApiErrorCode CApiSensor::getRegion(unsigned int index, int& x, int& width, int& y,
                                    int& height) const {
  return checkConnectionAfter(ASensor::getRegion(index, x, width, y, height));
}
EApiErrorCode CApiSensor::enableRegion(unsigned int index, bool enable) {
  return checkConnectionAfter(ASensor::enableRegion(index, enable));
}
EApiErrorCode CApiSensor::isRegionEnabled(unsigned int index, bool& enabled) const {
  return checkConnectionAfter(ASensor::isRegionEnabled(index, enabled));
}
EApiErrorCode CApiSensor::setFluxino(bool enable) {
  return checkConnectionAfter(ASensor::setFluxino(enable));
}
EApiErrorCode CApiSensor::getFluxino(bool& enabled) const {
  return checkConnectionAfter(ASensor::getFluxino(enabled));
}
EApiErrorCode CApiSensor::setFluxinoConfiguration(const char* file) {
  return checkConnectionAfter(ASensor::setFluxinoConfiguration(file));
}
EApiErrorCode CApiSensor::getFluxinoConfiguration(char* buffer, unsigned int size) const {
  return checkConnectionAfter(ASensor::getFluxinoConfiguration(buffer, size));
}
EApiErrorCode CApiSensor::getFluxinoNumberOfRegions(unsigned int& number) const {
  return checkConnectionAfter(ASensor::getFluxinoNumberOfRegions(number));
}
EApiErrorCode CApiSensor::getFluxinoRegion(unsigned int index, int& x, int& width, int& y,
                                           int& height) const {
  return checkConnectionAfter(ASensor::getFluxinoRegion(index, x, width, y, height));
}
EApiErrorCode CApiSensor::enableClarivo(bool enable) {
  return checkConnectionAfter(ASensor::enableClarivo(enable));
}
EApiErrorCode CApiSensor::isEnabledClarivo(bool& enabled) const {
  return checkConnectionAfter(ASensor::isEnabledClarivo(enabled));
}
EApiErrorCode CApiSensor::archiveClarivoData(const char* path) {
  return checkConnectionAfter(ASensor::archiveClarivoData(path));
}
EApiErrorCode CApiSensor::disableArchiveClarivoData() {
  return checkConnectionAfter(ASensor::disableArchiveClarivoData());
}
EApiErrorCode CApiSensor::setClarivoPreset(const char* file) {
  return checkConnectionAfter(ASensor::setClarivoPreset(file));
}
EApiErrorCode CApiSensor::getClarivoPreset(char* buffer, unsigned int& size) const {
  return checkConnectionAfter(ASensor::getClarivoPreset(buffer, size));
}
EApiErrorCode CApiSensor::setClarivo3DDataGenerationMode(DataGeneration3DModeType mode) {
  return checkConnectionAfter(ASensor::setClarivo3DDataGenerationMode(mode));
}
EApiErrorCode CApiSensor::getClarivo3DDataGenerationMode(DataGeneration3DModeType& mode) const {
  return checkConnectionAfter(ASensor::getClarivo3DDataGenerationMode(mode));
}
EApiErrorCode CApiSensor::setClarivoAlgorithm(ClarivoAlgorithmType algorithm) {
  return checkConnectionAfter(ASensor::setClarivoAlgorithm(algorithm));
}
EApiErrorCode CApiSensor::getClarivoAlgorithm(ClarivoAlgorithmType& algorithm) const {
  return checkConnectionAfter(ASensor::getClarivoAlgorithm(algorithm));
}
EApiErrorCode CApiSensor::getExposureDurationRange(double& min, double& max) const {
  return checkConnectionAfter(ASensor::getExposureDurationRange(min, max));
}
EApiErrorCode CApiSensor::setExposureDuration(int index, double time) {
  return checkConnectionAfter(ASensor::setExposureDuration(index, time));
}
EApiErrorCode CApiSensor::getExposureDuration(int index, double& time) const {
  return checkConnectionAfter(ASensor::getExposureDuration(index, time));
}
EApiErrorCode CApiSensor::setNumberOfExposureTimes(int number) {
  return checkConnectionAfter(ASensor::setNumberOfExposureTimes(number));
}
EApiErrorCode CApiSensor::getNumberOfExposureTimes(int& number) const {
  return checkConnectionAfter(ASensor::getNumberOfExposureTimes(number));
}
EApiErrorCode CApiSensor::setMultiExposureMode(MultipleExposureMergeModeType mode) {
  return checkConnectionAfter(ASensor::setMultiExposureMode(mode));
}
EApiErrorCode CApiSensor::getMultiExposureMode(MultipleExposureMergeModeType& mode) const {
  return checkConnectionAfter(ASensor::getMultiExposureMode(mode));
}
EApiErrorCode CApiSensor::setMultiExposureMergeModeOptimalValue(
    MultiExposureMergeModeOptimalValueType criterion, unsigned int value) {
  return checkConnectionAfter(ASensor::setMultiExposureMergeModeOptimalValue(criterion, value));
}
EApiErrorCode CApiSensor::getMultiExposureMergeModeOptimalValue(
    MultiExposureMergeModeOptimalValueType& criterion, unsigned int& value) const {
  return checkConnectionAfter(ASensor::getMultiExposureMergeModeOptimalValue(criterion, value));
}
EApiErrorCode CApiSensor::setGain(bool enabled, int gain) {
  return checkConnectionAfter(ASensor::setGain(enabled, gain));
}
EApiErrorCode CApiSensor::getGain(bool& enabled, int& gain) const {
  return checkConnectionAfter(ASensor::getGain(enabled, gain));
}
EApiErrorCode CApiSensor::setPrefilterDefault() {
  return checkConnectionAfter(ASensor::setPrefilterDefault());
}
EApiErrorCode CApiSensor::setPrefilterLaserLineThickness(unsigned short min, unsigned short max) {
  return checkConnectionAfter(ASensor::setPrefilterLaserLineThickness(min, max));
}
EApiErrorCode CApiSensor::getPrefilterLaserLineThickness(unsigned short& min,
                                                         unsigned short& max) const {
  return checkConnectionAfter(ASensor::getPrefilterLaserLineThickness(min, max));
}
EApiErrorCode CApiSensor::setStartTrigger(StartTriggerSource source, bool enabled,
                                          TriggerEdgeMode edge) {
  return checkConnectionAfter(ASensor::setStartTrigger(source, enabled, edge));
}
EApiErrorCode CApiSensor::getStartTrigger(StartTriggerSource& source, bool& enabled,
                                          TriggerEdgeMode& edge) const {
  return checkConnectionAfter(ASensor::getStartTrigger(source, enabled, edge));
}
EApiErrorCode CApiSensor::setReadyForAcquisitionStatus(int channel, bool on) {
  return checkConnectionAfter(ASensor::setReadyForAcquisitionStatus(channel, on));
}
EApiErrorCode CApiSensor::getReadyForAcquisitionStatus(int channel, bool& on) const {
  return checkConnectionAfter(ASensor::getReadyForAcquisitionStatus(channel, on));
}
EApiErrorCode CApiSensor::setDataTriggerMode(DataTriggerMode mode) {
  return checkConnectionAfter(ASensor::setDataTriggerMode(mode));
}
EApiErrorCode CApiSensor::getDataTriggerMode(DataTriggerMode& mode) const {
  return checkConnectionAfter(ASensor::getDataTriggerMode(mode));
}
EApiErrorCode CApiSensor::setDataTriggerInternalFrequency(int frequency) {
  return checkConnectionAfter(ASensor::setDataTriggerInternalFrequency(frequency));
}
EApiErrorCode CApiSensor::getDataTriggerInternalFrequency(int& frequency) const {
  return checkConnectionAfter(ASensor::getDataTriggerInternalFrequency(frequency));
}
EApiErrorCode CApiSensor::setDataTriggerExternalTriggerSource(DataTriggerSource source) {
  return checkConnectionAfter(ASensor::setDataTriggerExternalTriggerSource(source));
}
EApiErrorCode CApiSensor::getDataTriggerExternalTriggerSource(DataTriggerSource& source) const {
  return checkConnectionAfter(ASensor::getDataTriggerExternalTriggerSource(source));
}
EApiErrorCode CApiSensor::setDataTriggerExternalTriggerParameters(int divider, int delay,
                                                                  TriggerEdgeMode edge) {
  return checkConnectionAfter(
      ASensor::setDataTriggerExternalTriggerParameters(divider, delay, edge));
}
EApiErrorCode CApiSensor::getDataTriggerExternalTriggerParameters(int& divider, int& delay,
                                                                  TriggerEdgeMode& edge) const {
  return checkConnectionAfter(
      ASensor::getDataTriggerExternalTriggerParameters(divider, delay, edge));
}
EApiErrorCode CApiSensor::getExternalTriggerRate(int& rate) const {
  return checkConnectionAfter(ASensor::getExternalTriggerRate(rate));
}
EApiErrorCode CApiSensor::setLaserPower(bool on) {
  return checkConnectionAfter(ASensor::setLaserPower(on));
}
EApiErrorCode CApiSensor::getLaserPower(bool& on) const {
  return checkConnectionAfter(ASensor::getLaserPower(on));
}
EApiErrorCode CApiSensor::getLaserSafetyMode(LaserSafetyMode& mode) const {
  return checkConnectionAfter(ASensor::getLaserSafetyMode(mode));
}
EApiErrorCode CApiSensor::setLaserMode(LaserMode mode) {
  return checkConnectionAfter(ASensor::setLaserMode(mode));
}
EApiErrorCode CApiSensor::getLaserMode(LaserMode& mode) const {
  return checkConnectionAfter(ASensor::getLaserMode(mode));
}
EApiErrorCode CApiSensor::setLaserBrightness(int brightness) {
  return checkConnectionAfter(ASensor::setLaserBrightness(brightness));
}
EApiErrorCode CApiSensor::getLaserBrightness(int& brightness) const {
  return checkConnectionAfter(ASensor::getLaserBrightness(brightness));
}
EApiErrorCode CApiSensor::loadParameterSetFromFile(const char* path) {
  return checkConnectionAfter(ASensor::loadParameterSetFromFile(path));
}
EApiErrorCode CApiSensor::setImageAcquisitionType(ImageAquisitionType type) {
  return checkConnectionAfter(ASensor::setImageAcquisitionType(type));
}
EApiErrorCode CApiSensor::getImageAcquisitionType(ImageAquisitionType& type) const {
  return checkConnectionAfter(ASensor::getImageAcquisitionType(type));
}
EApiErrorCode CApiSensor::setAcquisitionImageTypeFlags(unsigned int flags) {
  return checkConnectionAfter(ASensor::setAcquisitionImageTypeFlags(flags));
}
EApiErrorCode CApiSensor::getAcquisitionImageTypeFlags(unsigned int& flags) const {
  return checkConnectionAfter(ASensor::getAcquisitionImageTypeFlags(flags));
}
EApiErrorCode CApiSensor::setAcquisitionMode(AcquisitionMode mode) {
  return checkConnectionAfter(ASensor::setAcquisitionMode(mode));
}
EApiErrorCode CApiSensor::getAcquisitionMode(AcquisitionMode& mode) const {
  return checkConnectionAfter(ASensor::getAcquisitionMode(mode));
}
EApiErrorCode CApiSensor::setNumberOfProfilesToCapture(unsigned int number) {
  return checkConnectionAfter(ASensor::setNumberOfProfilesToCapture(number));
}
EApiErrorCode CApiSensor::getNumberOfProfilesToCapture(unsigned int& number) const {
  return checkConnectionAfter(ASensor::getNumberOfProfilesToCapture(number));
}
EApiErrorCode CApiSensor::set3DLaserLineBrightnessThreshold(int exposureIndex, int threshold) {
  return checkConnectionAfter(ASensor::set3DLaserLineBrightnessThreshold(exposureIndex, threshold));
}
EApiErrorCode CApiSensor::get3DLaserLineBrightnessThreshold(int exposureIndex,
                                                            int& threshold) const {
  return checkConnectionAfter(ASensor::get3DLaserLineBrightnessThreshold(exposureIndex, threshold));
}
EApiErrorCode CApiSensor::setReflectionFilter(bool enabled, int algorithm, int preset) {
  return checkConnectionAfter(ASensor::setReflectionFilter(enabled, algorithm, preset));
}
EApiErrorCode CApiSensor::getReflectionFilter(bool& enabled, int& algorithm, int& preset) {
  return checkConnectionAfter(ASensor::getReflectionFilter(enabled, algorithm, preset));
}
EApiErrorCode CApiSensor::getScanRate(int& rate, int& flag) const {
  return checkConnectionAfter(ASensor::getScanRate(rate, flag));
}
EApiErrorCode CApiSensor::getMaximumScanRate(int& rate) const {
  return checkConnectionAfter(ASensor::getMaximumScanRate(rate));
}
EApiErrorCode CApiSensor::getTransmissionRate(int& rate) const {
  return checkConnectionAfter(ASensor::getTransmissionRate(rate));
}
EApiErrorCode CApiSensor::setPacketSize(unsigned int size) {
  return checkConnectionAfter(ASensor::setPacketSize(size));
}
EApiErrorCode CApiSensor::getPacketSize(unsigned int& size) const {
  return checkConnectionAfter(ASensor::getPacketSize(size));
}
EApiErrorCode CApiSensor::setPacketTimeOut(unsigned int milliseconds) {
  return checkConnectionAfter(ASensor::setPacketTimeOut(milliseconds));
}
EApiErrorCode CApiSensor::getPacketTimeOut(unsigned int& milliseconds) const {
  return checkConnectionAfter(ASensor::getPacketTimeOut(milliseconds));
}
EApiErrorCode CApiSensor::startAcquisition() {
  return checkConnectionAfter(ASensor::startAcquisition());
}
EApiErrorCode CApiSensor::stopAcquisition() {
  return checkConnectionAfter(ASensor::stopAcquisition());
}
EApiErrorCode CApiSensor::setMetaDataExportEnabled(bool enabled) {
  return checkConnectionAfter(ASensor::setMetaDataExportEnabled(enabled));
}
EApiErrorCode CApiSensor::setMetaDataLevel(ZQ_MetaDataLevel level) {
  return checkConnectionAfter(ASensor::setMetaDataLevel(level));
}
EApiErrorCode CApiSensor::getMetaDataLevel(ZQ_MetaDataLevel& level) const {
  return checkConnectionAfter(ASensor::getMetaDataLevel(level));
}
EApiErrorCode CApiSensor::getMetaDataTimeStampPeriod(unsigned long long& period) const {
  return checkConnectionAfter(ASensor::getMetaDataTimeStampPeriod(period));
}
EApiErrorCode CApiSensor::getSensorTemperature(float& temperature) const {
  return checkConnectionAfter(ASensor::getSensorTemperature(temperature));
}
EApiErrorCode CApiSensor::setMaxTemperatureSensorVisibilityAccess(int level) {
  return checkConnectionAfter(ASensor::setMaxTemperatureSensorVisibilityAccess(level));
}
EApiErrorCode CApiSensor::getNumberOfTemperatureSensors(unsigned int& number) const {
  return checkConnectionAfter(ASensor::getNumberOfTemperatureSensors(number));
}
EApiErrorCode CApiSensor::getTemperatureSensorName(unsigned int index, const char*& name) const {
  return checkConnectionAfter(ASensor::getTemperatureSensorName(index, name));
}
EApiErrorCode CApiSensor::getTemperatureSensorDescription(unsigned int index,
                                                          const char*& description) const {
  return checkConnectionAfter(ASensor::getTemperatureSensorDescription(index, description));
}
EApiErrorCode CApiSensor::getTemperatureSensorValue(unsigned int index, float& value) const {
  return checkConnectionAfter(ASensor::getTemperatureSensorValue(index, value));
}
EApiErrorCode CApiSensor::setTemperatureSensorDataLogging(unsigned int index, bool enable) {
  return checkConnectionAfter(ASensor::setTemperatureSensorDataLogging(index, enable));
}
EApiErrorCode CApiSensor::startTemperatureDataLogging(unsigned int interval,
                                                      TemperatureDataCallback callback,
                                                      void* userData) {
  return checkConnectionAfter(ASensor::startTemperatureDataLogging(interval, callback, userData));
}
EApiErrorCode CApiSensor::stopTemperatureDataLogging() {
  return checkConnectionAfter(ASensor::stopTemperatureDataLogging());
}
EApiErrorCode CApiSensor::loadCalibrationDataFromSensor() {
  return checkConnectionAfter(ASensor::loadCalibrationDataFromSensor());
}
EApiErrorCode CApiSensor::isCalibrationDataAvailableOnSensor(bool& present) const {
  return checkConnectionAfter(ASensor::isCalibrationDataAvailableOnSensor(present));
}
EApiErrorCode CApiSensor::isCalibrationDataXEnhancementAvailable(bool& available) const {
  return checkConnectionAfter(ASensor::isCalibrationDataXEnhancementAvailable(available));
}
EApiErrorCode CApiSensor::setCalibrationDataXEnhancement(bool on) {
  return checkConnectionAfter(ASensor::setCalibrationDataXEnhancement(on));
}
EApiErrorCode CApiSensor::getCalibrationDataXEnhancement(bool& on) const {
  return checkConnectionAfter(ASensor::getCalibrationDataXEnhancement(on));
}
EApiErrorCode CApiSensor::setPrecidoMode(int mode) {
  return checkConnectionAfter(ASensor::setPrecidoMode(mode));
}
EApiErrorCode CApiSensor::getPrecidoMode(int& mode) const {
  return checkConnectionAfter(ASensor::getPrecidoMode(mode));
}
EApiErrorCode CApiSensor::getSensorModelName(char* modelName, char* partNumber) const {
  return checkConnectionAfter(ASensor::getSensorModelName(modelName, partNumber));
}
EApiErrorCode CApiSensor::getSensorPartNumber(char* partNumber) const {
  return checkConnectionAfter(ASensor::getSensorPartNumber(partNumber));
}
EApiErrorCode CApiSensor::getSensorPartNumberRevision(unsigned short& revision) const {
  return checkConnectionAfter(ASensor::getSensorPartNumberRevision(revision));
}
EApiErrorCode CApiSensor::getSensorSerialNumber(char* serialNumber) const {
  return checkConnectionAfter(ASensor::getSensorSerialNumber(serialNumber));
}
EApiErrorCode CApiSensor::getSensorFirmwareVersion(char* version) const {
  return checkConnectionAfter(ASensor::getSensorFirmwareVersion(version));
}
EApiErrorCode CApiSensor::getSensorMacAddress(char* mac) const {
  return checkConnectionAfter(ASensor::getSensorMacAddress(mac));
}
EApiErrorCode CApiSensor::setSensorSubnetMask(const char* mask) {
  return checkConnectionAfter(ASensor::setSensorSubnetMask(mask));
}
EApiErrorCode CApiSensor::getSensorSubnetMask(char* mask) const {
  return checkConnectionAfter(ASensor::getSensorSubnetMask(mask));
}
EApiErrorCode CApiSensor::setSensorNetworkGateway(const char* gateway) {
  return checkConnectionAfter(ASensor::setSensorNetworkGateway(gateway));
}
EApiErrorCode CApiSensor::getSensorNetworkGateway(char* gateway) const {
  return checkConnectionAfter(ASensor::getSensorNetworkGateway(gateway));
}
EApiErrorCode CApiSensor::changeSensorIpAddress(const unsigned char* address, unsigned short port) {
  return checkConnectionAfter(ASensor::changeSensorIpAddress(address, port));
}
EApiErrorCode CApiSensor::updateSensorFirmware(const char* path) {
  return checkConnectionAfter(ASensor::updateSensorFirmware(path));
}
EApiErrorCode CApiSensor::setDigitalOutput(DigitalOutput channel, bool high) {
  return checkConnectionAfter(ASensor::setDigitalOutput(channel, high));
}
EApiErrorCode CApiSensor::setOutputSignal(DigitalOutput channel, InternalSignal signal,
                                          float length) {
  return checkConnectionAfter(ASensor::setOutputSignal(channel, signal, length));
}
EApiErrorCode CApiSensor::getOutputSignal(DigitalOutput channel, InternalSignal& signal,
                                          float& length) const {
  return checkConnectionAfter(ASensor::getOutputSignal(channel, signal, length));
}

}  // namespace zq
