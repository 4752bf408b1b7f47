#pragma once
// The message channels of the emulated sensors: one device-side event
// producer per sensor, bound on the sensor's address, following the host's
// MCDA/MCP/MCTT/MCRC and sending the events the sensor raised. The producers
// run on a work queue and a selector of their own, so that the emulator
// needs no platform. Owner's thread only (the emulator's worker).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator_device_events.h"

namespace zq {

class CEmulatedSensor;
class CGEVRequestProducerMessageChannel;
class CNetworkManagerLinux;
class CWorkQueue;
class ISelector;

class CEmulatorEventChannels {
 public:
  CEmulatorEventChannels();
  ~CEmulatorEventChannels();
  CEmulatorEventChannels(const CEmulatorEventChannels&) = delete;
  CEmulatorEventChannels& operator=(const CEmulatorEventChannels&) = delete;

  // A channel bound to address:0 (host byte order); its port (MCSP), 0 with
  // a reason on failure.
  uint16_t addChannel(uint32_t address, std::string& error);
  // Follows the sensor's message-channel registers and sends what it raised.
  void service(size_t index, CEmulatedSensor& sensor, uint64_t nowMs);

 private:
  struct SChannel;
  bool startRuntime(std::string& error);

  std::unique_ptr<CWorkQueue> mQueue;
  std::unique_ptr<CNetworkManagerLinux> mNetwork;
  std::unique_ptr<ISelector> mSelector;
  std::vector<std::unique_ptr<SChannel>> mChannels;
};

}  // namespace zq
