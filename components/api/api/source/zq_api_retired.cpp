// The retired exports: each answers its fixed value at once, in every state of the library,
// and reads none of its arguments.

#include "zq_api.h"

extern "C" {

// From here on each export is a constant return that does not go through sensorExport. It
// therefore takes no lock, leaves no call record and needs no exception handling. A host that
// calls this one and checks the result sees a failure, whatever was done before.
int ZQ_API_Init(void) { return ApiErrorCode_NotSuccessful; }
// Returns an int, not a text. The value is the error code itself and must not be used as a
// pointer.
int ZQ_API_GetErrorString(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_EnableApiConsoleLog(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetApiLogSettings(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_LogUserString(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_EnableApiFileLog(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetIpLogSettings(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetIpLogSettings(void) { return ApiErrorCode_NotSuccessful; }
// No callback is taken or stored, so there is nothing that ZQ_API_UnregisterUserCB further down
// would have to undo; both give the same failure.
int ZQ_API_RegisterUserCB(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_StartCameraConnectionManagement(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_StopCameraConnectionManagement(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_StartCam(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_StopCam(void) { return ApiErrorCode_NotSuccessful; }
// Changes nothing on a sensor. The laser exports that do reach one have other names, such as
// ZQ_API_SetLaserPower and ZQ_API_SetLaserMode.
int ZQ_API_SetLaser(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetLaserParam(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetLaserParam(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetLaserLineThresholdMode(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetLaserLineThreshold(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetLaserLineThreshold(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetOutput(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetInput(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_LoadLutFromFile(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SaveLutToFile(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_ReadLutInfoFile(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_ReadCalibFileFromSensor(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_IsCalibrationFilePresentOnSensor(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_CreateWorldData(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_CreateWorldData_Img(void) { return ApiErrorCode_NotSuccessful; }
// Frees nothing. The create functions above hand out no memory, so no allocation is left behind by
// this answer.
int ZQ_API_FreeCreatedWorldData(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_RemapWorldToMatrix(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_Get_RemapWorldToMatrixDimension(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_RemapWorldToMatrix_ext(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_FreeRemappedData(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_ReadCamParsFromFile(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SendParsToCam(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetImager(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetImager(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetExposure(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetExposure(void) { return ApiErrorCode_NotSuccessful; }
// Separate from the working trigger exports, such as ZQ_API_SetStartTrigger and
// ZQ_API_SetDataTriggerMode, whose names differ; a call here does not affect their settings.
int ZQ_API_SetTrigger(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetTrigger(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetReadInput(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetReadInput(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetModule(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetModule(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetParamProfile(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetParamProfile(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetAcquireParam(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetAcquireParam(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetImageTypes(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_Update_Cam(void) { return ApiErrorCode_NotSuccessful; }
// Keeps its full parameter list, unlike its neighbours declared with void. The parameters are
// unnamed because they are not used, which also avoids warnings about unused ones. The address is
// not changed; ZQ_API_ChangeSensorIpAddress is the export that passes such a request to the
// sensor.
int ZQ_API_ChangeIp(ZQSensor*, const unsigned char*, unsigned short) {
  return ApiErrorCode_NotSuccessful;
}
// Delivers no address. ZQ_API_GetSensorMacAddress takes a sensor and a buffer and asks the sensor.
int ZQ_API_GetMACAdr(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetCamVersions(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetSensorType(void) { return ApiErrorCode_NotSuccessful; }
// Gives an error code and not a serial number, although the return type is int.
// ZQ_API_GetSensorSerialNumber fills a text buffer instead.
int ZQ_API_GetSerial(void) { return ApiErrorCode_NotSuccessful; }
// The buffer is left as it was, not even terminated, so a host must not read it as text after this
// call unless it had filled it before.
int ZQ_API_GetSensorName(ZQSensor*, char*) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetImagerSize(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetSensorCenterPosition(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetImagerGranularity(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetSensorSize(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetHWStartTrigger(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetHWStartTrigger(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SmoothenProfileImg(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_WorldToImage(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetTurbano(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetTurbano(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetTurbanoC(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetTurbanoC(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_MSR_GetZMapDimensions(void) { return ApiErrorCode_NotSuccessful; }
// This and the following temperature functions have no link to the working temperature exports: a
// setting made here is not kept, and the getters have no stored values to return.
int ZQ_API_SetSensorTemperatureSettings(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetSensorTemperatures(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_EnableBufferedTemperatureValues(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetBufferedTemperatureValue(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetBufferedVirtualTemperatureValue(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetSensorTemperatureSensorIDByType(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetSensorTemperatureSensorName(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_SetSubsamplingParameter(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_GetSubsamplingParameter(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_MSR_CreateRegistrationFile(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_MSR_GetRegistrationWarnings(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_MSR_GetMergePointer(void) { return ApiErrorCode_NotSuccessful; }
// Fails although there is nothing to remove. A host that treats a failed unregister as an error
// during shutdown will see one here.
int ZQ_API_UnregisterUserCB(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_LUT_writeToFitsFile(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_3DPointToImageCoordinate(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_UnregisterLiveImageCB(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_RegisterPCogCB(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_UnregisterPCogCB(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_DualHead_Registration(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_DualHead_Registration_SetResolutions(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_DualHead_Registration_GetResolutions(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_DualHead_Registration_SetTiltCorrection(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_DualHead_Registration_GetTiltCorrection(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_MSR_SetTiltCorrection(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_MSR_GetTiltCorrection(void) { return ApiErrorCode_NotSuccessful; }
int ZQ_API_PilToLive(void) { return ApiErrorCode_NotSuccessful; }
// The code changes from NotSuccessful to NotAvailable here and stays so up to
// ZQ_API_RegisterMSRPointCloudCB. Hosts can tell the two apart, so keep each function's own code
// when lines are moved or added.
int ZQ_API_MSR_EnableRegistration(void) { return ApiErrorCode_NotAvailable; }
int ZQ_API_MSR_LoadRegistrationFile(void) { return ApiErrorCode_NotAvailable; }
int ZQ_API_MSR_SetZmapResolution(void) { return ApiErrorCode_NotAvailable; }
int ZQ_API_MSR_GetZmapResolution(void) { return ApiErrorCode_NotAvailable; }
int ZQ_API_MSR_CheckSettings(void) { return ApiErrorCode_NotAvailable; }
int ZQ_API_MSR_SetZmapMergeMode(void) { return ApiErrorCode_NotAvailable; }
int ZQ_API_MSR_GetZmapMergeMode(void) { return ApiErrorCode_NotAvailable; }
// Answers NotAvailable, while the similarly named ZQ_API_EnableApiFileLog above answers
// NotSuccessful. The two groups cannot be told apart by name.
int ZQ_API_EnableFileLogging(void) { return ApiErrorCode_NotAvailable; }
int ZQ_API_EnableConsoleLogging(void) { return ApiErrorCode_NotAvailable; }
int ZQ_API_RegisterMSRPointCloudCB(void) { return ApiErrorCode_NotAvailable; }
// Returns a pointer, so the fixed answer is null and not an error code. The host must test it
// before using it as a text.
const char* ZQ_API_GetCurrentFileLoggingFilename(void) { return nullptr; }
// The four flip queries return bool and have no way to report an error. False is a constant here,
// not a state that was read.
bool isLiveHorizontalFlip(void) { return false; }
bool isLiveVerticalFlip(void) { return false; }
bool isProfileHorizontalFlip(void) { return false; }
bool isProfileVerticalFlip(void) { return false; }
// The argument is dropped and nothing is stored. After enableLiveHorizontalFlip(true),
// isLiveHorizontalFlip() still returns false, and the same holds for the other three pairs.
void enableLiveHorizontalFlip(bool) {}
void enableLiveVerticalFlip(bool) {}
void enableProfileHorizontalFlip(bool) {}
void enableProfileVerticalFlip(bool) {}
// This and the two functions below return void and have empty bodies, so a host gets no sign that
// nothing was done.
void mergeMultiExposure(void) {}
void upsample_vertical(void) {}
void upsample_horizontal(void) {}

}  // extern "C"
