#pragma once
// The GigE Vision bootstrap registers: an address and a name constant per
// register, the read-only map by address, and the register space as a record.
// Constants and map: read-only after load, any thread. A record: not thread-safe.

#include <cstddef>
#include <cstdint>
#include <map>

#include "zq/gev/bootstrap/zq_gev_bootstrap_registers.h"

namespace zq {

// One register or reserved range of the bootstrap space.
struct SGEVBootstrapRegisterInfo {
  uint32_t mAddress;
  uint32_t mLength;
  uint32_t mAccess;
  const char* mName;
  const char* mDescription;
};

// The 64-byte block of one stream channel, at 0x0D00 + 64 * n.
struct SGEVStreamChannelDesc {
  uint32_t mStreamChannelPort;
  uint32_t mStreamChannelPacketSize;
  uint32_t mStreamChannelPacketDelay;
  uint32_t mReserved1[3];
  uint32_t mStreamChannelDestinationAddress;
  uint32_t mStreamChannelSourcePort;
  uint32_t mStreamChannelCapability;
  uint32_t mStreamChannelConfiguration;
  uint32_t mStreamChannelZone;
  uint32_t mStreamChannelZoneDirection;
  uint32_t mReserved2[4];
};
static_assert(sizeof(SGEVStreamChannelDesc) == 0x40, "stream channel block is 64 bytes");

#define ZQ_GEV_DECLARE_REGISTER(name, address, length, access) \
  static constexpr uint32_t s##name##Address = (address);      \
  static constexpr char s##name[] = #name;
#define ZQ_GEV_DECLARE_STREAM_CHANNEL(n) ZQ_GEV_BOOTSTRAP_STREAM_CHANNEL(ZQ_GEV_DECLARE_REGISTER, n)
#define ZQ_GEV_DECLARE_ACTION_GROUP(n) ZQ_GEV_BOOTSTRAP_ACTION_GROUP(ZQ_GEV_DECLARE_REGISTER, n)

// The bootstrap register space as a record: every register lies at its own
// address; integer registers in host byte order, texts as fixed byte arrays.
struct SGEVBootstrap {
  static constexpr uint32_t sAccessReadOnly = 0x01;
  static constexpr uint32_t sAccessWriteOnly = 0x10;
  static constexpr uint32_t sAccessReadWrite = 0x11;
  static constexpr uint32_t sRegisterCount = 6147;
  static constexpr uint32_t sBootstrapSpaceSize = 0xA000;
  static constexpr uint32_t sStreamChannelCount = 512;

  ZQ_GEV_BOOTSTRAP_SINGLE_LOW(ZQ_GEV_DECLARE_REGISTER)
  ZQ_GEV_BOOTSTRAP_NETWORK_INTF(ZQ_GEV_DECLARE_REGISTER, 1, 0x0680)
  ZQ_GEV_BOOTSTRAP_NETWORK_INTF(ZQ_GEV_DECLARE_REGISTER, 2, 0x0700)
  ZQ_GEV_BOOTSTRAP_NETWORK_INTF(ZQ_GEV_DECLARE_REGISTER, 3, 0x0780)
  ZQ_GEV_BOOTSTRAP_SINGLE_MIDDLE(ZQ_GEV_DECLARE_REGISTER)
  ZQ_GEV_REPEAT_0_TO_511(ZQ_GEV_DECLARE_STREAM_CHANNEL)
  ZQ_GEV_BOOTSTRAP_SINGLE_HIGH(ZQ_GEV_DECLARE_REGISTER)
  ZQ_GEV_REPEAT_0_TO_127(ZQ_GEV_DECLARE_ACTION_GROUP)

  // Built at load time; answers only for the start address of a register.
  static const std::map<uint32_t, SGEVBootstrapRegisterInfo> sBootstrapRegisterMapByAddress;

  // The block of stream channel index; the index is not checked (keep it below 512).
  const SGEVStreamChannelDesc* getStreamChannelDesc(unsigned index) const {
    return reinterpret_cast<const SGEVStreamChannelDesc*>(
        reinterpret_cast<const unsigned char*>(this) + sStreamChannel0StreamChannelPortAddress +
        sizeof(SGEVStreamChannelDesc) * index);
  }
  SGEVStreamChannelDesc* getStreamChannelDesc(unsigned index) {
    return const_cast<SGEVStreamChannelDesc*>(
        static_cast<const SGEVBootstrap*>(this)->getStreamChannelDesc(index));
  }

  // Device-information block 0x0000-0x00F7: the discovery acknowledgement payload.
  uint32_t mVersion;
  uint32_t mDeviceMode;
  uint32_t mNetworkIntf0MACAddressHi;
  uint32_t mNetworkIntf0MACAddressLo;
  uint32_t mNetworkIntf0Capability;
  uint32_t mNetworkIntf0Configuration;
  uint32_t mReserved1To3[3];
  uint32_t mNetworkIntf0CurrentIpAddress;
  uint32_t mReserved4To6[3];
  uint32_t mNetworkIntf0CurrentSubnetMask;
  uint32_t mReserved7To9[3];
  uint32_t mNetworkIntf0CurrentDefaultGateway;
  unsigned char mManufacturerName[32];
  unsigned char mModelName[32];
  unsigned char mDeviceVersion[32];
  unsigned char mManufacturerInfo[48];
  unsigned char mSerialNumber[16];
  unsigned char mUserDefinedName[16];
  // 0x00F8 up to the stream channels, register by register as the map lays it out.
  unsigned char mRegistersUpToStreamChannels[0x0D00 - 0x00F8];
  SGEVStreamChannelDesc mStreamChannels[sStreamChannelCount];
  // 0x8D00 to the end of the bootstrap space.
  unsigned char mRegistersFromManifestArea[0xA000 - 0x8D00];
};

#undef ZQ_GEV_DECLARE_REGISTER
#undef ZQ_GEV_DECLARE_STREAM_CHANNEL
#undef ZQ_GEV_DECLARE_ACTION_GROUP

static_assert(sizeof(SGEVBootstrap) == SGEVBootstrap::sBootstrapSpaceSize,
              "the record covers the bootstrap space");
static_assert(offsetof(SGEVBootstrap, mManufacturerName) == SGEVBootstrap::sManufacturerNameAddress,
              "texts start behind the eighteen words");
static_assert(offsetof(SGEVBootstrap, mUserDefinedName) == SGEVBootstrap::sUserDefinedNameAddress,
              "device-information block layout");
static_assert(offsetof(SGEVBootstrap, mStreamChannels) ==
                  SGEVBootstrap::sStreamChannel0StreamChannelPortAddress,
              "stream channels at their own address");

}  // namespace zq
