#pragma once
// What the benchmarks around the emulated sensor share: the loopback-only check before any
// socket opens, the namespace's UDP receive-buffer drops, and the plain loops' reassembly of a
// block payload range from its packets.

#include <net/if.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace zq {
namespace bench {

// Loopback alone: the sensor must not be reachable from anywhere else.
inline bool onlyLoopback() {
  struct if_nameindex* names = ::if_nameindex();
  if (names == nullptr) return false;
  bool only = true;
  for (struct if_nameindex* n = names; n->if_index != 0; ++n)
    only = only && std::strcmp(n->if_name, "lo") == 0;
  if_freenameindex(names);
  return only;
}

// The namespace's UDP datagrams dropped for a full receive buffer.
inline double udpReceiveBufferErrors() {
  std::ifstream in("/proc/net/snmp");
  std::string names, values, line;
  while (std::getline(in, line)) {
    if (line.rfind("Udp:", 0) != 0) continue;
    if (names.empty()) {
      names = line;
    } else {
      values = line;
      break;
    }
  }
  std::istringstream n(names), v(values);
  std::string name, value;
  while (n >> name && v >> value)
    if (name == "RcvbufErrors") return std::stod(value);
  return 0;
}

// Copies [begin, end) of the block payload from a packet carrying [offset, offset + n), 8-bit
// values widened to 16 bits with Widen.
template <bool Widen>
void copyPayloadRange(const uint8_t* bytes, uint32_t offset, uint32_t n, uint32_t begin,
                      uint32_t end, uint8_t* target) {
  const uint32_t from = std::max(offset, begin);
  const uint32_t to = std::min(offset + n, end);
  if (from >= to) return;
  if (Widen) {
    // Indexed from 0 over local pointers, as the decoder does, so that the compiler vectorises
    // it: a competitor widening one byte at a time would flatter whatever it is compared with.
    auto* values = reinterpret_cast<uint16_t*>(target) + (from - begin);
    const uint8_t* source = bytes + (from - offset);
    const uint32_t count = to - from;
    for (uint32_t i = 0; i < count; ++i) values[i] = source[i];
  } else {
    std::memcpy(target + (from - begin), bytes + (from - offset), to - from);
  }
}

}  // namespace bench
}  // namespace zq
