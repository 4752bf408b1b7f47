// The emulated sensor's device-side extras beside the control and stream
// planes: events for the message channel, the LUT as a GVSP file block and
// raw-candidate blocks.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "zq/emulator/zq_emulated_sensor.h"
#include "zq/gev/bootstrap/zq_gev_bootstrap.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

namespace {
using B = SGEVBootstrap;

constexpr size_t sFileHeaderSize = 20;

struct SFileFill {
  const uint8_t* mData;
  size_t mSize;
};

void fillFile(const void* context, uint8_t* to, size_t offset, size_t n) {
  const SFileFill& file = *static_cast<const SFileFill*>(context);
  const size_t copied = offset < file.mSize ? std::min(n, file.mSize - offset) : 0;
  if (copied) std::memcpy(to, file.mData + offset, copied);
  std::memset(to + copied, 0xA5, n - copied);  // past the file: the long transfer's extra bytes
}

}  // namespace

float CEmulatedSensor::temperatureOf(int64_t sensor) const {
  // Warming up from the start and swaying slowly after, each sensor in its own phase.
  const double minutes = double(mClockMs - std::min(mClockMs, mStartMs)) / 60000.0;
  const double drift = 1.0 - std::exp(-minutes / 4.0) + 0.25 * std::sin(minutes + double(sensor));
  return 38.5f + 3.0f * float(sensor) +
         mModel.mTemperatureDrift * float(drift - 0.25 * std::sin(double(sensor)));
}

uint64_t CEmulatedSensor::ticksAt(uint64_t nowMs) const {
  return nowMs * (mModel.mClockTicksPerSecond / 1000);
}

void CEmulatedSensor::setMessageSourcePort(uint16_t port) {
  std::lock_guard<std::mutex> lock(mMutex);
  mMessageSourcePort = port;
}

SEmulatorMessageChannel CEmulatedSensor::getMessageChannel() {
  std::lock_guard<std::mutex> lock(mMutex);
  SEmulatorMessageChannel settings;
  settings.mAddress = bootstrapWord(B::sMessageChannelDestinationAddressAddress);
  settings.mPort = uint16_t(bootstrapWord(B::sMessageChannelPortAddress) & 0xFFFF);
  settings.mTimeoutMs = bootstrapWord(B::sMessageChannelTransmissionTimeoutInMSAddress);
  settings.mRetryCount = bootstrapWord(B::sMessageChannelRetryCountAddress);
  return settings;
}

void CEmulatedSensor::addFrameDropEvent(uint32_t hardware, uint32_t software) {
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.addFrameDrop(hardware, software, ticksAt(mLastEventMs), mNextBlockId - 1);
}

void CEmulatedSensor::setLineLevels(uint32_t inputs, uint32_t outputs) {
  std::lock_guard<std::mutex> lock(mMutex);
  mInputLines = inputs & 0xFF;
  mValues["UserOutputValueAll"] = outputs & 0xFF;
}

uint64_t CEmulatedSensor::getInputLineReads() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mInputLineReads;
}

std::vector<SEmulatorEvent> CEmulatedSensor::takeEvents(uint64_t nowMs) {
  std::lock_guard<std::mutex> lock(mMutex);
  mLastEventMs = nowMs;
  mClockMs = nowMs;
  mEvents.setFrameDropPeriod(mStreamFaults.mFrameDropEventMs, nowMs);
  if (mEvents.isFrameDropDue(nowMs) && mAcquiring)
    mEvents.addFrameDrop(1, 0, ticksAt(nowMs), mNextBlockId - 1);
  if (mEvents.isTemperatureLogDue(nowMs)) {
    const SEmulatorFeature* enable = mTable.find("TemperatureLoggingEnable");
    const SEmulatorFeature* selector = mTable.find("TemperatureSelector");
    std::vector<std::pair<uint8_t, float>> records;
    // A record names its sensor in one byte: entries beyond it log nothing.
    for (size_t i = 0; enable && selector && i < selector->mEntries.size(); ++i) {
      const int64_t id = selector->mEntries[i].second;
      if (id < 0 || id > 255) continue;
      const auto it = mValues.find(key(*enable, id));
      if ((it == mValues.end() ? enable->mDefault : it->second) != 0)
        records.emplace_back(uint8_t(id), temperatureOf(id));
    }
    if (!records.empty()) mEvents.addTemperatureLog(records, ticksAt(nowMs));
  }
  return mEvents.take();
}

void CEmulatedSensor::onDeviceSideCommand(const std::string& name, uint64_t nowMs) {
  if (name == "TemperatureLoggingStart") {
    mEvents.startTemperatureLog(nowMs, uint32_t(stored("TemperatureLoggingInterval")));
  } else if (name == "TemperatureLoggingStop") {
    mEvents.stopTemperatureLog();
  } else if (name == "FileStreamStart") {
    // Stream0 is the only stream channel; the block is built where blocks are.
    if (stored("FileStreamSelector") == 0) mFileStreamPending = true;
  } else if (name == "AcquisitionStart") {
    // Block ids belong to the acquisition again: a file still being built is not sent.
    mFileBlockCurrent = false;
    mFileBuildWanted = false;
  }
}

void CEmulatedSensor::resetDeviceSide() {
  mEvents = CEmulatorDeviceEvents();
  mFileStreamPending = false;
  mFileBlockCurrent = false;
  mFileBuildWanted = false;
}

void CEmulatedSensor::startFileStream(uint64_t nowUs) {
  mFileStreamPending = false;
  const SFile& lut = mFiles[sLutFile];
  const size_t tableSize = mLookUpTableBuilt ? lut.mData.size() : mScene.getLookUpTableSize();
  const uint32_t packetSize =
      bootstrapWord(B::sStreamChannel0StreamChannelPacketSizeAddress) & 0xFFFF;
  if (packetSize > 9000 || packetSize < 28 + sFileHeaderSize + 4) return;
  std::vector<uint8_t> leader =
      CEmulatorBlockBuilder::fileLeaderBody(lut.mName, tableSize, nowUs * 1000);
  if (leader.empty()) return;
  const size_t room = packetSize - 28 - sFileHeaderSize;
  size_t size = tableSize;
  if (mStreamFaults.mFileStream == EEmulatorFileStreamFault::Short && size > 0) {
    size = (size - 1) / room * room;  // without the last payload packet
  } else if (mStreamFaults.mFileStream == EEmulatorFileStreamFault::Long) {
    size += room;  // one payload packet more than the leader announces
  }
  const bool hasTrailer = mStreamFaults.mFileStream != EEmulatorFileStreamFault::Endless;
  // Megabytes of table, computed and cut into packets, keep a thread busy for seconds on a
  // loaded machine, and this thread answers the host's requests too (a host that gets no answer
  // meanwhile takes the sensor for lost): the table and its block are built beside it. A built
  // table is no writable file and mFiles keeps its size, so the builder reads it unlocked; one
  // not built yet is made there from the scene (const) and kept when the block is collected.
  // Without a thread to spare it is built when it is collected.
  const std::vector<uint8_t>* table = mLookUpTableBuilt ? &lut.mData : nullptr;
  const CEmulatorScene* scene = &mScene;
  mFileBuildWanted = true;
  mFileBuild =
      std::async(std::launch::async | std::launch::deferred,
                 [table, scene, packetSize, size, hasTrailer, leader = std::move(leader)] {
                   SFileBuild build;
                   if (table == nullptr) build.mTable = scene->buildLookUpTable();
                   const std::vector<uint8_t>& bytes = table != nullptr ? *table : build.mTable;
                   const SFileFill fill{bytes.data(), bytes.size()};
                   const std::vector<uint8_t> trailer = CEmulatorBlockBuilder::fileTrailerBody();
                   layOutBlock(build.mBlock, packetSize, CEmulatorBlockBuilder::sFileBlockId,
                               &leader, size, fillFile, &fill, hasTrailer ? &trailer : nullptr, 0);
                   return build;
                 });
}

void CEmulatedSensor::queueFileBlock(uint64_t nowUs) {
  if (!mFileBuild.valid() ||
      mFileBuild.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
    return;
  }
  SFileBuild build = mFileBuild.get();
  if (!build.mTable.empty() && !mLookUpTableBuilt) {
    mFiles[sLutFile].mData = std::move(build.mTable);
    mLookUpTableBuilt = true;
  }
  if (!mFileBuildWanted) return;
  mFileBuildWanted = false;
  if (mRing.empty()) sizeRing();
  mFileSlot = mRingNext;
  mRingNext = (mRingNext + 1) % mRingSlots;
  mRing[mFileSlot] = std::move(build.mBlock);
  mFileBlockCurrent = true;
  debug("file stream: LUT in " + std::to_string(mRing[mFileSlot].mPackets.size()) + " packets");
  queueBlock(mFileSlot, nowUs);
}

bool CEmulatedSensor::resendFileBlock(uint64_t blockId, uint32_t first, uint32_t last) {
  if (!mFileBlockCurrent || blockId != CEmulatorBlockBuilder::sFileBlockId ||
      mFileSlot >= mRing.size() || mRing[mFileSlot].mId != blockId || !mRing[mFileSlot].mHeld)
    return false;
  resendFromBlock(mRing[mFileSlot], first, last);
  return true;
}

void CEmulatedSensor::produceRawCandidateBlock(uint64_t id, uint16_t status, uint64_t nowUs) {
  SEmulatorRawCandidates raw;
  raw.mBlockId = id;
  raw.mColumns = uint32_t(computed("Width"));
  raw.mExposures = uint32_t(std::max<int64_t>(1, stored("ExposureNb")));
  raw.mRowBase = 200;
  raw.mReflectionPeriod = mModel.mReflectionPeriod;
  const uint64_t length = uint64_t(std::max<int64_t>(0, stored("SequenceLength")));
  const uint64_t k = mBlocksThisAcquisition;
  raw.mSequenceNumber = length ? uint32_t(k / length + 1) : 1;
  raw.mProfileIndex = length ? uint32_t(k % length + 1) : uint32_t(k + 1);
  const auto it = mValues.find("TriggerSource@4");
  const bool internal = it != mValues.end() && it->second == 3;
  raw.mScanPeriodTicks =
      uint32_t(mModel.mClockTicksPerSecond /
               uint64_t(internal ? std::max<int64_t>(1, stored("InternalFrequency")) : 1000));
  const std::vector<uint8_t> leader = CEmulatorBlockBuilder::rawCandidateLeaderBody(raw);
  const std::vector<uint8_t> trailer = CEmulatorBlockBuilder::rawCandidateTrailerBody();
  const std::vector<uint8_t> data = CEmulatorBlockBuilder::rawCandidateData(raw);
  queueBlock(buildBlock(id, &leader, data.data(), data.size(), &trailer, status), nowUs);
  ++mBlocksThisAcquisition;
}

void CEmulatedSensor::onBlocksSkipped(uint64_t count, uint64_t nowUs) {
  if (count == 0) return;
  mEvents.addFrameDrop(0, uint32_t(std::min<uint64_t>(count, 0xFFFFFFFFu)), ticksAt(nowUs / 1000),
                       mNextBlockId - 1);
}

}  // namespace zq
