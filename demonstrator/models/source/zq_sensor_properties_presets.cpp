// Preset parameter sets and the address change.

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <array>
#include <string>

#include "zq/models/zq_constants.h"
#include "zq/models/zq_sensor_properties.h"

namespace {

// Looks for the override folder at each call, so one created while the program runs is used at the
// next load. The caller appends the file name directly, so either folder must end with a slash.
std::string presetFolder() {
  if (QDir(QString::fromStdString(Paths::sSensorParameterSets)).exists()) {
    return Paths::sSensorParameterSets;
  }
  return getKorvanePath() + "ZQ_API/zq_parameter_sets/";
}

}  // namespace

// The file name depends on the set and the sensor series. For a series "AB", LiveImage2D gives
// "Pars_AB/AB_Liveimage.par"; with an empty series it gives "2D.par", and both snapshot sets share
// "3D.par".
int SensorProperties::loadParameterSet(EParameterSet set) const {
  if (mSensor == nullptr) return ApiErrorCode_NotSuccessful;
  const std::string& series = mSensorSeries;
  const std::string pars = "Pars_" + series + "/" + series;
  std::string file;
  switch (set) {
    case LiveImage2D:
      file = series.empty() ? "2D.par" : pars + "_Liveimage.par";
      break;
    case Snapshot3D:
      file = series.empty() ? "3D.par" : pars + "_3D_Snapshot.par";
      break;
    case RepeatSnapshot3D:
      file = series.empty() ? "3D.par" : pars + "_3D_Repeat_Snapshot.par";
      break;
    default:
      qDebug() << "loadParameterSet"
               << "unsupported parameter set specified: " << static_cast<int>(set);
      break;
  }
  const std::string path = presetFolder() + file;
  int status = ZQ_API_LoadParameterSetFromFile(mSensor, path.c_str());
  qDebug() << "loadParameterSet"
           << "try to read parameter set from file: " << path.c_str() << status;
  // The send takes no file name, so the load has to come before it.
  status = ZQ_API_SendParameterSetToSensor(mSensor);
  qDebug() << "loadParameterSet"
           << "send the parameter set to the sensor:" << status;
  return status;
}

int SensorProperties::setAddress(const char* ip, unsigned short port) {
  if (mSensor == nullptr) return ApiErrorCode_SensorNotConnected;
  // Four decimal parts of at most 255, separated by dots; nothing else reaches the sensor.
  static const QRegularExpression sDotted(
      QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
  const QString text = QString::fromUtf8(ip != nullptr ? ip : "");
  const QRegularExpressionMatch match = sDotted.match(text);
  std::array<int, 4> parts{};
  bool valid = match.hasMatch();
  for (int i = 0; valid && i < 4; ++i) {
    parts[static_cast<std::size_t>(i)] = match.captured(i + 1).toInt();
    valid = parts[static_cast<std::size_t>(i)] <= 255;
  }
  if (!valid) {
    onTerminalPrint(QStringLiteral("Address change refused: '%1' is no IPv4 address.").arg(text));
    return ApiErrorCode_SensorNotConnected;
  }
  // The API takes a pointer to non-const bytes, so it gets a local, zero-terminated copy that
  // lives until the call has returned.
  std::string address = text.toStdString();
  const int status =
      ZQ_API_ChangeSensorIpAddress(mSensor, reinterpret_cast<unsigned char*>(address.data()), port);
  qDebug() << "setAddress" << status << port << text << parts[0] << parts[1] << parts[2]
           << parts[3];
  return status;
}
