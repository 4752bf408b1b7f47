// One connected sensor of the demonstrator (placeholder until the sensor path lands): holds the
// library's record of the sensor. Not thread-safe: the API wrapper serialises its use.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "zq_api.h"

class SensorInterface : public QObject {
  Q_OBJECT

 public:
  enum EAcquisitionMode : uint8_t {
    AcquisitionModeUndefined = 0,
    AcquisitionModeLiveImage = 1,
    AcquisitionModePIL = 2,
    AcquisitionModeZIL = 3,
    AcquisitionModePointCloud = 4,
    AcquisitionModeOther = 5,
  };

  SensorInterface(const std::string& aApiVersion, const QString& aExportPath);

  // The library's record of the connected sensor; null while not connected.
  ZQSensor* getSensor() const { return nullptr; }
  std::string getAddress() const { return {}; }
  uint16_t getPort() const { return 0; }

 signals:
  void terminalPrint(const QString& aText);

 private:
  std::string mApiVersion;
  QString mExportPath;
};
