#pragma once
// A legacy parameter-set file held as its image of exactly 309968 bytes, with typed getters that
// read the fields at their fixed offsets (little-endian) and convert the old encodings. The
// library never writes this layout. Not thread-safe: one loading call owns an instance.

#include <vector>

#include "zq_api.h"

namespace zq {

class AFileManager;
class AStream;

class CApiLegacyParameterSet {
 public:
  static constexpr unsigned sImageSize = 309968;

  // The field offsets of the image.
  static constexpr unsigned sZMapVerticalResolution = 171452;
  static constexpr unsigned sZMapLateralResolution = 171456;
  static constexpr unsigned sLaserLineThreshold0 = 173396;
  static constexpr unsigned sLaserLineThresholdOthers = 173397;
  static constexpr unsigned sReflectionFilter = 173398;
  static constexpr unsigned sReflectionFilterPreset = 173404;
  static constexpr unsigned sImageAcquisitionType = 173406;
  static constexpr unsigned sAcquisitionKind = 175454;
  static constexpr unsigned sPacketSize = 177776;
  static constexpr unsigned sNumberOfProfiles = 177778;
  static constexpr unsigned sAcquisitionState = 178048;
  static constexpr unsigned sDualExposure = 187300;
  static constexpr unsigned sExposure0Old = 187304;
  static constexpr unsigned sExposure1Old = 187308;
  static constexpr unsigned sExposure2Old = 187350;
  static constexpr unsigned sNumberOfExposureTimes = 187354;
  static constexpr unsigned sMergeMode = 187356;
  static constexpr unsigned sOptimalValueType = 187358;
  static constexpr unsigned sOptimalValue = 187360;
  static constexpr unsigned sExposure4Old = 187362;
  static constexpr unsigned sExposureTimes = 187380;
  static constexpr unsigned sStartTriggerEnable = 249592;
  static constexpr unsigned sStartTriggerEdge = 249596;
  static constexpr unsigned sDataTriggerMode = 255530;
  static constexpr unsigned sDataTriggerSource = 255531;
  static constexpr unsigned sDataTriggerEdge = 255532;
  static constexpr unsigned sReadyForAcquisition = 255533;
  static constexpr unsigned sDataTriggerFrequency = 255534;
  static constexpr unsigned sDataTriggerDivider = 255536;
  static constexpr unsigned sDataTriggerDelay = 255538;
  static constexpr unsigned sLaserMode = 257545;
  static constexpr unsigned sLaserPower = 257547;
  static constexpr unsigned sLaserBrightness = 257548;
  static constexpr unsigned sTurbano = 273004;
  static constexpr unsigned sPrecidoMode = 273006;
  static constexpr unsigned sTransportResolution = 273008;
  static constexpr unsigned sTiltPitch = 273012;
  static constexpr unsigned sTiltYaw = 273016;
  static constexpr unsigned sRoiOriginX = 277108;
  static constexpr unsigned sRoiOriginY = 277110;
  static constexpr unsigned sRoiWidth = 277112;
  static constexpr unsigned sRoiHeight = 277114;
  static constexpr unsigned sGain = 277122;

  // A zero-filled image (kept on the heap: it is too large for a worker's stack).
  CApiLegacyParameterSet();

  // ApiErrorCode_InvalidPath when the file cannot be opened, ApiErrorCode_NotSuccessful when its
  // length is unknown, ApiErrorCode_FileNotReadable when it is not exactly
  // 309968 bytes or cannot be read whole. A null file manager means the platform's.
  EApiErrorCode loadFromFile(const char* path, AFileManager* files = nullptr);
  // The same checks on an open stream (ApiErrorCode_NotSuccessful, ApiErrorCode_FileNotReadable).
  EApiErrorCode loadFromStream(AStream* stream);

  const unsigned char* getImage() const { return mImage.data(); }
  unsigned char* getImage() { return mImage.data(); }

  EApiErrorCode getImageAcquisitionType(ImageAquisitionType& type) const;
  EApiErrorCode getAcquisitionMode(AcquisitionMode& mode) const;
  EApiErrorCode getNumberOfProfilesToCapture(unsigned short& number) const;
  EApiErrorCode getPacketSize(unsigned short& size) const;
  EApiErrorCode getRoi(short& x, short& y, short& width, short& height) const;
  EApiErrorCode getNumberOfExposureTimes(int& number) const;
  EApiErrorCode getExposureTime(int index, double& time) const;
  EApiErrorCode getMultiExposureMergeMode(unsigned short& mode) const;
  EApiErrorCode getMultiExposureMergeModeOptimalValue(MultiExposureMergeModeOptimalValueType& type,
                                                      unsigned short& value) const;
  EApiErrorCode getGain(bool& enabled, int& gain) const;
  EApiErrorCode getLaserPowerEnabled(bool& enabled) const;
  EApiErrorCode getLaserBrightness(unsigned char& brightness) const;
  EApiErrorCode getLaserMode(LaserMode& mode) const;
  EApiErrorCode getDataTriggerMode(DataTriggerMode& mode) const;
  EApiErrorCode getDataTriggerExternalTriggerSource(DataTriggerSource& source) const;
  EApiErrorCode getDataTriggerExternalTriggerParameters(unsigned short& divider,
                                                        unsigned short& delay,
                                                        TriggerEdgeMode& edge) const;
  EApiErrorCode getDataTriggerInternalFrequency(unsigned short& frequency) const;
  EApiErrorCode getStartTrigger(StartTriggerSource& source, bool& enabled,
                                TriggerEdgeMode& edge) const;
  EApiErrorCode getReadyForAcquisition(int& channel, bool& enabled) const;
  EApiErrorCode getTiltCorrectionPitch(float& pitch) const;
  EApiErrorCode getTiltCorrectionYaw(float& yaw) const;
  EApiErrorCode getTransportResolution(float& resolution) const;
  EApiErrorCode getLateralResolution(float& resolution) const;
  EApiErrorCode getVerticalResolution(float& resolution) const;
  EApiErrorCode get3DLaserLineBrightnessThreshold(int index, unsigned char& threshold) const;
  EApiErrorCode getReflectionFilter(bool& enabled, int& algorithm, unsigned short& preset) const;
  EApiErrorCode getTurbano(bool& enabled) const;
  EApiErrorCode getPrecidoMode(unsigned short& mode) const;

 private:
  template <class T>
  T read(unsigned offset) const;

  std::vector<unsigned char> mImage;
};

}  // namespace zq
