#pragma once
// Reports added and removed local IPv4 addresses from the kernel's rtnetlink
// address notifications. The selector thread only fires the reader task; the
// task reads and parses on a worker, one pass at a time, and calls the
// callbacks there. Messages not sent by the kernel are dropped. When the
// kernel had to drop notifications (queue overflow), the addresses are listed
// again and the difference is reported. initialize and deinitialize belong
// to the owner's thread.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdint>
#include <memory>
#include <set>
#include <tuple>

#include "network/zq_netlink_socket.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/network/zq_ip_interface_change_notifier.h"

namespace zq {

class ISelector;

class CIpInterfaceChangeNotifierLinux : public AIpInterfaceChangeNotifier {
 public:
  static constexpr unsigned sReceiveBufferCapacity = 4096;

  // One parsed address message; host byte order, 0 when absent.
  struct SAddressInfo {
    uint32_t mIpAddress = 0;
    uint32_t mLocalIpAddress = 0;
    uint32_t mSubnetMask = 0;
  };

  class CReaderTask : public AEventTask {
   public:
    static constexpr const char* sTaskName = "IpInterfaceChangeReader";
    explicit CReaderTask(CIpInterfaceChangeNotifierLinux& notifier)
        : AEventTask(nullptr, sTaskName), mNotifier(notifier) {}
    // Stopped before this part of the object goes: a worker may be in it.
    ~CReaderTask() override { stop(); }
    // Each pass ends with StatusWouldBlock once drained; a broken socket is met again at the
    // next wake-up, and there is no one to hand it to.
    void onProcess() override { (void)mNotifier.readMessages(); }

   private:
    CIpInterfaceChangeNotifierLinux& mNotifier;
  };

  CIpInterfaceChangeNotifierLinux() = default;
  ~CIpInterfaceChangeNotifierLinux() override;

  // StatusWrongState when initialised already, StatusInvalidArgument without a selector,
  // StatusUnknownError when no netlink socket can be had, else the socket's or the selector's code.
  ZQ_NODISCARD TStatus initialize(ISelector* selector);
  ZQ_NODISCARD TStatus startListening(ISelector* selector);
  void stopListening();
  // Unregisters, stops the reader task, closes the socket; callbacks stay.
  void deinitialize();

  void onSocketSelected(ASelectable* selectable, unsigned events);
  // One reading pass until the queue is empty (StatusWouldBlock).
  ZQ_NODISCARD TStatus readMessages();
  void processMessages(const uint8_t* data, unsigned length);

  static uint32_t getSubnetMask(uint8_t prefixLength);
  static void getAddressInfo(const nlmsghdr* header, const ifaddrmsg* ifaddr, SAddressInfo& info);

  CNetlinkSocket* getSocket() const { return mSocket.get(); }

 private:
  // Interface index, local address, mask: the kernel's identity of an address.
  using TKnownAddress = std::tuple<uint32_t, uint32_t, uint32_t>;
  using TKnownAddresses = std::set<TKnownAddress>;

  void processAddressMessage(const nlmsghdr* header);
  void processAddressChangeMessage(const nlmsghdr* header, const ifaddrmsg* ifaddr,
                                   EChangeType type);
  void processErrorMessage(const nlmsghdr* /*header*/) {}
  // Lists the local IPv4 addresses with a dump on a socket of its own.
  static bool enumerateAddresses(TKnownAddresses& addresses);
  // After an overflow: drop what is queued, list again, report the difference.
  void resynchronize();

  std::unique_ptr<CNetlinkSocket> mSocket;
  std::unique_ptr<uint8_t[]> mReceiveBuffer;
  std::unique_ptr<CReaderTask> mReaderTask;
  // What the callbacks were told; touched by one reading pass at a time.
  TKnownAddresses mKnownAddresses;
};

}  // namespace zq
