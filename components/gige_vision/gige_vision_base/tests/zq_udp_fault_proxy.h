#pragma once
// A UDP relay on 127.0.0.1 between a client and one target that drops the
// datagrams a fixed rule names (for instance every 7th of each direction), so
// that loss tests are repeatable. The client talks to the front port; the
// target sees the back port as its peer. Thread-safe: one thread of its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace zq_test {

class CUdpFaultProxy {
 public:
  enum EDirection { ToTarget = 0, ToClient = 1 };
  // index counts the datagrams of one direction from 1; true drops it.
  using TDropRule = std::function<bool(EDirection direction, uint64_t index)>;

  static TDropRule dropEveryNth(uint64_t n);

  CUdpFaultProxy(unsigned short targetPort, TDropRule rule);
  ~CUdpFaultProxy();
  CUdpFaultProxy(const CUdpFaultProxy&) = delete;
  CUdpFaultProxy& operator=(const CUdpFaultProxy&) = delete;

  bool isValid() const { return mFront >= 0 && mBack >= 0; }
  unsigned short getFrontPort() const { return mFrontPort; }
  unsigned short getBackPort() const { return mBackPort; }
  uint64_t getForwarded(EDirection direction) const { return mForwarded[direction].load(); }
  uint64_t getDropped(EDirection direction) const { return mDropped[direction].load(); }

 private:
  void run();

  int mFront = -1;
  int mBack = -1;
  int mWakeFd = -1;
  unsigned short mFrontPort = 0;
  unsigned short mBackPort = 0;
  unsigned short mTargetPort;
  TDropRule mRule;
  std::atomic<bool> mStop{false};
  std::atomic<uint64_t> mForwarded[2] = {{0}, {0}};
  std::atomic<uint64_t> mDropped[2] = {{0}, {0}};
  std::thread mThread;
};

}  // namespace zq_test
