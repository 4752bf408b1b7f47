#pragma once
// The connection to the kernel's IPv4 routing table over rtnetlink: requests
// to dump, add and delete routes, the decoding of the answers, and the route
// operations built on them. Every operation works on a fresh dump. Not
// thread-safe: one table object serves one thread for one operation.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdint>
#include <vector>

#include "zq/base/zq_status.h"
#include "zq/network/zq_network_route.h"

namespace zq {

class CLogger;

class CLinuxRouteNetlink {
 public:
  enum EOperation { OperationAdd = 0, OperationDelete = 1, OperationDump = 2 };
  enum EResponseStatus { NoResponse = 0, DoneReceived = 1, AckReceived = 2, ErrorReceived = 3 };

  // The request as sent: header, rtmsg and room for four 32-bit attributes.
  struct SNetlinkRequest {
    nlmsghdr mHeader;
    rtmsg mMessage;
    char mAttributes[32];
  };
  static constexpr unsigned sRequestSize = 60;

  // Opens the connection; isInitialized tells whether that worked.
  CLinuxRouteNetlink();
  ~CLinuxRouteNetlink();
  CLinuxRouteNetlink(const CLinuxRouteNetlink&) = delete;
  CLinuxRouteNetlink& operator=(const CLinuxRouteNetlink&) = delete;

  bool isInitialized() const { return mInitialized; }
  // 0 done, 1 nothing to do, StatusUnknownError refused by the system.
  ZQ_NODISCARD TStatus openKernelNetlink();
  ZQ_NODISCARD TStatus closeKernelNetlink();
  ZQ_NODISCARD TStatus reset();

  // Route operations: 1 when there was nothing to do, StatusNotConnected on a closed table.
  ZQ_NODISCARD TStatus getAllRoutes(std::vector<CNetworkRoute>& routes);
  // Appends the dumped routes that filter covers.
  ZQ_NODISCARD TStatus getRoutes(const CNetworkRoute& filter, std::vector<CNetworkRoute>& routes);
  ZQ_NODISCARD TStatus getDefaultRoute(CNetworkRoute& route);
  ZQ_NODISCARD TStatus isRouteSet(const CNetworkRoute& route, bool& set);
  ZQ_NODISCARD TStatus addRoute(const CNetworkRoute& route);
  ZQ_NODISCARD TStatus delRoute(const CNetworkRoute& route);

  // A covers B: B lies within A; an empty name and a zero gateway of A match any.
  static bool covers(const CNetworkRoute& a, const CNetworkRoute& b);

  // The message codec.
  ZQ_NODISCARD TStatus buildRequest(EOperation operation, const CNetworkRoute* route,
                                    SNetlinkRequest& request);
  ZQ_NODISCARD TStatus sendRequest(EOperation operation, const CNetworkRoute* route);
  ZQ_NODISCARD TStatus addRouteToRequest(const CNetworkRoute& route, SNetlinkRequest& request);
  ZQ_NODISCARD TStatus addMessageToRequest(unsigned short type, unsigned value, unsigned capacity,
                                           nlmsghdr& header);
  ZQ_NODISCARD TStatus calculateDstLen(const CNetworkRoute& route, unsigned char& length);
  ZQ_NODISCARD TStatus receiveResponseLowLevel(int flags, int size, char* buffer, int& received);
  ZQ_NODISCARD TStatus receiveResponse(std::vector<char>& buffer);
  // One answer datagram; routes (when given) get its route messages appended.
  ZQ_NODISCARD TStatus getAndParseResponse(EResponseStatus& status,
                                           std::vector<CNetworkRoute>* routes);
  ZQ_NODISCARD TStatus parseResponse(const char* data, unsigned length, EResponseStatus& status,
                                     std::vector<CNetworkRoute>* routes);
  ZQ_NODISCARD TStatus parseNetlinkRouteMessage(const nlmsghdr& message, CNetworkRoute& route);

 private:
  // Reads answer datagrams until one ends the dump (NLMSG_DONE, also behind
  // the last routes) or reports an error.
  ZQ_NODISCARD TStatus readDump(std::vector<CNetworkRoute>& routes, EResponseStatus& status);
  // The entry line, the open-table check and a dump for the queries.
  ZQ_NODISCARD TStatus dumpForQuery(const char* entry, std::vector<CNetworkRoute>& all);
  // Add or delete, each checked before and after against a fresh dump.
  ZQ_NODISCARD TStatus changeRoute(EOperation operation, const CNetworkRoute& route);

  CLogger* mLogger;
  bool mInitialized = false;
  int mSocket = 0;
  uint32_t mSequenceNumber = 0;
};

}  // namespace zq
