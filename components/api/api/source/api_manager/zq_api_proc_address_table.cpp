// The lookup table of the exports a host may bind by name, in the order it is built.

#include "api_manager/zq_api_proc_address_table.h"

#include <cstring>

#include "zq/base/zq_math_i.h"

namespace zq {

namespace {

// Every export the lookup offers. Left out on purpose: ZQ_API_GetSensorMinDimensions,
// ZQ_API_Sensor_RegisterMessageHandler and the retired exports that predate the lookup.
#define ZQ_API_PROC_ADDRESS_EXPORTS(X)              \
  X(ZQ_API_Initalize)                               \
  X(ZQ_API_Exit)                                    \
  X(ZQ_API_GetAPIVersion)                           \
  X(ZQ_API_GetErrorMsg)                             \
  X(ZQ_API_GetProcAddress)                          \
  X(ZQ_API_RegisterLiveImageCB)                     \
  X(ZQ_API_RegisterPilImageCB)                      \
  X(ZQ_API_RegisterPointCloudCB)                    \
  X(ZQ_API_RegisterZilImageCB)                      \
  X(ZQ_API_RegisterMSRPointCloudCB)                 \
  X(ZQ_API_Discovery_SetPorts)                      \
  X(ZQ_API_Discovery_SetCallback)                   \
  X(ZQ_API_Discovery_GetDetectedSensorList)         \
  X(ZQ_API_DetectedSensorList_Release)              \
  X(ZQ_API_DetectedSensorList_GetSize)              \
  X(ZQ_API_DetectedSensorList_GetItem)              \
  X(ZQ_API_DetectedSensor_GetModelName)             \
  X(ZQ_API_DetectedSensor_GetSerialNumber)          \
  X(ZQ_API_DetectedSensor_GetMACAddress)            \
  X(ZQ_API_DetectedSensor_GetIpAddress)             \
  X(ZQ_API_DetectedSensor_GetPort)                  \
  X(ZQ_API_DetectedSensor_GetSubnetMask)            \
  X(ZQ_API_DetectedSensor_GetGateway)               \
  X(ZQ_API_ConnectSensor)                           \
  X(ZQ_API_DisconnectSensor)                        \
  X(ZQ_API_GetMaxNumberOfRegions)                   \
  X(ZQ_API_SetRegion)                               \
  X(ZQ_API_GetRegion)                               \
  X(ZQ_API_EnableRegion)                            \
  X(ZQ_API_IsRegionEnabled)                         \
  X(ZQ_API_GetSensorGranularity)                    \
  X(ZQ_API_GetSensorMaxDimensions)                  \
  X(ZQ_API_GetSensorOrigin)                         \
  X(ZQ_API_SetHorizontalBinning)                    \
  X(ZQ_API_GetHorizontalBinning)                    \
  X(ZQ_API_SetVerticalBinning)                      \
  X(ZQ_API_GetVerticalBinning)                      \
  X(ZQ_API_EnableClarivo)                           \
  X(ZQ_API_IsEnabledClarivo)                        \
  X(ZQ_API_ArchiveClarivoData)                      \
  X(ZQ_API_DisableArchiveClarivoData)               \
  X(ZQ_API_SetClarivoPreset)                        \
  X(ZQ_API_GetClarivoPreset)                        \
  X(ZQ_API_SetClarivo3DDataGenerationMode)          \
  X(ZQ_API_GetClarivo3DDataGenerationMode)          \
  X(ZQ_API_SetClarivoAlgorithm)                     \
  X(ZQ_API_GetClarivoAlgorithm)                     \
  X(ZQ_API_SetPrecidoMode)                          \
  X(ZQ_API_GetPrecidoMode)                          \
  X(ZQ_API_GetExposureDurationRange)                \
  X(ZQ_API_SetExposureDuration)                     \
  X(ZQ_API_GetExposureDuration)                     \
  X(ZQ_API_SetNumberOfExposureTimes)                \
  X(ZQ_API_GetNumberOfExposureTimes)                \
  X(ZQ_API_SetMultiExposureMode)                    \
  X(ZQ_API_GetMultiExposureMode)                    \
  X(ZQ_API_SetMultiExposureMergeModeOptimalValue)   \
  X(ZQ_API_GetMultiExposureMergeModeOptimalValue)   \
  X(ZQ_API_SetGain)                                 \
  X(ZQ_API_GetGain)                                 \
  X(ZQ_API_SetPrefilterDefault)                     \
  X(ZQ_API_SetPrefilterLaserLineThickness)          \
  X(ZQ_API_GetPrefilterLaserLineThickness)          \
  X(ZQ_API_SetStartTrigger)                         \
  X(ZQ_API_GetStartTrigger)                         \
  X(ZQ_API_SetDataTriggerMode)                      \
  X(ZQ_API_GetDataTriggerMode)                      \
  X(ZQ_API_SetDataTriggerInternalFrequency)         \
  X(ZQ_API_GetDataTriggerInternalFrequency)         \
  X(ZQ_API_SetDataTriggerExternalTriggerSource)     \
  X(ZQ_API_GetDataTriggerExternalTriggerSource)     \
  X(ZQ_API_SetDataTriggerExternalTriggerParameters) \
  X(ZQ_API_GetDataTriggerExternalTriggerParameters) \
  X(ZQ_API_GetExternalTriggerRate)                  \
  X(ZQ_API_GetLaserSafetyMode)                      \
  X(ZQ_API_SetLaserPower)                           \
  X(ZQ_API_GetLaserPower)                           \
  X(ZQ_API_SetLaserMode)                            \
  X(ZQ_API_GetLaserMode)                            \
  X(ZQ_API_SetLaserBrightness)                      \
  X(ZQ_API_GetLaserBrightness)                      \
  X(ZQ_API_LoadParameterSetFromFile)                \
  X(ZQ_API_SendParameterSetToSensor)                \
  X(ZQ_API_SaveParameterSet)                        \
  X(ZQ_API_SetImageAcquisitionType)                 \
  X(ZQ_API_GetImageAcquisitionType)                 \
  X(ZQ_API_SetAcquisitionImageTypeFlags)            \
  X(ZQ_API_GetAcquisitionImageTypeFlags)            \
  X(ZQ_API_SetAcquisitionMode)                      \
  X(ZQ_API_GetAcquisitionMode)                      \
  X(ZQ_API_SetNumberOfProfilesToCapture)            \
  X(ZQ_API_GetNumberOfProfilesToCapture)            \
  X(ZQ_API_Set3DLaserLineBrightnessThreshold)       \
  X(ZQ_API_Get3DLaserLineBrightnessThreshold)       \
  X(ZQ_API_SetReflectionFilter)                     \
  X(ZQ_API_GetReflectionFilter)                     \
  X(ZQ_API_GetScanRate)                             \
  X(ZQ_API_GetMaximumScanRate)                      \
  X(ZQ_API_GetTransmissionRate)                     \
  X(ZQ_API_SetPacketSize)                           \
  X(ZQ_API_GetPacketSize)                           \
  X(ZQ_API_SetPacketTimeOut)                        \
  X(ZQ_API_GetPacketTimeOut)                        \
  X(ZQ_API_StartAcquisition)                        \
  X(ZQ_API_StopAcquisition)                         \
  X(ZQ_API_SetMetaDataLevel)                        \
  X(ZQ_API_GetMetaDataLevel)                        \
  X(ZQ_API_GetMetaDataTimeStampPeriod)              \
  X(ZQ_API_LoadCalibrationDataFromFile)             \
  X(ZQ_API_LoadCalibrationDataFromSensor)           \
  X(ZQ_API_IsCalibrationDataAvailableOnSensor)      \
  X(ZQ_API_IsCalibrationDataXEnhancementAvailable)  \
  X(ZQ_API_SetCalibrationDataXEnhancement)          \
  X(ZQ_API_GetCalibrationDataXEnhancement)          \
  X(ZQ_API_CreatePointCloudSingleProfile)           \
  X(ZQ_API_CreatePointCloudMultipleProfile)         \
  X(ZQ_API_ApplyTransportResolution)                \
  X(ZQ_API_ApplyTransportResolutionOffset)          \
  X(ZQ_API_GetZmapDimensions)                       \
  X(ZQ_API_CreateZMap)                              \
  X(ZQ_API_GetDefaultZmapResolution)                \
  X(ZQ_API_SetZmapResolution)                       \
  X(ZQ_API_GetZmapResolution)                       \
  X(ZQ_API_GetMeasurementRange)                     \
  X(ZQ_API_SetTiltCorrectionPitch)                  \
  X(ZQ_API_GetTiltCorrectionPitch)                  \
  X(ZQ_API_SetTiltCorrectionYaw)                    \
  X(ZQ_API_GetTiltCorrectionYaw)                    \
  X(ZQ_API_SetTransportResolution)                  \
  X(ZQ_API_GetTransportResolution)                  \
  X(ZQ_API_MSR_EnableRegistration)                  \
  X(ZQ_API_MSR_LoadRegistrationFile)                \
  X(ZQ_API_MSR_SetZmapResolution)                   \
  X(ZQ_API_MSR_GetZmapResolution)                   \
  X(ZQ_API_MSR_CheckSettings)                       \
  X(ZQ_API_MSR_SetZmapMergeMode)                    \
  X(ZQ_API_MSR_GetZmapMergeMode)                    \
  X(ZQ_API_MeanFilter)                              \
  X(ZQ_API_MedianFilter)                            \
  X(ZQ_API_OutlierFilter_2DHeight)                  \
  X(ZQ_API_SmoothImage)                             \
  X(ZQ_API_GetSensorTemperature)                    \
  X(ZQ_API_GetNumberOfTemperatureSensors)           \
  X(ZQ_API_GetTemperatureSensorName)                \
  X(ZQ_API_GetTemperatureSensorDescription)         \
  X(ZQ_API_GetTemperatureSensorValue)               \
  X(ZQ_API_SetTemperatureSensorDataLogging)         \
  X(ZQ_API_StartTemperatureDataLogging)             \
  X(ZQ_API_StopTemperatureDataLogging)              \
  X(ZQ_API_GetSensorModelName)                      \
  X(ZQ_API_GetSensorPartNumber)                     \
  X(ZQ_API_GetSensorPartNumberRevision)             \
  X(ZQ_API_GetSensorSerialNumber)                   \
  X(ZQ_API_GetSensorFirmwareVersion)                \
  X(ZQ_API_GetSensorMacAddress)                     \
  X(ZQ_API_SetSensorSubnetMask)                     \
  X(ZQ_API_GetSensorSubnetMask)                     \
  X(ZQ_API_SetSensorNetworkGateway)                 \
  X(ZQ_API_GetSensorNetworkGateway)                 \
  X(ZQ_API_ChangeSensorIpAddress)                   \
  X(ZQ_API_UpdateSensorFirmware)                    \
  X(ZQ_API_SetDigitalOutput)                        \
  X(ZQ_API_SetOutputSignal)                         \
  X(ZQ_API_GetOutputSignal)                         \
  X(ZQ_API_EnableFileLogging)                       \
  X(ZQ_API_EnableConsoleLogging)                    \
  X(ZQ_API_Init)                                    \
  X(ZQ_API_GetErrorString)                          \
  X(ZQ_API_EnableApiConsoleLog)                     \
  X(ZQ_API_GetApiLogSettings)                       \
  X(ZQ_API_LogUserString)                           \
  X(ZQ_API_EnableApiFileLog)                        \
  X(ZQ_API_SetIpLogSettings)                        \
  X(ZQ_API_GetIpLogSettings)                        \
  X(ZQ_API_RegisterUserCB)                          \
  X(ZQ_API_StartCameraConnectionManagement)         \
  X(ZQ_API_StopCameraConnectionManagement)          \
  X(ZQ_API_StartCam)                                \
  X(ZQ_API_StopCam)                                 \
  X(ZQ_API_SetLaser)                                \
  X(ZQ_API_SetLaserParam)                           \
  X(ZQ_API_GetLaserParam)                           \
  X(ZQ_API_SetLaserLineThresholdMode)               \
  X(ZQ_API_SetLaserLineThreshold)                   \
  X(ZQ_API_GetLaserLineThreshold)                   \
  X(ZQ_API_SetOutput)                               \
  X(ZQ_API_GetInput)                                \
  X(ZQ_API_LoadLutFromFile)                         \
  X(ZQ_API_SaveLutToFile)                           \
  X(ZQ_API_ReadLutInfoFile)                         \
  X(ZQ_API_ReadCalibFileFromSensor)                 \
  X(ZQ_API_IsCalibrationFilePresentOnSensor)        \
  X(ZQ_API_CreateWorldData)                         \
  X(ZQ_API_CreateWorldData_Img)                     \
  X(ZQ_API_FreeCreatedWorldData)                    \
  X(ZQ_API_RemapWorldToMatrix)                      \
  X(ZQ_API_Get_RemapWorldToMatrixDimension)         \
  X(ZQ_API_RemapWorldToMatrix_ext)                  \
  X(ZQ_API_FreeRemappedData)                        \
  X(ZQ_API_ReadCamParsFromFile)                     \
  X(ZQ_API_SendParsToCam)                           \
  X(ZQ_API_SetImager)                               \
  X(ZQ_API_GetImager)                               \
  X(ZQ_API_SetExposure)                             \
  X(ZQ_API_GetExposure)                             \
  X(ZQ_API_SetTrigger)                              \
  X(ZQ_API_GetTrigger)                              \
  X(ZQ_API_SetReadInput)                            \
  X(ZQ_API_GetReadInput)                            \
  X(ZQ_API_SetModule)                               \
  X(ZQ_API_GetModule)                               \
  X(ZQ_API_SetParamProfile)                         \
  X(ZQ_API_GetParamProfile)                         \
  X(ZQ_API_SetAcquireParam)                         \
  X(ZQ_API_GetAcquireParam)                         \
  X(ZQ_API_SetImageTypes)                           \
  X(ZQ_API_Update_Cam)                              \
  X(ZQ_API_ChangeIp)                                \
  X(ZQ_API_GetMACAdr)                               \
  X(ZQ_API_GetCamVersions)                          \
  X(ZQ_API_GetSensorType)                           \
  X(ZQ_API_GetSerial)                               \
  X(ZQ_API_GetSensorName)                           \
  X(ZQ_API_GetImagerSize)                           \
  X(ZQ_API_GetSensorCenterPosition)                 \
  X(ZQ_API_GetImagerGranularity)                    \
  X(ZQ_API_GetSensorSize)                           \
  X(ZQ_API_SetHWStartTrigger)                       \
  X(ZQ_API_GetHWStartTrigger)                       \
  X(ZQ_API_SmoothenProfileImg)                      \
  X(ZQ_API_WorldToImage)                            \
  X(ZQ_API_SetTurbano)                              \
  X(ZQ_API_GetTurbano)                              \
  X(ZQ_API_SetTurbanoC)                             \
  X(ZQ_API_GetTurbanoC)                             \
  X(ZQ_API_GetCurrentFileLoggingFilename)           \
  X(ZQ_API_MSR_GetZMapDimensions)                   \
  X(ZQ_API_SetExposureTime)                         \
  X(ZQ_API_GetExposureTime)                         \
  X(ZQ_API_SetReadyForAcquisitionStatus)            \
  X(ZQ_API_GetReadyForAcquisitionStatus)            \
  X(ZQ_API_SetMetaDataExportEnabled)                \
  X(ZQ_API_SetROI)                                  \
  X(ZQ_API_GetROI)                                  \
  X(ZQ_API_SetFluxino)                              \
  X(ZQ_API_GetFluxino)                              \
  X(ZQ_API_SetFluxinoConfiguration)                 \
  X(ZQ_API_GetFluxinoConfiguration)                 \
  X(ZQ_API_GetFluxinoNumberOfRegions)               \
  X(ZQ_API_GetFluxinoRegion)                        \
  X(ZQ_API_SetMaxTemperatureSensorVisibilityAccess)

// The exports differ in signature, so the function type is deduced separately for each one and
// then erased to give all entries the same address type. Nothing in the table remembers the
// signature: whoever receives the address must cast it back to the export's exact function type
// before calling it.
template <typename TFunction>
void* procAddressOf(TFunction* function) {
  // A function pointer converts to void* neither implicitly nor by static_cast. The language
  // leaves this reinterpret_cast to the platform; it works where function and data pointers have
  // the same representation, which POSIX and Windows both rely on for their own symbol lookup by
  // name.
  return reinterpret_cast<void*>(function);
}

}  // namespace

// Fills the map once, from the export list macro. Nothing shown here adds or removes entries
// afterwards, so the lookups work on a finished table. A key clash does not stop the construction;
// it is only counted.
CApiProcAddressTable::CApiProcAddressTable() {
  // Each line of the list becomes one initializer: X(ZQ_API_Exit) expands to {"ZQ_API_Exit",
  // procAddressOf(&ZQ_API_Exit)}. Name and address come from the same token and so cannot drift
  // apart, and a listed name that is not a declared function fails to compile. To offer another
  // export, add its line to the list; nothing in this constructor has to change. The names are
  // string literals, which live as long as the program and therefore outlast this local array.
  const SEntry entries[] = {
#define ZQ_API_PROC_ADDRESS_ENTRY(name) {#name, procAddressOf(&name)},
      ZQ_API_PROC_ADDRESS_EXPORTS(ZQ_API_PROC_ADDRESS_ENTRY)
#undef ZQ_API_PROC_ADDRESS_ENTRY
  };
  // The division gives the number of array elements, so the reserved room follows the list without
  // a count kept by hand. Reserving before the loop spares the map from growing step by step while
  // it is filled.
  mEntries.reserve(sizeof(entries) / sizeof(entries[0]));
  // Entries go in by list order, and this order decides which of two names with the same key is
  // kept: the one listed first.
  for (const SEntry& entry : entries) {
    // emplace leaves an existing key untouched and returns false in second. Suppose names A and B
    // had the same CRC, with A listed first: A is stored, B is not, and mCollisions becomes 1. A
    // later find for B would reach A's entry, fail the name comparison and report NotAvailable, so
    // a clash can hide an export but never yields another one's address. A name listed twice would
    // be counted too, although it could still be found. The count stays zero exactly when every
    // line of the list has its own entry.
    if (!mEntries.emplace(keyOf(entry.mName), entry).second) ++mCollisions;
  }
}

// Gives access to one table shared by the whole process. The reference stays valid until static
// objects are destroyed at program exit, so callers may keep it but must not use it from code that
// runs after that.
const CApiProcAddressTable& CApiProcAddressTable::get() {
  // A local static is constructed on the first call, and the language guarantees that threads
  // arriving at the same time wait for that one construction. Being built on demand, the table
  // also does not depend on the order in which static objects of different source files are
  // initialized. Declared const, it offers only const operations such as find, which just read the
  // map, so lookups need no lock of their own.
  static const CApiProcAddressTable sTable;
  return sTable;
}

// Both the constructor and find derive their keys here, which is what makes them match; a change
// to the calculation therefore takes effect on both sides together. The name must be a non-null,
// terminated string, because strlen reads it without a check. The key is not unique: 32 bits
// cannot tell all strings apart, so a matching key is only a candidate until the names are
// compared.
uint32_t CApiProcAddressTable::keyOf(const char* name) {
  // The length leaves the terminator out of the checksum. The bytes are used as they stand, with
  // no change of case or trimming of blanks.
  return CMathI::calculateCrc32(name, std::strlen(name));
}

// Looks the name up by its checksum, then confirms it by comparing the text. "ZQ_API_Exit" hashes
// to the key stored by the constructor, passes the comparison and yields its address with
// ApiErrorCode_Success. "ZQ_API_GetSensorMinDimensions" is not in the list, so it ends in
// ApiErrorCode_NotAvailable even if its key happened to equal a stored one. An empty name ends the
// same way, as no entry has an empty name. The name itself must not be null.
EApiErrorCode CApiProcAddressTable::find(const char* name, void*& address) const {
  // Cleared before the search, so that a failed lookup leaves null behind and not an address from
  // an earlier call that used the same variable.
  address = nullptr;
  const auto found = mEntries.find(keyOf(name));
  // The order of the two tests matters: the end iterator must not be dereferenced, and the short
  // circuit keeps strcmp away from it. The comparison itself is needed because the argument can be
  // any string, and one that is not an export may share a checksum with one that is. Without it,
  // the caller would receive the address of a different function and call it with the wrong
  // signature. The comparison is exact, so a name in different case is refused.
  if (found == mEntries.end() || std::strcmp(found->second.mName, name) != 0) {
    // An unknown name and a mere key match give the same code; the caller cannot tell them apart
    // and has no need to, since in both cases there is no address to bind.
    return ApiErrorCode_NotAvailable;
  }
  // The address is a plain copy of the stored pointer. It carries no ownership and needs no
  // release, and repeated lookups of one name return the same value.
  address = found->second.mAddress;
  return ApiErrorCode_Success;
}

}  // namespace zq
