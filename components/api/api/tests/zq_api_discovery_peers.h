#pragma once
// Test peers of the discovery: a scripted DISCOVERY answerer on one address and port, a
// recorder of the host's discovery callback, and a child process ended by its pid.
// Thread-safe.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zq_api.h"
#include "zq_child_process.h"

namespace zq_test {

// What one answer looks like; the defaults make a well-formed DISCOVERY_ACK.
struct SAnswer {
  std::string mModel = "ORVO-2510";
  std::string mSerial = "SN0001";
  uint8_t mMac[6] = {0x00, 0x1b, 0xc5, 0x0a, 0xbc, 0xde};
  uint32_t mMask = 0xFFFFFF00u;
  uint32_t mGateway = 0x7F000001u;
  uint16_t mStatus = 0;
  uint16_t mAnswer = 0x0003;
  uint16_t mLengthField = 248;
  int mAckIdOffset = 0;  // added to the request id
  int mExtraBytes = 0;   // datagram longer or shorter than 8 + 248
  int mCopies = 1;       // answers per request
  // Further answers per request, alike but for their serial numbers.
  std::vector<std::string> mMoreSerials;
  // Every answer carries the id of the first request heard: a replay of an old answer.
  bool mReplayFirstId = false;
};

inline std::vector<unsigned char> buildAnswer(const SAnswer& a, uint16_t requestId) {
  std::vector<unsigned char> d(8 + 248, 0);
  auto put16 = [&d](size_t at, uint16_t v) {
    d[at] = static_cast<unsigned char>(v >> 8);
    d[at + 1] = static_cast<unsigned char>(v);
  };
  auto put32 = [&d](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  };
  put16(0, a.mStatus);
  put16(2, a.mAnswer);
  put16(4, a.mLengthField);
  put16(6, static_cast<uint16_t>(requestId + a.mAckIdOffset));
  const size_t p = 8;
  put16(p + 10, static_cast<uint16_t>(a.mMac[0] << 8 | a.mMac[1]));
  put32(p + 12, static_cast<uint32_t>(a.mMac[2]) << 24 | static_cast<uint32_t>(a.mMac[3]) << 16 |
                    static_cast<uint32_t>(a.mMac[4]) << 8 | a.mMac[5]);
  put32(p + 52, a.mMask);
  put32(p + 68, a.mGateway);
  std::memcpy(&d[p + 104], a.mModel.data(), std::min<size_t>(a.mModel.size(), 32));
  std::memcpy(&d[p + 216], a.mSerial.data(), std::min<size_t>(a.mSerial.size(), 16));
  if (a.mExtraBytes > 0) d.resize(d.size() + static_cast<size_t>(a.mExtraBytes), 0);
  if (a.mExtraBytes < 0) d.resize(d.size() - static_cast<size_t>(-a.mExtraBytes));
  return d;
}

// Answers every datagram that reaches address:port while answering is on; keeps each request.
class CDiscoveryAnswerer {
 public:
  struct SRequest {
    std::vector<unsigned char> mBytes;
    uint32_t mSource;  // host order
    std::chrono::steady_clock::time_point mTime;
  };

  CDiscoveryAnswerer(const char* address, uint16_t port, SAnswer answer = SAnswer())
      : mAnswer(std::move(answer)) {
    mSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &local.sin_addr);
    mBound = ::bind(mSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
    mThread = std::thread([this] { run(); });
  }
  ~CDiscoveryAnswerer() {
    mStop = true;
    mThread.join();
    ::close(mSocket);
    for (int extra : mSourceSockets) ::close(extra);
  }
  CDiscoveryAnswerer(const CDiscoveryAnswerer&) = delete;
  CDiscoveryAnswerer& operator=(const CDiscoveryAnswerer&) = delete;

  bool isBound() const { return mBound; }
  // Each answer goes out from this local address too, as if other hosts sent it (before the
  // first request).
  bool addSourceAddress(const char* address) {
    const int extra = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    if (::bind(extra, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      ::close(extra);
      return false;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mSourceSockets.push_back(extra);
    return true;
  }
  void setAnswering(bool answering) { mAnswering = answering; }
  std::vector<SRequest> requests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
  }

 private:
  void run() {
    while (!mStop) {
      pollfd fd = {mSocket, POLLIN, 0};
      if (::poll(&fd, 1, 20) <= 0) continue;
      unsigned char buffer[600];
      sockaddr_in source = {};
      socklen_t size = sizeof(source);
      const ssize_t n = ::recvfrom(mSocket, buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&source), &size);
      if (n <= 0) continue;
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back({std::vector<unsigned char>(buffer, buffer + n),
                             ntohl(source.sin_addr.s_addr), std::chrono::steady_clock::now()});
      }
      if (!mAnswering || n < 8) continue;
      uint16_t requestId = static_cast<uint16_t>(buffer[6] << 8 | buffer[7]);
      if (mAnswer.mReplayFirstId) {
        if (mFirstId == 0) mFirstId = requestId;
        requestId = mFirstId;
      }
      std::vector<std::string> serials{mAnswer.mSerial};
      serials.insert(serials.end(), mAnswer.mMoreSerials.begin(), mAnswer.mMoreSerials.end());
      std::vector<int> senders{mSocket};
      {
        std::lock_guard<std::mutex> lock(mMutex);
        senders.insert(senders.end(), mSourceSockets.begin(), mSourceSockets.end());
      }
      unsigned sent = 0;
      for (int sender : senders) {
        for (const std::string& serial : serials) {
          SAnswer one = mAnswer;
          one.mSerial = serial;
          const std::vector<unsigned char> answer = buildAnswer(one, requestId);
          for (int i = 0; i < mAnswer.mCopies; ++i) {
            ::sendto(sender, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&source),
                     size);
            // Paced, so that a flood is not lost to the receiver's socket buffer.
            if (++sent % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
      }
    }
  }

  const SAnswer mAnswer;
  int mSocket = -1;
  bool mBound = false;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mAnswering{true};
  std::vector<int> mSourceSockets;
  uint16_t mFirstId = 0;  // answering thread only
  std::mutex mMutex;
  std::vector<SRequest> mRequests;
  std::thread mThread;
};

// Every event the host's discovery callback received. One process-wide object.
class CDiscoveryRecorder {
 public:
  struct SEvent {
    DiscoveryEventType mType;
    SApiDetectedSensor mSensor;
    std::chrono::steady_clock::time_point mTime;
  };

  static CDiscoveryRecorder& instance() {
    static CDiscoveryRecorder sRecorder;
    return sRecorder;
  }
  static void onEvent(DiscoveryEventType type, const SApiDetectedSensor* sensor, void* userData) {
    CDiscoveryRecorder& self = instance();
    if (self.mReentry) self.mReentry(type, sensor);
    std::lock_guard<std::mutex> lock(self.mMutex);
    self.mEvents.push_back({type, *sensor, std::chrono::steady_clock::now()});
    self.mUserData = userData;
  }
  // A second callback with the same recording, so that a change of callback can be shown.
  static void onEventToo(DiscoveryEventType type, const SApiDetectedSensor* sensor, void* data) {
    onEvent(type, sensor, data);
  }

  void reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.clear();
    mReentry = nullptr;
  }
  // Runs inside the callback, before the event is recorded; set while no callback runs.
  void setReentry(std::function<void(DiscoveryEventType, const SApiDetectedSensor*)> reentry) {
    mReentry = std::move(reentry);
  }
  std::vector<SEvent> events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }
  void* userData() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUserData;
  }
  size_t count(DiscoveryEventType type, const char* serial = nullptr) {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t n = 0;
    for (const SEvent& e : mEvents) {
      if (e.mType == type &&
          (serial == nullptr || std::strcmp(e.mSensor.serialNumber, serial) == 0))
        ++n;
    }
    return n;
  }
  // Polls the condition until it holds or the time-out passes.
  static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::mutex mMutex;
  std::vector<SEvent> mEvents;
  void* mUserData = nullptr;
  std::function<void(DiscoveryEventType, const SApiDetectedSensor*)> mReentry;
};

inline CDiscoveryRecorder& recorder() { return CDiscoveryRecorder::instance(); }

}  // namespace zq_test
