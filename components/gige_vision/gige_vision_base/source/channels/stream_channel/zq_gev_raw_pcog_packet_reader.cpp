/*
 * Reads the fields that follow the packet header in the leader and trailer of a raw PCOG block,
 * and returns one status for the whole run of fields.
 */
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_reader.h"

#include "channels/zq_gev_stream_chain.h"

namespace zq {

TStatus CGEVRawPCOGPacketReader::readLeaderPacketAdditionalData(CMemoryStream& stream,
                                                                SGEVRawPCOGLeaderPacketData& data) {
  // Cleared first, so a read that stops early leaves zeros and not values from an earlier packet.
  data = SGEVRawPCOGLeaderPacketData{};
  CGEVStreamReadChain chain(stream);
  chain.u16(data.mReserved).u16(data.mPayloadType);
  chain.u32(data.mDeviceWord1).u32(data.mDeviceWord2).u32(data.mDeviceWord3);
  chain.u32(data.mDeviceWord4).u32(data.mPcogOffset).u32(data.mPcogSize);
  chain.u32(data.mExtendedDataOffset).u32(data.mExtendedDataSize).u32(data.mPcogElementCount);
  return chain.u8(data.mDeviceByte).status();
}

TStatus CGEVRawPCOGPacketReader::readTrailerPacketAdditionalData(
    CMemoryStream& stream, SGEVRawPCOGTrailerPacketData& data) {
  data = SGEVRawPCOGTrailerPacketData{};
  return CGEVStreamReadChain(stream).u16(data.mReserved).u16(data.mPayloadType).status();
}

}  // namespace zq
