/*
 * Checks which IPv4 interfaces the Linux network manager lists and with what mask, gateway and
 * hardware address. Each test runs in a test network in which virtual links, addresses and routes
 * are set up with ip commands before the list is requested. The platform is created after that
 * network is entered, and the manager is borrowed from it.
 */
#include "zq/linux/network/zq_network_manager_linux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "zq_network_test_support.h"

namespace zq {
namespace {

class NetworkManagerLinuxTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    mPlatform = std::make_unique<CTestPlatform>();
    ASSERT_TRUE(mPlatform->isInitialized());
    mManager = mPlatform->getLinuxNetworkManager();
  }

  // A veth pair with a fixed hardware address on zqt0; both ends up.
  static void makeLink() {
    ASSERT_EQ(test::run("ip link add zqt0 type veth peer name zqt1"), 0);
    ASSERT_EQ(test::run("ip link set zqt0 address 02:00:00:00:00:01"), 0);
    // The links have to be up before a test adds a route through them.
    ASSERT_EQ(test::run("ip link set zqt0 up && ip link set zqt1 up"), 0);
  }

  std::vector<SNetworkInterfaceInfo> list() {
    std::vector<SNetworkInterfaceInfo> interfaces;
    EXPECT_EQ(mManager->getIPv4Interfaces(interfaces), StatusOk);
    return interfaces;
  }

  std::unique_ptr<CTestPlatform> mPlatform;
  // Owned by mPlatform and valid only as long as it lives.
  CNetworkManagerLinux* mManager = nullptr;
};

TEST_F(NetworkManagerLinuxTest, InitializeStartsSelectorAndNotifier) {
  EXPECT_NE(mManager->getSelector(), nullptr);
  EXPECT_NE(mManager->getIpInterfaceChangeNotifier(), nullptr);
  mManager->deinitializeIpInterfaceChangeNotifier();
  EXPECT_EQ(mManager->getIpInterfaceChangeNotifier(), nullptr);
}

// The loopback interface is left out, and a list without entries still counts as success.
TEST_F(NetworkManagerLinuxTest, LoopbackAloneGivesAnEmptyList) {
  std::vector<SNetworkInterfaceInfo> interfaces;
  EXPECT_EQ(mManager->getIPv4Interfaces(interfaces), StatusOk);
  EXPECT_TRUE(interfaces.empty());
}

TEST_F(NetworkManagerLinuxTest, KeepsWhatTheVectorHeld) {
  // Results are appended, so a caller that reuses a vector has to clear it first.
  std::vector<SNetworkInterfaceInfo> interfaces(1);
  interfaces[0].mIpAddress = 42;
  EXPECT_EQ(mManager->getIPv4Interfaces(interfaces), StatusOk);
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].mIpAddress, 42u);
}

TEST_F(NetworkManagerLinuxTest, LinkThatIsDownIsNotListed) {
  ASSERT_EQ(test::run("ip link add zqt0 type veth peer name zqt1"), 0);
  ASSERT_EQ(test::run("ip addr add 192.168.1.20/24 dev zqt0"), 0);
  EXPECT_TRUE(list().empty());
  // Only this end is brought up. Its peer stays down, which does not keep zqt0 off the list.
  ASSERT_EQ(test::run("ip link set zqt0 up"), 0);
  EXPECT_EQ(list().size(), 1u);
}

// The list has one entry per address, not per link, in the order in which the addresses were
// added.
TEST_F(NetworkManagerLinuxTest, TwoAddressesOnOneLinkShareGatewayAndHardwareAddress) {
  makeLink();
  ASSERT_EQ(test::run("ip addr add 192.168.1.20/24 dev zqt0"), 0);
  ASSERT_EQ(test::run("ip addr add 10.0.0.5/8 dev zqt0"), 0);
  ASSERT_EQ(test::run("ip route add default via 192.168.1.1 dev zqt0"), 0);

  const std::vector<SNetworkInterfaceInfo> interfaces = list();
  ASSERT_EQ(interfaces.size(), 2u);
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x01};
  EXPECT_EQ(interfaces[0].mIpAddress, test::address("192.168.1.20"));
  // Masks are in host byte order: /24 sets the upper 24 bits, /8 the upper 8.
  EXPECT_EQ(interfaces[0].mSubnetMask, 0xFFFFFF00u);
  EXPECT_EQ(interfaces[1].mIpAddress, test::address("10.0.0.5"));
  EXPECT_EQ(interfaces[1].mSubnetMask, 0xFF000000u);
  for (const SNetworkInterfaceInfo& info : interfaces) {
    EXPECT_EQ(info.mDefaultGateway, test::address("192.168.1.1"));
    EXPECT_EQ(std::memcmp(info.mHardwareAddress, mac, sizeof(mac)), 0);
  }
}

TEST_F(NetworkManagerLinuxTest, LinkWithoutDefaultRouteHasGatewayZero) {
  makeLink();
  ASSERT_EQ(test::run("ip addr add 192.168.1.20/24 dev zqt0"), 0);
  // Must exist before list() runs, because the warnings are logged during that call.
  test::CLogCapture log("Core.Network.ManagerLinux");
  const std::vector<SNetworkInterfaceInfo> interfaces = list();
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].mDefaultGateway, 0u);
  // zqt0 is up (the IPv4 and the IPv6 entries ask); zqt1 has no route at all.
  const std::vector<std::string> warnings = log.texts(ELogLevel::Warning);
  // At least one, since the same warning may be logged for more than one entry of the link.
  EXPECT_GE(std::count(warnings.begin(), warnings.end(),
                       "Could not find default network route for this network interface"),
            1);
  // Any other warning fails the test, so a new message in this path has to be added here.
  for (const std::string& warning : warnings) {
    EXPECT_TRUE(warning == "Could not find default network route for this network interface" ||
                warning == "No network routes found for this network interface")
        << warning;
  }
}

}  // namespace
}  // namespace zq
