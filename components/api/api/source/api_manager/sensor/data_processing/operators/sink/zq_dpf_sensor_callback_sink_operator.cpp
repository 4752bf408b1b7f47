#include "api_manager/sensor/data_processing/operators/sink/zq_dpf_sensor_callback_sink_operator.h"

#include <vector>

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorCallbackSinkOperator::sOperatorName = "CallbackSink";

const uint32_t CDPFSensorCallbackSinkOperator::sInputPortsType[2] = {
    CDPFSensorBasicPacketType::getDesc().mId, CDPFSensorZILPacketType::getDesc().mId};

IDPFOperator* CDPFSensorCallbackSinkOperator::create(IDPFContext* context) {
  return new CDPFSensorCallbackSinkOperator(context, getContextWorkQueue(context));
}

CDPFSensorCallbackSinkOperator::CDPFSensorCallbackSinkOperator(IDPFContext* context,
                                                               CWorkQueue* queue)
    : ADPFSensorOperator(context, sOperatorName), mTask(*this, queue) {}

CDPFSensorCallbackSinkOperator::~CDPFSensorCallbackSinkOperator() { stopDelivery(); }

void CDPFSensorCallbackSinkOperator::stopDelivery() {
  mTask.stop();
  drainPackets();
}

int32_t CDPFSensorCallbackSinkOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                              uint32_t& type) {
  type = 0;
  if (port > 1) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = sInputPortsType[port];
  return 0;
}

int32_t CDPFSensorCallbackSinkOperator::getOutputAvailableType(uint32_t, uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorCallbackSinkOperator::setInputType(uint32_t port, uint32_t type) {
  if (port > 1) return DPFStatusNoSuchPort;
  if (type != sInputPortsType[port]) return DPFStatusTypeNotAccepted;
  mInputTypes[port] = type;
  return 0;
}

int32_t CDPFSensorCallbackSinkOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port > 1) return DPFStatusNoSuchPort;
  type = mInputTypes[port];
  return 0;
}

int32_t CDPFSensorCallbackSinkOperator::setOutputType(uint32_t, uint32_t) {
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorCallbackSinkOperator::getOutputType(uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorCallbackSinkOperator::getOutput(uint32_t, void*, uint32_t) {
  return DPFStatusWrongState;
}

void CDPFSensorCallbackSinkOperator::processInput(uint32_t port, const void* sample,
                                                  uint32_t size) {
  if (sample == nullptr || size == 0 || port > 1) return;
  bool fire = false;
  {
    CMutexGuard<CMutex> guard(mQueueLock);
    // A queue that held packets already has a run owed: the run that empties it, or its refiring.
    const bool wasEmpty = mQueue.isEmpty();
    if (port == 0) {
      if (size != sizeof(CDPFSensorBasicPacketType)) return;
      mQueue.push(TPacket(*static_cast<const CDPFSensorBasicPacketType*>(sample)));
    } else {
      if (size != sizeof(CDPFSensorZILPacketType)) return;
      mQueue.push(TPacket(*static_cast<const CDPFSensorZILPacketType*>(sample)));
    }
    if (isPaused()) {
      mFiredWhilePaused = true;
    } else {
      fire = wasEmpty;
    }
  }
  // Delivered on this worker once the graph's run ends, where the packet's planes are in cache;
  // the graph does not wait for it, and other workers take the graph's next runs.
  if (fire) mTask.fire(true);
}

int32_t CDPFSensorCallbackSinkOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  bool fire = false;
  {
    CMutexGuard<CMutex> guard(mQueueLock);
    // A profile packet and a height-map packet per profile in flight at most (the two roads
    // share the queue): the queue grows no more on the graph's threads.
    mQueue.ensureCapacity(2 * getProfilesInFlight());
    mPaused.store(false, std::memory_order_release);
    fire = mFiredWhilePaused;
    mFiredWhilePaused = false;
  }
  if (fire) mTask.fire();
  return 0;
}

int32_t CDPFSensorCallbackSinkOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  {
    CMutexGuard<CMutex> guard(mQueueLock);
    mPaused.store(true, std::memory_order_release);
  }
  drainPackets();
  return 0;
}

void CDPFSensorCallbackSinkOperator::drainPackets() {
  std::vector<TPacket> dropped;
  {
    CMutexGuard<CMutex> guard(mQueueLock);
    dropped.reserve(mQueue.getCount());
    for (TPacket packet; mQueue.pop(packet);) dropped.push_back(std::move(packet));
    mFiredWhilePaused = false;
  }
  // The buffers go back to their pools outside the lock.
}

size_t CDPFSensorCallbackSinkOperator::getQueuedCount() const {
  CMutexGuard<CMutex> guard(mQueueLock);
  return mQueue.getCount();
}

void CDPFSensorCallbackSinkOperator::waitUntilNoDelivery() {
  if (mDeliveringThread.load(std::memory_order_acquire) == std::this_thread::get_id()) return;
  CMutexGuard<CMutex> guard(mDeliveryLock);
  // Counted before the flag is read, both sequentially consistent: a delivery that ends after
  // the read sees the waiter and broadcasts under the lock, which this holds until it waits.
  mDeliveryWaiters.fetch_add(1, std::memory_order_seq_cst);
  while (mDelivering.load(std::memory_order_seq_cst)) mDeliveryEnded.wait(guard);
  mDeliveryWaiters.fetch_sub(1, std::memory_order_relaxed);
}

void CDPFSensorCallbackSinkOperator::process() {
  // A few packets a run: a backlog costs no listing per packet, and the shared workers still
  // take turns.
  for (uint32_t n = 0; n < sPacketsPerRun; ++n)
    if (!processOnePacket()) return;
  bool more = false;
  {
    CMutexGuard<CMutex> guard(mQueueLock);
    more = !mQueue.isEmpty() && !isPaused();
  }
  if (more) mTask.fire();
}

bool CDPFSensorCallbackSinkOperator::processOnePacket() {
  TPacket packet;
  {
    CMutexGuard<CMutex> guard(mQueueLock);
    if (mQueue.isEmpty() || isPaused()) return false;
    (void)mQueue.pop(packet);
    // Under the queue lock: a stop that paused the sink after this pop finds it set.
    mDelivering.store(true, std::memory_order_seq_cst);
  }
  mDeliveringThread.store(std::this_thread::get_id(), std::memory_order_release);
  // A host callback that throws loses its own packet only: the delivery ends as any other, so
  // that a stop does not wait for it, and the packets behind it still go out.
  (void)runReportingFailure(
      mTask.getName(), [&] { std::visit([this](const auto& p) { processPacket(p); }, packet); });
  // The packet's buffers go back to their pools inside the delivery: a disconnection that waited
  // for its end destroys the pools next.
  packet = TPacket();
  mDeliveringThread.store(std::thread::id(), std::memory_order_release);
  mDelivering.store(false, std::memory_order_seq_cst);
  // The delivery lock only when someone waits: a packet costs no lock of its own here.
  if (mDeliveryWaiters.load(std::memory_order_seq_cst) != 0) {
    CMutexGuard<CMutex> delivery(mDeliveryLock);
    mDeliveryEnded.broadcast();
  }
  return true;
}

bool CDPFSensorCallbackSinkOperator::lockBuffer(bool enabled,
                                                const CDPFSharedPtr<IDPFBuffer>& buffer,
                                                uint64_t count, uint32_t size, uint8_t*& data) {
  data = nullptr;
  if (!enabled || !buffer) return false;
  uint8_t* locked = nullptr;
  uint32_t maxLength = 0;
  uint32_t currentLength = 0;
  if (buffer->lock(locked, maxLength, currentLength) < 0) return false;
  // A plane shorter than the packet says would let the host read past it: not handed on.
  if (locked == nullptr || static_cast<uint64_t>(currentLength) < count * size) {
    (void)buffer->unlock();
    return false;
  }
  data = locked;
  return true;
}

void CDPFSensorCallbackSinkOperator::unlockBuffer(bool locked,
                                                  const CDPFSharedPtr<IDPFBuffer>& buffer) {
  if (locked) (void)buffer->unlock();
}

void CDPFSensorCallbackSinkOperator::processPacket(const CDPFSensorBasicPacketType& packet) {
  if (mPilCallback == nullptr && mPointCloudCallback == nullptr) return;
  if (!packet.mProfile && !packet.mPointCloud && !packet.mIntensity &&
      !packet.mLaserLineThickness && !packet.mMetaData)
    return;
  if (packet.mWidth <= 0 || packet.mHeight <= 0) return;
  const uint64_t n = static_cast<uint64_t>(packet.mWidth) * static_cast<uint64_t>(packet.mHeight);
  uint8_t* profile = nullptr;
  uint8_t* points = nullptr;
  uint8_t* intensity = nullptr;
  uint8_t* thickness = nullptr;
  uint8_t* metadata = nullptr;
  const bool profileLocked =
      lockBuffer(getSwitch(EDPFSensorSwitch::ProfilePlane), packet.mProfile, n, 2, profile);
  const bool pointsLocked =
      lockBuffer(getSwitch(EDPFSensorSwitch::PointCloudPlane), packet.mPointCloud, n, 12, points);
  const bool intensityLocked =
      lockBuffer(getSwitch(EDPFSensorSwitch::IntensityPlane), packet.mIntensity, n, 2, intensity);
  const bool thicknessLocked = lockBuffer(getSwitch(EDPFSensorSwitch::ThicknessPlane),
                                          packet.mLaserLineThickness, n, 2, thickness);
  const bool metadataLocked =
      lockBuffer(getSwitch(EDPFSensorSwitch::MetaDataPlane), packet.mMetaData,
                 static_cast<uint64_t>(packet.mMetaDataSize) * packet.mHeight, 1, metadata);
  const SSize2I size{packet.mWidth, packet.mHeight};
  const auto* intensityRows = reinterpret_cast<const uint16_t*>(intensity);
  const auto* thicknessRows = reinterpret_cast<const uint16_t*>(thickness);
  const unsigned metadataSize = metadataLocked ? packet.mMetaDataSize : 0;
  if (mPilCallback != nullptr && profileLocked) {
    (void)mPilCallback(mSensor, static_cast<int>(packet.mXOrigin), size,
                       reinterpret_cast<const uint16_t*>(profile), intensityRows, thicknessRows,
                       metadata, metadataSize);
  }
  // A callback that stopped the acquisition gets nothing more of it.
  if (mPointCloudCallback != nullptr && pointsLocked && !isPaused()) {
    (void)mPointCloudCallback(mSensor, size, reinterpret_cast<const ZQ_3DPOINT*>(points),
                              intensityRows, thicknessRows, metadata, metadataSize);
  }
  unlockBuffer(profileLocked, packet.mProfile);
  unlockBuffer(pointsLocked, packet.mPointCloud);
  unlockBuffer(intensityLocked, packet.mIntensity);
  unlockBuffer(thicknessLocked, packet.mLaserLineThickness);
  unlockBuffer(metadataLocked, packet.mMetaData);
}

void CDPFSensorCallbackSinkOperator::processPacket(const CDPFSensorZILPacketType& packet) {
  if (mZilCallback == nullptr) return;
  if (!packet.mZ && !packet.mIntensity && !packet.mLaserLineThickness) return;
  if (packet.mWidth <= 0 || packet.mHeight <= 0) return;
  const uint64_t n = static_cast<uint64_t>(packet.mWidth) * static_cast<uint64_t>(packet.mHeight);
  uint8_t* z = nullptr;
  uint8_t* intensity = nullptr;
  uint8_t* thickness = nullptr;
  const bool zLocked = lockBuffer(getSwitch(EDPFSensorSwitch::ZPlane), packet.mZ, n, 2, z);
  const bool intensityLocked =
      lockBuffer(getSwitch(EDPFSensorSwitch::IntensityPlane), packet.mIntensity, n, 2, intensity);
  const bool thicknessLocked = lockBuffer(getSwitch(EDPFSensorSwitch::ThicknessPlane),
                                          packet.mLaserLineThickness, n, 2, thickness);
  if (zLocked) {
    const SSize2I size{packet.mWidth, packet.mHeight};
    (void)mZilCallback(mSensor, size, packet.mLateralResolution, packet.mVerticalResolution,
                       packet.mLateralOrigin, reinterpret_cast<const uint16_t*>(z),
                       reinterpret_cast<const uint16_t*>(intensity),
                       reinterpret_cast<const uint16_t*>(thickness), nullptr, 0);
  }
  unlockBuffer(zLocked, packet.mZ);
  unlockBuffer(intensityLocked, packet.mIntensity);
  unlockBuffer(thicknessLocked, packet.mLaserLineThickness);
}

}  // namespace zq
