#pragma once
// One connected sensor behind the sensor interface: owns its device client, its components and
// its parameter set, runs the on-connected and disconnection sequences on the device client's
// connection thread, and answers every setting through one frame (sensor mutex, connection
// check, component, failure record). Thread-safe: connect and disconnect serialise on the
// connection mutex; every operation and both connection sequences hold the recursive sensor
// mutex, so that no operation uses a feature while a connection is set up or dropped.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api_manager/sensor/components/zq_api_sensor_acquisition_component.h"
#include "api_manager/sensor/components/zq_api_sensor_administration_component.h"
#include "api_manager/sensor/components/zq_api_sensor_calibration_component.h"
#include "api_manager/sensor/components/zq_api_sensor_clarivo_component.h"
#include "api_manager/sensor/components/zq_api_sensor_exposure_component.h"
#include "api_manager/sensor/components/zq_api_sensor_fluxino_component.h"
#include "api_manager/sensor/components/zq_api_sensor_laser_component.h"
#include "api_manager/sensor/components/zq_api_sensor_prefilter_component.h"
#include "api_manager/sensor/components/zq_api_sensor_roi_component.h"
#include "api_manager/sensor/components/zq_api_sensor_temperature_component.h"
#include "api_manager/sensor/components/zq_api_sensor_trigger_component.h"
#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_sensor.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/concurrency/zq_triple_buffer.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/gev/client/zq_gev_device_client.h"
#include "zq/log/zq_log.h"

namespace zq {

class CApiDelegateManager;
class CApiNotificationManager;
class CApiSensorIOPollingTask;
class CApiSensorDataProcessing;
class CProductModelParameters;
enum class ESensorOperation : int;

class CApiSensor : public ASensor,
                   public CGevDeviceClient::IConnectionEventListener,
                   public CGEVRequestConsumerMessageChannel::IEventListener {
 public:
  // Connection-state word of the host's record.
  static constexpr int32_t sStateDisconnected = 0;
  static constexpr int32_t sStateSettingUp = 10;
  static constexpr int32_t sStateConnected = 30;
  static constexpr int sMaxExposureTimes = 8;
  // The largest record a block carries for one pixel (a raw candidate).
  static constexpr uint64_t sMaxBlockBytesPerPixel = 8;
  static constexpr double sDefaultExposureTimeInUS = 50.0;
  static constexpr const char* sProductModelParametersFilename = "ProductModelParameters";

  // Borrows delegates, notifications and the host's record for its whole life; the graphs run
  // where environment says (the platform's work queue and clock by default).
  CApiSensor(const CApiDelegateManager& delegates, CApiNotificationManager& notifications,
             unsigned int index, const char* name, ZQSensor* record,
             const SDPFEnvironment& environment = SDPFEnvironment());
  ~CApiSensor() override;

  // "KorvaneApi.Sensor#<index>".
  static CLogger* getLogger(unsigned int index);
  CLogger* getLogger() const { return mLogger; }
  ZQSensor* getSensorRecord() const { return mRecord; }
  const CApiDelegateManager& getDelegates() const { return mDelegates; }
  unsigned int getIndex() const { return mIndex; }
  const std::string& getName() const { return mName; }

  // 0 while connected, else ApiErrorCode_SensorNotConnected.
  EApiErrorCode checkConnection() const;
  // A status message about this sensor; the format must be a constant.
  void notifyUser(MessageType type, SubMessageType subType, int value, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  EApiErrorCode connect(const CIpEndPoint& endPoint, const CTimespan& timeout);
  // The device's end point from the host's address text; false when the text is no address.
  static bool toEndPoint(const char* ipAddress, unsigned short port, CIpEndPoint& endPoint);

  // Device client events, on its connection thread.
  int onConnected() override;
  int onDisconnected() override;
  void onEvent(uint64_t timestamp, uint16_t streamChannel, uint64_t blockId, uint16_t eventId,
               const uint8_t* data, uint32_t size) override;
  // A frame-drop event's two counters (hardware, software), little-endian.
  void onFrameDrop(uint64_t timestamp, uint16_t streamChannel, uint64_t blockId,
                   const uint8_t* data, uint32_t size);
  static constexpr uint16_t sFrameDropEventId = 0x9000;
  static constexpr uint16_t sTemperatureLogEventId = 0x9100;
  // One run of the temperature delivery task: the newest batch to the host's callback.
  void deliverTemperatureData();

  // IO polling: from the connection until the disconnection, a read pair of the input and output
  // lines every sIOPollInterval; each change is a status message.
  static const CTimespan sIOPollInterval;
  void pollIOStatesAsync(const std::function<void(bool)>& completion);
  // One poll's values; completion (may be empty) learns whether both were read, and hears false
  // when the evaluation threw (logged; the change is reported again by the next poll).
  void onPollIOStatesAsyncCompleted(EGenICamStatus status, long long input, long long output,
                                    const std::function<void(bool)>& completion);

  // Binding of feature references against the device client's node map.
  void cache(AGenICamClientNodeRefBase& reference) const;
  void cacheFeatures(const std::vector<AGenICamClientNodeRefBase*>& references) const;
  void resetFeatures(const std::vector<AGenICamClientNodeRefBase*>& references) const;

  // For the components, under the sensor mutex (their code takes it again where it must).
  SApiSensorParameterSet& getParameterSet() { return mParameterSet; }
  const CProductModelParameters* getProductModelParameters() const {
    return mProductModelParameters.get();
  }
  CRecursiveMutex& getSensorMutex() const ZQ_RETURN_CAPABILITY(mSensorMutex) {
    return mSensorMutex;
  }
  CGevDeviceClient& getDeviceClient() { return mDeviceClient; }
  // The node map's port to the device, which groups a step's writes
  // (CGenICamClientWriteTogether); null while not connected. Bound with the feature references.
  CGenICamClientNode* getDevicePort() const { return mDevicePort.load(std::memory_order_acquire); }
  CApiSensorRoiComponent& getRoiComponent() { return mRoi; }
  CApiSensorExposureComponent& getExposureComponent() { return mExposure; }
  CApiSensorAcquisitionComponent& getAcquisitionComponent() { return mAcquisition; }
  CApiSensorTriggerComponent& getTriggerComponent() { return mTrigger; }
  CApiSensorPrefilterComponent& getPrefilterComponent() { return mPrefilter; }
  CApiSensorLaserComponent& getLaserComponent() { return mLaser; }
  const CApiSensorFluxinoComponent& getFluxinoComponent() const { return mFluxino; }
  const CApiSensorClarivoComponent& getClarivoComponent() const { return mClarivo; }
  const CApiSensorCalibrationComponent& getCalibrationComponent() const { return mCalibration; }
  CApiSensorCalibrationComponent& getCalibrationComponent() { return mCalibration; }
  CApiSensorTemperatureComponent& getTemperatureComponent() { return mTemperature; }
  CApiSensorAdministrationComponent& getAdministrationComponent() { return mAdministration; }
  // What the product-model parameters of the present connection give (0 and 0 without them).
  void getDefaultZmapResolutionOfConnection(float& lateral, float& vertical) const {
    lateral = mDefaultZmapLateralResolution;
    vertical = mDefaultZmapVerticalResolution;
  }

  // Without the frame: no lock, no connection check (operators and the Precido mode use them).
  EApiErrorCode checkPrecidoFeature() const { return mRoi.checkPrecidoFeature(); }
  EApiErrorCode getHorizontalSubsampling(EHorizontalSubsampling& value) const;
  EApiErrorCode getVerticalSubsampling(EVerticalSubsampling& value) const;
  EApiErrorCode getActualSensorSubsampling(EHorizontalSubsampling& horizontal,
                                           EVerticalSubsampling& vertical) const;
  EApiErrorCode getActualSensorVerticalSubsampling(EVerticalSubsampling& value) const;
  // Parameter sets. prepareAcquisition and applyParameterSet run under the caller's lock (or none,
  // on the connection thread): each setter they call locks for itself.
  static constexpr unsigned long long sMaxNamedFileSize = 64ull << 20;
  EApiErrorCode sendParameterSetToSensor() override;
  EApiErrorCode saveParameterSet(const char* path) const override;
  EApiErrorCode prepareAcquisition() ZQ_REQUIRES(mSensorMutex);
  EApiErrorCode applyParameterSet(const SApiSensorParameterSet& set);
  EApiErrorCode applyActualParameters() ZQ_REQUIRES(mSensorMutex);
  EApiErrorCode loadParameterSetFromJsonFile(const char* path, SApiSensorParameterSet& set) const;
  EApiErrorCode loadParameterSetFromLegacyFile(const char* path, SApiSensorParameterSet& set) const;
  // Candidate (PCOG) mode: Clarivo enabled with a loaded preset.
  EApiErrorCode isPCOGModeEnabled(bool& enabled) const;
  EApiErrorCode getFpgaClockFrequency(unsigned long long& ticksPerSecond) const;
  // "PayloadSize" as the device reports it now.
  EApiErrorCode readPayloadSize(uint32_t& bytes) const;
  CApiSensorDataProcessing& getDataProcessing() { return *mDataProcessing; }
  // LiveImage while no acquisition is prepared.
  ImageAquisitionType getPreparedImageAcquisitionType() const {
    return mPreparedImageAcquisitionType.load(std::memory_order_acquire);
  }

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
  // Calibration and host-side conversions (zq_api_sensor_calibration.cpp).
  EApiErrorCode loadCalibrationDataFromFile(const char* path) override;
  EApiErrorCode createPointCloudMultipleProfile(const unsigned short* profiles, int firstColumn,
                                                int width, int numberOfProfiles,
                                                ZQ_3DPOINT* points) override;
  EApiErrorCode applyTransportResolution(int width, int numberOfProfiles,
                                         ZQ_3DPOINT* points) override;
  // x + offset for every valid point; no sensor, no lock.
  static EApiErrorCode applyTransportResolutionOffset(float offset, int count, ZQ_3DPOINT* points);
  static void applyTransportResolutionOnPoints(float offset, unsigned count, ZQ_3DPOINT* points);
  EApiErrorCode getZmapDimensions(int firstColumn, int width, float lateralResolution,
                                  float verticalResolution, unsigned int& zmapWidth,
                                  float& heightRange, float& lateralMinimum,
                                  float& lateralMaximum) const override;
  EApiErrorCode createZMap(unsigned int firstColumn, unsigned int width,
                           unsigned int numberOfProfiles, float lateralResolution,
                           float verticalResolution, const unsigned short* heights,
                           const unsigned short* intensities, const unsigned short* thicknesses,
                           unsigned int& zmapWidth, unsigned short* zmap,
                           unsigned short* intensityMap, unsigned short* thicknessMap) override;
  EApiErrorCode getDefaultZmapResolution(float& lateral, float& vertical) const override;
  EApiErrorCode setZmapResolution(float lateral, float vertical) override;
  EApiErrorCode getZmapResolution(float& lateral, float& vertical) const override;
  EApiErrorCode getMeasurementRange(int& firstRow, int& lastRow) const override;
  EApiErrorCode setTiltCorrectionPitch(float degrees) override;
  EApiErrorCode getTiltCorrectionPitch(float& degrees) const override;
  EApiErrorCode setTiltCorrectionYaw(float degrees) override;
  EApiErrorCode getTiltCorrectionYaw(float& degrees) const override;
  EApiErrorCode setTransportResolution(float millimetresPerProfile) override;
  EApiErrorCode getTransportResolution(float& millimetresPerProfile) const override;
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

 protected:
  // A changed IO value (inputs and outputs as reported, one byte each): the status message and
  // its Debug record, on the thread completing the poll. May throw (allocation).
  virtual void reportIOValueChange(uint16_t value, uint32_t inputs, uint32_t outputs);

 private:
  // The frame: mutex, connection check, the forward, one Error record of a negative result.
  template <class TForward>
  EApiErrorCode frame(ESensorOperation operation, TForward&& forward) const;
  template <class TForward, class TValues>
  EApiErrorCode frame(ESensorOperation operation, TForward&& forward, TValues&& values) const;
  // The same for the stop-change-restart operations.
  template <class TChange>
  EApiErrorCode restartFrame(ESensorOperation operation, TChange&& change);
  // Every forward runs here: the analysis refuses a frame that does not hold the mutex.
  template <class TForward>
  EApiErrorCode forwardUnderSensorMutex(TForward& forward) const ZQ_REQUIRES(mSensorMutex) {
    return forward();
  }
  void logFailure(ESensorOperation operation, EApiErrorCode code) const;
  // Failure records that carry the requested values before the code.
  template <class TAppend>
  void logFailureWithValues(ESensorOperation operation, EApiErrorCode code, TAppend&& append) const;

  // The acquisition's steps, under the sensor mutex (zq_api_sensor_acquisition.cpp).
  EApiErrorCode startAcquisitionSteps() ZQ_REQUIRES(mSensorMutex);
  // Refuses a PayloadSize no block of the sensor can have; bounds a profile block by its layout.
  EApiErrorCode limitExpectedBlock() ZQ_REQUIRES(mSensorMutex);
  EApiErrorCode stopAcquisitionSteps() ZQ_REQUIRES(mSensorMutex);

  class CTemperatureDataLoggingCallbackTask;
  // Temperature logging inside the operations' frames (zq_api_sensor_temperature_logging.cpp).
  EApiErrorCode startTemperatureLogging(unsigned int interval, TemperatureDataCallback callback,
                                        void* userData) ZQ_REQUIRES(mSensorMutex);
  EApiErrorCode stopTemperatureLogging() ZQ_REQUIRES(mSensorMutex);
  // Logging counts as stopped and no delivery starts; the number for the wait below.
  unsigned int endTemperatureDelivery();
  // Until no delivery that started before that end runs (unless it is the caller's own).
  void waitForTemperatureDelivery(unsigned int generation);
  // Ends delivery and logging with the connection (the device is told when it still answers).
  void endTemperatureLoggingOnDisconnection();
  void initializeIOPolling();
  // The body of onPollIOStatesAsyncCompleted; throws what the report threw.
  void evaluateIOStates(bool read, EGenICamStatus status, long long input, long long output);
  void logIOEvaluationFailure(const char* what) noexcept;
  void deinitializeIOPolling();
  void writeState(int32_t state) const;
  int failConnection();
  // The on-connected sequence inside onConnected's catch.
  int runConnectedSequence();
  // Ends the sequence for good when the device answered all along: the waiting connect answers
  // code at once (a loss meanwhile is an ordinary failure, tried again until the time-out).
  int refuseConnection(EApiErrorCode code);
  void addDataDecodeRegisterInvalidators();
  void initializeProductModelParameters();
  EApiErrorCode initializeAfterConnected();
  EApiErrorCode initializeSensorParameters() ZQ_REQUIRES(mSensorMutex);
  void setSensorParametersToDefaults() ZQ_REQUIRES(mSensorMutex);
  // loadParameterSetFromFile inside its frame.
  EApiErrorCode loadParameterSetFile(const char* path) ZQ_REQUIRES(mSensorMutex);
  // Names of files inside a set read from setPath: resolved beside it, regular and bounded.
  EApiErrorCode resolveNamedFiles(const char* setPath, SApiSensorParameterSet& set);
  // The counts of a loaded set against the sensor's limits: applying one beyond them would
  // loop over every index it names.
  EApiErrorCode checkParameterSetCounts(const SApiSensorParameterSet& set) const;
  EApiErrorCode getStoredImageAcquisitionType(ImageAquisitionType& type) const;
  bool isCalibrationTableLoaded() const;
  void logCalibrationFailure(const char* text, EApiErrorCode code) const;
  EApiErrorCode setTiltCorrection(float degrees, float SApiSensorTiltCorrectionParameters::*stored,
                                  const char* failure);

  const unsigned int mIndex;
  ZQSensor* const mRecord;
  const std::string mName;
  const CApiDelegateManager& mDelegates;
  CApiNotificationManager& mNotifications;
  CLogger* const mLogger;
  CMutex mConnectionMutex;
  mutable CRecursiveMutex mSensorMutex;
  CGevDeviceClient mDeviceClient;
  CApiSensorRoiComponent mRoi;
  CApiSensorExposureComponent mExposure;
  CApiSensorAcquisitionComponent mAcquisition;
  CApiSensorCalibrationComponent mCalibration;
  CApiSensorTriggerComponent mTrigger;
  CApiSensorFluxinoComponent mFluxino;
  CApiSensorClarivoComponent mClarivo;
  CApiSensorPrefilterComponent mPrefilter;
  CApiSensorLaserComponent mLaser;
  CApiSensorTemperatureComponent mTemperature;
  CApiSensorAdministrationComponent mAdministration;
  // Every hook runs in this order.
  std::vector<CApiSensorComponentBase*> mComponents;
  // Before the device client goes: its receiver may still point at a stream source.
  std::unique_ptr<CApiSensorDataProcessing> mDataProcessing;
  bool mDeviceConnected ZQ_GUARDED_BY(mConnectionMutex) = false;
  // The code of the set-up the sequence refused, for the waiting connect.
  std::atomic<int> mRefusal{ApiErrorCode_Success};
  std::atomic<bool> mSensorConnected{false};
  // Set by the connection thread.
  bool mParametersInitialized ZQ_GUARDED_BY(mSensorMutex) = false;
  bool mAcquiring ZQ_GUARDED_BY(mSensorMutex) = false;
  // Written while preparing, read by event delivery on its own task.
  std::atomic<ImageAquisitionType> mPreparedImageAcquisitionType{ImageAquisitionType_LiveImage};
  SApiSensorParameterSet mParameterSet ZQ_GUARDED_BY(mSensorMutex);
  std::unique_ptr<const CProductModelParameters> mProductModelParameters;
  float mDefaultZmapLateralResolution = 0.0f;
  float mDefaultZmapVerticalResolution = 0.0f;

  CGenICamClientBooleanRef mHardwareInitialized{"HardwareInitialized"};
  CGenICamClientIntegerRef mWidth{"Width"};
  CGenICamClientIntegerRef mHeight{"Height"};
  CGenICamClientIntegerRef mPayloadSize{"PayloadSize"};
  CGenICamClientIntegerRef mFpgaClockFrequency{"DD_NbFpgaClkTicksPerSecond"};
  CGenICamClientBooleanRef mSendImageLeader{"SendGVSPImageLeader"};
  CGenICamClientBooleanRef mSendImageTrailer{"SendGVSPImageTrailer"};
  CGenICamClientIntegerRef mPacketDelay{"PacketDelay"};
  CGenICamClientRawEnumerationRef mSampling{"Sampling"};
  CGenICamClientIntegerRef mReffMode{"ReffMode"};
  CGenICamClientIntegerRef mUserInputValueAll{"UserInputValueAll"};
  CGenICamClientIntegerRef mUserOutputValueAll{"UserOutputValueAll"};
  CGenICamClientBooleanRef mZilgMeanIntensityEnable{"ZilgMeanIntensityEnable"};
  const std::vector<AGenICamClientNodeRefBase*> mReferences;
  // Set and cleared with the references on the connection thread; read by the components.
  std::atomic<CGenICamClientNode*> mDevicePort{nullptr};
  // Written by the connection thread while no poll runs, then by the poll's completions only.
  std::unique_ptr<CApiSensorIOPollingTask> mIOPollingTask;
  std::atomic<uint16_t> mLastIOValue{0};
  std::atomic<bool> mIOReadFailing{false};
  // Set by a successful start, cleared by every stop and the disconnection; read by the event
  // handler without the lock.
  std::atomic<bool> mTemperatureLogging{false};
  // The host's message handler; kept for the sensor's life, nothing delivers to it.
  struct SMessageHandler {
    MessageHandlerCallback mHandler = nullptr;
    void* mUserData = nullptr;
  };
  CTripleBuffer<SMessageHandler> mMessageHandler;
  // After the components: stopped before the temperature component goes.
  const std::unique_ptr<CTemperatureDataLoggingCallbackTask> mTemperatureTask;
};

}  // namespace zq
