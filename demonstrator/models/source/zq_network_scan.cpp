#include "zq/models/zq_network_scan.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Four decimal octets of at most 255, nothing else: the text goes to ping as an argument, so
// short forms, hex and anything that ping could read as an option are refused.
bool isIpv4Address(const QString& aText) {
  static const QRegularExpression expression(
      QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
  const QRegularExpressionMatch match = expression.match(aText);
  if (!match.hasMatch()) {
    return false;
  }
  for (int group = 1; group <= 4; ++group) {
    if (match.capturedRef(group).toInt() > 255) {
      return false;
    }
  }
  return true;
}

}  // namespace

NetworkScan::~NetworkScan() {
  {
    QMutexLocker locker(&mMutex);
    mStop = true;
    mWaitCondition.wakeAll();
  }
  wait();
}

void NetworkScan::pingNetworkID(const QString& aIdAddress) {
  QElapsedTimer timer;
  timer.start();
  scanAdapters();
  mFoundCount = 0;
  mFoundHosts.clear();
  QString id = aIdAddress;
  if (!id.endsWith(QLatin1Char('.'))) {
    id += QLatin1Char('.');
  }
  for (int host = 253; host >= 2; --host) {
    const QString address = id + QString::number(host);
    if (!isIpv4Address(address)) {
      qDebug() << "pingNetworkID"
               << "Unknown or invalid address." << address;
      return;
    }
    pingAddress(address);
  }
  qDebug() << "pingNetworkID" << static_cast<double>(timer.nsecsElapsed()) * 0.000001 << "ms";
}

void NetworkScan::pingAddress(const QString& aAddress) {
  if (!isIpv4Address(aAddress)) {
    qDebug() << "pingAddress"
             << "Unknown or invalid address." << aAddress;
    return;
  }
  // Found through PATH and started without a shell.
  const QString program = QStandardPaths::findExecutable(QStringLiteral("ping"));
  if (program.isEmpty()) {
    return;
  }
  auto* process = new QProcess(this);
  connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
          &NetworkScan::pingResult);
  // A child that never started never finishes: it goes here instead.
  connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError aError) {
    if (aError == QProcess::FailedToStart) {
      process->deleteLater();
    }
  });
  process->start(program, {aAddress, QStringLiteral("-c"), QStringLiteral("3")},
                 QIODevice::ReadWrite);
}

void NetworkScan::pingResult(int aResult) {
  auto* process = qobject_cast<QProcess*>(sender());
  if (process == nullptr) {
    return;
  }
  // A scan of 252 hosts would otherwise keep 252 finished children until the object dies.
  process->deleteLater();
  if (aResult != 0 || process->exitStatus() != QProcess::NormalExit) {
    return;
  }
  const QByteArray output = process->readAllStandardOutput();
  const QString text = QString::fromLocal8Bit(output.constData());
  if (!text.contains(QLatin1String("ttl"), Qt::CaseInsensitive)) {
    return;
  }
  const QStringList arguments = process->arguments();
  if (arguments.isEmpty()) {
    return;
  }
  const QString& host = arguments.first();
  if (mAdapterAddresses.contains(host)) {
    return;
  }
  mFoundHosts.append(host);
  ++mFoundCount;
  emit hostFound(host, mFoundCount);
}

void NetworkScan::scanAdapters() {
  mAdapterAddresses.clear();
  const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& networkInterface : interfaces) {
    const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
    for (const QNetworkAddressEntry& entry : entries) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        mAdapterAddresses.append(entry.ip().toString());
      }
    }
  }
}

QString NetworkScan::getAddress(int aIndex) const { return mFoundHosts.value(aIndex); }

QStringList NetworkScan::getAddresses() const { return mFoundHosts; }

void NetworkScan::scan() {
  if (isRunning()) {
    mWaitCondition.wakeAll();
    return;
  }
  setObjectName(QStringLiteral("void NetworkScan::scan()"));
  start(QThread::InheritPriority);
}

void NetworkScan::run() {
  while (true) {
    QMutexLocker locker(&mMutex);
    if (mStop) {
      return;
    }
    scanAdapters();
    mWaitCondition.wait(&mMutex);
  }
}
