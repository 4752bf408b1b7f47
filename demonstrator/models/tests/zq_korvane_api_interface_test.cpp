#include "zq/models/zq_korvane_api_interface.h"

#include <QSignalSpy>
#include <QTest>

#include "zq_api.h"

class KorvaneApiInterfaceTest : public QObject {
  Q_OBJECT

 private slots:
  void initialisingAnnouncesTheVersionAndTheDetectedList() {
    KorvaneApiInterface api(QStringLiteral("/tmp/archive"));
    QSignalSpy texts(&api, &KorvaneApiInterface::terminalPrint);
    QSignalSpy detection(&api, &KorvaneApiInterface::sensorsDetectionSignal);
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
      KorvaneApiInterface api(QStringLiteral("/tmp/archive"));
      api.initAPI();
      QCOMPARE(api.getApiStatus(), 0);
    }
    // Only an exited library initialises again.
    QCOMPARE(ZQ_API_Initalize(nullptr), 0);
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
      QCOMPARE(second.getApiStatus(), -1000);
      QCOMPARE(texts.count(), 0);
      QCOMPARE(detection.count(), 0);
    }
    // The second wrapper's end left the first one's library running.
    QCOMPARE(ZQ_API_Initalize(nullptr), -1000);
  }
};

QTEST_GUILESS_MAIN(KorvaneApiInterfaceTest)
#include "zq_korvane_api_interface_test.moc"
