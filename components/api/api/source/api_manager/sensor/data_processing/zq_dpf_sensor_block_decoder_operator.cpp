/*
 * Assembles the packets of a stream block into one buffer per component and hands the results out
 * in order of sequence number and profile index. processSample follows the block and packet ids,
 * processPacket checks the header, and decodePayload copies bytes until the last enabled component
 * is full. Then onAllOutputAvailable, or invalidateActualBlock for a damaged block, queues the
 * items in one ring per port. getOutput drains the rings and makes up fillers for identities that
 * did not arrive. Samples are ignored until onStart has read the settings and configure has
 * accepted them; filling rings push back through mAcceptsInput.
 */
#include "api_manager/sensor/data_processing/zq_dpf_sensor_block_decoder_operator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"
#include "zq/log/zq_log.h"

namespace zq {

namespace {

constexpr uint8_t sFormatLeader = 1;
constexpr uint8_t sFormatTrailer = 2;
constexpr uint8_t sFormatPayload = 3;
constexpr int sMessageTypeInformation = 2;
constexpr int sSubMessageType1 = 1;
constexpr int sMissingProfilesValue = 16;

// Reads byte by byte, so neither the host's byte order nor the alignment matters. The casts come
// before the shifts because a byte of 0x80 or more shifted by 24 would not fit an int.
uint32_t readUInt32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

void writeUInt32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

}  // namespace

// Keeps the pointers to the port types and names, not copies, so both arrays must outlive the
// operator.
ADPFSensorBlockDecoderOperator::ADPFSensorBlockDecoderOperator(
    IDPFContext* context, const char* name, uint32_t outputCount, const uint32_t* outputTypes,
    const char* const* outputNames, uint32_t extendedDataPort, uint32_t firstPacketLimit,
    const IClock& clock)
    : ADPFSensorOperator(context, name),
      mOutputCount(outputCount),
      mOutputPortTypes(outputTypes),
      mOutputNames(outputNames),
      mExtendedDataPort(extendedDataPort),
      mFirstPacketLimit(firstPacketLimit),
      mClock(clock) {
  for (uint32_t p = 0; p < mOutputCount; ++p) mPools[p].preallocate(sPreallocatedBuffers);
}

ADPFSensorBlockDecoderOperator::~ADPFSensorBlockDecoderOperator() {
  // Queued items and building buffers go back to the pools before the pools go.
  for (uint32_t p = 0; p < mOutputCount; ++p) {
    while (mRings[p].pop()) {
    }
    mComponents[p].mBuilding.reset();
  }
}

int32_t ADPFSensorBlockDecoderOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                              uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorStreamPacketType::getDesc().mId;
  return 0;
}

int32_t ADPFSensorBlockDecoderOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                               uint32_t& type) {
  type = 0;
  if (port >= mOutputCount) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = mOutputPortTypes[port];
  return 0;
}

int32_t ADPFSensorBlockDecoderOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorStreamPacketType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mInputType = type;
  return 0;
}

int32_t ADPFSensorBlockDecoderOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

// Can only confirm the one type the constructor was given for this port; a refused type leaves the
// earlier setting in place.
int32_t ADPFSensorBlockDecoderOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port >= mOutputCount) return DPFStatusNoSuchPort;
  if (type != mOutputPortTypes[port]) return DPFStatusTypeNotAccepted;
  mOutputTypes[port] = type;
  return 0;
}

int32_t ADPFSensorBlockDecoderOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= mOutputCount) return DPFStatusNoSuchPort;
  type = mOutputTypes[port];
  return 0;
}

// Brings the operator to the state before a first block. The component layouts go too, so
// configure has to set them up again. With mSequenceStartPending set, the first block counted in
// order becomes sequence 1, profile 1.
void ADPFSensorBlockDecoderOperator::resetRun() {
  mOutputMask = 0;
  mAcceptsInput.store(true, std::memory_order_release);
  mDroppedItems = 0;
  for (uint32_t p = 0; p < mOutputCount; ++p) {
    // Items of an earlier run would stand behind the new run's expectation for ever.
    while (mRings[p].pop()) {
    }
    mUnannounced[p] = 0;
    mExpected[p] = SExpected();
    mHasQueued[p] = false;
    mComponents[p] = SComponent();
  }
  mHaveLast = false;
  mLastBlockId = 0;
  mLastPacketId = 0;
  mBlockValid = false;
  mBlockFinished = true;
  mBlockDelivered = false;
  mMissingRangeOpen = false;
  mMissingFrom = 0;
  mCursor = mOutputCount;
  mPayloadOffset = 0;
  mCompleteMask = 0;
  mLeaderHeight = 0;
  mFlags = 0;
  mSequenceNumber = 0;
  mProfileIndex = 0;
  mSequenceStartPending = true;
  mTransmissionRate = 0;
  mRateCounter = 0;
  mLastRateUpdate = mClock.getTimestamp();
  mAcquisitionInfo = SDPFAcquisitionInfo();
  mSettings = SDPFDecoderSettings();
}

int32_t ADPFSensorBlockDecoderOperator::onStart() {
  resetRun();
  // Cleared before any return below: after a failed, disabled or environment-less start
  // processInput ignores its input.
  mReady = false;
  // Switched off it decodes nothing: a layout it would refuse is no reason to fail the start.
  if (mEnvironment == nullptr || !mOperatorEnabled) return 0;
  SDPFDecoderSettings settings;
  const int32_t status = mEnvironment->readDecoderSettings(settings);
  if (status < 0) {
    ZQ_LOG_ERROR(mLogger) << "Sensor settings not read, error code: " << status;
    return status;
  }
  if (settings.mMaxWidth <= 0 || settings.mRoiX < 0 || settings.mRoiY < 0 ||
      settings.mRoiWidth < 0 || settings.mRoiWidth > settings.mMaxWidth ||
      settings.mFpgaClockFrequency == 0) {
    ZQ_LOG_ERROR(mLogger) << "Sensor settings refused: ROI " << settings.mRoiX << ","
                          << settings.mRoiY << " " << settings.mRoiWidth << "x"
                          << settings.mRoiHeight << ", maximum width " << settings.mMaxWidth
                          << ", clock " << settings.mFpgaClockFrequency;
    return StatusInvalidArgument;
  }
  mSettings = settings;
  const int32_t configured = configure(settings);
  if (configured < 0) return configured;
  for (uint32_t p = 0; p < mOutputCount; ++p) {
    SComponent& component = mComponents[p];
    // The extended data is decoded even when its output is off, because parseExtendedData takes
    // the block's identity from it. It is then not queued, and a single buffer reused from block
    // to block is enough.
    component.mQueued = p != mExtendedDataPort || mExtendedDataOutputEnabled;
    if (component.mEnabled && component.mAllocationSize != 0)
      mPools[p].reserve(component.mQueued ? getProfilesInFlight() : 1, component.mAllocationSize);
  }
  mCursor = mOutputCount;
  mReady = true;
  return 0;
}

// Drops only the half-built buffers. Items already in the rings stay until they are taken or the
// next start clears them.
int32_t ADPFSensorBlockDecoderOperator::onStop() {
  for (uint32_t p = 0; p < mOutputCount; ++p) mComponents[p].mBuilding.reset();
  return 0;
}

// Sorts the ports by where their data begins in the payload: begins of 100, 0 and 50 give the
// order 1, 2, 0. decodePayload moves through this order forwards only, so it has to be set again
// whenever a mBegin changes. Disabled components are sorted in as well and skipped later.
void ADPFSensorBlockDecoderOperator::setComponentOrder() {
  for (uint32_t c = 0; c < mOutputCount; ++c) mComponentOrder[c] = c;
  std::stable_sort(mComponentOrder, mComponentOrder + mOutputCount, [this](uint32_t a, uint32_t b) {
    return mComponents[a].mBegin < mComponents[b].mBegin;
  });
}

void ADPFSensorBlockDecoderOperator::logUnexpectedLeader(const char* reason) {
  ZQ_LOG_WARNING(mLogger) << "Leader refused (" << reason << "), blockId: " << mLastBlockId;
}

int32_t ADPFSensorBlockDecoderOperator::takeBuildingBuffer(uint32_t port) {
  SComponent& component = mComponents[port];
  // A component that is not queued still holds its buffer from the last block, so emptying it will
  // do. A queued one gave its buffer away with the item and needs a fresh one.
  if (!component.mQueued && component.mBuilding)
    return component.mBuilding->setCurrentLength(0) < 0 ? DPFStatusWrongState : 0;
  component.mBuilding = mPools[port].allocate(component.mAllocationSize);
  return component.mBuilding ? 0 : DPFStatusWrongState;
}

void ADPFSensorBlockDecoderOperator::processInput(uint32_t port, const void* data,
                                                  uint32_t length) {
  if (!mReady || !mOperatorEnabled || port != 0 || data == nullptr ||
      length != sizeof(CDPFSensorStreamPacketType))
    return;
  const auto& sample = *static_cast<const CDPFSensorStreamPacketType*>(data);
  processSample(sample.mBlockId, sample.mPacketId, sample.mPacket);
}

// Sorts a sample into one of three cases: the next block beginning as expected, an irregular
// packet, or the plain continuation of the current block. A packet id that jumps, say from 3 to 5,
// invalidates the block, after which its remaining packets are passed over because mBlockValid is
// false.
void ADPFSensorBlockDecoderOperator::processSample(uint64_t blockId, uint32_t packetId,
                                                   const CDPFSharedPtr<IDPFBuffer>& packet) {
  // Ids wrap from the largest 64-bit value to 1; 0 is not a successor.
  const uint64_t next = mLastBlockId == ~0ull ? 1 : mLastBlockId + 1;
  const bool newBlock = !mHaveLast || blockId != mLastBlockId;
  if (newBlock && (!mHaveLast || blockId == next) && packetId <= mFirstPacketLimit) {
    if (mBlockValid && !mBlockFinished) mBlockFinished = true;
    beginBlock();
    countInOrder();
  } else if (newBlock || packetId != mLastPacketId + 1) {
    ZQ_LOG_WARNING(mLogger) << "Unexpected packet, blockId: " << blockId
                            << ", packetId: " << packetId << " (Last blockId: " << mLastBlockId
                            << ", packetId: " << mLastPacketId << ")";
    // Has to come before beginBlock and the renumbering: the substitutes must carry the old
    // block's sequence number and profile index.
    if (!mBlockFinished && mBlockValid) invalidateActualBlock();
    if (newBlock) {
      const bool first = !mHaveLast;
      beginBlock();
      if (first || blockId == next) {
        countInOrder();
      } else {
        renumberAfterJump(blockId);
      }
      // Its first packets never came: decoding the rest at the wrong offsets would forge data.
      if (packetId > mFirstPacketLimit) invalidateActualBlock();
    }
  }
  if (mBlockValid) {
    if (packet) {
      processPacket(blockId, packetId, *packet.get());
    } else if (!mBlockFinished) {
      ZQ_LOG_WARNING(mLogger) << "Invalidating block due to lost packet, blockId: " << blockId
                              << ", packetId: " << packetId;
      invalidateActualBlock();
    }
  }
  // Updated for invalid blocks as well, so the rest of a lost block still counts as consecutive
  // and does not log a warning per packet.
  mHaveLast = true;
  mLastBlockId = blockId;
  mLastPacketId = packetId;
}

void ADPFSensorBlockDecoderOperator::beginBlock() {
  mBlockValid = true;
  mBlockFinished = false;
  mBlockDelivered = false;
  mLastPacketId = 0;
  mPayloadOffset = 0;
  mCompleteMask = 0;
  mFlags = 0;
  mLeaderHeight = 0;
  // mCursor is a place in mComponentOrder, not a port. It stays at mOutputCount when no component
  // is enabled, and decodePayload then copies nothing.
  mCursor = mOutputCount;
  for (uint32_t k = 0; k < mOutputCount; ++k) {
    if (mComponents[mComponentOrder[k]].mEnabled) {
      mCursor = k;
      break;
    }
  }
  onBlockBegun();
}

// Gives the block the identity that follows the previous one. With 3 profiles per sequence, blocks
// run 1/1, 1/2, 1/3, 2/1: reaching index 3 sets mSequenceStartPending, and the next block acts on
// it. With 0 the sequence is endless, so the number stays 1 and only the index grows.
void ADPFSensorBlockDecoderOperator::countInOrder() {
  const uint32_t previousSequence = mSequenceNumber;
  const uint32_t n = mSettings.mProfilesPerSequence;
  if (mSequenceStartPending) {
    mProfileIndex = 1;
    ++mSequenceNumber;
    mFlags |= DPFSampleFirstProfile;
  } else {
    ++mProfileIndex;
  }
  mSequenceStartPending = n != 0 && mProfileIndex >= n;
  // A loss still open when the sequence changes reached the old sequence's end, so it is reported
  // up to its last profile.
  if (mSequenceNumber != previousSequence && mMissingRangeOpen) {
    onMissingProfiles(mMissingFrom, n);
    mMissingRangeOpen = false;
  }
}

void ADPFSensorBlockDecoderOperator::renumberAfterJump(uint64_t blockId) {
  // From the last block's identity: the division of the id by N gives the same numbers when the
  // ids began at 1, and stays right when they did not or an identity came with the data.
  const uint32_t n = mSettings.mProfilesPerSequence;
  const uint32_t previousSequence = mSequenceNumber;
  const uint32_t previousIndex = mProfileIndex;
  const bool forward = blockId > mLastBlockId;
  const uint64_t steps = forward ? blockId - mLastBlockId : mLastBlockId - blockId;
  // Turns the identity into a zero-based position, moves it and turns it back. With N = 4, last
  // block 7 at sequence 2, profile 3, and new block 12: position 6 plus 5 steps is 11, which gives
  // sequence 3, profile 4. A jump back beyond the beginning stops at sequence 1, profile 1.
  if (n != 0) {
    const uint64_t position = (uint64_t(previousSequence == 0 ? 0 : previousSequence - 1)) * n +
                              (previousIndex == 0 ? 0 : std::min(previousIndex, n) - 1);
    const uint64_t moved = forward ? position + steps : (position > steps ? position - steps : 0);
    mSequenceNumber = uint32_t(moved / n + 1);
    mProfileIndex = uint32_t(moved % n + 1);
  } else {
    if (mSequenceNumber == 0) mSequenceNumber = 1;
    const uint64_t moved = forward ? uint64_t(previousIndex) + steps
                                   : (previousIndex > steps ? previousIndex - steps : 1);
    mProfileIndex = uint32_t(std::min<uint64_t>(moved, 0xFFFFFFFFu));
  }
  mSequenceStartPending = n != 0 && mProfileIndex >= n;
  // A jump backwards skipped nothing, so there is no loss to report.
  if (!forward) return;
  // The skipped profiles are reported as lost ones are.
  if (mSequenceNumber != previousSequence) {
    if (mMissingRangeOpen) {
      onMissingProfiles(mMissingFrom, n);
      mMissingRangeOpen = false;
    } else if (n != 0 && previousIndex < n) {
      onMissingProfiles(previousIndex + 1, n);
    }
    if (mProfileIndex > 1) {
      mMissingRangeOpen = true;
      mMissingFrom = 1;
    }
  } else if (!mMissingRangeOpen && mProfileIndex > previousIndex + 1) {
    mMissingRangeOpen = true;
    mMissingFrom = previousIndex + 1;
  }
}

// Checks the packet's own header against the ids the sample came with, then hands the rest to the
// leader, trailer or payload handling. The packet stays locked throughout, since the stream and
// the payload pointer refer to its memory; each way out after the lock therefore unlocks it.
void ADPFSensorBlockDecoderOperator::processPacket(uint64_t blockId, uint32_t packetId,
                                                   IDPFBuffer& packet) {
  uint8_t* data = nullptr;
  uint32_t maxLength = 0;
  uint32_t length = 0;
  if (packet.lock(data, maxLength, length) < 0) return;
  CMemoryStream stream(static_cast<const unsigned char*>(data), length);
  SStreamChannelPacketHeaderExtended header;
  if (ZQ_FAILED(CGEVStreamChannelPacketReader::readPacketHeader(stream, header))) {
    (void)packet.unlock();
    return;
  }
  // The 8-byte header carries the 16-bit id, which the receiver unwrapped (65535 is followed
  // by 1).
  const bool extended = (header.mPacketFormat & sGVSPExtendedIdFlag) != 0;
  // Maps the unwrapped id back to the 16-bit one: 65535 stays 65535, and 65536 becomes 65535 %
  // 65535 + 1 = 1, leaving out 0.
  const uint64_t wireId = extended ? blockId : (blockId - 1) % 65535 + 1;
  // mBlockFinished catches a packet that follows the trailer.
  if (header.mBlockId != wireId || header.mPacketId != packetId ||
      header.mStatus != EGigEVisionStatus::Success || mBlockFinished) {
    mBlockValid = false;
    invalidateActualBlock();
    ZQ_LOG_WARNING(mLogger) << "Invalidating block due to status code of packet, blockId: "
                            << blockId << ", packetId: " << packetId;
    (void)packet.unlock();
    return;
  }
  mBlockValid = true;
  switch (header.mPacketFormat & 0x0F) {
    case sFormatLeader:
      mBlockValid = processLeader(stream);
      break;
    // The trailer marks the block as finished but is not what releases the data: decodePayload
    // does that as soon as the last enabled component is full.
    case sFormatTrailer:
      mBlockValid = processTrailer(stream);
      if (mBlockValid) mBlockFinished = true;
      break;
    case sFormatPayload: {
      unsigned long long position = 0;
      if (ZQ_FAILED(stream.getPosition(position))) {
        mBlockValid = false;
        break;
      }
      // decodePayload clears mBlockValid itself when the block is lost, so there is no result to
      // assign here.
      decodePayload(data + position, length - uint32_t(position));
      break;
    }
    default:
      mBlockValid = false;
      break;
  }
  (void)packet.unlock();
}

// Spreads one packet's payload over the components it touches. mPayloadOffset is the place in the
// whole block's payload and carries on from packet to packet. With components at 100 to 300 and
// 300 to 500, a packet covering 250 to 450 gives its first 50 bytes to the first, completes it,
// and gives the other 150 to the second.
void ADPFSensorBlockDecoderOperator::decodePayload(const uint8_t* payload, uint32_t length) {
  uint32_t offset = mPayloadOffset;
  // Offsets stay inside 32 bits: a block cannot carry more.
  const uint32_t end = length > 0xFFFFFFFFu - offset ? 0xFFFFFFFFu : offset + length;
  const uint32_t start = offset;
  while (mCursor < mOutputCount && offset < end) {
    const uint32_t c = mComponentOrder[mCursor];
    SComponent& component = mComponents[c];
    // Bytes between two components belong to neither output and are skipped, across several
    // packets if need be.
    if (offset < component.mBegin) {
      offset = std::min(component.mBegin, end);
      continue;
    }
    const uint32_t stop = std::min(component.mEnd, end);
    const uint32_t n = stop > offset ? stop - offset : 0;
    if (n != 0) {
      if (!component.mBuilding) {
        // A block whose leader set up no buffers: nothing to decode into.
        mBlockValid = false;
        return;
      }
      uint8_t* target = nullptr;
      uint32_t capacity = 0;
      // The buffer's current length serves as the write position, so each packet appends behind
      // the last one.
      uint32_t filled = 0;
      (void)component.mBuilding->lock(target, capacity, filled);
      // Widening turns each source byte into a 16-bit value: 100 payload bytes take 200 bytes of
      // the buffer.
      const uint32_t added = component.mWiden ? 2 * n : n;
      if (added > capacity - filled) {
        // The layout was checked against the buffers; a block that still overflows is lost.
        (void)component.mBuilding->unlock();
        invalidateActualBlock();
        return;
      }
      const uint8_t* source = payload + (offset - start);
      if (component.mWiden) {
        uint16_t* values = reinterpret_cast<uint16_t*>(target + filled);
        for (uint32_t i = 0; i < n; ++i) values[i] = source[i];
      } else {
        std::memcpy(target + filled, source, n);
      }
      (void)component.mBuilding->setCurrentLength(filled + added);
      (void)component.mBuilding->unlock();
    }
    // The component may end before the current offset; the maximum keeps the offset from running
    // backwards.
    offset = std::max(offset, stop);
    if (offset >= component.mEnd) {
      mCompleteMask |= 1u << c;
      uint32_t k = mCursor + 1;
      while (k < mOutputCount && !mComponents[mComponentOrder[k]].mEnabled) ++k;
      mCursor = k;
      // The last enabled component is full, so the block is delivered at once. Payload that still
      // follows only moves the offset.
      if (mCursor >= mOutputCount) {
        mPayloadOffset = offset;
        onAllOutputAvailable();
        return;
      }
    }
  }
  mPayloadOffset = end;
}

// Delivers a fully decoded block. The extended data is parsed before anything is queued, because
// the sequence number and profile index it carries replace the counted ones, and all items of the
// block must bear the same identity. Listeners hear of the items only after every port has its own
// and, at profile N, the sequence end.
void ADPFSensorBlockDecoderOperator::onAllOutputAvailable() {
  if (mBlockDelivered) return;
  onComponentsComplete();
  if ((mCompleteMask & (1u << mExtendedDataPort)) != 0 && parseExtendedData()) {
    updateTransmissionRate();
    mAcquisitionInfo.mTransmissionRate = mTransmissionRate;
    if (mEnvironment != nullptr) mEnvironment->publishAcquisitionInfo(mAcquisitionInfo);
  }
  queueBuildingBuffers();
  const uint32_t n = mSettings.mProfilesPerSequence;
  if (n != 0 && mProfileIndex == n) queueSequenceEnd();
  notifyEventListener();
  mBlockDelivered = true;
  // An intact profile ends a run of lost ones: with a range open from 4 and profile 7 delivered, 4
  // to 6 are reported.
  if (mMissingRangeOpen) {
    mMissingRangeOpen = false;
    if (mProfileIndex > mMissingFrom) onMissingProfiles(mMissingFrom, mProfileIndex - 1);
  }
}

// Reads the identity and acquisition values from the extended record. The last word read ends at
// byte 280, so sExtendedRecordSize must not be smaller than that. Both the layout and the bytes
// actually filled are checked before any field is touched.
bool ADPFSensorBlockDecoderOperator::parseExtendedData() {
  const SComponent& component = mComponents[mExtendedDataPort];
  if (component.mEnd - component.mBegin < sExtendedRecordSize || !component.mBuilding) return false;
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;
  if (component.mBuilding->lock(data, capacity, length) < 0) return false;
  if (length < sExtendedRecordSize) {
    (void)component.mBuilding->unlock();
    return false;
  }
  mSequenceNumber = readUInt32(data + 0);
  mProfileIndex = readUInt32(data + 8);
  mAcquisitionInfo.mStatusWord = readUInt32(data + 256);
  mAcquisitionInfo.mScanPeriod = readUInt32(data + 260);
  mAcquisitionInfo.mExternalTriggerPeriod = readUInt32(data + 276);
  (void)component.mBuilding->unlock();
  const uint32_t n = mSettings.mProfilesPerSequence;
  // Recomputed from the sensor's own index, so that countInOrder carries on from that identity
  // with the next block.
  mSequenceStartPending = n != 0 && mProfileIndex >= n;
  return true;
}

void ADPFSensorBlockDecoderOperator::updateTransmissionRate() {
  ++mRateCounter;
  const CTimestamp now = mClock.getTimestamp();
  CTimespan elapsed = now - mLastRateUpdate;
  int64_t ms = elapsed.getTotalMilliseconds();
  // A clock set back gives a negative span; its size is used instead, so the division below gets a
  // positive number.
  if (ms < 0) ms = -ms;
  if (ms < sMaxTransmissionRateUpdateElapsedMs &&
      mRateCounter < sMinProfileCountForTransmissionRateUpdate)
    return;
  // Within the same millisecond there is no rate to tell yet: counting goes on.
  if (ms == 0) return;
  // Profiles per second since the last update: 50 profiles in 200 ms give 50 * 1000 / 200 = 250.
  mTransmissionRate = uint32_t(std::min<uint64_t>(mRateCounter * 1000 / uint64_t(ms), 0xFFFFFFFFu));
  mLastRateUpdate = now;
  mRateCounter = 0;
}

// Replaces a damaged block with zeroed substitutes under the same identity, so that each output
// still gets an item for this profile. Partly decoded data is overwritten, and buffers are fetched
// here if the leader never set them up.
void ADPFSensorBlockDecoderOperator::invalidateActualBlock() {
  mBlockValid = false;
  // The items have already gone out; substitutes would repeat their identity.
  if (mBlockDelivered) {
    mBlockFinished = true;
    return;
  }
  mFlags |= DPFSampleSubstitute;
  for (uint32_t p = 0; p < mOutputCount; ++p) {
    SComponent& component = mComponents[p];
    if (!component.mEnabled) continue;
    if (!component.mBuilding && takeBuildingBuffer(p) < 0) break;
    if (fillDummyBuffer(p, mSequenceNumber, mProfileIndex, *component.mBuilding.get()) < 0) break;
  }
  queueBuildingBuffers();
  const uint32_t n = mSettings.mProfilesPerSequence;
  if (n != 0 && mProfileIndex == n) queueSequenceEnd();
  notifyEventListener();
  mBlockDelivered = true;
  // Losses are gathered into ranges to avoid a message per profile: with 40 and 41 lost and 42
  // intact, one message names 40 to 41. A range already open just goes on. A loss at the
  // sequence's last profile has nothing to wait for and is reported at once.
  if (!mMissingRangeOpen) {
    if (n == 0 || mProfileIndex < n) {
      mMissingRangeOpen = true;
      mMissingFrom = mProfileIndex;
    } else {
      onMissingProfiles(mProfileIndex, n);
    }
  }
  mBlockFinished = true;
}

int32_t ADPFSensorBlockDecoderOperator::fillDummyBuffer(uint32_t port, uint32_t sequence,
                                                        uint32_t index, IDPFBuffer& buffer) {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;
  const int32_t status = buffer.lock(data, capacity, length);
  if (status < 0) return status;
  // Limited to the capacity, so a layout larger than the buffer cannot write past its end.
  const uint32_t size = std::min(mComponents[port].mExpectedLength, capacity);
  std::memset(data, 0, size);
  // Puts the identity at the offsets parseExtendedData reads, 0 and 8; the second word ends at
  // byte 12, hence the size check.
  if (port == mExtendedDataPort && size >= 12) {
    writeUInt32(data, sequence);
    writeUInt32(data + 8, index);
  }
  (void)buffer.setCurrentLength(size);
  return buffer.unlock();
}

void ADPFSensorBlockDecoderOperator::queueBuildingBuffers() {
  for (uint32_t p = 0; p < mOutputCount; ++p) {
    SComponent& component = mComponents[p];
    // A component that is not queued keeps its building buffer, which takeBuildingBuffer empties
    // for the next block.
    if (!component.mEnabled || !component.mQueued) continue;
    SItem item;
    item.mFlags = mFlags;
    item.mSequenceNumber = mSequenceNumber;
    item.mProfileIndex = mProfileIndex;
    getItemSize(p, (mFlags & DPFSampleSubstitute) != 0, item.mWidth, item.mHeight);
    item.mBuffer = std::move(component.mBuilding);
    component.mBuilding.reset();
    queue(p, std::move(item));
  }
}

void ADPFSensorBlockDecoderOperator::queueSequenceEnd() {
  for (uint32_t p = 0; p < mOutputCount; ++p) {
    if (!mComponents[p].mEnabled || !mComponents[p].mQueued) continue;
    SItem item;
    // The marker has no buffer. It carries the last profile's index, and compare places it
    // directly behind that profile.
    item.mFlags = DPFSampleSequenceEnd;
    item.mSequenceNumber = mSequenceNumber;
    item.mProfileIndex = mProfileIndex;
    queue(p, std::move(item));
  }
}

// Adds an item only if it moves the port's order forward, which keeps each ring strictly
// ascending. getOutput relies on that: it looks at the front item alone to tell whether the
// expected identity is still to come.
void ADPFSensorBlockDecoderOperator::queue(uint32_t port, SItem&& item) {
  // Items that stand behind what the output already queued or delivered would never be due
  // (a repeated or earlier identity): dropped, never waited for.
  const SKey key = keyOf(item);
  // An identity off the grid of sequences (index 0, or beyond N from the extended data) is
  // never due either.
  const uint32_t n = mSettings.mProfilesPerSequence;
  if (key.mProfileIndex == 0 || (n != 0 && key.mProfileIndex > n) || key.mSequenceNumber == 0)
    return;
  if (compare(key, keyOf(mExpected[port])) < 0) return;
  if (mHasQueued[port] && compare(key, mLastQueued[port]) <= 0) return;
  if (!mRings[port].push(std::move(item))) {
    // Input is taken only with room for all it may queue: this is a fault of that bound.
    ++mDroppedItems;
    ZQ_LOG_ERROR(mLogger) << "Output " << port << " full, item dropped: sequence "
                          << key.mSequenceNumber << ", profile " << key.mProfileIndex
                          << (key.mSequenceEnd ? " (sequence end)" : "") << ", " << mDroppedItems
                          << " dropped since the start";
    return;
  }
  mHasQueued[port] = true;
  mLastQueued[port] = key;
  mOutputMask |= 1u << port;
  ++mUnannounced[port];
  // Input is refused while there is still room for one more input's items, not when the ring is
  // already full, so a sample being processed can place its output.
  if (mRings[port].getCount() > sRingCapacity - sItemsPerInputAtMost)
    mAcceptsInput.store(false, std::memory_order_release);
}

void ADPFSensorBlockDecoderOperator::updateAcceptance() {
  // Every ring needs room again, since one input can queue on all ports.
  for (uint32_t p = 0; p < mOutputCount; ++p)
    if (mRings[p].getCount() > sRingCapacity - sItemsPerInputAtMost) return;
  // The exchange yields the earlier value, so the listener is told once per change from refusing
  // to accepting.
  if (mAcceptsInput.exchange(true, std::memory_order_acq_rel)) return;
  if (mEventListener != nullptr) mEventListener->onInputAcceptDataChanged();
}

void ADPFSensorBlockDecoderOperator::notifyEventListener() {
  for (uint32_t p = 0; p < mOutputCount; ++p) {
    const uint32_t count = mUnannounced[p];
    // Cleared before the call, so that a listener calling back into the operator does not cause
    // the same items to be announced twice.
    mUnannounced[p] = 0;
    if (count != 0 && mEventListener != nullptr) (void)mEventListener->onOutputAvailable(p, count);
  }
}

// Tells the user about a lost range, both ends included. Without an environment there is nobody to
// tell, and the loss shows only in the substitutes.
void ADPFSensorBlockDecoderOperator::onMissingProfiles(uint32_t first, uint32_t last) {
  if (mEnvironment == nullptr) return;
  static const char* const hint =
      " Hint: Possible reasons could be unstable or under-performing network interface "
      "components (e.g.: Network card or switch). Please check performance and wiring of your "
      "network interface, or try to reduce the scan rate to see if it helps to overcome the "
      "issue.";
  char text[512];
  const unsigned index = mEnvironment->getSensorIndex();
  if (first == last) {
    std::snprintf(text, sizeof(text),
                  "3D Sensor Index %u: Warning! Unstable data transmission on network interface "
                  "is leading to data loss for profile %u.%s",
                  index, last, hint);
  } else {
    std::snprintf(text, sizeof(text),
                  "3D Sensor Index %u: Warning! Unstable data transmission on network interface "
                  "is leading to data loss for profiles %u to %u.%s",
                  index, first, last, hint);
  }
  mEnvironment->notifyUser(sMessageTypeInformation, sSubMessageType1, sMissingProfilesValue, text);
}

int ADPFSensorBlockDecoderOperator::compare(const SKey& a, const SKey& b) {
  if (a.mSequenceNumber != b.mSequenceNumber) return a.mSequenceNumber < b.mSequenceNumber ? -1 : 1;
  if (a.mProfileIndex != b.mProfileIndex) return a.mProfileIndex < b.mProfileIndex ? -1 : 1;
  if (a.mSequenceEnd != b.mSequenceEnd) return a.mSequenceEnd ? 1 : -1;
  return 0;
}

// Numbers all identities in a row, with N + 1 places per sequence because the sequence end takes
// one. With N = 4, the end of sequence 1 is 5, profile 1 of sequence 2 is 6 and its profile 3 is
// 8. Differences therefore count the fillers needed between two identities.
uint64_t ADPFSensorBlockDecoderOperator::positionOf(const SKey& key) const {
  const uint64_t n = mSettings.mProfilesPerSequence;
  if (n == 0) return key.mProfileIndex;
  return (uint64_t(key.mSequenceNumber) - 1) * (n + 1) + key.mProfileIndex + key.mSequenceEnd;
}

// Steps to the identity due next. With N = 2 that is 1/1, 1/2, the end of sequence 1, then 2/1;
// with N = 0 the index just counts on and no end comes.
void ADPFSensorBlockDecoderOperator::advance(SExpected& expected) const {
  const uint32_t n = mSettings.mProfilesPerSequence;
  if (n == 0 || expected.mProfileIndex < n) {
    ++expected.mProfileIndex;
  } else if (expected.mSequenceEnd || expected.mProfileIndex > n) {
    expected.mSequenceEnd = false;
    ++expected.mSequenceNumber;
    expected.mProfileIndex = 1;
  } else {
    expected.mSequenceEnd = true;
  }
}

int32_t ADPFSensorBlockDecoderOperator::makeFiller(uint32_t port, const SExpected& expected,
                                                   SItem& filler) {
  // Also applies to the sequence end when N is 1, as its index is then 1.
  const uint32_t first = expected.mProfileIndex == 1 ? uint32_t(DPFSampleFirstProfile) : 0u;
  filler.mSequenceNumber = expected.mSequenceNumber;
  filler.mProfileIndex = expected.mProfileIndex;
  if (expected.mSequenceEnd) {
    filler.mFlags = DPFSampleSequenceEnd | DPFSampleSubstitute | first;
    return 0;
  }
  filler.mFlags = DPFSampleSubstitute | first;
  getItemSize(port, true, filler.mWidth, filler.mHeight);
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPools[port].allocate(mComponents[port].mAllocationSize);
  if (!buffer) return DPFStatusWrongState;
  const int32_t status =
      fillDummyBuffer(port, expected.mSequenceNumber, expected.mProfileIndex, *buffer.get());
  if (status < 0) return status;
  filler.mBuffer = std::move(buffer);
  return 0;
}

// Delivers exactly one sample per call: the front item if it is the one expected, otherwise a
// filler for the expected identity while the front item stays. A null destination consumes the
// sample without copying it.
int32_t ADPFSensorBlockDecoderOperator::getOutput(uint32_t port, void* destination,
                                                  uint32_t length) {
  if (port >= mOutputCount) return DPFStatusNoSuchPort;
  SItem* front = mRings[port].front();
  if ((mOutputMask & (1u << port)) == 0 || front == nullptr) return DPFStatusNoOutput;
  SExpected& expected = mExpected[port];
  const uint32_t n = mSettings.mProfilesPerSequence;
  const SKey key = keyOf(*front);
  // A renumbered sensor: whole sequences are not filled in, only the one begun is closed.
  const bool atSequenceStart = n == 0 || (expected.mProfileIndex == 1 && !expected.mSequenceEnd);
  // With N = 4, 2/1 expected and 900/3 in front, the distance is 4498 - 6 = 4492. If that exceeds
  // sMaxFillerGap, the expectation jumps to 900/1, and only 900/1 and 900/2 are filled in before
  // the real item.
  if (atSequenceStart && compare(key, keyOf(expected)) > 0 &&
      (key.mSequenceNumber != expected.mSequenceNumber || n == 0) &&
      positionOf(key) - positionOf(keyOf(expected)) > sMaxFillerGap) {
    expected.mSequenceNumber = key.mSequenceNumber;
    expected.mProfileIndex = n == 0 ? key.mProfileIndex : 1;
    expected.mSequenceEnd = false;
  }
  const uint32_t size = getSampleSize(port);
  if (compare(key, keyOf(expected)) == 0) {
    if (destination != nullptr) {
      // Refused before anything is popped or advanced, so a call with the wrong length loses no
      // sample.
      if (length != size) return DPFStatusInvalidArgument;
      moveSample(port, *front, destination);
    }
    (void)mRings[port].pop();
    if (mRings[port].isEmpty()) mOutputMask &= ~(1u << port);
    // Taking an item may have made the room that input was waiting for; the check over all rings
    // is needed only while input is refused.
    if (!mAcceptsInput.load(std::memory_order_relaxed)) updateAcceptance();
    advance(expected);
    return 0;
  }
  if (destination != nullptr) {
    if (length != size) return DPFStatusInvalidArgument;
    SItem filler;
    const int32_t status = makeFiller(port, expected, filler);
    if (status < 0) return status;
    moveSample(port, filler, destination);
  }
  // The filler used up the announcement that belonged to the real item, so another one follows to
  // make the node call again.
  advance(expected);
  // The real item still waits.
  if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(port, 1);
  return 0;
}

}  // namespace zq
