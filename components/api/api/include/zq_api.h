/* The C interface of the Korvane library: records, enumerations, callback types and exports.
 * Every export may be called from any thread; callbacks run on library worker threads. */
#ifndef ZQ_API_H
#define ZQ_API_H

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(ZQ_API_BUILDING_LIBRARY)
#define ZQ_API_EXPORT __declspec(dllexport)
#else
#define ZQ_API_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZQ_API_EXPORT __attribute__((visibility("default")))
#else
#define ZQ_API_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Result codes. Every export returns one of these as an int: 0 success, negative failure.
 * ZQ_API_GetErrorMsg gives the text of each code. */
/* Inside the library and its tests (ZQ_API_RESULTS_NODISCARD) a result code dropped without a
 * word is a warning; hosts see a plain enumeration. */
#if defined(__cplusplus) && __cplusplus >= 201703L && defined(ZQ_API_RESULTS_NODISCARD)
#define ZQ_API_NODISCARD_RESULT [[nodiscard]]
#else
#define ZQ_API_NODISCARD_RESULT
#endif
/* A C host may hand any int for an enumeration; C++ gives the library the whole int range for
 * it, where a plain enumeration would only cover the range of its enumerators. */
#if defined(__cplusplus)
#define ZQ_API_ENUM_INT : int
#else
#define ZQ_API_ENUM_INT
#endif
typedef enum ZQ_API_NODISCARD_RESULT EApiErrorCode {
  ApiErrorCode_Success = 0,
  ApiErrorCode_SensorNullPointer = -1,
  ApiErrorCode_NullPointer = -2,
  ApiErrorCode_AllocationFailed = -3,
  ApiErrorCode_FileNotReadable = -4,
  ApiErrorCode_NotSuccessful = -5,
  ApiErrorCode_FileWriteFailed = -6,
  ApiErrorCode_InvalidPath = -8,
  ApiErrorCode_InvalidFileType = -9,
  ApiErrorCode_IncompatibleFirmware = -10,
  ApiErrorCode_NotAvailable = -11,
  ApiErrorCode_BufferTooSmall = -20,
  ApiErrorCode_InvalidParameter = -100,
  ApiErrorCode_NullCallback = -101, /* no text of its own */
  ApiErrorCode_NotInitialized = -999,
  ApiErrorCode_AlreadyInitialized = -1000,
  ApiErrorCode_MaxSensorsReached = -1002,
  ApiErrorCode_SensorBusy = -1003,
  ApiErrorCode_SensorNotActive = -1004,
  ApiErrorCode_ConnectionNotClosable = -1005,
  ApiErrorCode_SensorNotConnected = -1006,
  ApiErrorCode_CallbackLimitReached = -1009,
  ApiErrorCode_InvalidCallbackType = -1012,
  ApiErrorCode_NoMpar = -1013,
  ApiErrorCode_NoSyspar = -1014,
  ApiErrorCode_AddressOrPortZero = -1015,
  ApiErrorCode_AddressAllOnes = -1016,
  ApiErrorCode_WidthZero = -1017,
  ApiErrorCode_HeightZero = -1018,
  ApiErrorCode_CenterXOutOfRange = -1019,
  ApiErrorCode_CenterYOutOfRange = -1020,
  ApiErrorCode_SensorIndexNegative = -1021,
  ApiErrorCode_SensorIndexTooLarge = -1023,
  ApiErrorCode_ValueOutOfRange = -1026,
  ApiErrorCode_LutWidthZero = -1033,
  ApiErrorCode_ParameterFileNotFound = -1046,
  ApiErrorCode_NoCalibrationFileOnSensor = -1053,
  ApiErrorCode_MultiExposureTypeMismatch = -1060,
  ApiErrorCode_AlgGeneral = -11000,
  ApiErrorCode_AlgReadFile = -11001,
  ApiErrorCode_AlgWriteFile = -11002,
  ApiErrorCode_AlgAssertion = -11003,
  ApiErrorCode_AlgTypeNotSupported = -11004,
  ApiErrorCode_AlgInvalidParameter = -11005,
  ApiErrorCode_AlgDivisionByZero = -11006,
  ApiErrorCode_MsrGeneral = -12000,
  ApiErrorCode_MsrInvalidXml = -12001,
  ApiErrorCode_MsrInvalidResolution = -12002,
  ApiErrorCode_MsrInvalidSensorCount = -12003,
  ApiErrorCode_MsrInvalidSensorId = -12004,
  ApiErrorCode_MsrInvalidArtifact = -12005,
  ApiErrorCode_MsrInvalidPointCloud = -12006,
  ApiErrorCode_MsrTooFewSpheres = -12007,
  ApiErrorCode_MsrTooManySpheres = -12008,
  ApiErrorCode_MsrInvalidFit = -12009,
  ApiErrorCode_MsrNoPlane = -12010,
  ApiErrorCode_MsrInvalidRegistration = -12011,
  ApiErrorCode_MsrInvalidTransportResolution = -12012,
  ApiErrorCode_MsrInvalidPartNumber = -12013,
  ApiErrorCode_MsrInvalidSensorTransportResolution = -12014,
  ApiErrorCode_MsrInvalidRoiWidth = -12015,
  ApiErrorCode_MsrInvalidProfileCount = -12016,
  ApiErrorCode_MsrInvalidPointCloudSize = -12017,
  ApiErrorCode_MsrNotEnabled = -12018,
  ApiErrorCode_MsrFovTooSmall = -12019,
  ApiErrorCode_MsrFovTooLarge = -12020,
  ApiErrorCode_MsrInvalidIntensity = -12021,
  ApiErrorCode_MsrInvalidThickness = -12022,
  ApiErrorCode_MsrProfileCountMismatch = -12023,
  ApiErrorCode_GeoGeneral = -13000,
  ApiErrorCode_GeoInsufficientData = -13001,
  ApiErrorCode_IprGeneral = -14000,
  ApiErrorCode_IprInvalidHeader = -14001,
  ApiErrorCode_IprInvalidSize = -14002,
  ApiErrorCode_RoiWidthInvalid = -20001,
  ApiErrorCode_RoiHeightInvalid = -20002,
  ApiErrorCode_RoiWidthGranularity = -20003,
  ApiErrorCode_RoiHeightGranularity = -20004,
  ApiErrorCode_RoiOriginXGranularity = -20005,
  ApiErrorCode_RoiOriginXOutOfRange = -20006,
  ApiErrorCode_RoiOriginYGranularity = -20007,
  ApiErrorCode_RoiOriginYOutOfRange = -20008,
  ApiErrorCode_RegionIndexNotSupported = -20009, /* no text of its own */
  ApiErrorCode_GainOutOfRange = -20010,
  ApiErrorCode_ExposureOutOfRange = -20020,
  ApiErrorCode_Exposure2OutOfRange = -20021,
  ApiErrorCode_Exposure2NotEnabled = -20022,
  ApiErrorCode_ExposureIndexNotSupported = -20023,
  ApiErrorCode_ExposureTimeOutOfRange = -20024, /* no text of its own */
  ApiErrorCode_StartTriggerSourceOutOfRange = -20030,
  ApiErrorCode_StartTriggerConditionOutOfRange = -20031,
  ApiErrorCode_StartTriggerEnableOutOfRange = -20032,
  ApiErrorCode_DataTriggerModeOutOfRange = -20040,
  ApiErrorCode_DataTriggerSourceOutOfRange = -20041,
  ApiErrorCode_DataTriggerEdgeOutOfRange = -20042,
  ApiErrorCode_DataTriggerFrequencyOutOfRange = -20043,
  ApiErrorCode_DataTriggerDividerOutOfRange = -20044,
  ApiErrorCode_DataTriggerDelayOutOfRange = -20045,
  ApiErrorCode_DataTriggerDirectionOutOfRange = -20046,
  ApiErrorCode_OutputChannelOutOfRange = -20050,
  ApiErrorCode_InternalSignalNotAvailable = -20051,
  ApiErrorCode_LaserModeOutOfRange = -20060,
  ApiErrorCode_LaserBrightnessOutOfRange = -20061,
  ApiErrorCode_LaserPowerOutOfRange = -20062,
  ApiErrorCode_LaserLineThresholdOutOfRange = -20063,
  ApiErrorCode_AcquisitionDataTypeInvalid = -20070,
  ApiErrorCode_AcquisitionModeInvalid = -20071,
  ApiErrorCode_LiveImageTypeExclusive = -20072,
  ApiErrorCode_ProfileCountInvalid = -20080,
  ApiErrorCode_ZMapVerticalResolutionOutOfRange = -20090,
  ApiErrorCode_ZMapLateralResolutionOutOfRange = -20091,
  ApiErrorCode_IpAddressInvalid = -20100,
  ApiErrorCode_PortInvalid = -20101,
  ApiErrorCode_ReflectionFilterEnableOutOfRange = -20110,
  ApiErrorCode_ReflectionFilterRegionOutOfRange = -20111,
  ApiErrorCode_ReflectionFilterSearchAreaOutOfRange = -20112,
  ApiErrorCode_ReflectionFilterSearchAreaInvalid = -20113,
  ApiErrorCode_ZMapWidthInvalid = -20130,
  ApiErrorCode_ZMapHeightInvalid = -20131,
  ApiErrorCode_CalibrationNotLoaded = -20150,
  ApiErrorCode_CalibrationNoXEnhancement = -20151,
  ApiErrorCode_SmoothingPresetInvalid = -20160,
  ApiErrorCode_ConnectionTimeout = -20170,
  ApiErrorCode_ConnectionTimeoutInvalid = -20171,
  ApiErrorCode_SensorPartNumberInvalid = -20172,
  ApiErrorCode_PModeHighAccuracyIncompatible = -20173,
  ApiErrorCode_SensorAlreadyConnected = -20174,
  ApiErrorCode_BinningNotSupported = -20200,              /* no text of its own */
  ApiErrorCode_TemperatureSensorIndexInvalid = -20300,    /* no text of its own */
  ApiErrorCode_TemperatureLoggingAlreadyStarted = -20301, /* no text of its own */
  ApiErrorCode_TemperatureLoggingNotStarted = -20302      /* no text of its own */
} EApiErrorCode;

/* ---------------------------------------------------------------------------------------------
 * Records. */

/* The host's own record of one sensor; its address is the sensor's handle. The host zeroes all
 * 404 bytes, then sets index (slot 0 to 15), name, IP address text and port. The library writes
 * only connectionState: 0 no connection, 10 being set up, 30 connected. The host keeps the
 * record at the same address from ZQ_API_ConnectSensor until ZQ_API_DisconnectSensor or
 * ZQ_API_Exit has returned. */
typedef struct ZQSensor {
  int32_t index;
  char name[260];
  char ipAddress[18];
  uint16_t port;
  uint8_t reserved0[28];
  int32_t connectionState;
  uint8_t reserved1[88];
} ZQSensor;

/* One point of a point cloud, in millimetres: x along the transport (the transport resolution
 * times profileIndex - 1 in the point-cloud callback, times the profile's place in the call in
 * ZQ_API_CreatePointCloudMultipleProfile; plus the table's x when its X enhancement is on), y
 * along the laser line, z the height. A point without data holds -999999.0 or -999998.0 in all
 * three; a point is valid when x > -999990.0. */
typedef struct ZQ_3DPOINT {
  float x;
  float y;
  float z;
} ZQ_3DPOINT;

/* One logged temperature: the index in the sensor's temperature-sensor list and its value. */
typedef struct ZQTemperatureData {
  uint32_t sensorIndex;
  float temperature;
} ZQTemperatureData;

/* Per-profile metadata at level Basic (56 bytes, no padding; times in nanoseconds). The PIL and
 * point-cloud callbacks get one record per profile, back to back; metadataSize is the size of
 * one record (56 here, 60 at level Version2, 0 with metadata off).
 *   offset  0 sequenceNumber  the sequence, from 1 at each start
 *   offset  4 sequenceInfo    the sensor's word (the emulated sensor: its block id)
 *   offset  8 profileIndex    1 to NumberOfProfilesToCapture within the sequence; in Continuous
 *                             mode it restarts at 1 with each sequence of that many profiles
 *   offset 12 timestamp0      the profile's time on the sensor's clock, in ns; the sensor counts
 *                             32-bit clock ticks, so it wraps (every 42.9 s at 100 MHz)
 *   offset 20 timestamp1      a second time stamp of the sensor, in ns, wrapping the same way
 *   offset 28 flag0, 32 flag1 the sensor's flags, 0 or 1
 *   offset 36 value0, 40 value1, 48 value2, 52 value3  the sensor's words, passed on
 *   offset 44 statusWord      the sensor's status word of the profile */
#pragma pack(push, 4)
typedef struct ZQ_MetaData {
  uint32_t sequenceNumber;
  uint32_t sequenceInfo;
  uint32_t profileIndex;
  uint64_t timestamp0;
  uint64_t timestamp1;
  uint32_t flag0;
  uint32_t flag1;
  uint32_t value0;
  uint32_t value1;
  uint32_t statusWord;
  uint32_t value2;
  uint32_t value3;
} ZQ_MetaData;

/* Per-profile metadata at level Version2 (60 bytes): Basic followed by, at offset 56, the
 * profile's exposure time in nanoseconds (0xFFFFFFFF when it does not fit 32 bits). */
typedef struct ZQ_MetaDataV2 {
  ZQ_MetaData basic;
  uint32_t exposureTime;
} ZQ_MetaDataV2;
#pragma pack(pop)

/* Seconds are 32-bit in the 32-bit builds and 64-bit in the 64-bit build. */
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef int64_t ZQ_API_TimeSeconds;
#else
typedef int32_t ZQ_API_TimeSeconds;
#endif

/* The sensor package of multi-sensor registration (80 bytes in the 64-bit build). No export
 * reads or writes it; the Windows library exports its copy and move assignment, which assign
 * every member and leave the source as it was. */
typedef struct ZQ_MSR_SensorPackage {
  int64_t value0;
  int32_t value1;
  int64_t value2;
  int64_t value3;
  int64_t value4;
  int32_t value5;
  int64_t value6;
  int64_t value7;
  int64_t value8;
  int32_t value9;
  int32_t value10;
#if defined(__cplusplus) && defined(_WIN32)
  /* Declared so that copies stay without a deprecation warning beside the exported assignments. */
  ZQ_MSR_SensorPackage() = default;
  ZQ_MSR_SensorPackage(const ZQ_MSR_SensorPackage&) = default;
  ZQ_MSR_SensorPackage(ZQ_MSR_SensorPackage&&) = default;
  ZQ_API_EXPORT ZQ_MSR_SensorPackage& operator=(const ZQ_MSR_SensorPackage& other);
  ZQ_API_EXPORT ZQ_MSR_SensorPackage& operator=(ZQ_MSR_SensorPackage&& other);
#endif
} ZQ_MSR_SensorPackage;

/* A sensor found by discovery. Texts are zero-filled and always terminated: a model name keeps
 * at most 31 characters, a serial number at most 15. */
typedef struct SApiDetectedSensor {
  struct {
    uint32_t address; /* IPv4, host byte order */
    uint16_t port;
    uint16_t reserved;
  } endPoint;
  struct {
    ZQ_API_TimeSeconds seconds;
    int32_t nanoseconds;
  } lastAnswerTime;
  char ipAddress[16];
  char subnetMask[16];
  char gateway[16];
  char macAddress[24];
  char modelName[32];
  /* The acknowledgement's 16 characters, then zero bytes: always terminated. */
  char serialNumber[24];
} SApiDetectedSensor;

/* A snapshot list of detected sensors; released with ZQ_API_DetectedSensorList_Release. */
typedef struct SApiDetectedSensorList SApiDetectedSensorList;

/* Never defined or created by the library. */
typedef struct ZQMessageImpl ZQMessageImpl;

/* ---------------------------------------------------------------------------------------------
 * Enumerations (all 32-bit). */

typedef enum ImageDataType ZQ_API_ENUM_INT {
  ImageDataType_LiveImage = 0,
  ImageDataType_Profile = 1,
  ImageDataType_ProfileIntensityLaserLineThickness = 3,
  ImageDataType_ProfileIntensity = 9,
  ImageDataType_ZMap = 10,
  ImageDataType_ZMapIntensity = 11,
  ImageDataType_ZMapIntensityLaserLineThickness = 12,
  ImageDataType_PointCloud = 13
} ImageDataType;

typedef enum MessageType ZQ_API_ENUM_INT {
  MessageType_ConnectionState = 1,
  MessageType_Information = 2,
  MessageType_Error = 3,
  MessageType_DigitalIoState = 4
} MessageType;

typedef enum SubMessageType ZQ_API_ENUM_INT {
  SubMessageType_0 = 0,
  SubMessageType_1 = 1,
  SubMessageType_2 = 2,
  SubMessageType_3 = 3,
  SubMessageType_4 = 4
} SubMessageType;

typedef enum DiscoveryEventType ZQ_API_ENUM_INT {
  DiscoveryEventType_NewSensorDetected = 0,
  DiscoveryEventType_SensorDisappeared = 1
} DiscoveryEventType;

typedef enum ImageAquisitionType ZQ_API_ENUM_INT {
  ImageAquisitionType_Profile = 0,
  ImageAquisitionType_Intensity = 1,
  ImageAquisitionType_ProfileIntensityLaserLineThickness = 2,
  ImageAquisitionType_ProfileIntensity = 3,
  ImageAquisitionType_ZMap = 4,
  ImageAquisitionType_ZMapIntensity = 5,
  ImageAquisitionType_ZMapIntensityLaserLineThickness = 6,
  ImageAquisitionType_LiveImage = 7,
  ImageAquisitionType_PointCloud = 8
} ImageAquisitionType;

typedef enum AcquisitionMode ZQ_API_ENUM_INT {
  AcquisitionMode_SingleFrame = 0,
  AcquisitionMode_Continuous = 1
} AcquisitionMode;

typedef enum ZQ_MetaDataLevel ZQ_API_ENUM_INT {
  ZQ_MetaDataLevel_Off = 0,
  ZQ_MetaDataLevel_Basic = 1,
  ZQ_MetaDataLevel_Version2 = 2
} ZQ_MetaDataLevel;

typedef enum BinningMode ZQ_API_ENUM_INT { BinningMode_Off = 0, BinningMode_X2 = 1 } BinningMode;

typedef enum MultipleExposureMergeModeType ZQ_API_ENUM_INT {
  MultipleExposureMergeModeType_Merge = 0,
  MultipleExposureMergeModeType_No_Merge = 1,
  MultipleExposureMergeModeType_No_Merge_With_Prune = 2,
  MultipleExposureMergeModeType_HighAccuracy_Point_Selector = 3,
  MultipleExposureMergeModeType_HighAccuracy_Profile_Selector = 4
} MultipleExposureMergeModeType;

typedef enum MultiExposureMergeModeOptimalValueType ZQ_API_ENUM_INT {
  MultiExposureMergeModeOptimalValueType_LaserLineThickness = 0,
  MultiExposureMergeModeOptimalValueType_Intensity = 1
} MultiExposureMergeModeOptimalValueType;

typedef enum StartTriggerSource ZQ_API_ENUM_INT {
  StartTriggerSource_None = -1,
  StartTriggerSource_Input0 = 0,
  StartTriggerSource_Input1 = 1,
  StartTriggerSource_Input2 = 2,
  StartTriggerSource_Input3 = 3
} StartTriggerSource;

typedef enum TriggerEdgeMode ZQ_API_ENUM_INT {
  TriggerEdgeMode_FallingEdge = 0,
  TriggerEdgeMode_RisingEdge = 1,
  TriggerEdgeMode_Both = 2
} TriggerEdgeMode;

typedef enum DataTriggerMode ZQ_API_ENUM_INT {
  DataTriggerMode_FreeRunning = 0,
  DataTriggerMode_Internal = 1,
  DataTriggerMode_External = 2
} DataTriggerMode;

typedef enum DataTriggerSource ZQ_API_ENUM_INT {
  DataTriggerSource_Input1 = 0,
  DataTriggerSource_Input2 = 1,
  DataTriggerSource_Combined = 2,
  DataTriggerSource_QuadEncoder = 4
} DataTriggerSource;

typedef enum DigitalOutput ZQ_API_ENUM_INT {
  DigitalOutput_Channel1 = 0,
  DigitalOutput_Channel2 = 1
} DigitalOutput;

typedef enum InternalSignal ZQ_API_ENUM_INT {
  StaticLow = 0,
  StaticHigh = 1,
  ExposureActive = 2,
  ExposureFeedback = 3,
  ExposureInclusiveLaserWarmup = 4,
  ProfileInProgress = 5,
  SequenceInProgress = 6,
  InternalFreq = 7,
  ExternalInputSignal = 8,
  DualSlope = 9,
  DualSlopeInv = 10,
  DualSlopePulse = 11,
  TrippleSlope = 12,
  TrippleSlopeInv = 13,
  TrippleSlopePulse = 14,
  PLCSequenceReady = 15,
  PLCSequenceBusy = 16,
  PLCDatatriggerReady = 17,
  PLCDatatriggerBusy = 18,
  DifferentialTrigger = 19,
  OnFirstExposure = 20
} InternalSignal;

typedef enum LaserMode ZQ_API_ENUM_INT {
  LaserMode_PulsedMode = 0,
  LaserMode_ContinousMode = 1
} LaserMode;

typedef enum LaserSafetyMode ZQ_API_ENUM_INT {
  LaserSafetyMode_None = 0,
  LaserSafetyMode_Software = 1,
  LaserSafetyMode_Hardware = 2
} LaserSafetyMode;

typedef enum DataGeneration3DModeType ZQ_API_ENUM_INT {
  DataGeneration3DMode_Default = 0,
  DataGeneration3DMode_TopEdgeOfLaserLine = 1,
  DataGeneration3DMode_BottomEdgeOfLaserLine = 2
} DataGeneration3DModeType;

typedef enum ClarivoAlgorithmType ZQ_API_ENUM_INT {
  ClarivoAlgorithm_Unknown = -1,
  ClarivoAlgorithm_SingleProfileAccuracy = 0,
  ClarivoAlgorithm_MultiProfileAccuracy = 1
} ClarivoAlgorithmType;

typedef enum SmoothingPresets ZQ_API_ENUM_INT {
  SmoothingPresets_0 = 0,
  SmoothingPresets_1 = 1,
  SmoothingPresets_2 = 2,
  SmoothingPresets_3 = 3,
  SmoothingPresets_4 = 4
} SmoothingPresets;

/* ---------------------------------------------------------------------------------------------
 * Callbacks. They run on library worker threads, never on the caller's thread. Every pointer a
 * callback receives is valid only during the call; results are ignored. A callback replaced by
 * a new registration may still run once more after the registration returned.
 *
 * The ZQSensor* of a status message identifies the sensor the message is about (null for the
 * library's own messages); a message may arrive after that sensor was disconnected, so the host
 * compares the address and does not rely on the record still existing. The library never
 * dereferences it after ZQ_API_DisconnectSensor has returned. The text starts with the local
 * time "[%X]: " and holds at most 511 characters.
 *
 * A lost sensor (it stops answering) gives type 1, subtype 0, value 0, "3D Sensor Index %u:
 * Sensor Disconnected!", the same message as the host's own ZQ_API_DisconnectSensor: a host
 * that did not disconnect knows the sensor was lost. The record stays in its slot and the
 * library reconnects by itself once the sensor answers again ("Sensor Index %u: Connected.",
 * type 1, subtype 1); an acquisition running when the sensor was lost has ended and does not
 * resume: the host starts it again. Profiles lost on the way give type 2, subtype 1, value 16,
 * "3D Sensor Index %u: Warning! Unstable data transmission on network interface is leading to
 * data loss for profile %u." (or "for profiles %u to %u."), with the profile indices.
 *
 * The PIL callback gets `profiles` rows of `pointsPerProfile` values from the sensor column
 * firstColumn on: profile values are line rows in 1/16 row, 0 for no line; intensity and
 * thickness (null when not acquired) likewise, 0 for none; metadataSize and metadata as
 * ZQ_MetaData says. The point-cloud callback's `points` counts the whole cloud, profiles x
 * points per profile, in `cloud` profile after profile; its metadata as the PIL callback's. The
 * ZIL callback gets rows x columns cells (a row per profile): a cell v holds the height
 * (v - 32766.5) x verticalResolution mm, 0 none; the columns are lateralResolution mm wide,
 * column 0's left edge at lateralStart mm.
 *
 * Inside every callback (status, live image, PIL, point cloud, ZIL, temperature, discovery) the
 * host may call any export, and each answers a code: ZQ_API_Initalize, ZQ_API_Exit and
 * ZQ_API_DisconnectSensor answer -5 and change nothing, as each would wait for the very callback
 * that calls it (the sensor stays connected and its deliveries go on; disconnect from a host
 * thread). While ZQ_API_Exit waits for a callback, the exports the callback calls answer -999.
 * A callback may stop its acquisition, and may change what stops and restarts it (regions,
 * Fluxino, parameter sets): the stream goes on with the change. */
typedef int (*StatusMessageCallback)(ZQSensor* sensor, MessageType type, SubMessageType subType,
                                     int value, char* text);
typedef int (*LiveImageCallback)(ZQSensor* sensor, ImageDataType type, int firstColumn, int height,
                                 int width, unsigned char* pixels);
typedef int (*PilImageCallback)(ZQSensor* sensor, ImageDataType type, int firstColumn, int profiles,
                                int pointsPerProfile, unsigned short* profile,
                                unsigned short* intensity, unsigned short* thickness,
                                int metadataSize, void* metadata);
typedef int (*PointCloudCallback)(ZQSensor* sensor, ImageDataType type, unsigned int points,
                                  unsigned int profiles, ZQ_3DPOINT* cloud,
                                  unsigned short* intensity, unsigned short* thickness,
                                  unsigned int* unused0, unsigned int* unused1,
                                  unsigned int metadataSize, void* metadata);
typedef int (*ZilImageCallback)(ZQSensor* sensor, ImageDataType type, int rows, int columns,
                                float verticalResolution, float lateralResolution,
                                unsigned short* z, unsigned short* intensity,
                                unsigned short* thickness, float lateralStart, int unused0,
                                void* unused1);
typedef void (*DiscoveryCallback)(DiscoveryEventType event, const SApiDetectedSensor* sensor,
                                  void* userData);
typedef int (*MessageHandlerCallback)(ZQSensor* sensor, ZQMessageImpl* message, void* userData);
typedef void (*TemperatureDataCallback)(ZQSensor* sensor, unsigned int count,
                                        const ZQTemperatureData* data, void* userData);

/* ---------------------------------------------------------------------------------------------
 * Life cycle and error texts. */

/* Starts the library (spelled so). 0; -1000 when already initialised; -5 when called on a
 * library thread (from inside a callback), which changes nothing; a negative code when the
 * library cannot start, for example when a "_zq_logger.cfg" is found that cannot be read (the
 * reason is then printed on standard output). The callback (may be null) receives the status
 * messages. While initialised the library takes over SIGINT (an interrupt then no longer ends
 * the host) and ignores SIGPIPE; ZQ_API_Exit gives both back the handling they had before. */
ZQ_API_EXPORT int ZQ_API_Initalize(StatusMessageCallback callback);
/* So a host that stops on Ctrl+C installs its own SIGINT handler after ZQ_API_Initalize (for
 * example signal(SIGINT, handler) setting a flag its waits look at), then stops its acquisition
 * and calls ZQ_API_Exit as usual; the examples do so. */
/* Disconnects every sensor and stops the library; 0, also when it was not initialised. Called on
 * a library thread (from inside a callback) it answers -5 and changes nothing: stopping joins the
 * threads that run the callbacks. Status messages not yet delivered to the callback are dropped:
 * Exit never waits for a host callback. A host that needs a message waits for it before calling
 * Exit. */
ZQ_API_EXPORT int ZQ_API_Exit(void);
/* The version text "6.0.13.15", owned by the library; -2 for a null pointer. */
ZQ_API_EXPORT int ZQ_API_GetAPIVersion(const char** version);
/* The text of a result code, owned by the library; -2 for a null pointer. Codes without a text
 * of their own give "Error code is not listed": -101 a null callback
 * (ZQ_API_StartTemperatureDataLogging), -20009 a region index at or beyond the sensor's
 * (region exports), -20024 an exposure time outside the sensor's range (exposure setters),
 * -20200 binning the sensor lacks (binning setters), -20300 a temperature-sensor index beyond
 * the visible ones, -20301 temperature logging already started, -20302 temperature logging not
 * started (temperature exports). */
ZQ_API_EXPORT int ZQ_API_GetErrorMsg(int code, const char** text);
/* The address of the export of that name (case matters), to be cast to the export's own type:
 * 0; -11 with *address null for a name the lookup does not offer; -2 a null argument, nothing
 * written. Any thread, any time, also outside ZQ_API_Initalize and ZQ_API_Exit. */
ZQ_API_EXPORT int ZQ_API_GetProcAddress(const char* name, void** address);

/* ---------------------------------------------------------------------------------------------
 * Connection. */

/* Connects the sensor at the record's IP address and port into the slot the record's index
 * names, waiting at most timeout seconds. 0; -1 null record; -20100 an address text other than
 * four decimal fields of 0 to 255 (no blanks, no leading zeros); -1015 port 0 or address
 * 0.0.0.0; -1016 address 255.255.255.255; -20171 time-out 0 or negative; -1021/-1023 index
 * outside 0 to 15; -20174 slot in use, or the same address and port connected (or connecting)
 * in another slot, at once; -20170 no connection within the time-out (the device does not
 * answer, or stopped answering during the set-up); -5 another failure. A device that answers
 * but cannot be used is refused at once: -1014 its description does not parse or lacks a
 * feature the connection or the stream needs (HardwareInitialized, PayloadSize,
 * GevSCPSPacketSize, ...); -1013 its "ProductModelParameters" file is missing or unreadable.
 * A failed connect sends no "Connected." message. Settings the sensor refuses at the first
 * connection (a maximum number of exposure times outside 1 to 8, a missing setting) leave it
 * connected with the status message "Error! Sensor parameters not initialized". */
ZQ_API_EXPORT int ZQ_API_ConnectSensor(ZQSensor* sensor, int timeout);
/* Disconnects the sensor connected through this very record. 0; -1 null record; -1021/-1023
 * index outside 0 to 15; -100 the record is not the one connected in its slot (also while
 * another thread disconnects it); -5 from inside a callback, where nothing changes. It waits
 * for the callbacks of the sensor in progress, whose exports on the sensor answer -100 once it
 * began. Once it returned the library no longer touches the record and no longer knows it:
 * every per-sensor export called with it answers -100 until it is connected again (a sensor
 * that was lost, not disconnected, stays known; see the status messages above). */
ZQ_API_EXPORT int ZQ_API_DisconnectSensor(ZQSensor* sensor);

/* ---------------------------------------------------------------------------------------------
 * Image geometry of a connected sensor. Rectangles are x origin, width, y origin, height in
 * sensor pixels; region 0 is the region of interest. Getters answer -2 for a null out-pointer
 * before anything else and set their outputs to 0 first; -1006 when the sensor is not connected;
 * -20009 for a region index at or beyond ZQ_API_GetMaxNumberOfRegions; rectangle checks give
 * -100 (region 0 disabled), -20001 to -20008, -1017, -1018; -20200 binning the sensor lacks. */
ZQ_API_EXPORT int ZQ_API_SetROI(ZQSensor* sensor, int x, int width, int y, int height);
ZQ_API_EXPORT int ZQ_API_GetROI(ZQSensor* sensor, int* x, int* width, int* y, int* height);
ZQ_API_EXPORT int ZQ_API_GetMaxNumberOfRegions(ZQSensor* sensor, unsigned int* number);
ZQ_API_EXPORT int ZQ_API_SetRegion(ZQSensor* sensor, unsigned int index, int x, int width, int y,
                                   int height);
ZQ_API_EXPORT int ZQ_API_GetRegion(ZQSensor* sensor, unsigned int index, int* x, int* width, int* y,
                                   int* height);
ZQ_API_EXPORT int ZQ_API_EnableRegion(ZQSensor* sensor, unsigned int index, bool enable);
ZQ_API_EXPORT int ZQ_API_IsRegionEnabled(ZQSensor* sensor, unsigned int index, bool* enabled);
ZQ_API_EXPORT int ZQ_API_SetHorizontalBinning(ZQSensor* sensor, BinningMode mode);
ZQ_API_EXPORT int ZQ_API_GetHorizontalBinning(ZQSensor* sensor, BinningMode* mode);
ZQ_API_EXPORT int ZQ_API_SetVerticalBinning(ZQSensor* sensor, BinningMode mode);
ZQ_API_EXPORT int ZQ_API_GetVerticalBinning(ZQSensor* sensor, BinningMode* mode);
/* Origin and measurement range need the sensor's calibration data. */
ZQ_API_EXPORT int ZQ_API_GetSensorOrigin(ZQSensor* sensor, int* x, int* y);
ZQ_API_EXPORT int ZQ_API_GetSensorGranularity(ZQSensor* sensor, int* x, int* y);
ZQ_API_EXPORT int ZQ_API_GetSensorMinDimensions(ZQSensor* sensor, int* width, int* height);
ZQ_API_EXPORT int ZQ_API_GetSensorMaxDimensions(ZQSensor* sensor, int* width, int* height);
ZQ_API_EXPORT int ZQ_API_GetMeasurementRange(ZQSensor* sensor, int* first, int* last);

/* ---------------------------------------------------------------------------------------------
 * Exposure and gain of a connected sensor; times in microseconds. The gain is the number of an
 * entry of the sensor's own gain list (the emulated sensor: 0 to 7); no export reads the list,
 * and a number the sensor lacks gives -5. Disabled, the sensor's gain is 0 while the value
 * given is kept and read back. -20023 an exposure index
 * outside the sensor's; -20024 a time outside its range; -1026 a number of exposure times below
 * 1 or above the sensor's maximum, a merge mode outside 0 to 4, an optimal-value criterion other
 * than 0 and 1 or an optimal value above 65535; -5 merge modes 2 and 4, or a sensor without gain.
 * From the first connection every exposure time of the sensor is 50 until set.
 * ZQ_API_GetExposureTime hands back the ceiling of the stored time. */
ZQ_API_EXPORT int ZQ_API_GetExposureDurationRange(ZQSensor* sensor, double* min, double* max);
ZQ_API_EXPORT int ZQ_API_SetExposureDuration(ZQSensor* sensor, int index, double time);
ZQ_API_EXPORT int ZQ_API_GetExposureDuration(ZQSensor* sensor, int index, double* time);
ZQ_API_EXPORT int ZQ_API_SetExposureTime(ZQSensor* sensor, int index, int time);
ZQ_API_EXPORT int ZQ_API_GetExposureTime(ZQSensor* sensor, int index, int* time);
ZQ_API_EXPORT int ZQ_API_SetNumberOfExposureTimes(ZQSensor* sensor, int number);
ZQ_API_EXPORT int ZQ_API_GetNumberOfExposureTimes(ZQSensor* sensor, int* number);
ZQ_API_EXPORT int ZQ_API_SetMultiExposureMode(ZQSensor* sensor, MultipleExposureMergeModeType mode);
ZQ_API_EXPORT int ZQ_API_GetMultiExposureMode(ZQSensor* sensor,
                                              MultipleExposureMergeModeType* mode);
ZQ_API_EXPORT int ZQ_API_SetMultiExposureMergeModeOptimalValue(
    ZQSensor* sensor, MultiExposureMergeModeOptimalValueType criterion, unsigned int value);
ZQ_API_EXPORT int ZQ_API_GetMultiExposureMergeModeOptimalValue(
    ZQSensor* sensor, MultiExposureMergeModeOptimalValueType* criterion, unsigned int* value);
ZQ_API_EXPORT int ZQ_API_SetGain(ZQSensor* sensor, bool enabled, int gain);
ZQ_API_EXPORT int ZQ_API_GetGain(ZQSensor* sensor, bool* enabled, int* gain);

/* ---------------------------------------------------------------------------------------------
 * Acquisition settings of a connected sensor. The type, its flag word, the packet size and
 * time-out and the metadata level are remembered and take effect at the next start; the mode
 * and the number of profiles are written at once. -5 a type outside 0 to 8; -20072 the
 * live-image flag 0x1000 with any other flag; -20070 a flag word of none of the products, or with
 * a bit outside 0x777 (and 0x1000 alone); -20071 a mode other than 0 and 1; -20080 more than
 * 65535 profiles; -1026 a metadata level above 2, or a packet size above 65535. A packet size of
 * 0 takes the smaller of the profiles to capture and 100. A packet goes out short once the
 * packet time-out (0: none) has passed since the start or the previous packet: after a longer
 * quiet gap the next profile goes out at once. The first connection leaves type 2 (flags 7).
 * Every type and flag word delivers what it names: profiles (any of 0x7) through the PIL
 * callback, height maps (any of 0x70) through the ZIL callback, point clouds (any of 0x700)
 * through the point-cloud callback, each with the intensity plane when any of 0x222 is set and
 * the thickness plane when any of 0x444 is (type 3 or 12 with both, 9 or 11 with the intensity
 * alone, else 1 or 10); with the thickness the intensity plane carries intensity times thickness
 * (at most 65535), without it the sensor's intensity. The rates are those the sensor last
 * reported (0 before). The type and the flag word are two views of one setting: setting either
 * sets the other (type 0 0x1, 1 0x2, 2 0x7, 3 0x3, 4 0x10, 5 0x30, 6 0x70, 7 0x1000, 8 0x700).
 * The packet size counts profiles (rows) per delivery, the time-out is in milliseconds, the
 * number of profiles is per sequence. */
ZQ_API_EXPORT int ZQ_API_SetImageAcquisitionType(ZQSensor* sensor, ImageAquisitionType type);
ZQ_API_EXPORT int ZQ_API_GetImageAcquisitionType(ZQSensor* sensor, ImageAquisitionType* type);
ZQ_API_EXPORT int ZQ_API_SetAcquisitionImageTypeFlags(ZQSensor* sensor, unsigned int flags);
ZQ_API_EXPORT int ZQ_API_GetAcquisitionImageTypeFlags(ZQSensor* sensor, unsigned int* flags);
ZQ_API_EXPORT int ZQ_API_SetAcquisitionMode(ZQSensor* sensor, AcquisitionMode mode);
ZQ_API_EXPORT int ZQ_API_GetAcquisitionMode(ZQSensor* sensor, AcquisitionMode* mode);
ZQ_API_EXPORT int ZQ_API_SetNumberOfProfilesToCapture(ZQSensor* sensor, unsigned int number);
ZQ_API_EXPORT int ZQ_API_GetNumberOfProfilesToCapture(ZQSensor* sensor, unsigned int* number);
ZQ_API_EXPORT int ZQ_API_SetPacketSize(ZQSensor* sensor, unsigned int size);
ZQ_API_EXPORT int ZQ_API_GetPacketSize(ZQSensor* sensor, unsigned int* size);
ZQ_API_EXPORT int ZQ_API_SetPacketTimeOut(ZQSensor* sensor, unsigned int milliseconds);
ZQ_API_EXPORT int ZQ_API_GetPacketTimeOut(ZQSensor* sensor, unsigned int* milliseconds);
/* Profiles per second; flag 1 marks a rate not to be trusted. */
ZQ_API_EXPORT int ZQ_API_GetScanRate(ZQSensor* sensor, int* rate, int* flag);
ZQ_API_EXPORT int ZQ_API_GetMaximumScanRate(ZQSensor* sensor, int* rate);
ZQ_API_EXPORT int ZQ_API_GetTransmissionRate(ZQSensor* sensor, int* rate);
/* true sets level 1, false level 0. */
ZQ_API_EXPORT int ZQ_API_SetMetaDataExportEnabled(ZQSensor* sensor, bool enabled);
ZQ_API_EXPORT int ZQ_API_SetMetaDataLevel(ZQSensor* sensor, ZQ_MetaDataLevel level);
/* Leaves the host's value when the sensor is not found. */
ZQ_API_EXPORT int ZQ_API_GetMetaDataLevel(ZQSensor* sensor, ZQ_MetaDataLevel* level);
/* One tick of the time-stamp clock in nanoseconds, 32 fraction bits. */
ZQ_API_EXPORT int ZQ_API_GetMetaDataTimeStampPeriod(ZQSensor* sensor, unsigned long long* period);
/* Arms and starts the sensor with the remembered settings; profiles or live images then reach the
 * registered callbacks until ZQ_API_StopAcquisition. -5 while acquiring, for a packet layout
 * (DD_ features) the profile decoder cannot take, for a PayloadSize no block of the sensor can
 * have (above eight bytes a pixel of its largest image), and when the device stops answering
 * (the start ends at its first unanswered request; the loss is reported as for any other); a
 * failed start leaves nothing running. The stop may be called from inside a callback; packets not
 * yet delivered when it runs are dropped, and no callback of the acquisition runs once it returns
 * (but the one that called it; from inside any callback it does not wait for deliveries in
 * progress on other threads). -5 when nothing was acquiring (the device is told to stop all the
 * same), and when the data processing did not stop in time (its stages starved of processor
 * time): the device is told to stop, no packet reaches the processing any more and the next
 * start stops it again first. */
ZQ_API_EXPORT int ZQ_API_StartAcquisition(ZQSensor* sensor);
ZQ_API_EXPORT int ZQ_API_StopAcquisition(ZQSensor* sensor);

/* ---------------------------------------------------------------------------------------------
 * Triggers and digital outputs of a connected sensor. The internal data trigger's frequency is
 * in Hz (profiles per second). The data trigger is remembered and written at the next start;
 * the start trigger, the ready-for-acquisition status and the output signals are written at
 * once. -20030 a start-trigger source other than None and
 * Input0; -20031 an edge outside 0 to 2; -20040 a data-trigger mode outside 0 to 2; -20041 an
 * external source other than Input1 and QuadEncoder; -20043 a negative frequency or one above
 * the sensor's maximum scan rate (ZQ_API_GetMaximumScanRate); -20045 a
 * negative delay, then -20044 a negative divider, then -20046 an edge outside 0 to 2; -20050 an
 * output the sensor lacks (switching it StaticLow succeeds); -11 a signal length the sensor
 * cannot take. ZQ_API_GetStartTrigger leaves source -1 and
 * ZQ_API_GetDataTriggerExternalTriggerParameters divider 1 when the sensor is not found. */
ZQ_API_EXPORT int ZQ_API_SetStartTrigger(ZQSensor* sensor, StartTriggerSource source, bool enabled,
                                         TriggerEdgeMode edge);
ZQ_API_EXPORT int ZQ_API_GetStartTrigger(ZQSensor* sensor, StartTriggerSource* source,
                                         bool* enabled, TriggerEdgeMode* edge);
ZQ_API_EXPORT int ZQ_API_SetReadyForAcquisitionStatus(ZQSensor* sensor, int index, bool on);
ZQ_API_EXPORT int ZQ_API_GetReadyForAcquisitionStatus(ZQSensor* sensor, int index, bool* on);
ZQ_API_EXPORT int ZQ_API_SetDataTriggerMode(ZQSensor* sensor, DataTriggerMode mode);
ZQ_API_EXPORT int ZQ_API_GetDataTriggerMode(ZQSensor* sensor, DataTriggerMode* mode);
ZQ_API_EXPORT int ZQ_API_SetDataTriggerInternalFrequency(ZQSensor* sensor, int frequency);
ZQ_API_EXPORT int ZQ_API_GetDataTriggerInternalFrequency(ZQSensor* sensor, int* frequency);
ZQ_API_EXPORT int ZQ_API_SetDataTriggerExternalTriggerSource(ZQSensor* sensor,
                                                             DataTriggerSource source);
ZQ_API_EXPORT int ZQ_API_GetDataTriggerExternalTriggerSource(ZQSensor* sensor,
                                                             DataTriggerSource* source);
ZQ_API_EXPORT int ZQ_API_SetDataTriggerExternalTriggerParameters(ZQSensor* sensor, int divider,
                                                                 int delay, TriggerEdgeMode edge);
ZQ_API_EXPORT int ZQ_API_GetDataTriggerExternalTriggerParameters(ZQSensor* sensor, int* divider,
                                                                 int* delay, TriggerEdgeMode* edge);
ZQ_API_EXPORT int ZQ_API_GetExternalTriggerRate(ZQSensor* sensor, int* rate);
ZQ_API_EXPORT int ZQ_API_SetDigitalOutput(ZQSensor* sensor, DigitalOutput output, bool high);
ZQ_API_EXPORT int ZQ_API_SetOutputSignal(ZQSensor* sensor, DigitalOutput output,
                                         InternalSignal signal, float length);
ZQ_API_EXPORT int ZQ_API_GetOutputSignal(ZQSensor* sensor, DigitalOutput output,
                                         InternalSignal* signal, float* length);

/* ---------------------------------------------------------------------------------------------
 * Laser and on-sensor filters of a connected sensor, written at once. -20060 a laser mode other
 * than 0 and 1. Brightness in percent: -20061 outside 0 to 100, -11 anything but 100 on a sensor
 * without intensity control.
 * -20023 an exposure index outside the sensor's, -20063 a threshold outside the sensor's range;
 * -20111 a reflection-filter algorithm other than 0 and 1; -1026 a prefilter bound the sensor
 * refuses. The safety mode is -1 on a sensor without one. */
ZQ_API_EXPORT int ZQ_API_GetLaserSafetyMode(ZQSensor* sensor, LaserSafetyMode* mode);
ZQ_API_EXPORT int ZQ_API_SetLaserPower(ZQSensor* sensor, bool on);
ZQ_API_EXPORT int ZQ_API_GetLaserPower(ZQSensor* sensor, bool* on);
ZQ_API_EXPORT int ZQ_API_SetLaserMode(ZQSensor* sensor, LaserMode mode);
ZQ_API_EXPORT int ZQ_API_GetLaserMode(ZQSensor* sensor, LaserMode* mode);
ZQ_API_EXPORT int ZQ_API_SetLaserBrightness(ZQSensor* sensor, int brightness);
ZQ_API_EXPORT int ZQ_API_GetLaserBrightness(ZQSensor* sensor, int* brightness);
ZQ_API_EXPORT int ZQ_API_Set3DLaserLineBrightnessThreshold(ZQSensor* sensor, int exposureIndex,
                                                           int threshold);
ZQ_API_EXPORT int ZQ_API_Get3DLaserLineBrightnessThreshold(ZQSensor* sensor, int exposureIndex,
                                                           int* threshold);
ZQ_API_EXPORT int ZQ_API_SetReflectionFilter(ZQSensor* sensor, bool enabled, int algorithm,
                                             int preset);
ZQ_API_EXPORT int ZQ_API_GetReflectionFilter(ZQSensor* sensor, bool* enabled, int* algorithm,
                                             int* preset);
ZQ_API_EXPORT int ZQ_API_SetPrefilterDefault(ZQSensor* sensor);
ZQ_API_EXPORT int ZQ_API_SetPrefilterLaserLineThickness(ZQSensor* sensor, unsigned short min,
                                                        unsigned short max);
ZQ_API_EXPORT int ZQ_API_GetPrefilterLaserLineThickness(ZQSensor* sensor, unsigned short* min,
                                                        unsigned short* max);

/* ---------------------------------------------------------------------------------------------
 * Fluxino (on-sensor processing in several regions), Clarivo (3D extraction with a preset, its
 * 3D data generation mode, algorithm and raw-data archive) and Precido (the accuracy mode) of a
 * connected sensor. Fluxino configurations are enciphered containers, Clarivo presets plain or
 * enciphered (see the key file in the README); both must be regular files of at most 64 MiB.
 * Names handed back are the paths as the host once passed them. -11 the feature is missing on
 * the sensor; -1026 a Fluxino region index at or beyond the count. */
ZQ_API_EXPORT int ZQ_API_SetFluxino(ZQSensor* sensor, bool enable);
ZQ_API_EXPORT int ZQ_API_GetFluxino(ZQSensor* sensor, bool* enabled);
/* -2 null, -8 empty path or a file that cannot be opened; -9 a file that does not decipher or
 * parse (an empty one too); -11004 no usable key file; -5 a configuration without regions.
 * Loading the unchanged file again does nothing. */
ZQ_API_EXPORT int ZQ_API_SetFluxinoConfiguration(ZQSensor* sensor, const char* path);
/* -100 size 0 or a buffer too small for the path and its terminator (the buffer untouched). */
ZQ_API_EXPORT int ZQ_API_GetFluxinoConfiguration(ZQSensor* sensor, char* buffer, unsigned int size);
ZQ_API_EXPORT int ZQ_API_GetFluxinoNumberOfRegions(ZQSensor* sensor, unsigned int* count);
/* Unlike the region getters, a Fluxino region comes as x, y, width, height. */
ZQ_API_EXPORT int ZQ_API_GetFluxinoRegion(ZQSensor* sensor, unsigned int index, int* x, int* y,
                                          int* width, int* height);
ZQ_API_EXPORT int ZQ_API_EnableClarivo(ZQSensor* sensor, bool enable);
ZQ_API_EXPORT int ZQ_API_IsEnabledClarivo(ZQSensor* sensor, bool* enabled);
/* The raw extraction data of the next acquisitions go to this file when each stops ("" none);
 * -8 null path. */
ZQ_API_EXPORT int ZQ_API_ArchiveClarivoData(ZQSensor* sensor, const char* path);
ZQ_API_EXPORT int ZQ_API_DisableArchiveClarivoData(ZQSensor* sensor);
/* -2 null path; -4 a file that cannot be read; -5 a preset the library does not know; -11004 an
 * enciphered preset without a usable key file. */
ZQ_API_EXPORT int ZQ_API_SetClarivoPreset(ZQSensor* sensor, const char* path);
/* *size is the buffer's size; -20 and *size set to the size needed when it is smaller; -2 a
 * null buffer that would be large enough. */
ZQ_API_EXPORT int ZQ_API_GetClarivoPreset(ZQSensor* sensor, char* buffer, unsigned int* size);
/* -5 a mode the sensor refuses (and -1). */
ZQ_API_EXPORT int ZQ_API_SetClarivo3DDataGenerationMode(ZQSensor* sensor,
                                                        DataGeneration3DModeType mode);
ZQ_API_EXPORT int ZQ_API_GetClarivo3DDataGenerationMode(ZQSensor* sensor,
                                                        DataGeneration3DModeType* mode);
/* -1026 an algorithm other than 0 and 1. */
ZQ_API_EXPORT int ZQ_API_SetClarivoAlgorithm(ZQSensor* sensor, ClarivoAlgorithmType algorithm);
ZQ_API_EXPORT int ZQ_API_GetClarivoAlgorithm(ZQSensor* sensor, ClarivoAlgorithmType* algorithm);
/* 0 default, 1 metrology (no vertical subsampling); -5 any other mode or a refused write. */
ZQ_API_EXPORT int ZQ_API_SetPrecidoMode(ZQSensor* sensor, int mode);
ZQ_API_EXPORT int ZQ_API_GetPrecidoMode(ZQSensor* sensor, int* mode);

/* ---------------------------------------------------------------------------------------------
 * Parameter sets: every setting of a sensor as one file. A path whose text from its last dot on
 * is ".json" in any letter case is a JSON parameter set; any other path is read as the older
 * fixed-size parameter file. Loading needs a connected sensor and applies the file setting by
 * setting (later settings are still applied after a failing one, the first failure is returned);
 * what the file leaves out keeps its value. File names inside a JSON set are taken relative to
 * the set's own directory and must name regular files of at most 64 MiB. Saving writes the
 * sensor's settings as JSON, also while a lost sensor is away (its record still known; after
 * ZQ_API_DisconnectSensor it answers -100 as every per-sensor export). Sending writes the stored
 * settings to the sensor as an acquisition start does, without starting. -8 null path or a file
 * that cannot be opened; -4 a file that cannot be read; -5 a JSON set with a value that does not
 * fit, or a set whose number of exposure times is below 1 or above the sensor's maximum (nothing
 * is applied then); -6 a failed write; -1006 not connected. */
ZQ_API_EXPORT int ZQ_API_LoadParameterSetFromFile(ZQSensor* sensor, const char* path);
ZQ_API_EXPORT int ZQ_API_SaveParameterSet(ZQSensor* sensor, const char* path);
ZQ_API_EXPORT int ZQ_API_SendParameterSetToSensor(ZQSensor* sensor);

/* ---------------------------------------------------------------------------------------------
 * Discovery. The library broadcasts a GigE Vision discovery request once a second on every
 * local IPv4 network and lists every device that answers. Any host on those networks can answer,
 * so a listed sensor is a claim of the answering host, not a verified identity. */

/* The callback is told of every sensor found (event 0) and lost (event 1, no answer for 2 s);
 * a new callback is told of every sensor already known. It runs on a library thread and may
 * call the discovery exports. 0. */
ZQ_API_EXPORT int ZQ_API_Discovery_SetCallback(DiscoveryCallback callback, void* userData);
/* The destination ports of the broadcast (default: 40), for every network, also those that
 * appear later. 0; -2 null array; -100 count 0. */
ZQ_API_EXPORT int ZQ_API_Discovery_SetPorts(const unsigned short* ports, unsigned int count);
/* A snapshot of the sensors known now, never null on success; release it with
 * ZQ_API_DetectedSensorList_Release, also after ZQ_API_Exit. 0; -2 null pointer. */
ZQ_API_EXPORT int ZQ_API_Discovery_GetDetectedSensorList(const SApiDetectedSensorList** list);
/* 0; -2 null list. */
ZQ_API_EXPORT int ZQ_API_DetectedSensorList_Release(const SApiDetectedSensorList* list);

/* Readers of a list the host holds: no lock, any time; a null argument gives 0 or null. Texts
 * point into the record and live as long as its list. */
ZQ_API_EXPORT size_t ZQ_API_DetectedSensorList_GetSize(const SApiDetectedSensorList* list);
/* Null also when index is not below the size. */
ZQ_API_EXPORT const SApiDetectedSensor* ZQ_API_DetectedSensorList_GetItem(
    const SApiDetectedSensorList* list, unsigned int index);
ZQ_API_EXPORT const char* ZQ_API_DetectedSensor_GetIpAddress(const SApiDetectedSensor* sensor);
ZQ_API_EXPORT unsigned short ZQ_API_DetectedSensor_GetPort(const SApiDetectedSensor* sensor);
ZQ_API_EXPORT const char* ZQ_API_DetectedSensor_GetSubnetMask(const SApiDetectedSensor* sensor);
ZQ_API_EXPORT const char* ZQ_API_DetectedSensor_GetGateway(const SApiDetectedSensor* sensor);
ZQ_API_EXPORT const char* ZQ_API_DetectedSensor_GetMACAddress(const SApiDetectedSensor* sensor);
ZQ_API_EXPORT const char* ZQ_API_DetectedSensor_GetModelName(const SApiDetectedSensor* sensor);
ZQ_API_EXPORT const char* ZQ_API_DetectedSensor_GetSerialNumber(const SApiDetectedSensor* sensor);

/* ---------------------------------------------------------------------------------------------
 * Data callbacks: one of each kind for all sensors; null empties the slot. 0. */
ZQ_API_EXPORT int ZQ_API_RegisterLiveImageCB(LiveImageCallback callback);
ZQ_API_EXPORT int ZQ_API_RegisterPilImageCB(PilImageCallback callback);
ZQ_API_EXPORT int ZQ_API_RegisterPointCloudCB(PointCloudCallback callback);
ZQ_API_EXPORT int ZQ_API_RegisterZilImageCB(ZilImageCallback callback);

/* ---------------------------------------------------------------------------------------------
 * Calibration and host-side conversions. Points: x along the transport, y along the laser line,
 * z the height (mm); a point without data holds -999999.0 (no line, or beyond the table's last
 * usable row) or -999998.0 (no table loaded, or a column outside it) in all three; a point is
 * valid when x > -999990.0. Profile values are line rows in 1/16 row, 0 for none. The caller
 * owns every array; a failed check writes nothing into them. */

/* Downloads the table over the stream channel. -1006 not connected; -5 a failed download;
 * -1003 at once while acquiring (the download would take the acquisition's stream channel), the
 * acquisition going on. */
ZQ_API_EXPORT int ZQ_API_LoadCalibrationDataFromSensor(ZQSensor* sensor);
/* -2 null path; -8 a file that cannot be opened; -5 unreadable, too large (1 GiB), or no product
 * data (which the sensor gives while connected). A file without a valid table loads as no
 * table. */
ZQ_API_EXPORT int ZQ_API_LoadCalibrationDataFromFile(ZQSensor* sensor, char* path);
ZQ_API_EXPORT int ZQ_API_IsCalibrationDataAvailableOnSensor(ZQSensor* sensor, bool* present);
/* -20150 no table loaded; switching on: -20151 a table without X data. */
ZQ_API_EXPORT int ZQ_API_IsCalibrationDataXEnhancementAvailable(ZQSensor* sensor, bool* available);
ZQ_API_EXPORT int ZQ_API_SetCalibrationDataXEnhancement(ZQSensor* sensor, bool on);
ZQ_API_EXPORT int ZQ_API_GetCalibrationDataXEnhancement(ZQSensor* sensor, bool* on);
/* width points per profile; profile k gets x + k times the transport resolution. -2 null
 * array; -1026 first column below 0 or fewer than 1 profile; -1017 width 0 or below. */
ZQ_API_EXPORT int ZQ_API_CreatePointCloudSingleProfile(ZQSensor* sensor, unsigned short* profile,
                                                       int firstColumn, int width,
                                                       ZQ_3DPOINT* points);
ZQ_API_EXPORT int ZQ_API_CreatePointCloudMultipleProfile(ZQSensor* sensor, unsigned short* profiles,
                                                         int firstColumn, int width,
                                                         int numberOfProfiles, ZQ_3DPOINT* points);
/* -100 width or number of profiles below 1; -2 null points. */
ZQ_API_EXPORT int ZQ_API_ApplyTransportResolution(ZQSensor* sensor, ZQ_3DPOINT* points, int width,
                                                  int numberOfProfiles);
/* No sensor and no lock; works also before ZQ_API_Initalize. -100 fewer than 1 point; -2 null. */
ZQ_API_EXPORT int ZQ_API_ApplyTransportResolutionOffset(float offset, ZQ_3DPOINT* points,
                                                        int numberOfPoints);
/* -1017 width 0; -20091/-20090 a resolution not above 1.1920929e-7; -1019 first column outside
 * the sensor (or negative); -20001 the last column outside it (or a negative width); -5 no
 * table or measurement range. */
ZQ_API_EXPORT int ZQ_API_GetZmapDimensions(ZQSensor* sensor, int firstColumn, int width,
                                           float lateralResolution, float verticalResolution,
                                           unsigned int* zmapWidth, float* heightRange,
                                           float* lateralMinimum, float* lateralMaximum);
/* Renders profiles into profiles x zmapWidth cells (z / vertical resolution + 32766, 0 none; the
 * highest point wins). -1018 no profiles; otherwise as ZQ_API_GetZmapDimensions, -2 null heights
 * or map. */
ZQ_API_EXPORT int ZQ_API_CreateZMap(ZQSensor* sensor, unsigned int firstColumn, unsigned int width,
                                    unsigned int numberOfProfiles, float lateralResolution,
                                    float verticalResolution, unsigned short* heights,
                                    unsigned short* intensities, unsigned short* thicknesses,
                                    unsigned int* zmapWidth, unsigned short* zmap,
                                    unsigned short* intensityMap, unsigned short* thicknessMap);
ZQ_API_EXPORT int ZQ_API_GetZmapResolution(ZQSensor* sensor, float* lateral, float* vertical);
ZQ_API_EXPORT int ZQ_API_GetDefaultZmapResolution(ZQSensor* sensor, float* lateral,
                                                  float* vertical);
/* -20091/-20090 a resolution below 1.1920929e-7 or infinite (or not a number); nothing stored
 * then. */
ZQ_API_EXPORT int ZQ_API_SetZmapResolution(ZQSensor* sensor, float lateral, float vertical);
/* -1026 an infinite resolution (or not a number); nothing stored then. */
ZQ_API_EXPORT int ZQ_API_SetTransportResolution(ZQSensor* sensor, float millimetresPerProfile);
ZQ_API_EXPORT int ZQ_API_GetTransportResolution(ZQSensor* sensor, float* millimetresPerProfile);
/* Stored only; -100 outside -90 to 90 degrees. */
ZQ_API_EXPORT int ZQ_API_SetTiltCorrectionPitch(ZQSensor* sensor, float degrees);
ZQ_API_EXPORT int ZQ_API_GetTiltCorrectionPitch(ZQSensor* sensor, float* degrees);
ZQ_API_EXPORT int ZQ_API_SetTiltCorrectionYaw(ZQSensor* sensor, float degrees);
ZQ_API_EXPORT int ZQ_API_GetTiltCorrectionYaw(ZQSensor* sensor, float* degrees);

/* ---------------------------------------------------------------------------------------------
 * Host image filters on 16-bit height images (row after row, no padding; 0 is no height); no
 * sensor needed, but the library must be initialised (-999 before ZQ_API_Initalize and after
 * ZQ_API_Exit). The window is centred on each pixel and clipped to the image. On failure the
 * output is untouched. */

/* Mean (truncated) or median (the upper middle for an even count) of the window; with
 * ignoreZeros non-zero, zeros are left out and stay zero. -100 a size or window of 0; -2 a null
 * image; -5 an even window, and for the median input = output (the mean may filter in place). */
ZQ_API_EXPORT int ZQ_API_MeanFilter(unsigned int windowWidth, unsigned int windowHeight,
                                    int ignoreZeros, unsigned int imageWidth,
                                    unsigned int imageHeight, const unsigned short* input,
                                    unsigned short* output);
ZQ_API_EXPORT int ZQ_API_MedianFilter(unsigned int windowWidth, unsigned int windowHeight,
                                      int ignoreZeros, unsigned int imageWidth,
                                      unsigned int imageHeight, const unsigned short* input,
                                      unsigned short* output);
/* Sets a pixel to 0 when fewer than the fraction of the non-zero pixels of its window lie within
 * the tolerance of its height (an even window acts as the next odd one; a tolerance above 65535
 * as 65535). -2 a null image; -11005 a size or window of 0, a fraction outside 0 to 1, or
 * input = output; -5 a fraction that is not a number. */
ZQ_API_EXPORT int ZQ_API_OutlierFilter_2DHeight(unsigned int windowWidth, unsigned int windowHeight,
                                                unsigned int heightTolerance, double fraction,
                                                unsigned int imageWidth, unsigned int imageHeight,
                                                const unsigned short* input,
                                                unsigned short* output);
/* Edge-preserving smoothing in place (self-guided filter; zeros stay zero). Presets (epsilon,
 * window, passes): 0 (50, 3, 1), 1 (250, 3, 1), 2 (50, 5, 1), 3 (200, 5, 1), 4 (250, 5, 10).
 * -20160 a preset above 4; -2 a null image; -100 a size of 0 or an image smaller than the
 * window. */
ZQ_API_EXPORT int ZQ_API_SmoothImage(unsigned short* image, unsigned int imageWidth,
                                     unsigned int imageHeight, SmoothingPresets preset);

/* ---------------------------------------------------------------------------------------------
 * Temperatures of a connected sensor. The sensor's temperature sensors are listed lowest
 * visibility level first (0 Beginner, 1 Expert, 2 Guru, 3 Invisible); indices below
 * ZQ_API_GetNumberOfTemperatureSensors address those at or below the level set (0 at first; the
 * level survives reconnections), others give -20300. Getters answer -2 for a null out-pointer
 * before anything else and preset their outputs to 0 or null; -1006 not connected; -5 a feature
 * the sensor lacks or refuses. Name and description texts belong to the library and stay valid
 * until the sensor disconnects or connects again. */
ZQ_API_EXPORT int ZQ_API_GetSensorTemperature(ZQSensor* sensor, float* temperature);
ZQ_API_EXPORT int ZQ_API_GetNumberOfTemperatureSensors(ZQSensor* sensor, unsigned int* number);
ZQ_API_EXPORT int ZQ_API_GetTemperatureSensorName(ZQSensor* sensor, unsigned int index,
                                                  const char** name);
ZQ_API_EXPORT int ZQ_API_GetTemperatureSensorDescription(ZQSensor* sensor, unsigned int index,
                                                         const char** description);
ZQ_API_EXPORT int ZQ_API_GetTemperatureSensorValue(ZQSensor* sensor, unsigned int index,
                                                   float* value);
/* Whether the temperature sensor takes part in the sensor's logging. */
ZQ_API_EXPORT int ZQ_API_SetTemperatureSensorDataLogging(ZQSensor* sensor, unsigned int index,
                                                         bool enable);
/* The sensor logs every `interval` milliseconds (the emulated sensor takes 100 to 3600000); the
 * callback receives the newest batch of logged records, in degrees Celsius, on a library thread
 * (batches that arrive faster are dropped for newer ones) until the stop or a disconnection.
 * -101 null callback; -20301 already started (the running logging goes on). */
ZQ_API_EXPORT int ZQ_API_StartTemperatureDataLogging(ZQSensor* sensor, unsigned int interval,
                                                     TemperatureDataCallback callback,
                                                     void* userData);
/* Once it returns (on any thread but a callback's) no callback runs. -20302 not started. */
ZQ_API_EXPORT int ZQ_API_StopTemperatureDataLogging(ZQSensor* sensor);

/* ---------------------------------------------------------------------------------------------
 * Identity, network settings and firmware of a connected sensor. Text buffers have fixed sizes
 * and are zero-filled: model name 32 bytes, part number 16, serial number 24, firmware version
 * 4096 (a text that fills its buffer has no terminator), MAC address 24 (17 characters and a
 * terminator), subnet mask and gateway 16 (dotted text). -1006 not connected (before any pointer
 * is looked at); -2 a null buffer or text (-5 for the MAC address); -5 a failed read or write.
 * The setters write the persistent settings, which the sensor takes at its next start; the
 * getters read the current ones. */
ZQ_API_EXPORT int ZQ_API_GetSensorModelName(ZQSensor* sensor, char* modelName, char* partNumber);
ZQ_API_EXPORT int ZQ_API_GetSensorPartNumber(ZQSensor* sensor, char* partNumber);
/* -2 null pointer, before anything else; -5 no product data. */
ZQ_API_EXPORT int ZQ_API_GetSensorPartNumberRevision(ZQSensor* sensor, unsigned short* revision);
ZQ_API_EXPORT int ZQ_API_GetSensorSerialNumber(ZQSensor* sensor, char* serialNumber);
ZQ_API_EXPORT int ZQ_API_GetSensorFirmwareVersion(ZQSensor* sensor, char* version);
ZQ_API_EXPORT int ZQ_API_GetSensorMacAddress(ZQSensor* sensor, char* mac);
ZQ_API_EXPORT int ZQ_API_GetSensorSubnetMask(ZQSensor* sensor, char* mask);
/* Address texts are four decimal fields of 0 to 255 and nothing else (no blanks, no leading
 * zeros). -100 an empty or other address text; nothing is written then. */
ZQ_API_EXPORT int ZQ_API_SetSensorSubnetMask(ZQSensor* sensor, const char* mask);
ZQ_API_EXPORT int ZQ_API_GetSensorNetworkGateway(ZQSensor* sensor, char* gateway);
ZQ_API_EXPORT int ZQ_API_SetSensorNetworkGateway(ZQSensor* sensor, const char* gateway);
/* -20101 port 0; -100 an empty or other address text; -1015 0.0.0.0; -1016 255.255.255.255.
 * The connection stays as it is. */
ZQ_API_EXPORT int ZQ_API_ChangeSensorIpAddress(ZQSensor* sensor, unsigned char* address,
                                               unsigned short port);
/* Uploads the image and waits for the sensor to install it and restart (at most 300 s after the
 * upload), with status messages of type 2, subtype 1, value 4 giving the progress. -8 null path;
 * -10 not a regular file or larger than 64 MiB (nothing is sent); -5 a file that cannot be
 * opened, a failed upload or no restart in time. */
ZQ_API_EXPORT int ZQ_API_UpdateSensorFirmware(ZQSensor* sensor, const char* path);

/* ---------------------------------------------------------------------------------------------
 * Retired exports: kept so that older hosts still load; each only answers its fixed value and
 * reads none of its arguments. */

/* -5 */
ZQ_API_EXPORT int ZQ_API_Init(void);
ZQ_API_EXPORT int ZQ_API_GetErrorString(void);
ZQ_API_EXPORT int ZQ_API_EnableApiConsoleLog(void);
ZQ_API_EXPORT int ZQ_API_GetApiLogSettings(void);
ZQ_API_EXPORT int ZQ_API_LogUserString(void);
ZQ_API_EXPORT int ZQ_API_EnableApiFileLog(void);
ZQ_API_EXPORT int ZQ_API_SetIpLogSettings(void);
ZQ_API_EXPORT int ZQ_API_GetIpLogSettings(void);
ZQ_API_EXPORT int ZQ_API_RegisterUserCB(void);
ZQ_API_EXPORT int ZQ_API_StartCameraConnectionManagement(void);
ZQ_API_EXPORT int ZQ_API_StopCameraConnectionManagement(void);
ZQ_API_EXPORT int ZQ_API_StartCam(void);
ZQ_API_EXPORT int ZQ_API_StopCam(void);
ZQ_API_EXPORT int ZQ_API_SetLaser(void);
ZQ_API_EXPORT int ZQ_API_SetLaserParam(void);
ZQ_API_EXPORT int ZQ_API_GetLaserParam(void);
ZQ_API_EXPORT int ZQ_API_SetLaserLineThresholdMode(void);
ZQ_API_EXPORT int ZQ_API_SetLaserLineThreshold(void);
ZQ_API_EXPORT int ZQ_API_GetLaserLineThreshold(void);
ZQ_API_EXPORT int ZQ_API_SetOutput(void);
ZQ_API_EXPORT int ZQ_API_GetInput(void);
ZQ_API_EXPORT int ZQ_API_LoadLutFromFile(void);
ZQ_API_EXPORT int ZQ_API_SaveLutToFile(void);
ZQ_API_EXPORT int ZQ_API_ReadLutInfoFile(void);
ZQ_API_EXPORT int ZQ_API_ReadCalibFileFromSensor(void);
ZQ_API_EXPORT int ZQ_API_IsCalibrationFilePresentOnSensor(void);
ZQ_API_EXPORT int ZQ_API_CreateWorldData(void);
ZQ_API_EXPORT int ZQ_API_CreateWorldData_Img(void);
ZQ_API_EXPORT int ZQ_API_FreeCreatedWorldData(void);
ZQ_API_EXPORT int ZQ_API_RemapWorldToMatrix(void);
ZQ_API_EXPORT int ZQ_API_Get_RemapWorldToMatrixDimension(void);
ZQ_API_EXPORT int ZQ_API_RemapWorldToMatrix_ext(void);
ZQ_API_EXPORT int ZQ_API_FreeRemappedData(void);
ZQ_API_EXPORT int ZQ_API_ReadCamParsFromFile(void);
ZQ_API_EXPORT int ZQ_API_SendParsToCam(void);
ZQ_API_EXPORT int ZQ_API_SetImager(void);
ZQ_API_EXPORT int ZQ_API_GetImager(void);
ZQ_API_EXPORT int ZQ_API_SetExposure(void);
ZQ_API_EXPORT int ZQ_API_GetExposure(void);
ZQ_API_EXPORT int ZQ_API_SetTrigger(void);
ZQ_API_EXPORT int ZQ_API_GetTrigger(void);
ZQ_API_EXPORT int ZQ_API_SetReadInput(void);
ZQ_API_EXPORT int ZQ_API_GetReadInput(void);
ZQ_API_EXPORT int ZQ_API_SetModule(void);
ZQ_API_EXPORT int ZQ_API_GetModule(void);
ZQ_API_EXPORT int ZQ_API_SetParamProfile(void);
ZQ_API_EXPORT int ZQ_API_GetParamProfile(void);
ZQ_API_EXPORT int ZQ_API_SetAcquireParam(void);
ZQ_API_EXPORT int ZQ_API_GetAcquireParam(void);
ZQ_API_EXPORT int ZQ_API_SetImageTypes(void);
ZQ_API_EXPORT int ZQ_API_Update_Cam(void);
ZQ_API_EXPORT int ZQ_API_ChangeIp(ZQSensor* sensor, const unsigned char* address,
                                  unsigned short port);
ZQ_API_EXPORT int ZQ_API_GetMACAdr(void);
ZQ_API_EXPORT int ZQ_API_GetCamVersions(void);
ZQ_API_EXPORT int ZQ_API_GetSensorType(void);
ZQ_API_EXPORT int ZQ_API_GetSerial(void);
ZQ_API_EXPORT int ZQ_API_GetSensorName(ZQSensor* sensor, char* name);
ZQ_API_EXPORT int ZQ_API_GetImagerSize(void);
ZQ_API_EXPORT int ZQ_API_GetSensorCenterPosition(void);
ZQ_API_EXPORT int ZQ_API_GetImagerGranularity(void);
ZQ_API_EXPORT int ZQ_API_GetSensorSize(void);
ZQ_API_EXPORT int ZQ_API_SetHWStartTrigger(void);
ZQ_API_EXPORT int ZQ_API_GetHWStartTrigger(void);
ZQ_API_EXPORT int ZQ_API_SmoothenProfileImg(void);
ZQ_API_EXPORT int ZQ_API_WorldToImage(void);
ZQ_API_EXPORT int ZQ_API_SetTurbano(void);
ZQ_API_EXPORT int ZQ_API_GetTurbano(void);
ZQ_API_EXPORT int ZQ_API_SetTurbanoC(void);
ZQ_API_EXPORT int ZQ_API_GetTurbanoC(void);
ZQ_API_EXPORT int ZQ_API_MSR_GetZMapDimensions(void);
ZQ_API_EXPORT int ZQ_API_SetSensorTemperatureSettings(void);
ZQ_API_EXPORT int ZQ_API_GetSensorTemperatures(void);
ZQ_API_EXPORT int ZQ_API_EnableBufferedTemperatureValues(void);
ZQ_API_EXPORT int ZQ_API_GetBufferedTemperatureValue(void);
ZQ_API_EXPORT int ZQ_API_GetBufferedVirtualTemperatureValue(void);
ZQ_API_EXPORT int ZQ_API_GetSensorTemperatureSensorIDByType(void);
ZQ_API_EXPORT int ZQ_API_GetSensorTemperatureSensorName(void);
ZQ_API_EXPORT int ZQ_API_SetSubsamplingParameter(void);
ZQ_API_EXPORT int ZQ_API_GetSubsamplingParameter(void);
ZQ_API_EXPORT int ZQ_API_MSR_CreateRegistrationFile(void);
ZQ_API_EXPORT int ZQ_API_MSR_GetRegistrationWarnings(void);
ZQ_API_EXPORT int ZQ_API_MSR_GetMergePointer(void);
ZQ_API_EXPORT int ZQ_API_UnregisterUserCB(void);
ZQ_API_EXPORT int ZQ_API_LUT_writeToFitsFile(void);
ZQ_API_EXPORT int ZQ_API_3DPointToImageCoordinate(void);
ZQ_API_EXPORT int ZQ_API_UnregisterLiveImageCB(void);
ZQ_API_EXPORT int ZQ_API_RegisterPCogCB(void);
ZQ_API_EXPORT int ZQ_API_UnregisterPCogCB(void);
ZQ_API_EXPORT int ZQ_API_DualHead_Registration(void);
ZQ_API_EXPORT int ZQ_API_DualHead_Registration_SetResolutions(void);
ZQ_API_EXPORT int ZQ_API_DualHead_Registration_GetResolutions(void);
ZQ_API_EXPORT int ZQ_API_DualHead_Registration_SetTiltCorrection(void);
ZQ_API_EXPORT int ZQ_API_DualHead_Registration_GetTiltCorrection(void);
ZQ_API_EXPORT int ZQ_API_MSR_SetTiltCorrection(void);
ZQ_API_EXPORT int ZQ_API_MSR_GetTiltCorrection(void);
ZQ_API_EXPORT int ZQ_API_PilToLive(void);

/* -11 */
ZQ_API_EXPORT int ZQ_API_MSR_EnableRegistration(void);
ZQ_API_EXPORT int ZQ_API_MSR_LoadRegistrationFile(void);
ZQ_API_EXPORT int ZQ_API_MSR_SetZmapResolution(void);
ZQ_API_EXPORT int ZQ_API_MSR_GetZmapResolution(void);
ZQ_API_EXPORT int ZQ_API_MSR_CheckSettings(void);
ZQ_API_EXPORT int ZQ_API_MSR_SetZmapMergeMode(void);
ZQ_API_EXPORT int ZQ_API_MSR_GetZmapMergeMode(void);
ZQ_API_EXPORT int ZQ_API_EnableFileLogging(void);
ZQ_API_EXPORT int ZQ_API_EnableConsoleLogging(void);
ZQ_API_EXPORT int ZQ_API_RegisterMSRPointCloudCB(void);

/* A null pointer. */
ZQ_API_EXPORT const char* ZQ_API_GetCurrentFileLoggingFilename(void);

/* false */
ZQ_API_EXPORT bool isLiveHorizontalFlip(void);
ZQ_API_EXPORT bool isLiveVerticalFlip(void);
ZQ_API_EXPORT bool isProfileHorizontalFlip(void);
ZQ_API_EXPORT bool isProfileVerticalFlip(void);

/* Nothing. */
ZQ_API_EXPORT void enableLiveHorizontalFlip(bool enable);
ZQ_API_EXPORT void enableLiveVerticalFlip(bool enable);
ZQ_API_EXPORT void enableProfileHorizontalFlip(bool enable);
ZQ_API_EXPORT void enableProfileVerticalFlip(bool enable);
ZQ_API_EXPORT void mergeMultiExposure(void);
ZQ_API_EXPORT void upsample_vertical(void);
ZQ_API_EXPORT void upsample_horizontal(void);

#ifdef __cplusplus
}

/* Two exports have C++ linkage: a C host reaches them only by their encoded symbol names. */
/* Clamped to 0 to 3; 0. Not in the Windows library's export table (the lookup by name finds it
 * there). */
#if defined(_WIN32)
int ZQ_API_SetMaxTemperatureSensorVisibilityAccess(ZQSensor* sensor, int level);
#else
ZQ_API_EXPORT int ZQ_API_SetMaxTemperatureSensorVisibilityAccess(ZQSensor* sensor, int level);
#endif
/* Stored with the sensor; nothing calls it. 0; -1006 not connected. */
ZQ_API_EXPORT int ZQ_API_Sensor_RegisterMessageHandler(ZQSensor* sensor,
                                                       MessageHandlerCallback handler,
                                                       void* userData);
#endif

/* ---------------------------------------------------------------------------------------------
 * The record layouts every host shares, checked where the header is compiled. */
#if defined(__cplusplus)
#define ZQ_API_LAYOUT_CHECK(name, condition) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZQ_API_LAYOUT_CHECK(name, condition) _Static_assert(condition, #name)
#else
#define ZQ_API_LAYOUT_CHECK(name, condition) \
  typedef char zq_api_layout_check_##name[(condition) ? 1 : -1]
#endif

ZQ_API_LAYOUT_CHECK(ZQSensor_size, sizeof(ZQSensor) == 404);
ZQ_API_LAYOUT_CHECK(ZQSensor_index, offsetof(ZQSensor, index) == 0);
ZQ_API_LAYOUT_CHECK(ZQSensor_name, offsetof(ZQSensor, name) == 4);
ZQ_API_LAYOUT_CHECK(ZQSensor_ipAddress, offsetof(ZQSensor, ipAddress) == 264);
ZQ_API_LAYOUT_CHECK(ZQSensor_port, offsetof(ZQSensor, port) == 282);
ZQ_API_LAYOUT_CHECK(ZQSensor_reserved0, offsetof(ZQSensor, reserved0) == 284);
ZQ_API_LAYOUT_CHECK(ZQSensor_connectionState, offsetof(ZQSensor, connectionState) == 312);
ZQ_API_LAYOUT_CHECK(ZQSensor_reserved1, offsetof(ZQSensor, reserved1) == 316);
ZQ_API_LAYOUT_CHECK(ZQ_3DPOINT_size, sizeof(ZQ_3DPOINT) == 12);
ZQ_API_LAYOUT_CHECK(ZQTemperatureData_size, sizeof(ZQTemperatureData) == 8);
ZQ_API_LAYOUT_CHECK(ZQTemperatureData_temperature, offsetof(ZQTemperatureData, temperature) == 4);
ZQ_API_LAYOUT_CHECK(ZQ_MetaData_size, sizeof(ZQ_MetaData) == 56);
ZQ_API_LAYOUT_CHECK(ZQ_MetaData_timestamp0, offsetof(ZQ_MetaData, timestamp0) == 12);
ZQ_API_LAYOUT_CHECK(ZQ_MetaData_timestamp1, offsetof(ZQ_MetaData, timestamp1) == 20);
ZQ_API_LAYOUT_CHECK(ZQ_MetaData_flag0, offsetof(ZQ_MetaData, flag0) == 28);
ZQ_API_LAYOUT_CHECK(ZQ_MetaData_statusWord, offsetof(ZQ_MetaData, statusWord) == 44);
ZQ_API_LAYOUT_CHECK(ZQ_MetaData_value3, offsetof(ZQ_MetaData, value3) == 52);
ZQ_API_LAYOUT_CHECK(ZQ_MetaDataV2_size, sizeof(ZQ_MetaDataV2) == 60);
ZQ_API_LAYOUT_CHECK(ZQ_MetaDataV2_exposureTime, offsetof(ZQ_MetaDataV2, exposureTime) == 56);
#if defined(_WIN32)
ZQ_API_LAYOUT_CHECK(ZQ_MSR_SensorPackage_size, sizeof(ZQ_MSR_SensorPackage) == 80);
ZQ_API_LAYOUT_CHECK(ZQ_MSR_SensorPackage_value2, offsetof(ZQ_MSR_SensorPackage, value2) == 16);
ZQ_API_LAYOUT_CHECK(ZQ_MSR_SensorPackage_value6, offsetof(ZQ_MSR_SensorPackage, value6) == 48);
ZQ_API_LAYOUT_CHECK(ZQ_MSR_SensorPackage_value10, offsetof(ZQ_MSR_SensorPackage, value10) == 76);
#endif
/* The time stamp is 8 bytes in the 32-bit builds and 16 in the 64-bit build. */
#if UINTPTR_MAX > 0xFFFFFFFFu
#define ZQ_API_DETECTED_TEXTS 24
#else
#define ZQ_API_DETECTED_TEXTS 16
#endif
#define ZQ_API_DETECTED_AT(field, offset)         \
  ZQ_API_LAYOUT_CHECK(SApiDetectedSensor_##field, \
                      offsetof(SApiDetectedSensor, field) == ZQ_API_DETECTED_TEXTS + (offset))
ZQ_API_LAYOUT_CHECK(SApiDetectedSensor_size,
                    sizeof(SApiDetectedSensor) == ZQ_API_DETECTED_TEXTS + 128);
ZQ_API_DETECTED_AT(ipAddress, 0);
ZQ_API_DETECTED_AT(subnetMask, 16);
ZQ_API_DETECTED_AT(gateway, 32);
ZQ_API_DETECTED_AT(macAddress, 48);
ZQ_API_DETECTED_AT(modelName, 72);
ZQ_API_DETECTED_AT(serialNumber, 104);
#undef ZQ_API_DETECTED_AT
#undef ZQ_API_DETECTED_TEXTS
ZQ_API_LAYOUT_CHECK(SApiDetectedSensor_port, offsetof(SApiDetectedSensor, endPoint.port) == 4);
ZQ_API_LAYOUT_CHECK(SApiDetectedSensor_time, offsetof(SApiDetectedSensor, lastAnswerTime) == 8);
ZQ_API_LAYOUT_CHECK(ZQ_enum_size, sizeof(ImageAquisitionType) == 4 && sizeof(EApiErrorCode) == 4);

#endif /* ZQ_API_H */
