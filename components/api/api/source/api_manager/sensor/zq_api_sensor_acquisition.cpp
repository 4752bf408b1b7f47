// Starting and stopping an acquisition: the sensor's side of the device, the graph and the
// stream in their order, and the way back when a step fails.
#include <algorithm>
#include <climits>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_api_sensor_data_processing.h"

namespace zq {

namespace {

// The steps' records name the operation the host called, as its frame's record does.
void logStepFailure(CLogger* logger, const char* operation, const char* text, EApiErrorCode code) {
  CLogStream stream = CLogger::openStream(logger, ELogLevel::Error, __FILE__, operation,
                                          static_cast<unsigned short>(__LINE__));
  stream << text << static_cast<int32_t>(code);
  stream.endStream();
}

}  // namespace

EApiErrorCode CApiSensor::readPayloadSize(uint32_t& bytes) const {
  bytes = 0;
  long long value = 0;
  if (isGenICamFailure(mPayloadSize.getValue(value)) || value < 0 || value > UINT32_MAX) {
    return ApiErrorCode_NotSuccessful;
  }
  bytes = static_cast<uint32_t>(value);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::limitExpectedBlock() {
  uint32_t payload = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  bool candidates = false;
  EApiErrorCode result = readPayloadSize(payload);
  if (result >= 0) result = mRoi.getSensorMaxDimensions(maxWidth, maxHeight);
  if (result >= 0) result = isPCOGModeEnabled(candidates);
  if (result < 0) return result;
  // No block of the sensor's holds more than a candidate record for each of its pixels.
  const uint64_t largest =
      uint64_t(std::max(maxWidth, 0)) * uint64_t(std::max(maxHeight, 0)) * sMaxBlockBytesPerPixel;
  if (payload == 0 || payload > largest) {
    ZQ_LOG_ERROR(mLogger) << "PayloadSize refused: " << payload << " bytes, at most " << largest;
    return ApiErrorCode_NotSuccessful;
  }
  // A profile block holds its layout, however much more the device announces.
  uint32_t limit = 0;
  SPILPacketInfo layout;
  if (mPreparedImageAcquisitionType.load() != ImageAquisitionType_LiveImage && !candidates &&
      mAcquisition.getPILPacketInfo(layout) >= 0) {
    const uint64_t end = layout.getEnd();
    if (end != 0 && end < payload) limit = static_cast<uint32_t>(end);
  }
  mDeviceClient.setPayloadSizeLimit(0, limit);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::startAcquisitionSteps() {
  if (mAcquiring) return ApiErrorCode_NotSuccessful;
  EApiErrorCode result = prepareAcquisition();
  if (result < 0) {
    logStepFailure(mLogger, "startAcquisition", "prepareAcquisition failed, status code: ", result);
    return result;
  }
  result = limitExpectedBlock();
  if (result < 0) return result;
  const char* failure = nullptr;
  result = mAcquisition.armAcquisition();
  if (result < 0) {
    failure = "AcquisitionComponent.armAcquisition failed, status code: ";
  } else if ((result = mDataProcessing->startAcquisition()) < 0) {
    failure = "DataProcessing.startAcquisition failed, status code: ";
  } else if ((result = mAcquisition.startAcquisition()) < 0) {
    failure = "AcquisitionComponent.startAcquisition failed, status code: ";
  }
  if (failure != nullptr) {
    logStepFailure(mLogger, "startAcquisition", failure, result);
    // Left armed, the device would refuse the next start: back to where the start began.
    (void)mAcquisition.abortAcquisition();
    (void)mDataProcessing->stopAcquisition();
    return result;
  }
  mAcquiring = true;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::stopAcquisitionSteps() {
  // The abort and the graph's stop run whatever the state: a start that failed half-way, or a
  // device that streams on after the host lost track, ends here too.
  EApiErrorCode result = checkConnection();
  const bool idle = result >= 0 && !mAcquiring;
  // A lost device takes no abort: its client is being torn down on the connection thread.
  if (result >= 0) {
    const EApiErrorCode aborted = mAcquisition.abortAcquisition();
    result = idle ? ApiErrorCode_NotSuccessful : aborted;
  }
  // A graph that did not stop (a node's task starved past the state-change limit) fails the
  // stop; the receiver has let go of its source all the same, and the next start stops it again.
  const EApiErrorCode graph =
      mDataProcessing->stopAcquisition(result != ApiErrorCode_SensorNotConnected);
  if (graph < 0) {
    logStepFailure(mLogger, "stopAcquisition",
                   "DataProcessing.stopAcquisition failed, status code: ", graph);
    if (result >= 0) result = graph;
  }
  mAcquiring = false;
  return result;
}

}  // namespace zq
