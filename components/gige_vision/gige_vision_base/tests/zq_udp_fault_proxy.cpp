/*
 * Relays UDP datagrams between one client and one target through two loopback sockets, all on a
 * single thread that the constructor starts. Each turn of the loop drains the front socket towards
 * the target, then the back socket towards the client. Every datagram gets an index within its
 * direction, and the rule decides by that index whether it is dropped or sent on. The destructor
 * stops and joins the thread before it closes the sockets.
 */
#include "zq_udp_fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "zq_scripted_udp_peer.h"

namespace zq_test {

CUdpFaultProxy::TDropRule CUdpFaultProxy::dropEveryNth(uint64_t n) {
  // The index starts at 1, so n = 3 drops datagrams 3, 6 and 9. Zero drops nothing, and the test
  // for it also keeps the modulo from dividing by zero.
  return [n](EDirection, uint64_t index) { return n != 0 && index % n == 0; };
}

CUdpFaultProxy::CUdpFaultProxy(unsigned short targetPort, TDropRule rule)
    : mTargetPort(targetPort), mRule(std::move(rule)) {
  // Large buffers: a stream burst must not be lost in the relay itself.
  mFront = openLoopbackUdpSocket(mFrontPort, 16 * 1024 * 1024);
  mBack = openLoopbackUdpSocket(mBackPort, 16 * 1024 * 1024);
  mWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (isValid() && mWakeFd >= 0) mThread = std::thread([this] { run(); });
}

CUdpFaultProxy::~CUdpFaultProxy() {
  mStop.store(true);
  if (mWakeFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(mWakeFd, &one, sizeof(one));
  }
  // The thread polls and reads these descriptors, so it must have ended before they are closed.
  if (mThread.joinable()) mThread.join();
  if (mFront >= 0) ::close(mFront);
  if (mBack >= 0) ::close(mBack);
  if (mWakeFd >= 0) ::close(mWakeFd);
}

void CUdpFaultProxy::run() {
  // Larger than any UDP payload, so no datagram is cut short.
  std::vector<unsigned char> buffer(65536);
  sockaddr_in client{};
  bool haveClient = false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(0x7F000001);
  target.sin_port = htons(mTargetPort);
  uint64_t counts[2] = {0, 0};

  while (!mStop.load()) {
    pollfd fds[3] = {{mFront, POLLIN, 0}, {mBack, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    (void)::poll(fds, 3, 100);
    for (int side = 0; side < 2 && !mStop.load(); ++side) {
      const EDirection direction = side == 0 ? ToTarget : ToClient;
      for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t n = ::recvfrom(side == 0 ? mFront : mBack, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) break;
        if (direction == ToTarget) {
          // The latest sender becomes the client, and replies go to its address.
          client = from;
          haveClient = true;
        } else if (!haveClient) {
          // Nobody to reply to yet: the datagram is discarded without taking an index, so the
          // rule's count is unaffected.
          continue;
        }
        const uint64_t index = ++counts[direction];
        if (mRule && mRule(direction, index)) {
          mDropped[direction].fetch_add(1);
          continue;
        }
        const sockaddr_in& to = direction == ToTarget ? target : client;
        // Sending from the opposite socket makes the target see the back port and the client the
        // front port.
        const int out = direction == ToTarget ? mBack : mFront;
        for (;;) {
          if (::sendto(out, buffer.data(), static_cast<size_t>(n), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof(to)) >= 0)
            break;
          // A failed send waits up to 100 ms for room in the socket and tries again; a time-out or
          // a stop ends the attempts.
          pollfd wait = {out, POLLOUT, 0};
          if (::poll(&wait, 1, 100) <= 0 || mStop.load()) break;
        }
        mForwarded[direction].fetch_add(1);
      }
    }
  }
}

}  // namespace zq_test
