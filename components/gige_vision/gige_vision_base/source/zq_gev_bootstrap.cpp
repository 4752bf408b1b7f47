/*
 * Builds the register map, keyed by start address, from a constant table that the list macros
 * expand. The static_asserts check count and layout at compile time, and buildRegisterMap copies
 * the entries once during static initialization.
 */
#include "zq/gev/bootstrap/zq_gev_bootstrap.h"

#include <array>

namespace zq {
namespace {

#define ZQ_GEV_ACCESS_RO SGEVBootstrap::sAccessReadOnly
#define ZQ_GEV_ACCESS_WO SGEVBootstrap::sAccessWriteOnly
#define ZQ_GEV_ACCESS_RW SGEVBootstrap::sAccessReadWrite
// The access argument is pasted onto ZQ_GEV_ACCESS_, so the lists write plain RO, WO or RW; the
// name becomes the matching SGEVBootstrap constant.
#define ZQ_GEV_REGISTER_INFO(name, address, length, access)                                      \
  SGEVBootstrapRegisterInfo{(address), (length), ZQ_GEV_ACCESS_##access, SGEVBootstrap::s##name, \
                            ""},
#define ZQ_GEV_STREAM_CHANNEL_INFO(n) ZQ_GEV_BOOTSTRAP_STREAM_CHANNEL(ZQ_GEV_REGISTER_INFO, n)
#define ZQ_GEV_ACTION_GROUP_INFO(n) ZQ_GEV_BOOTSTRAP_ACTION_GROUP(ZQ_GEV_REGISTER_INFO, n)

// In ascending address order.
constexpr SGEVBootstrapRegisterInfo sBootstrapRegisterTable[] = {
    ZQ_GEV_BOOTSTRAP_SINGLE_LOW(ZQ_GEV_REGISTER_INFO)
        ZQ_GEV_BOOTSTRAP_NETWORK_INTF(ZQ_GEV_REGISTER_INFO, 1, 0x0680)
            ZQ_GEV_BOOTSTRAP_NETWORK_INTF(ZQ_GEV_REGISTER_INFO, 2, 0x0700)
                ZQ_GEV_BOOTSTRAP_NETWORK_INTF(ZQ_GEV_REGISTER_INFO, 3, 0x0780)
                    ZQ_GEV_BOOTSTRAP_SINGLE_MIDDLE(ZQ_GEV_REGISTER_INFO)
                        ZQ_GEV_REPEAT_0_TO_511(ZQ_GEV_STREAM_CHANNEL_INFO)
                            ZQ_GEV_BOOTSTRAP_SINGLE_HIGH(ZQ_GEV_REGISTER_INFO)
                                ZQ_GEV_REPEAT_0_TO_127(ZQ_GEV_ACTION_GROUP_INFO)};

constexpr bool tilesBootstrapSpace() {
  uint32_t next = 0;
  for (const SGEVBootstrapRegisterInfo& info : sBootstrapRegisterTable) {
    // An entry of length 4 at 0x0000 needs the next at 0x0004; a higher address is a gap, a lower
    // one an overlap.
    if (info.mAddress != next || info.mLength == 0) return false;
    next = info.mAddress + info.mLength;
  }
  return next == SGEVBootstrap::sBootstrapSpaceSize;
}

static_assert(std::size(sBootstrapRegisterTable) == SGEVBootstrap::sRegisterCount,
              "6147 bootstrap entries");
static_assert(tilesBootstrapSpace(), "the entries tile 0x0000-0x9FFF without gap or overlap");

std::map<uint32_t, SGEVBootstrapRegisterInfo> buildRegisterMap() {
  std::map<uint32_t, SGEVBootstrapRegisterInfo> map;
  for (const SGEVBootstrapRegisterInfo& info : sBootstrapRegisterTable) {
    // The table ascends, so the end is the right hint and an insertion takes amortized constant
    // time.
    map.emplace_hint(map.end(), info.mAddress, info);
  }
  return map;
}

}  // namespace

// Filled at run time, so static initializers in other source files cannot count on it being ready.
const std::map<uint32_t, SGEVBootstrapRegisterInfo> SGEVBootstrap::sBootstrapRegisterMapByAddress =
    buildRegisterMap();

}  // namespace zq
