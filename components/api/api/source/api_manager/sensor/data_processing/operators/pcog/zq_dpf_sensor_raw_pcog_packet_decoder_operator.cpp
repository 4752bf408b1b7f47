/*
 * Turns each raw-candidate block into data for two output ports by telling the base class where
 * the block's parts lie. configure() sets the limits, onBlockBegun() clears what the last block
 * left, and processLeader() checks the announced byte ranges before it publishes them and takes
 * the buffers. getItemSize() and writeSample() then describe the result, the candidate count
 * passing between them through mCandidateCount and the item's width. Substitutes follow the same
 * path, but with no candidates.
 */
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_packet_decoder_operator.h"

#include <algorithm>
#include <new>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_reader.h"
#include "zq/log/zq_log.h"

namespace zq {

const char* const CDPFSensorRawPCOGPacketDecoderOperator::sOperatorName = "PCOGPacketDecoder";
// Both port tables are indexed by EOutputPortType, so their entries must stay in that order.
const uint32_t CDPFSensorRawPCOGPacketDecoderOperator::sOutputPortsType[2] = {0x6EF454FB,
                                                                              0x43481E09};
const char* const CDPFSensorRawPCOGPacketDecoderOperator::sOutputPortTypeNames[2] = {
    "PCOG", "Extended Data"};

IDPFOperator* CDPFSensorRawPCOGPacketDecoderOperator::create(IDPFContext* context) {
  return new CDPFSensorRawPCOGPacketDecoderOperator(context);
}

CDPFSensorRawPCOGPacketDecoderOperator::CDPFSensorRawPCOGPacketDecoderOperator(IDPFContext* context,
                                                                               const IClock& clock)
    : ADPFSensorBlockDecoderOperator(context, sOperatorName, 2, sOutputPortsType,
                                     sOutputPortTypeNames, OutputExtendedData, 0, clock) {}

int32_t CDPFSensorRawPCOGPacketDecoderOperator::configure(const SDPFDecoderSettings& settings) {
  // Sets the limit that processLeader() holds each count to: a maximum width of 2048 gives 8192
  // candidates, or 65536 bytes.
  mCandidateCapacity = sMaxCandidatesPerColumn * uint32_t(settings.mMaxWidth);
  mCandidateCount = 0;
  SComponent& candidates = mComponents[OutputPCOG];
  candidates.mEnabled = true;
  candidates.mAllocationSize = sCandidateSize * mCandidateCapacity;
  candidates.mExpectedLength = 0;
  SComponent& extended = mComponents[OutputExtendedData];
  extended.mEnabled = true;
  extended.mAllocationSize = sExtendedRecordSize;
  // Stands until a leader announces another length; getItemSize() reports it as the width.
  extended.mExpectedLength = sExtendedRecordSize;
  setComponentOrder();
  return 0;
}

void CDPFSensorRawPCOGPacketDecoderOperator::onBlockBegun() {
  // Each block's leader brings its own buffers; a block without one decodes nothing.
  mCandidateCount = 0;
  // Dropping the references keeps a block whose leader is refused from writing into the previous
  // block's buffers.
  mComponents[OutputPCOG].mBuilding.reset();
  mComponents[OutputExtendedData].mBuilding.reset();
}

bool CDPFSensorRawPCOGPacketDecoderOperator::processLeader(CMemoryStream& stream) {
  SGEVRawPCOGLeaderPacketData leader;
  if (ZQ_FAILED(CGEVRawPCOGPacketReader::readLeaderPacketAdditionalData(stream, leader)) ||
      leader.mPayloadType != sPayloadTypeRawCandidates)
    return false;
  // The ends are summed in 64 bits so that they cannot wrap: offset 0xFFFFFFF8 with 16 bytes ends
  // at 0x100000008 and fails the limit below.
  const uint64_t candidateBegin = leader.mPcogOffset;
  const uint64_t candidateEnd = candidateBegin + leader.mPcogSize;
  const uint64_t extendedBegin = leader.mExtendedDataOffset;
  const uint64_t extendedEnd = extendedBegin + leader.mExtendedDataSize;
  // The size must match the count exactly, 100 candidates needing 800 bytes. The two ranges may
  // touch, in either order, but not overlap.
  if (uint64_t(leader.mPcogSize) != uint64_t(sCandidateSize) * leader.mPcogElementCount ||
      leader.mExtendedDataSize < sMinExtendedDataLength ||
      !(candidateBegin >= extendedEnd || extendedBegin >= candidateEnd))
    return false;
  // Wire values size no buffer beyond what the sensor can send.
  const uint64_t payloadLimit = mSettings.mPayloadSize != 0 ? mSettings.mPayloadSize : 0xFFFFFFFFu;
  // As the size is 8 bytes per candidate, this also keeps the expected length within the
  // allocation made in configure().
  if (leader.mPcogElementCount > mCandidateCapacity) {
    logUnexpectedLeader("more candidates than the maximum width allows");
    return false;
  }
  if ((mSettings.mPayloadSize == 0 && leader.mExtendedDataSize > sMaxExtendedDataLength) ||
      candidateEnd > payloadLimit || extendedEnd > payloadLimit) {
    logUnexpectedLeader("ranges beyond the payload");
    return false;
  }
  // Members change only from here on, so a leader refused above leaves the count at zero.
  mCandidateCount = leader.mPcogElementCount;
  SComponent& candidates = mComponents[OutputPCOG];
  candidates.mBegin = uint32_t(candidateBegin);
  candidates.mEnd = uint32_t(candidateEnd);
  candidates.mExpectedLength = leader.mPcogSize;
  SComponent& extended = mComponents[OutputExtendedData];
  // Begin and length both move by the prefix, so the range still spans exactly the expected
  // length.
  extended.mBegin = uint32_t(extendedBegin + sExtendedDataPrefix);
  extended.mEnd = uint32_t(extendedEnd);
  extended.mExpectedLength = leader.mExtendedDataSize - sExtendedDataPrefix;
  // Grows only: after a length of 5000, a block of 1000 keeps the larger allocation until
  // configure() runs again.
  extended.mAllocationSize = std::max(extended.mAllocationSize, extended.mExpectedLength);
  setComponentOrder();
  if (takeBuildingBuffer(OutputPCOG) < 0 || takeBuildingBuffer(OutputExtendedData) < 0)
    return false;
  // The leader is packet 0: decoding starts at the first range.
  mCompleteMask = 0;
  return true;
}

bool CDPFSensorRawPCOGPacketDecoderOperator::processTrailer(CMemoryStream& stream) {
  SGEVRawPCOGTrailerPacketData trailer;
  return !ZQ_FAILED(CGEVRawPCOGPacketReader::readTrailerPacketAdditionalData(stream, trailer)) &&
         trailer.mPayloadType == sPayloadTypeRawCandidates;
}

uint32_t CDPFSensorRawPCOGPacketDecoderOperator::getSampleSize(uint32_t port) const {
  // Must name the same types that writeSample() constructs.
  return port == OutputPCOG ? sizeof(CDPFSensorRawPCOGType) : sizeof(CDPFSensorExtendedDataType);
}

void CDPFSensorRawPCOGPacketDecoderOperator::writeSample(uint32_t port, const SItem& item,
                                                         void* destination) const {
  if (port == OutputPCOG) {
    // Constructed in the caller's memory, which must hold getSampleSize(port) bytes.
    auto* sample = new (destination) CDPFSensorRawPCOGType();
    sample->mFlags = item.mFlags;
    sample->mSequenceNumber = item.mSequenceNumber;
    sample->mProfileIndex = item.mProfileIndex;
    sample->mCandidateCount = item.mWidth;
    sample->mBuffer = item.mBuffer;
    return;
  }
  auto* sample = new (destination) CDPFSensorExtendedDataType();
  sample->mFlags = item.mFlags;
  sample->mSequenceNumber = item.mSequenceNumber;
  sample->mProfileIndex = item.mProfileIndex;
  sample->mWidth = item.mWidth;
  sample->mHeight = item.mHeight;
  sample->mBuffer = item.mBuffer;
}

void CDPFSensorRawPCOGPacketDecoderOperator::getItemSize(uint32_t port, bool substitute,
                                                         uint32_t& width, uint32_t& height) const {
  if (port == OutputPCOG) {
    // A substitute reports no candidates, whatever the last leader announced, to agree with the
    // empty buffer from fillDummyBuffer().
    width = substitute ? 0 : mCandidateCount;
    height = 0;
    return;
  }
  // Substitutes get the same width as real items, taken from the last accepted leader.
  width = mComponents[OutputExtendedData].mExpectedLength;
  height = 1;
}

int32_t CDPFSensorRawPCOGPacketDecoderOperator::fillDummyBuffer(uint32_t port, uint32_t sequence,
                                                                uint32_t index,
                                                                IDPFBuffer& buffer) {
  // Length zero is a valid candidate buffer, as the count beside it is zero too.
  if (port == OutputPCOG) return buffer.setCurrentLength(0);
  return ADPFSensorBlockDecoderOperator::fillDummyBuffer(port, sequence, index, buffer);
}

}  // namespace zq
