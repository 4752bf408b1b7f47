#include "zq/network/zq_ip_end_point.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/log/zq_log.h"
#include "zq/platform/zq_message.h"
#include "zq_network_test_support.h"

namespace zq {
namespace {

class IpEndPointTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    mPlatform = std::make_unique<CTestPlatform>();
    ASSERT_TRUE(mPlatform->isInitialized());
  }

  std::unique_ptr<CTestPlatform> mPlatform;
};

TEST_F(IpEndPointTest, SetIpAddressParsesLikeInetAtonAndKeepsTheOldValueOnFailure) {
  const struct {
    const char* mText;
    TStatus mStatus;
    uint32_t mAddress;
  } cases[] = {
      {"192.168.0.10", StatusOk, 0xC0A8000Au},  {"10.1", StatusOk, 0x0A000001u},
      {"", StatusInvalidArgument, 0x01020304u}, {"300.1.2.3", StatusUnknownError, 0x01020304u},
      {"abc", StatusUnknownError, 0x01020304u},
  };
  for (const auto& c : cases) {
    CIpEndPoint endPoint(0x01020304u, 3956);
    EXPECT_EQ(endPoint.setIpAddress(c.mText), c.mStatus) << c.mText;
    EXPECT_EQ(endPoint.mIpAddress, c.mAddress) << c.mText;
    EXPECT_EQ(endPoint.mPort, 3956) << c.mText;
  }
}

TEST_F(IpEndPointTest, PrintsDottedAddressColonPort) {
  EXPECT_EQ(CIpEndPoint().toString(), "0.0.0.0:0");
  EXPECT_EQ(CIpEndPoint(0xC0A8000Au, 3956).toString(), "192.168.0.10:3956");
  EXPECT_EQ(CIpEndPoint(0xFFFFFFFFu, 65535).toString(), "255.255.255.255:65535");
}

TEST_F(IpEndPointTest, LogFormReadsLikeTheTextForm) {
  // Has to exist before the messages are logged, as its contents are compared below.
  test::CLogCapture log("Test.EndPoint");
  CLogger* logger = getLogger("Test.EndPoint");
  ZQ_LOG_INFO(logger) << CIpEndPoint();
  ZQ_LOG_INFO(logger) << "to " << CIpEndPoint(0xC0A8000Au, 3956) << "!";
  EXPECT_EQ(log.texts(ELogLevel::Info),
            (std::vector<std::string>{"0.0.0.0:0", "to 192.168.0.10:3956!"}));
}

TEST_F(IpEndPointTest, ConvertsOnlyTheCharactersOfTheView) {
  const ANetworkManager& manager = *mPlatform->getNetworkManager();
  unsigned address = 7;
  EXPECT_EQ(manager.convertAddress(std::string_view("10.0.0.1junk", 8), address), StatusOk);
  EXPECT_EQ(address, 0x0A000001u);
  address = 7;
  EXPECT_EQ(manager.convertAddress(std::string_view(), address), StatusInvalidArgument);
  EXPECT_EQ(address, 7u);
}

// A buffer too small for the longest address, or none, is refused: success would leave the
// caller reading a buffer that holds no text.
TEST_F(IpEndPointTest, AddressToTextNeedsSixteenBytes) {
  const ANetworkManager& manager = *mPlatform->getNetworkManager();
  char buffer[16];
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(manager.convertAddress(0xC0A8000Au, 15, buffer), StatusInvalidArgument);
  EXPECT_EQ(manager.convertAddress(0xC0A8000Au, 0, buffer), StatusInvalidArgument);
  // Compares all sixteen bytes by length, since an untouched buffer has no terminator.
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(16, 'x'));
  EXPECT_EQ(manager.convertAddress(0xC0A8000Au, 16, buffer), StatusOk);
  EXPECT_STREQ(buffer, "192.168.0.10");
  EXPECT_EQ(manager.convertAddress(0xFFFFFFFFu, 16, buffer), StatusOk);
  EXPECT_STREQ(buffer, "255.255.255.255");
  EXPECT_EQ(manager.convertAddress(0xFFFFFFFFu, 16, nullptr), StatusInvalidArgument);
}

TEST(MessageTest, DefaultsToNoMessage) {
  // A default message has type -1, which keeps it apart from eQuit with its value 2.
  EXPECT_EQ(CMessage().mType, -1);
  EXPECT_EQ(CMessage(CMessage::eQuit).mType, 2);
}

}  // namespace
}  // namespace zq
