#pragma once
// One sensor in a manager slot, behind the sensor interface. Thread-safe: connect and
// disconnect serialise on the connection mutex; the other operations only test the connection
// until the device client and the components exist.

#include <atomic>
#include <string>

#include "api_manager/sensor/zq_sensor.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/log/zq_log.h"

namespace zq {

class CApiDelegateManager;
class CApiNotificationManager;

class CApiSensor : public ASensor {
 public:
  // Borrows delegates, notifications and the host's record for its whole life.
  CApiSensor(const CApiDelegateManager& delegates, CApiNotificationManager& notifications,
             unsigned int index, const char* name, ZQSensor* record);
  ~CApiSensor() override;

  // "KorvaneApi.Sensor#<index>".
  static CLogger* getLogger(unsigned int index);
  CLogger* getLogger() const { return mLogger; }
  ZQSensor* getSensorRecord() const { return mRecord; }
  unsigned int getIndex() const { return mIndex; }
  const std::string& getName() const { return mName; }

  // 0 while connected, else ApiErrorCode_SensorNotConnected.
  EApiErrorCode checkConnection() const;
  // A status message about this sensor; the format must be a constant.
  void notifyUser(MessageType type, SubMessageType subType, int value, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  EApiErrorCode initialize() override;
  EApiErrorCode connect(const char* ipAddress, unsigned short port,
                        const CTimespan& timeout) override;
  EApiErrorCode disconnect() override;

  EApiErrorCode registerMessageHandler(MessageHandlerCallback handler, void* userData) override;
  EApiErrorCode setROI(int x, int width, int y, int height) override;
  EApiErrorCode getROI(int& x, int& width, int& y, int& height) const override;
  EApiErrorCode getSensorGranularity(int& x, int& y) const override;
  EApiErrorCode getSensorMinDimensions(int& width, int& height) const override;
  EApiErrorCode getSensorMaxDimensions(int& width, int& height) const override;
  EApiErrorCode getSensorOrigin(int& x, int& y) const override;
  EApiErrorCode setHorizontalBinning(BinningMode mode) override;
  EApiErrorCode getHorizontalBinning(BinningMode& mode) const override;
  EApiErrorCode setVerticalBinning(BinningMode mode) override;
  EApiErrorCode getVerticalBinning(BinningMode& mode) const override;
  EApiErrorCode getMaxNumberOfRegions(unsigned int& number) const override;
  EApiErrorCode setRegion(unsigned int index, int x, int width, int y, int height) override;
  EApiErrorCode getRegion(unsigned int index, int& x, int& width, int& y,
                          int& height) const override;
  EApiErrorCode enableRegion(unsigned int index, bool enable) override;
  EApiErrorCode isRegionEnabled(unsigned int index, bool& enabled) const override;
  EApiErrorCode setFluxino(bool enable) override;
  EApiErrorCode getFluxino(bool& enabled) const override;
  EApiErrorCode setFluxinoConfiguration(const char* file) override;
  EApiErrorCode getFluxinoConfiguration(char* buffer, unsigned int size) const override;
  EApiErrorCode getFluxinoNumberOfRegions(unsigned int& number) const override;
  EApiErrorCode getFluxinoRegion(unsigned int index, int& x, int& width, int& y,
                                 int& height) const override;
  EApiErrorCode enableClarivo(bool enable) override;
  EApiErrorCode isEnabledClarivo(bool& enabled) const override;
  EApiErrorCode archiveClarivoData(const char* path) override;
  EApiErrorCode disableArchiveClarivoData() override;
  EApiErrorCode setClarivoPreset(const char* file) override;
  EApiErrorCode getClarivoPreset(char* buffer, unsigned int& size) const override;
  EApiErrorCode setClarivo3DDataGenerationMode(DataGeneration3DModeType mode) override;
  EApiErrorCode getClarivo3DDataGenerationMode(DataGeneration3DModeType& mode) const override;
  EApiErrorCode setClarivoAlgorithm(ClarivoAlgorithmType algorithm) override;
  EApiErrorCode getClarivoAlgorithm(ClarivoAlgorithmType& algorithm) const override;
  EApiErrorCode getExposureDurationRange(double& min, double& max) const override;
  EApiErrorCode setExposureDuration(int index, double time) override;
  EApiErrorCode getExposureDuration(int index, double& time) const override;
  EApiErrorCode setNumberOfExposureTimes(int number) override;
  EApiErrorCode getNumberOfExposureTimes(int& number) const override;
  EApiErrorCode setMultiExposureMode(MultipleExposureMergeModeType mode) override;
  EApiErrorCode getMultiExposureMode(MultipleExposureMergeModeType& mode) const override;
  EApiErrorCode setMultiExposureMergeModeOptimalValue(
      MultiExposureMergeModeOptimalValueType criterion, unsigned int value) override;
  EApiErrorCode getMultiExposureMergeModeOptimalValue(
      MultiExposureMergeModeOptimalValueType& criterion, unsigned int& value) const override;
  EApiErrorCode setGain(bool enabled, int gain) override;
  EApiErrorCode getGain(bool& enabled, int& gain) const override;
  EApiErrorCode setPrefilterDefault() override;
  EApiErrorCode setPrefilterLaserLineThickness(unsigned short min, unsigned short max) override;
  EApiErrorCode getPrefilterLaserLineThickness(unsigned short& min,
                                               unsigned short& max) const override;
  EApiErrorCode setStartTrigger(StartTriggerSource source, bool enabled,
                                TriggerEdgeMode edge) override;
  EApiErrorCode getStartTrigger(StartTriggerSource& source, bool& enabled,
                                TriggerEdgeMode& edge) const override;
  EApiErrorCode setReadyForAcquisitionStatus(int channel, bool on) override;
  EApiErrorCode getReadyForAcquisitionStatus(int channel, bool& on) const override;
  EApiErrorCode setDataTriggerMode(DataTriggerMode mode) override;
  EApiErrorCode getDataTriggerMode(DataTriggerMode& mode) const override;
  EApiErrorCode setDataTriggerInternalFrequency(int frequency) override;
  EApiErrorCode getDataTriggerInternalFrequency(int& frequency) const override;
  EApiErrorCode setDataTriggerExternalTriggerSource(DataTriggerSource source) override;
  EApiErrorCode getDataTriggerExternalTriggerSource(DataTriggerSource& source) const override;
  EApiErrorCode setDataTriggerExternalTriggerParameters(int divider, int delay,
                                                        TriggerEdgeMode edge) override;
  EApiErrorCode getDataTriggerExternalTriggerParameters(int& divider, int& delay,
                                                        TriggerEdgeMode& edge) const override;
  EApiErrorCode getExternalTriggerRate(int& rate) const override;
  EApiErrorCode setLaserPower(bool on) override;
  EApiErrorCode getLaserPower(bool& on) const override;
  EApiErrorCode getLaserSafetyMode(LaserSafetyMode& mode) const override;
  EApiErrorCode setLaserMode(LaserMode mode) override;
  EApiErrorCode getLaserMode(LaserMode& mode) const override;
  EApiErrorCode setLaserBrightness(int brightness) override;
  EApiErrorCode getLaserBrightness(int& brightness) const override;
  EApiErrorCode loadParameterSetFromFile(const char* path) override;
  EApiErrorCode setImageAcquisitionType(ImageAquisitionType type) override;
  EApiErrorCode getImageAcquisitionType(ImageAquisitionType& type) const override;
  EApiErrorCode setAcquisitionImageTypeFlags(unsigned int flags) override;
  EApiErrorCode getAcquisitionImageTypeFlags(unsigned int& flags) const override;
  EApiErrorCode setAcquisitionMode(AcquisitionMode mode) override;
  EApiErrorCode getAcquisitionMode(AcquisitionMode& mode) const override;
  EApiErrorCode setNumberOfProfilesToCapture(unsigned int number) override;
  EApiErrorCode getNumberOfProfilesToCapture(unsigned int& number) const override;
  EApiErrorCode set3DLaserLineBrightnessThreshold(int exposureIndex, int threshold) override;
  EApiErrorCode get3DLaserLineBrightnessThreshold(int exposureIndex, int& threshold) const override;
  EApiErrorCode setReflectionFilter(bool enabled, int algorithm, int preset) override;
  EApiErrorCode getReflectionFilter(bool& enabled, int& algorithm, int& preset) override;
  EApiErrorCode getScanRate(int& rate, int& flag) const override;
  EApiErrorCode getMaximumScanRate(int& rate) const override;
  EApiErrorCode getTransmissionRate(int& rate) const override;
  EApiErrorCode setPacketSize(unsigned int size) override;
  EApiErrorCode getPacketSize(unsigned int& size) const override;
  EApiErrorCode setPacketTimeOut(unsigned int milliseconds) override;
  EApiErrorCode getPacketTimeOut(unsigned int& milliseconds) const override;
  EApiErrorCode startAcquisition() override;
  EApiErrorCode stopAcquisition() override;
  EApiErrorCode setMetaDataExportEnabled(bool enabled) override;
  EApiErrorCode setMetaDataLevel(ZQ_MetaDataLevel level) override;
  EApiErrorCode getMetaDataLevel(ZQ_MetaDataLevel& level) const override;
  EApiErrorCode getMetaDataTimeStampPeriod(unsigned long long& period) const override;
  EApiErrorCode getSensorTemperature(float& temperature) const override;
  EApiErrorCode setMaxTemperatureSensorVisibilityAccess(int level) override;
  EApiErrorCode getNumberOfTemperatureSensors(unsigned int& number) const override;
  EApiErrorCode getTemperatureSensorName(unsigned int index, const char*& name) const override;
  EApiErrorCode getTemperatureSensorDescription(unsigned int index,
                                                const char*& description) const override;
  EApiErrorCode getTemperatureSensorValue(unsigned int index, float& value) const override;
  EApiErrorCode setTemperatureSensorDataLogging(unsigned int index, bool enable) override;
  EApiErrorCode startTemperatureDataLogging(unsigned int interval, TemperatureDataCallback callback,
                                            void* userData) override;
  EApiErrorCode stopTemperatureDataLogging() override;
  EApiErrorCode loadCalibrationDataFromSensor() override;
  EApiErrorCode isCalibrationDataAvailableOnSensor(bool& present) const override;
  EApiErrorCode isCalibrationDataXEnhancementAvailable(bool& available) const override;
  EApiErrorCode setCalibrationDataXEnhancement(bool on) override;
  EApiErrorCode getCalibrationDataXEnhancement(bool& on) const override;
  EApiErrorCode setPrecidoMode(int mode) override;
  EApiErrorCode getPrecidoMode(int& mode) const override;
  EApiErrorCode getSensorModelName(char* modelName, char* partNumber) const override;
  EApiErrorCode getSensorPartNumber(char* partNumber) const override;
  EApiErrorCode getSensorPartNumberRevision(unsigned short& revision) const override;
  EApiErrorCode getSensorSerialNumber(char* serialNumber) const override;
  EApiErrorCode getSensorFirmwareVersion(char* version) const override;
  EApiErrorCode getSensorMacAddress(char* mac) const override;
  EApiErrorCode setSensorSubnetMask(const char* mask) override;
  EApiErrorCode getSensorSubnetMask(char* mask) const override;
  EApiErrorCode setSensorNetworkGateway(const char* gateway) override;
  EApiErrorCode getSensorNetworkGateway(char* gateway) const override;
  EApiErrorCode changeSensorIpAddress(const unsigned char* address, unsigned short port) override;
  EApiErrorCode updateSensorFirmware(const char* path) override;
  EApiErrorCode setDigitalOutput(DigitalOutput channel, bool high) override;
  EApiErrorCode setOutputSignal(DigitalOutput channel, InternalSignal signal,
                                float length) override;
  EApiErrorCode getOutputSignal(DigitalOutput channel, InternalSignal& signal,
                                float& length) const override;

 private:
  // The base has preset the outputs; until the components exist the answer is the connection's.
  EApiErrorCode checkConnectionAfter(EApiErrorCode /*presetResult*/) const {
    return checkConnection();
  }

  const unsigned int mIndex;
  ZQSensor* const mRecord;
  const std::string mName;
  [[maybe_unused]] const CApiDelegateManager& mDelegates;
  CApiNotificationManager& mNotifications;
  CLogger* const mLogger;
  CMutex mConnectionMutex;
  // Fired by the device connection; nothing fires it until a device client exists.
  CEvent mConnectedEvent;
  bool mDeviceConnected = false;  // guarded by mConnectionMutex
  std::atomic<bool> mSensorConnected{false};
};

}  // namespace zq
