/*
 * Runs a UDP peer on loopback whose worker thread records what arrives and answers it as a script
 * says. The worker sleeps in poll() until a datagram, a due reply or the stop signal, drains both
 * sockets, runs the script for datagrams on the main one, and sends replies at once or when their
 * delay is over. mMutex guards the received and scheduled lists, mScriptMutex the script. The free
 * functions at the end build and parse the big-endian GVCP messages that tests exchange.
 */
#include "zq_scripted_udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace zq_test {

namespace {

// Takes address and port in host byte order. The result of sending is ignored, so a failed send
// looks to the test like a lost datagram.
void sendDatagram(int fd, const TBytes& bytes, unsigned address, unsigned short port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

}  // namespace

// Returns a descriptor the caller must close, or -1, in which case port is left untouched. The
// socket must be non-blocking, because run() reads until nothing is left.
int openLoopbackUdpSocket(unsigned short& port, int bufferBytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Room for stream bursts: the defaults hold fewer than 100 datagrams.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof(bufferBytes)) != 0)
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
  // The forced option may exceed the system limit but needs privilege; without it the plain option
  // is capped at that limit.
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bufferBytes, sizeof(bufferBytes)) != 0)
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes));
  // The port stays zero, so the kernel picks a free one at bind() and getsockname() reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(0x7F000001);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

CScriptedUdpPeer::CScriptedUdpPeer() {
  mSocket = openLoopbackUdpSocket(mPort, 8 * 1024 * 1024);
  mOtherSocket = openLoopbackUdpSocket(mOtherPort, 8 * 1024 * 1024);
  mWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The thread starts last because run() uses all three descriptors. If it is not started, nothing
  // is ever recorded.
  if (isValid() && mWakeFd >= 0) mThread = std::thread([this] { run(); });
}

CScriptedUdpPeer::~CScriptedUdpPeer() {
  // The flag is set before the wake-up, so the woken worker sees it. The descriptors are closed
  // only after the join, since the worker may still be using them.
  mStop.store(true);
  if (mWakeFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(mWakeFd, &one, sizeof(one));
  }
  if (mThread.joinable()) mThread.join();
  if (mSocket >= 0) ::close(mSocket);
  if (mOtherSocket >= 0) ::close(mOtherSocket);
  if (mWakeFd >= 0) ::close(mWakeFd);
}

// Waits for a running script to finish, so a script must not call this itself.
void CScriptedUdpPeer::setScript(TScript script) {
  std::lock_guard<std::mutex> guard(mScriptMutex);
  mScript = std::move(script);
}

// Sends from the calling thread without going through the worker, so it can overtake replies still
// waiting for their time.
void CScriptedUdpPeer::sendTo(const TBytes& bytes, unsigned address, unsigned short port,
                              bool fromOtherPort) {
  sendDatagram(fromOtherPort ? mOtherSocket : mSocket, bytes, address, port);
}

std::vector<SDatagram> CScriptedUdpPeer::getReceived() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mReceived;
}

size_t CScriptedUdpPeer::getReceivedCount() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mReceived.size();
}

// Counts all datagrams held, including those that came before the call, and returns false if the
// timeout passes first.
bool CScriptedUdpPeer::waitForReceived(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mMutex);
  return mReceivedCondition.wait_for(lock, timeout, [&] { return mReceived.size() >= count; });
}

void CScriptedUdpPeer::sendNow(const SReply& reply, unsigned address, unsigned short port) {
  sendDatagram(reply.mFromOtherPort ? mOtherSocket : mSocket, reply.mBytes, address, port);
}

void CScriptedUdpPeer::run() {
  std::vector<unsigned char> buffer(65536);
  while (!mStop.load()) {
    int timeoutMs = 100;
    {
      std::lock_guard<std::mutex> guard(mMutex);
      const auto now = std::chrono::steady_clock::now();
      for (const SScheduled& s : mScheduled) {
        // A reply due in 30 ms cuts the wait from 100 to 30, and an overdue one makes it 0.
        // Fractions are cut off, so in the last millisecond the loop polls without sleeping.
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(s.mDue - now).count();
        timeoutMs = std::min<int>(timeoutMs, static_cast<int>(std::max<long long>(0, wait)));
      }
    }
    pollfd fds[3] = {{mSocket, POLLIN, 0}, {mOtherSocket, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    (void)::poll(fds, 3, timeoutMs);
    if (mStop.load()) break;

    for (int i = 0; i < 2; ++i) {
      const int fd = fds[i].fd;
      for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        // An empty datagram gives 0 and is still recorded; only a negative result, normally an
        // empty queue, ends the draining.
        if (n < 0) break;
        SDatagram datagram;
        datagram.mBytes.assign(buffer.begin(), buffer.begin() + n);
        datagram.mAddress = ntohl(from.sin_addr.s_addr);
        datagram.mPort = ntohs(from.sin_port);
        datagram.mOnOtherSocket = (i == 1);
        datagram.mTime = std::chrono::steady_clock::now();
        {
          std::lock_guard<std::mutex> guard(mMutex);
          if (mRecording.load()) mReceived.push_back(datagram);
        }
        // Waiters wake before the script runs, so a test may go on before the reply has been sent.
        mReceivedCondition.notify_all();
        // Datagrams on the other socket are recorded but never answered.
        if (i == 1) continue;
        // Held while the script runs: setScript returns only once the old one is done.
        std::lock_guard<std::mutex> scriptGuard(mScriptMutex);
        if (!mScript) continue;
        for (SReply& reply : mScript(datagram)) {
          if (reply.mDelay.count() == 0) {
            sendNow(reply, datagram.mAddress, datagram.mPort);
          } else {
            // Taken while mScriptMutex is held. Code that took the two in the opposite order could
            // deadlock.
            std::lock_guard<std::mutex> guard(mMutex);
            // The delay counts from arrival, not from the end of the script: with 50 ms and a
            // script that takes 10, 40 remain.
            mScheduled.push_back({datagram.mTime + reply.mDelay, std::move(reply),
                                  datagram.mAddress, datagram.mPort});
          }
        }
      }
    }

    std::vector<SScheduled> due;
    {
      std::lock_guard<std::mutex> guard(mMutex);
      const auto now = std::chrono::steady_clock::now();
      // Replies not yet due move to the front and due ones to the back, both keeping their order.
      // Replies that fall due in the same round therefore go out in the order they were scheduled,
      // not by due time.
      auto split = std::stable_partition(mScheduled.begin(), mScheduled.end(),
                                         [&](const SScheduled& s) { return s.mDue > now; });
      due.assign(std::make_move_iterator(split), std::make_move_iterator(mScheduled.end()));
      mScheduled.erase(split, mScheduled.end());
    }
    // Sent after the lock is released, so readers of the received list do not wait for the socket.
    for (const SScheduled& s : due) sendNow(s.mReply, s.mAddress, s.mPort);
  }
}

unsigned readBigEndian32(const unsigned char* p) {
  // The cast comes before the shift so that a first byte of 0x80 or more does not reach the sign
  // bit of an int. Bytes 12 34 56 78 give 0x12345678.
  return (static_cast<unsigned>(p[0]) << 24) | (static_cast<unsigned>(p[1]) << 16) |
         (static_cast<unsigned>(p[2]) << 8) | p[3];
}

unsigned short readBigEndian16(const unsigned char* p) {
  return static_cast<unsigned short>((p[0] << 8) | p[1]);
}

unsigned long long readBigEndian64(const unsigned char* p) {
  return (static_cast<unsigned long long>(readBigEndian32(p)) << 32) | readBigEndian32(p + 4);
}

void appendBigEndian16(TBytes& bytes, unsigned short value) {
  bytes.push_back(static_cast<unsigned char>(value >> 8));
  bytes.push_back(static_cast<unsigned char>(value));
}

void appendBigEndian32(TBytes& bytes, unsigned value) {
  // High half first: 0x0A000105 is appended as 0A 00 and then 01 05.
  appendBigEndian16(bytes, static_cast<unsigned short>(value >> 16));
  appendBigEndian16(bytes, static_cast<unsigned short>(value));
}

void appendBigEndian64(TBytes& bytes, unsigned long long value) {
  appendBigEndian32(bytes, static_cast<unsigned>(value >> 32));
  appendBigEndian32(bytes, static_cast<unsigned>(value));
}

// Writes length as given without comparing it with the payload, so a test can build an acknowledge
// whose length is wrong.
TBytes makeGvcpAckWithLength(unsigned short status, unsigned short answer, unsigned short length,
                             unsigned short ackId, const TBytes& payload) {
  TBytes bytes;
  appendBigEndian16(bytes, status);
  appendBigEndian16(bytes, answer);
  appendBigEndian16(bytes, length);
  appendBigEndian16(bytes, ackId);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

TBytes makeGvcpAck(unsigned short status, unsigned short answer, unsigned short ackId,
                   const TBytes& payload) {
  // The length covers the payload without the 8 header bytes, and must fit 16 bits.
  return makeGvcpAckWithLength(status, answer, static_cast<unsigned short>(payload.size()), ackId,
                               payload);
}

SGvcpCommand parseGvcpCommand(const TBytes& bytes) {
  SGvcpCommand command;
  if (bytes.size() < 8 || bytes[0] != 0x42) return command;
  command.mFlags = bytes[1];
  command.mCommand = readBigEndian16(&bytes[2]);
  command.mLength = readBigEndian16(&bytes[4]);
  command.mRequestId = readBigEndian16(&bytes[6]);
  command.mPayload.assign(bytes.begin() + 8, bytes.end());
  // The fields are filled in even when the length does not match. With a length of 4, exactly 12
  // bytes in all are valid.
  command.mValid = (command.mLength + 8u == bytes.size());
  return command;
}

}  // namespace zq_test
