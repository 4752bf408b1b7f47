/*
 * Rebuilds camera images from GigE Vision stream packets, following one block at a time and
 * holding at most one finished image. A packet enters through processInput; processPacket opens,
 * continues, abandons or ends the block, and onBlockFinished moves a complete one into mSlot,
 * where it waits for getOutput. mInBlock says that the current block is still usable,
 * mBlockFinished that it has already been closed. mAccepting and mOutputAvailable are the
 * handshake with the neighbouring nodes, and onStart must run first to load the default geometry.
 */
#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_packet_decoder_operator.h"

#include <new>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"

namespace zq {

const char* const CDPFSensorLiveImagePacketDecoderOperator::sOperatorName =
    "LiveImagePacketDecoder";

IDPFOperator* CDPFSensorLiveImagePacketDecoderOperator::create(IDPFContext* context) {
  return new CDPFSensorLiveImagePacketDecoderOperator(context);
}

CDPFSensorLiveImagePacketDecoderOperator::CDPFSensorLiveImagePacketDecoderOperator(
    IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {
  // Each payload packet takes one wrapper from this pool, so a block of 1000 payload packets needs
  // 1000 of them at once.
  mPartPool.preallocate(sPreallocatedParts);
}

CDPFSensorLiveImagePacketDecoderOperator::~CDPFSensorLiveImagePacketDecoderOperator() {
  clearSlot();
  mCurrentArray.reset();
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::getInputAvailableType(uint32_t port,
                                                                        uint32_t index,
                                                                        uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorStreamPacketType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::getOutputAvailableType(uint32_t port,
                                                                         uint32_t index,
                                                                         uint32_t& type) {
  type = 0;
  if (port != 0) return StatusInvalidArgument;
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorLiveImageType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorStreamPacketType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mInputType = type;
  return 0;
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorLiveImageType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mOutputType = type;
  return 0;
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mOutputType;
  return 0;
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::onStart() {
  mInBlock = false;
  mBlockFinished = true;
  mAccepting = true;
  mLastBlockId = 0;
  mLastPacketId = 0;
  mDefault = SDPFRegion();
  // A failed read leaves a zero region. A block without a leader then expects 0 bytes and
  // onBlockFinished discards it.
  if (mEnvironment != nullptr && mEnvironment->readCurrentRegion(mDefault) < 0)
    mDefault = SDPFRegion();
  return 0;
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::onStop() {
  mCurrentArray.reset();
  mBytesReceived = 0;
  clearSlot();
  return 0;
}

void CDPFSensorLiveImagePacketDecoderOperator::clearSlot() { mSlot = CDPFSensorLiveImageType(); }

void CDPFSensorLiveImagePacketDecoderOperator::processInput(uint32_t port, const void* data,
                                                            uint32_t length) {
  if (port != 0 || data == nullptr || length != sizeof(CDPFSensorStreamPacketType)) return;
  const auto& sample = *static_cast<const CDPFSensorStreamPacketType*>(data);
  if (sample.mPacket) processPacket(sample.mPacket);
}

void CDPFSensorLiveImagePacketDecoderOperator::processPacket(
    const CDPFSharedPtr<IDPFBuffer>& buffer) {
  uint8_t* data = nullptr;
  uint32_t max = 0;
  uint32_t length = 0;
  if (buffer->lock(data, max, length) < 0) return;
  CMemoryStream stream(static_cast<const unsigned char*>(data), length);
  SStreamChannelPacketHeaderExtended header;
  if (ZQ_FAILED(CGEVStreamChannelPacketReader::readPacketHeader(stream, header))) {
    (void)buffer->unlock();
    return;
  }
  // mLastBlockId starts at 0, so the first block opens with the first id other than 0.
  if (header.mBlockId != mLastBlockId) {
    if (mInBlock && !mBlockFinished) {
      // A lost trailer does not lose the image: the next block id ends it.
      mBlockFinished = true;
      onBlockFinished();
    }
    // The block is opened before the status check below, so a bad first packet abandons its own
    // block and not the one before.
    onBlockBegun();
  }
  // After the trailer mCurrentArray is already released; a further packet with the same block id
  // must stop here and not reach addBuffer.
  if (mInBlock && (header.mStatus != EGigEVisionStatus::Success || mBlockFinished))
    mInBlock = false;
  if (mInBlock) {
    // The first packet may be 0 (the leader) or 1 (leader lost, default geometry stays in force).
    // After that there may be no gap: ids 0, 1, 2, 4 abandon the block at 4, because 3 was due.
    const bool follows =
        mFirstPacketOfBlock ? header.mPacketId <= 1 : header.mPacketId == mLastPacketId + 1;
    mFirstPacketOfBlock = false;
    if (!follows) mInBlock = false;
  }
  if (mInBlock) {
    // Only the low four bits select the packet kind, so 0x81 is handled as a leader just like
    // 0x01.
    switch (header.mPacketFormat & 0x0F) {
      case 1:
        mInBlock = processLeaderPacket(stream);
        break;
      case 3: {
        unsigned long long position = 0;
        if (ZQ_FAILED(stream.getPosition(position))) {
          mInBlock = false;
          break;
        }
        // The stream stands just behind the header here, so the part covers the rest of the
        // packet: with a position of 20 and a length of 1500 it is 1480 bytes.
        mCurrentArray->addBuffer(
            mPartPool.allocate(buffer, uint32_t(position), length - uint32_t(position)));
        mBytesReceived += length - uint32_t(position);
        break;
      }
      case 2:
        mInBlock = processTrailerPacket(stream);
        if (mInBlock) {
          mBlockFinished = true;
          onBlockFinished();
        }
        break;
      default:
        mInBlock = false;
        break;
    }
  }
  // Recorded for abandoned blocks too; otherwise their remaining packets would look like a new
  // block and open it again.
  mLastBlockId = header.mBlockId;
  mLastPacketId = header.mPacketId;
  (void)buffer->unlock();
}

bool CDPFSensorLiveImagePacketDecoderOperator::processLeaderPacket(CMemoryStream& stream) {
  SGEVImageLeaderPacketData leader;
  if (ZQ_FAILED(CGEVImagePacketReader::readLeaderPacketAdditionalData(stream, leader)) ||
      leader.mPayloadType != 1)
    return false;
  mPixelFormat = leader.mPixelFormat;
  mWidth = leader.mSizeX;
  mHeight = leader.mSizeY;
  // A zero offset in the leader counts as not given: with a default region at x = 64, a leader
  // offset of 0 yields 64 and one of 16 yields 16.
  mXOffset = leader.mOffsetX != 0 ? leader.mOffsetX : mDefault.mX;
  mYOffset = leader.mOffsetY != 0 ? leader.mOffsetY : mDefault.mY;
  mExpectedBytes = uint64_t(mWidth) * mHeight;
  return true;
}

// The trailer has to confirm the leader's height. On a mismatch the caller clears mInBlock, so the
// next block id does not deliver the image either.
bool CDPFSensorLiveImagePacketDecoderOperator::processTrailerPacket(CMemoryStream& stream) {
  SGEVImageTrailerPacketData trailer;
  return !ZQ_FAILED(CGEVImagePacketReader::readTrailerPacketAdditionalData(stream, trailer)) &&
         trailer.mPayloadType == 1 && trailer.mSizeY == mHeight;
}

// Presets the geometry from the default region, which a leader then overwrites. The array is a
// fresh one because the previous may still be referenced by a delivered image.
void CDPFSensorLiveImagePacketDecoderOperator::onBlockBegun() {
  mInBlock = true;
  mBlockFinished = false;
  mFirstPacketOfBlock = true;
  mLastPacketId = 0;
  mXOffset = mDefault.mX;
  mYOffset = mDefault.mY;
  mWidth = mDefault.mWidth;
  mHeight = mDefault.mHeight;
  mPixelFormat = sMono8;
  mExpectedBytes = uint64_t(mWidth) * mHeight;
  mCurrentArray = mArrayPool.allocate();
  mBytesReceived = 0;
}

// Offers the block only if enough bytes arrived, at one byte per pixel (640 x 480 needs 307200),
// and the previous image has been fetched. Otherwise the image is dropped; packets are never
// queued for later.
void CDPFSensorLiveImagePacketDecoderOperator::onBlockFinished() {
  if (mBytesReceived >= mExpectedBytes && mExpectedBytes != 0 && mEventListener != nullptr &&
      mAccepting) {
    clearSlot();
    mSlot.mXOffset = mXOffset;
    mSlot.mYOffset = mYOffset;
    mSlot.mWidth = mWidth;
    mSlot.mHeight = mHeight;
    mSlot.mPixelFormat = mPixelFormat;
    mSlot.mPixels = mCurrentArray;
    mAccepting = false;
    // Both flags are set before the call, so a listener that fetches the image from inside it
    // finds them right.
    mOutputAvailable = true;
    (void)mEventListener->onOutputAvailable(0, 1);
  }
  mCurrentArray.reset();
  mBytesReceived = 0;
}

int32_t CDPFSensorLiveImagePacketDecoderOperator::getOutput(uint32_t port, void* destination,
                                                            uint32_t length) {
  // As every operator: a missing port or no image is an error, not a silent 0.
  if (port != 0) return DPFStatusNoSuchPort;
  if (!mOutputAvailable) return DPFStatusNoOutput;
  if (destination != nullptr) {
    if (length != sizeof(CDPFSensorLiveImageType)) return DPFStatusInvalidArgument;
    // The destination is raw memory: the copy is constructed in place, shares the pixel parts, and
    // must be destroyed by whoever receives it. A null destination discards the image.
    new (destination) CDPFSensorLiveImageType(mSlot);
  }
  // The slot is emptied before mAccepting reopens it, so that clearing cannot wipe an image stored
  // right afterwards.
  clearSlot();
  mAccepting = true;
  mOutputAvailable = false;
  return 0;
}

}  // namespace zq
