#pragma once
// What the stream decoders read of one sensor at start (region, widths, sequence length, clock,
// packet layout, current region) and where they publish the rates and send their messages.
// Threading: the reads run from the decoders' start hooks, inside the session start that the
// sensor makes under its mutex; publishing and messages come from the decoders' tasks and only
// reach the acquisition component's triple buffer and the notification queue.

#include "api_manager/sensor/data_processing/zq_dpf_sensor_decoder_environment.h"

namespace zq {

class CApiSensor;

class CApiSensorDecoderEnvironment : public IDPFSensorDecoderEnvironment {
 public:
  // Borrows the sensor, which outlives the decoders.
  explicit CApiSensorDecoderEnvironment(CApiSensor& sensor) : mSensor(sensor) {}

  int32_t readDecoderSettings(SDPFDecoderSettings& settings) override;
  int32_t readPILPacketInfo(SDPFPILPacketInfo& info) override;
  int32_t readCurrentRegion(SDPFRegion& region) override;
  void publishAcquisitionInfo(const SDPFAcquisitionInfo& info) override;
  void notifyUser(int type, int subType, int value, const char* text) override;
  unsigned getSensorIndex() const override;

 private:
  CApiSensor& mSensor;
};

}  // namespace zq
