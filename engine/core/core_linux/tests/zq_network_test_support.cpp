/*
 * Gives network tests a small platform, a private network namespace and helpers for commands,
 * waiting and addresses. CTestPlatform is the platform singleton from construction to destruction.
 * A test enters its namespace before creating threads or sockets, because unshare moves only the
 * calling thread and a socket stays in the namespace it was created in.
 */
#include "zq_network_test_support.h"

#include <arpa/inet.h>
#include <sched.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "concurrency/zq_concurrency_manager_linux.h"
#include "network/zq_network_manager_linux.h"
#include "time/zq_time_manager_linux.h"

namespace zq {

CTestPlatform::CTestPlatform(bool withNetworkManager, unsigned workers) : CPlatform(eLinux) {
  sInstance = this;
  setTimeManager(std::make_unique<CTimeManagerLinux>());
  auto concurrency = std::make_unique<CConcurrencyManagerLinux>();
  mInitialized = concurrency->initialize(workers);
  setConcurrencyManager(std::move(concurrency));
  if (withNetworkManager) {
    auto network = std::make_unique<CNetworkManagerLinux>();
    // initialize stands first so that it runs even when the workers failed; the result still stays
    // false then.
    mInitialized = network->initialize() && mInitialized;
    setNetworkManager(std::move(network));
  }
}

CTestPlatform::~CTestPlatform() {
  // The notifier's reader task runs on the workers: it goes before them.
  if (getLinuxNetworkManager() != nullptr) getLinuxNetworkManager()->deinitializeIpInterfaceChangeNotifier();
  destroyManagers();
  sInstance = nullptr;
}

CNetworkManagerLinux* CTestPlatform::getLinuxNetworkManager() const {
  return static_cast<CNetworkManagerLinux*>(getNetworkManager());
}

namespace test {

testing::AssertionResult enterFreshNetworkNamespace() {
  // Needs the CAP_SYS_ADMIN capability; without it the call fails with EPERM.
  if (::unshare(CLONE_NEWNET) != 0) {
    return testing::AssertionFailure() << "unshare(CLONE_NEWNET): " << std::strerror(errno);
  }
  // A new namespace starts with its loopback link down.
  if (run("ip link set lo up") != 0) return testing::AssertionFailure() << "lo stays down";
  return testing::AssertionSuccess();
}

int run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  // Only a normal exit has an exit code: a shell that ends with 3 gives 3, one killed by a signal
  // gives -1.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string capture(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  size_t count;
  while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), count);
  ::pclose(pipe);
  return output;
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    // One last look, as the condition may have come true since the check above.
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

uint32_t address(const char* dotted) {
  in_addr parsed{};
  inet_aton(dotted, &parsed);
  return ntohl(parsed.s_addr);
}

}  // namespace test

}  // namespace zq
