/*
 * Checks the Linux route table code at two levels. RouteNetlinkTest calls CLinuxRouteNetlink
 * directly: it reads the bytes of the requests it builds and feeds it answers assembled by
 * CAnswer, so malformed kernel replies can be tried as well. RouteTableKernelTest goes through the
 * network manager against the real kernel, with veth links and the ip command as the independent
 * witness. Both fixtures enter a fresh network namespace first, so routes made by one test cannot
 * reach another. Addresses and masks in CNetworkRoute are in host order, while the attributes in
 * messages carry addresses in network order.
 */
#include "network/zq_network_routing_linux.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/log/zq_log.h"
#include "zq_network_test_support.h"

namespace zq {
namespace {

// Text addresses go through test::address(), so they end up in host order like the mask, which is
// passed as a plain number: a /24 is 0xFFFFFF00.
CNetworkRoute makeRoute(const char* name, const char* destination, uint32_t mask,
                        const char* gateway, uint32_t metric) {
  CNetworkRoute route;
  route.mInterfaceName = name;
  route.mDestination = test::address(destination);
  route.mSubnetMask = mask;
  route.mGateway = test::address(gateway);
  route.mMetric = metric;
  return route;
}

// Builds kernel answers: route messages, DONE and ERROR.
class CAnswer {
 public:
  // Appends one message and returns the object, so calls chain into one buffer in the order
  // written. Attribute values are copied byte for byte: the caller applies htonl to addresses but
  // leaves the metric and the interface index in host order.
  CAnswer& route(uint8_t family, uint8_t table, uint8_t dstLength,
                 std::vector<std::pair<uint16_t, uint32_t>> attributes, uint16_t flags = 0) {
    // An offset is kept rather than a pointer, because the resize can move the buffer. The header
    // pointers are therefore taken after it.
    const size_t start = mBytes.size();
    // One message takes 16 bytes of nlmsghdr, 12 of rtmsg and 8 for each attribute, so three
    // attributes give 52. These sizes are multiples of 4, so the next message starts aligned
    // without padding. The zero fill covers the fields that are not set below.
    mBytes.resize(start + NLMSG_LENGTH(sizeof(rtmsg)) + attributes.size() * RTA_LENGTH(4), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(mBytes.data() + start);
    header->nlmsg_len = static_cast<uint32_t>(mBytes.size() - start);
    header->nlmsg_type = RTM_NEWROUTE;
    header->nlmsg_flags = flags;
    auto* message = reinterpret_cast<rtmsg*>(NLMSG_DATA(header));
    message->rtm_family = family;
    message->rtm_table = table;
    message->rtm_dst_len = dstLength;
    size_t offset = start + NLMSG_LENGTH(sizeof(rtmsg));
    for (const auto& [type, value] : attributes) {
      auto* attribute = reinterpret_cast<rtattr*>(mBytes.data() + offset);
      attribute->rta_len = RTA_LENGTH(4);
      attribute->rta_type = type;
      std::memcpy(RTA_DATA(attribute), &value, 4);
      offset += RTA_LENGTH(4);
    }
    return *this;
  }
  // DONE and ERROR share this layout of 16 + 20 = 36 bytes. The error is the first field of
  // nlmsgerr, where the kernel puts a negative errno, or 0 for an acknowledgement.
  CAnswer& control(uint16_t type, int32_t error = 0) {
    const size_t start = mBytes.size();
    mBytes.resize(start + NLMSG_LENGTH(sizeof(nlmsgerr)), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(mBytes.data() + start);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(nlmsgerr));
    header->nlmsg_type = type;
    std::memcpy(NLMSG_DATA(header), &error, sizeof(error));
    return *this;
  }
  const char* data() const { return reinterpret_cast<const char*>(mBytes.data()); }
  unsigned size() const { return static_cast<unsigned>(mBytes.size()); }

 private:
  std::vector<uint8_t> mBytes;
};

class RouteNetlinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    // No network manager is wanted here, since the table is created by hand below. The platform
    // still supplies the log manager that CLogCapture needs.
    mPlatform = std::make_unique<CTestPlatform>(false);
    mTable = std::make_unique<CLinuxRouteNetlink>();
    ASSERT_TRUE(mTable->isInitialized());
  }

  // Feeds the bytes to the parser without any socket. The status is reset first, so that a value
  // left by an earlier call cannot pass for this one's result. A null routes pointer asks for the
  // status alone.
  TStatus parse(const CAnswer& answer, CLinuxRouteNetlink::EResponseStatus& status,
                std::vector<CNetworkRoute>* routes) {
    status = CLinuxRouteNetlink::NoResponse;
    return mTable->parseResponse(answer.data(), answer.size(), status, routes);
  }

  // Declared before the table, so it is destroyed after it and the log manager outlives the table.
  std::unique_ptr<CTestPlatform> mPlatform;
  std::unique_ptr<CLinuxRouteNetlink> mTable;
};

TEST_F(RouteNetlinkTest, DestinationLengthFromMask) {
  const struct {
    const char* mDestination;
    uint32_t mMask;
    TStatus mStatus;
    unsigned mLength;
  } cases[] = {
      {"0.0.0.0", 0xFFFFFF00u, StatusOk, 0},  // a default route, whatever its mask
      {"10.0.0.7", 0, StatusOk, 32},          // a host route
      {"10.0.0.0", 0xFFFFFF00u, StatusOk, 24},
      {"10.0.0.7", 0xFFFFFFFFu, StatusOk, 32},
      {"128.0.0.0", 0x80000000u, StatusOk, 1},
      {"10.0.0.1", 0xFFFFFF00u, StatusInvalidArgument, 99},  // host bits outside the mask
      {"10.0.0.0", 0xFF00FF00u, StatusInvalidArgument, 99},  // a hole in the mask
  };
  for (const auto& c : cases) {
    // 99 is no possible prefix length. Finding it again in the two rejected cases proves that a
    // failure leaves the output alone.
    unsigned char length = 99;
    EXPECT_EQ(mTable->calculateDstLen(makeRoute("", c.mDestination, c.mMask, "0.0.0.0", 0), length),
              c.mStatus)
        << c.mDestination;
    EXPECT_EQ(length, c.mLength) << c.mDestination;
  }
}

TEST_F(RouteNetlinkTest, BuildsDumpAndAddRequests) {
  CLinuxRouteNetlink::SNetlinkRequest request;
  // The offsets read further down hold only if the request struct has no padding beyond the size
  // the class declares.
  ASSERT_EQ(sizeof(request), CLinuxRouteNetlink::sRequestSize);
  ASSERT_EQ(mTable->buildRequest(CLinuxRouteNetlink::OperationDump, nullptr, request), StatusOk);
  // 16 bytes of nlmsghdr plus 12 of rtmsg: a dump carries no attributes.
  EXPECT_EQ(request.mHeader.nlmsg_len, 28u);
  EXPECT_EQ(request.mHeader.nlmsg_type, RTM_GETROUTE);
  // NLM_F_REQUEST (0x1), NLM_F_ACK (0x4) and NLM_F_DUMP (0x300).
  EXPECT_EQ(request.mHeader.nlmsg_flags, 0x0305);
  EXPECT_EQ(request.mHeader.nlmsg_seq, 0u);
  EXPECT_EQ(request.mMessage.rtm_family, AF_INET);
  EXPECT_EQ(request.mMessage.rtm_table, RT_TABLE_MAIN);
  EXPECT_EQ(request.mMessage.rtm_type, RTN_UNICAST);

  // The link has to exist before the request is built, because its name is turned into an
  // interface index at that point.
  ASSERT_EQ(test::run("ip link add zqt0 type veth peer name zqt1"), 0);
  const CNetworkRoute route = makeRoute("zqt0", "10.0.0.0", 0xFFFFFF00u, "10.0.0.254", 100);
  ASSERT_EQ(mTable->buildRequest(CLinuxRouteNetlink::OperationAdd, &route, request), StatusOk);
  // 28 bytes of headers plus four attributes of 8 bytes each.
  EXPECT_EQ(request.mHeader.nlmsg_len, 60u);
  EXPECT_EQ(request.mHeader.nlmsg_type, RTM_NEWROUTE);
  // NLM_F_REQUEST, NLM_F_ACK and NLM_F_CREATE (0x400). NLM_F_EXCL and NLM_F_REPLACE are not set.
  EXPECT_EQ(request.mHeader.nlmsg_flags, 0x0405);
  // The dump above took number 0, so the sequence number moves on by one from request to request
  // on the same table object.
  EXPECT_EQ(request.mHeader.nlmsg_seq, 1u);
  EXPECT_EQ(request.mMessage.rtm_dst_len, 24);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&request);
  // Each attribute is a 4-byte rtattr head followed by a 4-byte value, so the offsets go up by 8
  // and a value sits at its offset + 4. The table fixes the order of the attributes as well as
  // their content.
  const struct {
    unsigned mOffset;
    uint16_t mType;
    uint32_t mValue;
  } attributes[] = {{28, RTA_PRIORITY, 100},
                    {36, RTA_GATEWAY, htonl(test::address("10.0.0.254"))},
                    {44, RTA_DST, htonl(test::address("10.0.0.0"))},
                    {52, RTA_OIF, if_nametoindex("zqt0")}};
  for (const auto& a : attributes) {
    rtattr head;
    uint32_t value;
    // Copied out with memcpy, because reading the structs through a cast byte pointer would break
    // the aliasing rules.
    std::memcpy(&head, bytes + a.mOffset, sizeof(head));
    std::memcpy(&value, bytes + a.mOffset + 4, sizeof(value));
    EXPECT_EQ(head.rta_len, 8) << a.mOffset;
    EXPECT_EQ(head.rta_type, a.mType) << a.mOffset;
    EXPECT_EQ(value, a.mValue) << a.mOffset;
  }

  // A name that names no interface still builds, with output interface 0.
  const CNetworkRoute unknown = makeRoute("zqtnone", "10.0.0.0", 0xFFFFFF00u, "0.0.0.0", 0);
  ASSERT_EQ(mTable->buildRequest(CLinuxRouteNetlink::OperationDelete, &unknown, request), StatusOk);
  EXPECT_EQ(request.mHeader.nlmsg_flags, 0x0005);
  uint32_t index = 7;
  // The value of RTA_OIF: attribute offset 52 plus the 4-byte head. The add request built before
  // left the index of zqt0 in these bytes, so a 0 shows that the buffer was written anew.
  std::memcpy(&index, bytes + 56, sizeof(index));
  EXPECT_EQ(index, 0u);
  // Host bit 1 lies outside the /24 mask. The builder passes on the refusal that
  // DestinationLengthFromMask checks, and does not send a truncated network.
  const CNetworkRoute invalid = makeRoute("", "10.0.0.1", 0xFFFFFF00u, "0.0.0.0", 0);
  EXPECT_EQ(mTable->buildRequest(CLinuxRouteNetlink::OperationAdd, &invalid, request),
            StatusInvalidArgument);
  EXPECT_EQ(mTable->buildRequest(static_cast<CLinuxRouteNetlink::EOperation>(3), nullptr, request),
            StatusInvalidArgument);
}

TEST_F(RouteNetlinkTest, DecodesRouteMessagesOfEveryIpv4Table) {
  // Three route messages and the closing DONE share one buffer, so the parser has to step from
  // message to message by nlmsg_len. The second comes from the local table and is expected in the
  // result too.
  CAnswer answer;
  answer
      .route(AF_INET, RT_TABLE_MAIN, 24,
             {{RTA_DST, htonl(test::address("10.0.0.0"))},
              {RTA_GATEWAY, htonl(test::address("10.0.0.254"))},
              {RTA_PRIORITY, 100}})
      .route(AF_INET, RT_TABLE_LOCAL, 32,
             {{RTA_DST, htonl(test::address("127.0.0.1"))}, {RTA_OIF, 1}})
      .route(AF_INET, RT_TABLE_MAIN, 0, {{RTA_GATEWAY, htonl(test::address("192.168.1.1"))}})
      .control(NLMSG_DONE);
  CLinuxRouteNetlink::EResponseStatus status;
  std::vector<CNetworkRoute> routes;
  ASSERT_EQ(parse(answer, status, &routes), StatusOk);
  EXPECT_EQ(status, CLinuxRouteNetlink::DoneReceived);
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].mDestination, test::address("10.0.0.0"));
  // The mask is rebuilt from rtm_dst_len: 24 leading ones give 0xFFFFFF00, 32 give 0xFFFFFFFF and
  // 0 gives 0.
  EXPECT_EQ(routes[0].mSubnetMask, 0xFFFFFF00u);
  EXPECT_EQ(routes[0].mGateway, test::address("10.0.0.254"));
  EXPECT_EQ(routes[0].mMetric, 100u);
  // The first message has no RTA_OIF, which leaves the name empty. The second names index 1, which
  // is lo in the fresh namespace.
  EXPECT_EQ(routes[0].mInterfaceName, "");
  EXPECT_EQ(routes[1].mSubnetMask, 0xFFFFFFFFu);
  EXPECT_EQ(routes[1].mInterfaceName, "lo");
  // A default route carries no RTA_DST attribute, so the destination must come out as 0.
  EXPECT_EQ(routes[2].mDestination, 0u);
  EXPECT_EQ(routes[2].mSubnetMask, 0u);
}

TEST_F(RouteNetlinkTest, RejectsBrokenAnswers) {
  CLinuxRouteNetlink::EResponseStatus status;
  std::vector<CNetworkRoute> routes;
  test::CLogCapture log("Core.Network.LinuxRouteNetlink");
  // The kernel reports errors as negative errno values. The log turns -17 into 17 for strerror,
  // and the status is set to ErrorReceived although the call itself fails.
  EXPECT_EQ(parse(CAnswer().control(NLMSG_ERROR, -17), status, nullptr), StatusUnknownError);
  EXPECT_EQ(status, CLinuxRouteNetlink::ErrorReceived);
  EXPECT_EQ(log.texts(ELogLevel::Error),
            (std::vector<std::string>{"Error while parsing netlink message from kernel: " +
                                      std::string(std::strerror(17)) + " (17)"}));
  // An ERROR message with code 0 is how netlink acknowledges a request, so it counts as success.
  EXPECT_EQ(parse(CAnswer().control(NLMSG_ERROR, 0), status, nullptr), StatusOk);
  EXPECT_EQ(status, CLinuxRouteNetlink::AckReceived);
  // One answer may hold a single closing message. A second DONE, or a DONE after an
  // acknowledgement, makes the whole answer invalid.
  EXPECT_EQ(parse(CAnswer().control(NLMSG_DONE).control(NLMSG_DONE), status, nullptr),
            StatusUnknownError);
  EXPECT_EQ(parse(CAnswer().control(NLMSG_ERROR, 0).control(NLMSG_DONE), status, nullptr),
            StatusUnknownError);
  // When routes are collected, a message of another address family is an error and is not passed
  // over.
  EXPECT_EQ(parse(CAnswer().route(AF_INET6, RT_TABLE_LOCAL, 0, {}), status, &routes),
            StatusUnknownError);
  // The kernel sets NLM_F_DUMP_INTR when the table changed during the dump. The list may then be
  // inconsistent, so it is refused.
  EXPECT_EQ(parse(CAnswer().route(AF_INET, RT_TABLE_MAIN, 0, {}, NLM_F_DUMP_INTR), status, &routes),
            StatusUnknownError);
  // No interface has index 99999 in this namespace, so the index cannot be turned into a name and
  // the route is rejected.
  EXPECT_EQ(parse(CAnswer().route(AF_INET, RT_TABLE_MAIN, 0, {{RTA_OIF, 99999}}), status, &routes),
            StatusUnknownError);
  // Route messages are skipped when nobody wants them.
  EXPECT_EQ(parse(CAnswer().route(AF_INET6, RT_TABLE_LOCAL, 0, {}), status, nullptr), StatusOk);
}

TEST(RouteCoverTest, CoveringRouteIsTheWiderOrEqualOne) {
  const CNetworkRoute kernel = makeRoute("zqt0", "10.0.0.0", 0xFFFFFF00u, "0.0.0.0", 100);
  const struct {
    CNetworkRoute mRoute;
    bool mCovered;
  } cases[] = {
      {makeRoute("zqt0", "10.0.0.7", 0xFFFFFFFFu, "0.0.0.0", 200), true},
      {makeRoute("zqt0", "10.0.0.7", 0xFFFFFFFFu, "0.0.0.0", 50), false},   // lower metric
      {makeRoute("zqt1", "10.0.0.7", 0xFFFFFFFFu, "0.0.0.0", 200), false},  // other link
      {makeRoute("zqt0", "10.0.1.7", 0xFFFFFFFFu, "0.0.0.0", 200), false},  // outside
      {makeRoute("zqt0", "10.0.0.0", 0xFFFF0000u, "0.0.0.0", 200), false},  // wider
      {makeRoute("zqt0", "10.0.0.9", 0xFFFFFFFFu, "10.0.0.1", 200), true},  // any gateway
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CLinuxRouteNetlink::covers(kernel, c.mRoute), c.mCovered)
        << c.mRoute.mInterfaceName << " " << c.mRoute.mDestination << " " << c.mRoute.mMetric;
  }
  // An empty interface name and a zero mask act as wildcards on the covering side, so a
  // default-constructed route covers this one although it names no link.
  EXPECT_TRUE(CLinuxRouteNetlink::covers(CNetworkRoute(), kernel));
}

TEST_F(RouteNetlinkTest, ClosedTableAnswersNotConnected) {
  // SetUp left the connection open, so opening it again changes nothing and answers 1 instead of
  // StatusOk. Closing a closed connection does the same below.
  EXPECT_EQ(mTable->openKernelNetlink(), 1);
  EXPECT_EQ(mTable->closeKernelNetlink(), StatusOk);
  test::CLogCapture log("Core.Network.LinuxRouteNetlink");
  EXPECT_EQ(mTable->closeKernelNetlink(), 1);
  EXPECT_EQ(log.texts(ELogLevel::Warning),
            (std::vector<std::string>{"Connection to netlink system is already closed"}));
  // One entry here and metric 5 below are marks: the checks after the calls show that a closed
  // table leaves the caller's output as it was.
  std::vector<CNetworkRoute> routes(1);
  CNetworkRoute route;
  route.mMetric = 5;
  // isRouteSet() is the exception: it clears its flag even when it fails, so it starts as true
  // here.
  bool set = true;
  EXPECT_EQ(mTable->getAllRoutes(routes), StatusNotConnected);
  EXPECT_EQ(mTable->getRoutes(CNetworkRoute(), routes), StatusNotConnected);
  EXPECT_EQ(mTable->getDefaultRoute(route), StatusNotConnected);
  EXPECT_EQ(mTable->isRouteSet(route, set), StatusNotConnected);
  EXPECT_FALSE(set);
  EXPECT_EQ(mTable->addRoute(route), StatusNotConnected);
  EXPECT_EQ(mTable->delRoute(route), StatusNotConnected);
  EXPECT_EQ(routes.size(), 1u);
  EXPECT_EQ(route.mMetric, 5u);
  // A reset reopens the connection, after which the same object is usable again.
  EXPECT_EQ(mTable->reset(), StatusOk);
  EXPECT_TRUE(mTable->isInitialized());
}

class RouteTableKernelTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    // The manager's address-change notifier holds a netlink socket too.
    mPlatform = std::make_unique<CTestPlatform>();
    ASSERT_TRUE(mPlatform->isInitialized());
    mManager = mPlatform->getNetworkManager();
    for (const char* command :
         {"ip link add zqt0 type veth peer name zqt1", "ip link add zqt2 type veth peer name zqt3",
          "ip link set zqt0 up", "ip link set zqt1 up", "ip link set zqt2 up",
          "ip link set zqt3 up", "ip addr add 192.168.1.20/24 dev zqt0",
          "ip addr add 192.168.2.20/24 dev zqt2"}) {
      ASSERT_EQ(test::run(command), 0) << command;
    }
  }

  std::unique_ptr<CTestPlatform> mPlatform;
  // Borrowed from mPlatform, which owns the manager.
  ANetworkManager* mManager = nullptr;
};

TEST_F(RouteTableKernelTest, FilterNamingOneLinkReturnsOnlyItsRoutes) {
  ASSERT_EQ(test::run("ip route add 10.1.0.0/16 dev zqt0"), 0);
  ASSERT_EQ(test::run("ip route add 10.2.0.0/16 dev zqt2"), 0);
  // Fields left at their defaults do not restrict the result, so this filter selects by link
  // alone.
  CNetworkRoute filter;
  filter.mInterfaceName = "zqt0";
  std::vector<CNetworkRoute> routes;
  ASSERT_EQ(mManager->getRoutes(filter, routes), StatusOk);
  // Without this check an empty result would pass the loop below without testing anything.
  ASSERT_FALSE(routes.empty());
  bool sawOwnRoute = false;
  for (const CNetworkRoute& route : routes) {
    EXPECT_EQ(route.mInterfaceName, "zqt0");
    sawOwnRoute |= route.mDestination == test::address("10.1.0.0");
  }
  EXPECT_TRUE(sawOwnRoute);

  std::vector<CNetworkRoute> all;
  ASSERT_EQ(mManager->getAllRoutes(all), StatusOk);
  EXPECT_GT(all.size(), routes.size());
}

TEST_F(RouteTableKernelTest, DefaultRouteIsTheFirstOfTheDump) {
  CNetworkRoute route;
  // With no default route in the namespace the call has to fail and leave this 77 untouched.
  route.mMetric = 77;
  EXPECT_EQ(mManager->getDefaultRoute(route), StatusUnknownError);
  EXPECT_EQ(route.mMetric, 77u);
  ASSERT_EQ(test::run("ip route add default via 192.168.1.1 dev zqt0 metric 10"), 0);
  ASSERT_EQ(mManager->getDefaultRoute(route), StatusOk);
  EXPECT_EQ(route.mGateway, test::address("192.168.1.1"));
  EXPECT_EQ(route.mInterfaceName, "zqt0");
  EXPECT_EQ(route.mMetric, 10u);
}

TEST_F(RouteTableKernelTest, CoveredRouteIsNotAddedAgain) {
  ASSERT_EQ(test::run("ip route add 10.0.0.0/24 dev zqt0 metric 100"), 0);
  // The kernel's /24 with metric 100 already covers this host route with metric 200. Nothing is
  // added, and the manager answers 1 instead of StatusOk.
  EXPECT_EQ(mManager->addRoute(makeRoute("zqt0", "10.0.0.7", 0xFFFFFFFFu, "0.0.0.0", 200)), 1);
  // Metric 50 is better than the 100 of the /24, so this route is not covered and really goes to
  // the kernel.
  const CNetworkRoute narrower = makeRoute("zqt0", "10.0.0.7", 0xFFFFFFFFu, "0.0.0.0", 50);
  EXPECT_EQ(mManager->addRoute(narrower), StatusOk);
  EXPECT_EQ(mManager->delRoute(narrower), StatusOk);
  // Deleting a route that was never there is also answered with 1.
  EXPECT_EQ(mManager->delRoute(makeRoute("zqt2", "10.7.0.0", 0xFFFF0000u, "0.0.0.0", 0)), 1);
}

TEST_F(RouteTableKernelTest, AddedRouteShowsInIpRouteUntilDeleted) {
  const CNetworkRoute route = makeRoute("zqt2", "10.20.0.0", 0xFFFF0000u, "192.168.2.1", 30);
  ASSERT_EQ(mManager->addRoute(route), StatusOk);
  const std::string shown = test::capture("ip route show dev zqt2");
  EXPECT_NE(shown.find("10.20.0.0/16 via 192.168.2.1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("metric 30"), std::string::npos) << shown;
  ASSERT_EQ(mManager->delRoute(route), StatusOk);
  EXPECT_EQ(test::capture("ip route show dev zqt2").find("10.20.0.0/16"), std::string::npos);
}

TEST_F(RouteTableKernelTest, KernelRefusalFailsTheAdd) {
  // Captures the parent logger, so records of the netlink class and of the manager land in one
  // list, in the order they were logged.
  test::CLogCapture log("Core.Network");
  // The gateway lies on no link of zqt2.
  EXPECT_EQ(mManager->addRoute(makeRoute("zqt2", "10.30.0.0", 0xFFFF0000u, "172.16.0.1", 0)),
            StatusUnknownError);
  const std::vector<std::string> errors = log.texts(ELogLevel::Error);
  ASSERT_EQ(errors.size(), 3u);
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(errors[0].rfind("Error while parsing netlink message from kernel: ", 0), 0u);
  // 101 is ENETUNREACH, the kernel's answer to a gateway it cannot reach.
  EXPECT_NE(errors[0].find("(101)"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "Could not check response after adding new route");
  EXPECT_EQ(errors[2], "Failed to add new network route");
}

// Makes socket(AF_NETLINK, ...) fail with EMFILE on the calling thread only,
// for the rest of its life. False where filters cannot be installed.
bool refuseNetlinkSocketsOnThisThread() {
#if defined(__x86_64__)
  constexpr uint32_t sArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
  constexpr uint32_t sArch = AUDIT_ARCH_I386;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__i386__)
  // The jumps count instructions to skip. A foreign architecture falls through to the first ALLOW,
  // since system call numbers differ between architectures. A call other than socket skips three
  // to the last ALLOW, and a family other than AF_NETLINK skips one to it. What remains gets
  // EMFILE without entering the kernel's socket code.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  // Without this flag, installing a filter needs CAP_SYS_ADMIN.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  // Applies to the calling thread and cannot be taken back, which is why the caller uses a thread
  // that ends afterwards.
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return false;
  // A process that reaches socket() through socketcall() is not filtered.
  const int probe = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (probe < 0) return true;
  ::close(probe);
  return false;
#endif
}

// Runs the call on a thread of its own that cannot open a netlink socket.
// Where no filter can be installed (an emulator), every descriptor of the
// process is taken instead; the sanitizers' checks need descriptors, so the
// filter is preferred.
TStatus runWithoutNetlinkSockets(const std::function<TStatus()>& call) {
  // The thread writes both variables by reference. They are read after join(), so no lock is
  // needed.
  TStatus status = StatusUnknownError;
  bool filtered = false;
  std::thread([&] {
    filtered = refuseNetlinkSocketsOnThisThread();
    if (filtered) status = call();
  }).join();
  // If the filter did not take hold, the call has not run yet, so the fallback below still runs it
  // exactly once.
  if (filtered) return status;

  rlimit saved{};
  if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return StatusUnknownError;
  rlimit tight = saved;
  // Only the soft limit drops, so it can be raised again without privileges. The low value also
  // keeps the number of duplicates small.
  tight.rlim_cur = 64;
  if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) return StatusUnknownError;
  std::vector<int> held;
  // dup takes the lowest free number, so this loop fills the gaps below the limit until it fails.
  for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) held.push_back(fd);
  status = call();
  // Descriptors are given back before returning, so that the caller's checks run in a normal
  // process.
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  return status;
}

TEST_F(RouteTableKernelTest, NoNetlinkConnectionFailsTheRouteOperations) {
  test::CLogCapture log("Core.Network.ManagerLinux");
  std::vector<CNetworkRoute> routes;
  // The manager was set up while netlink sockets could still be opened, so this failure shows that
  // getRoutes() opens a connection of its own during the call.
  const TStatus status =
      runWithoutNetlinkSockets([&] { return mManager->getRoutes(CNetworkRoute(), routes); });
  EXPECT_EQ(status, StatusUnknownError);
  EXPECT_TRUE(routes.empty());
  EXPECT_EQ(
      log.texts(ELogLevel::Error),
      (std::vector<std::string>{"Connection to netlink system is not correctly initialized"}));
}

TEST_F(RouteTableKernelTest, ListsEveryRouteOfALargeTableWhileTheNotifierLives) {
  ASSERT_NE(mManager->getIpInterfaceChangeNotifier(), nullptr);
  std::string batch;
  for (int i = 0; i < 200; ++i) {
    // The newline ends up inside the single quotes of the printf command, and one ip process then
    // reads the 200 lines as a batch.
    batch += "route add 10.50." + std::to_string(i) + ".0/24 dev zqt2\n";
  }
  ASSERT_EQ(test::run("printf '" + batch + "' | ip -batch -"), 0);
  CNetworkRoute filter;
  filter.mInterfaceName = "zqt2";
  filter.mDestination = test::address("10.50.0.0");
  filter.mSubnetMask = 0xFFFF0000u;
  std::vector<CNetworkRoute> routes;
  ASSERT_EQ(mManager->getRoutes(filter, routes), StatusOk);
  EXPECT_EQ(routes.size(), 200u);
}

}  // namespace
}  // namespace zq
