#pragma once
// What the tests of the operators at the end of the 3D graph share: a listener that takes every
// announced output at once (as a node does from inside its run), rows of 16-bit values in pooled
// buffers, and packetizers with settings of the test's own. Not thread-safe.

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_operator.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq_dpf_rows.h"
#include "zq_test/zq_manual_clock.h"

namespace zq::test {

template <typename TSample>
class CTakingListener : public IDPFOperator::IEventListener {
 public:
  explicit CTakingListener(IDPFOperator& op) : mOperator(op) { mOperator.setEventListener(this); }
  ~CTakingListener() override { mOperator.setEventListener(nullptr); }

  // As a node does: an output announced while one is being taken is taken after it.
  int32_t onOutputAvailable(uint32_t port, uint32_t count) override {
    mAnnounced += count;
    if (mInside || !mTaking) return 0;
    mInside = true;
    while (mAnnounced > 0 && mTaking) {
      --mAnnounced;
      alignas(TSample) unsigned char storage[sizeof(TSample)];
      if (mOperator.getOutput(port, storage, sizeof(TSample)) != 0) continue;
      auto* sample = reinterpret_cast<TSample*>(storage);
      mTaken.push_back(*sample);
      sample->~TSample();
    }
    mInside = false;
    return 0;
  }
  void onInputAcceptDataChanged() override { ++mReopened; }

  IDPFOperator& mOperator;
  bool mTaking = true;
  bool mInside = false;
  uint32_t mAnnounced = 0;
  std::vector<TSample> mTaken;
  uint32_t mReopened = 0;
};

class CRowFactory {
 public:
  // height rows of width values; value (r, c) = first + r * width + c.
  CDPFSharedPtr<IDPFBuffer> rows(uint32_t width, uint32_t height, uint16_t first,
                                 uint32_t elementSize = 2) {
    CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPool.allocate(width * height * elementSize);
    uint8_t* data = nullptr;
    uint32_t max = 0;
    uint32_t current = 0;
    (void)buffer->lock(data, max, current);
    for (uint32_t i = 0; i < width * height * elementSize / 2; ++i) {
      const uint16_t value = static_cast<uint16_t>(first + i);
      std::memcpy(data + 2 * i, &value, 2);
    }
    (void)buffer->setCurrentLength(width * height * elementSize);
    (void)buffer->unlock();
    return buffer;
  }

  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
};

// The sensor's maximum width the packetizers below are told.
constexpr uint32_t sPacketizerWidth = 4;

// A packetizer of the given packet size and time-out, on a clock of the test's.
template <typename TPacketizer>
class CSetPacketizer : public TPacketizer {
 public:
  using SSettings = typename TPacketizer::SSettings;
  CSetPacketizer(uint32_t packetSize, uint32_t timeOut, const CManualClock& clock)
      : TPacketizer(&mContext, &clock) {
    mSettings.mPacketSize = packetSize;
    mSettings.mPacketTimeOut = timeOut;
    mSettings.mMaxWidth = sPacketizerWidth;
  }
  SSettings mSettings;

 protected:
  int32_t readSettings(SSettings& settings) override {
    settings = mSettings;
    return 0;
  }

 private:
  CDPFContext mContext;
};

}  // namespace zq::test
