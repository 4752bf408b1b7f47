#pragma once
// The exports a host may bind by name: one entry per export, keyed by the CRC-32 of its name
// and holding the name too, so that a colliding text is never answered with another export.
// Built once on first use (concurrent first users wait for it), read without a lock afterwards.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "zq_api.h"

namespace zq {

class CApiProcAddressTable {
 public:
  struct SEntry {
    const char* mName;
    void* mAddress;
  };

  // The table; a failed first build (no memory) throws and the next call builds again.
  static const CApiProcAddressTable& get();

  // The standard reflected CRC-32 of the text without its terminator; 0 for "".
  static uint32_t keyOf(const char* name);

  // ApiErrorCode_Success with the export's address, else ApiErrorCode_NotAvailable and null.
  EApiErrorCode find(const char* name, void*& address) const;

  const std::unordered_map<uint32_t, SEntry>& entries() const { return mEntries; }
  // Entries whose key another entry took first (a table that lists a name twice, or two names of
  // one CRC-32): none.
  size_t getNumberOfCollisions() const { return mCollisions; }

 private:
  CApiProcAddressTable();

  std::unordered_map<uint32_t, SEntry> mEntries;
  size_t mCollisions = 0;
};

}  // namespace zq
