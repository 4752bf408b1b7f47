#include <algorithm>

#if !defined(_WIN32)
#include <poll.h>
#endif

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/log/zq_log.h"

namespace zq {

CTimestamp CGEVTransmitterStreamChannelClient::placedUpTo(const CTimestamp& time) const {
  // Queued since the manager's last batch: placed first (the manager runs again at once).
  if (mReceivedCount.load(std::memory_order_acquire) != 0) return CTimestamp();
  // Out of slots the reading task cannot read on: only what is given up frees them.
  const bool canRead = !mIsReaderStalled.load(std::memory_order_acquire) &&
                       (mFreeCount.load(std::memory_order_acquire) != 0 ||
                        mSpareCount.load(std::memory_order_relaxed) != 0);
  if (!canRead || !hasUnreadDatagrams()) return time;
  const CTimestamp drained = mDrainedTime.load();
  return drained < time ? drained : time;
}

bool CGEVTransmitterStreamChannelClient::hasUnreadDatagrams() const {
#if defined(_WIN32)
  // A select that does not wait (a zero span is a poll here).
  bool readable = false;
  return mSocket && mSocket->waitUntilReadable(CTimespan(), readable) == StatusOk && readable;
#else
  if (mSocketHandle < 0) return false;
  pollfd descriptor{mSocketHandle, POLLIN, 0};
  return poll(&descriptor, 1, 0) > 0 && (descriptor.revents & POLLIN) != 0;
#endif
}

void CGEVTransmitterStreamChannelClient::retryMissingPackets() {
  const CTimestamp time = now();
  mNextRetryTime = time + CTimespan::fromMilliseconds(1000);
  // Requests go out on time; a packet is given up only once what came
  // before its last deadline has been read: a reading task held back (a
  // loaded machine) would otherwise give up answers that sit unread in its
  // own socket. Looked at once a pass, when a give-up is due.
  bool isPlacedKnown = false;
  CTimestamp placed;
  for (uint64_t i = 0; i < mBlockCount; ++i) {
    SBlockInfo& block = blockAt(mReadingBlockId + i);
    if (block.mMissingCount == 0) continue;
    bool open = false;
    uint32_t rangeFirst = 0;
    uint32_t rangeLast = 0;
    SPacketRef* record = block.mFirstMissing;
    // Records moved to the chain's end come round again: stop at the first
    // of them.
    SPacketRef* firstMoved = nullptr;
    while (record != nullptr && record != firstMoved) {
      SPacketRef* next = record->mNextMissing;
      uint8_t attempts = stateOf(record) & sAttemptMask;
      if (attempts >= sGivenUpAttempts) {
        if (open) sendRange(block, rangeFirst, rangeLast);
        open = false;
        record = next;
        continue;
      }
      if (record->mDeadline > time) {
        if (record->mDeadline < mNextRetryTime) mNextRetryTime = record->mDeadline;
        break;
      }
      if (attempts + 1 >= sGivenUpAttempts) {
        if (!isPlacedKnown) {
          placed = placedUpTo(time);
          isPlacedKnown = true;
        }
        if (record->mDeadline > placed) {
          if (time + sCatchUpRetryDelay < mNextRetryTime)
            mNextRetryTime = time + sCatchUpRetryDelay;
          if (open) sendRange(block, rangeFirst, rangeLast);
          open = false;
          record = next;
          continue;
        }
      }
      ++attempts;
      stateOf(record) = static_cast<uint8_t>((stateOf(record) & ~sAttemptMask) | attempts);
      if (attempts >= sGivenUpAttempts) {
        stateOf(record) |= sWillNotArrive;
        removePacketFromMissingChain(block, record);
        mGivenUpPacketCount.fetch_add(1, std::memory_order_relaxed);
        ZQ_LOG_ERROR(mReceiverLogger) << "No more attempt for " << toDeviceBlockId(block.mBlockId)
                                      << "[" << record->mPacketId << "]";
        if (open) sendRange(block, rangeFirst, rangeLast);
        open = false;
      } else {
        const CTimestamp deadline = time + mReceivePacketTimeouts[attempts];
        if (deadline < mNextRetryTime) mNextRetryTime = deadline;
        moveMissingPacketToChainEnd(block, record, deadline);
        if (firstMoved == nullptr) firstMoved = record;
        if (open && rangeLast + 1 != record->mPacketId) {
          sendRange(block, rangeFirst, rangeLast);
          rangeFirst = record->mPacketId;
        } else if (!open) {
          open = true;
          rangeFirst = record->mPacketId;
        }
        rangeLast = record->mPacketId;
      }
      record = next;
    }
    if (open) {
      if (i + 1 < mBlockCount && block.mLastPacket != nullptr &&
          rangeLast == block.mLastPacket->mPacketId) {
        rangeLast =
            std::max(rangeLast, block.mLastPacketId != 0 ? block.mLastPacketId : mMaxLastPacketId);
      }
      sendRange(block, rangeFirst, rangeLast);
    }
  }
}

void CGEVTransmitterStreamChannelClient::sendRange(const SBlockInfo& block, uint32_t first,
                                                   uint32_t last) {
  // Never more than the block can hold.
  if (block.mLastPacketId != 0) last = std::min(last, block.mLastPacketId);
  if (last < first) return;
  resend(toDeviceBlockId(block.mBlockId), first, last);
}

void CGEVTransmitterStreamChannelClient::resend(unsigned long long blockId, unsigned firstPacketId,
                                                unsigned lastPacketId) {
  mDevice.packetResend(static_cast<uint16_t>(mChannelIndex), blockId, firstPacketId, lastPacketId);
  mResendRequestCount.fetch_add(1, std::memory_order_relaxed);
  mRequestedPacketCount.fetch_add(lastPacketId - firstPacketId + 1ull, std::memory_order_relaxed);
  ZQ_LOG_WARNING(mReceiverLogger) << "Resend request for packets " << blockId << "["
                                  << firstPacketId << "-" << lastPacketId << "]";
}

void CGEVTransmitterStreamChannelClient::remainingPacketCheckStep(const CTimestamp& time) {
  const int32_t state = mRemainingCheckState.load(std::memory_order_acquire);
  const bool acquiring = mStreamState.load(std::memory_order_acquire) == 2;
  if (state == 3) {
    // The answer counts the blocks still in the device's queue (it is no
    // block id): they follow the newest block a packet came for, so those are
    // created and requested (again and again the same ones while the stream
    // stays quiet); a count beyond the far-ahead bound is cut to it.
    const uint32_t answer = mDeviceQueueAnswer.load(std::memory_order_acquire);
    if (answer != 0 && mHasFirstBlock && mNewestBlockId != 0) {
      const uint64_t lastBlock = mNewestBlockId + std::min<uint64_t>(answer, sMaxBlockIdJump);
      (void)fillUpMissingBlocks(lastBlock, 0, time + mReceivePacketTimeouts[0]);
    }
    mRemainingCheckState.store(acquiring ? 1 : 0, std::memory_order_release);
    mRemainingCheckTime = time + sRemainingPacketCheckDelay;
  } else if (!acquiring) {
    // The check ends with the acquisition; one under way ends when it is
    // answered.
    if (state != 2) mRemainingCheckState.store(0, std::memory_order_release);
  } else if (state == 4 || (state == 1 && time >= mRemainingCheckTime)) {
    checkRemainingPackets();
    mRemainingCheckTime = time + sRemainingPacketCheckDelay;
  }
}

void CGEVTransmitterStreamChannelClient::checkRemainingPackets() {
  if (!mDevice.hasTransferQueueCount()) return;
  mRemainingCheckState.store(2, std::memory_order_release);
  mDevice.readTransferQueueCurrentBlockCountAsync(
      mChannelIndex, gated([this](EGigEVisionStatus status, int64_t value) {
        if (isGigEVisionFailure(status) || status != EGigEVisionStatus::Success) {
          mRemainingCheckState.store(4, std::memory_order_release);
        } else {
          mDeviceQueueAnswer.store(static_cast<uint32_t>(value), std::memory_order_release);
          mRemainingCheckState.store(3, std::memory_order_release);
        }
        fire(mPacketManagerTask);
      }));
}

}  // namespace zq
