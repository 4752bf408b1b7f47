/*
 * Finds the largest stream packet size that gets through from device to receiver, by firing test
 * packets and halving the gap between the largest size that passed and the smallest that failed. A
 * start call arms the run and fires a task; processMTUDiscovery then acts on a state number: 0
 * prepares and fires, 1 waits for the chain of device calls, 2 reads the socket and judges the
 * result. Status 0 means both undecided and good, so an error must be stored before
 * finishDiscoverMTU runs. That method ends the run, writes the agreed size to the device and calls
 * the completion.
 */
#include <algorithm>
#include <memory>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_string.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_network_status.h"

namespace zq {

namespace {

// Keeps the low 16 bits only, so 0x18006 prints as 8006.
std::string hex4(unsigned value) { return CString::formatString("%04x", value & 0xFFFFu); }

}  // namespace

EGigEVisionStatus CGEVTransmitterStreamChannelClient::startDiscoverMTU() {
  if (!mMTUDiscoveryTask) {
    ZQ_LOG_ERROR(mMTUDiscoveryLogger) << "Packet-size discovery needs the receiver's tasks";
    return EGigEVisionStatus::Error;
  }
  struct SWait {
    CEvent mEvent;
    EGigEVisionStatus mStatus = EGigEVisionStatus::Error;
  };
  // Shared by this frame and the callback, because the wait can return while the other thread is
  // still inside fire(); a local event could be destroyed under it.
  auto wait = std::make_shared<SWait>();
  CLogger* logger = mMTUDiscoveryLogger;
  startDiscoverMTUAsync([wait, logger](EGigEVisionStatus status) {
    ZQ_LOG_TRACE(logger) << "Signal OnDiscoveryCompleted Event, status: 0x"
                         << hex4(static_cast<unsigned>(status));
    // The status must be written before the event fires, since the waiting thread reads it as soon
    // as it wakes.
    wait->mStatus = status;
    wait->mEvent.fire();
  });
  wait->mEvent.wait();
  return wait->mStatus;
}

void CGEVTransmitterStreamChannelClient::startDiscoverMTUAsync(
    const std::function<void(EGigEVisionStatus)>& completion) {
  if (getState() != Open || mIsDiscoveringMTU.load(std::memory_order_acquire)) return;
  {
    CMutexGuard<CMutex> guard(mMTUDiscoveryMutex);
    mMTUDiscoveryDeadline = now() + sDiscoverMTUTimeouts;
    mTestPacketDeadline = CTimestamp();
    mMTUDiscoveryCallback = completion;
    mMTUDiscoveryState.store(0, std::memory_order_release);
    mMTUStatus.store(0, std::memory_order_release);
    // Stored last: a task run that sees true here also sees the deadline, the callback and the
    // zeroed state and status set above.
    mIsDiscoveringMTU.store(true, std::memory_order_release);
  }
  fire(mMTUDiscoveryTask);
}

// In state 2 with nothing to read, the next run is due when the test window closes. In other
// states, or once the socket is readable, the zero timestamp is given instead of that deadline.
void CGEVTransmitterStreamChannelClient::getMTUDiscoveryTaskStartTimestamp(
    CTimestamp& timestamp) const {
  if (mMTUDiscoveryState.load(std::memory_order_acquire) == 2 &&
      !mIsSocketReadable.load(std::memory_order_acquire)) {
    timestamp = mTestPacketDeadline;
  } else {
    timestamp = CTimestamp::getZero();
  }
}

// Resets the search, but not the status or the overall deadline, which the start call sets. A
// passed size of 0 means that nothing has come through yet, and endMTUDiscoveryWith turns it into
// an error.
void CGEVTransmitterStreamChannelClient::prepareMTUDiscovery() {
  mAgreedPacketSize = mMaxDatagramSize = 0;
  mRequestedPacketSize = mTestPacketSize = mMinPacketSize = mMaxPacketSize = 0;
  mReceivedTestPacketSize.store(0, std::memory_order_relaxed);
  mFailedPacketSize = sInitialFailedPacketSize;
  mPassedPacketSize = 0;
  mTestPacketFireCount = 0;
  mTestPacketDeadline = CTimestamp();
  mFiredPacketSizes.clear();
  mDroppedPacketSizes.clear();
  mLateTestPacketSize = 0;
}

void CGEVTransmitterStreamChannelClient::processMTUDiscovery() {
  if (!mIsDiscoveringMTU.load(std::memory_order_acquire)) return;
  // The overall time limit holds in every state, so a device call that never answers cannot keep
  // the run open while this task still runs.
  if (mMTUStatus.load(std::memory_order_acquire) == 0 && now() > mMTUDiscoveryDeadline) {
    mMTUStatus.store(static_cast<uint16_t>(EGigEVisionStatus::Error), std::memory_order_release);
    finishDiscoverMTU();
    return;
  }
  const int32_t state = mMTUDiscoveryState.load(std::memory_order_acquire);
  ZQ_LOG_TRACE(mMTUDiscoveryLogger)
      << "Process MTU Discovery, status 0x" << hex4(mMTUStatus.load()) << ", state: " << state
      << ", isDiscoveryMTU: " << (mIsDiscoveringMTU.load() ? 1 : 0);
  // State 1 matches no branch below: the device calls are still under way, and their last callback
  // moves the state to 2.
  if (mMTUStatus.load(std::memory_order_acquire) != 0) return;
  if (state == 0) {
    prepareMTUDiscovery();
    mMTUDiscoveryState.store(1, std::memory_order_release);
    fireTestPackAsync(sMaxTestPacketSize);
  } else if (state == 2) {
    // Read also when no readable report came: on a loaded machine the report may lag behind
    // the packet, and the window must judge what has arrived.
    readTestPacket();
    processMTUDiscoveryWaitingForTestPacketState();
  }
}

// The status must not be Success: finishDiscoverMTU takes its result from mMTUStatus and would
// read 0 as a good end.
void CGEVTransmitterStreamChannelClient::failMTUDiscovery(EGigEVisionStatus status) {
  mMTUStatus.store(static_cast<uint16_t>(status), std::memory_order_release);
  finishDiscoverMTU();
}

// Runs one attempt as a chain in which each device call starts from the callback of the one
// before: select channel, read maximum, read minimum, set size, raise fire, drop fire. The first
// error ends the whole discovery. Sizes are rounded down to a multiple of four, so 5250 becomes
// 5248.
void CGEVTransmitterStreamChannelClient::fireTestPackAsync(uint16_t size) {
  mRequestedPacketSize = static_cast<uint16_t>(size & ~3u);
  mReceivedTestPacketSize.store(0, std::memory_order_relaxed);
  mTestPacketSize = mMinPacketSize = mMaxPacketSize = 0;
  ZQ_LOG_TRACE(mMTUDiscoveryLogger) << "Start firing test packet with packet size of " << size;
  mMTUDiscoveryState.store(1, std::memory_order_release);
  // Returns true when the step must stop; by then the discovery has already been finished with
  // that status.
  auto failed = [this](EGigEVisionStatus status) {
    if (status == EGigEVisionStatus::Success) return false;
    failMTUDiscovery(status);
    return true;
  };
  mDevice.selectStreamChannelAsync(
      mChannelIndex, gated([this, failed](EGigEVisionStatus status) {
        if (failed(status)) return;
        mDevice.getPacketSizeMaxAsync(
            gated([this, failed](EGigEVisionStatus status, int64_t maximum) {
              if (failed(status)) return;
              mDevice.getPacketSizeMinAsync(
                  gated([this, failed, maximum](EGigEVisionStatus status, int64_t minimum) {
                    if (failed(status)) return;
                    if (minimum <= 0 || maximum < minimum || minimum > 0xFFFF) {
                      failMTUDiscovery(EGigEVisionStatus::Error);
                      return;
                    }
                    mMinPacketSize = static_cast<uint16_t>(minimum);
                    mMaxPacketSize = maximum > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(maximum);
                    // The request is fitted into the device's range: 9000 with a maximum of 1502
                    // gives 1502, then 1500 after rounding to four.
                    int64_t size = std::max<int64_t>(mRequestedPacketSize, minimum);
                    if (maximum <= 0xFFFF) size = std::min<int64_t>(size, maximum);
                    size &= ~int64_t{3};
                    // A large device minimum can lift the size above the limit. The receive buffer
                    // in readTestPacket is sized for that limit, so such a size cannot be tested.
                    if (size > sMaxTestPacketSize) {
                      failMTUDiscovery(EGigEVisionStatus::Error);
                      return;
                    }
                    mTestPacketSize = static_cast<uint16_t>(size);
                    // Noted before the device is told to fire, because checkTestPacket rejects
                    // sizes that are not in the list and the packet may arrive before the last
                    // callback.
                    noteFiredPacketSize();
                    // The size first, then the fire: a device that sends on the rising
                    // edge of the fire must already have the new size.
                    mDevice.setPacketSizeAsync(
                        mTestPacketSize, gated([this, failed](EGigEVisionStatus status) {
                          if (failed(status)) return;
                          mDevice.setFireTestPacketAsync(
                              true, gated([this, failed](EGigEVisionStatus status) {
                                if (failed(status)) return;
                                // Back to false, so that the next attempt's true is a rising edge
                                // again.
                                mDevice.setFireTestPacketAsync(
                                    false, gated([this, failed](EGigEVisionStatus status) {
                                      if (failed(status)) return;
                                      ZQ_LOG_INFO(mMTUDiscoveryLogger)
                                          << "Test packet was fired successfully with the size of "
                                          << mTestPacketSize;
                                      ++mTestPacketFireCount;
                                      // The deadline is written before state 2 is published, so
                                      // whoever reads state 2 also sees the new deadline. The
                                      // window opens only after the fire calls have been answered.
                                      mTestPacketDeadline = now() + sWaitForTestPacketInterval;
                                      mMTUDiscoveryState.store(2, std::memory_order_release);
                                      fire(mMTUDiscoveryTask);
                                    }));
                              }));
                        }));
                  }));
            }));
      }));
}

// Retries fire the same size again, so it is added only once.
void CGEVTransmitterStreamChannelClient::noteFiredPacketSize() {
  if (std::find(mFiredPacketSizes.begin(), mFiredPacketSizes.end(), mTestPacketSize) ==
      mFiredPacketSizes.end())
    mFiredPacketSizes.push_back(mTestPacketSize);
}

// Returns the packet size, which counts sDatagramOverhead on top of the received bytes, or 0 if
// the datagram is no test packet. Stream data with another block id is refused even when its
// length fits.
uint16_t CGEVTransmitterStreamChannelClient::checkTestPacket(const unsigned char* data,
                                                             unsigned length) const {
  // A test packet: block id 0 and exactly a size that was fired.
  const unsigned size = length + sDatagramOverhead;
  if (std::find(mFiredPacketSizes.begin(), mFiredPacketSizes.end(), size) ==
      mFiredPacketSizes.end())
    return 0;
  CMemoryStream stream(data, length);
  SStreamChannelPacketHeaderExtended header{};
  if (ZQ_FAILED(CGEVStreamChannelPacketReader::readPacketHeader(stream, header))) return 0;
  return header.mBlockId == 0 ? static_cast<uint16_t>(size) : 0;
}

void CGEVTransmitterStreamChannelClient::readTestPacket() {
  // Not into the packet buffer: a re-open keeps the slots and records cut
  // there. A larger datagram comes cut to a length no fired size has.
  unsigned char data[sMaxTestPacketSize - sDatagramOverhead + 4];
  for (;;) {
    // Cleared before the receive: if it were cleared afterwards, a readable report arriving in
    // between would be lost. The loop drains the socket until it would block.
    mIsSocketReadable.store(false, std::memory_order_release);
    unsigned length = 0;
    unsigned source = 0;
    unsigned short port = 0;
    const TStatus result = mSocket->receive(data, sizeof(data), length, &source, &port);
    if (result == StatusWouldBlock) return;
    mIsSocketReadable.store(true, std::memory_order_release);
    if (ZQ_FAILED(result)) return;
    const uint16_t size = isFromPeer(source, port) ? checkTestPacket(data, length) : 0;
    // Only the size under test answers the current attempt. Other fired sizes come from earlier
    // attempts, and the largest of them is kept for the search to use.
    if (size != 0 && size == mTestPacketSize) {
      ZQ_LOG_INFO(mMTUDiscoveryLogger) << "Test packet was received with the size of " << size;
      mReceivedTestPacketSize.store(size, std::memory_order_release);
    } else if (size != 0) {
      ZQ_LOG_INFO(mMTUDiscoveryLogger) << "Late test packet was received with the size of " << size;
      mLateTestPacketSize = std::max(mLateTestPacketSize, size);
    }
  }
}

// Ends the search with the largest size that passed; 0 means none did. The status stays 0 on
// success, which lets finishDiscoverMTU write the size to the device.
void CGEVTransmitterStreamChannelClient::endMTUDiscoveryWith(uint16_t lower) {
  mTestPacketFireCount = 0;
  if (lower != 0) {
    mAgreedPacketSize = lower;
    mMaxDatagramSize = static_cast<uint16_t>(lower - sDatagramOverhead);
  } else {
    mMTUStatus.store(static_cast<uint16_t>(EGigEVisionStatus::Error), std::memory_order_release);
  }
  finishDiscoverMTU();
}

void CGEVTransmitterStreamChannelClient::processMTUDiscoveryWaitingForTestPacketState() {
  if (mMTUStatus.load(std::memory_order_acquire) != 0) {
    finishDiscoverMTU();
    return;
  }
  // References to the members, so the narrowed bounds last from one task run to the next.
  uint16_t& lower = mPassedPacketSize;
  uint16_t& upper = mFailedPacketSize;
  const uint16_t received =
      static_cast<uint16_t>(mReceivedTestPacketSize.load(std::memory_order_acquire) & ~3u);
  mReceivedTestPacketSize.store(received, std::memory_order_relaxed);
  // A test packet that missed its window still shows that the path carries its size: the
  // search goes on above it, below the smallest size given up above it.
  bool overtaken = false;
  if (mLateTestPacketSize > lower) {
    lower = mLateTestPacketSize;
    // The late size had been given up, so the upper bound is rebuilt. With 9000 and 5248 dropped,
    // a late 5248 makes lower 5248 and upper 9000, and the next size is 7124.
    if (upper <= lower) {
      upper = sInitialFailedPacketSize;
      for (const uint16_t dropped : mDroppedPacketSizes)
        if (dropped > lower) upper = std::min(upper, dropped);
    }
    // If the size now being tested is not above the new lower bound, its result no longer matters
    // and its window is cut short.
    overtaken = mTestPacketSize <= lower;
  }
  mLateTestPacketSize = 0;
  uint16_t next = 0;
  if ((mTestPacketSize != 0 && mTestPacketSize == received) || overtaken) {
    if (!overtaken) lower = std::max(lower, received);
    // Sizes move in steps of four, so bounds such as 1500 and 1504 leave nothing between them to
    // try.
    if (mMaxPacketSize == lower || upper - lower <= 4) {
      endMTUDiscoveryWith(lower);
      return;
    }
    mTestPacketFireCount = 0;
    // The midpoint, rounded down to four: 1500 and 9000 give 5250, so 5248 is fired.
    next = static_cast<uint16_t>((lower + (upper - lower) / 2) & ~3u);
  } else {
    if (now() < mTestPacketDeadline) {
      // Woken early, not by the test packet: run again at the deadline.
      fire(mMTUDiscoveryTask);
      return;
    }
    ZQ_LOG_DEBUG(mMTUDiscoveryLogger)
        << "No test packet was received, attempt counter: " << mTestPacketFireCount;
    // The same size is fired again, with the counter kept, until its attempts are used up; one
    // lost packet does not condemn a size.
    next = mRequestedPacketSize;
    if (mTestPacketFireCount >= sMaxDiscoverMTUAttemptCount) {
      // The size now counts as failed. With 1500 passed and 5248 dropped, the next try is 3372.
      // The dropped list keeps it in case a late packet moves the lower bound past it.
      upper = std::min(upper, mRequestedPacketSize);
      mDroppedPacketSizes.push_back(mRequestedPacketSize);
      mTestPacketFireCount = 0;
      if (upper - lower <= 4) {
        endMTUDiscoveryWith(lower);
        return;
      }
      next = static_cast<uint16_t>((lower + (upper - lower) / 2) & ~3u);
    }
  }
  // A size equal to a bound has already been decided, and firing it again would not narrow the
  // search.
  if (next != lower && next != upper) {
    fireTestPackAsync(next);
  } else {
    failMTUDiscovery(EGigEVisionStatus::Error);
  }
}

EGigEVisionStatus CGEVTransmitterStreamChannelClient::finishDiscoverMTU() {
  // The exchange lets one caller finish a run; later calls return Success and change nothing.
  if (!mIsDiscoveringMTU.exchange(false, std::memory_order_acq_rel))
    return EGigEVisionStatus::Success;
  EGigEVisionStatus status = static_cast<EGigEVisionStatus>(mMTUStatus.load());
  if (status == EGigEVisionStatus::Success) {
    // Discovery counts as good only if the device accepts the agreed size, since the test packets
    // left it set to the last size tried. A refusal becomes the final status and clears both
    // sizes.
    status = mDevice.setPacketSize(mAgreedPacketSize);
    mMTUStatus.store(static_cast<uint16_t>(status), std::memory_order_release);
  }
  if (status != EGigEVisionStatus::Success) mAgreedPacketSize = mMaxDatagramSize = 0;
  ZQ_LOG_INFO(mMTUDiscoveryLogger)
      << "MTU Discovery finished with status 0x" << hex4(static_cast<unsigned>(status))
      << ", packet size: " << mAgreedPacketSize;
  std::function<void(EGigEVisionStatus)> callback;
  {
    CMutexGuard<CMutex> guard(mMTUDiscoveryMutex);
    // Swapped out under the lock but called after it is released, so the callback runs once and
    // may start a new discovery, which takes the same mutex.
    callback.swap(mMTUDiscoveryCallback);
  }
  // Reset before the callback, so a discovery started from inside it does not have its state
  // overwritten.
  mMTUDiscoveryState.store(0, std::memory_order_release);
  if (callback) callback(status);
  return status;
}

}  // namespace zq
