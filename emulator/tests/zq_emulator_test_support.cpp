#include "zq_emulator_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace test {

namespace {

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
std::vector<uint8_t> header(uint16_t command, uint16_t length, uint16_t id, uint8_t flags = 0x01) {
  std::vector<uint8_t> v{0x42, flags};
  put16(v, command);
  put16(v, length);
  put16(v, id);
  return v;
}

}  // namespace

std::vector<uint8_t> readRegRequest(uint16_t id, const std::vector<uint32_t>& addresses) {
  auto v = header(0x0080, uint16_t(4 * addresses.size()), id);
  for (uint32_t a : addresses) put32(v, a);
  return v;
}

std::vector<uint8_t> writeRegRequest(uint16_t id,
                                     const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  auto v = header(0x0082, uint16_t(8 * pairs.size()), id);
  for (const auto& p : pairs) {
    put32(v, p.first);
    put32(v, p.second);
  }
  return v;
}

std::vector<uint8_t> readMemRequest(uint16_t id, uint32_t address, uint16_t count) {
  auto v = header(0x0084, 8, id);
  put32(v, address);
  put16(v, 0);
  put16(v, count);
  return v;
}

std::vector<uint8_t> writeMemRequest(uint16_t id, uint32_t address,
                                     const std::vector<uint8_t>& data) {
  auto v = header(0x0086, uint16_t(4 + data.size()), id);
  put32(v, address);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

std::vector<uint8_t> discoveryRequest(uint16_t id) { return header(0x0002, 0, id, 0x11); }

std::vector<uint8_t> resendRequest(uint16_t id, uint64_t block, uint32_t first, uint32_t last) {
  // The extended-id form: 64-bit block id last.
  auto v = header(0x0040, 20, id, 0x10);
  put32(v, 0);
  put32(v, first);
  put32(v, last);
  put32(v, uint32_t(block >> 32));
  put32(v, uint32_t(block));
  return v;
}

std::string acknowledgementFault(const std::vector<uint8_t>& request,
                                 const std::vector<uint8_t>& reply, uint16_t idOffset) {
  if (request.size() < 8) return "an answer to no request";
  if (reply.size() < 8) return "a reply shorter than a header";
  const SAck a = parseAck(reply);
  if (a.mLength != a.mPayload.size())
    return "length field " + std::to_string(a.mLength) + " for a payload of " +
           std::to_string(a.mPayload.size()) + " bytes";
  const uint16_t command = uint16_t((request[2] << 8) | request[3]);
  const uint16_t id = uint16_t((request[6] << 8) | request[7]);
  if (a.mAckId != uint16_t(id + idOffset))
    return "acknowledgement id " + std::to_string(a.mAckId) + " for request " + std::to_string(id);
  if (a.mAnswer != uint16_t(command + 1))
    return "answer " + std::to_string(a.mAnswer) + " to command " + std::to_string(command);
  const bool failed = a.mStatus != 0;
  const size_t asked = request.size() >= 16 ? size_t((request[14] << 8) | request[15]) : 0;
  const size_t requestLength = size_t((request[4] << 8) | request[5]);
  bool shaped = true;
  switch (command) {
    case 0x0002:  // DISCOVERY: the bootstrap's first 248 bytes
      shaped = !failed && a.mLength == 248;
      break;
    case 0x0080:  // READREG: a word per address, fewer when one failed
      shaped = a.mLength % 4 == 0 &&
               (failed ? a.mLength == 0 || a.mLength < requestLength : a.mLength == requestLength);
      break;
    case 0x0082:  // WRITEREG, WRITEMEM: reserved and index; nothing for a refused request
    case 0x0086:
      shaped = a.mLength == 4 || (failed && a.mLength == 0);
      break;
    case 0x0084:  // READMEM: the address echoed and the bytes asked for
      shaped =
          failed ? a.mLength == 0
                 : a.mLength == 4 + asked &&
                       std::equal(a.mPayload.begin(), a.mPayload.begin() + 4, request.begin() + 8);
      break;
    default:  // nothing else is served
      shaped = failed && a.mLength == 0;
  }
  if (!shaped)
    return "status " + std::to_string(a.mStatus) + " with a payload of " +
           std::to_string(a.mLength) + " bytes to command " + std::to_string(command);
  return "";
}

std::string CAcknowledgementChecker::check(const std::vector<uint8_t>& request,
                                           const std::vector<std::vector<uint8_t>>& replies) {
  const bool header = request.size() >= 8 && request[0] == 0x42;
  const uint16_t command = header ? uint16_t((request[2] << 8) | request[3]) : 0;
  const uint16_t id = header ? uint16_t((request[6] << 8) | request[7]) : 0;
  // Discovery and resends stand outside the repeat rule; discovery is answered unasked.
  const bool counted = header && command != 0x0002 && command != 0x0040;
  const bool repeat = counted && !mLastRequest.empty() && id == mLastId;
  const bool asked = header && ((request[1] & 0x01) || command == 0x0002);
  std::string fault;
  if (replies.size() > (asked ? 1u : 0u)) {
    fault = std::to_string(replies.size()) + " replies to a request " +
            (asked ? "that asked for one" : "that asked for none");
  } else if (!replies.empty()) {
    // A repeated id gets the answer of the request it repeats.
    fault = acknowledgementFault(repeat ? mLastRequest : request, replies[0], mIdOffset);
  }
  if (counted && !repeat) {
    mLastRequest = request;
    mLastId = id;
  }
  return fault;
}

uint32_t SAck::word(size_t index) const {
  if (mPayload.size() < 4 * index + 4) return 0xDEADBEEF;
  const uint8_t* p = &mPayload[4 * index];
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

SAck parseAck(const std::vector<uint8_t>& b) {
  SAck a;
  if (b.size() < 8) return a;
  a.mReceived = true;
  a.mStatus = uint16_t((b[0] << 8) | b[1]);
  a.mAnswer = uint16_t((b[2] << 8) | b[3]);
  a.mLength = uint16_t((b[4] << 8) | b[5]);
  a.mAckId = uint16_t((b[6] << 8) | b[7]);
  a.mPayload.assign(b.begin() + 8, b.end());
  return a;
}

SAck CSensorHost::send(const std::vector<uint8_t>& request) {
  if (mClient) {
    std::vector<uint8_t> bytes;
    const uint16_t id = request.size() >= 8 ? uint16_t((request[6] << 8) | request[7]) : 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
      mClient->sendTo(mTargetAddress, mTargetPort, request);
      while (mClient->receive(bytes, 500)) {
        // A late answer to an earlier request that was sent again (the emulator busy with a
        // block under TSan on a loaded machine) is not this one's.
        const SAck ack = parseAck(bytes);
        if (mAckIdOffset == 0 && ack.mReceived && ack.mAckId != id &&
            uint16_t(id - ack.mAckId) < 0x8000)
          continue;
        mChecker.mIdOffset = mAckIdOffset;
        EXPECT_EQ(mChecker.check(request, {bytes}), "");
        return ack;
      }
    }
    return {};
  }
  auto replies =
      mSensor.handleDatagram(request.data(), request.size(), mHostAddress, mHostPort, mNowMs);
  mSensor.tick(mNowMs);
  std::vector<std::vector<uint8_t>> bytes;
  for (const auto& reply : replies) bytes.push_back(reply.mBytes);
  mChecker.mIdOffset = mAckIdOffset;
  EXPECT_EQ(mChecker.check(request, bytes), "");
  if (replies.empty()) return {};
  return parseAck(replies.front().mBytes);
}

SAck CSensorHost::readReg(uint32_t address) { return send(readRegRequest(nextId(), {address})); }

uint32_t CSensorHost::readValue(uint32_t address) {
  const SAck a = readReg(address);
  return a.mStatus == 0 ? a.word(0) : 0xDEADBEEF;
}

SAck CSensorHost::writeReg(uint32_t address, uint32_t value) {
  return send(writeRegRequest(nextId(), {{address, value}}));
}

SAck CSensorHost::readMem(uint32_t address, uint16_t count) {
  return send(readMemRequest(nextId(), address, count));
}

SAck CSensorHost::writeMem(uint32_t address, const std::vector<uint8_t>& data) {
  return send(writeMemRequest(nextId(), address, data));
}

uint32_t CSensorHost::address(const std::string& feature) const {
  const SEmulatorFeature* f = mSensor.getFeatureTable().find(feature);
  return f ? f->mAddress : 0xFFFFFFF0u;
}

SAck CSensorHost::setEntry(const std::string& feature, const std::string& entry) {
  const SEmulatorFeature* f = mSensor.getFeatureTable().find(feature);
  for (const auto& e : f ? f->mEntries : std::vector<std::pair<std::string, int64_t>>{}) {
    if (e.first == entry) return set(feature, uint32_t(e.second));
  }
  SAck missing;
  missing.mStatus = 0xFFFF;
  return missing;
}

CUdpClient::CUdpClient(uint32_t bindAddress, uint16_t port) {
  mSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(mSocket, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  // Whole images arrive as one burst on loopback.
  const int buffer = 32 << 20;
  if (::setsockopt(mSocket, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
    ::setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(bindAddress);
  sa.sin_port = htons(port);
  (void)::bind(mSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

CUdpClient::~CUdpClient() {
  if (mSocket >= 0) ::close(mSocket);
}

bool CUdpClient::sendTo(uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return ::sendto(mSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa),
                  sizeof sa) == ssize_t(bytes.size());
}

bool CUdpClient::receive(std::vector<uint8_t>& bytes, int timeoutMs, uint32_t* fromAddress,
                         uint16_t* fromPort) {
  pollfd p{mSocket, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  bytes.resize(65536);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n =
      ::recvfrom(mSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return false;
  bytes.resize(size_t(n));
  if (fromAddress) *fromAddress = ntohl(from.sin_addr.s_addr);
  if (fromPort) *fromPort = ntohs(from.sin_port);
  return true;
}

uint16_t CUdpClient::port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

bool haveTool(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

void CEmulatorHostTest::SetUp() {
  ZQ_REQUIRE_ISOLATED_NETWORK();
  ASSERT_TRUE(enterFreshNetworkNamespace());
  // Sockets belong to the namespace they are made in.
  mControlSocket = std::make_unique<CUdpClient>();
  mHostSocket = std::make_unique<CUdpClient>();
  mEmulator.addSensor(mModel, {}, sSensorAddress);
  std::string error;
  ASSERT_TRUE(mEmulator.start({40}, error)) << error;
  mHost = std::make_unique<CSensorHost>(sensor());
  mHost->useNetwork(mControlSocket.get(), sSensorAddress, 40);
  ASSERT_TRUE(mHost->takeControl());
  // This host sends no heartbeat: a long time-out keeps control on a slow machine.
  ASSERT_EQ(mHost->writeReg(0x0938, 60000).mStatus, 0);
}

void CEmulatorHostTest::openStream() {
  ASSERT_EQ(mHost->writeReg(0x0D18, sHostAddress).mStatus, 0);
  ASSERT_EQ(mHost->writeReg(0x0D00, mHostSocket->port()).mStatus, 0);
}

}  // namespace test
}  // namespace zq
