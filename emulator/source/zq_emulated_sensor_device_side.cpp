// The emulated sensor's device-side extras beside the control and stream
// planes: events for the message channel, the LUT as a GVSP file block and
// raw-candidate blocks.

#include <algorithm>

#include "emulator/zq_emulated_sensor.h"
#include "zq/gev/bootstrap/zq_gev_bootstrap.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

namespace {
using B = SGEVBootstrap;

uint32_t be32At(const std::vector<uint8_t>& p, size_t at) {
  return (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) |
         p[at + 3];
}
}  // namespace

float CEmulatedSensor::temperatureOf(int64_t sensor) { return 38.5f + 3.0f * float(sensor); }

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

std::vector<SEmulatorEvent> CEmulatedSensor::takeEvents(uint64_t nowMs) {
  std::lock_guard<std::mutex> lock(mMutex);
  mLastEventMs = nowMs;
  mEvents.setFrameDropPeriod(mStreamFaults.mFrameDropEventMs, nowMs);
  if (mEvents.isFrameDropDue(nowMs) && mAcquiring)
    mEvents.addFrameDrop(1, 0, ticksAt(nowMs), mNextBlockId - 1);
  if (mEvents.isTemperatureLogDue(nowMs)) {
    const SEmulatorFeature* enable = mTable.find("TemperatureLoggingEnable");
    std::vector<std::pair<uint8_t, float>> records;
    for (uint32_t i = 0; enable && i < mModel.mTemperatureSensorCount && i < 256; ++i) {
      const auto it = mValues.find(key(*enable, i));
      if ((it == mValues.end() ? enable->mDefault : it->second) != 0)
        records.emplace_back(uint8_t(i), temperatureOf(i));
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
    startFileStream(nowMs);
  } else if (name == "AcquisitionStart") {
    mFileBlockCurrent = false;  // block ids belong to the acquisition again
  }
}

void CEmulatedSensor::resetDeviceSide() {
  mEvents = CEmulatorDeviceEvents();
  mFileBlock.clear();
  mFileBlockCurrent = false;
}

bool CEmulatedSensor::dropOnFirstSend() {
  ++mDataPacketsSent;
  bool drop = mStreamFaults.mDropEveryNth && mDataPacketsSent % mStreamFaults.mDropEveryNth == 0;
  if (mStreamFaults.mDropPercent) {
    mRandom = mRandom * 1103515245u + 12345u;
    if ((mRandom >> 16) % 100 < mStreamFaults.mDropPercent) drop = true;
  }
  return drop;
}

void CEmulatedSensor::queueFirstSend(const std::vector<std::vector<uint8_t>>& packets) {
  for (const auto& p : packets) {
    if ((p[4] & 0x0F) == 3 && dropOnFirstSend()) continue;
    mPendingStream.push_back(p);
  }
}

void CEmulatedSensor::startFileStream(uint64_t nowMs) {
  if (stored("FileStreamSelector") != 0) return;  // Stream0 is the only stream channel
  const SFile* lut = nullptr;
  for (const auto& f : mFiles) {
    if (f.mName == "LUT") lut = &f;
  }
  if (!lut) return;
  const uint32_t packetSize = bootstrapWord(B::sStreamChannel0StreamChannelPacketSizeAddress) & 0xFFFF;
  mFileBlock = CEmulatorBlockBuilder::buildFileBlock(lut->mName, lut->mData, packetSize,
                                                     nowMs * 1000000ull, mStreamFaults.mFileStream);
  mFileBlockCurrent = !mFileBlock.empty();
  debug("file stream: " + lut->mName + " in " + std::to_string(mFileBlock.size()) + " packets");
  queueFirstSend(mFileBlock);
}

bool CEmulatedSensor::resendFileBlock(uint64_t blockId, uint32_t first, uint32_t last) {
  if (!mFileBlockCurrent || blockId != CEmulatorBlockBuilder::sFileBlockId) return false;
  for (const auto& p : mFileBlock) {
    const uint32_t packetId = be32At(p, 16);
    if (packetId < first || packetId > last) continue;
    std::vector<uint8_t> copy = p;
    copy[3] |= 1;  // resent
    mPendingStream.push_back(std::move(copy));
  }
  return true;
}

void CEmulatedSensor::produceRawCandidateBlock(uint64_t nowMs) {
  (void)nowMs;
  const uint32_t packetSize = bootstrapWord(B::sStreamChannel0StreamChannelPacketSizeAddress) & 0xFFFF;
  SEmulatorRawCandidates raw;
  raw.mBlockId = mNextBlockId++;
  raw.mColumns = uint32_t(computed("Width"));
  raw.mExposures = uint32_t(std::max<int64_t>(1, stored("ExposureNb")));
  raw.mRowBase = 200;
  const uint64_t length = uint64_t(std::max<int64_t>(0, stored("SequenceLength")));
  const uint64_t k = mBlocksThisAcquisition;
  raw.mSequenceNumber = length ? uint32_t(k / length + 1) : 1;
  raw.mProfileIndex = length ? uint32_t(k % length + 1) : uint32_t(k + 1);
  const auto it = mValues.find("TriggerSource@4");
  const bool internal = it != mValues.end() && it->second == 3;
  raw.mScanPeriodTicks = uint32_t(
      mModel.mClockTicksPerSecond /
      uint64_t(internal ? std::max<int64_t>(1, stored("InternalFrequency")) : 1000));
  SBlock block{raw.mBlockId, CEmulatorBlockBuilder::buildRawCandidateBlock(raw, packetSize)};
  queueFirstSend(block.mPackets);
  mRing.push_back(std::move(block));
  if (mRing.size() > 64) mRing.erase(mRing.begin());
  ++mBlocksThisAcquisition;
  ++mBlocksSent;
}

void CEmulatedSensor::skipOverdueBlocks(uint64_t nowMs, uint64_t periodUs) {
  // A sensor holds about 100 ms of frames; what the link could not take by
  // then is dropped and reported as software frame drops.
  constexpr uint64_t sBacklogMs = 100;
  if (!mAcquiring || periodUs < 1000 || nowMs < mNextBlockMs + sBacklogMs) return;
  const uint64_t skipped = (nowMs - mNextBlockMs) * 1000 / periodUs;
  mNextBlockMs = nowMs;
  mEvents.addFrameDrop(0, uint32_t(std::min<uint64_t>(skipped, 0xFFFFFFFFu)), ticksAt(nowMs),
                       mNextBlockId - 1);
}

}  // namespace zq
