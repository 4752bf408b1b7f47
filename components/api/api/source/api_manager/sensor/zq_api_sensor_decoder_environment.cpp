/*
 * Translates between one sensor's components and the plain structures the stream decoders work
 * with. The three reads pull settings, packet layout and region out of the sensor; each first
 * resets its output to defaults and fills it only once the sensor's calls have succeeded, so a
 * failed read leaves defaults behind a negative code. In the other direction, rates and messages
 * are handed on to the sensor. No state is kept here besides the borrowed sensor.
 */
#include "api_manager/sensor/zq_api_sensor_decoder_environment.h"

#include "api_manager/sensor/zq_api_sensor.h"

namespace zq {

int32_t CApiSensorDecoderEnvironment::readDecoderSettings(SDPFDecoderSettings& settings) {
  settings = SDPFDecoderSettings();
  CApiSensorRoiComponent& roi = mSensor.getRoiComponent();
  int maxWidth = 0;
  unsigned profiles = 0;
  unsigned shift = 0;
  EVerticalSubsampling vertical = EVerticalSubsampling::Off;
  unsigned long long clock = 0;
  uint32_t payloadSize = 0;
  // The first negative result skips the remaining reads and is returned unchanged; codes of zero
  // or above count as success and reach the caller as 0.
  EApiErrorCode result = roi.getMaxWidth(maxWidth);
  if (result >= 0) result = mSensor.getTriggerComponent().getNumberOfProfilesToCapture(profiles);
  if (result >= 0) result = roi.getZilgCogBitShift(shift);
  if (result >= 0) result = mSensor.getActualSensorVerticalSubsampling(vertical);
  if (result >= 0) result = mSensor.getFpgaClockFrequency(clock);
  if (result >= 0) result = mSensor.readPayloadSize(payloadSize);
  if (result < 0) return result;
  const CApiSensorRoiComponent::SRect& bounds = roi.mAppliedRoiBounds;
  settings.mMaxWidth = maxWidth;
  settings.mRoiX = bounds.mX;
  settings.mRoiY = bounds.mY;
  settings.mRoiWidth = bounds.mWidth;
  settings.mRoiHeight = bounds.mHeight;
  settings.mProfilesPerSequence = profiles;
  settings.mCogBitShift = shift;
  // The decoders get a plain flag: Off gives false, x2 gives true.
  settings.mVerticalSubsamplingX2 = vertical != EVerticalSubsampling::Off;
  settings.mFpgaClockFrequency = clock;
  settings.mPayloadSize = payloadSize;
  return 0;
}

int32_t CApiSensorDecoderEnvironment::readPILPacketInfo(SDPFPILPacketInfo& info) {
  info = SDPFPILPacketInfo();
  SPILPacketInfo layout;
  const EApiErrorCode result = mSensor.getAcquisitionComponent().getPILPacketInfo(layout);
  if (result < 0) return result;
  // The position in the array is the component's identity for the reader of info: 0 profile, 1
  // intensity, 2 laser line thickness, 3 extended data. Keep this order.
  const SDPFComponentLayout components[4] = {
      {layout.mProfileOffset, layout.mProfileElementCount, layout.mProfileElementBitWidth},
      {layout.mIntensityOffset, layout.mIntensityElementCount, layout.mIntensityElementBitWidth},
      {layout.mLaserLineThicknessOffset, layout.mLaserLineThicknessElementCount,
       layout.mLaserLineThicknessElementBitWidth},
      {layout.mExtendedDataOffset, layout.mExtendedDataElementCount,
       layout.mExtendedDataElementBitWidth}};
  for (int c = 0; c < 4; ++c) info.mComponents[c] = components[c];
  return 0;
}

int32_t CApiSensorDecoderEnvironment::readCurrentRegion(SDPFRegion& region) {
  region = SDPFRegion();
  CApiSensorRoiComponent::SRect current;
  const EApiErrorCode result = mSensor.getRoiComponent().readCurrentRegion(current);
  if (result < 0) return result;
  region.mX = static_cast<uint32_t>(current.mX);
  region.mY = static_cast<uint32_t>(current.mY);
  region.mWidth = static_cast<uint32_t>(current.mWidth);
  region.mHeight = static_cast<uint32_t>(current.mHeight);
  return 0;
}

void CApiSensorDecoderEnvironment::publishAcquisitionInfo(const SDPFAcquisitionInfo& info) {
  CApiSensorAcquisitionComponent::SAcquisitionInfo published;
  // The same quantity under two names: the decoders' scan period is the acquisition component's
  // profile period.
  published.mProfilePeriod = info.mScanPeriod;
  published.mStatusWord = info.mStatusWord;
  published.mExternalTriggerPeriod = info.mExternalTriggerPeriod;
  published.mTransmissionRate = info.mTransmissionRate;
  mSensor.getAcquisitionComponent().publishAcquisitionInfo(published);
}

void CApiSensorDecoderEnvironment::notifyUser(int type, int subType, int value, const char* text) {
  // The text goes through "%s" so that a percent sign in it, as in "50% lost", is not read as a
  // format; null becomes an empty string because "%s" must not get a null pointer.
  mSensor.notifyUser(static_cast<MessageType>(type), static_cast<SubMessageType>(subType), value,
                     "%s", text != nullptr ? text : "");
}

unsigned CApiSensorDecoderEnvironment::getSensorIndex() const { return mSensor.getIndex(); }

}  // namespace zq
