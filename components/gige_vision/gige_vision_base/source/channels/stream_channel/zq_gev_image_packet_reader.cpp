/*
 * Decodes the fields behind the packet header of image leaders and trailers into plain structs.
 * The stream must stand just past that header, and the read order here is the wire layout, so it
 * has to match CGEVImagePacketWriter.
 */
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_reader.h"

#include "channels/zq_gev_stream_chain.h"

namespace zq {

TStatus CGEVImagePacketReader::readLeaderPacketAdditionalData(CMemoryStream& stream,
                                                              SGEVImageLeaderPacketData& data) {
  // Clears old values first; after a failed status some fields may still be filled.
  data = SGEVImageLeaderPacketData{};
  CGEVStreamReadChain chain(stream);
  chain.u8(data.mFieldInfo).u8(data.mReserved).u16(data.mPayloadType);
  chain.u32(data.mTimestampHigh).u32(data.mTimestampLow).u32(data.mPixelFormat);
  chain.u32(data.mSizeX).u32(data.mSizeY).u32(data.mOffsetX).u32(data.mOffsetY);
  return chain.u16(data.mPaddingX).u16(data.mPaddingY).status();
}

TStatus CGEVImagePacketReader::readTrailerPacketAdditionalData(CMemoryStream& stream,
                                                               SGEVImageTrailerPacketData& data) {
  data = SGEVImageTrailerPacketData{};
  return CGEVStreamReadChain(stream)
      .u16(data.mReserved)
      .u16(data.mPayloadType)
      .u32(data.mSizeY)
      .status();
}

}  // namespace zq
