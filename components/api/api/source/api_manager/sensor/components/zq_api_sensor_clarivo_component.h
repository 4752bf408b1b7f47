#pragma once
// Clarivo: profile extraction from the raw laser-line candidates of the device's rawpCOG
// component. Decides whether the device offers them, keeps the settings in the parameter set,
// loads presets into the shared reflection filter, writes the 3D data generation mode and holds
// the archive path of the candidate data; the candidate operators read the filter, algorithm
// and path through IDPFClarivoSettings when an acquisition starts. Threading: as the component
// base (every call under the sensor's mutex, the operators' start included); the filter is
// handed out by shared ownership, so a running acquisition keeps the one it started with.

#include <memory>
#include <string>

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_candidate_settings.h"
#include "api_manager/sensor/zq_api_sensor_enums.h"

namespace zq {

namespace algorithmics {
class ZQReflectionFilter;
}

class CApiSensorClarivoComponent : public CApiSensorComponentBase, public IDPFClarivoSettings {
 public:
  using TFilter = std::shared_ptr<algorithmics::ZQReflectionFilter>;
  // Turns a preset's text into a filter: 0 and the filter, or a non-zero status. The algorithm
  // library's by default; tests put their own here.
  using TFilterFactory = int (*)(const std::string& preset, TFilter& filter);
  static TFilterFactory sFilterFactory;

  explicit CApiSensorClarivoComponent(CApiSensor& sensor);

  // Asks the acquisition component whether the device offers rawpCOG.
  EApiErrorCode initializeAfterConnected() override;

  // ApiErrorCode_NotAvailable without the raw candidate component.
  EApiErrorCode checkClarivo() const;
  EApiErrorCode enableClarivo(bool enable);
  EApiErrorCode isEnabledClarivo(bool& enabled) const;
  EApiErrorCode archiveClarivoData(const char* path);
  EApiErrorCode disableArchiveClarivoData();
  EApiErrorCode setClarivoPreset(const char* path);
  EApiErrorCode getClarivoPreset(char* buffer, unsigned int& size) const;
  EApiErrorCode setClarivo3DDataGenerationMode(DataGeneration3DModeType mode);
  EApiErrorCode getClarivo3DDataGenerationMode(DataGeneration3DModeType& mode) const;
  EApiErrorCode setClarivoAlgorithm(ClarivoAlgorithmType algorithm);
  EApiErrorCode getClarivoAlgorithm(ClarivoAlgorithmType& algorithm) const;

  // What an acquisition starting now works with.
  TFilter getReflectionFilter() const override { return mFilter; }
  int32_t getClarivoAlgorithm(int& algorithm) const override;
  std::string getArchivePath() const override { return mArchivePath; }

 private:
  CGenICamClientEnumerationRef<EApiDataGeneration3DModeType> mProfileCalculationMode{
      "ProfileCalculationMode"};
  bool mAvailable = false;
  std::string mArchivePath;
  TFilter mFilter;
};

}  // namespace zq
