/*
 * Keeps two lists of sensors: those read from .cfg text files and those reported as detected. A
 * sensor read from a file takes the next value of a running index, which is written as a prefix
 * into its model name. Looking a sensor up by index compares that prefix, so its text format links
 * reading and lookup. Detected sensors are told apart by address and port.
 */
#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <utility>

#include "zq/models/zq_korvane_api_interface.h"

namespace {

// The text of the named group when the expression matches anywhere in the line.
QString capture(const QRegularExpression& aExpression, const QString& aLine, const char* aGroup) {
  const QRegularExpressionMatch match = aExpression.match(aLine);
  return match.hasMatch() ? match.captured(QLatin1String(aGroup)) : QString();
}

}  // namespace

void KorvaneApiInterface::resetConfigIndex() { mConfigIndex = 0; }

int32_t KorvaneApiInterface::getCurrentConfigIndex() const { return mConfigIndex; }

// The closing bracket keeps index 1 from matching an entry of index 12: "[Index 1] - " against
// "[Index 12] - ".
QString KorvaneApiInterface::getSensorPrefix(int aIndex) const {
  return QStringLiteral("[Index ") + QString::number(aIndex) + QStringLiteral("] - ");
}

// Numbering continues across files: after a first file with three sensors the next one starts at
// 4, unless resetConfigIndex ran in between. The result counts this file's sensors; a refused or
// unreadable file gives 0.
int32_t KorvaneApiInterface::addConfigFile(const QString& aFilename) {
  if (aFilename.isEmpty() || !aFilename.endsWith(QLatin1String(".cfg"), Qt::CaseInsensitive)) {
    return 0;
  }
  QFile file(aFilename);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qCritical("%s", qPrintable(QStringLiteral("Config file ") + aFilename +
                               QStringLiteral(" can not be read!")));
    return 0;
  }
  static const QRegularExpression nameExpression(QStringLiteral("Name: (?<name>[^,;]+)"));
  static const QRegularExpression ipExpression(
      QStringLiteral("IP-Adresse: (?<ipAddress>\\d+.\\d+.\\d+.\\d+)"));
  static const QRegularExpression portExpression(QStringLiteral("Port: (?<port>\\d+)"));
  int32_t count = 0;
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  while (!stream.atEnd()) {
    const QString line = stream.readLine();
    const QString name = capture(nameExpression, line, "name");
    const QString ipAddress = capture(ipExpression, line, "ipAddress");
    const QString port = capture(portExpression, line, "port");
    // The first line without an address ends the list, whatever follows it.
    if (ipAddress.isEmpty() || port.isEmpty()) {
      break;
    }
    ++mConfigIndex;
    SSensorInfo entry;
    entry.mGroup = "Configured Sensors";
    entry.mIpAddress = ipAddress.toStdString();
    entry.mPort = port.toStdString();
    entry.mModelName = (getSensorPrefix(mConfigIndex) + name).toStdString();
    mConfiguredSensors.push_back(entry);
    ++count;
  }
  return count;
}

SSensorInfo KorvaneApiInterface::getSensorInfo(int aIndex) const {
  const std::string prefix = getSensorPrefix(aIndex).toStdString();
  for (const SSensorInfo& entry : mConfiguredSensors) {
    if (entry.mModelName.compare(0, prefix.size(), prefix) == 0) {
      return entry;
    }
  }
  // No match gives an entry with empty address and port, which the overload below takes as not
  // found.
  return {};
}

bool KorvaneApiInterface::getSensorInfo(int aIndex, std::string& aIpAddress, int& aPort) const {
  // Cleared first, so that a failed lookup leaves an empty address and port 0 in the caller's
  // variables.
  aIpAddress.clear();
  aPort = 0;
  const SSensorInfo entry = getSensorInfo(aIndex);
  if (entry.mIpAddress.empty() || entry.mPort.empty()) {
    return false;
  }
  // A file may carry any number of digits; one that does not fit is no port.
  bool valid = false;
  const int port = QString::fromStdString(entry.mPort).toInt(&valid, 10);
  if (!valid) {
    return false;
  }
  aIpAddress = entry.mIpAddress;
  aPort = port;
  return true;
}

void KorvaneApiInterface::clearDetectedSensors() { mDetectedSensors.clear(); }

// The same address with a different port counts as another sensor. False means that the list is
// unchanged.
bool KorvaneApiInterface::addDetectedSensor(SSensorInfo aSensorInfo) {
  if (aSensorInfo.mIpAddress.empty() || aSensorInfo.mPort.empty()) {
    return false;
  }
  for (const SSensorInfo& known : mDetectedSensors) {
    if (known.mIpAddress == aSensorInfo.mIpAddress && known.mPort == aSensorInfo.mPort) {
      return false;
    }
  }
  mDetectedSensors.push_back(std::move(aSensorInfo));
  return true;
}

// Refers to the live list: a later addDetectedSensor or clearDetectedSensors can invalidate
// iterators and element references taken from it.
const std::vector<SSensorInfo>& KorvaneApiInterface::getDetectedSensorsList() const {
  return mDetectedSensors;
}
