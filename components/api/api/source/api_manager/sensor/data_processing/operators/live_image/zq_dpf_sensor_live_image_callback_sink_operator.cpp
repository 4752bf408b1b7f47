/*
 * Takes live images on one input port, copies the Mono8 ones into a triple buffer and hands the
 * newest whole one to a host callback. processInput fills a slot, numbers it and fires the task;
 * deliver reads the slot and compares that number with the last one it delivered. A flag pair
 * under mDeliveryLock ties deliveries to start and stop: after onStop no new callback begins, and
 * waitUntilNoDelivery waits for one already running, so the order is stop first, then wait.
 */
#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_callback_sink_operator.h"

#include <algorithm>
#include <cstring>

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/log/zq_log.h"

namespace zq {

const char* const CDPFSensorLiveImageCallbackSinkOperator::sOperatorName = "LiveImageCallbackSink";

IDPFOperator* CDPFSensorLiveImageCallbackSinkOperator::create(IDPFContext* context) {
  return new CDPFSensorLiveImageCallbackSinkOperator(context);
}

// 0 means the format is not supported, and processInput drops such images. Its size check counts
// one byte per pixel, so a wider format needs a change there as well.
uint32_t CDPFSensorLiveImageCallbackSinkOperator::getBitsPerPixel(uint32_t pixelFormat) {
  return pixelFormat == 0x01080001 ? 8 : 0;
}

CDPFSensorLiveImageCallbackSinkOperator::CDPFSensorLiveImageCallbackSinkOperator(
    IDPFContext* context, CWorkQueue* queue)
    : ADPFSensorOperator(context, sOperatorName), mTask(*this, queue) {}

// The task works on this object, so it is stopped before the members are destroyed.
CDPFSensorLiveImageCallbackSinkOperator::~CDPFSensorLiveImageCallbackSinkOperator() {
  mTask.stop();
}

int32_t CDPFSensorLiveImageCallbackSinkOperator::getInputAvailableType(uint32_t port,
                                                                       uint32_t index,
                                                                       uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  // Index 0 yields the one accepted type; index 1 already ends a caller's enumeration.
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorLiveImageType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorLiveImageCallbackSinkOperator::getOutputAvailableType(uint32_t, uint32_t,
                                                                        uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorLiveImageCallbackSinkOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorLiveImageType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mInputType = type;
  return 0;
}

int32_t CDPFSensorLiveImageCallbackSinkOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

int32_t CDPFSensorLiveImageCallbackSinkOperator::setOutputType(uint32_t, uint32_t) {
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorLiveImageCallbackSinkOperator::getOutputType(uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorLiveImageCallbackSinkOperator::getOutput(uint32_t, void*, uint32_t) {
  return DPFStatusNoSuchPort;
}

void CDPFSensorLiveImageCallbackSinkOperator::processInput(uint32_t port, const void* data,
                                                           uint32_t length) {
  // The length is that of the image descriptor, not of the pixels, which hang on mPixels.
  if (port != 0 || data == nullptr || length != sizeof(CDPFSensorLiveImageType)) return;
  const CDPFSensorLiveImageType& image = *static_cast<const CDPFSensorLiveImageType*>(data);
  if (getBitsPerPixel(image.mPixelFormat) == 0) {
    // Only Mono8 is delivered: anything else would reach the host as w x h stale bytes.
    if (image.mPixelFormat != mWarnedPixelFormat) {
      // Remembering the format limits a steady stream to one warning; a change to another
      // unsupported format warns again.
      mWarnedPixelFormat = image.mPixelFormat;
      ZQ_LOG_WARNING(mLogger) << "Live image of pixel format " << image.mPixelFormat
                              << " dropped: only Mono8 (17301505) is delivered";
    }
    return;
  }
  if (!image.mPixels) return;
  const CDPFSharedPtr<CDPFBufferArray> pixels = image.mPixels;
  // Sized only by what the parts really hold: a leader's geometry alone sizes nothing, and an
  // image that cannot be whole takes no slot (the newest whole one stays due).
  const uint64_t size = uint64_t(image.mWidth) * image.mHeight;
  uint64_t available = 0;
  for (const CDPFSharedPtr<IDPFBuffer>& part : *pixels) {
    uint32_t length = 0;
    if (part && part->getCurrentLength(length) >= 0) available += length;
  }
  // 640 x 480 needs 307200 bytes: parts of 200000 and 107200 pass, 200000 and 100000 do not. The
  // upper limit keeps the size within the 32-bit mCapacity.
  if (size == 0 || available < size || size > 0xFFFFFFFFu) return;
  bool complete = false;
  {
    CTripleBuffer<SImageData>::CWriteAccess slot = mImages.lockToWrite();
    complete = copyImage(image, *slot);
    // Serial 0 marks a slot whose copy failed, which deliver skips.
    slot->mSerial = complete ? ++mImageCount : 0;
  }
  if (complete) mTask.fire();
}

bool CDPFSensorLiveImageCallbackSinkOperator::copyImage(const CDPFSensorLiveImageType& image,
                                                        SImageData& slot) {
  const uint32_t bits = getBitsPerPixel(image.mPixelFormat);
  const uint64_t size = uint64_t(image.mWidth) * image.mHeight * (bits / 8);
  slot.mRectangle = {int32_t(image.mXOffset), int32_t(image.mYOffset), int32_t(image.mWidth),
                     int32_t(image.mHeight)};
  slot.mPixelFormat = image.mPixelFormat;
  slot.mBitsPerPixel = bits;
  // The buffer only grows, so a smaller image reuses it and mCapacity may exceed the present
  // image's size.
  if (slot.mCapacity < size) {
    slot.mData.reset(new uint8_t[size]());
    slot.mCapacity = uint32_t(size);
  }
  uint64_t copied = 0;
  for (const CDPFSharedPtr<IDPFBuffer>& part : *image.mPixels) {
    if (copied == size) break;
    if (!part) continue;
    uint8_t* bytes = nullptr;
    uint32_t max = 0;
    uint32_t length = 0;
    if (part->lock(bytes, max, length) < 0) return false;
    // Surplus bytes are cut off: with 300000 of 307200 copied, a part of 10000 gives 7200.
    const uint64_t n = std::min<uint64_t>(length, size - copied);
    std::memcpy(slot.mData.get() + copied, bytes, size_t(n));
    copied += n;
    // A failed unlock no longer matters once the last byte is in the slot.
    if (part->unlock() < 0 && copied < size) return false;
  }
  return copied == size;
}

void CDPFSensorLiveImageCallbackSinkOperator::deliver() {
  if (mSensor == nullptr) return;
  const SImageData& image = mImages.lockToRead();
  // A run after the image it was fired for was delivered already, or a failed copy.
  if (image.mSerial == 0 || image.mSerial == mDeliveredSerial) return;
  // Noted before the callback is checked, so an image that meets no callback counts as consumed.
  mDeliveredSerial = image.mSerial;
  if (mCallback == nullptr) return;
  {
    // Testing mStopped and setting mDelivering under one lock leaves no gap for onStop to slip
    // between. The lock is released before the host's code runs, so onStop need not wait for it.
    CMutexGuard<CMutex> guard(mDeliveryLock);
    if (mStopped) return;
    mDelivering = true;
  }
  mDeliveringThread.store(std::this_thread::get_id(), std::memory_order_release);
  // A host callback that throws loses its own image only; the delivery ends as any other.
  (void)runReportingFailure(mTask.getName(),
                            [&] { (void)mCallback(mSensor, image.mRectangle, image.mData.get()); });
  // Cleared before mDelivering, so that a later wait on this same thread is not taken for a call
  // from inside the callback.
  mDeliveringThread.store(std::thread::id(), std::memory_order_release);
  CMutexGuard<CMutex> guard(mDeliveryLock);
  mDelivering = false;
  mDeliveryEnded.broadcast();
}

int32_t CDPFSensorLiveImageCallbackSinkOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  CMutexGuard<CMutex> guard(mDeliveryLock);
  mStopped = false;
  return 0;
}

// Bars new callbacks but does not wait for a running one.
int32_t CDPFSensorLiveImageCallbackSinkOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  CMutexGuard<CMutex> guard(mDeliveryLock);
  mStopped = true;
  return 0;
}

void CDPFSensorLiveImageCallbackSinkOperator::waitUntilNoDelivery() {
  // A callback that calls this would wait for its own end, so it returns at once.
  if (mDeliveringThread.load(std::memory_order_acquire) == std::this_thread::get_id()) return;
  CMutexGuard<CMutex> guard(mDeliveryLock);
  while (mDelivering) mDeliveryEnded.wait(guard);
}

}  // namespace zq
