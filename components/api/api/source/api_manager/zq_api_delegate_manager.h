/*
 * Stores the function pointers the host registers and calls them with the data of each event.
 * Every setter goes through publish and every invoke function through the private invoke, so the
 * memory ordering and the empty-slot rule live in those two places. No lock is held during a call:
 * a callback runs on the thread that invoked it, may replace a slot itself, and can be entered by
 * several threads at once. The slots are independent, so changing two of them is not one atomic
 * step.
 */
#pragma once
// The host's five library-wide callbacks (status, live image, PIL, point cloud, ZIL).
// Thread-safe: each slot is an atomic function pointer, so any number of threads may publish
// and invoke at once; an invocation that loaded the previous pointer still calls it once.

#include <atomic>

#include "zq_api.h"

namespace zq {

class CApiDelegateManager {
 public:
  CApiDelegateManager() = default;
  // A copy would be a second set of slots that later registrations do not reach. The std::atomic
  // members cannot be copied in any case.
  CApiDelegateManager(const CApiDelegateManager&) = delete;
  CApiDelegateManager& operator=(const CApiDelegateManager&) = delete;

  // Null empties a slot.
  void setStatusMessageCallback(StatusMessageCallback callback) { publish(mStatus, callback); }
  void setLiveImageCallback(LiveImageCallback callback) { publish(mLiveImage, callback); }
  void setPilImageCallback(PilImageCallback callback) { publish(mPilImage, callback); }
  void setPointCloudCallback(PointCloudCallback callback) { publish(mPointCloud, callback); }
  void setZilImageCallback(ZilImageCallback callback) { publish(mZilImage, callback); }

  // Each passes its arguments on unchanged; 0 when the slot is empty, else the callback's result.
  int invokeStatusMessageCallback(ZQSensor* sensor, MessageType type, SubMessageType subType,
                                  int value, char* text) const {
    return invoke(mStatus, sensor, type, subType, value, text);
  }
  // Height comes before width, and both are int: an image 1280 wide and 1024 high is passed as
  // 1024, 1280.
  int invokeLiveImageCallback(ZQSensor* sensor, ImageDataType type, int firstColumn, int height,
                              int width, unsigned char* pixels) const {
    return invoke(mLiveImage, sensor, type, firstColumn, height, width, pixels);
  }
  // The number of profiles precedes the points per profile, so 100 profiles of 1280 points are
  // 100, 1280. The point cloud call below takes points before profiles.
  int invokePilImageCallback(ZQSensor* sensor, ImageDataType type, int firstColumn, int profiles,
                             int pointsPerProfile, unsigned short* profile,
                             unsigned short* intensity, unsigned short* thickness, int metadataSize,
                             void* metadata) const {
    return invoke(mPilImage, sensor, type, firstColumn, profiles, pointsPerProfile, profile,
                  intensity, thickness, metadataSize, metadata);
  }
  // metadataSize is unsigned here but int in the PIL call, following the two callback types.
  int invokePointCloudCallback(ZQSensor* sensor, ImageDataType type, unsigned int points,
                               unsigned int profiles, ZQ_3DPOINT* cloud, unsigned short* intensity,
                               unsigned short* thickness, unsigned int* unused0,
                               unsigned int* unused1, unsigned int metadataSize,
                               void* metadata) const {
    // The two parameters named unused are still forwarded, so the caller must give them defined
    // values.
    return invoke(mPointCloud, sensor, type, points, profiles, cloud, intensity, thickness, unused0,
                  unused1, metadataSize, metadata);
  }
  // Vertical resolution comes before lateral, the reverse of ASensor::createZMap and
  // setZmapResolution. Both are float, so the compiler does not notice a swap.
  int invokeZilImageCallback(ZQSensor* sensor, ImageDataType type, int rows, int columns,
                             float verticalResolution, float lateralResolution, unsigned short* z,
                             unsigned short* intensity, unsigned short* thickness,
                             float lateralStart, int unused0, void* unused1) const {
    return invoke(mZilImage, sensor, type, rows, columns, verticalResolution, lateralResolution, z,
                  intensity, thickness, lateralStart, unused0, unused1);
  }

 private:
  // F is deduced from the slot and from the callback and must come out the same for both. The
  // typed setters see to that; a bare nullptr passed straight to this template would not compile.
  template <typename F>
  static void publish(std::atomic<F>& slot, F callback) {
    // Release ordering pairs with the acquire in invoke: whatever the host prepared before
    // registering is visible to the thread that calls the callback. The store does not wait for
    // calls in progress, so the host must not unload the old callback's code as soon as a setter
    // returns.
    slot.store(callback, std::memory_order_release);
  }

  // Arguments are taken by value, but for images and clouds that copies only the pointer. The
  // buffers must stay valid until the callback returns.
  template <typename F, typename... Args>
  static int invoke(const std::atomic<F>& slot, Args... arguments) {
    // Loaded once into a local so that the null test and the call use the same pointer. Reading
    // the slot twice could find a callback, then null after a concurrent reset, and call through
    // null.
    const F callback = slot.load(std::memory_order_acquire);
    // A callback that returns 0 looks the same as an empty slot, so the result cannot tell a
    // caller whether a host is listening.
    return callback == nullptr ? 0 : callback(arguments...);
  }

  // The explicit nullptr matters: before C++20 a default-constructed std::atomic holds no defined
  // value, and invoking a slot that was never set would call through garbage.
  std::atomic<StatusMessageCallback> mStatus{nullptr};
  std::atomic<LiveImageCallback> mLiveImage{nullptr};
  std::atomic<PilImageCallback> mPilImage{nullptr};
  std::atomic<PointCloudCallback> mPointCloud{nullptr};
  std::atomic<ZilImageCallback> mZilImage{nullptr};
};

}  // namespace zq
