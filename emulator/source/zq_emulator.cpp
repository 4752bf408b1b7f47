/*
 * Puts emulated sensors on UDP sockets and drives them all from one thread. Sensors are added
 * first; start() then opens the sockets and launches run(), whose descriptor list is built once on
 * entry. Each pass of run() hands received datagrams to answer(), sends delayed replies that have
 * come due, then ticks the sensors and feeds their stream senders. stop() undoes start(),
 * including one that failed halfway. Addresses and ports are in host byte order except inside the
 * socket structures.
 */
#include "zq/emulator/zq_emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace zq {

namespace {

// Returns the descriptor, or -1 with error filled in. The socket must be non-blocking because
// run() reads until recvmsg fails. IP_PKTINFO makes each datagram carry its destination address,
// which the listeners need to pick sensors.
int bindUdp(uint32_t address, uint16_t port, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  // Several sensors (and emulator processes) share a port on their own addresses
  // and the broadcast listener on 0.0.0.0.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // The text is composed before close(), which may overwrite errno.
    error = "bind " + CEmulator::addressText(address) + ":" + std::to_string(port) + ": " +
            std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads back the port the kernel picked for a bind to port 0. If the query fails, the zeroed
// structure yields 0.
uint16_t boundPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

}  // namespace

CEmulator::~CEmulator() { stop(); }

// Monotonic, so wall clock changes do not disturb delayed replies or the sensors' timing.
uint64_t CEmulator::nowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

uint32_t CEmulator::parseAddress(const std::string& text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
  return ntohl(a.s_addr);
}

std::string CEmulator::addressText(uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char b[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &a, b, sizeof b) ? b : "?";
}

// An invalid model still yields a sensor, since a reference has to be returned; the error is kept
// and start() refuses with it. The reference survives later additions because each sensor is held
// by pointer, not inside the vector.
CEmulatedSensor& CEmulator::addSensor(const SEmulatorModel& model, const SEmulatorFaults& faults,
                                      uint32_t address) {
  auto s = std::make_unique<SSensorSockets>();
  // Once an error is stored the checks are skipped, so the first bad sensor is the one reported.
  if (mModelError.empty() && (!checkEmulatorModel(model, mModelError) ||
                              !checkEmulatorFaults(model, faults, mModelError))) {
    mModelError = "sensor " + addressText(address) + ": " + mModelError;
  }
  s->mSensor = std::make_unique<CEmulatedSensor>(model, faults, address, nowMs());
  mSensors.push_back(std::move(s));
  return *mSensors.back()->mSensor;
}

// Does nothing but return true when already running. Every failure after the sockets begin to open
// goes through stop(), which closes whatever was opened so far.
bool CEmulator::start(const std::vector<uint16_t>& ports, std::string& error) {
  if (mRunning) return true;
  if (!mModelError.empty()) {
    error = mModelError;
    return false;
  }
  mEventChannels = std::make_unique<CEmulatorEventChannels>();
  for (auto& s : mSensors) {
    for (uint16_t port : ports) {
      const int fd = bindUdp(s->mSensor->getAddress(), port, error);
      if (fd < 0) {
        stop();
        return false;
      }
      s->mControl.push_back(fd);
    }
    // Port 0 lets the kernel choose; the sensor is then told the result as its stream source port.
    s->mStream = bindUdp(s->mSensor->getAddress(), 0, error);
    if (s->mStream < 0) {
      stop();
      return false;
    }
    s->mSensor->setStreamSourcePort(boundPort(s->mStream));
    s->mSender.setSocket(s->mStream);
    s->mSender.setSegmentation(mSegmentation);
    // Stream packets, test packets above all, are never fragmented.
    const int dontFragment = IP_PMTUDISC_DO;
    ::setsockopt(s->mStream, IPPROTO_IP, IP_MTU_DISCOVER, &dontFragment, sizeof dontFragment);
    const int sendBuffer = 8 << 20;
    ::setsockopt(s->mStream, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // Channels are added in sensor order because run() services them by the sensor's index.
    const uint16_t messagePort = mEventChannels->addChannel(s->mSensor->getAddress(), error);
    if (messagePort == 0) {
      stop();
      return false;
    }
    s->mSensor->setMessageSourcePort(messagePort);
  }
  for (uint16_t port : ports) {
    const int fd = bindUdp(INADDR_ANY, port, error);
    if (fd < 0) {
      stop();
      return false;
    }
    mListeners.push_back(fd);
  }
  if (::pipe2(mWake, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = "pipe";
    stop();
    return false;
  }
  // Set before the thread exists, as run() would otherwise leave its loop at once.
  mRunning = true;
  mThread = std::thread([this] { run(); });
  return true;
}

// May be called repeatedly or without a running thread: the exchange lets one caller join, and
// closed descriptors are reset to -1 or dropped.
void CEmulator::stop() {
  if (mRunning.exchange(false)) {
    // The byte ends a pending ppoll. The join must precede the cleanup below, since the thread
    // uses the event channels and all these sockets.
    const char c = 0;
    (void)!::write(mWake[1], &c, 1);
    mThread.join();
  }
  mEventChannels.reset();
  for (auto& s : mSensors) {
    for (int fd : s->mControl) ::close(fd);
    s->mControl.clear();
    if (s->mStream >= 0) ::close(s->mStream);
    s->mStream = -1;
  }
  for (int fd : mListeners) ::close(fd);
  mListeners.clear();
  for (int& fd : mWake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void CEmulator::send(int socket, uint32_t address, uint16_t port,
                     const std::vector<uint8_t>& bytes) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  (void)::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa),
                 sizeof sa);
}

// One datagram can produce several replies. Each leaves at once or waits in mDelayed with its
// socket and due time, so a delay does not hold up the loop.
void CEmulator::answer(SSensorSockets& s, int socket, const uint8_t* data, size_t size,
                       uint32_t address, uint16_t port) {
  for (auto& reply : s.mSensor->handleDatagram(data, size, address, port, nowMs())) {
    const int from = reply.mFromOtherPort ? s.mStream : socket;
    if (reply.mDelayMs) {
      mDelayed.push_back({nowMs() + reply.mDelayMs, from, address, port, std::move(reply.mBytes)});
    } else {
      send(from, address, port, reply.mBytes);
    }
  }
}

void CEmulator::run() {
  std::vector<pollfd> fds;
  struct SOwner {
    // Entries run parallel to fds, so index k names the same socket in both; entry 0 is the wake
    // pipe.
    SSensorSockets* mSensor;  // null for a listener
    size_t mPortIndex;
  };
  std::vector<SOwner> owners;
  fds.push_back({mWake[0], POLLIN, 0});
  owners.push_back({nullptr, 0});
  for (auto& s : mSensors) {
    for (size_t i = 0; i < s->mControl.size(); ++i) {
      fds.push_back({s->mControl[i], POLLIN, 0});
      owners.push_back({s.get(), i});
    }
  }
  for (size_t i = 0; i < mListeners.size(); ++i) {
    fds.push_back({mListeners[i], POLLIN, 0});
    owners.push_back({nullptr, i});
  }
  uint8_t buffer[2048];
  uint64_t nextDueNs = 0;
  while (mRunning) {
    // Wake for the next paced stream packet, else at least every millisecond.
    uint64_t waitNs = 1000000;
    if (nextDueNs) {
      const uint64_t now = CEmulatorStreamSender::nowNs();
      // A packet due in 300000 ns shortens the wait to that; one already overdue gives 0, so ppoll
      // only polls.
      waitNs = nextDueNs > now ? std::min<uint64_t>(waitNs, nextDueNs - now) : 0;
    }
    const timespec timeout{0, long(waitNs)};
    ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    for (size_t k = 1; k < fds.size(); ++k) {
      if (!(fds[k].revents & POLLIN)) continue;
      // At most 64 datagrams per socket and pass, so a flood on one socket cannot starve the
      // others or the paced stream.
      for (int burst = 0; burst < 64; ++burst) {
        sockaddr_in from{};
        char control[128];
        iovec iov{buffer, sizeof buffer};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fds[k].fd, &msg, 0);
        if (n < 0) break;
        const uint32_t address = ntohl(from.sin_addr.s_addr);
        const uint16_t port = ntohs(from.sin_port);
        if (owners[k].mSensor) {
          answer(*owners[k].mSensor, fds[k].fd, buffer, size_t(n), address, port);
          continue;
        }
        // Listener: only DISCOVERY, for the sensors the datagram was sent to.
        uint32_t destination = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
          if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            destination = ntohl(info.ipi_addr.s_addr);
          }
        }
        // Byte 0 is the GVCP key and bytes 2 and 3 the big-endian command. The length test comes
        // first because the buffer still holds older datagrams.
        if (n < 4 || buffer[0] != 0x42 || buffer[2] != 0 || buffer[3] != 0x02) continue;
        const bool broadcast = (destination & 0x00FFFFFFu) == 0x00FFFFFFu || destination == 0;
        for (auto& s : mSensors) {
          if (broadcast || destination == s->mSensor->getAddress()) {
            // Control sockets and listeners were opened in the same port order, so the index
            // selects the sensor's socket on the port that was asked. The reply thus comes from
            // the sensor's own address.
            answer(*s, s->mControl[owners[k].mPortIndex], buffer, size_t(n), address, port);
          }
        }
      }
    }
    if (fds[0].revents & POLLIN) {
      char drain[16];
      while (::read(mWake[0], drain, sizeof drain) > 0) {
      }
    }
    const uint64_t now = nowMs();
    // Delays differ, so the queue is not sorted by due time and is scanned whole. After an erase
    // the next entry sits at i, which therefore stays put.
    for (size_t i = 0; i < mDelayed.size();) {
      if (mDelayed[i].mDueMs <= now) {
        send(mDelayed[i].mSocket, mDelayed[i].mAddress, mDelayed[i].mPort, mDelayed[i].mBytes);
        mDelayed.erase(mDelayed.begin() + long(i));
      } else {
        ++i;
      }
    }
    nextDueNs = 0;
    for (size_t i = 0; i < mSensors.size(); ++i) {
      auto& s = mSensors[i];
      s->mSensor->tick(now);
      mEventChannels->service(i, *s->mSensor, now);
      uint64_t nowNs = CEmulatorStreamSender::nowNs();
      // An idle sender takes the next stream output; a busy one can take urgent output alongside
      // it, one at a time.
      if (!s->mSender.busy() && s->mSensor->takeStream(nowNs / 1000, s->mOutput))
        s->mSender.start(s->mOutput, nowNs);
      else if (s->mSender.busy() && !s->mSender.urgentBusy() && s->mSensor->takeUrgent(s->mUrgent))
        s->mSender.startUrgent(s->mUrgent);
      uint64_t due = s->mSender.sendDue(nowNs);
      // Idle sender: wake when the sensor has the next block, not a tick later.
      if (!s->mSender.busy()) {
        // Microseconds here, nanoseconds in due: 5000 becomes 5000000. Zero means nothing is
        // scheduled.
        const uint64_t next = s->mSensor->nextStreamUs();
        if (next && (!due || next * 1000 < due)) due = next * 1000;
      }
      // Keeps the earliest non-zero time over all sensors for the next wait.
      if (due && (!nextDueNs || due < nextDueNs)) nextDueNs = due;
    }
  }
}

}  // namespace zq
