/*
 * Checks the bootstrap register map, the named constants, the register struct and the discovery
 * packet against values written out here. The families() table describes the repeated blocks by
 * base, stride and members; the first test derives each expected name and address from it and then
 * walks the whole map. Later tests look up single addresses, compare constants with literals, and
 * reach stream channel blocks through the struct. The last one fills a struct, writes a discovery
 * acknowledge from it and reads the packet back field by field.
 */
#include "zq/gev/bootstrap/zq_gev_bootstrap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"
#include "zq_gev_test_bytes.h"

namespace zq {
namespace {

using namespace test;
const auto& kMap = SGEVBootstrap::sBootstrapRegisterMapByAddress;

// One repeated block of the register list: its members as offset, length, access and name.
struct SMember {
  uint32_t mOffset;
  uint32_t mLength;
  uint32_t mAccess;
  const char* mName;
};
// Block n, counted from 0, starts at mBase + n * mStride and is named mPrefix, then mFirst + n,
// then the member. The current IP address of NetworkIntf2 is in block n = 1, thus at 0x0680 + 0x80
// + 0x1C = 0x071C.
struct SFamily {
  const char* mPrefix;
  // Shifts only the number in the name: network interfaces count from 1, the other families from
  // 0.
  unsigned mFirst;
  unsigned mCount;
  uint32_t mBase;    // address of block mFirst
  uint32_t mStride;  // bytes a block
  std::vector<SMember> mMembers;
};

// Access codes as GenICam numbers its access modes.
constexpr uint32_t RO = 0x01;
// The read bit 0x01 and the write bit 0x10 together; 0x10 alone is write-only.
constexpr uint32_t RW = 0x11;

// The repeated blocks of the GigE Vision bootstrap registers: network interfaces 1 to 3,
// stream channels 0 to 511 and action groups 0 to 127.
const std::vector<SFamily>& families() {
  // In each family the members fill the stride exactly, so one block ends where the next begins.
  // The last network member shows it: 0x74 + 12 = 0x80. The last stream block ends at 0x0D00 + 512
  // * 0x40 = 0x8D00, and the last action group at 0x9800 + 128 * 0x10 = 0xA000.
  static const std::vector<SFamily> sFamilies = {
      {"NetworkIntf",
       1,
       3,
       0x0680,
       0x80,
       {{0x00, 4, RO, "MACAddressHi"},
        {0x04, 4, RO, "MACAddressLo"},
        {0x08, 4, RO, "Capability"},
        {0x0C, 4, RW, "Configuration"},
        {0x10, 12, RO, "Reserved1"},
        {0x1C, 4, RO, "CurrentIpAddress"},
        {0x20, 12, RO, "Reserved2"},
        {0x2C, 4, RO, "CurrentSubnetMask"},
        {0x30, 12, RO, "Reserved3"},
        {0x3C, 4, RO, "CurrentDefaultGateway"},
        {0x40, 12, RO, "Reserved4"},
        {0x4C, 4, RW, "PersistentIpAddress"},
        {0x50, 12, RO, "Reserved5"},
        {0x5C, 4, RW, "PersistentSubnetMask"},
        {0x60, 12, RO, "Reserved6"},
        {0x6C, 4, RW, "PersistentDefaultGateway"},
        {0x70, 4, RO, "LinkSpeed"},
        {0x74, 12, RO, "Reserved7"}}},
      {"StreamChannel",
       0,
       512,
       0x0D00,
       0x40,
       {{0x00, 4, RW, "StreamChannelPort"},
        {0x04, 4, RW, "StreamChannelPacketSize"},
        {0x08, 4, RW, "StreamChannelPacketDelay"},
        {0x0C, 12, RO, "Reserved1"},
        {0x18, 4, RW, "StreamChannelDestinationAddress"},
        {0x1C, 4, RO, "StreamChannelSourcePort"},
        {0x20, 4, RO, "StreamChannelCapability"},
        {0x24, 4, RW, "StreamChannelConfiguration"},
        {0x28, 4, RO, "StreamChannelZone"},
        {0x2C, 4, RO, "StreamChannelZoneDirection"},
        {0x30, 16, RO, "Reserved2"}}},
      {"ActionGroup",
       0,
       128,
       0x9800,
       0x10,
       {{0x00, 4, RW, "ActionGroupKey"},
        {0x04, 4, RW, "ActionGroupMask"},
        {0x08, 8, RO, "Reserved"}}},
  };
  return sFamilies;
}

// Expected totals are worked out first, then each repeated entry is looked up by its address, and
// last the walk over the map covers what the families leave out, the single registers included.
TEST(GevBootstrapTest, MapTilesTheBootstrapSpaceWithoutGap) {
  // Outside the blocks: the 77 single registers, of which 14 are RW and 3 WO.
  const unsigned singles = 77;
  const unsigned singleReadWrite = 14;
  // Grows to 77 + 3 * 18 + 512 * 11 + 128 * 3 = 6147 entries.
  size_t entries = singles;
  unsigned expectedReadWrite = singleReadWrite;
  unsigned expectedReadOnly = singles - singleReadWrite - 3;
  for (const SFamily& family : families()) {
    entries += family.mCount * family.mMembers.size();
    // A member occurs once in each block, so it adds mCount to its access total. For read-write
    // that gives 14 + 3 * 4 + 512 * 5 + 128 * 2 = 2842.
    for (const SMember& member : family.mMembers) {
      (member.mAccess == RW ? expectedReadWrite : expectedReadOnly) += family.mCount;
    }
    for (unsigned n = 0; n < family.mCount; ++n) {
      const uint32_t block = family.mBase + family.mStride * n;
      for (const SMember& member : family.mMembers) {
        const std::string name = family.mPrefix + std::to_string(family.mFirst + n) + member.mName;
        const auto entry = kMap.find(block + member.mOffset);
        ASSERT_NE(entry, kMap.end()) << name;
        ASSERT_STREQ(entry->second.mName, name.c_str());
        ASSERT_EQ(entry->second.mLength, member.mLength) << name;
        ASSERT_EQ(entry->second.mAccess, member.mAccess) << name;
      }
    }
  }
  // The family entries were all found above, so an equal size leaves exactly 77 others in the map.
  ASSERT_EQ(kMap.size(), entries);
  uint32_t next = 0;
  unsigned readOnly = 0;
  unsigned readWrite = 0;
  std::set<uint32_t> writeOnly;
  for (const auto& [address, info] : kMap) {
    // std::map iterates by ascending key, and each entry has to start where the one before ended,
    // so a gap and an overlap both fail here.
    ASSERT_EQ(address, next) << info.mName;
    ASSERT_EQ(info.mAddress, address);
    ASSERT_GT(info.mLength, 0u);
    ASSERT_NE(info.mDescription, nullptr);
    EXPECT_STREQ(info.mDescription, "");
    next = address + info.mLength;
    // An entry with some other access code is counted nowhere and shows up as a total that is too
    // low.
    if (info.mAccess == RO) ++readOnly;
    if (info.mAccess == RW) ++readWrite;
    if (info.mAccess == 0x10) writeOnly.insert(address);
  }
  EXPECT_EQ(next, 0xA000u);
  EXPECT_EQ(readOnly, expectedReadOnly);
  EXPECT_EQ(readWrite, expectedReadWrite);
  EXPECT_EQ(writeOnly, (std::set<uint32_t>{0x090C, 0x0944, 0x095C}));

  const SGEVBootstrapRegisterInfo& first = kMap.begin()->second;
  EXPECT_STREQ(first.mName, "Version");
  EXPECT_EQ(first.mLength, 4u);
  EXPECT_EQ(first.mAccess, SGEVBootstrap::sAccessReadOnly);
  const SGEVBootstrapRegisterInfo& last = kMap.rbegin()->second;
  EXPECT_STREQ(last.mName, "ActionGroup127Reserved");
  EXPECT_EQ(last.mAddress, 0x9FF8u);
  EXPECT_EQ(last.mLength, 8u);
  EXPECT_EQ(last.mAccess, SGEVBootstrap::sAccessReadOnly);
}

TEST(GevBootstrapTest, LookupAnswersOnlyForStartAddresses) {
  const auto firstUrl = kMap.find(0x0200);
  ASSERT_NE(firstUrl, kMap.end());
  EXPECT_STREQ(firstUrl->second.mName, "FirstUrl");
  EXPECT_EQ(firstUrl->second.mLength, 512u);
  EXPECT_EQ(firstUrl->second.mAccess, SGEVBootstrap::sAccessReadOnly);
  // 0x0204 lies inside FirstUrl, which covers 0x0200 to 0x03FF, but the map knows only start
  // addresses; 0xA000 is the first address past the space.
  EXPECT_EQ(kMap.find(0x0204), kMap.end());
  EXPECT_EQ(kMap.find(0xA000), kMap.end());
}

// Each row sets a constant of SGEVBootstrap beside a literal, then finds the map entry by that
// address and compares length and access as well.
TEST(GevBootstrapTest, NamedConstantsMatchTheMap) {
  struct SCase {
    uint32_t mAddress;
    uint32_t mExpectedAddress;
    const char* mName;
    const char* mExpectedName;
    uint32_t mLength;
    uint32_t mAccess;
  };
  // These hide the file's own RO and RW: here the codes come from SGEVBootstrap, while the first
  // test uses literals, so the class constants are tied to the numbers as well.
  constexpr uint32_t RO = SGEVBootstrap::sAccessReadOnly;
  constexpr uint32_t RW = SGEVBootstrap::sAccessReadWrite;
  using B = SGEVBootstrap;
  // Rows from the repeated blocks follow the same sum, as with channel 100: 0x0D00 + 100 * 0x40 +
  // 0x0C = 0x260C. Rows for reserved ranges lead up to their neighbours: 0x00F8 + 264 = 0x0200,
  // where FirstUrl begins.
  const SCase cases[] = {
      {B::sFirstUrlAddress, 0x0200, B::sFirstUrl, "FirstUrl", 512, RO},
      {B::sLinkSpeedAddress, 0x0670, B::sLinkSpeed, "LinkSpeed", 4, RO},
      {B::sNetworkIntf3LinkSpeedAddress, 0x07F0, B::sNetworkIntf3LinkSpeed, "NetworkIntf3LinkSpeed",
       4, RO},
      {B::sNetworkIntf2CurrentIpAddressAddress, 0x071C, B::sNetworkIntf2CurrentIpAddress,
       "NetworkIntf2CurrentIpAddress", 4, RO},
      {B::sNetworkIntf1PersistentDefaultGatewayAddress, 0x06EC,
       B::sNetworkIntf1PersistentDefaultGateway, "NetworkIntf1PersistentDefaultGateway", 4, RW},
      {B::sUserDefinedNameAddress, 0x00E8, B::sUserDefinedName, "UserDefinedName", 16, RO},
      {B::sReserved10Address, 0x00F8, B::sReserved10, "Reserved10", 264, RO},
      {B::sStreamChannel0StreamChannelPortAddress, 0x0D00, B::sStreamChannel0StreamChannelPort,
       "StreamChannel0StreamChannelPort", 4, RW},
      {B::sStreamChannel3StreamChannelPortAddress, 0x0DC0, B::sStreamChannel3StreamChannelPort,
       "StreamChannel3StreamChannelPort", 4, RW},
      {B::sStreamChannel17StreamChannelPacketSizeAddress, 0x1144,
       B::sStreamChannel17StreamChannelPacketSize, "StreamChannel17StreamChannelPacketSize", 4, RW},
      {B::sStreamChannel100Reserved1Address, 0x260C, B::sStreamChannel100Reserved1,
       "StreamChannel100Reserved1", 12, RO},
      {B::sStreamChannel511StreamChannelZoneDirectionAddress, 0x8CEC,
       B::sStreamChannel511StreamChannelZoneDirection, "StreamChannel511StreamChannelZoneDirection",
       4, RO},
      {B::sStreamChannel511Reserved2Address, 0x8CF0, B::sStreamChannel511Reserved2,
       "StreamChannel511Reserved2", 16, RO},
      {B::sReserved22Address, 0x8D00, B::sReserved22, "Reserved22", 768, RO},
      {B::sManifestTableAddress, 0x9000, B::sManifestTable, "ManifestTable", 512, RO},
      {B::sActionGroup0ActionGroupKeyAddress, 0x9800, B::sActionGroup0ActionGroupKey,
       "ActionGroup0ActionGroupKey", 4, RW},
      {B::sActionGroup127ActionGroupMaskAddress, 0x9FF4, B::sActionGroup127ActionGroupMask,
       "ActionGroup127ActionGroupMask", 4, RW},
      // The thirteen the device client uses.
      {B::sNumberOfMessageChannelsAddress, 0x0900, B::sNumberOfMessageChannels,
       "NumberOfMessageChannels", 4, RO},
      {B::sNumberOfStreamChannelsAddress, 0x0904, B::sNumberOfStreamChannels,
       "NumberOfStreamChannels", 4, RO},
      {B::sGVSPCapabilityAddress, 0x092C, B::sGVSPCapability, "GVSPCapability", 4, RO},
      {B::sMessageChannelCapabilityAddress, 0x0930, B::sMessageChannelCapability,
       "MessageChannelCapability", 4, RO},
      {B::sGVCPCapabilityAddress, 0x0934, B::sGVCPCapability, "GVCPCapability", 4, RO},
      {B::sHeartbeatTimeoutInMSAddress, 0x0938, B::sHeartbeatTimeoutInMS, "HeartbeatTimeoutInMS", 4,
       RW},
      {B::sControlChannelPrivilegeAddress, 0x0A00, B::sControlChannelPrivilege,
       "ControlChannelPrivilege", 4, RW},
      {B::sMessageChannelPortAddress, 0x0B00, B::sMessageChannelPort, "MessageChannelPort", 4, RW},
      {B::sMessageChannelDestinationAddressAddress, 0x0B10, B::sMessageChannelDestinationAddress,
       "MessageChannelDestinationAddress", 4, RW},
      {B::sMessageChannelTransmissionTimeoutInMSAddress, 0x0B14,
       B::sMessageChannelTransmissionTimeoutInMS, "MessageChannelTransmissionTimeoutInMS", 4, RW},
      {B::sMessageChannelRetryCountAddress, 0x0B18, B::sMessageChannelRetryCount,
       "MessageChannelRetryCount", 4, RW},
      {B::sMessageChannelSourcePortAddress, 0x0B1C, B::sMessageChannelSourcePort,
       "MessageChannelSourcePort", 4, RO},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(c.mAddress, c.mExpectedAddress) << c.mExpectedName;
    EXPECT_STREQ(c.mName, c.mExpectedName);
    const auto entry = kMap.find(c.mAddress);
    ASSERT_NE(entry, kMap.end()) << c.mExpectedName;
    // Both sides are const char*, so this compares pointers, not text; a second copy of the same
    // name would fail.
    EXPECT_EQ(entry->second.mName, c.mName) << "the map shares the constant's text";
    EXPECT_EQ(entry->second.mLength, c.mLength) << c.mExpectedName;
    EXPECT_EQ(entry->second.mAccess, c.mAccess) << c.mExpectedName;
  }
}

TEST(GevBootstrapTest, StreamChannelBlocksLieAtTheirAddresses) {
  auto bootstrap = std::make_unique<SGEVBootstrap>();
  const SGEVBootstrap& constant = *bootstrap;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(bootstrap.get());
  for (unsigned index : {0u, 1u, 511u}) {
    const unsigned char* block =
        reinterpret_cast<const unsigned char*>(constant.getStreamChannelDesc(index));
    EXPECT_EQ(block - base, 0x0D00 + 0x40 * static_cast<long>(index));
    EXPECT_EQ(static_cast<const void*>(bootstrap->getStreamChannelDesc(index)), block);
  }
  // Written through the block and read back through the register address, 0x0D40 + 4 = 0x0D44, so
  // the member and the constant have to agree.
  bootstrap->getStreamChannelDesc(1)->mStreamChannelPacketSize = 1500;
  uint32_t packetSize = 0;
  std::memcpy(&packetSize, base + SGEVBootstrap::sStreamChannel1StreamChannelPacketSizeAddress, 4);
  EXPECT_EQ(packetSize, 1500u);
}

TEST(GevBootstrapTest, DiscoveryAcknowledgementCarriesTheDeviceInformationBlock) {
  auto bootstrap = std::make_unique<SGEVBootstrap>();
  // Struct fields are set as host values; the writer turns them into big-endian bytes, as the 00
  // 02 00 01 checked below shows.
  bootstrap->mVersion = 0x00020001;
  bootstrap->mDeviceMode = 0x80000001;
  bootstrap->mNetworkIntf0MACAddressHi = 0x00000A1B;
  bootstrap->mNetworkIntf0MACAddressLo = 0x2C3D4E5F;
  bootstrap->mNetworkIntf0Capability = 0x80000007;
  bootstrap->mNetworkIntf0Configuration = 0x00000006;
  bootstrap->mNetworkIntf0CurrentIpAddress = 0xC0A80A14;
  bootstrap->mNetworkIntf0CurrentSubnetMask = 0xFFFFFF00;
  bootstrap->mNetworkIntf0CurrentDefaultGateway = 0xC0A80A01;
  std::memcpy(bootstrap->mManufacturerName, "Orvo", 4);
  // Fills the field without a terminating zero, so a step that cut the text to 31 characters would
  // show in the comparison.
  std::memset(bootstrap->mModelName, 'M', sizeof(bootstrap->mModelName));
  std::memcpy(bootstrap->mSerialNumber, "SN-0042", 7);
  std::memset(bootstrap->mUserDefinedName, 'U', sizeof(bootstrap->mUserDefinedName));

  unsigned char buffer[sGEVControlChannelPacketSize];
  CMemoryStream stream(buffer, sizeof(buffer));
  // 8 header bytes and 248 payload bytes, the latter being the 00 F8 in the header.
  ASSERT_EQ(CGEVControlChannelPacketWriter::writeDiscoveryAck(stream, *bootstrap), 256u);
  const TBytes packet = streamBytes(stream);
  EXPECT_EQ(toHex(TBytes(packet.begin(), packet.begin() + 16)),
            "00 00 00 03 00 F8 00 01 00 02 00 01 80 00 00 01");
  // The 8 skips the header; the current IP address stands at offset 36 of the payload.
  EXPECT_EQ(toHex(TBytes(packet.begin() + 8 + 36, packet.begin() + 8 + 40)), "C0 A8 0A 14");

  CMemoryStream in = readStream(packet);
  SGEVAcknowledgeHeader header;
  ASSERT_EQ(CGEVControlChannelPacketReader::readAcknowledgeHeader(in, header),
            EGigEVisionStatus::Success);
  EXPECT_EQ(header.mAnswer, 0x0003);
  SGEVDiscoveryAckPayload payload;
  // Goes on where readAcknowledgeHeader left the stream, so the header has to be read first.
  ASSERT_EQ(CGEVControlChannelPacketReader::readDiscoveryAckPayload(header, in, payload),
            EGigEVisionStatus::Success);
  EXPECT_EQ(payload.mVersion, 0x00020001u);
  EXPECT_EQ(payload.mDeviceMode, 0x80000001u);
  EXPECT_EQ(payload.mReserved, 0);
  // The 32-bit register 0x00000A1B splits into 16 reserved bits and the upper 16 bits of the MAC
  // address.
  EXPECT_EQ(payload.mMacAddressHigh, 0x0A1B);
  EXPECT_EQ(payload.mMacAddressLow, 0x2C3D4E5Fu);
  EXPECT_EQ(payload.mIpConfigOptions, 0x80000007u);
  EXPECT_EQ(payload.mIpConfigCurrent, 6u);
  EXPECT_EQ(payload.mCurrentIpAddress, 0xC0A80A14u);
  EXPECT_EQ(payload.mCurrentSubnetMask, 0xFFFFFF00u);
  EXPECT_EQ(payload.mDefaultGateway, 0xC0A80A01u);
  EXPECT_EQ(std::memcmp(payload.mManufacturerName, bootstrap->mManufacturerName, 32), 0);
  EXPECT_EQ(std::memcmp(payload.mModelName, bootstrap->mModelName, 32), 0);
  EXPECT_EQ(std::memcmp(payload.mSerialNumber, bootstrap->mSerialNumber, 16), 0);
  EXPECT_EQ(std::memcmp(payload.mUserDefinedName, bootstrap->mUserDefinedName, 16), 0);
  // The two reads together have used the whole packet, header included.
  EXPECT_EQ(positionOf(in), 256u);
}

}  // namespace
}  // namespace zq
