/*
 * Connecting turns the device's "TemperatureSelector" entries into a list sorted by visibility,
 * from which two lookups are derived: counts per visibility level for the host's index checks, and
 * a map from device id to list position for the event parser. Readings and the logging switch
 * check an index against that list and then move the device's selector, so they depend on the
 * selection made just before. Logged events take another path: a payload is decoded into a
 * numbered batch, and a later delivery call hands the newest batch to the stored callback.
 * Disconnecting empties the list, the map and the counts, so indexes are refused and records
 * dropped.
 */
#include "api_manager/sensor/components/zq_api_sensor_temperature_component.h"

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/gev/client/events/zq_temperature_data_logging_v1.h"

namespace zq {

CApiSensorTemperatureComponent::CApiSensorTemperatureComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(sensor, {&mTemperatureSelector, &mTemperatureValue,
                                       &mTemperatureLoggingEnable, &mTemperatureLoggingInterval,
                                       &mTemperatureLoggingStart, &mTemperatureLoggingStop}) {}

// The base hook runs first here and last in onDisconnected, so the list exists only between the
// two.
void CApiSensorTemperatureComponent::onConnected() {
  CApiSensorComponentBase::onConnected();
  initializeTemperatures();
}

void CApiSensorTemperatureComponent::onDisconnected() {
  deinitializesTemperatures();
  CApiSensorComponentBase::onDisconnected();
}

void CApiSensorTemperatureComponent::deinitializesTemperatures() {
  // The lock keeps the event parser from reading the id map while it is emptied. With the counts
  // at 0 every index is refused until the next connection.
  CMutexGuard<CMutex> guard(mIdMapMutex);
  mSensors.clear();
  mIdMap.clear();
  for (unsigned int& count : mCountPerVisibility) count = 0;
}

void CApiSensorTemperatureComponent::initializeTemperatures() {
  // Clearing comes first, so each early return below leaves an empty list instead of the previous
  // connection's. The call takes mIdMapMutex itself and therefore has to stay ahead of the guard
  // further down.
  deinitializesTemperatures();
  if (!isPresent(mTemperatureSelector)) return;
  IGenICamEnumEntry* const* entries = nullptr;
  unsigned int count = 0;
  if (failed(mTemperatureSelector.getEntries(entries, count)) || entries == nullptr) return;
  std::vector<STemperatureSensorInfo> sensors;
  sensors.reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    IGenICamEnumEntry* entry = entries[i];
    long long value = 0;
    if (entry == nullptr || failed(entry->getValue(value))) continue;
    STemperatureSensorInfo* existing = nullptr;
    // Two entries may carry the same value. They share one list element, because the value is what
    // selects the sensor and what a logged record names.
    for (STemperatureSensorInfo& sensor : sensors) {
      if (sensor.value == value) existing = &sensor;
    }
    IGenICamNode* node = entry->asNode();
    static const std::string sNone;
    const std::string& name = entry->getSymbolic();
    const std::string& displayName = node != nullptr ? node->getDisplayName() : sNone;
    const std::string& description = node != nullptr ? node->getDescription() : sNone;
    const std::string& toolTip = node != nullptr ? node->getToolTip() : sNone;
    int visibility = node != nullptr ? static_cast<int>(node->getVisibility().getValue())
                                     : static_cast<int>(EGenICamVisibility::Invisible);
    // An entry counts as undocumented when it has no description and its display name says no more
    // than its symbolic name. It is listed as Invisible, and it does not replace an entry already
    // listed with the same value; a documented duplicate overwrites the earlier one in place.
    const bool undocumented = description.empty() && (displayName.empty() || displayName == name);
    if (undocumented) {
      visibility = EGenICamVisibility::Invisible;
      if (existing != nullptr) continue;
    }
    if (existing == nullptr) {
      sensors.emplace_back();
      existing = &sensors.back();
    }
    existing->value = value;
    existing->name = name;
    existing->displayName = displayName;
    existing->description = description;
    existing->toolTip = toolTip.empty() ? description : toolTip;
    existing->visibility = visibility;
  }
  // Insertion sort: sensors of one visibility keep the device's order.
  for (size_t i = 1; i < sensors.size(); ++i) {
    // The strict comparison is what keeps equal elements in order: visibilities 2, 0, 1, 0 become
    // 0, 0, 1, 2 with the two zeros as the device listed them. The index checks need this order,
    // since they treat the list's first elements as the visible ones.
    for (size_t j = i; j > 0 && sensors[j - 1].visibility > sensors[j].visibility; --j)
      std::swap(sensors[j - 1], sensors[j]);
  }
  // The lock is taken only now, so the parser does not wait while the entries are read. List and
  // map change under one lock because the map holds positions in this list.
  CMutexGuard<CMutex> guard(mIdMapMutex);
  mSensors = std::move(sensors);
  initializeSensorIdIndexMap();
  initializeSensorCountPerGevVisibility();
}

void CApiSensorTemperatureComponent::initializeSensorIdIndexMap() {
  // Sized by the largest id the records can carry that a listed sensor has; other ids and
  // records of them find no slot.
  long long largest = -1;
  for (const STemperatureSensorInfo& sensor : mSensors) {
    if (sensor.value >= 0 && sensor.value < static_cast<long long>(sMaxIdMapSize) &&
        sensor.value > largest)
      largest = sensor.value;
  }
  // With ids 0, 3 and 300 the largest usable one is 3: the map gets four slots, 1 and 2 stay
  // unmapped and 300 has none. Without a usable id, largest stays -1 and the map is empty.
  mIdMap.assign(static_cast<size_t>(largest + 1), sUnmappedId);
  for (size_t position = 0; position < mSensors.size(); ++position) {
    const long long value = mSensors[position].value;
    if (value >= 0 && value <= largest)
      mIdMap[static_cast<size_t>(value)] = static_cast<uint32_t>(position);
  }
}

void CApiSensorTemperatureComponent::initializeSensorCountPerGevVisibility() {
  // The counts are cumulative: visibilities 0, 0, 1, 3 give 2, 3, 3, 4. As the list is sorted,
  // each count is also the length of the part visible at that level.
  for (int level = 0; level < 4; ++level) {
    unsigned int count = 0;
    for (const STemperatureSensorInfo& sensor : mSensors) {
      if (sensor.visibility <= level) ++count;
    }
    mCountPerVisibility[level] = count;
  }
}

EApiErrorCode CApiSensorTemperatureComponent::getSensorTemperature(float& value) const {
  value = 0.0f;
  if (!isPresent(mTemperatureSelector) || !isPresent(mTemperatureValue))
    return ApiErrorCode_NotSuccessful;
  // This reading selects its sensor by name and goes past the list and the visibility limit. The
  // device's selector stays on that entry afterwards.
  if (failed(mTemperatureSelector.setStringValue(sBoardTemperatureSensorName)))
    return ApiErrorCode_NotSuccessful;
  double read = 0.0;
  if (failed(mTemperatureValue.getValue(read))) return ApiErrorCode_NotSuccessful;
  value = static_cast<float>(read);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTemperatureComponent::setMaxVisibilityAccess(int access) {
  // The limit is clamped because it is used unchecked as an index into mCountPerVisibility.
  // Raising it only adds sensors at the end, so indexes the host already knows keep their meaning.
  mVisibilityLimit = access < EGenICamVisibility::Beginner    ? EGenICamVisibility::Beginner
                     : access > EGenICamVisibility::Invisible ? EGenICamVisibility::Invisible
                                                              : access;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTemperatureComponent::getNumberOfTemperatureSensors(
    unsigned int& count) const {
  count = mCountPerVisibility[mVisibilityLimit];
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTemperatureComponent::getTemperatureSensorInfo(
    unsigned int index, const STemperatureSensorInfo*& info) const {
  info = nullptr;
  // With counts 2, 3, 3, 4 and the limit at level 1, indexes 0 to 2 are accepted and 3 is refused,
  // although the list holds a fourth sensor.
  if (index >= mCountPerVisibility[mVisibilityLimit] || index >= mSensors.size())
    return ApiErrorCode_TemperatureSensorIndexInvalid;
  info = &mSensors[index];
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTemperatureComponent::getTemperatureSensorName(unsigned int index,
                                                                       const char*& text) const {
  text = nullptr;
  const STemperatureSensorInfo* info = nullptr;
  const EApiErrorCode result = getTemperatureSensorInfo(index, info);
  if (result >= 0) text = info->displayName.c_str();
  return result;
}

EApiErrorCode CApiSensorTemperatureComponent::getTemperatureSensorDescription(
    unsigned int index, const char*& text) const {
  text = nullptr;
  const STemperatureSensorInfo* info = nullptr;
  const EApiErrorCode result = getTemperatureSensorInfo(index, info);
  if (result >= 0) text = info->description.c_str();
  return result;
}

EApiErrorCode CApiSensorTemperatureComponent::selectTemperatureSensor(unsigned int index) const {
  const STemperatureSensorInfo* info = nullptr;
  const EApiErrorCode result = getTemperatureSensorInfo(index, info);
  if (result < 0) return result;
  // The selection stays on the device, and the value and logging features then refer to this
  // sensor. An operation on them has to select first, since other calls move the same selector.
  if (!isPresent(mTemperatureSelector) || failed(mTemperatureSelector.setIntValue(info->value)))
    return ApiErrorCode_NotSuccessful;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTemperatureComponent::getTemperatureSensorValue(unsigned int index,
                                                                        float& value) const {
  value = 0.0f;
  const EApiErrorCode result = selectTemperatureSensor(index);
  if (result < 0) return result;
  double read = 0.0;
  if (!isPresent(mTemperatureValue) || failed(mTemperatureValue.getValue(read)))
    return ApiErrorCode_NotSuccessful;
  value = static_cast<float>(read);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTemperatureComponent::setTemperatureSensorDataLogging(unsigned int index,
                                                                              bool enable) {
  const EApiErrorCode result = selectTemperatureSensor(index);
  if (result < 0) return result;
  if (!isPresent(mTemperatureLoggingEnable) || failed(mTemperatureLoggingEnable.setValue(enable)))
    return ApiErrorCode_NotSuccessful;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTemperatureComponent::startTemperatureDataLogging(
    unsigned int interval, TemperatureDataCallback callback, void* userData) {
  if (callback == nullptr) return ApiErrorCode_NullCallback;
  {
    // Callback and user data change together under the lock, so a delivery cannot pair a new
    // callback with old data. The block ends before the device is accessed.
    CMutexGuard<CRecursiveMutex> guard(mCallbackMutex);
    mCallback = callback;
    mUserData = userData;
  }
  if (!isPresent(mTemperatureLoggingStart) || !isPresent(mTemperatureLoggingStop))
    return ApiErrorCode_NotSuccessful;
  // A device without the interval feature is started all the same; where the feature exists, the
  // interval has to be written before the start command.
  if (isPresent(mTemperatureLoggingInterval) &&
      failed(mTemperatureLoggingInterval.setValue(static_cast<long long>(interval))))
    return ApiErrorCode_NotSuccessful;
  bool done = false;
  // Only the success of the query counts; the value of done is not looked at, so a command still
  // running is accepted too.
  if (failed(mTemperatureLoggingStart.execute()) || failed(mTemperatureLoggingStart.isDone(done)))
    return ApiErrorCode_NotSuccessful;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorTemperatureComponent::stopTemperatureDataLogging() {
  EApiErrorCode result = ApiErrorCode_NotSuccessful;
  bool done = false;
  if (isPresent(mTemperatureLoggingStop) && !failed(mTemperatureLoggingStop.execute()) &&
      !failed(mTemperatureLoggingStop.isDone(done)))
    result = ApiErrorCode_Success;
  CMutexGuard<CRecursiveMutex> guard(mCallbackMutex);
  mCallback = nullptr;
  mUserData = nullptr;
  return result;
}

TStatus CApiSensorTemperatureComponent::onTemperatureDataLogging(uint64_t,
                                                                 const unsigned char* data,
                                                                 unsigned int size) {
  auto access = mBatches.lockToWrite();
  // Numbers start at 1 while mDelivered starts at 0, so a buffer that was not yet written does not
  // look new to the delivery.
  access->mSequence = ++mPublished;
  std::vector<ZQTemperatureData>& batch = access->mRecords;
  // The buffers are reused, so records of an older batch have to go first. An empty payload still
  // publishes a batch, which the delivery passes over.
  batch.clear();
  if (batch.capacity() < sBatchReserve) batch.reserve(sBatchReserve);
  if (data == nullptr || size == 0) return StatusOk;
  CMemoryStream stream(data, size);
  CMutexGuard<CMutex> guard(mIdMapMutex);
  for (;;) {
    unsigned long long position = 0;
    // Reaching the end exactly here means the last record was complete. A record cut short fails
    // in readInfo instead, and the batch keeps the records read before it.
    if (ZQ_FAILED(stream.getPosition(position)) || position >= size) return StatusOk;
    CTemperatureDataLoggingV1::SMeasurementInfo info;
    const TStatus status = CTemperatureDataLoggingV1::readInfo(stream, info);
    if (ZQ_FAILED(status)) return status;
    // A record of a sensor the list does not hold has no index to give the host.
    if (info.mSensorIndex >= mIdMap.size() || mIdMap[info.mSensorIndex] == sUnmappedId) continue;
    // The host gets the position in the list, the same index the other operations take, and not
    // the device's id.
    batch.push_back({mIdMap[info.mSensorIndex], info.mTemperature});
  }
}

void CApiSensorTemperatureComponent::invokeDataLoggingCallback() {
  TemperatureDataCallback callback = nullptr;
  void* userData = nullptr;
  {
    // Both values are copied so that the host's code runs without mCallbackMutex held.
    CMutexGuard<CRecursiveMutex> guard(mCallbackMutex);
    callback = mCallback;
    userData = mUserData;
  }
  if (callback == nullptr) return;
  const SBatch& batch = mBatches.lockToRead();
  // If batches 5 and 6 are published between two calls, only 6 is delivered; a further call
  // without a new batch finds its number equal to mDelivered and does nothing.
  if (batch.mSequence == mDelivered || batch.mRecords.empty()) return;
  mDelivered = batch.mSequence;
  callback(mSensor.getSensorRecord(), static_cast<unsigned int>(batch.mRecords.size()),
           batch.mRecords.data(), userData);
}

}  // namespace zq
