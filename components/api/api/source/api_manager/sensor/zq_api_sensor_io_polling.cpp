// IO polling and the sensor's device events (see the sensor header for who calls what).
#include <iomanip>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_api_sensor_io_polling_task.h"
#include "api_manager/sensor/zq_api_sensor_temperature_task.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

const CTimespan CApiSensor::sIOPollInterval(0, 200000000);

void CApiSensor::initializeIOPolling() {
  mLastIOValue.store(0);
  mIOReadFailing.store(false);
  mIOPollingTask = std::make_unique<CApiSensorIOPollingTask>(
      getName() + "_io_poll",
      [this](const std::function<void()>& done) { pollIOStatesAsync([done](bool) { done(); }); },
      sIOPollInterval);
  mIOPollingTask->fire();
}

void CApiSensor::deinitializeIOPolling() {
  mIOPollingTask.reset();
  mLastIOValue.store(0);
}

void CApiSensor::pollIOStatesAsync(const std::function<void(bool)>& completion) {
  mUserInputValueAll.getValueAsync([this, completion](EGenICamStatus status, long long input) {
    if (isGenICamFailure(status)) {
      onPollIOStatesAsyncCompleted(status, input, 0, completion);
      return;
    }
    mUserOutputValueAll.getValueAsync(
        [this, completion, input](EGenICamStatus outputStatus, long long output) {
          onPollIOStatesAsyncCompleted(outputStatus, input, output, completion);
        });
  });
}

void CApiSensor::onPollIOStatesAsyncCompleted(EGenICamStatus status, long long input,
                                              long long output,
                                              const std::function<void(bool)>& completion) {
  bool success = !isGenICamFailure(status);
  // Nothing may leave the device client's completion thread, and the poll task waits for its
  // completion: an evaluation that throws is a failed poll.
  try {
    evaluateIOStates(success, status, input, output);
  } catch (const std::exception& e) {
    success = false;
    logIOEvaluationFailure(e.what());
  } catch (...) {
    success = false;
    logIOEvaluationFailure("an exception of no standard type");
  }
  if (completion) completion(success);
}

void CApiSensor::evaluateIOStates(bool read, EGenICamStatus status, long long input,
                                  long long output) {
  if (!read) {
    // Once per run of failures: a device that stops answering would fill the log.
    if (!mIOReadFailing.exchange(true)) {
      ZQ_LOG_WARNING(mLogger) << "Reading the IO lines failed, status: 0x" << std::hex
                              << static_cast<uint16_t>(status);
    }
    return;
  }
  mIOReadFailing.store(false);
  // An input line that reads 0 is reported as 1.
  const uint32_t inputs = ~static_cast<uint32_t>(input) & 0xFFu;
  const uint32_t outputs = static_cast<uint32_t>(output) & 0xFFu;
  const uint16_t value = static_cast<uint16_t>(inputs << 8 | outputs);
  const uint16_t previous = mLastIOValue.exchange(value);
  if (previous == value) return;
  try {
    reportIOValueChange(value, inputs, outputs);
  } catch (...) {
    // Unreported: the next poll that reads the same lines reports the change.
    mLastIOValue.store(previous);
    throw;
  }
}

void CApiSensor::reportIOValueChange(uint16_t value, uint32_t inputs, uint32_t outputs) {
  notifyUser(MessageType_DigitalIoState, SubMessageType_1, value, "io status changed");
  ZQ_LOG_DEBUG(mLogger) << "IO signals changed, input: 0x" << std::hex << std::setw(2)
                        << std::setfill('0') << inputs << ", output: 0x" << std::setw(2) << outputs;
}

void CApiSensor::logIOEvaluationFailure(const char* what) noexcept {
  try {
    ZQ_LOG_ERROR(mLogger) << "Evaluating the IO lines failed: " << what;
  } catch (...) {
    // The log itself failed (allocation): nothing more can be said.
  }
}

void CApiSensor::onEvent(uint64_t timestamp, uint16_t streamChannel, uint64_t blockId,
                         uint16_t eventId, const uint8_t* data, uint32_t size) {
  if (checkConnection() < 0) return;
  if (eventId == sFrameDropEventId) onFrameDrop(timestamp, streamChannel, blockId, data, size);
  if (eventId == sTemperatureLogEventId && mTemperatureLogging.load(std::memory_order_acquire) &&
      mTemperature.onTemperatureDataLogging(timestamp, data, size) >= 0)
    mTemperatureTask->fire();
}

void CApiSensor::onFrameDrop(uint64_t, uint16_t, uint64_t, const uint8_t* data, uint32_t size) {
  if (data == nullptr || size < 8) return;
  CMemoryStream stream(data, size);
  uint32_t hardware = 0;
  uint32_t software = 0;
  if (stream.readUInt32LittleEndian(hardware) < 0 || stream.readUInt32LittleEndian(software) < 0)
    return;
  // During live images (or with nothing prepared) the sensor's ring buffer is not the host's.
  if (getPreparedImageAcquisitionType() == ImageAquisitionType_LiveImage) return;
  notifyUser(MessageType_Error, SubMessageType_2, 1,
             "3D Sensor Index %u: Error! Memory overflow on Sensor (ring buffer).\nHint: This "
             "could happen when the sensor cannot transmit the data fast enough to Korvane's "
             "API.\nPlease try to check if your network interface is stable, or try to reduce "
             "the scan rate to see if it helps to overcome the error.",
             mIndex);
  ZQ_LOG_WARNING(mLogger) << "Frame drop event occurred! HwFrameDrops: " << hardware
                          << ", SwFrameDrops: " << software;
}

}  // namespace zq
