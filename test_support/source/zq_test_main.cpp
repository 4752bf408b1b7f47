#include <gmock/gmock.h>

#if !defined(_WIN32)
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Every test program gets a network namespace of its own with only loopback, up: tests that
// bind the same fixed addresses then run side by side. Where no namespace can be made the
// program stays where it started, and the isolation guard of each test decides.
void enterOwnNetworkNamespace() {
  if (::unshare(CLONE_NEWNET) != 0) return;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags |= IFF_UP;
    // A loopback left down fails the tests that use it, with their own message.
    static_cast<void>(::ioctl(fd, SIOCSIFFLAGS, &request));
  }
  ::close(fd);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#if !defined(_WIN32)
  enterOwnNetworkNamespace();
#endif
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
