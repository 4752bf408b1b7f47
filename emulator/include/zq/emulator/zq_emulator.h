#pragma once
// Runs emulated sensors on UDP: each sensor answers GVCP on its own address
// at every port asked for, and one listener per port on 0.0.0.0 (shared with
// other processes) answers loopback broadcasts of DISCOVERY for all of them.
// Thread-safe: start and stop from the owner; sensors are thread-safe.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zq/emulator/zq_emulated_sensor.h"
#include "zq/emulator/zq_emulator_event_channels.h"

namespace zq {

class CEmulator {
 public:
  CEmulator() = default;
  ~CEmulator();
  CEmulator(const CEmulator&) = delete;
  CEmulator& operator=(const CEmulator&) = delete;

  // Before start: one sensor at address (host byte order, e.g. 127.0.0.2).
  CEmulatedSensor& addSensor(const SEmulatorModel& model, const SEmulatorFaults& faults,
                             uint32_t address);
  // Binds every sensor's sockets on the ports and starts the worker; false
  // with a reason when a socket cannot be bound or a model is out of bounds.
  bool start(const std::vector<uint16_t>& ports, std::string& error);
  void stop();

  size_t getSensorCount() const { return mSensors.size(); }
  CEmulatedSensor& getSensor(size_t index) { return *mSensors[index]->mSensor; }
  // Before start: plain sendmmsg instead of segmented sends (benchmarks compare).
  void setSegmentation(bool on) { mSegmentation = on; }

  static uint64_t nowMs();
  static uint32_t parseAddress(const std::string& text);  // 0 when invalid
  static std::string addressText(uint32_t address);

 private:
  struct SSensorSockets {
    std::unique_ptr<CEmulatedSensor> mSensor;
    std::vector<int> mControl;  // one per port
    int mStream = -1;           // the stream channel's source socket
    CEmulatorStreamSender mSender;
    SEmulatorStreamOutput mOutput;  // the next output, reusing the last one's memory
    SEmulatorStreamOutput mUrgent;
  };
  struct SDelayed {
    uint64_t mDueMs;
    int mSocket;
    uint32_t mAddress;
    uint16_t mPort;
    std::vector<uint8_t> mBytes;
  };
  void run();
  void send(int socket, uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes);
  void answer(SSensorSockets& s, int socket, const uint8_t* data, size_t size, uint32_t address,
              uint16_t port);

  std::vector<std::unique_ptr<SSensorSockets>> mSensors;
  std::unique_ptr<CEmulatorEventChannels> mEventChannels;
  std::vector<int> mListeners;
  std::vector<SDelayed> mDelayed;
  std::string mModelError;  // the first model out of bounds
  std::atomic<bool> mRunning{false};
  bool mSegmentation = true;
  int mWake[2] = {-1, -1};
  std::thread mThread;
};

}  // namespace zq
