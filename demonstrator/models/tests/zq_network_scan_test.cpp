#include "zq/models/zq_network_scan.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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
  }

  void aNetworkIdPingsItsHostsFromTheTopDown() {
    qputenv("ZQ_FAKE_PING_HOSTS", "10.0.0.200 10.0.0.2 10.0.0.254 10.0.0.1");
    NetworkScan scan;
    QSignalSpy found(&scan, &NetworkScan::hostFound);
    scan.pingNetworkID(QStringLiteral("10.0.0"));
    // Launched in order, none finished yet: the answers come through the event loop.
    const QList<QProcess*> children = scan.findChildren<QProcess*>();
    QCOMPARE(children.size(), 252);
    for (int i = 0; i < children.size(); ++i) {
      QCOMPARE(children[i]->arguments(),
               QStringList({QStringLiteral("10.0.0.%1").arg(253 - i), "-c", "3"}));
      QCOMPARE(children[i]->program(), QStandardPaths::findExecutable("ping"));
    }
    // Finished children go as they finish.
    QTRY_COMPARE_WITH_TIMEOUT(scan.findChildren<QProcess*>().size(), 0, 60000);
    QCOMPARE(loggedHosts().size(), 252);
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
    QCOMPARE(scan.findChildren<QProcess*>().size(), 0);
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
    QTRY_COMPARE_WITH_TIMEOUT(loggedHosts().size(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(scan.findChildren<QProcess*>().size(), 0, 60000);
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
    QTRY_COMPARE_WITH_TIMEOUT(scan.findChildren<QProcess*>().size(), 0, 60000);
    QCOMPARE(loggedHosts().size(), 2);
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
