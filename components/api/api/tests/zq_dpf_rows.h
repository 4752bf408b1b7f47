#pragma once
// Test helpers for the row operators: rows from value lists, values back from samples, and a
// listener that takes every announced output at once, as a node with room downstream does.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_operator.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {
namespace test {

using TRow = std::vector<uint16_t>;

// A buffer holding the values, its current length their size.
inline CDPFSharedPtr<IDPFBuffer> makeValues(CDPFRefObjectPool<CDPFSimpleBuffer>& pool,
                                            const TRow& values) {
  CDPFSharedPtr<CDPFSimpleBuffer> buffer =
      pool.allocate(static_cast<uint32_t>(values.size() * 2 + 2));
  uint8_t* data = nullptr;
  uint32_t max = 0, length = 0;
  EXPECT_EQ(buffer->lock(data, max, length), 0);
  if (!values.empty()) std::memcpy(data, values.data(), values.size() * 2);
  EXPECT_EQ(buffer->unlock(), 0);
  EXPECT_EQ(buffer->setCurrentLength(static_cast<uint32_t>(values.size() * 2)), 0);
  return buffer;
}

template <typename T>
T makeRows(CDPFRefObjectPool<CDPFSimpleBuffer>& pool, const TRow& values, uint32_t index = 1,
           uint32_t sequence = 1, uint32_t height = 1) {
  T sample;
  sample.mSequenceNumber = sequence;
  sample.mProfileIndex = index;
  sample.mWidth = static_cast<uint32_t>(values.size() / height);
  sample.mHeight = height;
  sample.mBuffer = makeValues(pool, values);
  return sample;
}

// The values a buffer's current length holds.
inline TRow readValues(const CDPFSharedPtr<IDPFBuffer>& buffer) {
  if (!buffer) return {};
  uint8_t* data = nullptr;
  uint32_t max = 0, length = 0;
  EXPECT_EQ(buffer->lock(data, max, length), 0);
  TRow values(length / 2);
  if (length != 0) std::memcpy(values.data(), data, values.size() * 2);
  EXPECT_EQ(buffer->unlock(), 0);
  return values;
}

// Takes the waiting output of a port into a sample of type T; false when there is none.
template <typename T>
bool takeOutput(IDPFOperator& op, uint32_t port, T& sample) {
  alignas(T) unsigned char storage[sizeof(T)];
  if (op.getOutput(port, storage, sizeof(T)) != 0) return false;
  T* taken = std::launder(reinterpret_cast<T*>(storage));
  sample = *taken;
  taken->~T();
  return true;
}

class CAnnouncementCounter : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t port, uint32_t count) override {
    if (port >= mAnnounced.size()) mAnnounced.resize(port + 1);
    mAnnounced[port] += count;
    return 0;
  }
  void onInputAcceptDataChanged() override { ++mReopened; }
  uint32_t announced(uint32_t port) const {
    return port < mAnnounced.size() ? mAnnounced[port] : 0;
  }
  std::vector<uint32_t> mAnnounced;
  uint32_t mReopened = 0;
};

}  // namespace test
}  // namespace zq
