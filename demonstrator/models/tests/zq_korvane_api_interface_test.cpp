/*
 * Checks the wrapper without a sensor: the library's start and exit, the parsing of address texts,
 * the requests refused before any connection, and the helpers that trim and throttle status
 * messages. The initialised state belongs to the whole process, not to one wrapper. A case that
 * initialises the library must therefore leave it exited, or the next initAPI is refused with
 * -1000; local wrappers do this in their destructor.
 */
#include "zq/models/zq_korvane_api_interface.h"

#include <QSignalSpy>
#include <QTest>

#include "zq/models/zq_status_message.h"
#include "zq_api.h"

// Lets the two vector types travel through the test table's columns in statusMessageThrottle_data
// and be fetched again.
Q_DECLARE_METATYPE(std::vector<int64_t>)
Q_DECLARE_METATYPE(std::vector<bool>)

class KorvaneApiInterfaceTest : public QObject {
  Q_OBJECT

 private slots:
  void initialisingAnnouncesTheVersionAndTheDetectedList() {
    KorvaneApiInterface api(QStringLiteral("/tmp/archive"));
    // The spies must be attached before initAPI, which emits both signals before it returns.
    QSignalSpy texts(&api, &KorvaneApiInterface::terminalPrint);
    QSignalSpy detection(&api, &KorvaneApiInterface::sensorsDetectionSignal);
    // Before initAPI the status is already an error code, so 0 can only mean a successful start.
    QCOMPARE(api.getApiStatus(), -1006);
    api.initAPI();
    QCOMPARE(api.getApiStatus(), 0);
    QCOMPARE(detection.count(), 1);
    QCOMPARE(texts.count(), 1);
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("ZQ_API: Initialized version 6.0.13.15"));
    // The default entry of the detected list is there before any sensor answers.
    QCOMPARE(api.getDetectedSensorsList().size(), size_t{1});
  }

  void destructionExitsTheLibrary() {
    {
      // The inner scope ends the wrapper before the library is asked again.
      KorvaneApiInterface api(QStringLiteral("/tmp/archive"));
      api.initAPI();
      QCOMPARE(api.getApiStatus(), 0);
    }
    // Only an exited library initialises again.
    QCOMPARE(ZQ_API_Initalize(nullptr), 0);
    // This start was made without a wrapper, so no destructor ends it; left running, it would make
    // the next case fail.
    QCOMPARE(ZQ_API_Exit(), 0);
  }

  void aRefusedSecondInitialisationNeitherAnnouncesNorExits() {
    KorvaneApiInterface first(QStringLiteral("/tmp/archive"));
    first.initAPI();
    QCOMPARE(first.getApiStatus(), 0);
    {
      KorvaneApiInterface second(QStringLiteral("/tmp/archive"));
      QSignalSpy texts(&second, &KorvaneApiInterface::terminalPrint);
      QSignalSpy detection(&second, &KorvaneApiInterface::sensorsDetectionSignal);
      second.initAPI();
      // The second wrapper reports its own refusal, the same code the library gives below while it
      // is already initialised.
      QCOMPARE(second.getApiStatus(), -1000);
      QCOMPARE(texts.count(), 0);
      QCOMPARE(detection.count(), 0);
    }
    // The second wrapper's end left the first one's library running.
    QCOMPARE(ZQ_API_Initalize(nullptr), -1000);
  }

  // "ip:port" texts of the address slots: a port with anything after it is no port.
  void addressTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<uint>("port");
    QTest::newRow("address and port") << "192.168.0.1:40" << true << "192.168.0.1" << 40u;
    QTest::newRow("five-digit port") << "10.0.0.2:65535" << true << "10.0.0.2" << 65535u;
    // Two kinds of failure differ in their outputs. Here an address was found, so it is written
    // and the port becomes 0; in the last three rows nothing matched, and both outputs keep their
    // values.
    QTest::newRow("blank after the port") << "10.0.0.2:40 " << false << "10.0.0.2" << 0u;
    QTest::newRow("letter after the port") << "10.0.0.2:40x" << false << "10.0.0.2" << 0u;
    QTest::newRow("no port") << "10.0.0.2" << false << "untouched" << 7u;
    QTest::newRow("no address") << "sensor:40" << false << "untouched" << 7u;
    QTest::newRow("empty") << "" << false << "untouched" << 7u;
  }

  void addressTexts() {
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    QFETCH(QString, ip);
    QFETCH(uint, port);
    std::string ipOut = "untouched";
    // This value and the text above are the ones the rows expect back when the outputs are not
    // written.
    unsigned int portOut = 7;
    QCOMPARE(KorvaneApiInterface::getAddress(text.toStdString(), ipOut, portOut), parsed);
    QCOMPARE(QString::fromStdString(ipOut), ip);
    QCOMPARE(portOut, port);
  }

  void unparsableAddressesAreRefusedBeforeAnyConnection() {
    KorvaneApiInterface api(QStringLiteral("/tmp/archive"));
    QSignalSpy texts(&api, &KorvaneApiInterface::terminalPrint);
    QVERIFY(!api.connectSensor(std::string("10.0.0.2:40 ")));
    QVERIFY(!api.connectSensorSync("10.0.0.2"));
    QVERIFY(!api.connectSensor("", 40));
    // The first address is valid, so the refusal comes from the second: both must parse.
    QCOMPARE(api.setSensorAddress("10.0.0.2:40", "10.0.0.3:40x"), -1016);
    // Covers the four refusals above; the two calls below are checked by their codes only.
    QCOMPARE(texts.count(), 0);
    QCOMPARE(api.disconnectSensor(nullptr), -1004);
    QCOMPARE(api.updateSensorFirmware("10.0.0.2", 40, ""), -4);
  }

  void statusMessageTexts_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("stamped") << QByteArray("[12:00:01]: Sensor Index 0: Connected.")
                             << "Sensor Index 0: Connected.";
    QTest::newRow("first stamp only") << QByteArray("[1]: a [2]: b") << "a [2]: b";
    QTest::newRow("stamp alone") << QByteArray("[12:00:01]:") << "";
    // Without a stamp the first two characters are lost all the same: "no stamp" keeps " stamp",
    // and "ab" in the next row keeps nothing.
    QTest::newRow("no stamp") << QByteArray("no stamp") << " stamp";
    QTest::newRow("short") << QByteArray("ab") << "";
  }

  void statusMessageTexts() {
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    QCOMPARE(statusMessageText(message.constData()), shown);
  }

  // One message per sensor in any 150 ms, measured from the last one let through.
  void statusMessageThrottle_data() {
    QTest::addColumn<std::vector<int64_t>>("times");
    QTest::addColumn<std::vector<bool>>("passed");
    QTest::newRow("100 ms apart") << std::vector<int64_t>{1000, 1100}
                                  << std::vector<bool>{true, false};
    // The limit itself passes: 1149 is 149 ms after 1000 and is held back, 1150 is 150 ms after it
    // and goes through.
    QTest::newRow("at the limit") << std::vector<int64_t>{1000, 1149, 1150}
                                  << std::vector<bool>{true, false, true};
    // Held-back messages do not restart the wait: 160 passes although 100 was only 60 ms earlier.
    // From then on 160 counts, so 309 (149 ms) is held back and 310 passes. The leading 0 shows
    // that a first message passes at any time stamp, even zero.
    QTest::newRow("from the last passed")
        << std::vector<int64_t>{0, 100, 160, 200, 309, 310}
        << std::vector<bool>{true, false, true, false, false, true};
  }

  void statusMessageThrottle() {
    QFETCH(std::vector<int64_t>, times);
    QFETCH(std::vector<bool>, passed);
    // One throttle takes all times of a row in order, because each answer depends on the last
    // message let through.
    CStatusThrottle throttle;
    std::vector<bool> result;
    for (int64_t time : times) result.push_back(throttle.pass(time));
    QCOMPARE(result, passed);
  }
};

QTEST_GUILESS_MAIN(KorvaneApiInterfaceTest)
#include "zq_korvane_api_interface_test.moc"
