/*
 * Checks that a delegate manager with five callback slots hands arguments and results through
 * unchanged, and that an empty slot answers zero. The recording callbacks overwrite the shared
 * sSeen with their arguments and return a code of their own, 11 to 15. A test therefore reads
 * sSeen straight after an invocation, before the next one replaces the record. The concurrency
 * test uses callbacks that leave sSeen alone, because that vector has no lock.
 */
#include "api_manager/zq_api_delegate_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace zq {
namespace {

// What the last data callback received, as integers in argument order (pointers as addresses).
std::vector<long long> sSeen;

// Keeps the float's exact bytes, so that it can share a record with integers. A plain conversion
// would turn both 0.005f and 0.07f into 0 and hide a swap of the two. The result starts at zero
// because memcpy fills only sizeof(float) of its bytes.
long long bits(float value) {
  long long result = 0;
  static_assert(sizeof(float) <= sizeof(result), "float wider than the record");
  std::memcpy(&result, &value, sizeof(value));
  return result;
}
// P is deduced, void included, so one template serves all the pointer types recorded here. The
// expected lists write a null pointer as 0.
template <typename P>
long long address(P* pointer) {
  return static_cast<long long>(reinterpret_cast<uintptr_t>(pointer));
}

// The result differs from the other callbacks' codes and from an empty slot's 0, so it tells which
// function answered.
int onStatus(ZQSensor* s, MessageType t, SubMessageType st, int v, char* text) {
  sSeen = {address(s), t, st, v, address(text)};
  return 11;
}
int onLive(ZQSensor* s, ImageDataType t, int c, int h, int w, unsigned char* p) {
  sSeen = {address(s), t, c, h, w, address(p)};
  return 12;
}
int onPil(ZQSensor* s, ImageDataType t, int c, int r, int w, unsigned short* p, unsigned short* i,
          unsigned short* k, int ms, void* m) {
  sSeen = {address(s), t, c, r, w, address(p), address(i), address(k), ms, address(m)};
  return 13;
}
// The unsigned values fit in long long, so the braced list takes them without a narrowing
// conversion.
int onCloud(ZQSensor* s, ImageDataType t, unsigned int n, unsigned int r, ZQ_3DPOINT* p,
            unsigned short* i, unsigned short* k, unsigned int* u0, unsigned int* u1,
            unsigned int ms, void* m) {
  sSeen = {address(s), t,           n,           r,  address(p), address(i),
           address(k), address(u0), address(u1), ms, address(m)};
  return 14;
}
// The three floats must go through bits(): a braced list of long long rejects a float as
// narrowing.
int onZil(ZQSensor* s, ImageDataType t, int r, int c, float vr, float lr, unsigned short* z,
          unsigned short* i, unsigned short* k, float ls, int u0, void* u1) {
  sSeen = {address(s), t,          r,          c,        bits(vr), bits(lr),
           address(z), address(i), address(k), bits(ls), u0,       address(u1)};
  return 15;
}

TEST(ApiDelegateManagerTest, EmptySlotsCallNothingAndAnswerZero) {
  CApiDelegateManager delegates;
  // sSeen outlives a test, so a record left by another test would make the final check fail.
  sSeen.clear();
  EXPECT_EQ(delegates.invokeStatusMessageCallback(nullptr, MessageType_Error, SubMessageType_1, 1,
                                                  nullptr),
            0);
  EXPECT_EQ(delegates.invokeLiveImageCallback(nullptr, ImageDataType_LiveImage, 0, 1, 1, nullptr),
            0);
  EXPECT_EQ(delegates.invokePilImageCallback(nullptr, ImageDataType_Profile, 0, 1, 1, nullptr,
                                             nullptr, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(delegates.invokePointCloudCallback(nullptr, ImageDataType_PointCloud, 1, 1, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(delegates.invokeZilImageCallback(nullptr, ImageDataType_ZMap, 1, 1, 0.1f, 0.2f, nullptr,
                                             nullptr, nullptr, 0.0f, 0, nullptr),
            0);
  // The zeros above show only the results; this shows that no recording callback ran either.
  EXPECT_TRUE(sSeen.empty());
}

TEST(ApiDelegateManagerTest, EachSlotPassesItsArgumentsInOrderAndAnswersTheCallbacksResult) {
  CApiDelegateManager delegates;
  delegates.setStatusMessageCallback(&onStatus);
  delegates.setLiveImageCallback(&onLive);
  delegates.setPilImageCallback(&onPil);
  delegates.setPointCloudCallback(&onCloud);
  delegates.setZilImageCallback(&onZil);
  ZQSensor sensor = {};
  // Separate elements give pointers of one type distinct addresses, so two swapped arguments
  // change the record.
  unsigned short planes[3] = {};
  unsigned char pixels[1] = {};
  char text[] = "text";
  ZQ_3DPOINT points[1] = {};
  unsigned int unused[2] = {};
  ZQ_MetaData metadata = {};

  EXPECT_EQ(delegates.invokeStatusMessageCallback(&sensor, MessageType_Error, SubMessageType_2,
                                                  1001, text),
            11);
  // Enumerators are expected as plain numbers, which also pins their values: MessageType_Error is
  // 3 and SubMessageType_2 is 2.
  EXPECT_EQ(sSeen, (std::vector<long long>{address(&sensor), 3, 2, 1001, address(text)}));
  EXPECT_EQ(
      delegates.invokeLiveImageCallback(&sensor, ImageDataType_LiveImage, 64, 480, 640, pixels),
      12);
  EXPECT_EQ(sSeen, (std::vector<long long>{address(&sensor), 0, 64, 480, 640, address(pixels)}));
  EXPECT_EQ(delegates.invokePilImageCallback(&sensor, ImageDataType_ProfileIntensity, 8, 100, 1280,
                                             &planes[0], &planes[1], nullptr, 56, &metadata),
            13);
  EXPECT_EQ(sSeen, (std::vector<long long>{address(&sensor), 9, 8, 100, 1280, address(&planes[0]),
                                           address(&planes[1]), 0, 56, address(&metadata)}));
  EXPECT_EQ(delegates.invokePointCloudCallback(&sensor, ImageDataType_PointCloud, 2560, 2, points,
                                               &planes[1], &planes[2], &unused[0], &unused[1], 60,
                                               &metadata),
            14);
  EXPECT_EQ(sSeen,
            (std::vector<long long>{address(&sensor), 13, 2560, 2, address(points),
                                    address(&planes[1]), address(&planes[2]), address(&unused[0]),
                                    address(&unused[1]), 60, address(&metadata)}));
  EXPECT_EQ(delegates.invokeZilImageCallback(&sensor, ImageDataType_ZMapIntensityLaserLineThickness,
                                             10, 20, 0.005f, 0.07f, &planes[0], &planes[1],
                                             &planes[2], -12.5f, 0, nullptr),
            15);
  EXPECT_EQ(sSeen, (std::vector<long long>{address(&sensor), 12, 10, 20, bits(0.005f), bits(0.07f),
                                           address(&planes[0]), address(&planes[1]),
                                           address(&planes[2]), bits(-12.5f), 0, 0}));

  // Publishing null empties the slot again.
  delegates.setPilImageCallback(nullptr);
  // This slot answered 13 earlier, so 0 shows that the old function is no longer reached.
  EXPECT_EQ(delegates.invokePilImageCallback(&sensor, ImageDataType_Profile, 0, 1, 1, nullptr,
                                             nullptr, nullptr, 0, nullptr),
            0);
}

// The results 1 and 2 tell the two functions from each other and from an empty slot's 0. Neither
// touches shared state, so several threads may run them at once.
int countFirst(ZQSensor*, ImageDataType, int, int, int, unsigned char*) { return 1; }
int countSecond(ZQSensor*, ImageDataType, int, int, int, unsigned char*) { return 2; }

TEST(ApiDelegateManagerConcurrencyTest, PublishingAndInvokingFromManyThreadsIsClean) {
  CApiDelegateManager delegates;
  constexpr int sInvokers = 6;
  constexpr int sRounds = 20000;
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // t is captured by value because the loop changes it while the thread may still be starting.
    threads.emplace_back([&delegates, t] {
      for (int i = 0; i < sRounds; ++i) {
        // The offset keeps the two publishers apart: in rounds 0, 1, 2 thread 0 picks 0, 1, 2
        // while thread 1 picks 1, 2, 0.
        const int pick = (i + t) % 3;
        delegates.setLiveImageCallback(pick == 0   ? &countFirst
                                       : pick == 1 ? &countSecond
                                                   : nullptr);
      }
    });
  }
  for (int t = 0; t < sInvokers; ++t) {
    threads.emplace_back([&delegates, &unexpected] {
      for (int i = 0; i < sRounds; ++i) {
        const int result =
            delegates.invokeLiveImageCallback(nullptr, ImageDataType_LiveImage, 0, 1, 1, nullptr);
        // The interleaving is open, so each of the three published states is a valid answer. The
        // counter is atomic because six threads may raise it.
        if (result != 0 && result != 1 && result != 2) ++unexpected;
      }
    });
  }
  // Joining comes before the counter is read and before the locals captured by reference go away.
  // It also ends the publishers, so nothing can replace the function set below.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unexpected.load(), 0);
  // After the last publication every invocation calls the function published last.
  delegates.setLiveImageCallback(&countSecond);
  EXPECT_EQ(delegates.invokeLiveImageCallback(nullptr, ImageDataType_LiveImage, 0, 1, 1, nullptr),
            2);
}

}  // namespace
}  // namespace zq
