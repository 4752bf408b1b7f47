#include "api_manager/discovery/zq_api_discovery_service_network_interface.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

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
  static_assert(M >= N - 1, "the source fills the field");
  std::memcpy(field, source, N - 1);
  field[N - 1] = '\0';
}

}  // namespace

CApiDiscoveryServiceNetworkInterface::CTask::CTask(CApiDiscoveryServiceNetworkInterface& owner)
    : AEventTask(nullptr, sTaskName), mOwner(owner) {}

void CApiDiscoveryServiceNetworkInterface::CTask::getStartTimestamp(CTimestamp& timestamp) const {
  mOwner.getNextProcessTimestamp(timestamp);
}

void CApiDiscoveryServiceNetworkInterface::CTask::onProcess() {
  mOwner.process();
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
      mClock(getPlatformClock()),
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

int CApiDiscoveryServiceNetworkInterface::initialize() {
  mSocket = ASocket::createUdpSocket();
  if (!mSocket) return StatusUnknownError;
  TStatus result = mSocket->setBroadcastingEnabled(true);
  if (ZQ_FAILED(result)) return result;
  result = mSocket->setBlockingModeEnabled(false);
  if (ZQ_FAILED(result)) return result;
  result = mSocket->bind(mLocalEndPoint.mIpAddress, 0);
  if (ZQ_FAILED(result)) return result;
  mTask = std::make_unique<CTask>(*this);
  if (mSocket->isRegistered()) return StatusWrongState;
  result = mSocket->registerSelector(
      [this](ASelectable*, unsigned events, void*) { onSocketSelected(events); }, nullptr,
      SelectableReadable);
  if (ZQ_FAILED(result)) return result;
  mListening.store(true, std::memory_order_release);
  CMemoryStream command(mDiscoveryCommand, sizeof(mDiscoveryCommand));
  CGEVControlChannelPacketWriter::writeCommandHeader(command, sGEVFlagAcknowledge,
                                                     EGEVPacketType::DiscoveryCmd, 0, sRequestId);
  mTask->fire();
  return result;
}

void CApiDiscoveryServiceNetworkInterface::deinitialize() {
  if (mSocket && mSocket->isRegistered()) static_cast<void>(mSocket->unregisterSelector());
  mListening.store(false, std::memory_order_release);
  mTask.reset();
  mSocket.reset();
}

void CApiDiscoveryServiceNetworkInterface::setPorts(const std::vector<uint16_t>& ports) {
  CMutexGuard<CMutex> guard(mPortMutex);
  mPorts = ports;
}

void CApiDiscoveryServiceNetworkInterface::copyDetectedSensorsTo(
    SApiDetectedSensorList& list) const {
  CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
  list.mSensors.insert(list.mSensors.end(), mDetected.begin(), mDetected.end());
}

void CApiDiscoveryServiceNetworkInterface::sendNotificationAboutAllDetectedSensor() {
  mReannounce.store(true, std::memory_order_release);
  if (mTask) mTask->fire();
}

void CApiDiscoveryServiceNetworkInterface::onInterfaceRemoved() {
  mEvents.clear();
  {
    CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
    mEvents.swap(mDetected);
    mAnnounced.clear();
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
  if (mReannounce.exchange(false, std::memory_order_acq_rel)) notifyAboutAllDetectedSensors();
  if (mClock.getTimestamp() >= mNextBroadcast.load()) {
    broadcastDiscovery();
    findUnresponsiveDetectedSensors();
    mNextBroadcast.store(mClock.getTimestamp() + sDiscoveryInterval);
  }
  if (mDataPending.load(std::memory_order_acquire)) readFromSocket();
}

void CApiDiscoveryServiceNetworkInterface::broadcastDiscovery() {
  CMutexGuard<CMutex> guard(mPortMutex);
  for (uint16_t port : mPorts) {
    unsigned sent = 0;
    const TStatus result =
        mSocket->send(mDiscoveryCommand, sizeof(mDiscoveryCommand), mBroadcastAddress, port, sent);
    // A full send buffer is retried at the next tick: the socket is watched for reading only.
    if (result == StatusWouldBlock) return;
    if (ZQ_FAILED(result)) {
      ZQ_LOG_ERROR(mLogger) << "Failed to send packet, statusCode: " << result;
    }
  }
}

void CApiDiscoveryServiceNetworkInterface::readFromSocket() {
  for (unsigned i = 0; i < sMaxReadOneTime; ++i) {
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
    SApiDetectedSensor sensor;
    if (parseAnswer(mReadBuffer, received, CIpEndPoint(address, port), mClock.getTimestamp(),
                    sensor)) {
      onDetected(sensor);
    }
  }
}

bool CApiDiscoveryServiceNetworkInterface::parseAnswer(const unsigned char* data, unsigned length,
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
      header.mAckId != sRequestId) {
    return false;
  }
  SGEVDiscoveryAckPayload ack = {};
  if (CGEVControlChannelPacketReader::readDiscoveryAckPayload(header, stream, ack) !=
      EGigEVisionStatus::Success) {
    return false;
  }
  std::memset(&sensor, 0, sizeof(sensor));
  sensor.endPoint.address = source.mIpAddress;
  sensor.endPoint.port = source.mPort;
  sensor.lastAnswerTime.seconds = static_cast<ZQ_API_TimeSeconds>(time.mSeconds);
  sensor.lastAnswerTime.nanoseconds = time.mNanoseconds;
  writeDotted(source.mIpAddress, sensor.ipAddress);
  writeDotted(ack.mCurrentSubnetMask, sensor.subnetMask);
  writeDotted(ack.mDefaultGateway, sensor.gateway);
  std::snprintf(sensor.macAddress, sizeof(sensor.macAddress), "%02x:%02x:%02x:%02x:%02x:%02x",
                (ack.mMacAddressHigh >> 8) & 0xFF, ack.mMacAddressHigh & 0xFF,
                (ack.mMacAddressLow >> 24) & 0xFF, (ack.mMacAddressLow >> 16) & 0xFF,
                (ack.mMacAddressLow >> 8) & 0xFF, ack.mMacAddressLow & 0xFF);
  copyTerminated(sensor.modelName, ack.mModelName);
  copyTerminated(sensor.serialNumber, ack.mSerialNumber);
  return true;
}

void CApiDiscoveryServiceNetworkInterface::onDetected(const SApiDetectedSensor& sensor) {
  mEvents.clear();
  {
    CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
    bool found = false;
    for (SApiDetectedSensor& known : mDetected) {
      if (known.endPoint.address == sensor.endPoint.address &&
          known.endPoint.port == sensor.endPoint.port &&
          strncasecmp(known.serialNumber, sensor.serialNumber, sizeof(known.serialNumber)) == 0) {
        known.lastAnswerTime = sensor.lastAnswerTime;
        found = true;
        break;
      }
    }
    if (!found) {
      mDetected.push_back(sensor);
      mAnnounced.push_back(0);
      mEvents.push_back(sensor);
    }
  }
  for (const SApiDetectedSensor& event : mEvents) mService.onNewSensorDetected(*this, event);
  mEvents.clear();
}

bool CApiDiscoveryServiceNetworkInterface::markAnnounced(const SApiDetectedSensor& sensor,
                                                         uint64_t generation) {
  CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
  for (size_t i = 0; i < mDetected.size(); ++i) {
    const SApiDetectedSensor& known = mDetected[i];
    if (known.endPoint.address == sensor.endPoint.address &&
        known.endPoint.port == sensor.endPoint.port &&
        strncasecmp(known.serialNumber, sensor.serialNumber, sizeof(known.serialNumber)) == 0) {
      if (mAnnounced[i] == generation) return false;
      mAnnounced[i] = generation;
      return true;
    }
  }
  // Gone meanwhile: its disappearance is reported instead.
  return false;
}

void CApiDiscoveryServiceNetworkInterface::findUnresponsiveDetectedSensors() {
  mEvents.clear();
  {
    CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
    const CTimestamp now = mClock.getTimestamp();
    for (auto position = mDetected.begin(); position != mDetected.end();) {
      const CTimestamp last(static_cast<time_t>(position->lastAnswerTime.seconds),
                            position->lastAnswerTime.nanoseconds);
      if (now - last >= sMaxElapsedTimeSinceLastResponse) {
        mEvents.push_back(*position);
        mAnnounced.erase(mAnnounced.begin() + (position - mDetected.begin()));
        position = mDetected.erase(position);
      } else {
        ++position;
      }
    }
  }
  for (const SApiDetectedSensor& event : mEvents) mService.onSensorDisappeared(event);
  mEvents.clear();
}

void CApiDiscoveryServiceNetworkInterface::notifyAboutAllDetectedSensors() {
  mEvents.clear();
  {
    CMutexGuard<CRecursiveMutex> guard(mDetectedMutex);
    mEvents = mDetected;
  }
  for (const SApiDetectedSensor& event : mEvents) mService.onNewSensorDetected(*this, event);
  mEvents.clear();
}

}  // namespace zq
