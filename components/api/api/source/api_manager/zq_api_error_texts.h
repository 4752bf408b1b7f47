/*
 * Keeps the codes and their texts as a macro list that produces nothing until a user passes in a
 * macro for X. CApiManagerGuard::getErrorMsg is served this way: its source file passes a macro
 * that turns each entry into one insertion into a lookup table, with the number taken from the
 * enumerator. Adding a text therefore takes one new entry here and no change to the lookup. An
 * entry whose name is not an enumerator fails to compile, but an enumerator without an entry
 * raises no error and is met only at run time by the fallback.
 */
#pragma once
// Every result code of the C interface that has a text of its own, once: X(name, text) per
// code, in the order of the enumeration. ZQ_API_GetErrorMsg answers "Error code: <code> | <text>";
// a code without an entry gets the fallback text. Stateless.

#include "zq_api.h"

// Entries have no separator; the macro passed as X brings its own, such as a semicolon. Each line
// except the last must end in a backslash with nothing after it, and a // comment inside the list
// would swallow the entries that follow, because lines are joined before comments are removed.
// Long texts are split into adjacent literals that the compiler joins, so the blank between two
// words must stand in one of them: "and must " "not exceed". List a code once: the table is filled
// with emplace, which keeps the first text and silently drops a second.
#define ZQ_API_ERROR_TEXTS(X)                                                                      \
  X(ApiErrorCode_Success, "Function was successful")                                               \
  X(ApiErrorCode_SensorNullPointer, "Sensor object is a null pointer")                             \
  X(ApiErrorCode_NullPointer, "Input parameter is a null pointer")                                 \
  X(ApiErrorCode_AllocationFailed, "Memory allocation failed")                                     \
  X(ApiErrorCode_FileNotReadable, "File couldn't be read")                                         \
  X(ApiErrorCode_NotSuccessful, "Function was not successful")                                     \
  X(ApiErrorCode_FileWriteFailed, "Write data to file failed")                                     \
  X(ApiErrorCode_InvalidPath, "Invalid filename or path")                                          \
  X(ApiErrorCode_InvalidFileType, "Invalid file type")                                             \
  X(ApiErrorCode_IncompatibleFirmware,                                                             \
    "The given firmware file is not compatible with the sensor")                                   \
  X(ApiErrorCode_NotAvailable, "Function is not available")                                        \
  X(ApiErrorCode_BufferTooSmall, "The buffer is too small to hold the required information")       \
  X(ApiErrorCode_InvalidParameter, "Invalid parameter")                                            \
  X(ApiErrorCode_NotInitialized, "API is not initialized")                                         \
  X(ApiErrorCode_AlreadyInitialized, "API is already initialized")                                 \
  X(ApiErrorCode_MaxSensorsReached, "API Maximum number of sensor reached")                        \
  X(ApiErrorCode_SensorBusy, "Sensor is busy")                                                     \
  X(ApiErrorCode_SensorNotActive, "Sensor is not active")                                          \
  X(ApiErrorCode_ConnectionNotClosable, "Connection to the sensor cannot be closed")               \
  X(ApiErrorCode_SensorNotConnected, "Sensor is not connected")                                    \
  X(ApiErrorCode_CallbackLimitReached,                                                             \
    "Number of supported callback for this type is already reached")                               \
  X(ApiErrorCode_InvalidCallbackType, "Not a valid CBtype")                                        \
  X(ApiErrorCode_NoMpar, "No MPAR for the sensor available")                                       \
  X(ApiErrorCode_NoSyspar, "No SYSPAR for the sensor available")                                   \
  X(ApiErrorCode_AddressOrPortZero, "New IP address or port number is zero")                       \
  X(ApiErrorCode_AddressAllOnes, "New IP address contain 4 times the value 255")                   \
  X(ApiErrorCode_WidthZero, "The width is zero")                                                   \
  X(ApiErrorCode_HeightZero, "The height is zero")                                                 \
  X(ApiErrorCode_CenterXOutOfRange,                                                                \
    "CenterX is not between 0 and the maximum horizontal resolution")                              \
  X(ApiErrorCode_CenterYOutOfRange,                                                                \
    "CenterY is not between 0 and the maximum vertical resolution")                                \
  X(ApiErrorCode_SensorIndexNegative, "Sensor index parameter is negative")                        \
  X(ApiErrorCode_SensorIndexTooLarge,                                                              \
    "Sensor index parameter is greater than the maximum number of sensor supported")               \
  X(ApiErrorCode_ValueOutOfRange, "Values are not in range")                                       \
  X(ApiErrorCode_LutWidthZero, "the width of the lut is zero")                                     \
  X(ApiErrorCode_ParameterFileNotFound, "Parameter file not found")                                \
  X(ApiErrorCode_NoCalibrationFileOnSensor, "No Calibration File Present on Sensor")               \
  X(ApiErrorCode_MultiExposureTypeMismatch,                                                        \
    "Multi Exposure requires different Image Acquisition Type")                                    \
  X(ApiErrorCode_AlgGeneral, "ALG: General error")                                                 \
  X(ApiErrorCode_AlgReadFile, "ALG: Reading file failed")                                          \
  X(ApiErrorCode_AlgWriteFile, "ALG: Writing file failed")                                         \
  X(ApiErrorCode_AlgAssertion, "ALG: An assertion failed")                                         \
  X(ApiErrorCode_AlgTypeNotSupported, "ALG: Data type not supported")                              \
  X(ApiErrorCode_AlgInvalidParameter, "ALG: Invalid parameter value")                              \
  X(ApiErrorCode_AlgDivisionByZero, "ALG: Division by zero")                                       \
  X(ApiErrorCode_MsrGeneral, "MSR: General error")                                                 \
  X(ApiErrorCode_MsrInvalidXml, "MSR: Invalid format of XML file")                                 \
  X(ApiErrorCode_MsrInvalidResolution, "MSR: Invalid resolution")                                  \
  X(ApiErrorCode_MsrInvalidSensorCount, "MSR: Invalid number of sensors")                          \
  X(ApiErrorCode_MsrInvalidSensorId, "MSR: Invalid sensor ID")                                     \
  X(ApiErrorCode_MsrInvalidArtifact, "MSR: Artifact is invalid for this setup")                    \
  X(ApiErrorCode_MsrInvalidPointCloud, "MSR: Point cloud data not valid")                          \
  X(ApiErrorCode_MsrTooFewSpheres, "MSR: Not enough spheres detected for computing registration")  \
  X(ApiErrorCode_MsrTooManySpheres, "MSR: Too many spheres detected for computing registration")   \
  X(ApiErrorCode_MsrInvalidFit, "MSR: Invalid fitting result")                                     \
  X(ApiErrorCode_MsrNoPlane, "MSR: No plane detected")                                             \
  X(ApiErrorCode_MsrInvalidRegistration, "MSR: Registration data not valid")                       \
  X(ApiErrorCode_MsrInvalidTransportResolution, "MSR: Transport resolution is not valid")          \
  X(ApiErrorCode_MsrInvalidPartNumber, "MSR: Sensor part number invalid")                          \
  X(ApiErrorCode_MsrInvalidSensorTransportResolution, "MSR: Sensor transport resolution invalid")  \
  X(ApiErrorCode_MsrInvalidRoiWidth, "MSR: Sensor ROI width invalid")                              \
  X(ApiErrorCode_MsrInvalidProfileCount, "MSR: Sensor number of profiles invalid")                 \
  X(ApiErrorCode_MsrInvalidPointCloudSize, "MSR: Sensor point cloud size invalid")                 \
  X(ApiErrorCode_MsrNotEnabled, "MSR: MSR mode not enabled")                                       \
  X(ApiErrorCode_MsrFovTooSmall, "MSR: FOV of sensor is too small for artifact")                   \
  X(ApiErrorCode_MsrFovTooLarge, "MSR: FOV of sensor is too large for artifact")                   \
  X(ApiErrorCode_MsrInvalidIntensity, "MSR: Intensity data not valid")                             \
  X(ApiErrorCode_MsrInvalidThickness, "MSR: Laser line thickness data not valid")                  \
  X(ApiErrorCode_MsrProfileCountMismatch,                                                          \
    "MSR: Not matching number of profiles in between sensors")                                     \
  X(ApiErrorCode_GeoGeneral, "GEO: General error")                                                 \
  X(ApiErrorCode_GeoInsufficientData, "GEO: Insufficient geometry data")                           \
  X(ApiErrorCode_IprGeneral, "IPR: General error")                                                 \
  X(ApiErrorCode_IprInvalidHeader, "IPR: Invalid image header")                                    \
  X(ApiErrorCode_IprInvalidSize, "IPR: Invalid image size")                                        \
  X(ApiErrorCode_RoiWidthInvalid, "ROI width is not valid")                                        \
  X(ApiErrorCode_RoiHeightInvalid, "ROI height is not valid")                                      \
  X(ApiErrorCode_RoiWidthGranularity,                                                              \
    "ROI width is not valid. It must be a multiple of the granularity for this sensor and must "   \
    "not exceed the range")                                                                        \
  X(ApiErrorCode_RoiHeightGranularity,                                                             \
    "ROI height is not valid. It must be a multiple of the granularity for this sensor and must"   \
    " not exceed the range")                                                                       \
  X(ApiErrorCode_RoiOriginXGranularity,                                                            \
    "ROI originX is not valid. It must be a multiple of the granularity for this sensor and "      \
    "must not exceed the range")                                                                   \
  X(ApiErrorCode_RoiOriginXOutOfRange, "ROI originX is out of range")                              \
  X(ApiErrorCode_RoiOriginYGranularity,                                                            \
    "ROI originY is not valid. It must be a multiple of the granularity for this sensor and "      \
    "must not exceed the range")                                                                   \
  X(ApiErrorCode_RoiOriginYOutOfRange, "ROI originY is out of range")                              \
  X(ApiErrorCode_GainOutOfRange, "Gain value is out of range")                                     \
  X(ApiErrorCode_ExposureOutOfRange, "Exposure value is out of range")                             \
  X(ApiErrorCode_Exposure2OutOfRange, "Exposure 2 value is out of range")                          \
  X(ApiErrorCode_Exposure2NotEnabled, "Exposure 2 is not enabled")                                 \
  X(ApiErrorCode_ExposureIndexNotSupported, "The given exposure index is not supported")           \
  X(ApiErrorCode_StartTriggerSourceOutOfRange, "Start trigger source is out of range")             \
  X(ApiErrorCode_StartTriggerConditionOutOfRange, "Start trigger condition is out of range")       \
  X(ApiErrorCode_StartTriggerEnableOutOfRange,                                                     \
    "Start trigger enable is out of range. Value must be 1 or 0")                                  \
  X(ApiErrorCode_DataTriggerModeOutOfRange, "Data trigger mode is out of range")                   \
  X(ApiErrorCode_DataTriggerSourceOutOfRange, "Data trigger source is out of range")               \
  X(ApiErrorCode_DataTriggerEdgeOutOfRange, "Data trigger edge is out of range")                   \
  X(ApiErrorCode_DataTriggerFrequencyOutOfRange, "Data trigger frequency is out of range")         \
  X(ApiErrorCode_DataTriggerDividerOutOfRange, "Data trigger divider is out of range")             \
  X(ApiErrorCode_DataTriggerDelayOutOfRange, "Data trigger delay is out of range")                 \
  X(ApiErrorCode_DataTriggerDirectionOutOfRange, "Data trigger direction is out of range")         \
  X(ApiErrorCode_OutputChannelOutOfRange, "Output channel index is out of range")                  \
  X(ApiErrorCode_InternalSignalNotAvailable, "Internal signal is not available")                   \
  X(ApiErrorCode_LaserModeOutOfRange, "Laser mode is out of range")                                \
  X(ApiErrorCode_LaserBrightnessOutOfRange, "Laser brightness is out of range")                    \
  X(ApiErrorCode_LaserPowerOutOfRange, "Laser power is out of range")                              \
  X(ApiErrorCode_LaserLineThresholdOutOfRange, "Laser line threshold is out of range")             \
  X(ApiErrorCode_AcquisitionDataTypeInvalid, "Acquisition data type is invalid")                   \
  X(ApiErrorCode_AcquisitionModeInvalid, "Acquisition mode is invalid")                            \
  X(ApiErrorCode_LiveImageTypeExclusive,                                                           \
    "Live image type flag is exclusive, it can't be mixed with other image acquisition types")     \
  X(ApiErrorCode_ProfileCountInvalid, "Number of profiles to capture is invalid")                  \
  X(ApiErrorCode_ZMapVerticalResolutionOutOfRange, "Vertical resolution of Z-map is out of range") \
  X(ApiErrorCode_ZMapLateralResolutionOutOfRange, "Lateral resolution of Z-map is out of range")   \
  X(ApiErrorCode_IpAddressInvalid, "IP address is invalid")                                        \
  X(ApiErrorCode_PortInvalid, "PortNumber is invalid. Default is 40")                              \
  X(ApiErrorCode_ReflectionFilterEnableOutOfRange,                                                 \
    "Reflection filter enable is out of range. Value must be 0 or 1")                              \
  X(ApiErrorCode_ReflectionFilterRegionOutOfRange,                                                 \
    "Reflection filter region is out of range. Value must be 0,1,2 or 3")                          \
  X(ApiErrorCode_ReflectionFilterSearchAreaOutOfRange,                                             \
    "Reflection filter search area is out of range. Value must be within the maximum ROI "         \
    "dimension")                                                                                   \
  X(ApiErrorCode_ReflectionFilterSearchAreaInvalid, "Reflection filter search area is invalid")    \
  X(ApiErrorCode_ZMapWidthInvalid, "Width for z-map creation is invalid (below 0)")                \
  X(ApiErrorCode_ZMapHeightInvalid, "Height for z-map creation is invalid (below 0)")              \
  X(ApiErrorCode_CalibrationNotLoaded,                                                             \
    "Calibration file not loaded. This function requires that the calibration file is loaded")     \
  X(ApiErrorCode_CalibrationNoXEnhancement, "Calibration file has no X enhancement")               \
  X(ApiErrorCode_SmoothingPresetInvalid, "Smoothing preset is invalid")                            \
  X(ApiErrorCode_ConnectionTimeout,                                                                \
    "Connection to the sensor cannot be established - Connection Timeout")                         \
  X(ApiErrorCode_ConnectionTimeoutInvalid, "Connection timeout value is invalid")                  \
  X(ApiErrorCode_SensorPartNumberInvalid, "Sensor part number invalid")                            \
  X(ApiErrorCode_PModeHighAccuracyIncompatible,                                                    \
    "Sensor Configuration not possible: P-mode and high-accurracy are not compatible")             \
  X(ApiErrorCode_SensorAlreadyConnected, "Sensor already connected")
