#pragma once
// Winsock for the tests that use sockets without a platform: started per test program, and
// loopback sockets owned by the test. Single test thread.

#include <gtest/gtest.h>

#include <memory>

#include "network/selectable/socket/zq_socket_windows.h"
#include "zq_windows_system.h"

namespace zq {
namespace test {

constexpr uint32_t sWinLoopback = 0x7F000001u;

// wine's ntdll names its version; Windows' does not.
inline bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// First statement of a test whose behaviour wine lacks or fakes; README.md lists each by name.
#define ZQ_SKIP_UNDER_WINE(why) \
  if (::zq::test::runningUnderWine()) GTEST_SKIP() << "wine: " << why

// Starts Winsock for the life of a fixture.
class CWinsockSession {
 public:
  CWinsockSession() {
    WSADATA data{};
    mStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~CWinsockSession() {
    if (mStarted) WSACleanup();
  }
  CWinsockSession(const CWinsockSession&) = delete;
  CWinsockSession& operator=(const CWinsockSession&) = delete;
  bool isStarted() const { return mStarted; }

 private:
  bool mStarted = false;
};

// A UDP socket bound to an ephemeral loopback port, non-blocking unless asked.
inline std::unique_ptr<ASocket> boundUdpSocket(CIpEndPoint& local, bool blocking = false) {
  std::unique_ptr<ASocket> socket(
      CSocketWindows::create(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP));
  if (socket == nullptr) return nullptr;
  if (socket->bind(sWinLoopback, 0) != StatusOk ||
      socket->setBlockingModeEnabled(blocking) != StatusOk ||
      socket->getLocalEndPoint(local) != StatusOk) {
    return nullptr;
  }
  return socket;
}

}  // namespace test
}  // namespace zq
