#include "zq/models/zq_sensor_interface.h"

SensorInterface::SensorInterface(const std::string& aApiVersion, const QString& aExportPath)
    : mApiVersion(aApiVersion), mExportPath(aExportPath) {}
