/*
 * Reads and changes the kernel's IPv4 routes over an rtnetlink socket. A request is built in a
 * fixed buffer, sent, and answered by datagrams that receiveResponse fetches and parseResponse
 * splits into messages. The queries share one path: dumpForQuery takes the full table through
 * getAllRoutes, and the caller picks from the result. changeRoute surrounds the add or delete
 * request with two such queries, so success means the table was seen to have changed. Requests and
 * replies use one socket, so a reply must be read before the next request is sent.
 */
#include "network/zq_network_routing_linux.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zq/base/zq_string.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_network_status.h"

namespace zq {

namespace {

constexpr const char* sLoggerName = "Core.Network.LinuxRouteNetlink";
constexpr unsigned sHeaderSize = sizeof(nlmsghdr);
// Offset of the first attribute in a route message: 16 bytes of nlmsghdr plus 12 of rtmsg, 28 in
// total.
constexpr unsigned sRouteMessageStart = NLMSG_ALIGN(sizeof(nlmsghdr)) + sizeof(rtmsg);
// Bounds the datagrams of one dump; each read is non-blocking anyway.
constexpr unsigned sMaxDumpDatagrams = 65536;

// This relies on the GNU strerror_r, which returns the text and may not use the buffer at all. The
// string copies it before the buffer goes out of scope.
std::string errorText(int error) {
  char buffer[128];
  return std::string(strerror_r(error, buffer, sizeof(buffer)));
}

}  // namespace

CLinuxRouteNetlink::CLinuxRouteNetlink() : mLogger(getLogger(sLoggerName)) {
  // A failure is logged there; every route operation tries to open the table again.
  (void)openKernelNetlink();
}

CLinuxRouteNetlink::~CLinuxRouteNetlink() {
  if (mInitialized && ZQ_FAILED(closeKernelNetlink())) {
    ZQ_LOG_ERROR(mLogger) << "Could not properly close connection to Linux kernel netlink system";
  }
}

// Returns 1 when a connection is open already and leaves that one in place. The members are set
// only after bind succeeds, so a failure at either step leaves the object closed.
TStatus CLinuxRouteNetlink::openKernelNetlink() {
  ZQ_LOG_TRACE(mLogger) << "Opening connection to Linux kernel netlink system";
  if (mInitialized) {
    ZQ_LOG_WARNING(mLogger) << "Connection to netlink system has already been established";
    return 1;
  }
  const int descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (descriptor < 0) {
    // errno is saved first, because the logging calls that follow may change it.
    const int error = errno;
    ZQ_LOG_ERROR(mLogger) << "Could not open connection to Linux kernel netlink system: "
                          << errorText(error) << " (" << error << ")";
    return StatusUnknownError;
  }
  // Port id 0: the kernel picks a free one. The process id is often taken
  // already by the address-change notifier's socket.
  sockaddr_nl address;
  std::memset(&address, 0, sizeof(address));
  address.nl_family = AF_NETLINK;
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    ZQ_LOG_ERROR(mLogger) << "Could not bind connection to Linux kernel netlink system: "
                          << errorText(error) << " (" << error << ")";
    if (::close(descriptor) != 0) {
      ZQ_LOG_ERROR(mLogger) << "Could not close connection to Linux kernel netlink system";
    }
    return StatusUnknownError;
  }
  mSocket = descriptor;
  mInitialized = true;
  return StatusOk;
}

// The object counts as closed afterwards even if close() reports an error: Linux has released the
// descriptor by then, and a second close could hit one that was reused. Returns 1 when nothing was
// open.
TStatus CLinuxRouteNetlink::closeKernelNetlink() {
  ZQ_LOG_TRACE(mLogger) << "Closing connection to Linux kernel netlink system";
  TStatus result = StatusOk;
  if (mInitialized) {
    if (::close(mSocket) != 0) {
      const int error = errno;
      ZQ_LOG_ERROR(mLogger) << "Could not close connection to Linux kernel netlink system: "
                            << errorText(error) << " (" << error << ")";
      result = StatusUnknownError;
    }
  } else {
    ZQ_LOG_WARNING(mLogger) << "Connection to netlink system is already closed";
    result = 1;
  }
  // 0 is a valid descriptor number, so mInitialized and not this value tells whether a socket is
  // open.
  mSocket = 0;
  mInitialized = false;
  return result;
}

// Restarts the sequence numbers along with the connection. If closing fails, it returns that error
// without opening a new socket, and the object stays disconnected.
TStatus CLinuxRouteNetlink::reset() {
  ZQ_LOG_TRACE(mLogger) << "Resetting connection to Linux kernel netlink system";
  mSequenceNumber = 0;
  if (mInitialized) {
    const TStatus status = closeKernelNetlink();
    if (ZQ_FAILED(status)) {
      ZQ_LOG_ERROR(mLogger) << "Could not close connection to Linux kernel netlink system";
      return status;
    }
  }
  const TStatus status = openKernelNetlink();
  if (ZQ_FAILED(status)) {
    ZQ_LOG_ERROR(mLogger) << "Could not open connection to Linux kernel netlink system";
    return status;
  }
  return StatusOk;
}

// Fills the fixed part of a request and, when a route is given, its attributes. A dump passes no
// route. The initial memset matters because the rtmsg fields not assigned here must reach the
// kernel as 0. nlmsg_len starts at 28 and grows as attributes are appended.
TStatus CLinuxRouteNetlink::buildRequest(EOperation operation, const CNetworkRoute* route,
                                         SNetlinkRequest& request) {
  std::memset(&request, 0, sizeof(request));
  request.mHeader.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.mHeader.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  request.mHeader.nlmsg_seq = mSequenceNumber++;
  switch (operation) {
    case OperationAdd:
      request.mHeader.nlmsg_type = RTM_NEWROUTE;
      // Without NLM_F_CREATE the kernel would refuse to add a route that does not exist yet.
      request.mHeader.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE;
      break;
    case OperationDelete:
      request.mHeader.nlmsg_type = RTM_DELROUTE;
      break;
    case OperationDump:
      request.mHeader.nlmsg_type = RTM_GETROUTE;
      // NLM_F_ROOT and NLM_F_MATCH together are NLM_F_DUMP: the kernel returns the whole table
      // instead of looking up one route.
      request.mHeader.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_ROOT | NLM_F_MATCH;
      break;
    default:
      ZQ_LOG_ERROR(mLogger) << "Unknown operation for netlink request";
      return StatusInvalidArgument;
  }
  request.mMessage.rtm_family = AF_INET;
  request.mMessage.rtm_table = RT_TABLE_MAIN;
  request.mMessage.rtm_type = RTN_UNICAST;
  if (route != nullptr) {
    const TStatus status = addRouteToRequest(*route, request);
    if (ZQ_FAILED(status)) {
      ZQ_LOG_ERROR(mLogger) << "Could not add routing information to netlink request";
      return status;
    }
  }
  return StatusOk;
}

TStatus CLinuxRouteNetlink::sendRequest(EOperation operation, const CNetworkRoute* route) {
  ZQ_LOG_TRACE(mLogger) << "Send a netlink request to the kernel";
  SNetlinkRequest request;
  const TStatus status = buildRequest(operation, route, request);
  if (ZQ_FAILED(status)) return status;
  // The whole buffer goes out; the kernel reads nlmsg_len of it.
  if (::send(mSocket, &request, sizeof(request), 0) < 0) {
    const int error = errno;
    ZQ_LOG_ERROR(mLogger) << "Could not send netlink request to kernel: " << errorText(error)
                          << " (" << error << ")";
    return StatusUnknownError;
  }
  return StatusOk;
}

// Needs a header whose nlmsg_len already covers the rtmsg, since the attributes are placed behind
// that length. The prefix length goes into the rtmsg itself, the other values into four attributes
// of 8 bytes, taking the message from 28 to 60 bytes.
TStatus CLinuxRouteNetlink::addRouteToRequest(const CNetworkRoute& route,
                                              SNetlinkRequest& request) {
  ZQ_LOG_TRACE(mLogger) << "Adding route information to the netlink request";
  TStatus status = calculateDstLen(route, request.mMessage.rtm_dst_len);
  if (ZQ_FAILED(status)) {
    ZQ_LOG_ERROR(mLogger) << "Failed to calculate destination length";
    return status;
  }
  unsigned index = 0;
  if (!route.mInterfaceName.empty()) {
    // Without a name the index stays 0, which designates no interface.
    index = if_nametoindex(route.mInterfaceName.c_str());
    if (index == 0) {
      const int error = errno;
      ZQ_LOG_ERROR(mLogger)
          << "Could not convert network interface name to network interface index: "
          << errorText(error) << " (" << error << ")";
    }
  }
  // Gateway and destination are addresses and travel in network byte order; the metric and the
  // interface index stay in host order.
  const struct {
    unsigned short mType;
    unsigned mValue;
  } attributes[] = {{RTA_PRIORITY, route.mMetric},
                    {RTA_GATEWAY, htonl(route.mGateway)},
                    {RTA_DST, htonl(route.mDestination)},
                    {RTA_OIF, index}};
  for (const auto& attribute : attributes) {
    status = addMessageToRequest(attribute.mType, attribute.mValue, sRequestSize, request.mHeader);
    if (ZQ_FAILED(status)) {
      ZQ_LOG_ERROR(mLogger) << "Failed to add routing message to the netlink request";
      return status;
    }
  }
  return StatusOk;
}

// Appends one 4-byte attribute behind the current end of the message. The header must be the start
// of a buffer of capacity bytes, as the write position is computed from its address. For a message
// of 28 bytes, the attribute head goes to offset 28, the value to 32, and the new length is 36. A
// full buffer is detected before anything is written.
TStatus CLinuxRouteNetlink::addMessageToRequest(unsigned short type, unsigned value,
                                                unsigned capacity, nlmsghdr& header) {
  ZQ_LOG_TRACE(mLogger) << "Adding message to netlink request";
  const unsigned offset = NLMSG_ALIGN(header.nlmsg_len);
  const unsigned length = offset + RTA_LENGTH(sizeof(value));
  if (length > capacity) {
    ZQ_LOG_ERROR(mLogger) << "Generated message will be larger than destination buffer";
    return StatusUnknownError;
  }
  char* attribute = reinterpret_cast<char*>(&header) + offset;
  rtattr head;
  head.rta_len = static_cast<unsigned short>(RTA_LENGTH(sizeof(value)));
  head.rta_type = type;
  // Copied bytewise, so the position in the buffer needs no typed access.
  std::memcpy(attribute, &head, sizeof(head));
  std::memcpy(attribute + RTA_LENGTH(0), &value, sizeof(value));
  header.nlmsg_len = length;
  return StatusOk;
}

// Turns destination and mask into the prefix length the kernel expects. Destination 0 gives length
// 0 whatever the mask says, which describes a default route.
TStatus CLinuxRouteNetlink::calculateDstLen(const CNetworkRoute& route, unsigned char& length) {
  ZQ_LOG_TRACE(mLogger) << "Calculating subnet destination length";
  if (route.mDestination == 0) {
    length = 0;
    return StatusOk;
  }
  // A destination without a mask means a single host, hence the full 32 bits.
  if (route.mSubnetMask == 0) {
    length = 32;
    return StatusOk;
  }
  if ((route.mDestination & route.mSubnetMask) != route.mDestination) {
    ZQ_LOG_ERROR(mLogger)
        << "IP address of destination is not a valid subnet IP for the given subnet mask";
    return StatusInvalidArgument;
  }
  unsigned lowest = 32;
  for (unsigned bit = 0; bit < 32; ++bit) {
    const bool set = ((route.mSubnetMask >> bit) & 1u) != 0;
    if (set && lowest == 32) lowest = bit;
    if (!set && lowest != 32) {
      ZQ_LOG_ERROR(mLogger) << "A subnet mask must have ones in the upper part and zeros in the "
                               "lower part. No mix of ones and zeros!";
      return StatusInvalidArgument;
    }
  }
  length = static_cast<unsigned char>(32 - lowest);
  return StatusOk;
}

// Reads one datagram and accepts it only from port id 0, the kernel. A size of 0 is meant for
// peeking: the length check is skipped, and with MSG_TRUNC the call reports the real datagram
// length although nothing is copied. received is set on success only.
TStatus CLinuxRouteNetlink::receiveResponseLowLevel(int flags, int size, char* buffer,
                                                    int& received) {
  ZQ_LOG_TRACE(mLogger) << "Receiving response on a low level from Linux kernel netlink system";
  sockaddr_nl sender;
  std::memset(&sender, 0, sizeof(sender));
  iovec vector{buffer, static_cast<size_t>(size)};
  msghdr message;
  std::memset(&message, 0, sizeof(message));
  message.msg_name = &sender;
  message.msg_namelen = sizeof(sender);
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  const ssize_t count = ::recvmsg(mSocket, &message, flags);
  if (count < 0) {
    const int error = errno;
    ZQ_LOG_ERROR(mLogger) << "Could not receive response from Linux kernel netlink system: "
                          << errorText(error) << " (" << error << ")";
    return StatusUnknownError;
  }
  if (count == 0) {
    ZQ_LOG_ERROR(mLogger)
        << "Received no data while receive response from Linux kernel netlink system";
    return StatusUnknownError;
  }
  if (size != 0 && count != size) {
    ZQ_LOG_ERROR(mLogger) << "Buffer size and received number of bytes must match";
    return StatusUnknownError;
  }
  if (sender.nl_pid != 0) {
    ZQ_LOG_ERROR(mLogger) << "All received netlink responses must originate from ther kernel";
    return StatusUnknownError;
  }
  received = static_cast<int>(count);
  return StatusOk;
}

// Fetches a datagram in two steps, because its size is not known beforehand: a peek leaves it
// queued and reports the length, then the second call reads it into a buffer of that size.
// MSG_DONTWAIT turns an empty queue into an error instead of a wait.
TStatus CLinuxRouteNetlink::receiveResponse(std::vector<char>& buffer) {
  ZQ_LOG_TRACE(mLogger) << "Receiving response from Linux kernel netlink system";
  buffer.clear();
  int size = 0;
  TStatus status = receiveResponseLowLevel(MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT, 0, nullptr, size);
  if (ZQ_FAILED(status)) {
    ZQ_LOG_ERROR(mLogger) << "Could not get a peek of kernel netlink system response";
    return status;
  }
  ZQ_LOG_DEBUG(mLogger) << "Netlink system's response size: " << size;
  // The extra zeroed header stays behind the data as an end mark. parseResponse is given the full
  // buffer size and stops there, as a message length of 0 is below the minimum.
  buffer.assign(static_cast<size_t>(size) + sHeaderSize, 0);
  int received = 0;
  status = receiveResponseLowLevel(MSG_DONTWAIT, size, buffer.data(), received);
  if (ZQ_FAILED(status)) {
    ZQ_LOG_ERROR(mLogger) << "Could not receive response from kernel netlink system";
    return status;
  }
  if (received != size) {
    ZQ_LOG_ERROR(mLogger) << "Number of bytes received from kernel netlink system must match "
                             "buffer size";
    return StatusUnknownError;
  }
  return StatusOk;
}

// Handles one datagram. status starts at NoResponse and keeps that value if the datagram holds
// neither an end nor an error message, which tells readDump to go on.
TStatus CLinuxRouteNetlink::getAndParseResponse(EResponseStatus& status,
                                                std::vector<CNetworkRoute>* routes) {
  ZQ_LOG_TRACE(mLogger) << "Receiving and parsing kernel netlink route response";
  status = NoResponse;
  std::vector<char> buffer;
  const TStatus result = receiveResponse(buffer);
  if (ZQ_FAILED(result)) {
    ZQ_LOG_ERROR(mLogger) << "Could not receive response from socket";
    return result;
  }
  return parseResponse(buffer.data(), static_cast<unsigned>(buffer.size()), status, routes);
}

// Walks the messages of one datagram. Route messages are appended to routes, or ignored when it is
// null, as for an add or delete. status must be NoResponse on entry, since a second final message
// in the same datagram is an error. Routes appended before a failure remain in the vector.
TStatus CLinuxRouteNetlink::parseResponse(const char* data, unsigned length,
                                          EResponseStatus& status,
                                          std::vector<CNetworkRoute>* routes) {
  unsigned offset = 0;
  while (length - offset >= sHeaderSize) {
    nlmsghdr header;
    std::memcpy(&header, data + offset, sizeof(header));
    // A length smaller than the header would stall the walk or misread the data, and one beyond
    // the rest would read past the buffer. Both end the loop without an error.
    if (header.nlmsg_len < sHeaderSize || header.nlmsg_len > length - offset) break;
    if (header.nlmsg_type == NLMSG_DONE) {
      ZQ_LOG_DEBUG(mLogger) << "Message of Type \"DONE\" received";
      if (status != NoResponse) {
        ZQ_LOG_ERROR(mLogger)
            << "Only one NLMSG_DONE or NLMSG_ERROR flag per kernel response is allowed";
        return StatusUnknownError;
      }
      status = DoneReceived;
    } else if (header.nlmsg_type == NLMSG_ERROR) {
      ZQ_LOG_DEBUG(mLogger) << "Message of Type \"ERROR\" or \"ACKNOWLEDGE\" received";
      if (status != NoResponse) {
        ZQ_LOG_ERROR(mLogger)
            << "Only one NLMSG_DONE or NLMSG_ERROR flag per kernel response is allowed";
        return StatusUnknownError;
      }
      if (header.nlmsg_len < sHeaderSize + sizeof(int32_t)) return StatusUnknownError;
      // An NLMSG_ERROR message carries an error number after its header. 0 is the acknowledgement
      // requested by NLM_F_ACK; failures are negative errno values, so -error gives the text.
      int32_t error = 0;
      std::memcpy(&error, data + offset + sHeaderSize, sizeof(error));
      if (error == 0) {
        status = AckReceived;
      } else {
        status = ErrorReceived;
        ZQ_LOG_ERROR(mLogger) << "Error while parsing netlink message from kernel: "
                              << errorText(-error) << " (" << -error << ")";
        return StatusUnknownError;
      }
    } else if (routes != nullptr) {
      // The kernel sets this flag when the table changed during the dump. The list could then miss
      // or repeat routes, so it is given up.
      if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) {
        ZQ_LOG_ERROR(mLogger) << "Dumping of netlink message has been interrupted";
        return StatusUnknownError;
      }
      CNetworkRoute route;
      const TStatus parsed =
          parseNetlinkRouteMessage(*reinterpret_cast<const nlmsghdr*>(data + offset), route);
      if (ZQ_FAILED(parsed)) {
        ZQ_LOG_ERROR(mLogger) << "Could not parse route message";
        return parsed;
      }
      routes->push_back(route);
    }
    const unsigned advance = NLMSG_ALIGN(header.nlmsg_len);
    // Padding after the last message may reach past the end. Stopping here keeps offset within
    // length, so the unsigned subtractions above cannot wrap.
    if (advance > length - offset) break;
    offset += advance;
  }
  return StatusOk;
}

// Relies on parseResponse having checked that nlmsg_len bytes lie within the buffer. The rtmsg and
// the attributes are copied out with memcpy before use. Fields whose attribute is absent keep the
// value the caller's route had.
TStatus CLinuxRouteNetlink::parseNetlinkRouteMessage(const nlmsghdr& message,
                                                     CNetworkRoute& route) {
  ZQ_LOG_TRACE(mLogger) << "Parsing netlink route message";
  if (static_cast<int32_t>(message.nlmsg_len) < 0) {
    ZQ_LOG_ERROR(mLogger) << "Invalid message response size: "
                          << static_cast<int32_t>(message.nlmsg_len);
    return StatusUnknownError;
  }
  if (message.nlmsg_len < sRouteMessageStart) {
    ZQ_LOG_ERROR(mLogger) << "Invalid message response size: " << message.nlmsg_len;
    return StatusUnknownError;
  }
  const char* start = reinterpret_cast<const char*>(&message);
  rtmsg header;
  std::memcpy(&header, start + NLMSG_ALIGN(sizeof(nlmsghdr)), sizeof(header));

  // rtm_table has just eight bits; an RTA_TABLE attribute carries the full table id and replaces
  // it below.
  uint32_t table = header.rtm_table;
  uint32_t interfaceIndex = 0;
  unsigned offset = sRouteMessageStart;
  while (message.nlmsg_len - offset >= sizeof(rtattr)) {
    rtattr attribute;
    std::memcpy(&attribute, start + offset, sizeof(attribute));
    // The same guard as for messages: a length below the attribute head would not advance
    // properly, and one beyond the message would leave it.
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > message.nlmsg_len - offset) break;
    // Attributes with less than four bytes of payload are stepped over, since the values wanted
    // here are 32 bits wide.
    if (attribute.rta_len >= RTA_LENGTH(sizeof(uint32_t))) {
      uint32_t value = 0;
      std::memcpy(&value, start + offset + RTA_LENGTH(0), sizeof(value));
      bool recognised = true;
      switch (attribute.rta_type) {
        case RTA_TABLE:
          table = value;
          break;
        case RTA_OIF:
          interfaceIndex = value;
          break;
        case RTA_PRIORITY:
          route.mMetric = value;
          break;
        case RTA_DST:
          value = ntohl(value);
          route.mDestination = value;
          break;
        case RTA_GATEWAY:
          value = ntohl(value);
          route.mGateway = value;
          break;
        default:
          recognised = false;
          break;
      }
      if (recognised) {
        ZQ_LOG_DEBUG(mLogger) << "Value extracted from routing netlink message: "
                              << CString::formatString("0x%08x", value);
      }
    }
    offset += RTA_ALIGN(attribute.rta_len);
    if (offset > message.nlmsg_len) break;
  }

  if (header.rtm_family != AF_INET && table != RT_TABLE_MAIN) {
    ZQ_LOG_ERROR(mLogger) << "Invalid response message from kernel";
    return StatusUnknownError;
  }
  // Rebuilds the mask from the prefix length: 24 shifts by 8 and gives 0xFFFFFF00. For 32 the
  // shift is 0 and the mask stays full. Length 0 must not come to the shift, as the remainder
  // would turn 32 into 0 and yield a full mask; the test for destination 0 catches the default
  // route.
  route.mSubnetMask =
      route.mDestination == 0 ? 0u : 0xFFFFFFFFu << ((32u - header.rtm_dst_len) % 32u);
  // A route without an output interface is valid and is returned with its name unset.
  if (interfaceIndex == 0) return StatusOk;
  char name[IF_NAMESIZE + 1] = {};
  if (if_indextoname(interfaceIndex, name) == nullptr) {
    const int error = errno;
    ZQ_LOG_ERROR(mLogger) << "Could not convert network interface index " << interfaceIndex
                          << " into an interface name: " << errorText(error) << " (" << error
                          << ")";
    return StatusUnknownError;
  }
  route.mInterfaceName = name;
  return StatusOk;
}

bool CLinuxRouteNetlink::covers(const CNetworkRoute& a, const CNetworkRoute& b) {
  return (a.mInterfaceName.empty() || a.mInterfaceName == b.mInterfaceName) &&
         (a.mGateway == 0 || a.mGateway == b.mGateway) && a.mMetric <= b.mMetric &&
         a.mSubnetMask <= b.mSubnetMask &&
         ((a.mDestination ^ b.mDestination) & a.mSubnetMask & b.mSubnetMask) == 0;
}

// Reads until a final message arrives. If the limit is reached first, it returns StatusOk with
// status still NoResponse, so the caller has to check status as well.
TStatus CLinuxRouteNetlink::readDump(std::vector<CNetworkRoute>& routes, EResponseStatus& status) {
  // As many datagrams as the kernel needs; 200 routes already take three.
  for (unsigned i = 0; i < sMaxDumpDatagrams; ++i) {
    const TStatus result = getAndParseResponse(status, &routes);
    if (ZQ_FAILED(result)) return result;
    if (status != NoResponse) return StatusOk;
  }
  return StatusOk;
}

// Replaces the contents of routes with the kernel's dump. The vector is cleared once the request
// is out; a failure after that can leave part of the table in it, so it is meaningful only on
// success.
TStatus CLinuxRouteNetlink::getAllRoutes(std::vector<CNetworkRoute>& routes) {
  ZQ_LOG_TRACE(mLogger) << "Getting all network routes";
  if (!mInitialized) {
    ZQ_LOG_WARNING(mLogger) << "No connection to netlink system is established";
    return StatusNotConnected;
  }
  TStatus result = sendRequest(OperationDump, nullptr);
  if (ZQ_FAILED(result)) {
    ZQ_LOG_ERROR(mLogger) << "Failed to request all routes from the kernel netlink system";
    return result;
  }
  routes.clear();
  EResponseStatus status = NoResponse;
  result = readDump(routes, status);
  if (ZQ_FAILED(result)) {
    ZQ_LOG_ERROR(mLogger) << "Failed to get response from the kernel netlink system";
    return result;
  }
  // A dump ends with NLMSG_DONE. A mere acknowledgement, or no final message at all, means the
  // list cannot be taken as complete.
  if (status != DoneReceived) {
    ZQ_LOG_ERROR(mLogger) << "Kernel netlink system did not accept request to dump all route";
    return StatusUnknownError;
  }
  return StatusOk;
}

// Shared start of the queries; entry is the trace line that names the calling operation.
TStatus CLinuxRouteNetlink::dumpForQuery(const char* entry, std::vector<CNetworkRoute>& all) {
  ZQ_LOG_TRACE(mLogger) << entry;
  if (!mInitialized) {
    ZQ_LOG_WARNING(mLogger) << "No connection to netlink system is established";
    return StatusNotConnected;
  }
  const TStatus result = getAllRoutes(all);
  if (ZQ_FAILED(result)) ZQ_LOG_ERROR(mLogger) << "Could not get all network routes";
  return result;
}

// Appends the matches to routes without clearing it. The filter is the general side of covers, so
// a filter with just an interface name set and zeros elsewhere selects all routes of that
// interface.
TStatus CLinuxRouteNetlink::getRoutes(const CNetworkRoute& filter,
                                      std::vector<CNetworkRoute>& routes) {
  std::vector<CNetworkRoute> all;
  const TStatus result = dumpForQuery("Getting network routes", all);
  if (ZQ_FAILED(result)) return result;
  for (const CNetworkRoute& route : all) {
    if (covers(filter, route)) routes.push_back(route);
  }
  return StatusOk;
}

// Takes the first default route in the dump's order, without comparing metrics. route is written
// only when one is found.
TStatus CLinuxRouteNetlink::getDefaultRoute(CNetworkRoute& route) {
  std::vector<CNetworkRoute> all;
  const TStatus result = dumpForQuery("Getting default network route", all);
  if (ZQ_FAILED(result)) return result;
  for (const CNetworkRoute& candidate : all) {
    if (candidate.mDestination == 0 && candidate.mSubnetMask == 0) {
      route = candidate;
      return StatusOk;
    }
  }
  ZQ_LOG_ERROR(mLogger) << "Could not find default network route";
  return StatusUnknownError;
}

// set is false whenever an error is returned, so the status must be checked before set is used.
TStatus CLinuxRouteNetlink::isRouteSet(const CNetworkRoute& route, bool& set) {
  set = false;
  std::vector<CNetworkRoute> all;
  const TStatus result = dumpForQuery("Checking if route exists", all);
  if (ZQ_FAILED(result)) return result;
  for (const CNetworkRoute& candidate : all) {
    if (covers(candidate, route)) {
      set = true;
      break;
    }
  }
  return StatusOk;
}

namespace {

// The lines of an add or a delete, which differ only in wording.
struct SRouteChangeTexts {
  const char* mEntry;
  const char* mCheckFailed;
  const char* mNothingToDo;
  const char* mSendFailed;
  const char* mResponseFailed;
  const char* mRefused;
  const char* mRecheckFailed;
  const char* mNotDone;
};

// Filled by position, so the lines must keep the order of the fields in SRouteChangeTexts; the
// same holds for sDeleteTexts.
const SRouteChangeTexts sAddTexts = {
    "Adding new network route",
    "Checking if route already exists failed",
    "Requested route is already set",
    "Could not send request for setting new route",
    "Could not check response after adding new route",
    "Kernel netlink system did not accept request to add a new route",
    "Failed to check if route exists, after requesting from the kernel to add it",
    "Requested route has not been added"};

const SRouteChangeTexts sDeleteTexts = {
    "Deleting network route",
    "Failed to check if route exists",
    "Route which was requested to be deleted does not exist",
    "Could not send request for deleting route",
    "Could not check response after deleting route",
    "Kernel netlink system did not accept request to delete a route",
    "Failed to check if route still exists, after requesting from the kernel to delete it",
    "Requested route has not been deleted"};

}  // namespace

// Common path of add and delete: check the table, send the request, read the kernel's answer,
// check the table again. The expected state after the change equals adding, which lets one
// comparison serve both directions.
TStatus CLinuxRouteNetlink::changeRoute(EOperation operation, const CNetworkRoute& route) {
  const bool adding = operation == OperationAdd;
  const SRouteChangeTexts& texts = adding ? sAddTexts : sDeleteTexts;
  ZQ_LOG_TRACE(mLogger) << texts.mEntry;
  if (!mInitialized) {
    ZQ_LOG_WARNING(mLogger) << "No connection to netlink system is established";
    return StatusNotConnected;
  }
  // Adding wants the route absent beforehand, deleting wants it present.
  bool set = false;
  TStatus result = isRouteSet(route, set);
  if (ZQ_FAILED(result)) {
    ZQ_LOG_ERROR(mLogger) << texts.mCheckFailed;
    return result;
  }
  // An add that finds the route, or a delete that does not, returns 1 and sends nothing. That
  // differs from StatusOk, so callers can tell that no change was made.
  if (set == adding) {
    ZQ_LOG_WARNING(mLogger) << texts.mNothingToDo;
    return 1;
  }
  result = sendRequest(operation, &route);
  if (ZQ_FAILED(result)) {
    ZQ_LOG_ERROR(mLogger) << texts.mSendFailed;
    return result;
  }
  EResponseStatus status = NoResponse;
  // The answer has to be taken off the socket before the second check, whose dump would otherwise
  // meet it first. No route list is passed, as only the final status counts.
  result = getAndParseResponse(status, nullptr);
  if (ZQ_FAILED(result)) {
    ZQ_LOG_ERROR(mLogger) << texts.mResponseFailed;
    return result;
  }
  if (status != DoneReceived && status != AckReceived) {
    ZQ_LOG_ERROR(mLogger) << texts.mRefused;
    return StatusUnknownError;
  }
  result = isRouteSet(route, set);
  if (ZQ_FAILED(result)) {
    ZQ_LOG_ERROR(mLogger) << texts.mRecheckFailed;
    return result;
  }
  // The kernel's acknowledgement alone is not enough; the result must also show in a new dump.
  if (set != adding) {
    ZQ_LOG_ERROR(mLogger) << texts.mNotDone;
    return StatusUnknownError;
  }
  return StatusOk;
}

TStatus CLinuxRouteNetlink::addRoute(const CNetworkRoute& route) {
  return changeRoute(OperationAdd, route);
}

TStatus CLinuxRouteNetlink::delRoute(const CNetworkRoute& route) {
  return changeRoute(OperationDelete, route);
}

}  // namespace zq
