// The sensor object's data side: the handlers the library's callbacks reach on its worker
// threads, the queues they fill under mDataMutex, and the pops of the GUI thread.

#include <QDebug>
#include <QMetaObject>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

#include "zq/models/zq_sensor_interface.h"

namespace {

// A copy of count samples into aInto, whose buffer is reused when it is large enough; empty
// for an absent plane.
void copyPlane(std::vector<uint16_t>& aInto, const uint16_t* aPlane, std::size_t aCount) {
  // An absent plane must still be emptied, because the vector may belong to a reused block and
  // hold the samples of an earlier callback; clear() keeps its capacity for the next one.
  if (aPlane == nullptr) {
    aInto.clear();
    return;
  }
  aInto.assign(aPlane, aPlane + aCount);
}

}  // namespace

// The clock value swapped into mTimerStart is the start of the next interval, so each call
// measures the time since the one before it. getFrequencyCalculated divides the two stored values.
void SensorInterface::countBlock(int aProfiles) {
  mLastBlockProfiles.store(aProfiles);
  const int64_t now = mClock();
  const int64_t previous = mTimerStart.exchange(now);
  mCallbackInterval.store(now - previous);
}

// Expects exactly one node in aNode, since the cap is compared before the splice. On false the
// node still belongs to the caller; on true aNode is empty. Splicing relinks the node without
// allocating or copying samples, which keeps the lock short.
template <typename T>
bool SensorInterface::pushCapped(std::list<T>& aQueue, std::list<T>& aNode) {
  // The node is made and filled outside the lock; only the splice runs under it.
  std::lock_guard<std::mutex> lock(mDataMutex);
  if (aQueue.size() >= sQueueCap) return false;
  aQueue.splice(aQueue.end(), aNode);
  return true;
}

// Returns a list of exactly one block, reused or new. A reused block still carries the sizes and
// samples of its last use, so the caller must set every field before queueing it.
std::list<SensorInterface::PILZILData> SensorInterface::takeFreeBlock() {
  std::list<PILZILData> node;
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    // The last one given back: its buffers are the likeliest still mapped and cached.
    if (!mPILZILFree.empty()) node.splice(node.end(), mPILZILFree, std::prev(mPILZILFree.end()));
  }
  if (node.empty()) node.emplace_back();
  return node;
}

void SensorInterface::giveBackBlock(std::list<PILZILData>& aNode) {
  std::lock_guard<std::mutex> lock(mDataMutex);
  // Beyond the cap the node stays with the caller, who frees it outside the lock.
  if (mPILZILFree.size() < sFreeCap) mPILZILFree.splice(mPILZILFree.end(), aNode);
}

void SensorInterface::recyclePILZILData(PILZILData&& aBlock) {
  // getPILZILData returns a block without buffers when its queue is empty; keeping such blocks
  // would fill the free list with nodes that save no allocation.
  if (aBlock.profile.capacity() == 0 && aBlock.intensity.capacity() == 0 &&
      aBlock.laserLineThickness.capacity() == 0) {
    return;
  }
  std::list<PILZILData> node;
  node.push_back(std::move(aBlock));
  giveBackBlock(node);
}

// aBefore comes from an atomic fetch_add, so the blocks cover adjoining ranges and just one of
// them crosses the limit. With a limit of 1000 and blocks of 300, the block with aBefore 900
// reaches 1200 and stops; the next starts at 1200 and returns early. A limit of 0 means no limit.
void SensorInterface::checkProfileLimit(ZQSensor* aSensor, int aBefore, int aProfiles) {
  const int limit = mProfilesToCapture.load();
  if (limit == 0) return;
  // Only the block that carries the count across the limit ends the acquisition, also when the
  // blocks do not divide the limit.
  const int64_t after = int64_t(aBefore) + aProfiles;
  if (aBefore >= limit || after < limit) return;
  // The library allows the stop from inside its callback; the rest belongs to the GUI thread.
  const int result = ZQ_API_StopAcquisition(aSensor);
  if (result < 0) {
    qWarning() << "stopAcquisition"
               << "failed! error:" << result;
  }
  // The queued call runs later, when this acquisition may have ended and another begun; the run
  // number taken here lets it recognise that and leave the newer one alone.
  const unsigned run = mAcquisitionRun.load();
  QMetaObject::invokeMethod(
      this,
      [this, run] {
        if (run != mAcquisitionRun.load() || !mAcquisitionActive.load() || !mSensorProperties) {
          return;
        }
        (void)restartTimer();
        endAcquisition();
        qDebug() << "stopAcquisition"
                 << "profile limit reached" << mReceivedCount.load();
      },
      Qt::QueuedConnection);
}

void SensorInterface::onLiveImageReady(ZQSensor*, ImageDataType, int, int aWidth, int aHeight,
                                       const uint8_t* aPixels) {
  // The product is formed in 64 bits so that large dimensions cannot overflow int. A null pointer
  // passes when the area is zero, as nothing is read then.
  if (aWidth < 0 || aHeight < 0 || (aPixels == nullptr && aWidth * int64_t(aHeight) > 0)) {
    qWarning() << "onLiveImageReady"
               << "refused image" << aWidth << "x" << aHeight;
    return;
  }
  const int count = mReceivedCount.fetch_add(1) + 1;
  countBlock(1);
  LiveImageData image;
  image.width = aWidth;
  image.height = aHeight;
  try {
    const std::size_t size = std::size_t(aWidth) * std::size_t(aHeight);
    if (size > 0) image.pixels.assign(aPixels, aPixels + size);
  } catch (const std::exception& error) {
    // No exception may reach the library's thread.
    qWarning() << "onLiveImageReady" << error.what();
    return;
  }
  // Takes over the older image, which is then freed after the lock is released. The queue
  // therefore holds at most one live image, the newest.
  std::list<LiveImageData> replaced;
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    replaced.swap(mLiveImageQueue);
    mLiveImageQueue.push_back(std::move(image));
  }
  emit liveImageReady(count);
}

void SensorInterface::onPILZILReady(ZQSensor* aSensor, int aProfileCount, int aWidth,
                                    const uint16_t* aFirst, const uint16_t* aIntensity,
                                    const uint16_t* aThickness) {
  if (aProfileCount < 0 || aWidth < 0) {
    qWarning() << "onPILZILReady"
               << "refused block" << aProfileCount << "x" << aWidth;
    return;
  }
  // Profiles count as received even when their block is dropped below, so the limit follows what
  // was delivered and not what was queued.
  const int before = mReceivedCount.fetch_add(aProfileCount);
  countBlock(aProfileCount);
  bool queued = false;
  try {
    const std::size_t samples = std::size_t(aProfileCount) * std::size_t(aWidth);
    std::list<PILZILData> node = takeFreeBlock();
    PILZILData& block = node.front();
    copyPlane(block.profile, aFirst, samples);
    copyPlane(block.intensity, aIntensity, samples);
    copyPlane(block.laserLineThickness, aThickness, samples);
    block.width = aWidth;
    block.profileCount = aProfileCount;
    queued = pushCapped(mPILZILQueue, node);
    if (!queued) giveBackBlock(node);
  } catch (const std::exception& error) {
    qWarning() << "onPILZILReady" << error.what();
  }
  // Still false after an exception, so a block that could not be copied counts as dropped too; the
  // counter advances by blocks, not by profiles.
  if (queued) {
    emit profileImageReady(before + aProfileCount);
  } else {
    ++mDroppedCount;
  }
  checkProfileLimit(aSensor, before, aProfileCount);
}

void SensorInterface::onPILReady(ZQSensor* aSensor, ImageDataType, int, int aProfileCount,
                                 int aWidth, const uint16_t* aProfile, const uint16_t* aIntensity,
                                 const uint16_t* aThickness, int, const void*) {
  onPILZILReady(aSensor, aProfileCount, aWidth, aProfile, aIntensity, aThickness);
}

// The heights travel as the first plane, so they end up in block.profile and share the queue with
// the profiles of onPILReady.
void SensorInterface::onZILReady(ZQSensor* aSensor, ImageDataType, int aProfileCount, int aWidth,
                                 float, float, const uint16_t* aHeights, const uint16_t* aIntensity,
                                 const uint16_t* aThickness, float, int, const void*) {
  onPILZILReady(aSensor, aProfileCount, aWidth, aHeights, aIntensity, aThickness);
}

void SensorInterface::onPointCloudReady(ZQSensor* aSensor, ImageDataType, unsigned aPoints,
                                        unsigned aProfileCount, const ZQ_3DPOINT* aCloud,
                                        const uint16_t*, const uint16_t*, const unsigned*,
                                        const unsigned*, unsigned aMetadataSize,
                                        const void* aMetadata) {
  if (aProfileCount > unsigned(INT32_MAX) || (aCloud == nullptr && aPoints > 0)) {
    qWarning() << "onPointCloudReady"
               << "refused cloud" << aPoints << aProfileCount;
    return;
  }
  const int profiles = static_cast<int>(aProfileCount);
  const int before = mReceivedCount.fetch_add(profiles);
  countBlock(profiles);
  bool queued = false;
  try {
    PointCloudData cloud;
    if (aPoints > 0) cloud.points.assign(aCloud, aCloud + aPoints);
    cloud.profileCount = profiles;
    // Fewer than four bytes leave metadataWord at its default. memcpy is used because a void
    // pointer promises no alignment for an int32_t.
    if (aMetadata != nullptr && aMetadataSize >= sizeof(int32_t)) {
      int32_t word = 0;
      std::memcpy(&word, aMetadata, sizeof(word));
      cloud.metadataWord = word;
    }
    std::list<PointCloudData> node;
    node.push_back(std::move(cloud));
    queued = pushCapped(mPointCloudQueue, node);
  } catch (const std::exception& error) {
    qWarning() << "onPointCloudReady" << error.what();
  }
  if (queued) {
    emit pointCloudReady(before + profiles);
  } else {
    ++mDroppedCount;
  }
  checkProfileLimit(aSensor, before, profiles);
}

std::optional<SensorInterface::LiveImageData> SensorInterface::getLiveImageData() {
  std::list<LiveImageData> taken;
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    taken.swap(mLiveImageQueue);
  }
  if (taken.empty()) return std::nullopt;
  return std::move(taken.back());
}

// Pops the oldest block; an empty queue gives a default-constructed one. The buffers move to the
// caller, who can hand them back through recyclePILZILData for takeFreeBlock to reuse.
SensorInterface::PILZILData SensorInterface::getPILZILData() {
  std::list<PILZILData> taken;
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    if (!mPILZILQueue.empty()) taken.splice(taken.end(), mPILZILQueue, mPILZILQueue.begin());
  }
  return taken.empty() ? PILZILData() : std::move(taken.front());
}

SensorInterface::PointCloudData SensorInterface::getPointCloudData() {
  std::list<PointCloudData> taken;
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    if (!mPointCloudQueue.empty()) {
      taken.splice(taken.end(), mPointCloudQueue, mPointCloudQueue.begin());
    }
  }
  return taken.empty() ? PointCloudData() : std::move(taken.front());
}

double SensorInterface::getFrequencyCalculated() const {
  const int64_t interval = mCallbackInterval.load();
  // Guards the division when the clock has not advanced between two blocks. As an example, 200
  // profiles with an interval of 50,000,000 ns give 200 / 0.05 = 4000 profiles per second.
  if (interval <= 0) return 0.0;
  return mLastBlockProfiles.load() / (static_cast<double>(interval) / 1e9);
}
