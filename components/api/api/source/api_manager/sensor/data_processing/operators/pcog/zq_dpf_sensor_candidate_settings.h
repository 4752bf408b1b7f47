#pragma once
// What the candidate operators (COG filter, COG archiver) read of the sensor at their start,
// and the sensor object's answers to it. Read on the thread that starts the session, while the
// graph does not run.
//
// The Clarivo settings (the reflection filter of the loaded preset, the algorithm and the
// archive path) come from an IDPFClarivoSettings that the sensor's Clarivo component
// implements and the sensor's graph builder hands to both operators (setClarivoSettings);
// without one the operators hold no filter and archive nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "api_manager/sensor/zq_api_sensor_enums.h"
#include "zq/algorithmics/zq_reflectionFilter.h"
#include "zq_api.h"

namespace zq {

class CApiSensor;

class IDPFClarivoSettings {
 public:
  virtual ~IDPFClarivoSettings() = default;
  // The filter of the loaded preset, shared with the component; empty without a preset.
  virtual std::shared_ptr<algorithmics::ZQReflectionFilter> getReflectionFilter() const = 0;
  // ClarivoAlgorithmType as int; a negative result when it cannot be read.
  virtual int32_t getClarivoAlgorithm(int& algorithm) const = 0;
  // Empty when archiving is off.
  virtual std::string getArchivePath() const = 0;
};

class IDPFCandidateSettings : public IDPFClarivoSettings {
 public:
  struct SFlips {
    bool mLiveHorizontal = false;
    bool mLiveVertical = false;
    bool mProfileHorizontal = false;
    bool mProfileVertical = false;
  };

  // Every query answers 0 or a negative code.
  virtual int32_t getMaxWidth(int& width) const = 0;
  virtual int32_t getMaxHeight(int& height) const = 0;
  virtual int32_t getAppliedRegion(SRectI& region) const = 0;
  virtual int32_t getZilgCogBitShift(unsigned& shift) const = 0;
  virtual int32_t getVerticalSubsampling(EVerticalSubsampling& value) const = 0;
  virtual int32_t getHorizontalSubsampling(EHorizontalSubsampling& value) const = 0;
  virtual int32_t getHorizontalBinning(BinningMode& mode) const = 0;
  virtual int32_t getMaxNumberOfExposureTimes(int& number) const = 0;
  virtual int32_t getNumberOfExposureTimes(int& number) const = 0;
  virtual int32_t getExposureDuration(int index, double& microseconds) const = 0;
  virtual int32_t getGain(bool& enabled, int& value) const = 0;
  // All off when the sensor has no product-model parameters.
  virtual SFlips getFlips() const = 0;
};

// The sensor object's settings with the Clarivo ones of clarivo (may be null).
class CDPFSensorCandidateSettings : public IDPFCandidateSettings {
 public:
  CDPFSensorCandidateSettings(CApiSensor& sensor, const IDPFClarivoSettings* clarivo)
      : mSensor(sensor), mClarivo(clarivo) {}

  std::shared_ptr<algorithmics::ZQReflectionFilter> getReflectionFilter() const override;
  int32_t getClarivoAlgorithm(int& algorithm) const override;
  std::string getArchivePath() const override;
  int32_t getMaxWidth(int& width) const override;
  int32_t getMaxHeight(int& height) const override;
  int32_t getAppliedRegion(SRectI& region) const override;
  int32_t getZilgCogBitShift(unsigned& shift) const override;
  int32_t getVerticalSubsampling(EVerticalSubsampling& value) const override;
  int32_t getHorizontalSubsampling(EHorizontalSubsampling& value) const override;
  int32_t getHorizontalBinning(BinningMode& mode) const override;
  int32_t getMaxNumberOfExposureTimes(int& number) const override;
  int32_t getNumberOfExposureTimes(int& number) const override;
  int32_t getExposureDuration(int index, double& microseconds) const override;
  int32_t getGain(bool& enabled, int& value) const override;
  SFlips getFlips() const override;

 private:
  CApiSensor& mSensor;
  const IDPFClarivoSettings* mClarivo;
};

}  // namespace zq
