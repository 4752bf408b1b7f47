// The library's callbacks: each finds the sensor object of its record and runs the object's
// handler on the library's worker thread, with the object marked in use instead of locked.

#include <chrono>

#include "zq/models/zq_korvane_api_interface.h"

namespace {

// The steady clock does not jump when the system time is changed, so the intervals measured for
// the throttle stay right.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Raises the entry's count, which keeps removeSensor from destroying the object. Each non-null
// result must be paired with one leaveCallback, or the removal waits forever. Null means no
// record, an unlisted or leaving sensor, or a throttled message; the count is then unchanged.
SensorInterface* KorvaneApiInterface::enterCallback(ZQSensor* aSensor, bool aStatusMessage) {
  if (aSensor == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  for (SSensorEntry& entry : mSensors) {
    if (entry.mRecord != aSensor || entry.mLeaving) continue;
    // Each entry has its own throttle, so many messages from one sensor do not silence another.
    // Calls that are no status messages skip pass() and do not use it up.
    if (aStatusMessage && !entry.mMessageThrottle.pass(nowMs())) return nullptr;
    ++entry.mCallbacksRunning;
    return entry.mObject.get();
  }
  return nullptr;
}

void KorvaneApiInterface::leaveCallback(SensorInterface* aObject) {
  bool removerWaits = false;
  {
    std::lock_guard<std::mutex> lock(sSensorsMutex);
    for (SSensorEntry& entry : mSensors) {
      if (entry.mObject.get() == aObject) {
        // The count falls in any case, as the decrement comes before the test of mLeaving. With
        // two callbacks running on a leaving entry, the first goes from 2 to 1 and stays silent;
        // the second reaches 0 and wakes the remover.
        removerWaits = --entry.mCallbacksRunning == 0 && entry.mLeaving;
        break;
      }
    }
  }
  // All waiters are woken because the condition is shared by all entries; each checks its own
  // count again.
  if (removerWaits) sCallbacksDone.notify_all();
}

template <typename THandler>
int KorvaneApiInterface::route(ZQSensor* aSensor, THandler&& aHandler) {
  // The lock is already released when the handler runs, so a slow handler holds up neither the
  // list nor the callbacks of other sensors.
  SensorInterface* object = enterCallback(aSensor);
  if (object == nullptr) return -1;
  aHandler(object);
  leaveCallback(object);
  return 0;
}

// Does not raise the count, unlike enterCallback, so the result is not protected against a removal
// that follows.
SensorInterface* KorvaneApiInterface::getSensorObject(ZQSensor* aSensor) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  for (const SSensorEntry& entry : mSensors) {
    if (entry.mRecord == aSensor && !entry.mLeaving) return entry.mObject.get();
  }
  return nullptr;
}

int KorvaneApiInterface::onMessageCallback(ZQSensor* aSensor, MessageType aType,
                                           SubMessageType aSubType, int, char* aText) {
  // A loss and a return pass the throttle: a burst of data-loss warnings must not hide them.
  const bool state = aType == MessageType_ConnectionState &&
                     (aSubType == SubMessageType_0 || aSubType == SubMessageType_1);
  // State changes pass false and so skip the throttle; other messages may be held back and then
  // end in the -1 below.
  SensorInterface* object = enterCallback(aSensor, !state);
  if (object == nullptr) return -1;
  // Reaches the terminal queued: the object's terminalPrint goes to the GUI thread.
  object->onTerminalPrint(statusMessageText(aText));
  // Runs after the text has been passed on; subtype 1 is reported as true and subtype 0 as false.
  if (state) object->onConnectionState(aSubType == SubMessageType_1);
  leaveCallback(object);
  return 0;
}

int KorvaneApiInterface::onLiveImageCallback(ZQSensor* aSensor, ImageDataType aType, int aA, int aB,
                                             int aC, unsigned char* aPixels) {
  // The library passes height before width; the handler takes width first.
  return route(aSensor, [&](SensorInterface* aObject) {
    // aC goes before aB: a call with aB 480 and aC 640 reaches the handler as 640, 480.
    aObject->onLiveImageReady(aSensor, aType, aA, aC, aB, aPixels);
  });
}

int KorvaneApiInterface::onPILCallback(ZQSensor* aSensor, ImageDataType aType, int aA, int aB,
                                       int aC, unsigned short* aProfile, unsigned short* aIntensity,
                                       unsigned short* aThickness, int aD, void* aMetaData) {
  // Capturing by reference works because route runs the lambda before it returns. If the handler
  // were queued instead, the references to these parameters would dangle.
  return route(aSensor, [&](SensorInterface* aObject) {
    aObject->onPILReady(aSensor, aType, aA, aB, aC, aProfile, aIntensity, aThickness, aD,
                        aMetaData);
  });
}

int KorvaneApiInterface::onZILCallback(ZQSensor* aSensor, ImageDataType aType, int aA, int aB,
                                       float aC, float aD, unsigned short* aHeight,
                                       unsigned short* aIntensity, unsigned short* aThickness,
                                       float aE, int aF, void* aMetaData) {
  // The buffers are passed on as bare pointers without a copy made here, in the order in which
  // they came.
  return route(aSensor, [&](SensorInterface* aObject) {
    aObject->onZILReady(aSensor, aType, aA, aB, aC, aD, aHeight, aIntensity, aThickness, aE, aF,
                        aMetaData);
  });
}

int KorvaneApiInterface::onPointCloudCallback(ZQSensor* aSensor, ImageDataType aType,
                                              unsigned int aA, unsigned int aB, ZQ_3DPOINT* aPoints,
                                              unsigned short* aIntensity,
                                              unsigned short* aThickness, unsigned int* aC,
                                              unsigned int* aD, unsigned int aE, void* aMetaData) {
  // Returns -1 without touching the points when the sensor is not listed or is being removed.
  return route(aSensor, [&](SensorInterface* aObject) {
    aObject->onPointCloudReady(aSensor, aType, aA, aB, aPoints, aIntensity, aThickness, aC, aD, aE,
                               aMetaData);
  });
}
