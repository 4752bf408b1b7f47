/*
 * Finds hosts that answer a ping. Address lists go to a worker living in a thread of its own, and
 * its results come back over a queued signal; failures and this machine's own addresses are
 * dropped, the rest are listed and announced. The class's own thread has a different task: it
 * rereads the adapter addresses when scan starts or wakes it, then sleeps on the wait condition
 * until the destructor stops it.
 */
#include "zq/models/zq_network_scan.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStandardPaths>

#include "zq/models/zq_ping_worker.h"

namespace {

constexpr unsigned long sPingThreadEndMs = 10000;  // its children are killed, not awaited

// Four decimal octets of at most 255, nothing else: the text goes to ping as an argument, so
// short forms, hex and anything that ping could read as an option are refused.
bool isIpv4Address(const QString& aText) {
  static const QRegularExpression expression(
      QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
  const QRegularExpressionMatch match = expression.match(aText);
  if (!match.hasMatch()) {
    return false;
  }
  // Up to three digits also admit 256 to 999, so the range is tested for each octet.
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
    // run holds this mutex from its test of mStop until it waits, so the wake cannot fall between
    // the two and be missed.
    QMutexLocker locker(&mMutex);
    mStop = true;
    mWaitCondition.wakeAll();
  }
  wait();
  if (mPingThread.isRunning()) {
    mPingThread.quit();
    if (!mPingThread.wait(sPingThreadEndMs)) {
      qWarning("NetworkScan: the ping thread has not ended yet");
      mPingThread.wait();
    }
  }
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
  QStringList addresses;
  // Builds 252 addresses, from host 253 down to 2. A malformed network id already fails at the
  // first one, so nothing is pinged then.
  for (int host = 253; host >= 2; --host) {
    const QString address = id + QString::number(host);
    if (!isIpv4Address(address)) {
      qDebug() << "pingNetworkID"
               << "Unknown or invalid address." << address;
      return;
    }
    addresses << address;
  }
  pingAddresses(addresses);
  qDebug() << "pingNetworkID" << static_cast<double>(timer.nsecsElapsed()) * 0.000001 << "ms";
}

void NetworkScan::pingAddress(const QString& aAddress) {
  if (!isIpv4Address(aAddress)) {
    qDebug() << "pingAddress"
             << "Unknown or invalid address." << aAddress;
    return;
  }
  pingAddresses({aAddress});
}

void NetworkScan::pingAddresses(const QStringList& aAddresses) {
  // Found through PATH and started without a shell.
  const QString program = QStandardPaths::findExecutable(QStringLiteral("ping"));
  if (program.isEmpty()) {
    return;
  }
  // One worker is created at the first ping and reused. It gets no parent, because Qt does not
  // move an object with a parent to another thread; deleteLater at the thread's end frees it
  // instead.
  if (mPingWorker == nullptr) {
    mPingWorker = new PingWorker(program);
    mPingWorker->moveToThread(&mPingThread);
    connect(&mPingThread, &QThread::finished, mPingWorker, &QObject::deleteLater);
    connect(mPingWorker, &PingWorker::pingFinished, this, &NetworkScan::pingResult,
            Qt::QueuedConnection);
    mPingThread.setObjectName(QStringLiteral("networkScanPing"));
    mPingThread.start();
  }
  PingWorker* worker = mPingWorker;
  // Queued, so that ping runs in the worker's thread; the list is captured by value because this
  // method may return before it is used.
  QMetaObject::invokeMethod(
      worker, [worker, aAddresses] { worker->ping(aAddresses); }, Qt::QueuedConnection);
}

NetworkScan::SPingCounts NetworkScan::pingCounts() const {
  SPingCounts counts;
  if (mPingWorker != nullptr) {
    PingWorker* worker = mPingWorker;
    // The caller is blocked until the worker's thread has filled counts, which is why it can be
    // captured by reference. A call from the ping thread itself would deadlock.
    QMetaObject::invokeMethod(
        worker,
        [worker, &counts] {
          counts = {worker->running(), worker->waiting()};
        },
        Qt::BlockingQueuedConnection);
  }
  return counts;
}

void NetworkScan::pingResult(const QString& aAddress, int aResult, const QByteArray& aOutput) {
  if (aResult != 0) {
    return;
  }
  const QString text = QString::fromLocal8Bit(aOutput.constData());
  // Exit code 0 is not enough: the output must also contain "ttl", in upper or lower case, to
  // count as an answer.
  if (!text.contains(QLatin1String("ttl"), Qt::CaseInsensitive)) {
    return;
  }
  if (aAddress.isEmpty() || mAdapterAddresses.contains(aAddress)) {
    return;
  }
  mFoundHosts.append(aAddress);
  ++mFoundCount;
  emit hostFound(aAddress, mFoundCount);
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

// An index outside the list gives an empty string.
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
    // Waiting releases the mutex; after a wake the loop tests mStop before it scans again.
    mWaitCondition.wait(&mMutex);
  }
}
