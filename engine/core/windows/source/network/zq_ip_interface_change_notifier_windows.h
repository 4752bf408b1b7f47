#pragma once
// Reports IPv4 addresses of Ethernet and Wi-Fi interfaces that become usable (preferred) or go
// away, from the system's unicast-address notifications. The system's notification thread
// runs the callback; the address cache is touched only there (and by the destructor after the
// notification is cancelled). The system's tables are read through a source that tests replace.

#include <memory>
#include <vector>

#include "zq/base/zq_status.h"
#include "zq/network/zq_ip_interface_change_notifier.h"
#include "zq_windows_system.h"

namespace zq {

class CIpInterfaceChangeNotifierWindows : public AIpInterfaceChangeNotifier {
 public:
  class ISource {
   public:
    virtual ~ISource() = default;
    // Every IPv4 unicast row; false when the table cannot be read.
    virtual bool readTable(std::vector<MIB_UNICASTIPADDRESS_ROW>& rows) = 0;
    // Fills the row named by its address, interface LUID and index; false on failure.
    virtual bool readEntry(MIB_UNICASTIPADDRESS_ROW& row) = 0;
  };

  CIpInterfaceChangeNotifierWindows();
  explicit CIpInterfaceChangeNotifierWindows(std::unique_ptr<ISource> source);
  // Cancels the notification before the cache goes.
  ~CIpInterfaceChangeNotifierWindows() override;

  // StatusWrongState when started, StatusUnknownError when the system refuses.
  ZQ_NODISCARD TStatus start();

  // One notification of the system (what its callback hands over).
  void handleNotification(const MIB_UNICASTIPADDRESS_ROW* row, MIB_NOTIFICATION_TYPE type);

  size_t getCachedCount() const { return mCache.size(); }

  // IPv4 on an Ethernet (6) or IEEE 802.11 (71) interface.
  static bool passesFilter(const MIB_UNICASTIPADDRESS_ROW& row);
  // Host order; 0 when the prefix length is no IPv4 prefix.
  static uint32_t maskOf(const MIB_UNICASTIPADDRESS_ROW& row);

 private:
  static void NETIOAPI_API_ systemCallback(void* context, MIB_UNICASTIPADDRESS_ROW* row,
                                           MIB_NOTIFICATION_TYPE type);
  void rebuildCache();
  // The cached row of the row's address; null when none.
  MIB_UNICASTIPADDRESS_ROW* findCached(const MIB_UNICASTIPADDRESS_ROW& row);
  bool fetchFullRow(const MIB_UNICASTIPADDRESS_ROW& notified, MIB_UNICASTIPADDRESS_ROW& full);
  void report(EChangeType type, const MIB_UNICASTIPADDRESS_ROW& row) const;

  std::unique_ptr<ISource> mSource;
  HANDLE mNotification = nullptr;
  std::vector<MIB_UNICASTIPADDRESS_ROW> mCache;
};

}  // namespace zq
