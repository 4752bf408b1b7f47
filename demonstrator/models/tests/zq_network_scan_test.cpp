#include "zq/models/zq_network_scan.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_ping_worker.h"

using zq::demonstrator_test::waitFor;

namespace {
constexpr int sWaitMs = 120000;  // 252 children forked on a loaded machine
}

// Runs with the harness's fake ping first on PATH: it answers for the hosts named in
// ZQ_FAKE_PING_HOSTS and logs every call to ZQ_FAKE_PING_LOG.
class NetworkScanTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mDir;
  QString mLog;

  QStringList loggedHosts() const {
    QFile file(mLog);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // The fake ping waits while the hold file exists; the variable is set before any child starts
  // (the ping thread reads the environment as it forks).
  void hold() {
    QFile file(mDir.filePath(QStringLiteral("hold")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    qputenv("ZQ_FAKE_PING_HOLD", file.fileName().toLocal8Bit());
  }
  void release() { QFile::remove(mDir.filePath(QStringLiteral("hold"))); }

  // Every ping has ended and its result has reached the scan: results are posted to the GUI
  // thread before the worker counts the ping as ended.
  static bool settled(NetworkScan& aScan) {
    const bool ended = waitFor(
        [&] {
          const NetworkScan::SPingCounts counts = aScan.pingCounts();
          return counts.running == 0 && counts.waiting == 0;
        },
        sWaitMs);
    QCoreApplication::sendPostedEvents(&aScan);
    return ended;
  }

 private slots:
  void initTestCase() {
    QVERIFY(mDir.isValid());
    QVERIFY2(QStandardPaths::findExecutable("ping").contains("fake-bin"),
             "the fake ping must come first on PATH (run through zq_gui_test_run)");
  }

  void init() {
    mLog = mDir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".log");
    QFile::remove(mLog);
    qputenv("ZQ_FAKE_PING_LOG", mLog.toLocal8Bit());
    qunsetenv("ZQ_FAKE_PING_HOSTS");
    qunsetenv("ZQ_FAKE_PING_TTL");
    qunsetenv("ZQ_FAKE_PING_HOLD");
  }

  void cleanup() { release(); }

  // Held pings show what runs at once: the top sMaxRunning hosts, the rest waiting; released,
  // every host is pinged once and the two that answer are announced in answer order.
  void aNetworkIdPingsItsHostsFromTheTopDownBoundedInNumber() {
    qputenv("ZQ_FAKE_PING_HOSTS", "10.0.0.200 10.0.0.2 10.0.0.254 10.0.0.1");
    hold();
    NetworkScan scan;
    QSignalSpy found(&scan, &NetworkScan::hostFound);
    scan.pingNetworkID(QStringLiteral("10.0.0"));
    // The pings start without this thread's event loop: it only sleeps meanwhile.
    QDeadlineTimer deadline(sWaitMs);
    while (loggedHosts().size() < PingWorker::sMaxRunning && !deadline.hasExpired()) {
      QThread::msleep(20);
    }
    QCOMPARE(loggedHosts().size(), PingWorker::sMaxRunning);
    const NetworkScan::SPingCounts held = scan.pingCounts();
    QCOMPARE(held.running, PingWorker::sMaxRunning);
    QCOMPARE(held.waiting, 252 - PingWorker::sMaxRunning);
    QStringList top;
    for (int host = 253; host > 253 - PingWorker::sMaxRunning; --host) {
      top << QStringLiteral("10.0.0.%1").arg(host);
    }
    QStringList started = loggedHosts();
    started.sort();
    top.sort();
    QCOMPARE(started, top);
    QCOMPARE(found.count(), 0);

    release();
    QVERIFY(settled(scan));
    QStringList every = loggedHosts();
    QCOMPARE(every.size(), 252);
    QCOMPARE(QSet<QString>(every.begin(), every.end()).size(), 252);
    QCOMPARE(found.count(), 2);
    QStringList hosts;
    for (int i = 0; i < found.count(); ++i) {
      hosts << found.at(i).at(0).toString();
      QCOMPARE(found.at(i).at(1).toInt(), i + 1);
    }
    QCOMPARE(scan.getAddresses(), hosts);
    hosts.sort();
    QCOMPARE(hosts, QStringList({"10.0.0.2", "10.0.0.200"}));
    QCOMPARE(scan.getAddress(1), scan.getAddresses().at(1));
    QCOMPARE(scan.getAddress(2), QString());
    QCOMPARE(scan.getAddress(-1), QString());
  }

  // Ending the scan object mid-scan ends its pings: every child it started is gone (reaped, not
  // a zombie) when the destructor returns, and no waiting host is started afterwards.
  void destroyingTheScanEndsAndReapsItsPings() {
    const QString pids = mDir.filePath(QStringLiteral("pids"));
    QFile::remove(pids);
    qputenv("ZQ_FAKE_PING_PIDS", pids.toLocal8Bit());
    hold();
    {
      NetworkScan scan;
      scan.pingNetworkID(QStringLiteral("10.0.1."));
      QVERIFY(waitFor([&] { return loggedHosts().size() >= PingWorker::sMaxRunning; }, sWaitMs));
    }
    qunsetenv("ZQ_FAKE_PING_PIDS");
    QFile file(pids);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> started = file.readAll().split('\n');
    int checked = 0;
    for (const QByteArray& pid : started) {
      if (!pid.isEmpty()) {
        // ESRCH: neither running nor left as a zombie.
        QVERIFY2(::kill(static_cast<pid_t>(pid.toLongLong()), 0) == -1 && errno == ESRCH,
                 pid.constData());
        ++checked;
      }
    }
    QCOMPARE(checked, PingWorker::sMaxRunning);
    release();
    QCOMPARE(loggedHosts().size(), PingWorker::sMaxRunning);
  }

  void anInvalidNetworkIdStartsNoProcess_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("first");
    QTest::newRow("octet beyond 255") << "300.1.1."
                                      << "300.1.1.253";
    QTest::newRow("too few octets") << "10.0"
                                    << "10.0.253";
    QTest::newRow("an option") << "-f 10.0.0"
                               << "-f 10.0.0.253";
  }

  void anInvalidNetworkIdStartsNoProcess() {
    QFETCH(QString, id);
    QFETCH(QString, first);
    NetworkScan scan;
    QTest::ignoreMessage(
        QtDebugMsg,
        qPrintable(QStringLiteral("pingNetworkID Unknown or invalid address. \"%1\"").arg(first)));
    scan.pingNetworkID(id);
    QCOMPARE(scan.pingCounts().running + scan.pingCounts().waiting, 0);
    QTest::qWait(200);
    QVERIFY(loggedHosts().isEmpty());
  }

  void anAnswerCountsOnlyWithATimeToLive_data() {
    QTest::addColumn<QByteArray>("ttl");
    QTest::addColumn<int>("found");
    QTest::newRow("lower case") << QByteArray("ttl") << 1;
    QTest::newRow("upper case") << QByteArray("TTL") << 1;
    QTest::newRow("none") << QByteArray("") << 0;
  }

  void anAnswerCountsOnlyWithATimeToLive() {
    QFETCH(QByteArray, ttl);
    QFETCH(int, found);
    qputenv("ZQ_FAKE_PING_HOSTS", "10.0.0.7");
    qputenv("ZQ_FAKE_PING_TTL", ttl);
    NetworkScan scan;
    QSignalSpy hosts(&scan, &NetworkScan::hostFound);
    QVERIFY(QMetaObject::invokeMethod(&scan, "pingAddress", Q_ARG(QString, "10.0.0.7")));
    QVERIFY(waitFor([&] { return loggedHosts().size() == 1; }, sWaitMs));
    QVERIFY(settled(scan));
    QCOMPARE(hosts.count(), found);
  }

  void anOwnAddressIsNotAnnounced() {
    // Loopback is one of the adapter addresses: every interface counts.
    qputenv("ZQ_FAKE_PING_HOSTS", "127.0.0.1 10.0.0.7");
    NetworkScan scan;
    QSignalSpy hosts(&scan, &NetworkScan::hostFound);
    QVERIFY(QMetaObject::invokeMethod(&scan, "scanAdapters"));
    QVERIFY(QMetaObject::invokeMethod(&scan, "pingAddress", Q_ARG(QString, "127.0.0.1")));
    QVERIFY(QMetaObject::invokeMethod(&scan, "pingAddress", Q_ARG(QString, "10.0.0.7")));
    QVERIFY(waitFor([&] { return loggedHosts().size() == 2; }, sWaitMs));
    QVERIFY(settled(scan));
    QCOMPARE(hosts.count(), 1);
    QCOMPARE(hosts.at(0).at(0).toString(), QStringLiteral("10.0.0.7"));
    QCOMPARE(hosts.at(0).at(1).toInt(), 1);
  }

  void theThreadBodyEndsWithTheObject() {
    NetworkScan scan;
    scan.scan();
    QVERIFY(scan.isRunning());
    scan.scan();
  }
};

QTEST_GUILESS_MAIN(NetworkScanTest)
#include "zq_network_scan_test.moc"
