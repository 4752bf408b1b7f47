/*
 * Turns the system's unicast address notifications into Added and Removed reports. start registers
 * systemCallback with this object as its context, and each notification then reaches
 * handleNotification. The initial one fills the cache from the whole table without reporting;
 * later ones are matched against the cache, and for an add or a change the full row is read
 * through the source first. What is reported depends on whether the address was preferred before
 * and is preferred now, so the cache has to hold the last known state.
 */
#include "network/zq_ip_interface_change_notifier_windows.h"

#include <algorithm>

namespace zq {

namespace {

constexpr unsigned sEthernetInterface = 6;
constexpr unsigned sWirelessInterface = 71;
// The least room reserved by rebuildCache, so that a few later additions need no reallocation: 3
// passing rows still reserve 16.
constexpr size_t sMinimumCacheRoom = 16;

class CSystemUnicastSource : public CIpInterfaceChangeNotifierWindows::ISource {
 public:
  bool readTable(std::vector<MIB_UNICASTIPADDRESS_ROW>& rows) override {
    rows.clear();
    PMIB_UNICASTIPADDRESS_TABLE table = nullptr;
    if (GetUnicastIpAddressTable(AF_INET, &table) != NO_ERROR) return false;
    // Copies the rows out, because the system allocated the table and it has to be given back with
    // FreeMibTable.
    rows.assign(table->Table, table->Table + table->NumEntries);
    FreeMibTable(table);
    return true;
  }
  bool readEntry(MIB_UNICASTIPADDRESS_ROW& row) override {
    return GetUnicastIpAddressEntry(&row) == NO_ERROR;
  }
};

// Compares the address alone, not the interface. Reading the IPv4 member is sound because both
// rows have passed passesFilter.
bool sameAddress(const MIB_UNICASTIPADDRESS_ROW& a, const MIB_UNICASTIPADDRESS_ROW& b) {
  return a.Address.Ipv4.sin_addr.s_addr == b.Address.Ipv4.sin_addr.s_addr;
}

bool isPreferred(const MIB_UNICASTIPADDRESS_ROW& row) {
  return row.DadState == IpDadStatePreferred;
}

// InitializeUnicastIpAddressEntry's defaults, set here: not every system that runs the library
// implements that call (wine does not).
void initializeRow(MIB_UNICASTIPADDRESS_ROW& row) {
  row = MIB_UNICASTIPADDRESS_ROW{};
  row.PrefixOrigin = IpPrefixOriginUnchanged;
  row.SuffixOrigin = IpSuffixOriginUnchanged;
  row.ValidLifetime = 0xFFFFFFFF;
  row.PreferredLifetime = 0xFFFFFFFF;
  // 255 is beyond the 32 bits of an IPv4 prefix, so maskOf answers 0 for a row that still holds
  // it.
  row.OnLinkPrefixLength = 0xFF;
  row.SkipAsSource = FALSE;
}

}  // namespace

CIpInterfaceChangeNotifierWindows::CIpInterfaceChangeNotifierWindows()
    : CIpInterfaceChangeNotifierWindows(std::make_unique<CSystemUnicastSource>()) {}

CIpInterfaceChangeNotifierWindows::CIpInterfaceChangeNotifierWindows(
    std::unique_ptr<ISource> source)
    : mSource(std::move(source)) {}

CIpInterfaceChangeNotifierWindows::~CIpInterfaceChangeNotifierWindows() {
  // Waits for a running callback; none runs afterwards.
  if (mNotification != nullptr) CancelMibChangeNotify2(mNotification);
  mNotification = nullptr;
}

TStatus CIpInterfaceChangeNotifierWindows::start() {
  if (mNotification != nullptr) return StatusWrongState;
  HANDLE handle = nullptr;
  // TRUE asks for an initial notification, which is what fills the cache. The system keeps the
  // pointer to this object until the notification is cancelled.
  if (NotifyUnicastIpAddressChange(AF_INET, &CIpInterfaceChangeNotifierWindows::systemCallback,
                                   this, TRUE, &handle) != NO_ERROR) {
    return StatusUnknownError;
  }
  // Kept only on success: a non-null handle marks the notifier as started and tells the destructor
  // to cancel.
  mNotification = handle;
  return StatusOk;
}

void NETIOAPI_API_ CIpInterfaceChangeNotifierWindows::systemCallback(void* context,
                                                                     MIB_UNICASTIPADDRESS_ROW* row,
                                                                     MIB_NOTIFICATION_TYPE type) {
  static_cast<CIpInterfaceChangeNotifierWindows*>(context)->handleNotification(row, type);
}

bool CIpInterfaceChangeNotifierWindows::passesFilter(const MIB_UNICASTIPADDRESS_ROW& row) {
  if (row.Address.si_family != AF_INET) return false;
  const unsigned type = static_cast<unsigned>(row.InterfaceLuid.Info.IfType);
  return type == sEthernetInterface || type == sWirelessInterface;
}

uint32_t CIpInterfaceChangeNotifierWindows::maskOf(const MIB_UNICASTIPADDRESS_ROW& row) {
  ULONG mask = 0;
  if (ConvertLengthToIpv4Mask(row.OnLinkPrefixLength, &mask) != NO_ERROR) return 0;
  return ntohl(mask);
}

void CIpInterfaceChangeNotifierWindows::report(EChangeType type,
                                               const MIB_UNICASTIPADDRESS_ROW& row) const {
  SIpAddressInfo info;
  info.mIpAddress = ntohl(row.Address.Ipv4.sin_addr.s_addr);
  info.mSubnetMask = maskOf(row);
  notify(type, info);
}

void CIpInterfaceChangeNotifierWindows::rebuildCache() {
  std::vector<MIB_UNICASTIPADDRESS_ROW> rows;
  // A failed read leaves the previous cache as it was.
  if (!mSource->readTable(rows)) return;
  mCache.clear();
  const size_t passing = static_cast<size_t>(std::count_if(rows.begin(), rows.end(), passesFilter));
  mCache.reserve(std::max(sMinimumCacheRoom, passing));
  for (const MIB_UNICASTIPADDRESS_ROW& row : rows) {
    if (passesFilter(row)) mCache.push_back(row);
  }
}

// The pointer leads into mCache, so it is good only until the next insertion or erasure.
MIB_UNICASTIPADDRESS_ROW* CIpInterfaceChangeNotifierWindows::findCached(
    const MIB_UNICASTIPADDRESS_ROW& row) {
  for (MIB_UNICASTIPADDRESS_ROW& cached : mCache) {
    if (sameAddress(cached, row)) return &cached;
  }
  return nullptr;
}

// Sets the fields that identify the row, then lets the source fill in the rest, such as the DAD
// state and prefix length.
bool CIpInterfaceChangeNotifierWindows::fetchFullRow(const MIB_UNICASTIPADDRESS_ROW& notified,
                                                     MIB_UNICASTIPADDRESS_ROW& full) {
  initializeRow(full);
  full.Address = notified.Address;
  full.InterfaceLuid = notified.InterfaceLuid;
  full.InterfaceIndex = notified.InterfaceIndex;
  return mSource->readEntry(full);
}

void CIpInterfaceChangeNotifierWindows::handleNotification(const MIB_UNICASTIPADDRESS_ROW* row,
                                                           MIB_NOTIFICATION_TYPE type) {
  // Handled before the null check, since an initial notification carries no row.
  if (type == MibInitialNotification) {
    rebuildCache();
    return;
  }
  if (row == nullptr || !passesFilter(*row)) return;
  MIB_UNICASTIPADDRESS_ROW* cached = findCached(*row);
  switch (type) {
    case MibAddInstance: {
      // A repeated add of a cached address changes nothing and reports nothing.
      if (cached != nullptr) return;
      MIB_UNICASTIPADDRESS_ROW full;
      if (!fetchFullRow(*row, full)) return;
      // Cached even while not yet preferred, so that a later parameter notification finds it and
      // can report Added.
      mCache.push_back(full);
      if (isPreferred(full)) report(Added, full);
      return;
    }
    case MibParameterNotification: {
      if (cached == nullptr) return;
      MIB_UNICASTIPADDRESS_ROW full;
      if (!fetchFullRow(*row, full)) return;
      // The old state must be read before the row is overwritten. Tentative to preferred reports
      // Added, preferred to deprecated reports Removed, and preferred to preferred only refreshes
      // the cache.
      const bool was = isPreferred(*cached);
      const bool is = isPreferred(full);
      *cached = full;
      if (!was && is) report(Added, full);
      if (was && !is) report(Removed, full);
      return;
    }
    case MibDeleteInstance: {
      if (cached == nullptr) return;
      // Copied because the erasure below invalidates the cached pointer, while the report still
      // needs the address and prefix length.
      const MIB_UNICASTIPADDRESS_ROW gone = *cached;
      mCache.erase(mCache.begin() + (cached - mCache.data()));
      report(Removed, gone);
      return;
    }
    default:
      return;
  }
}

}  // namespace zq
