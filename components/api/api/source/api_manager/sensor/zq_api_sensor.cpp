/*
 * Runs the life of one sensor connection, from the default settings through set-up to loss or
 * disconnection. initialize() builds the processing graphs and the device client, and has to come
 * before connect(). connect() hands an end point to the client, which calls onConnected() on its
 * own thread; there features are bound, the product model is read, components are initialised and
 * the parameter set is applied. onDisconnected() undoes these bindings, while the parameter set
 * survives for the next connection. Two flags are kept apart: mDeviceConnected records a
 * successful connect(), mSensorConnected tells whether operations may use the device.
 */
#include "api_manager/sensor/zq_api_sensor.h"

#include <cstdarg>
#include <exception>
#include <iomanip>

#include "api_manager/sensor/zq_api_sensor_data_processing.h"
#include "api_manager/sensor/zq_api_sensor_io_polling_task.h"
#include "api_manager/sensor/zq_api_sensor_temperature_task.h"
#include "api_manager/sensor/zq_product_model_parameters.h"
#include "api_manager/zq_api_address_text.h"
#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_notification_manager.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"

namespace zq {

// Members are initialised in the order of their declaration, not of this list. That order matters:
// mName has to exist before mDeviceClient takes its c_str(), and mComponents and mReferences hold
// addresses of members of this object. A new component or feature reference has to be added to its
// list here too, or the loops over the list pass it by.
CApiSensor::CApiSensor(const CApiDelegateManager& delegates, CApiNotificationManager& notifications,
                       unsigned int index, const char* name, ZQSensor* record,
                       const SDPFEnvironment& environment)
    : mIndex(index),
      mRecord(record),
      mName(name != nullptr ? name : ""),
      mDelegates(delegates),
      mNotifications(notifications),
      mLogger(getLogger(index)),
      mDeviceClient(this, this, mName.c_str()),
      mRoi(*this),
      mExposure(*this),
      mAcquisition(*this),
      mCalibration(*this),
      mTrigger(*this),
      mFluxino(*this),
      mClarivo(*this),
      mPrefilter(*this),
      mLaser(*this),
      mTemperature(*this),
      mAdministration(*this),
      mComponents{&mAdministration, &mRoi,     &mExposure,  &mAcquisition, &mCalibration, &mTrigger,
                  &mFluxino,        &mClarivo, &mPrefilter, &mLaser,       &mTemperature},
      mDataProcessing(std::make_unique<CApiSensorDataProcessing>(this, environment)),
      mReferences{&mHardwareInitialized,
                  &mWidth,
                  &mHeight,
                  &mPayloadSize,
                  &mFpgaClockFrequency,
                  &mSendImageLeader,
                  &mSendImageTrailer,
                  &mPacketDelay,
                  &mSampling,
                  &mReffMode,
                  &mUserInputValueAll,
                  &mUserOutputValueAll,
                  &mZilgMeanIntensityEnable},
      mTemperatureTask(std::make_unique<CTemperatureDataLoggingCallbackTask>(*this)) {
  // The host's record gets a defined state word before any connection is tried.
  writeState(sStateDisconnected);
  setSensorParametersToDefaults();
}

// The disconnect runs in the body, while the components and graphs still exist for the client's
// callbacks. Afterwards the members go in reverse order of declaration, starting with the
// temperature task.
CApiSensor::~CApiSensor() {
  // On the way out there is no caller left to take a failed disconnect.
  (void)disconnect();
}

CLogger* CApiSensor::getLogger(unsigned int index) {
  return zq::getLogger(CApiManager::getLoggerNamespace() + ".Sensor#" + std::to_string(index));
}

// The acquire load pairs with the release store in runConnectedSequence(): a thread that reads
// true also sees what the connection thread wrote before it set the flag.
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

void CApiSensor::writeState(int32_t state) const {
  // The host may poll the word while the connection thread writes it.
  if (mRecord != nullptr) __atomic_store_n(&mRecord->connectionState, state, __ATOMIC_RELEASE);
}

// Changes only the stored set and sends nothing. The values reach the device when
// initializeSensorParameters() applies a copy of the set after a connection.
void CApiSensor::setSensorParametersToDefaults() {
  SApiSensorParameterSet& set = mParameterSet;
  // The type alone: the flags keep the set's own (7), and applying the set sends the flags,
  // from which the type follows (profiles, intensity and thickness).
  set.mAcquisition.mImageAcquisitionType = EApiImageAcquisitionType::LiveImage;
  set.mAcquisition.mAcquisitionMode = EApiAcquisitionMode::Continuous;
  set.mAcquisition.mMetaDataExportEnabled = false;
  set.mAcquisition.mNumberOfProfilesToCapture = 1000;
  set.mAcquisition.mPacketSize = 100;
  set.mAcquisition.mPacketTimeoutInMS = 500;
  set.mAcquisition.m3DLaserLineBrightnessThreshold = 40;
  set.mAcquisition.mTransportResolution = 0.1f;
  set.mZMap.mLateralResolution = 0.07f;
  set.mZMap.mVerticalResolution = 0.005f;
  set.mAcquisition.mBinning.mHorizontal = EApiBinningMode::Off;
  set.mAcquisition.mBinning.mVertical = EApiBinningMode::Off;
  for (unsigned i = 0; i < set.mRoi.size(); ++i) {
    SApiSensorRoiParameters* region = set.getRoi(i);
    if (region == nullptr) continue;
    // Only the first region starts enabled; the others get the same geometry but stay off.
    region->mEnabled = i == 0;
    region->mOriginX = 0;
    region->mOriginY = 0;
    // The device's size is not known before a connection. The first initializeSensorParameters()
    // puts the device's maximum width and height into region 0 of the copy it applies.
    region->mWidth = INT32_MAX;
    region->mHeight = INT32_MAX;
  }
  set.mExposure.mNumberOfExposureTimes = 1;
  // One entry matches the count of 1 set above; the list grows to the device's maximum at the
  // first connection.
  set.mExposure.mExposureTimesUS.assign(1, sDefaultExposureTimeInUS);
  set.mExposure.mMultiExposureMerge.mMode = EApiMultipleExposureMergeModeType::Merge;
  set.mExposure.mMultiExposureMerge.mOptimalValue.mValueType =
      EApiMultiExposureMergeModeOptimalValueType::LaserLineThickness;
  set.mExposure.mMultiExposureMerge.mOptimalValue.mValue = 5;
  set.mExposure.mGain.mEnabled = false;
  set.mExposure.mGain.mValue = 0;
  set.mLaser.mPowerEnabled = true;
  set.mLaser.mBrightness = 100;
  set.mLaser.mMode = EApiLaserMode::Pulsed;
  set.mStartTrigger.mSource = EApiStartTriggerSource::None;
  set.mStartTrigger.mEnabled = false;
  set.mStartTrigger.mEdgeMode = EApiTriggerEdgeMode::FallingOrReverse;
  set.mStartTrigger.mReadyForAcquisitionStatus.mChannel = 0;
  set.mStartTrigger.mReadyForAcquisitionStatus.mEnabled = false;
  set.mDataTrigger.mMode = EApiDataTriggerMode::FreeRunning;
  set.mDataTrigger.mInternalTriggerParameters.mFrequency = 0;
  set.mDataTrigger.mExternalTriggerParameters.mSource = EApiDataTriggerSource::Input1;
  set.mDataTrigger.mExternalTriggerParameters.mDivider = 1;
  set.mDataTrigger.mExternalTriggerParameters.mDelay = 0;
  set.mDataTrigger.mExternalTriggerParameters.mEdgeModeOrDirection =
      EApiTriggerEdgeMode::FallingOrReverse;
  set.mIoSignals.mOutput1.mSignal = EApiInternalSignal::StaticLow;
  set.mIoSignals.mOutput1.mLengthInUS = 0.0f;
  set.mIoSignals.mOutput2.mSignal = EApiInternalSignal::StaticLow;
  set.mIoSignals.mOutput2.mLengthInUS = 0.0f;
  set.mPrecido.mMode = EApiPrecidoMode::Default;
  set.mFluxino.mEnabled = false;
  set.mFluxino.mConfigurationFilename.clear();
  set.mClarivo.mEnabled = false;
  set.mClarivo.mPresetFilename.clear();
  set.mClarivo.mDataGeneration3DMode = EApiDataGeneration3DModeType::Default;
  set.mClarivo.mAlgorithmType = EApiClarivoAlgorithmType::SingleProfileAccuracy;
  set.mPrefilter.mLaserLineThickness.mMin = 3;
  set.mPrefilter.mLaserLineThickness.mMax = 63;
  set.mZMap.mLateralResolution = 0.07f;
  set.mZMap.mVerticalResolution = 0.005f;
  set.mTiltCorrection.mPitch = 0.0f;
  set.mTiltCorrection.mYaw = 0.0f;
}

// Connecting and disconnecting.

EApiErrorCode CApiSensor::initialize() {
  // Both graphs are built once, before any connection can start one.
  const int32_t built = mDataProcessing->initialize();
  if (built < 0) {
    // The registry's own codes are no API codes: logged, then reported as a plain failure.
    ZQ_LOG_ERROR(mLogger) << "Data processing set-up failed, error code: " << built;
    return ApiErrorCode_NotSuccessful;
  }
  return mDeviceClient.initialize() < 0 ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

// Leaves endPoint untouched when the text does not parse. Unlike connect(), it makes no check for
// an address of 0 or all ones.
bool CApiSensor::toEndPoint(const char* ipAddress, unsigned short port, CIpEndPoint& endPoint) {
  uint32_t address = 0;
  if (!parseDottedQuad(ipAddress, address)) return false;
  endPoint = CIpEndPoint(address, port);
  return true;
}

EApiErrorCode CApiSensor::connect(const char* ipAddress, unsigned short port,
                                  const CTimespan& timeout) {
  // Streaming a null character pointer is undefined, hence the empty text in its place.
  ZQ_LOG_DEBUG(mLogger) << "Connect to " << (ipAddress != nullptr ? ipAddress : "") << ":" << port;
  uint32_t address = 0;
  if (!parseDottedQuad(ipAddress, address)) return ApiErrorCode_IpAddressInvalid;
  // Neither names one device: the first is nobody, the second everybody.
  if (address == 0) return ApiErrorCode_AddressOrPortZero;
  if (address == 0xFFFFFFFFu) return ApiErrorCode_AddressAllOnes;
  return connect(CIpEndPoint(address, port), timeout);
}

// Holds the connection mutex for the whole attempt but not the sensor mutex, which
// runConnectedSequence() takes on the client's thread while this call waits.
EApiErrorCode CApiSensor::connect(const CIpEndPoint& endPoint, const CTimespan& timeout) {
  CMutexGuard<CMutex> guard(mConnectionMutex);
  if (mDeviceConnected) return ApiErrorCode_SensorAlreadyConnected;
  // Cleared first, so that the refusal code of an earlier attempt is not reported for this one.
  mRefusal.store(ApiErrorCode_Success);
  const int result = mDeviceClient.connect(endPoint, timeout);
  if (result == StatusTimeout) return ApiErrorCode_ConnectionTimeout;
  if (result == CGevDeviceClient::sSetUpRefused) {
    // Refused by the client itself: its description does not parse.
    const int refusal = mRefusal.load();
    // A negative code was left by refuseConnection(), for example ApiErrorCode_NoMpar when there
    // are no product model parameters. Success means that the sequence refused nothing itself, and
    // ApiErrorCode_NoSyspar is reported instead.
    return refusal < 0 ? static_cast<EApiErrorCode>(refusal) : ApiErrorCode_NoSyspar;
  }
  if (result < 0) return ApiErrorCode_NotSuccessful;
  // onDisconnected() does not clear this flag. After a loss of the device, connect() therefore
  // still answers ApiErrorCode_SensorAlreadyConnected until disconnect() has been called.
  mDeviceConnected = true;
  return ApiErrorCode_Success;
}

// The client is told to disconnect even when no connect() succeeded; the result only reports
// whether there was a connection to end. A second call in a row thus returns
// ApiErrorCode_SensorNotConnected.
EApiErrorCode CApiSensor::disconnect() {
  CMutexGuard<CMutex> guard(mConnectionMutex);
  const bool wasConnected = mDeviceConnected;
  (void)mDeviceClient.disconnect();
  mDeviceConnected = false;
  return wasConnected ? ApiErrorCode_Success : ApiErrorCode_SensorNotConnected;
}

void CApiSensor::cache(AGenICamClientNodeRefBase& reference) const {
  // The client's description is only read on the connection thread, which runs this.
  CGevDeviceClient& client = const_cast<CGevDeviceClient&>(mDeviceClient);
  reference.setNode(client.getCameraDescription().getNodeMap()[reference.getFeatureName()]);
}

void CApiSensor::cacheFeatures(const std::vector<AGenICamClientNodeRefBase*>& references) const {
  for (AGenICamClientNodeRefBase* reference : references) cache(*reference);
}

void CApiSensor::resetFeatures(const std::vector<AGenICamClientNodeRefBase*>& references) const {
  for (AGenICamClientNodeRefBase* reference : references) reference->reset();
}

// The result steers the device client: 0 keeps the connection, sSetUpRefused ends the attempt for
// good, and another negative value lets it try again until the time-out. An exception is turned
// into a refusal here; unwinding has by then released the sensor mutex taken in the sequence.
int CApiSensor::onConnected() {
  try {
    return runConnectedSequence();
  } catch (const std::exception& e) {
    // What the device announced made the set-up throw; it would throw again.
    ZQ_LOG_ERROR(mLogger) << "Initialization after connection failed: " << e.what();
    mSensorConnected.store(false, std::memory_order_release);
    return refuseConnection(ApiErrorCode_NoSyspar);
  }
}

// The order is fixed by what each step needs: features are bound before HardwareInitialized is
// read, the product model is loaded before initializeAfterConnected() takes the Z-map defaults
// from it, and the parameters go out last. Failures before mSensorConnected is set refuse the
// connection; a failure of the parameters afterwards is only reported.
int CApiSensor::runConnectedSequence() {
  // Host operations wait until the sensor is set up (they would answer "not connected").
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  writeState(sStateSettingUp);
  addDataDecodeRegisterInvalidators();
  for (CApiSensorComponentBase* component : mComponents) component->onConnected();
  cacheFeatures(mReferences);
  // Stored with release order because getDevicePort() loads the pointer with acquire order and
  // without needing the mutex.
  mDevicePort.store(mDeviceClient.getCameraDescription().getNodeMap()["Device"],
                    std::memory_order_release);

  bool initialized = false;
  const EGenICamStatus status = mHardwareInitialized.getValue(initialized);
  // The cast limits the status to 16 bits, so it prints as four hexadecimal digits; std::dec
  // restores the number base for the rest of the record.
  ZQ_LOG_DEBUG(mLogger) << "Get HardwareInitialized, status: 0x" << std::hex << std::setw(4)
                        << std::setfill('0') << static_cast<uint16_t>(status) << std::dec
                        << ", value: " << initialized;
  if (isGenICamFailure(status)) return refuseConnection(ApiErrorCode_NoSyspar);
  // A flag that cannot be read refuses the connection, but a flag that reads false only brings a
  // message, and the set-up goes on.
  if (!initialized) {
    notifyUser(MessageType_Error, SubMessageType_1, 1001,
               "3D Sensor Index %u: Error! Hardware not initialized", mIndex);
  }
  initializeProductModelParameters();
  // The loader returns nothing, so a null pointer is the one sign that the download or the parsing
  // gave no parameters.
  if (mProductModelParameters == nullptr) return refuseConnection(ApiErrorCode_NoMpar);
  EApiErrorCode result = initializeAfterConnected();
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "Initialization after connection failed, ApiErrorCode: "
                          << static_cast<int>(result);
    // The component's own code appears only in the log; the waiting connect() gets
    // ApiErrorCode_NoSyspar.
    return refuseConnection(ApiErrorCode_NoSyspar);
  }
  ZQ_LOG_DEBUG(mLogger) << "Sensor is connected";
  // Set before the parameters are sent, because operations that go through the frame check this
  // flag and would answer "not connected". Operations of other threads still wait for the sensor
  // mutex held here.
  mSensorConnected.store(true, std::memory_order_release);

  result = initializeSensorParameters();
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "Initialization Sensor Parameters failed, ApiErrorCode: "
                          << static_cast<int>(result);
    // The connection stays: a refused attempt would only be tried again and again by the
    // client, each time with the same parameters.
    notifyUser(MessageType_Error, SubMessageType_1, result,
               "3D Sensor Index %u: Error! Sensor parameters not initialized", mIndex);
  }
  // A device that stopped meanwhile is no connection.
  if (mDeviceClient.isConnectionLost()) return failConnection();
  // If the flag was cleared since it was set above, no polling starts, no message goes out, and
  // this sequence leaves the state word at sStateSettingUp (10).
  if (mSensorConnected.load(std::memory_order_acquire)) {
    initializeIOPolling();
    // Written before the message, so that a host reacting to "Connected." already finds 30 in its
    // record.
    writeState(sStateConnected);
    notifyUser(MessageType_ConnectionState, SubMessageType_1, 0, "Sensor Index %u: Connected.",
               mIndex);
  }
  return 0;
}

int CApiSensor::failConnection() {
  mSensorConnected.store(false, std::memory_order_release);
  return StatusUnknownError;
}

// Clears the connected flag in either case, but records the code only while the device still
// answers. After a loss, mRefusal stays as it was and the plain failure is returned.
int CApiSensor::refuseConnection(EApiErrorCode code) {
  const int failed = failConnection();
  if (mDeviceClient.isConnectionLost()) return failed;
  ZQ_LOG_ERROR(mLogger) << "Connection refused, ApiErrorCode: " << static_cast<int>(code);
  // Stored before the return, since connect() loads it as soon as the client hands back
  // sSetUpRefused.
  mRefusal.store(code);
  return CGevDeviceClient::sSetUpRefused;
}

int CApiSensor::onDisconnected() {
  // A firmware update holds the sensor mutex while it waits for exactly this; a download holds
  // it while it waits for its file.
  mAdministration.signalDisconnection();
  mCalibration.signalDisconnection();
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  endTemperatureLoggingOnDisconnection();
  // The exchange clears the flag and yields its former value in one step. The user hears of a
  // disconnection only when the set-up had got as far as setting the flag; a refused attempt ends
  // without this message.
  const bool wasConnected = mSensorConnected.exchange(false, std::memory_order_acq_rel);
  // A lost device takes no abort: the graph alone stops.
  if (mAcquiring) (void)mDataProcessing->stopAcquisition(false);
  mAcquiring = false;
  // Polling ends before resetFeatures() unbinds the input and output references that belong to it.
  deinitializeIOPolling();
  for (CApiSensorComponentBase* component : mComponents) component->onDisconnected();
  // The references point at nodes of the client's description for this connection, so they are
  // unbound here and looked up again by the next runConnectedSequence().
  resetFeatures(mReferences);
  mDevicePort.store(nullptr, std::memory_order_release);
  // The parameters belong to the connection: from here getProductModelParameters() returns null
  // until the next set-up has read the file again.
  mProductModelParameters.reset();
  writeState(sStateDisconnected);
  ZQ_LOG_DEBUG(mLogger) << "Sensor is disconnected";
  if (wasConnected) {
    notifyUser(MessageType_ConnectionState, SubMessageType_0, 0,
               "3D Sensor Index %u: Sensor Disconnected!", mIndex);
  }
  return 0;
}

// Registers the ten DD_ offset and element-count nodes as dependents of the subsampling, binning
// and ROI width registers, at most 3 x 10 = 30 links. A name that the node map does not hold is
// skipped, so a device without some of these registers simply gets fewer links. The links are made
// on the nodes of the present description and are therefore set up again at each connection.
void CApiSensor::addDataDecodeRegisterInvalidators() {
  static const char* const sSources[] = {"SubsamplingHorizontalReg", "BinningHorizontalReg",
                                         "ROIWidthReg"};
  static const char* const sDependents[] = {
      "DD_pCogOffsetReg",         "DD_ProfileOffsetReg",
      "DD_IntensityOffsetReg",    "DD_LLTOffsetReg",
      "DD_ExtendedDataOffsetReg", "DD_pCogElementNbReg",
      "DD_ProfileElementNbReg",   "DD_IntensityElementNbReg",
      "DD_LLTElementNbReg",       "DD_ExtendedDataElementNbReg"};
  const CGenICamClientNodeMap& map = mDeviceClient.getCameraDescription().getNodeMap();
  for (const char* sourceName : sSources) {
    CGenICamClientNode* source = map[sourceName];
    if (source == nullptr) continue;
    for (const char* dependentName : sDependents) {
      if (CGenICamClientNode* dependent = map[dependentName]) source->addDependentNode(dependent);
    }
  }
}

void CApiSensor::initializeProductModelParameters() {
  // Dropped first, so that an early return leaves null for the caller to find and not the
  // parameters of an earlier connection.
  mProductModelParameters.reset();
  std::unique_ptr<unsigned char[]> data;
  unsigned int length = 0;
  const CGenICamClientFileAccessControl& files =
      mDeviceClient.getCameraDescription().getFileAccessControl();
  const TStatus downloaded = files.downloadFile(sProductModelParametersFilename, data, length);
  if (downloaded < 0 || length == 0) {
    ZQ_LOG_DEBUG(mLogger) << "No product model parameters, status: " << downloaded;
    return;
  }
  // The download pads the file to whole registers with zeros, which are no XML.
  while (length > 0 && data[length - 1] == 0) --length;
  // With the padding cut, 12 bytes that end in two zeros are read as 10. A file of zeros alone
  // gives length 0 and an empty stream, as the loop stops before data[length - 1] could leave the
  // buffer. The buffer is declared before the stream and so outlives it.
  CMemoryStream stream(static_cast<const unsigned char*>(data.get()), length);
  const CProductModelParameters* parameters = nullptr;
  const int loaded = CProductModelParameters::loadFromXml(&stream, parameters);
  ZQ_LOG_DEBUG(mLogger) << "Product model parameters read, status: " << loaded;
  // Takes ownership of the object. The load status is only logged: the pointer decides, and it
  // stays null unless loadFromXml() sets it.
  mProductModelParameters.reset(parameters);
}

EApiErrorCode CApiSensor::initializeAfterConnected() {
  // Taken at every connection: a reconnection keeps the device's own figures.
  mDefaultZmapLateralResolution = 0.0f;
  mDefaultZmapVerticalResolution = 0.0f;
  if (mProductModelParameters != nullptr) {
    mProductModelParameters->getDefaultZmapResolution(mDefaultZmapLateralResolution,
                                                      mDefaultZmapVerticalResolution);
  }
  for (CApiSensorComponentBase* component : mComponents) {
    const EApiErrorCode result = component->initializeAfterConnected();
    // The first failure ends the loop, so components later in mComponents are not initialised; the
    // caller then refuses the connection.
    if (result < 0) return result;
  }
  return ApiErrorCode_Success;
}

// Brings the device in line with the stored settings. It applies a copy of the set, adjusted at
// the first connection to the device's sizes, exposure count and Z-map defaults; a later
// connection applies the settings as they were left. The caller has to have set mSensorConnected
// already.
EApiErrorCode CApiSensor::initializeSensorParameters() {
  // Copied before the hooks below run, so anything they write to mParameterSet is not in the copy.
  // A separate object also keeps the source stable while the setters called for it update the
  // sensor's own set.
  SApiSensorParameterSet copy(mParameterSet);
  for (CApiSensorComponentBase* component : mComponents) {
    const EApiErrorCode result = component->initializeSensorParameters();
    if (result < 0) {
      ZQ_LOG_ERROR(mLogger) << "Initialization of the sensor's figures failed, ApiErrorCode: "
                            << static_cast<int>(result);
      return result;
    }
  }
  int maxWidth = 0;
  int maxHeight = 0;
  unsigned regions = 0;
  int exposures = 0;
  EApiErrorCode result = mRoi.getMaxWidth(maxWidth);
  // Each read runs only if the ones before it succeeded, so result keeps the first failure and the
  // check below covers all four.
  if (result >= 0) result = mRoi.getMaxHeight(maxHeight);
  if (result >= 0) result = mRoi.getNumberOfSupportedRois(regions);
  if (result >= 0) result = mExposure.getMaxNumberOfExposureTimes(exposures);
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "Reading the sensor's sizes and counts failed, ApiErrorCode: "
                          << static_cast<int>(result);
    return result;
  }
  // The device's own maximum: below 1 no exposure list can be made for it.
  if (exposures < 1 || exposures > sMaxExposureTimes) {
    // Counts from 1 to 8 get past this check. The resize() calls below depend on it: 0 would empty
    // the lists, and -1 cast to size_t would ask for an enormous one.
    ZQ_LOG_ERROR(mLogger) << "Unexpected number of supported exposure times, value: " << exposures;
    return ApiErrorCode_ExposureTimeOutOfRange;
  }
  // Set on both objects, since the copy is applied and mParameterSet is kept. This stands outside
  // the first-time block, so a reconnection also takes the count the device reports now.
  copy.setRoiLimit(regions);
  mParameterSet.setRoiLimit(regions);
  if (!mParametersInitialized) {
    if (SApiSensorRoiParameters* first = copy.getRoi(0)) {
      first->mOriginX = 0;
      first->mOriginY = 0;
      first->mWidth = maxWidth;
      first->mHeight = maxHeight;
    }
    // With a device maximum of 4, the default list of one 50.0 grows to four entries of 50.0,
    // while mNumberOfExposureTimes stays 1.
    copy.mExposure.mExposureTimesUS.resize(static_cast<size_t>(exposures),
                                           sDefaultExposureTimeInUS);
    // Applying sends only the times in use: the sensor's own set keeps the rest for a later
    // number of exposure times.
    mParameterSet.mExposure.mExposureTimesUS.resize(static_cast<size_t>(exposures),
                                                    sDefaultExposureTimeInUS);
    // Replaces the general defaults of 0.07 and 0.005 with the figures of this product model.
    copy.mZMap.mLateralResolution = mDefaultZmapLateralResolution;
    copy.mZMap.mVerticalResolution = mDefaultZmapVerticalResolution;
    // Set before the set is applied: if applying fails, the next connection does not repeat this
    // block and starts from mParameterSet as it then stands.
    mParametersInitialized = true;
  }
  result = applyParameterSet(copy);
  if (result < 0) return result;
  // Runs only after the set was applied without failure. A failure here is logged but not
  // returned, so the caller sends the user no message about it.
  const EApiErrorCode sent = sendParameterSetToSensor();
  if (sent < 0) ZQ_LOG_ERROR(mLogger) << "Failed to apply sensor parameters";
  return result;
}

}  // namespace zq
