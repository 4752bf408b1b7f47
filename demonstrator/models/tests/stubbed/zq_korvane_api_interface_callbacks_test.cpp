// The API wrapper's callback routing against the recording stub: the test calls the registered
// callbacks from a thread of its own, as the library's workers do.

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "../zq_qtest_sanitizer.h"
#include "zq/models/zq_korvane_api_interface.h"
#include "zq_api_stub.h"

namespace {

// Waits (bounded) until aCondition holds; true when it does.
template <typename TCondition>
bool waitFor(TCondition aCondition, std::chrono::milliseconds aBound) {
  const auto end = std::chrono::steady_clock::now() + aBound;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int deliverPil(ZQSensor* aSensor) {
  unsigned short profile[8] = {};
  return zq_stub::state().mPilCallback(aSensor, ImageDataType{}, 0, 2, 4, profile, nullptr, nullptr,
                                       0, nullptr);
}

}  // namespace

class KorvaneApiInterfaceCallbacksTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<KorvaneApiInterface> mApi;

  SensorInterface* connectStubbed(const char* aAddress) {
    if (!mApi->connectSensor(aAddress, 40, SensorInterface::AcquisitionModeOther,
                             KorvaneApiInterface::ConnectionModeDirect)) {
      return nullptr;
    }
    return mApi->getSensorObject(aAddress, 40);
  }

 private slots:
  void init() {
    zq_stub::reset();
    mApi = std::make_unique<KorvaneApiInterface>(QStringLiteral("/tmp/archive"));
    mApi->initAPI();
    QVERIFY(zq_stub::state().mStatusCallback != nullptr);
    QVERIFY(zq_stub::state().mPilCallback != nullptr);
  }

  void cleanup() { mApi.reset(); }

  // A status message of a listed sensor reaches the terminal with the sensor's address, queued
  // to the wrapper's thread; messages of other records go nowhere.
  void statusMessagesReachTheTerminalOfTheirSensor() {
    SensorInterface* sensor = connectStubbed("127.0.0.2");
    QVERIFY(sensor != nullptr);
    ZQSensor* record = sensor->getSensor();
    QSignalSpy texts(mApi.get(), &KorvaneApiInterface::terminalPrint);
    ZQSensor stranger{};
    int results[3] = {};
    char message[] = "[12:00:01]: Sensor Index 0: Connected.";
    std::thread worker([&] {
      results[0] =
          zq_stub::state().mStatusCallback(&stranger, MessageType{}, SubMessageType{}, 0, message);
      results[1] =
          zq_stub::state().mStatusCallback(nullptr, MessageType{}, SubMessageType{}, 0, message);
      results[2] =
          zq_stub::state().mStatusCallback(record, MessageType{}, SubMessageType{}, 0, message);
    });
    worker.join();
    QCOMPARE(results[0], -1);
    QCOMPARE(results[1], -1);
    QCOMPARE(results[2], 0);
    // Not delivered on the worker: it waits for the event loop.
    QCOMPARE(texts.count(), 0);
    QTRY_COMPARE(texts.count(), 1);
    QCOMPARE(texts.at(0).at(0).toString(),
             QStringLiteral("ZQ_API: 127.0.0.2:40 - Sensor Index 0: Connected."));
  }

  // The one throttle of status texts sits in the callback, per sensor: a second message of a
  // sensor right after its first is dropped (-1, not on the terminal), another sensor's passes.
  void statusMessagesAreThrottledPerSensor() {
    SensorInterface* first = connectStubbed("127.0.0.2");
    SensorInterface* second = connectStubbed("127.0.0.3");
    QVERIFY(first != nullptr && second != nullptr);
    QSignalSpy texts(mApi.get(), &KorvaneApiInterface::terminalPrint);
    char message[] = "[12:00:01]: Upload 10%";
    int results[3] = {};
    std::chrono::steady_clock::duration took{};
    std::thread worker([&] {
      const auto start = std::chrono::steady_clock::now();
      results[0] = zq_stub::state().mStatusCallback(first->getSensor(), MessageType{},
                                                    SubMessageType{}, 0, message);
      results[1] = zq_stub::state().mStatusCallback(first->getSensor(), MessageType{},
                                                    SubMessageType{}, 0, message);
      took = std::chrono::steady_clock::now() - start;
      results[2] = zq_stub::state().mStatusCallback(second->getSensor(), MessageType{},
                                                    SubMessageType{}, 0, message);
    });
    worker.join();
    if (took >= std::chrono::milliseconds(149)) QSKIP("the two messages came 149 ms apart");
    QCOMPARE(results[0], 0);
    QCOMPARE(results[1], -1);
    QCOMPARE(results[2], 0);
    QTRY_COMPARE(texts.count(), 2);
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("ZQ_API: 127.0.0.2:40 - Upload 10%"));
    QCOMPARE(texts.at(1).at(0).toString(), QStringLiteral("ZQ_API: 127.0.0.3:40 - Upload 10%"));
  }

  // A loss and a return pass the throttle right behind another message and reach the object,
  // which tells the views.
  void aLossAndAReturnPassTheThrottle() {
    SensorInterface* sensor = connectStubbed("127.0.0.2");
    QVERIFY(sensor != nullptr);
    ZQSensor* record = sensor->getSensor();
    QSignalSpy states(sensor, &SensorInterface::connectionStateChanged);
    char warning[] = "[12:00:01]: 3D Sensor Index 0: Warning! Unstable data transmission";
    char lost[] = "[12:00:01]: 3D Sensor Index 0: Sensor Disconnected!";
    char back[] = "[12:00:02]: Sensor Index 0: Connected.";
    int results[3] = {};
    std::thread worker([&] {
      StatusMessageCallback callback = zq_stub::state().mStatusCallback;
      results[0] = callback(record, MessageType_Information, SubMessageType_1, 16, warning);
      results[1] = callback(record, MessageType_ConnectionState, SubMessageType_0, 0, lost);
      results[2] = callback(record, MessageType_ConnectionState, SubMessageType_1, 0, back);
    });
    worker.join();
    QCOMPARE(results[0], 0);
    QCOMPARE(results[1], 0);
    QCOMPARE(results[2], 0);
    QTRY_COMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).toBool(), false);
    QCOMPARE(states.at(1).at(0).toBool(), true);
  }

  // Data goes to the object of its record; the slots are the lowest free ones.
  void dataReachesTheObjectOfItsRecord() {
    SensorInterface* first = connectStubbed("127.0.0.2");
    SensorInterface* second = connectStubbed("127.0.0.3");
    QVERIFY(first != nullptr && second != nullptr);
    QCOMPARE(first->getSensor()->index, 0);
    QCOMPARE(second->getSensor()->index, 1);
    QSignalSpy firstBlocks(first, &SensorInterface::profileImageReady);
    QSignalSpy secondBlocks(second, &SensorInterface::profileImageReady);
    ZQSensor* record = second->getSensor();
    int result = 0;
    std::thread worker([&] { result = deliverPil(record); });
    worker.join();
    QCOMPARE(result, 0);
    QCOMPARE(firstBlocks.count(), 0);
    QCOMPARE(secondBlocks.count(), 1);
    // Removed: the record no longer finds an object, and its slot is the next one's.
    QCOMPARE(mApi->disconnectSensor(second), 0);
    QCOMPARE(deliverPil(record), -1);
    SensorInterface* third = connectStubbed("127.0.0.4");
    QVERIFY(third != nullptr);
    QCOMPARE(third->getSensor()->index, 1);
  }

  // A sensor removed while a callback runs in its handler is destroyed only after the handler
  // returned; the removal is announced before.
  void removalWaitsForTheRunningCallback() {
    SensorInterface* sensor = connectStubbed("127.0.0.2");
    QVERIFY(sensor != nullptr);
    ZQSensor* record = sensor->getSensor();
    std::atomic<bool> entered{false};
    std::atomic<bool> announced{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedInHandler{false};
    connect(sensor, &QObject::destroyed, [&destroyed] { destroyed = true; });
    QObject receiver;
    connect(mApi.get(), &KorvaneApiInterface::sensorAboutToBeRemoved, &receiver,
            [&announced, sensor](SensorInterface* aSensor) {
              if (aSensor == sensor) announced = true;
            });
    connect(
        sensor, &SensorInterface::profileImageReady, sensor,
        [&](int) {
          entered = true;
          (void)waitFor([&] { return announced.load(); }, std::chrono::seconds(30));
          // The remover must not get past its wait while this handler runs: a destruction
          // within this bound is the fault.
          destroyedInHandler = waitFor([&] { return destroyed.load(); }, std::chrono::seconds(1));
        },
        Qt::DirectConnection);
    std::thread worker([&] { (void)deliverPil(record); });
    QVERIFY(waitFor([&] { return entered.load(); }, std::chrono::seconds(30)));
    QCOMPARE(mApi->disconnectSensor(sensor), 0);
    worker.join();
    QVERIFY(announced);
    QVERIFY(destroyed);
    QVERIFY(!destroyedInHandler);
    QVERIFY(mApi->getSensorObject() == nullptr);
  }
};

QTEST_GUILESS_MAIN(KorvaneApiInterfaceCallbacksTest)
#include "zq_korvane_api_interface_callbacks_test.moc"
