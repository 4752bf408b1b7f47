/*
 * Checks how KorvaneApiInterface fills and answers two lists of sensors: the configured entries
 * read from list files, and the detected records added one at a time. The configured cases write
 * small files into a temporary folder, pass their paths to addConfigFile and read the entries back
 * through getSensorInfo by the number in their label. Each case builds its own wrapper, so
 * numbering and lists start afresh. No case calls initAPI, so the lists work without an
 * initialised library.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "zq/models/zq_korvane_api_interface.h"

namespace {

// Writes aLines, one per line, to aName inside aDir and answers the file's path.
QString writeFile(const QTemporaryDir& aDir, const QString& aName, const QStringList& aLines) {
  const QString path = aDir.filePath(aName);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // addConfigFile answers 0 for an empty path, so a failed write shows up as a wrong count in
    // the cases that expect entries.
    return {};
  }
  for (const QString& line : aLines) {
    // The last line gets its newline too, and an empty string becomes an empty line of the file.
    file.write(line.toUtf8() + "\n");
  }
  // The file is flushed and closed as it goes out of scope here, before the caller's addConfigFile
  // opens the path.
  return path;
}

// Sets only the group, address and port; the cases vary the last two, which both count when
// duplicates are refused.
SSensorInfo entry(const std::string& aIpAddress, const std::string& aPort) {
  SSensorInfo info;
  info.mGroup = "Discovered Sensors";
  info.mIpAddress = aIpAddress;
  info.mPort = aPort;
  return info;
}

}  // namespace

class KorvaneApiInterfaceSensorListsTest : public QObject {
  Q_OBJECT

 private slots:
  // The count column serves twice, as the answer of addConfigFile and as the index afterwards,
  // since a single line gives one entry at most. Rows with count 0 expect empty texts.
  void aLineOfTheFileBecomesAConfiguredEntry_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("modelName");
    QTest::addColumn<QString>("ipAddress");
    QTest::addColumn<QString>("port");
    QTest::newRow("name first") << "Name: A;IP-Adresse: 192.168.178.201;Port: 40" << 1
                                << "[Index 1] - A"
                                << "192.168.178.201"
                                << "40";
    // Items are found by their key words, in any order and with commas as well as semicolons
    // between them. The blank inside the name is kept.
    QTest::newRow("items in any order")
        << "Port: 41, IP-Adresse: 10.0.0.5, Name: Left camera" << 1 << "[Index 1] - Left camera"
        << "10.0.0.5"
        << "41";
    // A name is optional: the label then ends after the dash and its blank. Address and port are
    // both required, as the next row shows for the port.
    QTest::newRow("no name") << "IP-Adresse: 10.0.0.6;Port: 40" << 1 << "[Index 1] - "
                             << "10.0.0.6"
                             << "40";
    QTest::newRow("no port") << "Name: A;IP-Adresse: 10.0.0.6" << 0 << ""
                             << ""
                             << "";
    QTest::newRow("key words are case sensitive")
        << "Name: A;ip-adresse: 10.0.0.6;Port: 40" << 0 << ""
        << ""
        << "";
    QTest::newRow("header line") << "Name;IP-Adresse;Port" << 0 << ""
                                 << ""
                                 << "";
  }

  void aLineOfTheFileBecomesAConfiguredEntry() {
    QFETCH(QString, line);
    QFETCH(int, count);
    QFETCH(QString, modelName);
    QFETCH(QString, ipAddress);
    QFETCH(QString, port);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KorvaneApiInterface api(dir.path());
    QCOMPARE(api.addConfigFile(writeFile(dir, "sensors.cfg", {line})), count);
    QCOMPARE(api.getCurrentConfigIndex(), count);
    // Asked even when no entry was made: an unknown number answers a blank record, whose group is
    // empty too.
    const SSensorInfo info = api.getSensorInfo(1);
    QCOMPARE(QString::fromStdString(info.mModelName), modelName);
    QCOMPARE(QString::fromStdString(info.mIpAddress), ipAddress);
    QCOMPARE(QString::fromStdString(info.mPort), port);
    QCOMPARE(info.mGroup, count == 0 ? std::string() : std::string("Configured Sensors"));
  }

  // Reading stops at such a line instead of skipping it. The header file gives 0 entries although
  // its second line is valid, and the gap file gives 1 although two of its three lines are.
  void theFirstLineWithoutAnAddressEndsTheList() {
    QTemporaryDir dir;
    KorvaneApiInterface api(dir.path());
    const QString valid = QStringLiteral("Name: A;IP-Adresse: 10.0.0.2;Port: 40");
    QCOMPARE(api.addConfigFile(writeFile(dir, "header.cfg", {"Sensor list", valid})), 0);
    QCOMPARE(api.getCurrentConfigIndex(), 0);
    QCOMPARE(api.addConfigFile(writeFile(dir, "gap.cfg", {valid, "", valid})), 1);
    QCOMPARE(api.getCurrentConfigIndex(), 1);
    QCOMPARE(api.getSensorInfo(2).mModelName, std::string());
  }

  void numberingRunsAcrossFilesUntilAReset() {
    QTemporaryDir dir;
    KorvaneApiInterface api(dir.path());
    const QString first = writeFile(
        dir, "first.cfg",
        {"Name: A;IP-Adresse: 10.0.0.2;Port: 40", "Name: B;IP-Adresse: 10.0.0.3;Port: 40"});
    // The upper-case suffix is deliberate input: .CFG is read just like .cfg.
    const QString second = writeFile(dir, "SECOND.CFG", {"Name: C;IP-Adresse: 10.0.0.4;Port: 40"});
    QCOMPARE(api.addConfigFile(first), 2);
    // The views read start = current index, then fetch start + 1 ... start + count.
    const int start = api.getCurrentConfigIndex();
    // The answer counts this file's entries only, while the label continues from the index: start
    // is 2, so C becomes number 3.
    QCOMPARE(api.addConfigFile(second), 1);
    QCOMPARE(api.getSensorInfo(start + 1).mModelName, std::string("[Index 3] - C"));
    QCOMPARE(api.getSensorInfo(2).mModelName, std::string("[Index 2] - B"));

    // Only the counter goes back to 0; the entries already read stay. Reading the second file
    // again therefore labels C with 1 as well, behind A.
    api.resetConfigIndex();
    QCOMPARE(api.getCurrentConfigIndex(), 0);
    QCOMPARE(api.addConfigFile(second), 1);
    QCOMPARE(api.getCurrentConfigIndex(), 1);
    // The older entry with the repeated label answers first.
    QCOMPARE(api.getSensorInfo(1).mModelName, std::string("[Index 1] - A"));
  }

  void otherFilesAreNotRead() {
    QTemporaryDir dir;
    KorvaneApiInterface api(dir.path());
    const QStringList lines{"Name: A;IP-Adresse: 10.0.0.2;Port: 40"};
    QCOMPARE(api.addConfigFile(QString()), 0);
    QCOMPARE(api.addConfigFile(writeFile(dir, "sensors.txt", lines)), 0);
    // The suffix must end the name; .cfg in the middle is not enough.
    QCOMPARE(api.addConfigFile(writeFile(dir, "sensors.cfg.bak", lines)), 0);
    const QString missing = dir.filePath("missing.cfg");
    // Must be announced before the call that logs it. The case also fails if the message never
    // comes.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable("Config file " + missing + " can not be read!"));
    QCOMPARE(api.addConfigFile(missing), 0);
    QCOMPARE(api.getCurrentConfigIndex(), 0);
  }

  void theAddressOfAConfiguredEntry() {
    QTemporaryDir dir;
    KorvaneApiInterface api(dir.path());
    // Both lines count as entries: the oversized port is kept as text and matters only when it is
    // asked for as a number.
    QCOMPARE(api.addConfigFile(writeFile(dir, "sensors.cfg",
                                         {"Name: A;IP-Adresse: 10.0.0.2;Port: 40",
                                          "Name: Big;IP-Adresse: 10.0.0.3;Port: 99999999999"})),
             2);
    std::string ipAddress = "stale";
    int port = -1;
    QVERIFY(api.getSensorInfo(1, ipAddress, port));
    QCOMPARE(ipAddress, std::string("10.0.0.2"));
    QCOMPARE(port, 40);
    // A port beyond 32 bits is no port: refused, not thrown.
    QVERIFY(!api.getSensorInfo(2, ipAddress, port));
    QCOMPARE(ipAddress, std::string());
    QCOMPARE(port, 0);
    // The refused call before has already cleared both outputs, so they are made stale again;
    // otherwise the checks for the unlisted number 3 would prove nothing.
    ipAddress = "stale";
    port = -1;
    QVERIFY(!api.getSensorInfo(3, ipAddress, port));
    QCOMPARE(ipAddress, std::string());
    QCOMPARE(port, 0);
  }

  void theDetectedListRefusesDuplicatesAndIncompleteRecords() {
    KorvaneApiInterface api(QStringLiteral("/tmp/archive"));
    // Held by reference, so the later size checks see the additions and the clearing without
    // fetching the list again.
    const std::vector<SSensorInfo>& list = api.getDetectedSensorsList();
    QCOMPARE(list.size(), size_t{1});
    QCOMPARE(list[0].mGroup, std::string("Sensors"));
    QCOMPARE(list[0].mModelName, std::string("Korvane Sensor"));
    // Refused because the default entry already holds this address and port. The same record is
    // accepted at the end, once the list has been cleared.
    QVERIFY(!api.addDetectedSensor(entry("192.168.178.200", "40")));
    QVERIFY(api.addDetectedSensor(entry("10.0.0.2", "40")));
    QVERIFY(!api.addDetectedSensor(entry("10.0.0.2", "40")));
    QVERIFY(api.addDetectedSensor(entry("10.0.0.2", "41")));
    QVERIFY(!api.addDetectedSensor(entry("", "40")));
    QVERIFY(!api.addDetectedSensor(entry("10.0.0.3", "")));
    // The default entry plus one address with two different ports; the four refused records left
    // nothing behind.
    QCOMPARE(list.size(), size_t{3});
    // Clearing takes the default entry as well and does not put it back.
    api.clearDetectedSensors();
    QVERIFY(list.empty());
    QVERIFY(api.addDetectedSensor(entry("192.168.178.200", "40")));
  }
};

// A QCoreApplication is enough, as nothing here opens a window. The .moc include below is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(KorvaneApiInterfaceSensorListsTest)
#include "zq_korvane_api_interface_sensor_lists_test.moc"
