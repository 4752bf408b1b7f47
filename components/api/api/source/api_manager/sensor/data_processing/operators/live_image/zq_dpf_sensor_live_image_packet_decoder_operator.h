#pragma once
// Follows image blocks packet by packet and offers, for every complete block, one live image
// whose pixels are the payload parts of the received packets (referenced, not copied); a block
// that loses or reorders a packet, or carries a non-zero status, is abandoned. Threading: the
// node's task; the environment is set before the start.
//
// Set-up by the sensor's graph builder: setEnvironment (the current region, read at start as
// the geometry of blocks without a leader or with zero offsets) and setSensor.

#include <atomic>
#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_decoder_environment.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_wrapped_buffer.h"

namespace zq {

class CMemoryStream;

class CDPFSensorLiveImagePacketDecoderOperator : public ADPFSensorOperator {
 public:
  static const char* const sOperatorName;
  static constexpr uint32_t sMono8 = 0x01080001;
  static constexpr unsigned sPreallocatedParts = 1024;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorLiveImagePacketDecoderOperator(IDPFContext* context);
  ~CDPFSensorLiveImagePacketDecoderOperator() override;

  // Borrowed for the operator's life; without one the defaults are 0.
  void setEnvironment(IDPFSensorDecoderEnvironment* environment) { mEnvironment = environment; }

  const char* getName() const override { return sOperatorName; }
  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return 1; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t port) override { return port == 0 && mAccepting.load(); }
  bool hasOutputAvailable(uint32_t port) override { return port == 0 && mOutputAvailable.load(); }
  void processInput(uint32_t port, const void* data, uint32_t length) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t length) override;
  int32_t onStart() override;
  int32_t onStop() override;

 private:
  void processPacket(const CDPFSharedPtr<IDPFBuffer>& buffer);
  bool processLeaderPacket(CMemoryStream& stream);
  bool processTrailerPacket(CMemoryStream& stream);
  void onBlockBegun();
  void onBlockFinished();
  void clearSlot();

  IDPFSensorDecoderEnvironment* mEnvironment = nullptr;
  uint32_t mInputType = 0;
  uint32_t mOutputType = 0;
  // Read by the neighbouring nodes' tasks too.
  std::atomic<bool> mAccepting{true};
  std::atomic<bool> mOutputAvailable{false};
  SDPFRegion mDefault;
  uint64_t mLastBlockId = 0;
  uint32_t mLastPacketId = 0;
  bool mInBlock = false;
  bool mBlockFinished = true;
  bool mFirstPacketOfBlock = false;
  uint32_t mXOffset = 0;
  uint32_t mYOffset = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mPixelFormat = sMono8;
  // 64 bits: a leader's width times height may not fit 32.
  uint64_t mExpectedBytes = 0;
  uint64_t mBytesReceived = 0;
  CDPFRefObjectPool<CDPFBufferArray> mArrayPool;
  CDPFRefObjectPool<CDPFWrappedBuffer> mPartPool;
  CDPFSharedPtr<CDPFBufferArray> mCurrentArray;
  CDPFSensorLiveImageType mSlot;
};

}  // namespace zq
