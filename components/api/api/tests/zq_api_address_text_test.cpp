// The one reading of IPv4 address texts, by itself and through every export that takes one.

#include "api_manager/zq_api_address_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zq_api_emulated_sensor_fixture.h"

namespace zq {
namespace {

TEST(ApiAddressTextTest, ReadsExactlyFourDecimalFieldsOfAtMost255) {
  struct SCase {
    const char* mText;
    bool mValid;
    uint32_t mAddress;
  } const cases[] = {
      {"127.0.0.2", true, 0x7F000002},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"10.77.0.2", true, 0x0A4D0002},
      {"10.77.0", false, 0},
      {"10.77.0.2.1", false, 0},
      {"10.77..2", false, 0},
      {".10.77.0", false, 0},
      {"10.77.0.", false, 0},
      {"10.77.0.256", false, 0},
      {"10.77.0.1000", false, 0},
      {"10.77.0.2 ", false, 0},
      {" 10.77.0.2", false, 0},
      {"10.77.0.02", false, 0},
      {"010.77.0.2", false, 0},
      {"+10.77.0.2", false, 0},
      {"10.77.0.-2", false, 0},
      {"0x0A.77.0.2", false, 0},
      {"167575554", false, 0},
      {"", false, 0},
      {nullptr, false, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mText != nullptr ? c.mText : "null");
    uint32_t address = 0x12345678;
    EXPECT_EQ(parseDottedQuad(c.mText, address), c.mValid);
    EXPECT_EQ(address, c.mValid ? c.mAddress : 0x12345678u);
  }
}

class ApiAddressTextExportsTest : public CApiEmulatedSensorFixture {};

// Connect, the sensor's new address and its network settings read texts alike: a text that
// is no address is refused at once, as are the two addresses that name no device.
TEST_F(ApiAddressTextExportsTest, EveryExportReadsAddressesAlike) {
  connect();
  struct SCase {
    const char* mText;
    int mConnect;
    int mChangeAddress;
    int mSubnetMask;
  } const cases[] = {
      {"10.77.0", ApiErrorCode_IpAddressInvalid, ApiErrorCode_InvalidParameter,
       ApiErrorCode_InvalidParameter},
      {"127.0.0.3 ", ApiErrorCode_IpAddressInvalid, ApiErrorCode_InvalidParameter,
       ApiErrorCode_InvalidParameter},
      {" 127.0.0.3", ApiErrorCode_IpAddressInvalid, ApiErrorCode_InvalidParameter,
       ApiErrorCode_InvalidParameter},
      {"127.0.0.03", ApiErrorCode_IpAddressInvalid, ApiErrorCode_InvalidParameter,
       ApiErrorCode_InvalidParameter},
      {"0.0.0.0", ApiErrorCode_AddressOrPortZero, ApiErrorCode_AddressOrPortZero, 0},
      {"255.255.255.255", ApiErrorCode_AddressAllOnes, ApiErrorCode_AddressAllOnes, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mText);
    ZQSensor other;
    std::memset(&other, 0, sizeof(other));
    other.index = 1;
    std::strncpy(other.ipAddress, c.mText, sizeof(other.ipAddress) - 1);
    other.port = sSensorGvcpPort;
    // A time-out that a text read as an address would wait out.
    EXPECT_EQ(ZQ_API_ConnectSensor(&other, 20), c.mConnect);
    std::string text = c.mText;
    EXPECT_EQ(ZQ_API_ChangeSensorIpAddress(&mRecord, reinterpret_cast<unsigned char*>(&text[0]),
                                           sSensorGvcpPort),
              c.mChangeAddress);
    EXPECT_EQ(ZQ_API_SetSensorSubnetMask(&mRecord, c.mText), c.mSubnetMask);
  }
}

}  // namespace
}  // namespace zq
