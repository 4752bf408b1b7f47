#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"

// Windows reads through the platform's socket alone (it gives no descriptor here): the system
// calls below are Linux's.
#if !defined(_WIN32)
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_network_status.h"

#if !defined(_WIN32) && !defined(UDP_GRO)
#define UDP_GRO 104
#endif

namespace zq {

const CTimespan CGEVTransmitterStreamChannelClient::sDelayForRightCondition =
    CTimespan::fromMilliseconds(10);
const CTimespan CGEVTransmitterStreamChannelClient::sReceivePacketTimeouts[4] = {
    CTimespan::fromMilliseconds(10), CTimespan::fromMilliseconds(50),
    CTimespan::fromMilliseconds(100), CTimespan::fromMilliseconds(100)};
const CTimespan CGEVTransmitterStreamChannelClient::sRemainingPacketCheckDelay =
    CTimespan::fromMilliseconds(50);
const CTimespan CGEVTransmitterStreamChannelClient::sMinIntervalBetweenAcquisitions =
    CTimespan::fromMilliseconds(25);
const CTimespan CGEVTransmitterStreamChannelClient::sDiscoverMTUTimeouts =
    CTimespan::fromMilliseconds(5000);
const CTimespan CGEVTransmitterStreamChannelClient::sWaitForTestPacketInterval =
    CTimespan::fromMilliseconds(10);
const CTimespan CGEVTransmitterStreamChannelClient::sOverrunWarningInterval =
    CTimespan::fromMilliseconds(1000);
const CTimespan CGEVTransmitterStreamChannelClient::sCatchUpRetryDelay =
    CTimespan::fromMilliseconds(1);
const CTimespan CGEVTransmitterStreamChannelClient::sStreamLingerTime =
    CTimespan::fromMilliseconds(2);
const CTimespan CGEVTransmitterStreamChannelClient::sCoalesceTime =
    CTimespan::fromMicroseconds(100);
const CTimespan CGEVTransmitterStreamChannelClient::sMaxReadRunTime =
    CTimespan::fromMilliseconds(5);
const CTimespan CGEVTransmitterStreamChannelClient::sSlotCutWait =
    CTimespan::fromMilliseconds(1000);
const std::string CGEVTransmitterStreamChannelClient::sLoggerName =
    std::string(CGEVStreamChannelBase::sBaseLoggerName) + ".Transmitter";
const std::string CGEVTransmitterStreamChannelClient::sMTUDiscoveryLoggerName =
    CGEVTransmitterStreamChannelClient::sLoggerName + ".MTUDiscovery";

CGEVTransmitterStreamChannelClient::CGEVTransmitterStreamChannelClient(
    IGevStreamChannelDevice& device, unsigned channelIndex, const CIpEndPoint& localEndPoint,
    const std::string& name)
    : CGEVTransmitterStreamChannelClient(device, channelIndex, localEndPoint, name, SOptions()) {}

CGEVTransmitterStreamChannelClient::CGEVTransmitterStreamChannelClient(
    IGevStreamChannelDevice& device, unsigned channelIndex, const CIpEndPoint& localEndPoint,
    const std::string& name, const SOptions& options)
    : CGEVStreamChannelBase(EGEVStreamChannelDirection::Transmitter, localEndPoint,
                            options.mPacketBufferSize),
      mDevice(device),
      mChannelIndex(channelIndex),
      mName(name),
      mReceiverLogger(getLogger(sLoggerName)),
      mMTUDiscoveryLogger(getLogger(sMTUDiscoveryLoggerName)),
      mClock(options.mClock != nullptr ? options.mClock : &getPlatformClock()),
      mQueue(options.mQueue),
      mDriveTasksByOwner(options.mDriveTasksByOwner),
      mFixedPacketSize(options.mFixedPacketSize),
      mReceiveOffload(options.mReceiveOffload),
      mReceivedRing(new CGEVTransmitterStreamChannelBufferRef*[sReceivedRingSize]),
      mReceivedLengths(new uint16_t[sReceivedRingSize]),
      mRecordsPerSlot(std::min(std::max(options.mRecordsPerSlot, 1u), sMaxRecordsPerSlot)),
      mBlocks(mapBlockRing()) {
  setStreamChannelIndex(static_cast<uint16_t>(channelIndex));
  const int64_t factor = std::max(1u, options.mResendWindowFactor);
  for (unsigned i = 0; i < 4; ++i) {
    const int64_t ns = sReceivePacketTimeouts[i].getTotalNanoseconds() * factor;
    mReceivePacketTimeouts[i] =
        CTimespan(static_cast<time_t>(ns / 1000000000), static_cast<int32_t>(ns % 1000000000));
  }
}

// A fresh anonymous mapping is zero, that is every record free, and costs no
// page until a block lands there: a connect or a short-lived receiver pays
// for the few blocks it uses, not for the whole ring (the heap would recycle
// written memory and clear it all again).
CGEVTransmitterStreamChannelClient::TBlockRing CGEVTransmitterStreamChannelClient::mapBlockRing() {
#if !defined(_WIN32)
  void* memory =
      mmap(nullptr, sBlockRingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory != MAP_FAILED) return TBlockRing(static_cast<SBlockInfo*>(memory), {true});
#endif
  return TBlockRing(static_cast<SBlockInfo*>(std::calloc(sBlockRingSize, sizeof(SBlockInfo))),
                    {false});
}

void CGEVTransmitterStreamChannelClient::SBlockRingRelease::operator()(SBlockInfo* ring) const {
  if (ring == nullptr) return;
#if !defined(_WIN32)
  if (mMapped) {
    munmap(ring, sBlockRingBytes);
    return;
  }
#endif
  std::free(ring);
}

bool CGEVTransmitterStreamChannelClient::CCompletionGate::enter() {
  CMutexGuard<CMutex> guard(mMutex);
  if (!mIsOpen) return false;
  ++mRunning;
  return true;
}

void CGEVTransmitterStreamChannelClient::CCompletionGate::leave() {
  CMutexGuard<CMutex> guard(mMutex);
  if (--mRunning == 0 && !mIsOpen) mLeft.broadcast();
}

void CGEVTransmitterStreamChannelClient::CCompletionGate::close() {
  CMutexGuard<CMutex> guard(mMutex);
  mIsOpen = false;
  while (mRunning != 0) mLeft.wait(guard);
}

bool CGEVTransmitterStreamChannelClient::CRunGate::enter() {
  // Against hold(): either it sees this run inside, or the run sees it held.
  mInside.fetch_add(1, std::memory_order_seq_cst);
  if (!mIsHeld.load(std::memory_order_seq_cst)) return true;
  leave();
  return false;
}

void CGEVTransmitterStreamChannelClient::CRunGate::leave() {
  mInside.fetch_sub(1, std::memory_order_release);
}

bool CGEVTransmitterStreamChannelClient::CRunGate::hold(const CTimespan& limit) {
  mIsHeld.store(true, std::memory_order_seq_cst);
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::nanoseconds(limit.getTotalNanoseconds());
  while (mInside.load(std::memory_order_seq_cst) != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
  return true;
}

void CGEVTransmitterStreamChannelClient::CRunGate::release() {
  mIsHeld.store(false, std::memory_order_release);
}

CGEVTransmitterStreamChannelClient::~CGEVTransmitterStreamChannelClient() {
  // Before anything goes: a completion that runs now may fire the tasks.
  mCompletionGate->close();
  mIsDropping.store(true, std::memory_order_release);
  // The tasks first: the reading task changes the socket's registration. A
  // report that comes meanwhile fires a stopped task, which does nothing.
  for (CTask* task : {mMTUDiscoveryTask.get(), mPacketReadingTask.get(), mManagerTimerTask.get(),
                      mPacketManagerTask.get(), mPopulateTask.get()})
    if (task != nullptr) task->stop();
  if (mSocket && mSocket->isRegistered()) (void)mSocket->unregisterSelector();
  {
    // Slots held by references lie in the packet buffer: never free it under them.
    CMutexGuard<CMutex> guard(mFreeSlotLock);
    while (mHeldRefs.load(std::memory_order_acquire) != 0) {
      if (!mDropCondition.wait(guard, CTimespan::fromMilliseconds(1000))) {
        ZQ_LOG_WARNING(mReceiverLogger)
            << "Waiting for " << mHeldRefs.load() << " packet references still held";
      }
    }
  }
  mMTUDiscoveryTask.reset();
  mPacketReadingTask.reset();
  mManagerTimerTask.reset();
  mPacketManagerTask.reset();
  mPopulateTask.reset();
}

TStatus CGEVTransmitterStreamChannelClient::initialize() {
  if (mSocket) return StatusWrongState;
  TStatus result = mDevice.checkStreamChannelFeatures();
  if (ZQ_FAILED(result)) return result;
  result = createBoundSocket();
  if (ZQ_FAILED(result)) return result;
  result = mSocket->setReceiveBufferSize(sSocketReceiveBufferSize);
  if (ZQ_FAILED(result)) return result;
  ZQ_LOG_DEBUG(mReceiverLogger) << "Stream channel #" << mChannelIndex
                                << " local address: " << mLocalEndPoint;
  int handle = -1;
  if (mSocket->getNativeHandle(&handle, sizeof(handle))) mSocketHandle = handle;
  forceReceiveBufferSize();
  result = createPacketBuffer();
  if (ZQ_FAILED(result)) return result;
  if (mDriveTasksByOwner) return StatusOk;
  mMTUDiscoveryTask = std::make_unique<CTask>(
      *this, mQueue, mName + "_mtu",
      &CGEVTransmitterStreamChannelClient::getMTUDiscoveryTaskStartTimestamp,
      &CGEVTransmitterStreamChannelClient::processMTUDiscovery);
  mPacketReadingTask = std::make_unique<CTask>(
      *this, mQueue, mName + "_recv", &CGEVTransmitterStreamChannelClient::getTaskStartTimestamp,
      &CGEVTransmitterStreamChannelClient::process);
  mPacketManagerTask =
      std::make_unique<CTask>(*this, mQueue, mName + "_mgr",
                              &CGEVTransmitterStreamChannelClient::getReceiveTaskStartTimestamp,
                              &CGEVTransmitterStreamChannelClient::manageReceivedPackets);
  mManagerTimerTask =
      std::make_unique<CTask>(*this, mQueue, mName + "_tmr",
                              &CGEVTransmitterStreamChannelClient::getManagerTimerStartTimestamp,
                              &CGEVTransmitterStreamChannelClient::onManagerTimer);
  mPopulateTask =
      std::make_unique<CTask>(*this, mQueue, mName + "_pop",
                              &CGEVTransmitterStreamChannelClient::getPopulateTaskStartTimestamp,
                              &CGEVTransmitterStreamChannelClient::runPopulateTask);
  return mSocket->registerSelector(
      [this](ASelectable* selectable, unsigned events, void* context) {
        onSocketSelected(selectable, events, context);
      },
      nullptr, SelectableReadable);
}

// The system caps the socket buffer at its configured maximum, which on
// many hosts holds a few milliseconds of a fast stream; a process allowed
// to administer the network (CAP_NET_ADMIN) may go beyond it.
void CGEVTransmitterStreamChannelClient::forceReceiveBufferSize() {
  // The system reports twice what was asked for (its bookkeeping included).
  if (mSocketHandle < 0 || getEffectiveReceiveBufferSize() >= 2 * sSocketReceiveBufferSize) return;
#if !defined(_WIN32)
  int size = static_cast<int>(sSocketReceiveBufferSize);
  if (setsockopt(mSocketHandle, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) == 0) {
    ZQ_LOG_DEBUG(mReceiverLogger) << "Socket receive buffer forced to "
                                  << getEffectiveReceiveBufferSize();
  }
#endif
}

// Every slot page faulted in once, before the stream needs it: a fault
// taken in the receive costs more than the datagram's copy (on virtual
// machines many times more), and under loss the slots in use grow by
// thousands while delivery waits. Populating does not write the contents,
// so a reading task may fill slots meanwhile. One large page per call: a
// call holds the process's memory map for reading throughout, and once a
// mapping change waits behind it, a page fault in every other thread of the
// process waits too; on a loaded machine the whole buffer took seconds.
// It runs on the populate task, a few chunks a run, fired by the first
// start: done in the arm, it held that start for 14 ms and more, under load
// for hundreds. Fired by the arm, it still held the start by the memory map:
// the host's graph starts between the arm and the start, and its allocations
// waited behind every call (a first large page of a process took 3 ms on a
// virtual machine, a first start 40 to 70 ms instead of 7). Once streaming,
// the host allocates nothing. The stream's first slots may meet the task
// still at work, or come first and fault their pages themselves.
bool CGEVTransmitterStreamChannelClient::populatePacketBuffer() {
#ifdef MADV_POPULATE_WRITE
  if (mIsBufferPopulated.load(std::memory_order_relaxed) || !mPacketBuffer) return false;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr uintptr_t sChunk = uintptr_t{2} << 20;
  const uintptr_t begin =
      (reinterpret_cast<uintptr_t>(mPacketBuffer.get()) + page - 1) & ~(page - 1);
  const uintptr_t end =
      (reinterpret_cast<uintptr_t>(mPacketBuffer.get()) + mPacketBufferSize) & ~(page - 1);
  if (mPopulatedUpTo < begin) mPopulatedUpTo = begin;
  const uintptr_t stop = std::min(end, mPopulatedUpTo + sPopulateRunBytes);
  // Chunks end on large-page boundaries, so that none is split.
  while (mPopulatedUpTo < stop) {
    const uintptr_t next = std::min(end, (mPopulatedUpTo + sChunk) & ~(sChunk - 1));
    if (madvise(reinterpret_cast<void*>(mPopulatedUpTo), next - mPopulatedUpTo,
                MADV_POPULATE_WRITE) != 0) {
      mPopulatedUpTo = end;
      break;
    }
    mPopulatedUpTo = next;
  }
  const bool populated = mPopulatedUpTo >= end;
  mIsBufferPopulated.store(populated, std::memory_order_release);
  return !populated;
#else
  return false;
#endif
}

void CGEVTransmitterStreamChannelClient::runPopulateTask() {
  if (mIsDropping.load(std::memory_order_acquire)) return;
  if (populatePacketBuffer()) fire(mPopulateTask);
}

void CGEVTransmitterStreamChannelClient::getPopulateTaskStartTimestamp(
    CTimestamp& timestamp) const {
  timestamp = CTimestamp::getZero();
}

// Large pages where the system grants them, asked for before the first
// touch: a burst's slots then span a few translations instead of hundreds,
// in the system's copy and in placement.
void CGEVTransmitterStreamChannelClient::adviseLargePages() {
#ifdef MADV_HUGEPAGE
  if (mIsLargePageAdvised || !mPacketBuffer) return;
  mIsLargePageAdvised = true;
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mPacketBuffer.get());
  const uintptr_t begin = (start + huge - 1) & ~(huge - 1);
  const uintptr_t end = (start + mPacketBufferSize) & ~(huge - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

unsigned CGEVTransmitterStreamChannelClient::getEffectiveReceiveBufferSize() const {
  unsigned bytes = 0;
  if (mSocket) (void)mSocket->getReceiveBufferSize(bytes);
  return bytes;
}

void CGEVTransmitterStreamChannelClient::setStreamListener(IGevStreamListener* listener) {
  CMutexGuard<CMutex> guard(mListenerMutex);
  mListener = listener;
}

void CGEVTransmitterStreamChannelClient::setIsLeaderAndTrailerExpected(bool leader, bool trailer) {
  mIsLeaderExpected = leader;
  mLeaderPacketCount = leader ? 1 : 0;
  mFirstPacketId = leader ? 0 : 1;
  mIsTrailerExpected = trailer;
  mTrailerPacketCount = trailer ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Acquisition

void CGEVTransmitterStreamChannelClient::onAcquisitionArmed() {
  ZQ_LOG_INFO(mReceiverLogger) << "Arming the stream channel";
  // An owner that drives the tasks has no populate task: its arm populates.
  if (mDriveTasksByOwner) {
    while (populatePacketBuffer()) {
    }
  }
  waitBeforeNewAcquisition();
  mStreamState.exchange(1, std::memory_order_acq_rel);
  ZQ_LOG_INFO(mReceiverLogger) << "Stream channel is armed";
}

void CGEVTransmitterStreamChannelClient::waitBeforeNewAcquisition() const {
  // Bounded: a listener that holds every slot keeps the socket readable for
  // ever; after this long the acquisition starts anyway.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < giveUp) {
    const CTimestamp last = mLastProcessedTime.lockToRead();
    const CTimespan elapsed = now() - last;
    if (last.isZero() || elapsed >= sMinIntervalBetweenAcquisitions) {
      if (mDriveTasksByOwner || (!mIsSocketReadable.load(std::memory_order_acquire) &&
                                 mReceivedCount.load(std::memory_order_acquire) == 0)) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (mDriveTasksByOwner) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(
        (sMinIntervalBetweenAcquisitions.getTotalNanoseconds() - elapsed.getTotalNanoseconds())));
  }
  ZQ_LOG_WARNING(mReceiverLogger) << "The stream channel did not go quiet; arming anyway";
}

void CGEVTransmitterStreamChannelClient::onAcquisitionStarted() {
  ZQ_LOG_INFO(mReceiverLogger) << "Start the stream channel";
  if (mStreamState.load(std::memory_order_acquire) != 1) onAcquisitionArmed();
  // The populate task does it beside the stream (a connection that never streams costs no
  // pages).
  if (!mDriveTasksByOwner) fire(mPopulateTask);
  calculateExpectedPacketCount();
  const CTimestamp time = now();
  // The manager may be placing packets of the running stream: what it owns
  // is handed over, not written here.
  {
    CMutexGuard<CMutex> guard(mRunSetupMutex);
    mRunSetup.mStandardLastPacketId = mStandardLastPacketId;
    mRunSetup.mExtendedLastPacketId = mExtendedLastPacketId;
    mRunSetup.mStartTime = time;
  }
  mRunSetupCount.fetch_add(1, std::memory_order_acq_rel);
  mDeviceQueueAnswer.store(0, std::memory_order_relaxed);
  mRemainingCheckState.store(0, std::memory_order_relaxed);
  mStopTime = CTimestamp();
  mReceivedBytes.store(0, std::memory_order_relaxed);
  mDeliveredBlockCount.store(0, std::memory_order_relaxed);
  mRequestedPacketCount.store(0, std::memory_order_relaxed);
  mResendRequestCount.store(0, std::memory_order_relaxed);
  mGivenUpPacketCount.store(0, std::memory_order_relaxed);
  mGapBlockCount.store(0, std::memory_order_relaxed);
  mUnavailablePacketCount.store(0, std::memory_order_relaxed);
  mFailedStatusPacketCount.store(0, std::memory_order_relaxed);
  mEmptyBlockCount.store(0, std::memory_order_relaxed);
  mNoRoomPacketCount.store(0, std::memory_order_relaxed);
  mStartTime = time;
  if (mStreamState.exchange(2, std::memory_order_acq_rel) != 2) {
    // After a stop the count is still odd: step over the even value so that
    // the manager starts a new run instead of stopping.
    const int32_t count = mRunChangeCount.load(std::memory_order_acquire);
    mRunChangeCount.fetch_add((count & 1) != 0 ? 2 : 1, std::memory_order_acq_rel);
  }
  fire(mPacketManagerTask);
}

void CGEVTransmitterStreamChannelClient::onAcquisitionStopped() {
  ZQ_LOG_INFO(mReceiverLogger) << "Stop the stream channel";
  mStreamState.exchange(3, std::memory_order_acq_rel);
  mStopTime = now();
  logStatistics();
  mPayloadSize = 0;
  mStandardPacketCount = mExtendedPacketCount = 0;
  mStandardLastPacketId = mExtendedLastPacketId = 0;
}

void CGEVTransmitterStreamChannelClient::onAcquisitionAborted() {
  ZQ_LOG_INFO(mReceiverLogger) << "Abort the stream channel";
  if (mStreamState.exchange(0, std::memory_order_acq_rel) != 0) {
    const int32_t count = mRunChangeCount.load(std::memory_order_acquire);
    // Only a running count (odd) is ended.
    if ((count & 1) != 0) mRunChangeCount.fetch_add(1, std::memory_order_acq_rel);
  }
  mStopTime = now();
  logStatistics();
  fire(mPacketManagerTask);
}

void CGEVTransmitterStreamChannelClient::computePacketCounts(uint32_t payloadSize,
                                                             uint32_t maxDatagramSize,
                                                             uint32_t& standardCount,
                                                             uint32_t& extendedCount) {
  standardCount = extendedCount = 0;
  if (payloadSize == 0 || maxDatagramSize <= sGVSPExtendedHeaderSize) return;
  const uint64_t d = maxDatagramSize;
  const uint64_t p = payloadSize;
  standardCount = static_cast<uint32_t>((d + p - 9) / (d - 8));
  extendedCount = static_cast<uint32_t>((d + p - 21) / (d - 20));
}

uint32_t CGEVTransmitterStreamChannelClient::calculateExpectedPacketCount() {
  mPayloadSize = 0;
  mStandardPacketCount = mExtendedPacketCount = 0;
  mStandardLastPacketId = mExtendedLastPacketId = 0;
  uint64_t payload = 0;
  if (mDevice.readPayloadSize(mChannelIndex, payload) && payload <= UINT32_MAX)
    mPayloadSize = static_cast<uint32_t>(payload);
  // More than the layout holds never comes: expected, it would keep every block open and have
  // its "missing" packets asked for again and again.
  if (mPayloadSizeLimit != 0 && mPayloadSize > mPayloadSizeLimit) mPayloadSize = mPayloadSizeLimit;
  ZQ_LOG_TRACE(mReceiverLogger) << "PayloadSize: " << mPayloadSize;
  if (mPayloadSize == 0) return 0;
  if (mMaxDatagramSize <= sGVSPExtendedHeaderSize) return mPayloadSize;
  computePacketCounts(mPayloadSize, mMaxDatagramSize, mStandardPacketCount, mExtendedPacketCount);
  mStandardLastPacketId = mStandardPacketCount + mTrailerPacketCount;
  mExtendedLastPacketId = mExtendedPacketCount + mTrailerPacketCount;
  return mExtendedLastPacketId;
}

CGEVTransmitterStreamChannelClient::SStatistics
CGEVTransmitterStreamChannelClient::computeStatistics(const CTimespan& duration, uint64_t blocks,
                                                      uint64_t bytes) {
  SStatistics result;
  result.mDurationMs = static_cast<uint64_t>(duration.getTotalMilliseconds());
  const uint64_t ms = result.mDurationMs;
  if (ms == 0) return result;
  result.mBlocksPerSecond = (blocks * 1000 + ms / 2) / ms;
  const uint64_t bitRate = (bytes * 8000 + ms / 2) / ms;
  result.mMbps = bitRate >> 20;
  result.mMBps = bitRate >> 23;
  return result;
}

void CGEVTransmitterStreamChannelClient::logStatistics() {
  const uint64_t blocks = mDeliveredBlockCount.load(std::memory_order_relaxed);
  const uint64_t bytes = mReceivedBytes.load(std::memory_order_relaxed);
  const SStatistics s = computeStatistics(mStopTime - mStartTime, blocks, bytes);
  ZQ_LOG_INFO(mReceiverLogger) << "\nStatistics:"
                               << "\n            Duration: " << s.mDurationMs << " ms"
                               << "\n              Blocks: " << blocks
                               << "\n   Blocks per Second: " << s.mBlocksPerSecond
                               << "\n      Received bytes: " << bytes
                               << "\n          Throughput: " << s.mMbps << " Mbps  (" << s.mMBps
                               << " MBps)"
                               << "\n        Lost Packets: " << mRequestedPacketCount.load()
                               << "\n      Resend Packets: " << mResendRequestCount.load()
                               << "\n    Blocks with gaps: " << mGapBlockCount.load()
                               << "\n    Given-up Packets: " << mGivenUpPacketCount.load()
                               << "\n Unavailable Packets: " << mUnavailablePacketCount.load()
                               << "\n      Failed Packets: " << mFailedStatusPacketCount.load()
                               << "\n        Empty Blocks: " << mEmptyBlockCount.load()
                               << "\n     No-room Packets: " << mNoRoomPacketCount.load();
}

// The reading path is held off until here (since the receiver was made or
// closed): discovery reads the socket alone, and what the path reads (packet
// size, slots, offload) is set up with none of it running.
EGigEVisionStatus CGEVTransmitterStreamChannelClient::onOpened() {
  // The tasks filter by this copy (the base's end point is the owner's).
  mPeer.store((uint64_t{mRemoteEndPoint.mIpAddress} << 16) | mRemoteEndPoint.mPort,
              std::memory_order_release);
  EGigEVisionStatus status = EGigEVisionStatus::Success;
  if (mFixedPacketSize != 0) {
    mAgreedPacketSize = static_cast<uint16_t>(mFixedPacketSize & ~3u);
    mMaxDatagramSize = static_cast<uint16_t>(mAgreedPacketSize - sDatagramOverhead);
  } else {
    status = startDiscoverMTU();
  }
  if (status == EGigEVisionStatus::Success && !setUpSlots()) status = EGigEVisionStatus::Error;
  // Failed: nothing is read until a close and a successful open.
  if (status != EGigEVisionStatus::Success) return status;
  mPacketSize = mAgreedPacketSize;
  enableReceiveOffload();
  mReadingGate.release();
  // What came meanwhile (and the socket's reports on again).
  fire(mPacketReadingTask);
  return status;
}

// Held until the next open: the base disconnects the socket and connects it
// again, and no call of the reading task may run on it meanwhile.
void CGEVTransmitterStreamChannelClient::onClosing() {
  // The path never blocks (a receive returns at once, a wait for the stream
  // lasts sStreamLingerTime) and stops at its next look once held.
  while (!mReadingGate.hold(CTimespan::fromMilliseconds(1000))) {
    ZQ_LOG_WARNING(mReceiverLogger) << "Waiting for the reading task to leave the socket";
  }
}

// Slots in the received ring, in blocks or in references live on across a
// close, and the manager and the listener return them later: the buffer is
// cut anew only while every one is home and the manager is held off. Kept,
// slots larger than the datagram serve as they are; a datagram larger than
// them is cut down to them (the device is told).
bool CGEVTransmitterStreamChannelClient::setUpSlots() {
  if (mSlotRoom != mMaxDatagramSize) {
    if (mManagerGate.hold(sSlotCutWait)) {
      // The reading task is held: its spare slots count as home.
      bool home = false;
      {
        CSpinLockGuard guard(mFreeSlotLock);
        home = mFreeCount.load(std::memory_order_relaxed) +
                   mSpareCount.load(std::memory_order_relaxed) ==
               mSlotCount;
      }
      if (home && mBlockCount == 0) partitionPacketBuffer();
    }
    mManagerGate.release();
    // What it skipped meanwhile.
    fire(mPacketManagerTask);
  }
  if (mSlotRoom == 0) return false;
  if (mMaxDatagramSize > mSlotRoom) {
    ZQ_LOG_WARNING(mReceiverLogger)
        << "Slots still in use hold datagrams of " << mSlotRoom << " bytes: packet size "
        << mAgreedPacketSize << " cut down to " << mSlotRoom + sDatagramOverhead;
    mMaxDatagramSize = static_cast<uint16_t>(mSlotRoom);
    mAgreedPacketSize = static_cast<uint16_t>(mSlotRoom + sDatagramOverhead);
    if (mFixedPacketSize == 0 && isGigEVisionFailure(mDevice.setPacketSize(mAgreedPacketSize))) {
      return false;
    }
  }
  return true;
}

// After discovery, so that test packets always come one by one.
void CGEVTransmitterStreamChannelClient::enableReceiveOffload() {
  if (!mReceiveOffload || mSocketHandle < 0 || mMaxDatagramSize == 0) return;
#if !defined(_WIN32)
  if (mGroSlotsPerMessage == 0) {
    int on = 1;
    if (setsockopt(mSocketHandle, SOL_UDP, UDP_GRO, &on, sizeof(on)) != 0) return;
    ZQ_LOG_DEBUG(mReceiverLogger) << "Receive offload (UDP_GRO) is on";
  }
#else
  return;
#endif
  // Per packet size: slots enough for the largest coalesced message (64 KiB).
  mGroScratch.reset(new unsigned char[mMaxDatagramSize]);
  mGroSlotsPerMessage =
      std::min(sMaxGroSegments, (65536u + mMaxDatagramSize - 1) / mMaxDatagramSize);
}

}  // namespace zq
