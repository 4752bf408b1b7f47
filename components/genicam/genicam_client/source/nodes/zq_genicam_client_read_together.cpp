/*
 * Reads registers that lie next to each other in one port access and hands each its share of the
 * bytes. The constructor picks the suitable registers, sorts them, forms runs and primes them; the
 * next blocking read of a primed register takes those bytes instead of going to the port. The
 * destructor withdraws whatever was not used, so the object has to live across the feature reads
 * it is meant to speed up, and the registers have to outlive it.
 */
#include "zq/genicam/zq_genicam_client_read_together.h"

#include <algorithm>

#include "nodes/zq_genicam_client_register.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/genicam/zq_genicam_client_node.h"

namespace zq {

namespace {

// The one register a feature reads through, or null when it reads anything else beside it.
CGenICamClientRegisterBase* soleRegister(CGenICamClientNode* feature) {
  if (feature == nullptr) return nullptr;
  auto* reg = dynamic_cast<CGenICamClientRegisterBase*>(feature);
  // An Integer or Enumeration over the register, nothing else: a formula's reads are its own.
  if (reg == nullptr && (dynamic_cast<CGenICamClientInteger*>(feature) != nullptr ||
                         dynamic_cast<CGenICamClientEnumeration*>(feature) != nullptr)) {
    std::vector<CGenICamClientNode*> reads;
    feature->appendReadNodes(reads);
    // With a second node involved, the feature's value or access depends on more than this
    // register.
    if (reads.size() != 1) return nullptr;
    reg = dynamic_cast<CGenICamClientRegisterBase*>(reads.front());
  }
  if (reg == nullptr) return nullptr;
  // A register that reads other nodes is left out, since checking its access here could itself go
  // to the device. One with a valid cache needs no read at all.
  std::vector<CGenICamClientNode*> reads;
  reg->appendReadNodes(reads);
  const bool cached = reg->isCacheValid() && reg->getCachable() != EGenICamCacheable::NoCache;
  if (!reads.empty() || cached || !reg->isAddressUsable() || reg->getPort() == nullptr ||
      reg->getLength() <= 0 || reg->getLength() > CGenICamClientReadTogether::sMaxRunLength ||
      !reg->isReadable()) {
    return nullptr;
  }
  return reg;
}

}  // namespace

CGenICamClientReadTogether::CGenICamClientReadTogether(
    const std::vector<CGenICamClientNode*>& features) {
  std::vector<CGenICamClientRegisterBase*> registers;
  for (CGenICamClientNode* feature : features) {
    CGenICamClientRegisterBase* reg = soleRegister(feature);
    // Two features over the same register must not list it twice, as the repeated address would
    // break the run.
    if (reg != nullptr && std::find(registers.begin(), registers.end(), reg) == registers.end()) {
      registers.push_back(reg);
    }
  }
  // Sorting groups the registers by port and orders them by address, so neighbours in memory
  // become neighbours in the list.
  std::sort(registers.begin(), registers.end(),
            [](const CGenICamClientRegisterBase* a, const CGenICamClientRegisterBase* b) {
              if (a->getPort() != b->getPort()) return a->getPort() < b->getPort();
              return a->getAddress() < b->getAddress();
            });
  std::vector<unsigned char> bytes;
  for (size_t first = 0; first < registers.size();) {
    // A run: each register starts where the one before ends, on the same port.
    size_t last = first;
    long long end = registers[first]->getAddress() + registers[first]->getLength();
    // With 4-byte registers at 0x100, 0x104 and 0x10C, the first two form a run from 0x100 to
    // 0x108. The gap ends it, and the third starts the next one. An overlap ends a run too.
    while (last + 1 < registers.size() &&
           registers[last + 1]->getPort() == registers[first]->getPort() &&
           registers[last + 1]->getAddress() == end &&
           end + registers[last + 1]->getLength() - registers[first]->getAddress() <=
               sMaxRunLength) {
      ++last;
      end += registers[last]->getLength();
    }
    // Alone, a register reads as it would anyway.
    if (last > first) {
      const long long start = registers[first]->getAddress();
      bytes.assign(static_cast<size_t>(end - start), 0);
      // A failed read is dropped without a report: nothing is primed and each register later reads
      // for itself, giving its own status.
      if (!isGenICamFailure(registers[first]->getPort()->read(start, end - start, bytes.data()))) {
        for (size_t i = first; i <= last; ++i) {
          // The offset is relative to the start of the run: a register at 0x104 in a run from
          // 0x100 takes its bytes from offset 4.
          registers[i]->prime(bytes.data() + (registers[i]->getAddress() - start));
          mPrimed.push_back(registers[i]);
        }
      }
    }
    first = last + 1;
  }
}

CGenICamClientReadTogether::~CGenICamClientReadTogether() {
  for (CGenICamClientRegisterBase* reg : mPrimed) reg->unprime();
}

}  // namespace zq
