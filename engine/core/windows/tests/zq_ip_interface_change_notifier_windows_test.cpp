/*
 * Drives the address change notifier with scripted tables in place of the system's. A test puts a
 * row into SScriptedRows and then announces it; since announce() passes only the key fields, the
 * notifier has to read the state and prefix length back from the source. Its reports reach
 * mReports through record(), and getCachedCount() shows how many addresses it remembers. A row
 * must be put before it is announced, or the lookup fails.
 */
#include "network/zq_ip_interface_change_notifier_windows.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace zq {
namespace {

constexpr unsigned sEthernet = 6;
constexpr unsigned sLoopbackType = 24;

// Takes the address in host order and stores it in network order, as Windows does: 0x0A000005 is
// 10.0.0.5. Fields not set here stay zero.
MIB_UNICASTIPADDRESS_ROW row(uint32_t address, unsigned ifType, NL_DAD_STATE state,
                             unsigned prefix = 24) {
  MIB_UNICASTIPADDRESS_ROW result{};
  result.Address.si_family = AF_INET;
  result.Address.Ipv4.sin_family = AF_INET;
  result.Address.Ipv4.sin_addr.s_addr = htonl(address);
  result.InterfaceLuid.Info.IfType = ifType;
  result.OnLinkPrefixLength = static_cast<UINT8>(prefix);
  result.DadState = state;
  return result;
}

// The system's tables as a test scripts them: rows by address.
struct SScriptedRows : CIpInterfaceChangeNotifierWindows::ISource {
  // The key is the address in network order, so put() on a known address replaces its row. That is
  // how a test changes an address's state.
  std::map<uint32_t, MIB_UNICASTIPADDRESS_ROW> mRows;
  bool readTable(std::vector<MIB_UNICASTIPADDRESS_ROW>& rows) override {
    rows.clear();
    for (const auto& entry : mRows) rows.push_back(entry.second);
    return true;
  }
  bool readEntry(MIB_UNICASTIPADDRESS_ROW& wanted) override {
    const auto found = mRows.find(wanted.Address.Ipv4.sin_addr.s_addr);
    // False plays the part of a row that the system can no longer describe.
    if (found == mRows.end()) return false;
    wanted = found->second;
    return true;
  }
  void put(const MIB_UNICASTIPADDRESS_ROW& entry) {
    mRows[entry.Address.Ipv4.sin_addr.s_addr] = entry;
  }
};

struct SReport {
  AIpInterfaceChangeNotifier::EChangeType mType;
  uint32_t mAddress;
  uint32_t mMask;
};

void record(AIpInterfaceChangeNotifier::EChangeType type,
            const AIpInterfaceChangeNotifier::SIpAddressInfo& info, void* userData) {
  // userData is the &mReports that SetUp() registered.
  static_cast<std::vector<SReport>*>(userData)->push_back(
      {type, info.mIpAddress, info.mSubnetMask});
}

class IpInterfaceChangeNotifierWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    auto rows = std::make_unique<SScriptedRows>();
    // The notifier takes ownership in the next statement. This plain pointer lets a test go on
    // changing the rows, and is valid as long as mNotifier lives.
    mRows = rows.get();
    mNotifier = std::make_unique<CIpInterfaceChangeNotifierWindows>(std::move(rows));
    mNotifier->registerCallback(&record, &mReports);
  }

  // The system announces a row (it hands over the key fields only).
  void announce(const MIB_UNICASTIPADDRESS_ROW& entry, MIB_NOTIFICATION_TYPE type) {
    MIB_UNICASTIPADDRESS_ROW key{};
    key.Address = entry.Address;
    key.InterfaceLuid = entry.InterfaceLuid;
    key.InterfaceIndex = entry.InterfaceIndex;
    mNotifier->handleNotification(&key, type);
  }

  SScriptedRows* mRows = nullptr;
  std::unique_ptr<CIpInterfaceChangeNotifierWindows> mNotifier;
  std::vector<SReport> mReports;
};

TEST_F(IpInterfaceChangeNotifierWindowsTest, AnAddressIsAnnouncedOnceItIsPreferred) {
  const uint32_t address = 0x0A000005u;
  // A tentative address is still being checked for duplicates, so it is not reported yet.
  mRows->put(row(address, sEthernet, IpDadStateTentative));
  announce(mRows->mRows.begin()->second, MibAddInstance);
  EXPECT_TRUE(mReports.empty());
  mRows->put(row(address, sEthernet, IpDadStatePreferred));
  announce(mRows->mRows.begin()->second, MibParameterNotification);
  // The same state announced twice must give one report.
  announce(mRows->mRows.begin()->second, MibParameterNotification);
  ASSERT_EQ(mReports.size(), 1u);
  EXPECT_EQ(mReports[0].mType, AIpInterfaceChangeNotifier::Added);
  EXPECT_EQ(mReports[0].mAddress, address);
  EXPECT_EQ(mReports[0].mMask, 0xFFFFFF00u);
  // A second add of a cached address is no news.
  announce(mRows->mRows.begin()->second, MibAddInstance);
  EXPECT_EQ(mReports.size(), 1u);

  // A deprecated address counts as gone, although its row still exists.
  mRows->put(row(address, sEthernet, IpDadStateDeprecated));
  announce(mRows->mRows.begin()->second, MibParameterNotification);
  ASSERT_EQ(mReports.size(), 2u);
  EXPECT_EQ(mReports[1].mType, AIpInterfaceChangeNotifier::Removed);
  // Deprecation did not end the tracking: the delete reports Removed a second time and empties the
  // cache. Only after that does another delete stay silent.
  announce(mRows->mRows.begin()->second, MibDeleteInstance);
  ASSERT_EQ(mReports.size(), 3u);
  EXPECT_EQ(mReports[2].mType, AIpInterfaceChangeNotifier::Removed);
  EXPECT_EQ(mNotifier->getCachedCount(), 0u);
  announce(mRows->mRows.begin()->second, MibDeleteInstance);
  EXPECT_EQ(mReports.size(), 3u);
}

TEST_F(IpInterfaceChangeNotifierWindowsTest, AnAddressDeletedBeforeItWasPreferredIsRemoved) {
  const MIB_UNICASTIPADDRESS_ROW tentative = row(0xC0A80102u, 71, IpDadStateTentative, 16);
  mRows->put(tentative);
  announce(tentative, MibAddInstance);
  announce(tentative, MibDeleteInstance);
  ASSERT_EQ(mReports.size(), 1u);
  EXPECT_EQ(mReports[0].mType, AIpInterfaceChangeNotifier::Removed);
  EXPECT_EQ(mReports[0].mMask, 0xFFFF0000u);
}

TEST_F(IpInterfaceChangeNotifierWindowsTest, TheInitialListFillsTheCacheSilentlyAndFilters) {
  mRows->put(row(0x0A000001u, sEthernet, IpDadStatePreferred));
  mRows->put(row(0x7F000001u, sLoopbackType, IpDadStatePreferred, 8));
  // The initial notification carries no row, so the notifier reads the whole table. Of the two
  // rows the loopback one is dropped, which leaves one cached and none reported.
  mNotifier->handleNotification(nullptr, MibInitialNotification);
  EXPECT_TRUE(mReports.empty());
  EXPECT_EQ(mNotifier->getCachedCount(), 1u);
  // Loopback and rows the system cannot describe are ignored.
  const MIB_UNICASTIPADDRESS_ROW loopback = row(0x7F000002u, sLoopbackType, IpDadStatePreferred);
  mRows->put(loopback);
  announce(loopback, MibAddInstance);
  announce(row(0x0A000009u, sEthernet, IpDadStatePreferred), MibAddInstance);
  EXPECT_TRUE(mReports.empty());
  // A cached address that goes is reported once.
  announce(row(0x0A000001u, sEthernet, IpDadStatePreferred), MibDeleteInstance);
  ASSERT_EQ(mReports.size(), 1u);
  EXPECT_EQ(mReports[0].mAddress, 0x0A000001u);
}

TEST(IpInterfaceChangeNotifierWindowsMask, PrefixLengthsBecomeHostOrderMasks) {
  // The mask depends on the prefix length alone: 24 sets the top 24 bits and 32 sets them all. 33
  // is longer than an IPv4 address and gives 0.
  EXPECT_EQ(CIpInterfaceChangeNotifierWindows::maskOf(row(1, sEthernet, IpDadStatePreferred, 24)),
            0xFFFFFF00u);
  EXPECT_EQ(CIpInterfaceChangeNotifierWindows::maskOf(row(1, sEthernet, IpDadStatePreferred, 32)),
            0xFFFFFFFFu);
  EXPECT_EQ(CIpInterfaceChangeNotifierWindows::maskOf(row(1, sEthernet, IpDadStatePreferred, 33)),
            0u);
}

}  // namespace
}  // namespace zq
