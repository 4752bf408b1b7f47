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
  // 0 done, 1 nothing to do, -4096 refused by the system.
  TStatus openKernelNetlink();
  TStatus closeKernelNetlink();
  TStatus reset();

  // Route operations: 1 when there was nothing to do, -20487 on a closed table.
  TStatus getAllRoutes(std::vector<CNetworkRoute>& routes);
  // Appends the dumped routes that filter covers.
  TStatus getRoutes(const CNetworkRoute& filter, std::vector<CNetworkRoute>& routes);
  TStatus getDefaultRoute(CNetworkRoute& route);
  TStatus isRouteSet(const CNetworkRoute& route, bool& set);
  TStatus addRoute(const CNetworkRoute& route);
  TStatus delRoute(const CNetworkRoute& route);

  // A covers B: B lies within A; an empty name and a zero gateway of A match any.
  static bool covers(const CNetworkRoute& a, const CNetworkRoute& b);

  // The message codec.
  TStatus buildRequest(EOperation operation, const CNetworkRoute* route, SNetlinkRequest& request);
  TStatus sendRequest(EOperation operation, const CNetworkRoute* route);
  TStatus addRouteToRequest(const CNetworkRoute& route, SNetlinkRequest& request);
  TStatus addMessageToRequest(unsigned short type, unsigned value, unsigned capacity,
                              nlmsghdr& header);
  TStatus calculateDstLen(const CNetworkRoute& route, unsigned char& length);
  TStatus receiveResponseLowLevel(int flags, int size, char* buffer, int& received);
  TStatus receiveResponse(std::vector<char>& buffer);
  // One answer datagram; routes (when given) get its route messages appended.
  TStatus getAndParseResponse(EResponseStatus& status, std::vector<CNetworkRoute>* routes);
  TStatus parseResponse(const char* data, unsigned length, EResponseStatus& status,
                        std::vector<CNetworkRoute>* routes);
  TStatus parseNetlinkRouteMessage(const nlmsghdr& message, CNetworkRoute& route);

 private:
  // Reads answer datagrams until one ends the dump (NLMSG_DONE, also behind
  // the last routes) or reports an error.
  TStatus readDump(std::vector<CNetworkRoute>& routes, EResponseStatus& status);
  // The entry line, the open-table check and a dump for the queries.
  TStatus dumpForQuery(const char* entry, std::vector<CNetworkRoute>& all);
  // Add or delete, each checked before and after against a fresh dump.
  TStatus changeRoute(EOperation operation, const CNetworkRoute& route);

  CLogger* mLogger;
  bool mInitialized = false;
  int mSocket = 0;
  uint32_t mSequenceNumber = 0;
};

}  // namespace zq
