#pragma once
// Holds a sensor's calibration table, loads it from a file or the sensor (a file stream over the
// GVSP channel), switches its X enhancement and derives the sensor origin, the measurement range
// and the Z-map geometry from it. Threading: loads and queries run under the owning sensor's
// mutex; the table is shared, so that a conversion holding it is never left with a table a
// concurrent load freed. A download takes the sensor mutex itself: the connection thread frees
// the node map and the stream channels only after its disconnection handling took that mutex,
// and signalDisconnection (before it does) ends a download's wait at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "zq/base/time/zq_timespan.h"
#include "zq/base/zq_status.h"
#include "zq/genicam/zq_genicam_client_node_ref.h"

namespace zq {

class CApiSensorCalibrationComponent : public CApiSensorComponentBase {
 public:
  // "FileStreamStart" could not be executed or asked whether it is done.
  static constexpr TStatus sStatusCommandFailed = -4113;
  static constexpr int64_t sDefaultDownloadTimeoutMs = 10000;
  // The file stream's pace: what a host's receive path takes whole while it is slow or loaded
  // (a sanitizer, an instruction emulator, wine's small socket buffer), some 2 s for 25 MB.
  static constexpr long long sFileStreamRateBitsPerSecond = 100000000;

  explicit CApiSensorCalibrationComponent(CApiSensor& sensor);

  // Also closes the file and unpaces the stream where a download lost its connection first.
  void onConnected() override;
  // Fails a running download and any that starts before the next connection. From the
  // connection thread, before the disconnection handling takes the sensor mutex.
  void signalDisconnection();

  // The present table (never null; an empty one before the first load). Any thread.
  std::shared_ptr<CApiSensorLookUpTable> getTable() const;

  // How long a download waits for the file's first packet, and then for each next one (10 s):
  // a large file on a slow link or a slow host takes as long as it keeps coming. Tests shorten
  // it. Any thread.
  static CTimespan getDownloadTimeout();
  static void setDownloadTimeout(std::chrono::milliseconds timeout);

  // 0 (present tells whether the device has a non-empty "LUT"), ApiErrorCode_NotSuccessful.
  EApiErrorCode isCalibrationDataAvailableOnSensor(bool& present) const;
  // Downloads "LUT" over stream channel 0 and installs it: 0, ApiErrorCode_NotSuccessful.
  EApiErrorCode loadCalibrationDataFromSensor();
  // The named device file over the file stream of a channel into data: 0, StatusUnknownError
  // (not connected, refused, incomplete, time-out, connection lost), StatusInvalidArgument (no such
  // channel, selector entry or file), StatusAccessDenied (file access locked),
  // sStatusCommandFailed, or the length's error. The device's announced size must equal the file's
  // length and stay within sMaxFileSize.
  TStatus fastDownloadFile(std::string_view name, unsigned streamChannel, const CTimespan& timeout,
                           std::vector<uint8_t>& data);
  // Whether a download has started the stream and waits for the file. Any thread.
  bool isWaitingForFile();
  // 0, StatusUnknownError (the lock cannot be read), StatusAccessDenied (locked by another host).
  TStatus checkFileAccessControlWriteLock() const;

  // 0, ApiErrorCode_InvalidPath, ApiErrorCode_NotSuccessful.
  EApiErrorCode loadCalibrationDataFromFile(const char* path);
  // Installs a table built from the bytes: 0 (also for bytes that form no valid table),
  // StatusInvalidArgument for no bytes, StatusUnknownError without product model.
  TStatus readCalibrationData(std::vector<uint8_t> data);

  EApiErrorCode isCalibrationDataXEnhancementAvailable(bool& available) const;
  EApiErrorCode setCalibrationDataXEnhancement(bool on);
  EApiErrorCode getCalibrationDataXEnhancement(bool& on) const;
  EApiErrorCode getSensorOrigin(int& x, int& y) const;
  EApiErrorCode getMeasurementRange(int& first, int& last) const;
  EApiErrorCode getZmapDimensions(int x, int width, float lateralResolution,
                                  float verticalResolution, unsigned& zmapWidth, float& zRange,
                                  float& xMin, float& xMax) const;

 private:
  class CFileStreamListener;

  CGenICamClientBooleanRef mFileAccessControlWriteLock{"FileAccessControlWriteLock"};
  CGenICamClientCommandRef mFileStreamStart{"FileStreamStart"};
  CGenICamClientIntegerRef mPacketDelay{"GevSCPD"};
  CGenICamClientIntegerRef mPacketSize{"GevSCPSPacketSize"};
  CGenICamClientIntegerRef mTickFrequency{"GevTimestampTickFrequency"};
  CGenICamClientRawEnumerationRef mFileStreamSelector{"FileStreamSelector"};
  static std::atomic<int64_t> sDownloadTimeoutMs;

  // The packet delay (ticks) that holds the file stream to sFileStreamRateBitsPerSecond.
  long long getFileStreamPacketDelay() const;
  // Registers the waiting download's listener; false once the connection is going.
  bool beginWaiting(CFileStreamListener& listener);
  // False when the connection went while the listener was registered.
  bool endWaiting();

  // What a download could not undo; under the sensor mutex.
  bool mFileLeftOpen = false;
  bool mPacingLeft = false;
  std::mutex mWaitMutex;
  CFileStreamListener* mWaiting = nullptr;  // guarded by mWaitMutex
  bool mDisconnecting = false;              // guarded by mWaitMutex

  mutable std::mutex mTableMutex;
  std::shared_ptr<CApiSensorLookUpTable> mTable;  // guarded by mTableMutex
};

}  // namespace zq
