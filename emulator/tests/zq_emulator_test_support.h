#pragma once
// GVCP requests and answers for the emulator's tests: datagrams built by hand
// (as any host on the wire would send them) and a client over a UDP socket.
// Not thread-safe.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulated_sensor.h"
#include "zq/emulator/zq_emulator.h"

namespace zq {
namespace test {

std::vector<uint8_t> readRegRequest(uint16_t id, const std::vector<uint32_t>& addresses);
std::vector<uint8_t> writeRegRequest(uint16_t id,
                                     const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
std::vector<uint8_t> readMemRequest(uint16_t id, uint32_t address, uint16_t count);
std::vector<uint8_t> writeMemRequest(uint16_t id, uint32_t address,
                                     const std::vector<uint8_t>& data);
std::vector<uint8_t> discoveryRequest(uint16_t id);
// PACKETRESEND in the extended-id form.
std::vector<uint8_t> resendRequest(uint16_t id, uint64_t block, uint32_t first, uint32_t last);

struct SAck {
  bool mReceived = false;
  uint16_t mStatus = 0;
  uint16_t mAnswer = 0;
  uint16_t mLength = 0;
  uint16_t mAckId = 0;
  std::vector<uint8_t> mPayload;
  uint32_t word(size_t index) const;
};
SAck parseAck(const std::vector<uint8_t>& bytes);
// Empty when reply is a well-formed acknowledgement of request (its id plus idOffset, the
// answer code, a length field that is the payload's and the payload's shape for that
// command and status); else what is wrong.
std::string acknowledgementFault(const std::vector<uint8_t>& request,
                                 const std::vector<uint8_t>& reply, uint16_t idOffset = 0);

// Checks each reply to a stream of requests from one host: none, or one well-formed
// acknowledgement, of the request itself or, when its id repeats the last one's, of that.
class CAcknowledgementChecker {
 public:
  // Empty when the replies are right; else what is wrong.
  std::string check(const std::vector<uint8_t>& request,
                    const std::vector<std::vector<uint8_t>>& replies);
  uint16_t mIdOffset = 0;

 private:
  std::vector<uint8_t> mLastRequest;
  uint16_t mLastId = 0;
};

// Drives one in-process sensor as a host at hostAddress:hostPort would, with
// a request id counting up and a clock the test moves.
class CUdpClient;
class CSensorHost {
 public:
  // Over UDP instead of in-process: requests go to address:port through client.
  void useNetwork(CUdpClient* client, uint32_t address, uint16_t port) {
    mClient = client;
    mTargetAddress = address;
    mTargetPort = port;
  }
  CSensorHost(CEmulatedSensor& sensor, uint32_t hostAddress = 0x7F000001, uint16_t hostPort = 50000)
      : mSensor(sensor), mHostAddress(hostAddress), mHostPort(hostPort) {}
  SAck send(const std::vector<uint8_t>& request);
  uint16_t nextId() { return ++mId; }
  SAck readReg(uint32_t address);
  uint32_t readValue(uint32_t address);
  SAck writeReg(uint32_t address, uint32_t value);
  SAck readMem(uint32_t address, uint16_t count);
  SAck writeMem(uint32_t address, const std::vector<uint8_t>& data);
  // Feature access through the feature table's registers.
  uint32_t address(const std::string& feature) const;
  SAck set(const std::string& feature, uint32_t value) { return writeReg(address(feature), value); }
  uint32_t get(const std::string& feature) { return readValue(address(feature)); }
  SAck setEntry(const std::string& feature, const std::string& entry);
  bool takeControl() { return writeReg(0x0A00, 2).mStatus == 0; }
  uint64_t mNowMs = 1000;
  // Every answer is checked; what the sensor adds to request ids (the wrong-ack-id fault).
  uint16_t mAckIdOffset = 0;

 private:
  CEmulatedSensor& mSensor;
  uint32_t mHostAddress;
  uint16_t mHostPort;
  uint16_t mId = 0;
  CUdpClient* mClient = nullptr;
  CAcknowledgementChecker mChecker;
  uint32_t mTargetAddress = 0;
  uint16_t mTargetPort = 0;
};

// A UDP socket on loopback with a bounded receive.
class CUdpClient {
 public:
  explicit CUdpClient(uint32_t bindAddress = 0x7F000001, uint16_t port = 0);
  ~CUdpClient();
  CUdpClient(const CUdpClient&) = delete;
  CUdpClient& operator=(const CUdpClient&) = delete;
  bool sendTo(uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes);
  // One datagram, or false after timeoutMs; the sender in from*.
  bool receive(std::vector<uint8_t>& bytes, int timeoutMs, uint32_t* fromAddress = nullptr,
               uint16_t* fromPort = nullptr);
  uint16_t port() const;

 private:
  int mSocket = -1;
};

// True when the program is on the path; under CI=true a missing peer fails.
bool haveTool(const std::string& program);

// One emulated sensor on UDP port 40 in a fresh private namespace, a host
// holding its control, and the host's socket that receives stream packets and
// events. A derived fixture may change mModel in its constructor.
class CEmulatorHostTest : public testing::Test {
 protected:
  static constexpr uint32_t sSensorAddress = 0x7F000002;
  static constexpr uint32_t sHostAddress = 0x7F000001;
  void SetUp() override;
  CEmulatedSensor& sensor() { return mEmulator.getSensor(0); }
  // The stream channel towards the host's socket (SCDA, SCP).
  void openStream();
  SEmulatorModel mModel;
  CEmulator mEmulator;
  std::unique_ptr<CUdpClient> mControlSocket;
  std::unique_ptr<CUdpClient> mHostSocket;
  std::unique_ptr<CSensorHost> mHost;
};

}  // namespace test
}  // namespace zq
