// Linux's batch receive and wait; Windows has no descriptor here and takes the platform's socket.
#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_network_status.h"

namespace zq {

namespace {

// The free ring and the slots start on this boundary.
constexpr unsigned sRegionAlignment = 16;

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

unsigned CGEVTransmitterStreamChannelClient::computeSlotCount(unsigned bufferSize,
                                                              unsigned maxDatagramSize) {
  // Each slot costs its datagram room, its length, its free-ring entry and one
  // packet-place record (more records than slots live beside the buffer); the
  // reserve covers the alignment of the regions.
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
  // One record a slot lives in the buffer's own region; more come from a pool of their own,
  // grown only: a large allocation is mapped fresh, so its pages cost nothing until taken.
  unsigned records = count * mRecordsPerSlot;
  unsigned char* pool = base;
  if (records > count) {
    const size_t poolBytes = static_cast<size_t>(records) * (sizeof(SPacketRef) + 1);
    if (poolBytes > mRecordPoolBytes) {
      mRecordPool.reset(new (std::nothrow) unsigned char[poolBytes]);
      mRecordPoolBytes = mRecordPool ? poolBytes : 0;
    }
    if (mRecordPool) {
      pool = mRecordPool.get();
    } else {
      ZQ_LOG_WARNING(mReceiverLogger)
          << "Packet records: " << records << " could not be allocated, one a slot instead";
      records = count;
    }
  }
  mRecordCount = records;
  mRecordBase = reinterpret_cast<SPacketRef*>(pool);
  mRecordStates = pool + static_cast<size_t>(records) * sizeof(SPacketRef);
  const size_t ringOffset = align(count * (sizeof(SPacketRef) + 1));
  mFreeRing = reinterpret_cast<CGEVTransmitterStreamChannelBufferRef**>(base + ringOffset);
  unsigned char* slots = base + align(ringOffset + count * sizeof(void*));
  const size_t stride = sizeof(uint16_t) + datagram;
  mSlotCount = count;
  mSlotRoom = datagram;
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
  // Skipped while the channel is not open and set up: the open fires this task.
  if (!mReadingGate.enter()) return;
  const EReadEnd end =
      mIsSocketReadable.load(std::memory_order_acquire) ? tryToReadPacket() : EReadEnd::Ended;
  if (end == EReadEnd::Held) return;
  // Every way out but the yield to the queue listens to the socket again; a
  // datagram that came meanwhile is reported at once (the change re-checks).
  if (mIsSelectorMuted && end == EReadEnd::Ended) muteSelector(false);
  mReadingGate.leave();
}

bool CGEVTransmitterStreamChannelClient::runManagerOutsideTheGate() {
  mReadingGate.leave();
  mPacketManagerTask->runHereOrFire();
  return mReadingGate.enter();
}

// While the reading task reads on, the selector would wake for every
// datagram only to find the task running: its readable reports are off then.
void CGEVTransmitterStreamChannelClient::muteSelector(bool mute) {
  ISelectorKey* key = mSocket ? mSocket->getSelectorKey() : nullptr;
  if (key == nullptr || (mute && mIsDiscoveringMTU.load(std::memory_order_acquire))) return;
  // Writable alone: reported once, and ignored by onSocketSelected.
  if (ZQ_SUCCEEDED(key->getSelector()->modifySelectable(
          mSocket.get(), mute ? SelectableWritable : SelectableReadable))) {
    mIsSelectorMuted = mute;
  }
}

// The socket's reports are off and it is drained: the next datagram is
// waited for here (a stream of bursts keeps this worker, and no selector
// round or hand-over is paid per burst). True when one came in time; then
// the task sleeps a little more, so that its next read takes a batch.
bool CGEVTransmitterStreamChannelClient::waitForDatagrams() {
#if defined(_WIN32)
  // Winsock's select on this worker: without it every burst ended the run and re-armed the
  // selector, and wine's server hand-offs made answers to resend requests wait behind that.
  // No coalescing sleep: the system's shortest sleep is a millisecond or more here.
  if (!mSocket || !mPacketReadingTask || mReadingGate.isHeld()) return false;
  bool readable = false;
  return mSocket->waitUntilReadable(sStreamLingerTime, readable) == StatusOk && readable;
#else
  // Not once held: the owner waits for the path to leave.
  if (mSocketHandle < 0 || !mPacketReadingTask || mReadingGate.isHeld()) return false;
  pollfd descriptor{mSocketHandle, POLLIN, 0};
  const int64_t linger = sStreamLingerTime.getTotalNanoseconds();
  const timespec timeout{static_cast<time_t>(linger / 1000000000),
                         static_cast<long>(linger % 1000000000)};
  const int ready = ppoll(&descriptor, 1, &timeout, nullptr);
  if (ready <= 0 || (descriptor.revents & POLLIN) == 0) return false;
  std::this_thread::sleep_for(std::chrono::nanoseconds(sCoalesceTime.getTotalNanoseconds()));
  return true;
#endif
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

CGEVTransmitterStreamChannelClient::EReadEnd CGEVTransmitterStreamChannelClient::tryToReadPacket() {
  if (!canRead()) {
    mIsReaderStalled.store(true, std::memory_order_release);
    return EReadEnd::Ended;
  }
  const auto runStart = std::chrono::steady_clock::now();
  for (unsigned round = 1;; ++round) {
    bool stalled = false;
    const unsigned queued = readBatches(stalled);
    mIsReaderStalled.store(stalled, std::memory_order_release);
    if (queued == 0) {
      // Drained within a stream of bursts: wait here for the next one.
      if (stalled || !mIsSelectorMuted || !waitForDatagrams()) return EReadEnd::Ended;
      mIsSocketReadable.store(true, std::memory_order_release);
      if (std::chrono::steady_clock::now() - runStart >=
          std::chrono::nanoseconds(sMaxReadRunTime.getTotalNanoseconds())) {
        fire(mPacketReadingTask);
        return EReadEnd::Yielded;
      }
      if (!canRead()) {
        mIsReaderStalled.store(true, std::memory_order_release);
        return EReadEnd::Ended;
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
    if (mPacketManagerTask && !runManagerOutsideTheGate()) return EReadEnd::Held;
    if (stalled) return EReadEnd::Ended;
    // What came during delivery is read at once: muted, look; otherwise the
    // selector marked it.
    if (mIsSelectorMuted) {
      mIsSocketReadable.store(true, std::memory_order_release);
    } else if (!mIsSocketReadable.load(std::memory_order_acquire)) {
      return EReadEnd::Ended;
    }
    if ((round >= sReadRounds ||
         std::chrono::steady_clock::now() - runStart >=
             std::chrono::nanoseconds(sMaxReadRunTime.getTotalNanoseconds())) &&
        mPacketReadingTask) {
      // Yield to the queue's other tasks; this one runs again right after.
      fire(mPacketReadingTask);
      return EReadEnd::Yielded;
    }
    if (!canRead()) {
      mIsReaderStalled.store(true, std::memory_order_release);
      return EReadEnd::Ended;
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
    // Held: the owner waits for the path to leave.
    if (mReadingGate.isHeld()) break;
    mIsSocketReadable.store(false, std::memory_order_release);
    const unsigned count = std::min(spare, want);
    const CTimestamp before = now();
    const int result = receiveBatch(count);
    if (result < 0) {
      // Drained: the selector marks the socket readable again.
      if (result == -1) {
        mDrainedTime.store(before);
        break;
      }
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
  unsigned lengths[sReadBatchSize];
  unsigned segmentSizes[sReadBatchSize] = {};
  unsigned sources[sReadBatchSize];
  unsigned short ports[sReadBatchSize];
  bool truncated[sReadBatchSize] = {};
  int received = 0;
  TStatus failure = StatusOk;
#if !defined(_WIN32)
  if (mSocketHandle >= 0) {
    const unsigned messageCount = (count + per - 1) / per;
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
  } else
#endif
  {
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

}  // namespace zq
