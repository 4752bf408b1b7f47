#pragma once
// Fluxino: the on-sensor region set read from an enciphered configuration file, and the switch
// that lets the ROI component write those regions in place of the host's at acquisition start.
// Talks to no device feature; the flag and file name live in the parameter set, the regions
// here. Threading: as the component base (every call under the sensor's mutex).

#include <cstdint>
#include <string>
#include <vector>

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"

namespace zq {

class CApiSensorFluxinoComponent : public CApiSensorComponentBase {
 public:
  struct SRectI {
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
  };

  explicit CApiSensorFluxinoComponent(CApiSensor& sensor);

  // ApiErrorCode_NotAvailable on a sensor with fewer than 2 regions.
  EApiErrorCode checkFluxino() const;
  EApiErrorCode setFluxino(bool enable);
  EApiErrorCode getFluxino(bool& enabled) const;
  // Reads, deciphers and parses the file unless it is the one loaded last, unchanged.
  EApiErrorCode setFluxinoConfiguration(const char* path);
  EApiErrorCode getFluxinoConfiguration(char* buffer, unsigned int size) const;
  EApiErrorCode getFluxinoNumberOfRegions(unsigned int& count) const;
  // The region's x, width, y and height.
  EApiErrorCode getFluxinoRegion(unsigned int index, int& x, int& width, int& y, int& height) const;

  // Enabled, a configuration loaded and at least one region.
  bool isActive() const { return mActive; }
  const std::vector<SRectI>& getRegions() const { return mRegions; }

  // The whole file: a regular file of at most CApiSensor::sMaxNamedFileSize bytes, backslashes
  // read as slashes. -8 cannot be opened (or is no regular file), -9 too large, -5 read failure.
  static EApiErrorCode loadFileIntoMemory(const char* path, std::string& content);
  // Deciphers a container of the Fluxino key type and parses it: -9 or -5 (empty plain text).
  static EApiErrorCode loadConfiguration(const std::string& container,
                                         std::vector<SRectI>& regions);
  // The regions of the first "Fluxino" element below the document's root: -9 for anything
  // invalid; no "ROI" gives 0 and no regions.
  static EApiErrorCode parseConfiguration(const std::string& xml, std::vector<SRectI>& regions);

 private:
  void onSettingsChanged();

  bool mActive = false;
  std::string mConfigurationName;
  uint32_t mConfigurationChecksum = 0;
  std::vector<SRectI> mRegions;
};

}  // namespace zq
