/*
 * Turns the byte ranges that the sensor announces for one profile block into row samples on four
 * output ports. Configuration checks the announced layout against the maximum width and the
 * payload size, then fixes the byte range, buffer size and expected length of each component for
 * the block decoding in the base class. During a block the trailer is held against the leader,
 * buffers are taken at the beginning, and the finished profile is shifted to sensor rows in place.
 * Completed items leave through one shared header writer, which lets the caller either share the
 * item's buffer or hand it over.
 */
#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"

#include <algorithm>
#include <new>
#include <utility>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_reader.h"
#include "zq/log/zq_log.h"

namespace zq {

const char* const CDPFSensorPILPacketDecoderOperator::sOperatorName = "PILPacketDecoder";
const uint32_t CDPFSensorPILPacketDecoderOperator::sOutputPortsType[4] = {0xFF4F006C, 0xFD8C9288,
                                                                          0x47EE8442, 0x43481E09};
// Indexed by EOutputPortType, like the type ids above and the components of the packet layout, so
// the order of all of them has to stay the same.
const char* const CDPFSensorPILPacketDecoderOperator::sOutputPortTypeNames[4] = {
    "Profile", "Intensity", "LaserLineThickness", "Extended Data"};

IDPFOperator* CDPFSensorPILPacketDecoderOperator::create(IDPFContext* context) {
  return new CDPFSensorPILPacketDecoderOperator(context);
}

CDPFSensorPILPacketDecoderOperator::CDPFSensorPILPacketDecoderOperator(IDPFContext* context,
                                                                       const IClock& clock)
    : ADPFSensorBlockDecoderOperator(context, sOperatorName, 4, sOutputPortsType,
                                     sOutputPortTypeNames, OutputExtendedData, 1, clock) {}

// Must succeed before blocks are decoded, since the byte ranges and buffer sizes come from here.
// Components are checked and rewritten one after another, so a refusal leaves those before the
// refused one already changed.
int32_t CDPFSensorPILPacketDecoderOperator::configure(const SDPFDecoderSettings& settings) {
  mXOrigin = uint32_t(settings.mRoiX);
  // Positions count from the region's first row (in subsampled rows with vertical x2), with
  // the bit shift's fractional bits; the offset makes them count from the sensor's first row.
  const uint32_t shift = settings.mCogBitShift -
                         (settings.mVerticalSubsamplingX2 && settings.mCogBitShift > 0 ? 1 : 0);
  // Row 100 with a bit shift of 4 gives 100 << 4 = 1600; with vertical x2 the shift is 3 and the
  // offset 800. Shifts of 32 and more are not carried out but go straight to the cap of 0xFFFF
  // below.
  const uint64_t offset = shift < 32 ? uint64_t(settings.mRoiY) << shift : ~0ull;
  mProfileOffset = uint16_t(std::min<uint64_t>(offset, 0xFFFF));
  if (mEnvironment == nullptr) return StatusInvalidArgument;
  const int32_t status = mEnvironment->readPILPacketInfo(mPacketInfo);
  if (status < 0) {
    ZQ_LOG_ERROR(mLogger) << "Packet layout not read, error code: " << status;
    return status;
  }
  const uint64_t maxWidth = uint64_t(settings.mMaxWidth);
  // A payload size of zero sets no limit: the all-ones value lets the end of the range pass this
  // check.
  const uint64_t payloadLimit = settings.mPayloadSize != 0 ? settings.mPayloadSize : ~0ull;
  for (uint32_t c = 0; c < 4; ++c) {
    const SDPFComponentLayout& layout = mPacketInfo.mComponents[c];
    const uint64_t count = layout.mElementCount;
    const uint32_t bits = c == OutputProfile ? 16 : 8;
    const uint64_t bytes = count * (layout.mElementBitWidth / 8);
    // Summed in 64 bits so that a large offset cannot wrap round and pass the checks. The end is
    // one past the last byte, so a range ending exactly at the payload size is accepted.
    const uint64_t end = uint64_t(layout.mOffset) + bytes;
    // Decoded rows have room for the maximum width, 16 bits a value; anything else is a layout
    // this decoder cannot take without writing past its buffers.
    const bool fits =
        c == OutputExtendedData
            ? (count == 0 || layout.mElementBitWidth == 8) && bytes <= sMaxExtendedDataLength
            : (count == 0 || layout.mElementBitWidth == bits) && count <= maxWidth;
    if (!fits || end > payloadLimit || end > 0xFFFFFFFFu) {
      ZQ_LOG_ERROR(mLogger) << "Packet layout refused: " << sOutputPortTypeNames[c] << " offset "
                            << layout.mOffset << ", " << layout.mElementCount << " elements of "
                            << layout.mElementBitWidth << " bits";
      return StatusInvalidArgument;
    }
    SComponent& component = mComponents[c];
    component.mBegin = layout.mOffset;
    component.mEnd = uint32_t(end);
    if (c == OutputExtendedData) {
      // The record starts behind its prefix. The cap at the end keeps the begin from passing it
      // when the record is shorter than the prefix; otherwise the unsigned range below would wrap
      // to a huge size.
      component.mBegin =
          uint32_t(std::min<uint64_t>(uint64_t(layout.mOffset) + sExtendedDataPrefix, end));
    }
    const uint32_t range = component.mEnd - component.mBegin;
    // Intensity and thickness arrive as 8 bits a value but leave as 16, so their output takes
    // twice the bytes of their range.
    component.mWiden = c == OutputIntensity || c == OutputLaserLineThickness;
    if (c == OutputExtendedData) {
      component.mAllocationSize = std::max(range, sExtendedRecordSize);
      component.mExpectedLength = component.mAllocationSize;
    } else {
      // With 1000 elements and a maximum width of 2048, each buffer has 4096 bytes and 2000 are
      // expected: the profile's range is already 2000 bytes, while that of the intensity is 1000
      // and doubles when widened.
      component.mAllocationSize = std::max(uint32_t(2 * maxWidth), range);
      component.mExpectedLength = std::max(uint32_t(2 * count), range);
    }
  }
  // The switches are taken over here, so changing them later has no effect on the components until
  // the next configure. Profile and extended data have no switch.
  mComponents[OutputProfile].mEnabled = true;
  mComponents[OutputIntensity].mEnabled = mIntensityOutputEnabled;
  mComponents[OutputLaserLineThickness].mEnabled = mLaserLineThicknessOutputEnabled;
  mComponents[OutputExtendedData].mEnabled = true;
  // Has to precede the logging, which lists the ranges in the order set here.
  setComponentOrder();
  logOutputAddressRanges();
  return 0;
}

void CDPFSensorPILPacketDecoderOperator::logOutputAddressRanges() const {
  const SDPFComponentLayout* c = mPacketInfo.mComponents;
  ZQ_LOG_INFO(mLogger) << "ROI: " << mSettings.mRoiWidth << "x" << mSettings.mRoiHeight
                       << "\n  Profile   offset: " << c[0].mOffset
                       << "  numOfElem: " << c[0].mElementCount
                       << "  BitWidth: " << c[0].mElementBitWidth
                       << "\n  Intensity offset: " << c[1].mOffset
                       << "  numOfElem: " << c[1].mElementCount
                       << "  BitWidth: " << c[1].mElementBitWidth
                       << "\n  LLT       offset: " << c[2].mOffset
                       << "  numOfElem: " << c[2].mElementCount
                       << "  BitWidth: " << c[2].mElementBitWidth
                       << "\n  ExtData   offset: " << c[3].mOffset
                       << "  numOfElem: " << c[3].mElementCount
                       << "  BitWidth: " << c[3].mElementBitWidth;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t i = mComponentOrder[k];
    ZQ_LOG_INFO(mLogger) << sOutputPortTypeNames[i] << ": [" << mComponents[i].mBegin << ".."
                         << mComponents[i].mEnd << "]";
  }
}

// Refuses blocks of another payload type or pixel format. The height is kept because
// processTrailer compares the trailer's height with it.
bool CDPFSensorPILPacketDecoderOperator::processLeader(CMemoryStream& stream) {
  SGEVImageLeaderPacketData leader;
  if (ZQ_FAILED(CGEVImagePacketReader::readLeaderPacketAdditionalData(stream, leader)) ||
      leader.mPayloadType != 1 || leader.mPixelFormat != sMono16)
    return false;
  mLeaderHeight = leader.mSizeY;
  return true;
}

bool CDPFSensorPILPacketDecoderOperator::processTrailer(CMemoryStream& stream) {
  SGEVImageTrailerPacketData trailer;
  return !ZQ_FAILED(CGEVImagePacketReader::readTrailerPacketAdditionalData(stream, trailer)) &&
         trailer.mPayloadType == 1 && trailer.mSizeY == mLeaderHeight;
}

// Takes a building buffer for each enabled component at the start of the block; switched-off
// components get none.
void CDPFSensorPILPacketDecoderOperator::onBlockBegun() {
  for (uint32_t p = 0; p < 4; ++p) {
    if (mComponents[p].mEnabled) (void)takeBuildingBuffer(p);
  }
}

void CDPFSensorPILPacketDecoderOperator::onComponentsComplete() {
  // Without an offset the values already count from the sensor's first row, and an incomplete
  // profile is left as it is.
  if (mProfileOffset == 0 || (mCompleteMask & (1u << OutputProfile)) == 0) return;
  SComponent& profile = mComponents[OutputProfile];
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;
  if (profile.mBuilding->lock(data, capacity, length) < 0) return;
  // Zero is "no measurement" and stays; rows saturate rather than wrap.
  auto* values = reinterpret_cast<uint16_t*>(data);
  const uint32_t offset = mProfileOffset;
  // The length is in bytes, two for each value. With an offset of 800, 5 becomes 805, 65000
  // becomes 65535 and 0 stays 0.
  for (uint32_t i = 0; i < length / 2; ++i) {
    const uint32_t v = values[i];
    if (v != 0) values[i] = uint16_t(std::min<uint32_t>(v + offset, 0xFFFF));
  }
  (void)profile.mBuilding->unlock();
}

uint32_t CDPFSensorPILPacketDecoderOperator::getSampleSize(uint32_t port) const {
  // The three row types are counted at the size of their common base, so they must not add data
  // members to it.
  return port == OutputProfile ? sizeof(CDPFSensorProfileType) : sizeof(SDPFSensorRows);
}

// Copies the buffer pointer, so the item keeps its reference and can be written out again;
// moveSample gives the reference away instead.
void CDPFSensorPILPacketDecoderOperator::writeSample(uint32_t port, const SItem& item,
                                                     void* destination) const {
  writeHeader(port, item, destination) = item.mBuffer;
}

void CDPFSensorPILPacketDecoderOperator::moveSample(uint32_t port, SItem& item,
                                                    void* destination) const {
  writeHeader(port, item, destination) = std::move(item.mBuffer);
}

// Returns the sample's empty buffer slot inside destination, so that copying and moving share the
// header code. The sample is built by placement new in the caller's memory, which must be large
// enough for the port's type.
CDPFSharedPtr<IDPFBuffer>& CDPFSensorPILPacketDecoderOperator::writeHeader(
    uint32_t port, const SItem& item, void* destination) const {
  if (port == OutputProfile) {
    auto* sample = new (destination) CDPFSensorProfileType();
    sample->mFlags = item.mFlags;
    sample->mSequenceNumber = item.mSequenceNumber;
    sample->mProfileIndex = item.mProfileIndex;
    sample->mXOrigin = mXOrigin;
    sample->mWidth = item.mWidth;
    sample->mHeight = item.mHeight;
    return sample->mBuffer;
  }
  SDPFSensorRows* rows = nullptr;
  if (port == OutputIntensity) {
    rows = new (destination) CDPFSensorIntensityType();
  } else if (port == OutputLaserLineThickness) {
    rows = new (destination) CDPFSensorLaserLineThicknessType();
  } else {
    rows = new (destination) CDPFSensorExtendedDataType();
  }
  rows->mFlags = item.mFlags;
  rows->mSequenceNumber = item.mSequenceNumber;
  rows->mProfileIndex = item.mProfileIndex;
  rows->mWidth = item.mWidth;
  rows->mHeight = item.mHeight;
  return rows->mBuffer;
}

void CDPFSensorPILPacketDecoderOperator::getItemSize(uint32_t port, bool, uint32_t& width,
                                                     uint32_t& height) const {
  // For extended data the width is a length in bytes, for the other ports a number of values.
  // Substitutes get the same size as decoded items, so the flag is not looked at.
  width = port == OutputExtendedData ? mComponents[port].mExpectedLength
                                     : mPacketInfo.mComponents[port].mElementCount;
  height = 1;
}

}  // namespace zq
