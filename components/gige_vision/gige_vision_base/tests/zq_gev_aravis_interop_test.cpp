#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "channels/zq_gev_request_producer_control_channel.h"
#include "zq_channel_test_support.h"

extern char** environ;

namespace zq {
namespace {

using namespace std::chrono_literals;

constexpr const char* sFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";

// Aravis's fake GigE Vision camera, an independent implementation of the
// protocol, on 127.0.0.1:3956 of this test's own namespace; ended by its pid.
class CFakeCamera {
 public:
  bool start() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(sFakeCamera), const_cast<char*>("-i"),
                          const_cast<char*>("127.0.0.1"), nullptr};
    const int result = posix_spawn(&mPid, sFakeCamera, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) mPid = 0;
    return mPid > 0;
  }
  ~CFakeCamera() {
    if (mPid <= 0) return;
    ::kill(mPid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(mPid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(10ms);
    if (::waitpid(mPid, &status, WNOHANG) == 0) {
      ::kill(mPid, SIGKILL);
      ::waitpid(mPid, &status, 0);
    }
  }

 private:
  pid_t mPid = 0;
};

class AravisInteropTest : public test::CChannelTest {};

TEST_F(AravisInteropTest, ReadsTheFakeCamerasRegistersAndFirstUrl) {
  if (::access(sFakeCamera, X_OK) != 0) {
    GTEST_SKIP() << sFakeCamera << " is missing: install the Debian package aravis-tools "
                 << "(scripts/setup does) to run the interop test";
  }
  ASSERT_TRUE(test::enterFreshNetworkNamespace());
  CFakeCamera camera;
  ASSERT_TRUE(camera.start());
  CGEVRequestProducerControlChannel channel("aravis_gvcp", nullptr);
  channel.setRetryCount(3);
  channel.setTimeout(200);
  ASSERT_EQ(channel.initialize(), 0);
  ASSERT_GE(channel.startListening(), 0);
  ASSERT_GE(channel.connect(test::loopback(3956)), 0);

  // The camera needs a moment before it answers.
  unsigned value = 0;
  EGigEVisionStatus status = EGigEVisionStatus::Error;
  for (int attempt = 0; attempt < 10 && status != EGigEVisionStatus::Success; ++attempt)
    status = channel.readReg(0x0938, value, true);
  ASSERT_EQ(status, EGigEVisionStatus::Success);
  unsigned char image[4];
  std::memcpy(image, &value, 4);
  EXPECT_EQ(image[0], 0x00);
  EXPECT_EQ(image[1], 0x00);
  EXPECT_EQ(image[2], 0x0B);
  EXPECT_EQ(image[3], 0xB8);  // 3000 ms heartbeat time-out

  char url[513] = {};
  unsigned count = 0;
  ASSERT_EQ(channel.readMem(0x0200, url, 512, count, true), EGigEVisionStatus::Success);
  EXPECT_EQ(count, 512u);
  EXPECT_EQ(std::string(url).rfind("Local:arv-fake-camera.xml;10000;3e67", 0), 0u) << url;
}

}  // namespace
}  // namespace zq
