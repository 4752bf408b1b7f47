#pragma once
// A GVCP device for the scripted peer: answers READREG, WRITEREG, READMEM and
// WRITEMEM from a flat memory image starting at address 0, as a standard
// device would (error acknowledges have length 0). Thread-safe.

#include <mutex>

#include "zq_scripted_udp_peer.h"

namespace zq_test {

class CGvcpTestDevice {
 public:
  explicit CGvcpTestDevice(size_t memorySize) : mMemory(memorySize, 0) {}

  // The replies to one received command (none for a command without the
  // acknowledge flag, or that is not understood).
  std::vector<CScriptedUdpPeer::SReply> answer(const SDatagram& datagram);
  CScriptedUdpPeer::TScript script() {
    return [this](const SDatagram& d) { return answer(d); };
  }

  void write(size_t address, const TBytes& bytes);
  TBytes read(size_t address, size_t count) const;

 private:
  mutable std::mutex mMutex;
  TBytes mMemory;
};

}  // namespace zq_test
