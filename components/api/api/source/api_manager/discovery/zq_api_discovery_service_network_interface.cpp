/*
 * Turns datagrams from one socket into sensor-appeared and sensor-disappeared events for the
 * owning service. The selector callback raises mDataPending and fires the task; each run handles a
 * requested re-report first, then the broadcast with its ageing when due, then reading. An
 * accepted answer goes through parseAnswer and onDetected into mDetected; mIndex and
 * mRecordsPerAddress are derived from that list and have to change with it under one lock. Events
 * are gathered in mEvents under the lock and delivered after its release. onInterfaceRemoved uses
 * mEvents as well, so the task must be gone by then: deinitialize comes first.
 */
#include "api_manager/discovery/zq_api_discovery_service_network_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"
#include "zq/network/zq_network_status.h"

namespace zq {

namespace {

void writeDotted(uint32_t address, char (&text)[16]) {
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
}

// At most size - 1 characters, so that the field always ends in a zero: hosts read it as text.
template <size_t N, size_t M>
void copyTerminated(char (&field)[N], const char (&source)[M]) {
  // A source shorter than the field is copied whole; otherwise the last byte is held back. A
  // 32-byte source in a 32-byte field gives 31 characters and one zero, in a 33-byte field all 32
  // and one zero.
  constexpr size_t count = M < N ? M : N - 1;
  std::memcpy(field, source, count);
  std::memset(field + count, 0, N - count);
}

char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

CApiDiscoveryServiceNetworkInterface::CTask::CTask(CApiDiscoveryServiceNetworkInterface& owner)
    : AEventTask(owner.mWorkQueue, sTaskName), mOwner(owner) {}

// The schedule is kept by the owner: pending data or a requested re-report gives the zero
// timestamp, an idle task the time of the next broadcast.
void CApiDiscoveryServiceNetworkInterface::CTask::getStartTimestamp(CTimestamp& timestamp) const {
  mOwner.getNextProcessTimestamp(timestamp);
}

void CApiDiscoveryServiceNetworkInterface::CTask::onProcess() {
  mOwner.process();
  // Fires itself again after each run; otherwise the periodic broadcast would wait for a socket
  // event or a request from outside.
  fire();
}

CApiDiscoveryServiceNetworkInterface::CApiDiscoveryServiceNetworkInterface(
    CApiDiscoveryService& service, uint32_t address, uint32_t subnetMask,
    const std::vector<uint16_t>& ports)
    : mService(service),
      mLocalEndPoint(address, 0),
      mSubnetMask(subnetMask),
      mBroadcastAddress(~subnetMask | address),
      mLogger(getLogger(getLoggerNamespace())),
      mClock(service.getClock()),
      mWorkQueue(service.getWorkQueue()),
      mPorts(ports) {
  mDetected.reserve(8);
  mEvents.reserve(8);
}

CApiDiscoveryServiceNetworkInterface::~CApiDiscoveryServiceNetworkInterface() { deinitialize(); }

const std::string& CApiDiscoveryServiceNetworkInterface::getLoggerNamespace() {
  static const std::string sNamespace =
      CApiDiscoveryService::getLoggerNamespace() + ".NetworkInterface";
  return sNamespace;
}

// A failing step returns at once and leaves what was already made in place; deinitialize() or the
// destructor releases it.
int CApiDiscoveryServiceNetworkInterface::initialize() {
  mSocket = ASocket::createUdpSocket();
  if (!mSocket) return StatusUnknownError;
  TStatus result = mSocket->setBroadcastingEnabled(true);
  if (ZQ_FAILED(result)) return result;
  // readFromSocket reads until StatusWouldBlock, so a blocking socket would hold up the worker
  // once the queue is empty.
  result = mSocket->setBlockingModeEnabled(false);
  if (ZQ_FAILED(result)) return result;
  // Port 0 lets the system pick a free port.
  result = mSocket->bind(mLocalEndPoint.mIpAddress, 0);
  if (ZQ_FAILED(result)) return result;
  // Made before the selector registration, because the callback reads mTask from another thread.
  mTask = std::make_unique<CTask>(*this);
  if (mSocket->isRegistered()) return StatusWrongState;
  result = mSocket->registerSelector(
      [this](ASelectable*, unsigned events, void*) { onSocketSelected(events); }, nullptr,
      SelectableReadable);
  if (ZQ_FAILED(result)) return result;
  // Until this store onSocketSelected returns early, so socket events fire the task only once the
  // setup is complete.
  mListening.store(true, std::memory_order_release);
  mTask->fire();
  return result;
}

// The order matters: the selector is detached first so that it brings no new work, then the task
// is stopped, and the socket goes last because a run in progress still sends and receives on it. A
// second call finds null pointers and does nothing, which lets the destructor call it again.
void CApiDiscoveryServiceNetworkInterface::deinitialize() {
  if (mSocket && mSocket->isRegistered()) static_cast<void>(mSocket->unregisterSelector());
  mListening.store(false, std::memory_order_release);
  mTask.reset();
  mSocket.reset();
}

void CApiDiscoveryServiceNetworkInterface::setPorts(const std::vector<uint16_t>& ports) {
  // broadcastDiscovery holds this mutex over its whole port loop, so a new list takes effect with
  // the next broadcast and never in the middle of one.
  CMutexGuard<CMutex> guard(mPortMutex);
  mPorts = ports;
}

void CApiDiscoveryServiceNetworkInterface::copyDetectedSensorsTo(
    SApiDetectedSensorList& list) const {
  CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
  // Appends: entries already in the list stay, so the results of several interfaces can be
  // gathered in one list.
  list.mSensors.reserve(list.mSensors.size() + mDetected.size());
  for (const SRecord& record : mDetected) list.mSensors.push_back(record.mSensor);
}

void CApiDiscoveryServiceNetworkInterface::sendNotificationAboutAllDetectedSensor() {
  // Set before firing, so that the start time the task asks for is already zero. Requests made
  // before the next run merge into one pass.
  mReannounce.store(true, std::memory_order_release);
  if (mTask) mTask->fire();
}

void CApiDiscoveryServiceNetworkInterface::onInterfaceRemoved() {
  mEvents.clear();
  {
    CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
    for (const SRecord& record : mDetected) mEvents.push_back(record.mSensor);
    // Emptied before the callbacks run: from here on markAnnounced answers false for these sensors
    // and copyDetectedSensorsTo adds none of them.
    mDetected.clear();
    mIndex.clear();
    mRecordsPerAddress.clear();
  }
  for (const SApiDetectedSensor& sensor : mEvents) mService.onSensorDisappeared(sensor);
  mEvents.clear();
}

void CApiDiscoveryServiceNetworkInterface::getNextProcessTimestamp(CTimestamp& timestamp) const {
  if (mDataPending.load(std::memory_order_acquire) || mReannounce.load(std::memory_order_acquire)) {
    timestamp = CTimestamp::getZero();
  } else {
    timestamp = mNextBroadcast.load();
  }
}

void CApiDiscoveryServiceNetworkInterface::onSocketSelected(unsigned events) {
  if (!mListening.load(std::memory_order_acquire)) return;
  if ((events & SelectableReadable) != 0) {
    mDataPending.store(true, std::memory_order_release);
    if (mTask) mTask->fire();
  }
}

void CApiDiscoveryServiceNetworkInterface::process() {
  // The exchange clears the flag before the reports go out, so a request arriving during them sets
  // it again and gets a pass of its own.
  if (mReannounce.exchange(false, std::memory_order_acq_rel)) notifyAboutAllDetectedSensors();
  if (mClock.getTimestamp() >= mNextBroadcast.load()) {
    broadcastDiscovery();
    findUnresponsiveDetectedSensors();
    // Counted from now, not from the planned time, so a late run causes no burst of broadcasts:
    // due at 10.0 s but finished at 10.3 s, the next one is due at 11.3 s.
    mNextBroadcast.store(mClock.getTimestamp() + sDiscoveryInterval);
  }
  if (mDataPending.load(std::memory_order_acquire)) readFromSocket();
}

void CApiDiscoveryServiceNetworkInterface::broadcastDiscovery() {
  // A new id per broadcast: an answer must have heard this one, not an earlier one.
  uint16_t requestId = static_cast<uint16_t>(mRequestId.load(std::memory_order_relaxed) + 1);
  // After 65535 the sum wraps to 0, which parseAnswer refuses as a request id, so the count goes
  // on at 1.
  if (requestId == 0) requestId = 1;
  mRequestId.store(requestId, std::memory_order_release);
  CMemoryStream command(mDiscoveryCommand, sizeof(mDiscoveryCommand));
  CGEVControlChannelPacketWriter::writeCommandHeader(command, sGEVFlagAcknowledge,
                                                     EGEVPacketType::DiscoveryCmd, 0, requestId);
  // Every port gets the same packet and id, so answers to any of them match mRequestId. The sends
  // do not block, which keeps the lock short.
  CMutexGuard<CMutex> guard(mPortMutex);
  for (uint16_t port : mPorts) {
    unsigned sent = 0;
    const TStatus result =
        mSocket->send(mDiscoveryCommand, sizeof(mDiscoveryCommand), mBroadcastAddress, port, sent);
    // A full send buffer is retried at the next tick: the socket is watched for reading only.
    if (result == StatusWouldBlock) return;
    // Any other failure concerns this port only; the loop goes on with the next one.
    if (ZQ_FAILED(result)) {
      ZQ_LOG_ERROR(mLogger) << "Failed to send packet, statusCode: " << result;
    }
  }
}

void CApiDiscoveryServiceNetworkInterface::readFromSocket() {
  // The limit gives re-reports and broadcasts their turn during a flood. With 40 datagrams
  // waiting, runs read 16, 16 and 8; after a full batch mDataPending is still set, so the next run
  // is due at once.
  for (unsigned i = 0; i < sMaxReadOneTime; ++i) {
    // Cleared before the receive: if it were cleared after an empty one, an event raised in
    // between would be wiped out and its datagram left waiting.
    mDataPending.store(false, std::memory_order_release);
    unsigned received = 0;
    unsigned address = 0;
    unsigned short port = 0;
    const TStatus result =
        mSocket->receive(mReadBuffer, sizeof(mReadBuffer), received, &address, &port);
    if (result == StatusWouldBlock) return;
    mDataPending.store(true, std::memory_order_release);
    if (ZQ_FAILED(result)) {
      ZQ_LOG_ERROR(mLogger) << "Failed to receive packet, statusCode: " << result;
      return;
    }
    processReceivedData(mReadBuffer, received, CIpEndPoint(address, port));
  }
}

void CApiDiscoveryServiceNetworkInterface::processReceivedData(const unsigned char* data,
                                                               unsigned length,
                                                               const CIpEndPoint& source) {
  SApiDetectedSensor sensor;
  if (parseAnswer(data, length, mRequestId.load(std::memory_order_acquire), source,
                  mClock.getTimestamp(), sensor)) {
    onDetected(sensor);
  }
}

bool CApiDiscoveryServiceNetworkInterface::parseAnswer(const unsigned char* data, unsigned length,
                                                       uint16_t requestId,
                                                       const CIpEndPoint& source,
                                                       const CTimestamp& time,
                                                       SApiDetectedSensor& sensor) {
  if (length < sGEVPacketHeaderSize) return false;
  CMemoryStream stream(data, length);
  SGEVAcknowledgeHeader header = {};
  if (CGEVControlChannelPacketReader::readAcknowledgeHeader(stream, header) !=
      EGigEVisionStatus::Success) {
    return false;
  }
  // Only an answer to our own request counts.
  if (header.mStatus != 0 ||
      header.mAnswer != static_cast<uint16_t>(EGEVPacketType::DiscoveryAck) ||
      header.mAckId != requestId || requestId == 0) {
    return false;
  }
  SGEVDiscoveryAckPayload ack = {};
  if (CGEVControlChannelPacketReader::readDiscoveryAckPayload(header, stream, ack) !=
      EGigEVisionStatus::Success) {
    return false;
  }
  // The first write to sensor: each refusal above leaves the caller's record untouched.
  std::memset(&sensor, 0, sizeof(sensor));
  // The address comes from the datagram's source, not from the payload; subnet mask and gateway
  // are what the sensor states.
  sensor.endPoint.address = source.mIpAddress;
  sensor.endPoint.port = source.mPort;
  sensor.lastAnswerTime.seconds = static_cast<ZQ_API_TimeSeconds>(time.mSeconds);
  sensor.lastAnswerTime.nanoseconds = time.mNanoseconds;
  writeDotted(source.mIpAddress, sensor.ipAddress);
  writeDotted(ack.mCurrentSubnetMask, sensor.subnetMask);
  writeDotted(ack.mDefaultGateway, sensor.gateway);
  // The high word carries the first two bytes in its lower half: high 0x0011 and low 0x22334455
  // give 00:11:22:33:44:55.
  std::snprintf(sensor.macAddress, sizeof(sensor.macAddress), "%02x:%02x:%02x:%02x:%02x:%02x",
                (ack.mMacAddressHigh >> 8) & 0xFF, ack.mMacAddressHigh & 0xFF,
                (ack.mMacAddressLow >> 24) & 0xFF, (ack.mMacAddressLow >> 16) & 0xFF,
                (ack.mMacAddressLow >> 8) & 0xFF, ack.mMacAddressLow & 0xFF);
  copyTerminated(sensor.modelName, ack.mModelName);
  copyTerminated(sensor.serialNumber, ack.mSerialNumber);
  return true;
}

CApiDiscoveryServiceNetworkInterface::SRecordKey CApiDiscoveryServiceNetworkInterface::makeKey(
    const SApiDetectedSensor& sensor) {
  // Bytes 0 to 3 hold the address, 4 and 5 the port, 6 to 21 the serial number. The key starts
  // zeroed because comparison and hash read all 24 bytes, unused ones included.
  SRecordKey key;
  std::memcpy(key.mBytes.data(), &sensor.endPoint.address, 4);
  std::memcpy(key.mBytes.data() + 4, &sensor.endPoint.port, 2);
  // Sensors print their serial number in either case: one record for both.
  constexpr size_t serialLength = 16;
  static_assert(serialLength + 6 <= sizeof(key.mBytes), "the key holds the serial number");
  for (size_t i = 0; i < serialLength && sensor.serialNumber[i] != '\0'; ++i) {
    key.mBytes[6 + i] = toLowerAscii(sensor.serialNumber[i]);
  }
  return key;
}

size_t CApiDiscoveryServiceNetworkInterface::SRecordKeyHash::operator()(
    const SRecordKey& key) const {
  // The explicit length makes the hash cover zero bytes too, the same 24 bytes that operator==
  // compares.
  return std::hash<std::string_view>()(std::string_view(key.mBytes.data(), key.mBytes.size()));
}

void CApiDiscoveryServiceNetworkInterface::onDetected(const SApiDetectedSensor& sensor) {
  mEvents.clear();
  bool refused = false;
  {
    const SRecordKey key = makeKey(sensor);
    CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
    const auto known = mIndex.find(key);
    if (known != mIndex.end()) {
      // A known sensor only gets a new answer time; its other fields stay as first received, and
      // no event is raised.
      mDetected[known->second].mSensor.lastAnswerTime = sensor.lastAnswerTime;
    } else if (mDetected.size() >= sMaxRecords ||
               mRecordsPerAddress[sensor.endPoint.address] >= sMaxRecordsPerAddress) {
      refused = true;
    } else {
      // The size before the push is the position the record is about to get: the third record is
      // indexed as 2.
      mIndex.emplace(key, mDetected.size());
      ++mRecordsPerAddress[sensor.endPoint.address];
      mDetected.push_back({sensor, 0});
      mEvents.push_back(sensor);
    }
  }
  // Logged once in the object's life, so that a flood of answers does not flood the log as well.
  if (refused && !mRefusalLogged) {
    mRefusalLogged = true;
    ZQ_LOG_WARNING(mLogger) << "Too many discovery answers, records refused from: "
                            << sensor.ipAddress;
  }
  for (const SApiDetectedSensor& event : mEvents) mService.onNewSensorDetected(*this, event);
  mEvents.clear();
}

bool CApiDiscoveryServiceNetworkInterface::markAnnounced(const SApiDetectedSensor& sensor,
                                                         uint64_t generation) {
  const SRecordKey key = makeKey(sensor);
  CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
  const auto known = mIndex.find(key);
  // Gone meanwhile: its disappearance is reported instead.
  if (known == mIndex.end()) return false;
  SRecord& record = mDetected[known->second];
  // The first call for a generation wins: asked twice with generation 3 the answers are true, then
  // false, and generation 4 gives true again. A sensor passed on by both onDetected and a
  // re-report thus counts once.
  if (record.mAnnounced == generation) return false;
  record.mAnnounced = generation;
  return true;
}

// Erasing moves later records forward, which makes their stored positions stale, so index and
// counts are made anew from the list.
void CApiDiscoveryServiceNetworkInterface::rebuildIndex() {
  mIndex.clear();
  mRecordsPerAddress.clear();
  for (size_t i = 0; i < mDetected.size(); ++i) {
    mIndex.emplace(makeKey(mDetected[i].mSensor), i);
    ++mRecordsPerAddress[mDetected[i].mSensor.endPoint.address];
  }
}

void CApiDiscoveryServiceNetworkInterface::findUnresponsiveDetectedSensors() {
  mEvents.clear();
  {
    CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
    const CTimestamp now = mClock.getTimestamp();
    const auto aged = [&](const SRecord& record) {
      const CTimestamp last(static_cast<time_t>(record.mSensor.lastAnswerTime.seconds),
                            record.mSensor.lastAnswerTime.nanoseconds);
      // The limit itself counts as too old: last heard at 10.0 s, a sensor stays at 11.9 s and
      // goes at 12.0 s.
      if (now - last < sMaxElapsedTimeSinceLastResponse) return false;
      mEvents.push_back(record.mSensor);
      return true;
    };
    // remove_if calls the predicate exactly once per record, so each aged sensor is queued once,
    // and it keeps the others in order of first answer.
    const auto kept = std::remove_if(mDetected.begin(), mDetected.end(), aged);
    if (kept != mDetected.end()) {
      mDetected.erase(kept, mDetected.end());
      rebuildIndex();
    }
  }
  for (const SApiDetectedSensor& event : mEvents) mService.onSensorDisappeared(event);
  mEvents.clear();
}

void CApiDiscoveryServiceNetworkInterface::notifyAboutAllDetectedSensors() {
  mEvents.clear();
  {
    CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
    // The records themselves stay unchanged; mAnnounced is updated only through markAnnounced.
    for (const SRecord& record : mDetected) mEvents.push_back(record.mSensor);
  }
  for (const SApiDetectedSensor& event : mEvents) mService.onNewSensorDetected(*this, event);
  mEvents.clear();
}

}  // namespace zq
