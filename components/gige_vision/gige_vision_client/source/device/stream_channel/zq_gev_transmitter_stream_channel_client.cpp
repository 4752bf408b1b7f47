#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_string.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_network_status.h"

#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace zq {

namespace {

std::string hex4(unsigned value) { return CString::formatString("%04x", value & 0xFFFFu); }

constexpr uint8_t sAttemptMask = 0x07;
constexpr uint8_t sGivenUpAttempts = 4;
constexpr uint8_t sWillNotArrive = 0x08;
constexpr uint16_t sStatusPacketUnavailable = 0x800C;
// A packet id this far behind the block's last record's successor is taken as
// corrupt: it would open that many pending records at once.
constexpr uint32_t sMaxPacketIdJump = 4096;
// The free ring and the slots start on this boundary.
constexpr unsigned sRegionAlignment = 16;

}  // namespace

bool CGEVTransmitterStreamChannelClient::isPending(const SPacketRef* record) {
  const uint8_t state = stateOf(record);
  return record->mSlot == nullptr && (state & sWillNotArrive) == 0 &&
         (state & sAttemptMask) < sGivenUpAttempts;
}

namespace {

// The receiver whose delivery run this thread is in, if any.
thread_local const CGEVTransmitterStreamChannelClient* tDeliveringReceiver = nullptr;

uint16_t slotStatus(const CGEVTransmitterStreamChannelBufferRef* slot) {
  const unsigned char* data = slot->getData();
  return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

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
const CTimespan CGEVTransmitterStreamChannelClient::sStreamLingerTime =
    CTimespan::fromMilliseconds(2);
const CTimespan CGEVTransmitterStreamChannelClient::sCoalesceTime =
    CTimespan::fromMicroseconds(100);
const CTimespan CGEVTransmitterStreamChannelClient::sMaxReadRunTime =
    CTimespan::fromMilliseconds(5);
const std::string CGEVTransmitterStreamChannelClient::sLoggerName =
    std::string(CGEVStreamChannelBase::sBaseLoggerName) + ".Transmitter";
const std::string CGEVTransmitterStreamChannelClient::sMTUDiscoveryLoggerName =
    CGEVTransmitterStreamChannelClient::sLoggerName + ".MTUDiscovery";

void IGevStreamListener::CPacketRef::release() noexcept {
  if (mChannel != nullptr && mSlot != nullptr) mChannel->releaseHeldSlot(mSlot);
  mChannel = nullptr;
  mSlot = nullptr;
}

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
      mBlocks(mapBlockRing()) {
  setStreamChannelIndex(static_cast<uint16_t>(channelIndex));
}

// A fresh anonymous mapping is zero, that is every record free, and costs no
// page until a block lands there: a connect or a short-lived receiver pays
// for the few blocks it uses, not for the whole ring (the heap would recycle
// written memory and clear it all again).
CGEVTransmitterStreamChannelClient::TBlockRing CGEVTransmitterStreamChannelClient::mapBlockRing() {
  void* memory =
      mmap(nullptr, sBlockRingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory != MAP_FAILED) return TBlockRing(static_cast<SBlockInfo*>(memory), {true});
  return TBlockRing(static_cast<SBlockInfo*>(std::calloc(sBlockRingSize, sizeof(SBlockInfo))),
                    {false});
}

void CGEVTransmitterStreamChannelClient::SBlockRingRelease::operator()(SBlockInfo* ring) const {
  if (ring == nullptr) return;
  if (mMapped) {
    munmap(ring, sBlockRingBytes);
  } else {
    std::free(ring);
  }
}

CGEVTransmitterStreamChannelClient::~CGEVTransmitterStreamChannelClient() {
  mIsDropping.store(true, std::memory_order_release);
  // The tasks first: the reading task changes the socket's registration. A
  // report that comes meanwhile fires a stopped task, which does nothing.
  for (CTask* task : {mMTUDiscoveryTask.get(), mPacketReadingTask.get(), mManagerTimerTask.get(),
                      mPacketManagerTask.get()})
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
  int size = static_cast<int>(sSocketReceiveBufferSize);
  if (setsockopt(mSocketHandle, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) == 0) {
    ZQ_LOG_DEBUG(mReceiverLogger) << "Socket receive buffer forced to "
                                  << getEffectiveReceiveBufferSize();
  }
}

// Every slot page faulted in once, before the stream needs it: a fault
// taken in the receive costs more than the datagram's copy (on virtual
// machines many times more), and under loss the slots in use grow by
// thousands while delivery waits. Populating does not write the contents,
// so a reading task may fill slots meanwhile.
void CGEVTransmitterStreamChannelClient::populatePacketBuffer() {
#ifdef MADV_POPULATE_WRITE
  if (mIsBufferPopulated || !mPacketBuffer) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin =
      (reinterpret_cast<uintptr_t>(mPacketBuffer.get()) + page - 1) & ~(page - 1);
  const uintptr_t end =
      (reinterpret_cast<uintptr_t>(mPacketBuffer.get()) + mPacketBufferSize) & ~(page - 1);
  if (end > begin) {
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
  mIsBufferPopulated = true;
#endif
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
// Packet buffer and reading

unsigned CGEVTransmitterStreamChannelClient::computeSlotCount(unsigned bufferSize,
                                                              unsigned maxDatagramSize) {
  // Each slot costs its datagram room, its length, its free-ring entry and one
  // packet-place record; the reserve covers the alignment of the regions.
  const unsigned perSlot = maxDatagramSize + sizeof(uint16_t) +
                           sizeof(CGEVTransmitterStreamChannelBufferRef*) + sizeof(SPacketRef) +
                           sizeof(uint8_t);
  const unsigned reserve = 2 * sRegionAlignment;
  return bufferSize > reserve ? (bufferSize - reserve) / perSlot : 0;
}

void CGEVTransmitterStreamChannelClient::partitionPacketBuffer() {
  const unsigned datagram = mMaxDatagramSize;
  const unsigned count = computeSlotCount(mPacketBufferSize, datagram);
  ZQ_LOG_INFO(mReceiverLogger) << "Packet buffer capacity: " << mPacketBufferSize
                               << "  Number of packets handled at once: " << count;
  // Nothing is zeroed here: records are set up when first taken and slots
  // are written by the system, so pages never used are never touched.
  adviseLargePages();
  unsigned char* base = mPacketBuffer.get();
  auto align = [](size_t offset) {
    const size_t a = sRegionAlignment;
    return (offset + a - 1) / a * a;
  };
  mRecordBase = reinterpret_cast<SPacketRef*>(base);
  mRecordStates = base + count * sizeof(SPacketRef);
  const size_t ringOffset = align(count * (sizeof(SPacketRef) + 1));
  mFreeRing = reinterpret_cast<CGEVTransmitterStreamChannelBufferRef**>(base + ringOffset);
  unsigned char* slots = base + align(ringOffset + count * sizeof(void*));
  const size_t stride = sizeof(uint16_t) + datagram;
  mSlotCount = count;
  // The first slot on top.
  for (unsigned i = 0; i < count; ++i) {
    mFreeRing[i] =
        reinterpret_cast<CGEVTransmitterStreamChannelBufferRef*>(slots + (count - 1 - i) * stride);
  }
  mFreeCount.store(count, std::memory_order_release);
  mFreePacketRefs = nullptr;
  mFreshRecordCount = 0;
  if (mAreBlocksUsed.exchange(false, std::memory_order_acq_rel)) {
    for (unsigned i = 0; i < sBlockRingSize; ++i) mBlocks[i] = SBlockInfo{};
  }
  mSpareCount.store(0, std::memory_order_relaxed);
}

void CGEVTransmitterStreamChannelClient::onSocketSelected(ASelectable*, unsigned events, void*) {
  if ((events & SelectableReadable) == 0) return;
  mIsSocketReadable.store(true, std::memory_order_release);
  if (mIsDiscoveringMTU.load(std::memory_order_acquire)) {
    fire(mMTUDiscoveryTask);
    return;
  }
  if ((mFreeCount.load(std::memory_order_acquire) != 0 ||
       mSpareCount.load(std::memory_order_acquire) != 0) &&
      mReceivedCount.load(std::memory_order_acquire) < sReceivedRingSize) {
    fire(mPacketReadingTask);
  }
}

void CGEVTransmitterStreamChannelClient::process() {
  const bool yielded = mIsSocketReadable.load(std::memory_order_acquire) && tryToReadPacket();
  // Every way out but the yield to the queue listens to the socket again; a
  // datagram that came meanwhile is reported at once (the change re-checks).
  if (mIsSelectorMuted && !yielded) muteSelector(false);
}

// While the reading task reads on, the selector would wake for every
// datagram only to find the task running: its readable reports are off then.
void CGEVTransmitterStreamChannelClient::muteSelector(bool mute) {
  ISelectorKey* key = mSocket ? mSocket->getSelectorKey() : nullptr;
  if (key == nullptr || (mute && mIsDiscoveringMTU.load(std::memory_order_acquire))) return;
  // Skipped during a close: onClosed runs this task again.
  if (!enterSocketCall()) return;
  // Writable alone: reported once, and ignored by onSocketSelected.
  if (ZQ_SUCCEEDED(key->getSelector()->modifySelectable(
          mSocket.get(), mute ? SelectableWritable : SelectableReadable))) {
    mIsSelectorMuted = mute;
  }
  leaveSocketCall();
}

// The socket's reports are off and it is drained: the next datagram is
// waited for here (a stream of bursts keeps this worker, and no selector
// round or hand-over is paid per burst). True when one came in time; then
// the task sleeps a little more, so that its next read takes a batch.
bool CGEVTransmitterStreamChannelClient::waitForDatagrams() {
  if (mSocketHandle < 0 || !mPacketReadingTask || !enterSocketCall()) return false;
  pollfd descriptor{mSocketHandle, POLLIN, 0};
  const int64_t linger = sStreamLingerTime.getTotalNanoseconds();
  const timespec timeout{static_cast<time_t>(linger / 1000000000),
                         static_cast<long>(linger % 1000000000)};
  const int ready = ppoll(&descriptor, 1, &timeout, nullptr);
  leaveSocketCall();
  if (ready <= 0 || (descriptor.revents & POLLIN) == 0) return false;
  std::this_thread::sleep_for(std::chrono::nanoseconds(sCoalesceTime.getTotalNanoseconds()));
  return true;
}

// A close disconnects the socket: no call of the reading task on it runs
// meanwhile (the task's other work, delivery included, is not held up).
bool CGEVTransmitterStreamChannelClient::enterSocketCall() {
  mReadsInProgress.fetch_add(1, std::memory_order_seq_cst);
  if (!mIsClosing.load(std::memory_order_seq_cst)) return true;
  leaveSocketCall();
  return false;
}

void CGEVTransmitterStreamChannelClient::leaveSocketCall() {
  mReadsInProgress.fetch_sub(1, std::memory_order_release);
}

void CGEVTransmitterStreamChannelClient::runReadingTask() {
  mIsSocketReadable.store(true, std::memory_order_release);
  process();
}

void CGEVTransmitterStreamChannelClient::runManagerTask() { manageReceivedPackets(); }

void CGEVTransmitterStreamChannelClient::runMTUDiscoveryTask() { processMTUDiscovery(); }

bool CGEVTransmitterStreamChannelClient::canRead() const {
  const bool haveSlot = mFreeCount.load(std::memory_order_acquire) != 0 ||
                        mSpareCount.load(std::memory_order_relaxed) != 0;
  const bool ringFull = mReceivedCount.load(std::memory_order_acquire) >= sReceivedRingSize;
  const bool ok =
      mIsSocketReadable.load(std::memory_order_acquire) && haveSlot && !ringFull && mSlotCount != 0;
  if (!ok) {
    ZQ_LOG_TRACE(mReceiverLogger) << "  finish, isPacketBufferRBViewEmpty: " << boolText(!haveSlot)
                                  << ", isReceivePacketBufferRBFull: " << boolText(ringFull);
  }
  return ok;
}

bool CGEVTransmitterStreamChannelClient::tryToReadPacket() {
  if (!canRead()) {
    mIsReaderStalled.store(true, std::memory_order_release);
    return false;
  }
  const auto runStart = std::chrono::steady_clock::now();
  for (unsigned round = 1;; ++round) {
    bool stalled = false;
    const unsigned queued = readBatches(stalled);
    mIsReaderStalled.store(stalled, std::memory_order_release);
    if (queued == 0) {
      // Drained within a stream of bursts: wait here for the next one.
      if (stalled || !mIsSelectorMuted || !waitForDatagrams()) return false;
      mIsSocketReadable.store(true, std::memory_order_release);
      if (std::chrono::steady_clock::now() - runStart >=
          std::chrono::nanoseconds(sMaxReadRunTime.getTotalNanoseconds())) {
        fire(mPacketReadingTask);
        return true;
      }
      if (!canRead()) {
        mIsReaderStalled.store(true, std::memory_order_release);
        return false;
      }
      continue;
    }
    // A burst: every datagram that comes during its delivery would wake the
    // selector only to find this task running. The socket is looked at once
    // more after delivery instead; process() turns the reports back on.
    if (queued >= sMuteBurstSize && !mIsSelectorMuted && mPacketReadingTask) muteSelector(true);
    // Placement and delivery on this thread while the manager is idle: no
    // hand-over per batch, and the few slots in use stay warm. A busy or
    // timer-queued manager is only fired.
    if (mPacketManagerTask) mPacketManagerTask->runHereOrFire();
    if (stalled) return false;
    // What came during delivery is read at once: muted, look; otherwise the
    // selector marked it.
    if (mIsSelectorMuted) {
      mIsSocketReadable.store(true, std::memory_order_release);
    } else if (!mIsSocketReadable.load(std::memory_order_acquire)) {
      return false;
    }
    if ((round >= sReadRounds ||
         std::chrono::steady_clock::now() - runStart >=
             std::chrono::nanoseconds(sMaxReadRunTime.getTotalNanoseconds())) &&
        mPacketReadingTask) {
      // Yield to the queue's other tasks; this one runs again right after.
      fire(mPacketReadingTask);
      return true;
    }
    if (!canRead()) {
      mIsReaderStalled.store(true, std::memory_order_release);
      return false;
    }
    // A full round and more to read: a steady stream.
    if (!mIsSelectorMuted && mPacketReadingTask) muteSelector(true);
  }
}

// Reads until the socket is drained, the slots or the received ring run out,
// or sReadRoundSize messages or datagrams came; the number of datagrams queued.
unsigned CGEVTransmitterStreamChannelClient::readBatches(bool& stalled) {
  unsigned queued = 0;
  unsigned taken = 0;
  stalled = false;
  // With receive offload a message may carry up to `per` datagrams, each
  // received straight into a slot of its own.
  const unsigned per = mGroSlotsPerMessage != 0 ? mGroSlotsPerMessage : 1;
  for (;;) {
    const unsigned room = sReceivedRingSize - mReceivedCount.load(std::memory_order_acquire);
    const unsigned messages = std::min({sReadBatchSize, room / per, sReadCallSlots / per});
    const unsigned want = messages != 0 ? messages * per : std::min(room, per);
    unsigned spare = mSpareCount.load(std::memory_order_relaxed);
    if (spare < want && mFreeCount.load(std::memory_order_acquire) != 0) {
      CSpinLockGuard guard(mFreeSlotLock);
      unsigned free = mFreeCount.load(std::memory_order_relaxed);
      while (spare < want && free != 0) mSpareSlots[spare++] = mFreeRing[--free];
      mFreeCount.store(free, std::memory_order_release);
    }
    mSpareCount.store(spare, std::memory_order_relaxed);
    if (spare == 0) {
      stalled = true;
      break;
    }
    if (!enterSocketCall()) break;
    mIsSocketReadable.store(false, std::memory_order_release);
    const unsigned count = std::min(spare, want);
    const int result = receiveBatch(count);
    leaveSocketCall();
    if (result < 0) {
      // Drained: the selector marks the socket readable again.
      if (result == -1) break;
      mIsSocketReadable.store(true, std::memory_order_release);
      stalled = true;
      break;
    }
    mIsSocketReadable.store(true, std::memory_order_release);
    queued += static_cast<unsigned>(result);
    taken += (count + per - 1) / per;
    if (!canRead()) {
      stalled = true;
      break;
    }
    // Delivered in rounds: the slots in use stay few (owner-driven: one round).
    if (mPacketManagerTask && queued != 0 && (taken >= sReadRoundSize || queued >= sReadRoundSize))
      break;
  }
  return queued;
}

// Receives into the top `count` spare slots (with receive offload `per`
// slots a message) and queues the good datagrams; the number queued, -1 when
// the socket had nothing, -2 on an error.
int CGEVTransmitterStreamChannelClient::receiveBatch(unsigned count) {
  const unsigned base = mSpareCount.load(std::memory_order_relaxed) - count;
  CGEVTransmitterStreamChannelBufferRef* taken[sSpareSlotCapacity];
  std::memcpy(taken, mSpareSlots + base, count * sizeof(taken[0]));
  bool kept[sSpareSlotCapacity] = {};
  unsigned spare = base;
  const bool offload = mGroSlotsPerMessage != 0 && mSocketHandle >= 0;
  const unsigned per = offload ? mGroSlotsPerMessage : 1;
  const unsigned messageCount = (count + per - 1) / per;
  unsigned lengths[sReadBatchSize];
  unsigned segmentSizes[sReadBatchSize] = {};
  unsigned sources[sReadBatchSize];
  unsigned short ports[sReadBatchSize];
  bool truncated[sReadBatchSize] = {};
  int received = 0;
  TStatus failure = StatusOk;
  if (mSocketHandle >= 0) {
    mmsghdr messages[sReadBatchSize];
    iovec vectors[sSpareSlotCapacity];
    sockaddr_in names[sReadBatchSize];
    alignas(cmsghdr) unsigned char controls[sReadBatchSize][CMSG_SPACE(sizeof(int))];
    std::memset(messages, 0, messageCount * sizeof(messages[0]));
    for (unsigned i = 0; i < count; ++i) {
      vectors[i].iov_base = taken[i]->getData();
      vectors[i].iov_len = mMaxDatagramSize;
    }
    for (unsigned i = 0; i < messageCount; ++i) {
      messages[i].msg_hdr.msg_iov = vectors + i * per;
      messages[i].msg_hdr.msg_iovlen = std::min(per, count - i * per);
      messages[i].msg_hdr.msg_name = &names[i];
      messages[i].msg_hdr.msg_namelen = sizeof(names[i]);
      if (offload) {
        messages[i].msg_hdr.msg_control = controls[i];
        messages[i].msg_hdr.msg_controllen = sizeof(controls[i]);
      }
    }
    received = recvmmsg(mSocketHandle, messages, messageCount, MSG_DONTWAIT, nullptr);
    if (received < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        failure = StatusWouldBlock;
      } else {
        failure = -errno;
      }
    }
    for (int i = 0; i < received; ++i) {
      lengths[i] = messages[i].msg_len;
      sources[i] = ntohl(names[i].sin_addr.s_addr);
      ports[i] = ntohs(names[i].sin_port);
      truncated[i] = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
      if (!offload) continue;
      for (cmsghdr* c = CMSG_FIRSTHDR(&messages[i].msg_hdr); c != nullptr;
           c = CMSG_NXTHDR(&messages[i].msg_hdr, c)) {
        if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
          int size = 0;
          std::memcpy(&size, CMSG_DATA(c), sizeof(size));
          segmentSizes[i] = size > 0 ? static_cast<unsigned>(size) : 0;
        }
      }
    }
  } else {
    unsigned length = 0;
    failure =
        mSocket->receive(taken[0]->getData(), mMaxDatagramSize, length, &sources[0], &ports[0]);
    if (ZQ_SUCCEEDED(failure)) {
      received = 1;
      lengths[0] = length;
    }
  }
  int queuedCount = 0;
  uint64_t bytes = 0;
  uint64_t datagrams = 0;
  // Slots of messages that did not come: the first place for datagrams
  // beyond a message's own slots.
  SSlotPool unused{taken, kept, std::min(count, static_cast<unsigned>(std::max(received, 0)) * per),
                   count};
  for (int i = 0; i < received; ++i) {
    const unsigned first = static_cast<unsigned>(i) * per;
    const unsigned slots = std::min(per, count - first);
    const bool fromPeer = isFromPeer(sources[i], ports[i]);
    ZQ_LOG_TRACE(mReceiverLogger) << "Received packet with size " << lengths[i];
    const unsigned segment = segmentSizes[i];
    if (segment != 0 && lengths[i] > segment) {
      const unsigned segments = (lengths[i] + segment - 1) / segment;
      datagrams += segments;
      bytes += lengths[i] + sDatagramOverhead * segments;
      if (!fromPeer) continue;
      queuedCount += queueSegments(taken + first, kept + first, slots, lengths[i], segment,
                                   truncated[i], unused);
      continue;
    }
    ++datagrams;
    bytes += lengths[i] + sDatagramOverhead;
    // A datagram larger than a slot would reach the listener cut short.
    if (!fromPeer || lengths[i] == 0 || truncated[i] || lengths[i] > mMaxDatagramSize) continue;
    queueSlot(taken[first], lengths[i]);
    kept[first] = true;
    ++queuedCount;
  }
  if (received > 0) {
    mReceiveCallCount.fetch_add(1, std::memory_order_relaxed);
    mReceivedMessageCount.fetch_add(static_cast<uint64_t>(received), std::memory_order_relaxed);
    mReceivedDatagramCount.fetch_add(datagrams, std::memory_order_relaxed);
  }
  for (unsigned i = 0; i < count; ++i)
    if (!kept[i]) mSpareSlots[spare++] = taken[i];
  mSpareCount.store(spare, std::memory_order_relaxed);
  if (bytes != 0) mReceivedBytes.fetch_add(bytes, std::memory_order_relaxed);
  if (received > 0) return queuedCount;
  if (failure == StatusWouldBlock) return -1;
  ZQ_LOG_ERROR(mReceiverLogger) << "Failed to receive packet, statusCode: " << failure;
  return -2;
}

void CGEVTransmitterStreamChannelClient::queueSlot(CGEVTransmitterStreamChannelBufferRef* slot,
                                                   unsigned length) {
  mReceivedLengths[mReceivedWriteIndex] = static_cast<uint16_t>(length);
  mReceivedRing[mReceivedWriteIndex] = slot;
  mReceivedWriteIndex = (mReceivedWriteIndex + 1) & (sReceivedRingSize - 1);
  mReceivedCount.fetch_add(1, std::memory_order_acq_rel);
}

// Datagrams the system coalesced (same size, one flow) were received across
// the message's slots. Of the agreed size, each already fills a slot of its
// own. Smaller ones lie back to back: each is moved to the start of its own
// slot, the last first so that none is overwritten before it moves; those
// beyond the message's slots get the slots of messages that did not come,
// then free slots. Without a slot or room in the received ring the rest is
// dropped, as the socket would have dropped it; the ring keeps room for one
// datagram per slot of the batch. A cut last datagram (the slots ran out) is
// dropped.
int CGEVTransmitterStreamChannelClient::queueSegments(CGEVTransmitterStreamChannelBufferRef** slots,
                                                      bool* kept, unsigned slotCount,
                                                      unsigned length, unsigned segment,
                                                      bool truncated, SSlotPool& unused) {
  if (segment > mMaxDatagramSize || segment < sGVSPExtendedHeaderSize) return 0;
  unsigned count = truncated ? length / segment : (length + segment - 1) / segment;
  CGEVTransmitterStreamChannelBufferRef* extra[sMaxGroSegments];
  unsigned extraCount = 0;
  if (segment != mMaxDatagramSize && count > slotCount) {
    const unsigned used = mReceivedCount.load(std::memory_order_acquire) + unused.mEnd;
    const unsigned room = used < sReceivedRingSize ? sReceivedRingSize - used : 0;
    const unsigned wanted = std::min({count - slotCount, room, sMaxGroSegments});
    while (extraCount < wanted && unused.mNext < unused.mEnd) {
      unused.mKept[unused.mNext] = true;
      extra[extraCount++] = unused.mSlots[unused.mNext++];
    }
    if (extraCount < wanted) {
      CSpinLockGuard guard(mFreeSlotLock);
      unsigned free = mFreeCount.load(std::memory_order_relaxed);
      while (extraCount < wanted && free != 0) extra[extraCount++] = mFreeRing[--free];
      mFreeCount.store(free, std::memory_order_release);
    }
  }
  count = std::min(count, slotCount + extraCount);
  auto target = [&](unsigned j) { return j < slotCount ? slots[j] : extra[j - slotCount]; };
  auto sizeOf = [&](unsigned j) { return std::min(segment, length - j * segment); };
  if (segment != mMaxDatagramSize) {
    unsigned char* scratch = mGroScratch.get();
    for (unsigned j = count; j-- > 1;) {
      const unsigned size = sizeOf(j);
      size_t from = size_t(j) * segment;
      for (unsigned done = 0; done < size;) {
        const unsigned slot = static_cast<unsigned>(from / mMaxDatagramSize);
        const unsigned offset = static_cast<unsigned>(from % mMaxDatagramSize);
        const unsigned n = std::min(size - done, mMaxDatagramSize - offset);
        std::memcpy(scratch + done, static_cast<unsigned char*>(slots[slot]->getData()) + offset,
                    n);
        done += n;
        from += n;
      }
      std::memcpy(target(j)->getData(), scratch, size);
    }
  }
  for (unsigned j = 0; j < count; ++j) {
    CGEVTransmitterStreamChannelBufferRef* slot = target(j);
    mReceivedLengths[mReceivedWriteIndex] = static_cast<uint16_t>(sizeOf(j));
    mReceivedRing[mReceivedWriteIndex] = slot;
    mReceivedWriteIndex = (mReceivedWriteIndex + 1) & (sReceivedRingSize - 1);
    if (j < slotCount) kept[j] = true;
  }
  if (count != 0) mReceivedCount.fetch_add(count, std::memory_order_acq_rel);
  return static_cast<int>(count);
}

void CGEVTransmitterStreamChannelClient::getTaskStartTimestamp(CTimestamp& timestamp) const {
  if (mIsSocketReadable.load(std::memory_order_acquire) &&
      (mFreeCount.load(std::memory_order_acquire) != 0 ||
       mSpareCount.load(std::memory_order_relaxed) != 0) &&
      mReceivedCount.load(std::memory_order_acquire) < sReceivedRingSize) {
    timestamp = CTimestamp::getZero();
  } else {
    timestamp = now() + sDelayForRightCondition;
  }
}

void CGEVTransmitterStreamChannelClient::returnSlot(CGEVTransmitterStreamChannelBufferRef* slot) {
  CSpinLockGuard guard(mFreeSlotLock);
  releaseBufferRef(slot);
}

// Under mFreeSlotLock.
void CGEVTransmitterStreamChannelClient::releaseBufferRef(
    CGEVTransmitterStreamChannelBufferRef* slot) {
  const unsigned free = mFreeCount.load(std::memory_order_relaxed);
  mFreeRing[free] = slot;
  mFreeCount.store(free + 1, std::memory_order_release);
  fireStalledReader();
}

void CGEVTransmitterStreamChannelClient::fireStalledReader() {
  if (mReceivedCount.load(std::memory_order_acquire) < sReceivedRingSize &&
      mIsReaderStalled.load(std::memory_order_relaxed) &&
      mIsReaderStalled.exchange(false, std::memory_order_acq_rel)) {
    fire(mPacketReadingTask);
  }
}

// Sets the thread's delivery run for its scope, and returns what was released
// in it at the end.
class CGEVTransmitterStreamChannelClient::CDeliveryRun {
 public:
  explicit CDeliveryRun(CGEVTransmitterStreamChannelClient& owner)
      : mOwner(owner), mOuter(tDeliveringReceiver) {
    tDeliveringReceiver = &owner;
  }
  ~CDeliveryRun() {
    tDeliveringReceiver = mOuter;
    mOwner.flushReleasedSlots();
  }
  CDeliveryRun(const CDeliveryRun&) = delete;
  CDeliveryRun& operator=(const CDeliveryRun&) = delete;

 private:
  CGEVTransmitterStreamChannelClient& mOwner;
  const CGEVTransmitterStreamChannelClient* mOuter;
};

void CGEVTransmitterStreamChannelClient::flushReleasedSlots() {
  const unsigned count = mReleasedCount;
  if (count == 0) return;
  CMutexGuard<CMutex> guard(mFreeSlotLock);
  unsigned free = mFreeCount.load(std::memory_order_relaxed);
  for (unsigned i = 0; i < count; ++i) mFreeRing[free++] = mReleasedSlots[i];
  mFreeCount.store(free, std::memory_order_release);
  mReleasedCount = 0;
  fireStalledReader();
  if (mHeldRefs.fetch_sub(count, std::memory_order_acq_rel) == count &&
      mIsDropping.load(std::memory_order_acquire)) {
    mDropCondition.broadcast();
  }
}

void CGEVTransmitterStreamChannelClient::releaseHeldSlot(
    CGEVTransmitterStreamChannelBufferRef* slot) {
  if (tDeliveringReceiver == this) {
    if (mReleasedCount == sReleaseBatchSize) flushReleasedSlots();
    mReleasedSlots[mReleasedCount++] = slot;
    return;
  }
  // All under the lock: the destructor's wait for the last reference takes it
  // too, so nothing of the receiver is touched once the count reached zero.
  CMutexGuard<CMutex> guard(mFreeSlotLock);
  releaseBufferRef(slot);
  if (mHeldRefs.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      mIsDropping.load(std::memory_order_acquire)) {
    mDropCondition.broadcast();
  }
}

CGEVTransmitterStreamChannelClient::SSlotCounts CGEVTransmitterStreamChannelClient::getSlotCounts()
    const {
  SSlotCounts counts;
  counts.mTotal = mSlotCount;
  counts.mFree = mFreeCount.load(std::memory_order_acquire);
  counts.mSpare = mSpareCount.load(std::memory_order_relaxed);
  counts.mReceived = mReceivedCount.load(std::memory_order_acquire);
  counts.mHeld = mHeldRefs.load(std::memory_order_acquire);
  // Only the blocks between the reading block and the newest one hold slots:
  // a slot left in a record outside them is missing from the sum.
  unsigned inBlocks = 0;
  const uint64_t count = std::min<uint64_t>(mBlockCount, sBlockRingSize);
  for (uint64_t i = 0; i < count; ++i) {
    const SBlockInfo& block = mBlocks[(mReadingBlockId + i - 1) & (sBlockRingSize - 1)];
    if (block.mBlockId == 0) continue;
    for (const SPacketRef* r = block.mFirstPacket; r != nullptr; r = r->mNext)
      if (r->mSlot != nullptr) ++inBlocks;
  }
  counts.mInBlocks = inBlocks;
  return counts;
}

CGEVTransmitterStreamChannelClient::SPacketRef*
CGEVTransmitterStreamChannelClient::acquirePacketRef() {
  SPacketRef* record = mFreePacketRefs;
  if (record != nullptr) {
    mFreePacketRefs = record->mNext;
  } else if (mFreshRecordCount < mSlotCount) {
    record = mRecordBase + mFreshRecordCount++;
    *record = SPacketRef{CTimestamp(), nullptr, nullptr, nullptr, nullptr, 0};
    stateOf(record) = 0;
  }
  return record;
}

void CGEVTransmitterStreamChannelClient::releasePacketRef(SPacketRef* record) {
  record->mDeadline = CTimestamp();
  record->mNextMissing = nullptr;
  record->mPreviousMissing = nullptr;
  record->mSlot = nullptr;
  stateOf(record) = 0;
  record->mNext = mFreePacketRefs;
  mFreePacketRefs = record;
}

// ---------------------------------------------------------------------------
// Manager task: placement and delivery

void CGEVTransmitterStreamChannelClient::manageReceivedPackets() {
  updateAcquisitionState();
  unsigned n = mReceivedCount.load(std::memory_order_acquire);
  while (n > 0) {
    ZQ_LOG_TRACE(mReceiverLogger) << "ManagerReceivedPackets - state: " << mManagerState
                                  << "  remainingElementCount: " << n;
    const unsigned batch = std::min(n, sManagerBatchSize);
    // One reading of the clock a batch: its packets came together.
    const CTimestamp time = now();
    for (unsigned i = 0; i < batch; ++i) {
      // The system's copy leaves a slot's first line out of the caches: fetched
      // a few packets ahead (only queued entries are read).
      constexpr unsigned ahead = 4;
      if (i + ahead < n) {
        __builtin_prefetch(mReceivedRing[(mReceivedReadIndex + ahead) & (sReceivedRingSize - 1)],
                           1);
      }
      CGEVTransmitterStreamChannelBufferRef* slot = mReceivedRing[mReceivedReadIndex];
      // Written here, not by the reading task: the line is fetched once.
      slot->setLength(mReceivedLengths[mReceivedReadIndex]);
      mReceivedReadIndex = (mReceivedReadIndex + 1) & (sReceivedRingSize - 1);
      if (mManagerState != 2 || !processPacket(slot, time)) returnSlot(slot);
    }
    // Once a batch: the reading task only sees its room a little later.
    mReceivedCount.fetch_sub(batch, std::memory_order_acq_rel);
    mLastProcessedTime.write(time);
    if (mFreeCount.load(std::memory_order_acquire) != 0 &&
        mIsReaderStalled.exchange(false, std::memory_order_acq_rel)) {
      fire(mPacketReadingTask);
    }
    updateAcquisitionState();
    n -= batch;
    if (n == 0) break;
    if (mManagerState == 2) tryToSendNextPacket();
  }
  if (mManagerState == 2) {
    tryToSendNextPacket();
    if (mManagerState == 2) {
      const CTimestamp time = now();
      if (mMissingPacketCount != 0 && time >= mNextRetryTime) {
        retryMissingPackets();
        // Delivery may have yielded to this pass, or wait for a packet it just
        // gave up: nothing else would wake the manager for either.
        tryToSendNextPacket();
      }
      remainingPacketCheckStep(time);
    }
  }
  if (mManagerState == 0 && mBlockCount != 0) releaseAllBlocks();
  if (mReceivedCount.load(std::memory_order_acquire) != 0 || mMissingPacketCount != 0 ||
      (mManagerState != 0 && mRemainingCheckState.load(std::memory_order_acquire) == 1)) {
    scheduleManager();
  }
}

// Work for now queues the manager; a wake-up at a later time arms the timer
// task instead, so that the manager stays idle and the reading task can run
// it on its own thread. The timer is moved only to an earlier time: one that
// comes too early finds nothing due and arms it again.
void CGEVTransmitterStreamChannelClient::scheduleManager() {
  CTimestamp due;
  getReceiveTaskStartTimestamp(due);
  if (due.isZero() || !mManagerTimerTask) {
    fire(mPacketManagerTask);
    return;
  }
  const CTimestamp armed = mManagerTimerDue.load();
  if (!armed.isZero() && armed <= due) return;
  mManagerTimerDue.store(due);
  fire(mManagerTimerTask);
}

void CGEVTransmitterStreamChannelClient::getManagerTimerStartTimestamp(
    CTimestamp& timestamp) const {
  timestamp = mManagerTimerDue.load();
}

void CGEVTransmitterStreamChannelClient::onManagerTimer() {
  // Cleared first: the manager run that follows arms it again if need be.
  mManagerTimerDue.store(CTimestamp());
  if (mPacketManagerTask) mPacketManagerTask->runHereOrFire();
}

void CGEVTransmitterStreamChannelClient::getReceiveTaskStartTimestamp(CTimestamp& timestamp) const {
  const int32_t check = mRemainingCheckState.load(std::memory_order_acquire);
  if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount ||
      mRunSetupCount.load(std::memory_order_acquire) != mAppliedRunSetupCount ||
      mReceivedCount.load(std::memory_order_acquire) != 0 || check == 3) {
    timestamp = CTimestamp::getZero();
    return;
  }
  CTimestamp t = check == 1 ? mRemainingCheckTime : now() + CTimespan::fromMilliseconds(1000);
  if (mMissingPacketCount != 0 && mNextRetryTime < t) t = mNextRetryTime;
  timestamp = t;
}

void CGEVTransmitterStreamChannelClient::updateAcquisitionState() {
  const int32_t runCount = mRunChangeCount.load(std::memory_order_acquire);
  // After the run count: a start moves the setup count first, so a new run
  // never begins with the previous run's setup.
  takeRunSetup();
  if (runCount == mAppliedRunChangeCount) return;
  // A run that ends, or one replaced by the next: its blocks go undelivered.
  if (mBlockCount != 0) releaseAllBlocks();
  if ((runCount & 1) != 0) {
    mReadingBlockId = 1;
    mBlockCount = 0;
    mHasFirstBlock = false;
    mMissingPacketCount = 0;
    mMaxLastPacketId = 0;
    mIsBlockBegun = false;
    mFarAheadCount = 0;
    mNextRetryTime = now() + CTimespan::fromMilliseconds(10000);
    mManagerState = 2;
  } else {
    mManagerState = 0;
  }
  mAppliedRunChangeCount = runCount;
}

void CGEVTransmitterStreamChannelClient::takeRunSetup() {
  const uint32_t setupCount = mRunSetupCount.load(std::memory_order_acquire);
  if (setupCount == mAppliedRunSetupCount) return;
  SRunSetup setup;
  {
    CMutexGuard<CMutex> guard(mRunSetupMutex);
    setup = mRunSetup;
  }
  mRunStandardLastPacketId = setup.mStandardLastPacketId;
  mRunExtendedLastPacketId = setup.mExtendedLastPacketId;
  mNewestBlockId = 0;
  mNewestPacketId = 0;
  mRemainingCheckTime = setup.mStartTime + sRemainingPacketCheckDelay;
  mAppliedRunSetupCount = setupCount;
}

bool CGEVTransmitterStreamChannelClient::isFromPeer(uint32_t address, uint16_t port) const {
  const uint64_t peer = mPeer.load(std::memory_order_acquire);
  const uint16_t peerPort = static_cast<uint16_t>(peer & 0xFFFFu);
  // A device whose source port reads 0 sends from any of its ports.
  return address == static_cast<uint32_t>(peer >> 16) && (peerPort == 0 || port == peerPort);
}

void CGEVTransmitterStreamChannelClient::warnOutOfWindow(uint64_t blockId) {
  const CTimestamp time = now();
  if (!mLastOverrunWarning.isZero() && time < mLastOverrunWarning + sOverrunWarningInterval) {
    ++mSuppressedOverrunWarnings;
    return;
  }
  ZQ_LOG_WARNING(mReceiverLogger) << "Circular block buffer overrun! (packet BlockId: " << blockId
                                  << ", ReadingBlockId: " << toDeviceBlockId(mReadingBlockId) << ")"
                                  << (mSuppressedOverrunWarnings != 0 ? " " : "")
                                  << (mSuppressedOverrunWarnings != 0
                                          ? std::to_string(mSuppressedOverrunWarnings) +
                                                " more since the last warning"
                                          : std::string());
  mSuppressedOverrunWarnings = 0;
  mLastOverrunWarning = time;
}

uint64_t CGEVTransmitterStreamChannelClient::toDeviceBlockId(uint64_t blockId) const {
  if (mIsExtendedIdRun) return blockId;
  return ((blockId - 1) % 65535) + 1;
}

// Maps the packet's block id onto the run's 64-bit ids (the 16-bit id of the
// 8-byte header wraps from 65535 to 1) and keeps it inside the window.
bool CGEVTransmitterStreamChannelClient::unwrapBlockId(
    const SStreamChannelPacketHeaderExtended& header, uint64_t& blockId) {
  const bool extended = (header.mPacketFormat & sGVSPExtendedIdFlag) != 0;
  if (!mHasFirstBlock) {
    // The run's first block: devices need not start at 1.
    mHasFirstBlock = true;
    mIsExtendedIdRun = extended;
    mReadingBlockId = header.mBlockId;
    mBlockCount = 0;
    blockId = header.mBlockId;
    return true;
  }
  if (extended) {
    blockId = header.mBlockId;
  } else {
    const int64_t reading = static_cast<int64_t>(toDeviceBlockId(mReadingBlockId));
    int64_t delta = (static_cast<int64_t>(header.mBlockId) - reading) % 65535;
    if (delta < 0) delta += 65535;
    if (delta > 32767) delta -= 65535;
    const int64_t unwrapped = static_cast<int64_t>(mReadingBlockId) + delta;
    if (unwrapped < 1) {
      warnOutOfWindow(header.mBlockId);
      return false;
    }
    blockId = static_cast<uint64_t>(unwrapped);
  }
  if (blockId < mReadingBlockId) {
    warnOutOfWindow(header.mBlockId);
    return false;
  }
  const uint64_t newest = mReadingBlockId + mBlockCount - 1;  // mReadingBlockId - 1 when none
  if (blockId > newest + sMaxBlockIdJump) {
    const bool agrees = mFarAheadCount != 0 && blockId + sMaxBlockIdJump >= mFarAheadBlockId &&
                        blockId <= mFarAheadBlockId + sMaxBlockIdJump;
    mFarAheadCount = agrees ? mFarAheadCount + 1 : 1;
    mFarAheadBlockId = std::max(blockId, agrees ? mFarAheadBlockId : 0);
    if (mFarAheadCount < sResyncPacketCount) {
      warnOutOfWindow(header.mBlockId);
      return false;
    }
    // The device really moved on: end what is open, lost packets as empty.
    ZQ_LOG_WARNING(mReceiverLogger)
        << "Stream moved on to block " << header.mBlockId << ", blocks before it are given up";
    giveUpAllBlocks();
    mReadingBlockId = blockId;
    mBlockCount = 0;
    mFarAheadCount = 0;
    return true;
  }
  mFarAheadCount = 0;
  if (blockId - mReadingBlockId > sBlockRingSize - 1) {
    warnOutOfWindow(header.mBlockId);
    return false;
  }
  return true;
}

bool CGEVTransmitterStreamChannelClient::processPacket(CGEVTransmitterStreamChannelBufferRef* slot,
                                                       const CTimestamp& time) {
  CMemoryStream stream(static_cast<const unsigned char*>(slot->getData()), slot->getLength());
  SStreamChannelPacketHeaderExtended header{};
  if (ZQ_FAILED(CGEVStreamChannelPacketReader::readPacketHeader(stream, header))) return false;
  {
    // Formatted only for an open record: this runs for every packet.
    CLogStream trace = std::move(ZQ_LOG_TRACE(mReceiverLogger));
    if (trace.isActive()) {
      trace << "Processing " << header.mBlockId << "[" << header.mPacketId << "], status: 0x"
            << CString::formatString("%x", static_cast<unsigned>(header.mStatus))
            << ", packet size: " << slot->getLength();
    }
  }
  if (header.mBlockId == 0) return false;
  uint64_t blockId = 0;
  if (!unwrapBlockId(header, blockId)) return false;
  const uint32_t lastId = (header.mPacketFormat & sGVSPExtendedIdFlag) != 0
                              ? mRunExtendedLastPacketId
                              : mRunStandardLastPacketId;
  const CTimestamp deadline = time + sReceivePacketTimeouts[0];
  if (!fillUpMissingBlocks(blockId - 1, lastId, deadline)) return false;
  SBlockInfo& block = blockAt(blockId);
  if (block.mBlockId == 0) {
    initBlockInfo(block, blockId, lastId);
    ++mBlockCount;
  }
  if (!placePacketInExistingBlock(block, header, lastId, slot, deadline)) return false;
  if (static_cast<uint16_t>(header.mStatus) == 0) {
    if (blockId > mNewestBlockId) {
      mNewestBlockId = blockId;
      mNewestPacketId = header.mPacketId;
    } else if (blockId == mNewestBlockId && header.mPacketId > mNewestPacketId) {
      mNewestPacketId = header.mPacketId;
    } else {
      return true;
    }
    mRemainingCheckTime = time + sRemainingPacketCheckDelay;
    mRemainingCheckState.store(1, std::memory_order_release);
  }
  return true;
}

bool CGEVTransmitterStreamChannelClient::fillUpMissingBlocks(uint64_t lastBlockId, uint32_t lastId,
                                                             const CTimestamp& deadline) {
  const uint64_t next = mReadingBlockId + mBlockCount;
  if (lastBlockId < next) return true;
  if (lastBlockId - mReadingBlockId > sBlockRingSize - 1) return false;
  if (deadline < mNextRetryTime) mNextRetryTime = deadline;
  for (uint64_t id = next; id <= lastBlockId; ++id) {
    ZQ_LOG_TRACE(mReceiverLogger) << "Create empty block: " << toDeviceBlockId(id);
    SBlockInfo& block = blockAt(id);
    initBlockInfo(block, id, lastId);
    ++mBlockCount;
    const bool ok = (lastId == 0 || mIsTrailerExpected)
                        ? addPendingPacket(block, mFirstPacketId, deadline)
                        : fillUpMissingPackets(block, mFirstPacketId, lastId, deadline);
    if (!ok) return false;
  }
  return true;
}

void CGEVTransmitterStreamChannelClient::initBlockInfo(SBlockInfo& block, uint64_t blockId,
                                                       uint32_t lastId) {
  if (!mAreBlocksUsed.load(std::memory_order_relaxed))
    mAreBlocksUsed.store(true, std::memory_order_release);
  block = SBlockInfo{};
  block.mBlockId = blockId;
  block.mLastPacketId = mIsTrailerExpected ? 0 : lastId;
  ZQ_LOG_TRACE(mReceiverLogger) << toDeviceBlockId(blockId) << ". block is initialized";
}

bool CGEVTransmitterStreamChannelClient::addPendingPacket(SBlockInfo& block, uint32_t packetId,
                                                          const CTimestamp& deadline) {
  SPacketRef* record = acquirePacketRef();
  if (record == nullptr) return false;
  addPacketToNormalChain(block, record, packetId, nullptr);
  addPacketToMissingChain(block, record, deadline);
  if (deadline < mNextRetryTime) mNextRetryTime = deadline;
  return true;
}

bool CGEVTransmitterStreamChannelClient::fillUpMissingPackets(SBlockInfo& block, uint32_t first,
                                                              uint32_t last,
                                                              const CTimestamp& deadline) {
  for (uint32_t id = first; id <= last; ++id) {
    if (!addPendingPacket(block, id, deadline)) return false;
    if (id == UINT32_MAX) break;
  }
  return true;
}

bool CGEVTransmitterStreamChannelClient::placePacketInExistingBlock(
    SBlockInfo& block, const SStreamChannelPacketHeaderExtended& header, uint32_t lastId,
    CGEVTransmitterStreamChannelBufferRef* slot, const CTimestamp& deadline) {
  const uint32_t id = header.mPacketId;
  SPacketRef* last = block.mLastPacket;
  if (last == nullptr || last->mPacketId < id)
    return appendPacketToBlock(block, header, lastId, slot, deadline);
  SPacketRef* record = last->mPacketId == id ? last : findMissingPacketRef(block, id);
  if (record == nullptr) return false;
  if (record == last &&
      (last->mSlot != nullptr || (stateOf(last) & sAttemptMask) >= sGivenUpAttempts ||
       (stateOf(last) & sWillNotArrive) != 0)) {
    return false;
  }
  if (record->mNextMissing == nullptr && record->mPreviousMissing == nullptr &&
      block.mFirstMissing != record) {
    return false;
  }
  removePacketFromMissingChain(block, record);
  record->mSlot = slot;
  const uint16_t status = static_cast<uint16_t>(header.mStatus);
  if (status == sStatusPacketUnavailable) stateOf(record) |= sWillNotArrive;
  if (record != last) return true;
  const uint8_t format = header.mPacketFormat & sGVSPPacketFormatMask;
  if (mIsTrailerExpected) {
    if (format == static_cast<uint8_t>(EGVSPPacketFormat::Trailer) ||
        status == sStatusPacketUnavailable) {
      block.mLastPacketId = id;
      return true;
    }
  } else if (id >= lastId) {
    return true;
  }
  (void)addPendingPacket(block, id + 1, deadline);
  return true;
}

bool CGEVTransmitterStreamChannelClient::appendPacketToBlock(
    SBlockInfo& block, const SStreamChannelPacketHeaderExtended& header, uint32_t lastId,
    CGEVTransmitterStreamChannelBufferRef* slot, const CTimestamp& deadline) {
  const uint32_t id = header.mPacketId;
  const uint32_t first =
      block.mLastPacket != nullptr ? block.mLastPacket->mPacketId + 1 : mFirstPacketId;
  // Beyond a known end, before the first id, or so far ahead that it would
  // open thousands of pending records: corrupt.
  if (block.mLastPacketId != 0 && mIsTrailerExpected && id > block.mLastPacketId) return false;
  if (id < first || id - first > sMaxPacketIdJump) return false;
  if (deadline < mNextRetryTime) mNextRetryTime = deadline;
  for (uint32_t pending = first; pending < id; ++pending) {
    if (!addPendingPacket(block, pending, deadline)) return false;
  }
  SPacketRef* record = acquirePacketRef();
  if (record == nullptr) return false;
  addPacketToNormalChain(block, record, id, slot);
  if (static_cast<uint16_t>(header.mStatus) == sStatusPacketUnavailable)
    stateOf(record) |= sWillNotArrive;
  if (id < lastId || mIsTrailerExpected) {
    if ((header.mPacketFormat & sGVSPPacketFormatMask) ==
        static_cast<uint8_t>(EGVSPPacketFormat::Trailer)) {
      block.mLastPacketId = id;
      ZQ_LOG_TRACE(mReceiverLogger)
          << "Trailer packet: " << toDeviceBlockId(block.mBlockId) << "[" << id << "]";
    } else {
      (void)addPendingPacket(block, id + 1, deadline);
    }
  }
  return true;
}

void CGEVTransmitterStreamChannelClient::addPacketToNormalChain(
    SBlockInfo& block, SPacketRef* record, uint32_t packetId,
    CGEVTransmitterStreamChannelBufferRef* slot) {
  record->mPacketId = packetId;
  record->mSlot = slot;
  record->mNext = nullptr;
  record->mNextMissing = nullptr;
  record->mPreviousMissing = nullptr;
  stateOf(record) = 0;
  if (block.mLastPacket != nullptr) {
    block.mLastPacket->mNext = record;
  } else {
    block.mFirstPacket = record;
  }
  block.mLastPacket = record;
}

void CGEVTransmitterStreamChannelClient::addPacketToMissingChain(SBlockInfo& block,
                                                                 SPacketRef* record,
                                                                 const CTimestamp& deadline) {
  record->mDeadline = deadline;
  record->mNextMissing = nullptr;
  record->mPreviousMissing = block.mLastMissing;
  if (block.mLastMissing != nullptr) {
    block.mLastMissing->mNextMissing = record;
  } else {
    block.mFirstMissing = record;
  }
  block.mLastMissing = record;
  ++block.mMissingCount;
  ++mMissingPacketCount;
}

void CGEVTransmitterStreamChannelClient::removePacketFromMissingChain(SBlockInfo& block,
                                                                      SPacketRef* record) {
  if (record->mPreviousMissing != nullptr) {
    record->mPreviousMissing->mNextMissing = record->mNextMissing;
  } else {
    block.mFirstMissing = record->mNextMissing;
  }
  if (record->mNextMissing != nullptr) {
    record->mNextMissing->mPreviousMissing = record->mPreviousMissing;
  } else {
    block.mLastMissing = record->mPreviousMissing;
  }
  record->mNextMissing = nullptr;
  record->mPreviousMissing = nullptr;
  --block.mMissingCount;
  --mMissingPacketCount;
}

void CGEVTransmitterStreamChannelClient::moveMissingPacketToChainEnd(SBlockInfo& block,
                                                                     SPacketRef* record,
                                                                     const CTimestamp& deadline) {
  record->mDeadline = deadline;
  if (block.mLastMissing == record) return;
  removePacketFromMissingChain(block, record);
  addPacketToMissingChain(block, record, deadline);
}

CGEVTransmitterStreamChannelClient::SPacketRef*
CGEVTransmitterStreamChannelClient::findMissingPacketRef(SBlockInfo& block, uint32_t packetId) {
  for (SPacketRef* r = block.mFirstMissing; r != nullptr; r = r->mNextMissing)
    if (r->mPacketId == packetId) return r;
  return nullptr;
}

void CGEVTransmitterStreamChannelClient::deliverPacket(SPacketRef* record) {
  CGEVTransmitterStreamChannelBufferRef* slot = record->mSlot;
  // Only good data reaches the listener: a packet the device could not send,
  // or one with a failing status, is a packet that never arrived.
  if (slot != nullptr && ((stateOf(record) & sWillNotArrive) != 0 || slotStatus(slot) != 0)) {
    returnSlot(slot);
    slot = nullptr;
  }
  ZQ_LOG_TRACE(mReceiverLogger) << "Push packet " << toDeviceBlockId(mReadingBlockId) << "["
                                << record->mPacketId
                                << "], has data: " << (slot != nullptr ? 1 : 0);
  if (mListener != nullptr) {
    if (slot != nullptr) mHeldRefs.fetch_add(1, std::memory_order_acq_rel);
    mListener->onNextPacket(record->mPacketId, IGevStreamListener::CPacketRef(this, slot));
  } else if (slot != nullptr) {
    returnSlot(slot);
  }
}

void CGEVTransmitterStreamChannelClient::tryToSendNextPacket() {
  for (;;) {
    if (mBlockCount == 0) return;
    SBlockInfo& block = blockAt(mReadingBlockId);
    if (block.mBlockId != mReadingBlockId) return;
    // An abort handed over meanwhile: no listener call belongs to the old run.
    if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount) return;
    if (!mIsBlockBegun) {
      mIsBlockBegun = true;
      CMutexGuard<CMutex> guard(mListenerMutex);
      if (mListener != nullptr) mListener->onBlockBegin(toDeviceBlockId(mReadingBlockId));
    }
    unsigned budget = sNumberOfPacketsToSendInARow;
    uint32_t lastDelivered = block.mLastDeliveredId;
    bool lastGivenUp = false;
    // The listener's lock once for the run of packets, not per packet.
    CMutexGuard<CMutex> listenerGuard(mListenerMutex);
    CDeliveryRun run(*this);
    for (;;) {
      SPacketRef* record = block.mFirstPacket;
      if (record == nullptr) {
        // The chain ran out before the block's known end (its successor could
        // not be anticipated for want of a record): anticipate it now that
        // delivery freed records, or wait.
        const bool endKnown =
            mIsTrailerExpected ? block.mLastPacketId != 0
                               : block.mLastPacketId == 0 || lastDelivered >= block.mLastPacketId;
        if (endKnown || lastGivenUp || mIsGivingUp || !block.mHasDelivered) break;
        if (!addPendingPacket(block, lastDelivered + 1, now() + sReceivePacketTimeouts[0])) return;
        continue;
      }
      if (isPending(record)) return;
      // An abort meanwhile ends the delivery here (the run change releases the block).
      if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount) return;
      lastGivenUp = record->mSlot == nullptr;
      deliverPacket(record);
      lastDelivered = record->mPacketId;
      block.mLastDeliveredId = lastDelivered;
      block.mHasDelivered = true;
      block.mFirstPacket = record->mNext;
      if (block.mFirstPacket == nullptr) block.mLastPacket = nullptr;
      releasePacketRef(record);
      if (--budget == 0) {
        // Yield to a due retry pass only: with nothing missing the retry time
        // is stale and would hold delivery to 24 packets a call.
        if (mMissingPacketCount != 0 && block.mFirstPacket != nullptr && now() >= mNextRetryTime)
          return;
        budget = sNumberOfPacketsToSendInARow;
      }
    }
    if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount) return;
    mDeliveredBlockCount.fetch_add(1, std::memory_order_relaxed);
    if (mListener != nullptr) mListener->onBlockEnd(true);
    listenerGuard.unlock();
    mMaxLastPacketId = std::max(mMaxLastPacketId, lastDelivered);
    resetBlock(block);
    mIsBlockBegun = false;
    --mBlockCount;
    ++mReadingBlockId;
  }
}

void CGEVTransmitterStreamChannelClient::resetBlock(SBlockInfo& block) { block = SBlockInfo{}; }

void CGEVTransmitterStreamChannelClient::releaseBlock(SBlockInfo& block) {
  SPacketRef* record = block.mFirstPacket;
  {
    CSpinLockGuard guard(mFreeSlotLock);
    while (record != nullptr) {
      SPacketRef* next = record->mNext;
      if (record->mSlot != nullptr) releaseBufferRef(record->mSlot);
      releasePacketRef(record);
      record = next;
    }
  }
  mMissingPacketCount -= block.mMissingCount;
  ZQ_LOG_TRACE(mReceiverLogger) << toDeviceBlockId(block.mBlockId) << ". block is released";
  resetBlock(block);
}

void CGEVTransmitterStreamChannelClient::releaseAllBlocks() {
  for (uint64_t i = 0; i < mBlockCount; ++i) {
    SBlockInfo& block = blockAt(mReadingBlockId + i);
    if (block.mBlockId != 0) releaseBlock(block);
  }
  mReadingBlockId += mBlockCount;
  mBlockCount = 0;
  mIsBlockBegun = false;
  ZQ_LOG_TRACE(mReceiverLogger) << "All Blocks are released";
}

void CGEVTransmitterStreamChannelClient::giveUpAllBlocks() {
  for (uint64_t i = 0; i < mBlockCount; ++i) {
    SBlockInfo& block = blockAt(mReadingBlockId + i);
    while (SPacketRef* record = block.mFirstMissing) {
      stateOf(record) = sGivenUpAttempts | sWillNotArrive;
      removePacketFromMissingChain(block, record);
      mGivenUpPacketCount.fetch_add(1, std::memory_order_relaxed);
    }
  }
  mIsGivingUp = true;
  for (uint64_t guard = 0; mBlockCount != 0 && guard <= sBlockRingSize * 64ull; ++guard) {
    // Delivery stops at a run change: nothing would move.
    if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount) break;
    const uint64_t before = mReadingBlockId;
    tryToSendNextPacket();
    if (mReadingBlockId == before && blockAt(mReadingBlockId).mBlockId != mReadingBlockId) break;
  }
  mIsGivingUp = false;
  if (mIsBlockBegun && mRunChangeCount.load(std::memory_order_acquire) == mAppliedRunChangeCount) {
    // Whatever still holds it, a begun block is ended before it is released.
    CMutexGuard<CMutex> guard(mListenerMutex);
    if (mListener != nullptr) mListener->onBlockEnd(false);
  }
  if (mBlockCount != 0) releaseAllBlocks();
}

// ---------------------------------------------------------------------------
// Resends and the remaining-packet check

void CGEVTransmitterStreamChannelClient::retryMissingPackets() {
  const CTimestamp time = now();
  mNextRetryTime = time + CTimespan::fromMilliseconds(1000);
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
        const CTimestamp deadline = time + sReceivePacketTimeouts[attempts];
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
  if (state == 3) {
    // The answer counts the blocks still in the device's queue (it is no
    // block id): they follow the newest block a packet came for, so those are
    // created and requested (again and again the same ones while the stream
    // stays quiet); a count beyond the far-ahead bound is cut to it.
    const uint32_t answer = mDeviceQueueAnswer.load(std::memory_order_acquire);
    if (answer != 0 && mHasFirstBlock && mNewestBlockId != 0) {
      const uint64_t lastBlock = mNewestBlockId + std::min<uint64_t>(answer, sMaxBlockIdJump);
      (void)fillUpMissingBlocks(lastBlock, 0, time + sReceivePacketTimeouts[0]);
    }
    mRemainingCheckState.store(1, std::memory_order_release);
    mRemainingCheckTime = time + sRemainingPacketCheckDelay;
  } else if (state == 4 || (state == 1 && time >= mRemainingCheckTime)) {
    checkRemainingPackets();
    mRemainingCheckTime = time + sRemainingPacketCheckDelay;
  }
}

void CGEVTransmitterStreamChannelClient::checkRemainingPackets() {
  if (!mDevice.hasTransferQueueCount()) return;
  mRemainingCheckState.store(2, std::memory_order_release);
  mDevice.readTransferQueueCurrentBlockCountAsync(
      mChannelIndex, [this](EGigEVisionStatus status, int64_t value) {
        if (isGigEVisionFailure(status) || status != EGigEVisionStatus::Success) {
          mRemainingCheckState.store(4, std::memory_order_release);
        } else {
          mDeviceQueueAnswer.store(static_cast<uint32_t>(value), std::memory_order_release);
          mRemainingCheckState.store(3, std::memory_order_release);
        }
        fire(mPacketManagerTask);
      });
}

// ---------------------------------------------------------------------------
// Acquisition

void CGEVTransmitterStreamChannelClient::onAcquisitionArmed() {
  ZQ_LOG_INFO(mReceiverLogger) << "Arming the stream channel";
  populatePacketBuffer();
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
                               << "\n      Resend Packets: " << mResendRequestCount.load();
}

// ---------------------------------------------------------------------------
// Packet-size discovery

EGigEVisionStatus CGEVTransmitterStreamChannelClient::onOpened() {
  // The tasks filter by this copy: close() clears the base's end point while
  // a reading task may still run.
  mPeer.store((uint64_t{mRemoteEndPoint.mIpAddress} << 16) | mRemoteEndPoint.mPort,
              std::memory_order_release);
  if (mFixedPacketSize != 0) {
    mAgreedPacketSize = static_cast<uint16_t>(mFixedPacketSize & ~3u);
    mMaxDatagramSize = static_cast<uint16_t>(mAgreedPacketSize - sDatagramOverhead);
    mPacketSize = mAgreedPacketSize;
    partitionPacketBuffer();
    enableReceiveOffload();
    return EGigEVisionStatus::Success;
  }
  const EGigEVisionStatus status = startDiscoverMTU();
  if (status == EGigEVisionStatus::Success) {
    mPacketSize = mAgreedPacketSize;
    partitionPacketBuffer();
    enableReceiveOffload();
  }
  return status;
}

// The base disconnects the socket between the two: a receive of the reading
// task must not run on it then.
void CGEVTransmitterStreamChannelClient::onClosing() {
  mIsClosing.store(true, std::memory_order_seq_cst);
  // A receive never blocks and a wait for the stream lasts sStreamLingerTime
  // at most: this waits that long at most.
  while (mReadsInProgress.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void CGEVTransmitterStreamChannelClient::onClosed() {
  mIsClosing.store(false, std::memory_order_release);
  // What it skipped meanwhile (turning the socket's reports back on).
  fire(mPacketReadingTask);
  CGEVStreamChannelBase::onClosed();
}

// After discovery, so that test packets always come one by one.
void CGEVTransmitterStreamChannelClient::enableReceiveOffload() {
  if (!mReceiveOffload || mSocketHandle < 0 || mMaxDatagramSize == 0) return;
  if (mGroSlotsPerMessage == 0) {
    int on = 1;
    if (setsockopt(mSocketHandle, SOL_UDP, UDP_GRO, &on, sizeof(on)) != 0) return;
    ZQ_LOG_DEBUG(mReceiverLogger) << "Receive offload (UDP_GRO) is on";
  }
  // Per packet size: slots enough for the largest coalesced message (64 KiB).
  mGroScratch.reset(new unsigned char[mMaxDatagramSize]);
  mGroSlotsPerMessage =
      std::min(sMaxGroSegments, (65536u + mMaxDatagramSize - 1) / mMaxDatagramSize);
}

EGigEVisionStatus CGEVTransmitterStreamChannelClient::startDiscoverMTU() {
  if (!mMTUDiscoveryTask) {
    ZQ_LOG_ERROR(mMTUDiscoveryLogger) << "Packet-size discovery needs the receiver's tasks";
    return EGigEVisionStatus::Error;
  }
  struct SWait {
    CEvent mEvent;
    EGigEVisionStatus mStatus = EGigEVisionStatus::Error;
  };
  auto wait = std::make_shared<SWait>();
  CLogger* logger = mMTUDiscoveryLogger;
  startDiscoverMTUAsync([wait, logger](EGigEVisionStatus status) {
    ZQ_LOG_TRACE(logger) << "Signal OnDiscoveryCompleted Event, status: 0x"
                         << hex4(static_cast<unsigned>(status));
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
    mIsDiscoveringMTU.store(true, std::memory_order_release);
  }
  fire(mMTUDiscoveryTask);
}

void CGEVTransmitterStreamChannelClient::getMTUDiscoveryTaskStartTimestamp(
    CTimestamp& timestamp) const {
  if (mMTUDiscoveryState.load(std::memory_order_acquire) == 2 &&
      !mIsSocketReadable.load(std::memory_order_acquire)) {
    timestamp = mTestPacketDeadline;
  } else {
    timestamp = CTimestamp::getZero();
  }
}

void CGEVTransmitterStreamChannelClient::prepareMTUDiscovery() {
  mAgreedPacketSize = mMaxDatagramSize = 0;
  mRequestedPacketSize = mTestPacketSize = mMinPacketSize = mMaxPacketSize = 0;
  mReceivedTestPacketSize.store(0, std::memory_order_relaxed);
  mFailedPacketSize = sInitialFailedPacketSize;
  mPassedPacketSize = 0;
  mTestPacketFireCount = 0;
  mTestPacketDeadline = CTimestamp();
}

void CGEVTransmitterStreamChannelClient::processMTUDiscovery() {
  if (!mIsDiscoveringMTU.load(std::memory_order_acquire)) return;
  if (mMTUStatus.load(std::memory_order_acquire) == 0 && now() > mMTUDiscoveryDeadline) {
    mMTUStatus.store(static_cast<uint16_t>(EGigEVisionStatus::Error), std::memory_order_release);
    finishDiscoverMTU();
    return;
  }
  const int32_t state = mMTUDiscoveryState.load(std::memory_order_acquire);
  ZQ_LOG_TRACE(mMTUDiscoveryLogger)
      << "Process MTU Discovery, status 0x" << hex4(mMTUStatus.load()) << ", state: " << state
      << ", isDiscoveryMTU: " << (mIsDiscoveringMTU.load() ? 1 : 0);
  if (mMTUStatus.load(std::memory_order_acquire) != 0) return;
  if (state == 0) {
    prepareMTUDiscovery();
    mMTUDiscoveryState.store(1, std::memory_order_release);
    fireTestPackAsync(sMaxTestPacketSize);
  } else if (state == 2) {
    if (mIsSocketReadable.load(std::memory_order_acquire)) readTestPacket();
    processMTUDiscoveryWaitingForTestPacketState();
  }
}

void CGEVTransmitterStreamChannelClient::failMTUDiscovery(EGigEVisionStatus status) {
  mMTUStatus.store(static_cast<uint16_t>(status), std::memory_order_release);
  finishDiscoverMTU();
}

void CGEVTransmitterStreamChannelClient::fireTestPackAsync(uint16_t size) {
  mRequestedPacketSize = static_cast<uint16_t>(size & ~3u);
  mReceivedTestPacketSize.store(0, std::memory_order_relaxed);
  mTestPacketSize = mMinPacketSize = mMaxPacketSize = 0;
  ZQ_LOG_TRACE(mMTUDiscoveryLogger) << "Start firing test packet with packet size of " << size;
  mMTUDiscoveryState.store(1, std::memory_order_release);
  auto failed = [this](EGigEVisionStatus status) {
    if (status == EGigEVisionStatus::Success) return false;
    failMTUDiscovery(status);
    return true;
  };
  mDevice.selectStreamChannelAsync(mChannelIndex, [this, failed](EGigEVisionStatus status) {
    if (failed(status)) return;
    mDevice.getPacketSizeMaxAsync([this, failed](EGigEVisionStatus status, int64_t maximum) {
      if (failed(status)) return;
      mDevice.getPacketSizeMinAsync(
          [this, failed, maximum](EGigEVisionStatus status, int64_t minimum) {
            if (failed(status)) return;
            if (minimum <= 0 || maximum < minimum || minimum > 0xFFFF) {
              failMTUDiscovery(EGigEVisionStatus::Error);
              return;
            }
            mMinPacketSize = static_cast<uint16_t>(minimum);
            mMaxPacketSize = maximum > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(maximum);
            int64_t size = std::max<int64_t>(mRequestedPacketSize, minimum);
            if (maximum <= 0xFFFF) size = std::min<int64_t>(size, maximum);
            size &= ~int64_t{3};
            if (size > sMaxTestPacketSize) {
              failMTUDiscovery(EGigEVisionStatus::Error);
              return;
            }
            mTestPacketSize = static_cast<uint16_t>(size);
            // The size first, then the fire: a device that sends on the rising
            // edge of the fire must already have the new size.
            mDevice.setPacketSizeAsync(mTestPacketSize, [this, failed](EGigEVisionStatus status) {
              if (failed(status)) return;
              mDevice.setFireTestPacketAsync(true, [this, failed](EGigEVisionStatus status) {
                if (failed(status)) return;
                mDevice.setFireTestPacketAsync(false, [this, failed](EGigEVisionStatus status) {
                  if (failed(status)) return;
                  ZQ_LOG_INFO(mMTUDiscoveryLogger)
                      << "Test packet was fired successfully with the size of " << mTestPacketSize;
                  ++mTestPacketFireCount;
                  mTestPacketDeadline = now() + sWaitForTestPacketInterval;
                  mMTUDiscoveryState.store(2, std::memory_order_release);
                  fire(mMTUDiscoveryTask);
                });
              });
            });
          });
    });
  });
}

bool CGEVTransmitterStreamChannelClient::checkTestPacket(const unsigned char* data,
                                                         unsigned length) const {
  // A test packet: block id 0 and exactly the size that was asked for.
  if (length + sDatagramOverhead != mTestPacketSize) return false;
  CMemoryStream stream(data, length);
  SStreamChannelPacketHeaderExtended header{};
  if (ZQ_FAILED(CGEVStreamChannelPacketReader::readPacketHeader(stream, header))) return false;
  return header.mBlockId == 0;
}

void CGEVTransmitterStreamChannelClient::readTestPacket() {
  for (;;) {
    mIsSocketReadable.store(false, std::memory_order_release);
    unsigned length = 0;
    unsigned source = 0;
    unsigned short port = 0;
    const TStatus result =
        mSocket->receive(mPacketBuffer.get(), mPacketBufferSize, length, &source, &port);
    if (result == StatusWouldBlock) return;
    mIsSocketReadable.store(true, std::memory_order_release);
    if (ZQ_FAILED(result)) return;
    if (isFromPeer(source, port) && checkTestPacket(mPacketBuffer.get(), length)) {
      ZQ_LOG_INFO(mMTUDiscoveryLogger)
          << "Test packet was received with the size of " << length + sDatagramOverhead;
      mReceivedTestPacketSize.store(static_cast<uint16_t>(length + sDatagramOverhead),
                                    std::memory_order_release);
    }
  }
}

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
  uint16_t& lower = mPassedPacketSize;
  uint16_t& upper = mFailedPacketSize;
  const uint16_t received =
      static_cast<uint16_t>(mReceivedTestPacketSize.load(std::memory_order_acquire) & ~3u);
  mReceivedTestPacketSize.store(received, std::memory_order_relaxed);
  uint16_t next = 0;
  if (mTestPacketSize != 0 && mTestPacketSize == received) {
    lower = std::max(lower, received);
    if (mMaxPacketSize == lower || upper - lower <= 4) {
      endMTUDiscoveryWith(lower);
      return;
    }
    mTestPacketFireCount = 0;
    next = static_cast<uint16_t>((lower + (upper - lower) / 2) & ~3u);
  } else {
    if (now() < mTestPacketDeadline) {
      // Woken early, not by the test packet: run again at the deadline.
      fire(mMTUDiscoveryTask);
      return;
    }
    ZQ_LOG_DEBUG(mMTUDiscoveryLogger)
        << "No test packet was received, attempt counter: " << mTestPacketFireCount;
    next = mRequestedPacketSize;
    if (mTestPacketFireCount >= sMaxDiscoverMTUAttemptCount) {
      upper = std::min(upper, mRequestedPacketSize);
      mTestPacketFireCount = 0;
      if (upper - lower <= 4) {
        endMTUDiscoveryWith(lower);
        return;
      }
      next = static_cast<uint16_t>((lower + (upper - lower) / 2) & ~3u);
    }
  }
  if (next != lower && next != upper) {
    fireTestPackAsync(next);
  } else {
    failMTUDiscovery(EGigEVisionStatus::Error);
  }
}

EGigEVisionStatus CGEVTransmitterStreamChannelClient::finishDiscoverMTU() {
  if (!mIsDiscoveringMTU.exchange(false, std::memory_order_acq_rel))
    return EGigEVisionStatus::Success;
  EGigEVisionStatus status = static_cast<EGigEVisionStatus>(mMTUStatus.load());
  if (status == EGigEVisionStatus::Success) {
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
    callback.swap(mMTUDiscoveryCallback);
  }
  mMTUDiscoveryState.store(0, std::memory_order_release);
  if (callback) callback(status);
  return status;
}

}  // namespace zq
