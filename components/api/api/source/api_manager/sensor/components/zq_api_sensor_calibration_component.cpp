#include "api_manager/sensor/components/zq_api_sensor_calibration_component.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_product_model_parameters.h"
#include "zq/base/io/zq_file_manager.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"
#include "zq/gev/client/file_stream/zq_gev_file_stream_listener.h"
#include "zq/gev/client/zq_gev_device_client.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {

constexpr float sFloatEpsilon = 1.1920929e-7f;
constexpr char sLookUpTableFileName[] = "LUT";
// The least packet delay of the file stream, also where the device tells no tick frequency or
// packet size.
constexpr long long sFileStreamPacketDelay = 110;

float limitToFloat(double value) {
  const double top = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -top, top));
}

}  // namespace

// Collects one file of the stream into the caller's bytes; a file that does not arrive whole
// leaves them empty. The receiver calls it one call at a time; the caller reads the bytes only
// after the listener is off the channel. abandon (any thread) ends the wait without the file.
class CApiSensorCalibrationComponent::CFileStreamListener : public AGevFileStreamListener {
 public:
  explicit CFileStreamListener(std::vector<uint8_t>& data) : mData(data) { mData.clear(); }

  // True once the file ended (or the wait was abandoned); false when nothing of it came for a
  // whole time-out: the limit counts from the last progress, so that a slow link or a slow host
  // gets a large file whole while a transfer that stalls still ends.
  bool wait(const CTimespan& timeout) {
    if (timeout.isZero()) return mEnded.wait(timeout);  // no limit
    const CTimespan slice = std::min(timeout, CTimespan::fromMilliseconds(100));
    const std::chrono::nanoseconds limit(timeout.getTotalNanoseconds());
    uint64_t seen = mProgress.load(std::memory_order_acquire);
    auto last = std::chrono::steady_clock::now();
    while (!mEnded.wait(slice)) {
      const uint64_t progress = mProgress.load(std::memory_order_acquire);
      const auto now = std::chrono::steady_clock::now();
      if (progress != seen) {
        seen = progress;
        last = now;
      } else if (now - last >= limit) {
        return false;
      }
    }
    return true;
  }
  void abandon() { mEnded.fire(); }

 protected:
  void onFileBegin(const char* fileName, unsigned int fileSize) override {
    if (fileName == nullptr || fileSize == 0 || mHasEnded) return;
    mData.assign(fileSize, 0);
    mReceived = 0;
    mSpoiled = false;
    mProgress.fetch_add(1, std::memory_order_release);
  }
  void onData(const unsigned char* bytes, unsigned int length) override {
    if (mData.empty() || mSpoiled) return;
    if (size_t{mReceived} + length > mData.size()) {
      mSpoiled = true;
      return;
    }
    std::copy(bytes, bytes + length, mData.begin() + mReceived);
    mReceived += length;
    mProgress.fetch_add(1, std::memory_order_release);
  }
  void onFileEnd(bool ok) override {
    if (mHasEnded) return;
    if (!ok || mSpoiled || mReceived != mData.size()) {
      mData.clear();
      mData.shrink_to_fit();
    }
    mHasEnded = true;
    mEnded.fire();
  }

 private:
  std::vector<uint8_t>& mData;
  size_t mReceived = 0;
  bool mSpoiled = false;
  bool mHasEnded = false;
  // Leader and data packets taken: the waiting thread's measure of progress.
  std::atomic<uint64_t> mProgress{0};
  CEvent mEnded;
};

std::atomic<int64_t> CApiSensorCalibrationComponent::sDownloadTimeoutMs{
    CApiSensorCalibrationComponent::sDefaultDownloadTimeoutMs};

CApiSensorCalibrationComponent::CApiSensorCalibrationComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(
          sensor, {&mFileAccessControlWriteLock, &mFileStreamStart, &mPacketDelay, &mPacketSize,
                   &mTickFrequency, &mFileStreamSelector}),
      mTable(std::make_shared<CApiSensorLookUpTable>()) {}

void CApiSensorCalibrationComponent::onConnected() {
  {
    std::lock_guard<std::mutex> lock(mWaitMutex);
    mDisconnecting = false;
  }
  CApiSensorComponentBase::onConnected();
  // The device keeps both across a lost connection: an open file keeps every other one shut (the
  // product-model parameters are read next), a paced stream slows every acquisition. Opening the
  // file again closes it first.
  if (mFileLeftOpen) {
    const std::unique_ptr<CGenICamClientFileAccessControl::CGenICamClientStream> file =
        mSensor.getDeviceClient().getCameraDescription().getFileAccessControl().openFile(
            sLookUpTableFileName, EGenICamClientFileOpenMode::Read);
    mFileLeftOpen = !file || ZQ_FAILED(file->closeFile());
  }
  if (mPacingLeft && !failed(mPacketDelay.setValue(0))) mPacingLeft = false;
}

void CApiSensorCalibrationComponent::signalDisconnection() {
  std::lock_guard<std::mutex> lock(mWaitMutex);
  mDisconnecting = true;
  if (mWaiting != nullptr) mWaiting->abandon();
}

bool CApiSensorCalibrationComponent::isWaitingForFile() {
  std::lock_guard<std::mutex> lock(mWaitMutex);
  return mWaiting != nullptr;
}

bool CApiSensorCalibrationComponent::beginWaiting(CFileStreamListener& listener) {
  std::lock_guard<std::mutex> lock(mWaitMutex);
  if (mDisconnecting) return false;
  mWaiting = &listener;
  return true;
}

bool CApiSensorCalibrationComponent::endWaiting() {
  std::lock_guard<std::mutex> lock(mWaitMutex);
  mWaiting = nullptr;
  return !mDisconnecting;
}

CTimespan CApiSensorCalibrationComponent::getDownloadTimeout() {
  return CTimespan::fromMilliseconds(sDownloadTimeoutMs.load(std::memory_order_relaxed));
}

void CApiSensorCalibrationComponent::setDownloadTimeout(std::chrono::milliseconds timeout) {
  // A zero span would wait without limit.
  sDownloadTimeoutMs.store(std::max<int64_t>(timeout.count(), 1), std::memory_order_relaxed);
}

TStatus CApiSensorCalibrationComponent::checkFileAccessControlWriteLock() const {
  bool locked = false;
  if (failed(mFileAccessControlWriteLock.getValue(locked))) return StatusUnknownError;
  return locked ? StatusAccessDenied : StatusOk;
}

EApiErrorCode CApiSensorCalibrationComponent::isCalibrationDataAvailableOnSensor(
    bool& present) const {
  present = false;
  CMutexGuard<CRecursiveMutex> guard(mSensor.getSensorMutex());
  if (checkFileAccessControlWriteLock() < 0) return ApiErrorCode_NotSuccessful;
  const CGenICamClientFileAccessControl& files =
      mSensor.getDeviceClient().getCameraDescription().getFileAccessControl();
  const std::unique_ptr<CGenICamClientFileAccessControl::CGenICamClientStream> stream =
      files.openFile(sLookUpTableFileName, EGenICamClientFileOpenMode::Read);
  if (!stream) return ApiErrorCode_Success;
  unsigned long long length = 0;
  if (ZQ_FAILED(stream->getLength(length))) return ApiErrorCode_NotSuccessful;
  present = length != 0;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::loadCalibrationDataFromSensor() {
  std::vector<uint8_t> data;
  if (ZQ_FAILED(fastDownloadFile(sLookUpTableFileName, 0, getDownloadTimeout(), data)) ||
      ZQ_FAILED(readCalibrationData(std::move(data)))) {
    return ApiErrorCode_NotSuccessful;
  }
  return ApiErrorCode_Success;
}

TStatus CApiSensorCalibrationComponent::fastDownloadFile(std::string_view name,
                                                         unsigned streamChannel,
                                                         const CTimespan& timeout,
                                                         std::vector<uint8_t>& data) {
  // Held throughout: a reconnection frees the node map and the channel only after it got it.
  CMutexGuard<CRecursiveMutex> guard(mSensor.getSensorMutex());
  data.clear();
  if (!isConnected()) return StatusUnknownError;
  TStatus result = checkFileAccessControlWriteLock();
  if (result < 0) return result;
  CGevDeviceClient& client = mSensor.getDeviceClient();
  CGEVStreamChannelBase* channel = client.getStreamChannel(streamChannel);
  if (channel == nullptr || client.getTransmitterStreamChannel(streamChannel) == nullptr) {
    return StatusInvalidArgument;
  }
  if (!mFileStreamSelector.isBound()) return StatusUnknownError;
  IGenICamEnumEntry* const* entries = nullptr;
  unsigned count = 0;
  if (failed(mFileStreamSelector.getEntries(entries, count)) || count == 0) {
    return StatusInvalidArgument;
  }
  const IGenICamEnumEntry* entry = nullptr;
  for (unsigned i = 0; i < count && entry == nullptr; ++i) {
    long long value = -1;
    if (entries[i] != nullptr && !failed(entries[i]->getValue(value)) &&
        value == static_cast<long long>(streamChannel)) {
      entry = entries[i];
    }
  }
  if (entry == nullptr) return StatusInvalidArgument;
  if (failed(mFileStreamSelector.setStringValue(entry->getSymbolic()))) return StatusUnknownError;

  const std::unique_ptr<CGenICamClientFileAccessControl::CGenICamClientStream> file =
      client.getCameraDescription().getFileAccessControl().openFile(
          std::string(name), EGenICamClientFileOpenMode::Read);
  if (!file) return StatusInvalidArgument;
  unsigned long long length = 0;
  result = file->getLength(length);
  if (ZQ_FAILED(result)) return result;
  // The device announces the size again in the stream: only the file's own length, within
  // what a table may hold, is taken (as written, any announced size up to 4 GiB was allocated).
  if (length == 0 || length > CApiSensorLookUpTable::sMaxFileSize) return StatusUnknownError;

  const bool paced = !failed(mPacketDelay.setValue(getFileStreamPacketDelay()));
  CFileStreamListener listener(data);
  listener.setExpectedFileSize(static_cast<uint32_t>(length));
  listener.setMaxFileSize(static_cast<uint32_t>(CApiSensorLookUpTable::sMaxFileSize));
  result = client.setStreamListener(streamChannel, &listener);
  if (result >= 0) {
    client.setIsLeaderAndTrailerExpected(streamChannel, true, true);
    channel->onAcquisitionArmed();
    channel->onAcquisitionStarted();
    const EGenICamStatus started = mFileStreamStart.execute();
    const EGenICamStatus done = failed(started) ? started : mFileStreamStart.waitUntilDone();
    if (failed(started) || (failed(done) && done != EGenICamStatus::Busy)) {
      result = sStatusCommandFailed;
    } else if (failed(done) || !beginWaiting(listener)) {
      result = StatusUnknownError;
    } else {
      const bool ended = listener.wait(timeout);
      // A loss ends the wait too: the connection thread waits for the sensor mutex meanwhile.
      if (!endWaiting() || !ended) result = StatusUnknownError;
    }
    channel->onAcquisitionAborted();
    (void)client.setStreamListener(streamChannel, nullptr);  // the index was just accepted
  }
  mFileLeftOpen = ZQ_FAILED(file->closeFile());
  if (paced) mPacingLeft = failed(mPacketDelay.setValue(0));
  if (result >= 0 && data.empty()) result = StatusUnknownError;
  if (result < 0) data.clear();
  return result;
}

long long CApiSensorCalibrationComponent::getFileStreamPacketDelay() const {
  // Sent at the link's rate a large file overruns a receiver that is slow for a while: the lost
  // packets' resends come as fast and are lost again. A device spaces its packets by the delay.
  long long frequency = 0, size = 0, most = 0;
  if (failed(mTickFrequency.getValue(frequency)) || failed(mPacketSize.getValue(size)) ||
      frequency <= 0 || size <= 0) {
    return sFileStreamPacketDelay;
  }
  const double ticks = std::ceil(double(frequency) * double(size & 0xFFFF) * 8.0 /
                                 double(sFileStreamRateBitsPerSecond));
  long long delay = ticks < 1e15 ? static_cast<long long>(ticks) : sFileStreamPacketDelay;
  if (!failed(mPacketDelay.getMax(most)) && most > 0) delay = std::min(delay, most);
  return std::max(delay, sFileStreamPacketDelay);
}

std::shared_ptr<CApiSensorLookUpTable> CApiSensorCalibrationComponent::getTable() const {
  std::lock_guard<std::mutex> lock(mTableMutex);
  return mTable;
}

EApiErrorCode CApiSensorCalibrationComponent::loadCalibrationDataFromFile(const char* path) {
  AFileManager* files =
      CPlatform::sInstance != nullptr ? CPlatform::sInstance->getFileManager() : nullptr;
  AFileStream* opened = nullptr;
  // The host names the file: only a regular file, bounded before anything is read.
  const TStatus status =
      files != nullptr && path != nullptr
          ? files->openRegularFile(path, CApiSensorLookUpTable::sMaxFileSize, opened)
          : StatusUnknownError;
  const std::unique_ptr<AFileStream> stream(opened);
  if (status == StatusTooLong) return ApiErrorCode_NotSuccessful;
  if (ZQ_FAILED(status) || opened == nullptr) return ApiErrorCode_InvalidPath;
  unsigned long long length = 0;
  if (ZQ_FAILED(stream->getLength(length)) || length > CApiSensorLookUpTable::sMaxFileSize) {
    return ApiErrorCode_NotSuccessful;
  }
  std::vector<uint8_t> data(static_cast<size_t>(length), 0);
  if (length != 0 && ZQ_FAILED(stream->tryReadBytes(data.data(), static_cast<unsigned>(length)))) {
    return ApiErrorCode_NotSuccessful;
  }
  return ZQ_FAILED(readCalibrationData(std::move(data))) ? ApiErrorCode_NotSuccessful
                                                         : ApiErrorCode_Success;
}

TStatus CApiSensorCalibrationComponent::readCalibrationData(std::vector<uint8_t> data) {
  if (data.empty()) return StatusInvalidArgument;
  const CProductModelParameters* model = mSensor.getProductModelParameters();
  if (model == nullptr) return StatusUnknownError;
  double range = 0.0;
  if (ZQ_FAILED(model->getMeasurementRange(range))) return StatusUnknownError;
  auto table =
      std::make_shared<CApiSensorLookUpTable>(data.data(), data.size(), static_cast<float>(range));
  std::lock_guard<std::mutex> lock(mTableMutex);
  mTable = std::move(table);
  return StatusOk;
}

EApiErrorCode CApiSensorCalibrationComponent::isCalibrationDataXEnhancementAvailable(
    bool& available) const {
  available = false;
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (!table->isValid()) return ApiErrorCode_CalibrationNotLoaded;
  available = table->isXDataAvailable();
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::setCalibrationDataXEnhancement(bool on) {
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (on) {
    if (!table->isValid()) return ApiErrorCode_CalibrationNotLoaded;
    if (!table->isXDataAvailable()) return ApiErrorCode_CalibrationNoXEnhancement;
  }
  table->setXEnhancementEnabled(on);
  mSensor.getParameterSet().mAcquisition.mXEnhancement = on ? EApiOnOff::On : EApiOnOff::Off;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::getCalibrationDataXEnhancement(bool& on) const {
  on = mSensor.getParameterSet().mAcquisition.mXEnhancement == EApiOnOff::On;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::getSensorOrigin(int& x, int& y) const {
  x = y = 0;
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (!table->isValid()) return ApiErrorCode_NotSuccessful;
  int width = 0, height = 0;
  const EApiErrorCode result = mSensor.getSensorMaxDimensions(width, height);
  if (result < 0) return result;
  const unsigned column = table->getMidViewColumn();
  const unsigned row = table->getMidViewRow();
  if (column == 0 || row == 0 || column >= static_cast<unsigned>(width) ||
      row >= static_cast<unsigned>(height)) {
    return ApiErrorCode_ValueOutOfRange;
  }
  x = static_cast<int>(column);
  y = static_cast<int>(row);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::getMeasurementRange(int& first, int& last) const {
  first = last = 0;
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (!table->isValid()) return ApiErrorCode_NotSuccessful;
  first = static_cast<int>(table->getFirstMeasurementRow());
  last = static_cast<int>(table->getLastMeasurementRow());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::getZmapDimensions(int x, int width,
                                                                float lateralResolution,
                                                                float verticalResolution,
                                                                unsigned& zmapWidth, float& zRange,
                                                                float& xMin, float& xMax) const {
  zmapWidth = 0;
  zRange = xMin = xMax = 0.0f;
  if (width == 0) return ApiErrorCode_WidthZero;
  if (!(lateralResolution > sFloatEpsilon)) return ApiErrorCode_ZMapLateralResolutionOutOfRange;
  if (!(verticalResolution > sFloatEpsilon)) return ApiErrorCode_ZMapVerticalResolutionOutOfRange;
  int maxWidth = 0, maxHeight = 0;
  EApiErrorCode result = mSensor.getSensorMaxDimensions(maxWidth, maxHeight);
  if (result < 0) return result;
  // Negative columns and widths are refused here too (as written they reached the table).
  if (x < 0 || x >= maxWidth) return ApiErrorCode_CenterXOutOfRange;
  if (width < 0 || int64_t{x} + width - 1 >= maxWidth) return ApiErrorCode_RoiWidthInvalid;
  if (maxHeight <= 0) return ApiErrorCode_NotSuccessful;
  int r1 = 0, r2 = 0;
  result = mSensor.getMeasurementRange(r1, r2);
  if (result < 0) return result;
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (r1 < 0 || r2 < 0 || std::max(r1, r2) >= maxHeight || !table->isValid()) {
    return ApiErrorCode_NotSuccessful;
  }
  const int rmin = std::min(r1, r2), rmax = std::max(r1, r2);
  const int c0 = x, c1 = x + width - 1;
  ZQ_3DPOINT p00, p01, p10, p11;
  if (!table->at(c0, rmin, p00) || !table->at(c0, rmax, p01) || !table->at(c1, rmin, p10) ||
      !table->at(c1, rmax, p11)) {
    return ApiErrorCode_NotSuccessful;
  }
  // Straight lines through the two rows of each edge column, taken to rows 0 and H - rmax
  // from the point at rmin (so kept: stored maps depend on this extent).
  const double d0 = double{p01.y} - p00.y;
  const double d1 = double{p11.y} - p10.y;
  const double k = rmax > rmin ? 1.0 / (rmax - rmin) : 0.0;
  const double e[4] = {p00.y - k * rmin * d0, p00.y + k * (maxHeight - rmax) * d0,
                       p10.y - k * rmin * d1, p10.y + k * (maxHeight - rmax) * d1};
  const float lo = limitToFloat(*std::min_element(e, e + 4));
  const float hi = limitToFloat(*std::max_element(e, e + 4));
  const double margin = static_cast<double>(maxWidth) * 0.05 * (double{hi} - lo) / width;
  xMin = limitToFloat(lo - margin);
  xMax = limitToFloat(hi + margin);
  const double columns = std::ceil((double{xMax} - xMin) / lateralResolution);
  if (!(columns >= 0.0) || columns > std::numeric_limits<uint32_t>::max()) {
    xMin = xMax = 0.0f;
    return ApiErrorCode_NotSuccessful;
  }
  zmapWidth = static_cast<unsigned>(columns);
  zRange = verticalResolution * 32766.0f;
  return ApiErrorCode_Success;
}

}  // namespace zq
