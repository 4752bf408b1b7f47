#pragma once
// What the profile and raw-candidate decoders share: following blocks packet by packet, copying
// the payload's component ranges into pooled buffers, substitutes and user warnings for what was
// lost, sequence counting and the ordered delivery of every output ((sequence, index) without
// gaps, fillers for what never came, each sequence closed by a sequence-end item), and the
// transmission rate. Threading: every call comes from the node's task; the switches and the
// environment are written before the graph starts.

#include <atomic>
#include <cstdint>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_decoder_environment.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/base/time/zq_clock.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq/data_processing/zq_dpf_single_taker_pool.h"
#include "zq/data_processing/zq_spsc_ring_buffer.h"

namespace zq {

class CMemoryStream;

class ADPFSensorBlockDecoderOperator : public ADPFSensorOperator {
 public:
  static constexpr uint32_t sMaxOutputs = 4;
  // One input queues this many items on an output at most: the block it ends as a substitute
  // and the block it begins (complete or a substitute), each with its sequence's end.
  static constexpr uint32_t sItemsPerInputAtMost = 4;
  // Two inputs' worth: the next packets are decoded while a slow consumer still reads.
  static constexpr uint32_t sRingCapacity = 2 * sItemsPerInputAtMost;
  static constexpr unsigned sPreallocatedBuffers = 128;
  static constexpr uint64_t sMinProfileCountForTransmissionRateUpdate = 2500;
  static constexpr int64_t sMaxTransmissionRateUpdateElapsedMs = 1000;
  // The extended data's first bytes are never copied; the record behind them is parsed only
  // when it has its full size.
  static constexpr uint32_t sExtendedDataPrefix = 8;
  static constexpr uint32_t sExtendedRecordSize = 300;
  // An expectation this far behind an output's next item (a sensor that renumbered) moves to
  // the start of that item's sequence instead of making fillers up to it.
  static constexpr uint64_t sMaxFillerGap = 65536;

  // Switch of the sensor's set-up, written before the start: only an enabled decoder decodes.
  bool mOperatorEnabled = true;
  // Switch of the set-up, written before the start: off while no node reads the extended
  // data. It is still decoded (the identities come from it), into one buffer the decoder keeps,
  // and its output gets nothing.
  bool mExtendedDataOutputEnabled = true;

  // Borrowed for the operator's life; without one the decoder stays not ready at start.
  void setEnvironment(IDPFSensorDecoderEnvironment* environment) { mEnvironment = environment; }

  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return mOutputCount; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  // Input only while every output has room for what one input may queue: a consumer that
  // does not read holds the input back, and no item is ever dropped for want of room.
  bool canInputAcceptData(uint32_t port) override {
    return port == 0 && mAcceptsInput.load(std::memory_order_acquire);
  }
  bool hasOutputAvailable(uint32_t port) override {
    return port < mOutputCount && (mOutputMask.load(std::memory_order_acquire) & (1u << port)) != 0;
  }
  void processInput(uint32_t port, const void* data, uint32_t length) override;
  // The next item of the port in order, or a filler for the one that is due.
  int32_t getOutput(uint32_t port, void* destination, uint32_t length) override;
  int32_t onStart() override;
  int32_t onStop() override;

  bool isReady() const { return mReady; }
  // Items that found their output full since the start (a broken bound: each is logged).
  uint64_t getDroppedItemCount() const { return mDroppedItems; }
  uint32_t getTransmissionRate() const { return mTransmissionRate; }

 protected:
  // One queued output item, whatever the port's sample type.
  struct SItem {
    uint32_t mFlags = 0;
    uint32_t mSequenceNumber = 0;
    uint32_t mProfileIndex = 0;
    uint32_t mWidth = 0;  // values, candidates or bytes per record
    uint32_t mHeight = 0;
    CDPFSharedPtr<IDPFBuffer> mBuffer;
  };
  // A byte range of the block payload that fills one output's buffer.
  struct SComponent {
    uint32_t mBegin = 0;
    uint32_t mEnd = 0;
    bool mWiden = false;  // each byte becomes one u16
    bool mEnabled = false;
    // The buffers go to the output; else the building one is kept for the next block.
    bool mQueued = true;
    uint32_t mAllocationSize = 0;
    uint32_t mExpectedLength = 0;  // of a substitute's buffer
    CDPFSharedPtr<CDPFSimpleBuffer> mBuilding;
  };

  // firstPacketLimit: the highest packet id a block may begin with (0: the leader only).
  ADPFSensorBlockDecoderOperator(IDPFContext* context, const char* name, uint32_t outputCount,
                                 const uint32_t* outputTypes, const char* const* outputNames,
                                 uint32_t extendedDataPort, uint32_t firstPacketLimit,
                                 const IClock& clock);
  ~ADPFSensorBlockDecoderOperator() override;

  // At start, after the settings were read and checked: sets up the components; a negative
  // result leaves the decoder not ready.
  virtual int32_t configure(const SDPFDecoderSettings& settings) = 0;
  virtual bool processLeader(CMemoryStream& stream) = 0;
  virtual bool processTrailer(CMemoryStream& stream) = 0;
  // A new block: the derived decoder may take its building buffers here.
  virtual void onBlockBegun() {}
  // Every enabled component is complete, before the extended data is read.
  virtual void onComponentsComplete() {}
  // The sample of the port from an item.
  virtual uint32_t getSampleSize(uint32_t port) const = 0;
  virtual void writeSample(uint32_t port, const SItem& item, void* destination) const = 0;
  // As writeSample for an item that goes right after: its buffer may move into the sample
  // (no reference taken and dropped again).
  virtual void moveSample(uint32_t port, SItem& item, void* destination) const {
    writeSample(port, item, destination);
  }
  // Width and height of the port's real item or substitute.
  virtual void getItemSize(uint32_t port, bool substitute, uint32_t& width,
                           uint32_t& height) const = 0;
  // Zero-fills a substitute's or filler's buffer; the extended data carries the identity.
  virtual int32_t fillDummyBuffer(uint32_t port, uint32_t sequence, uint32_t index,
                                  IDPFBuffer& buffer);
  // A building buffer of the component's allocation size in place of the one it holds.
  int32_t takeBuildingBuffer(uint32_t port);
  void setComponentOrder();
  void logUnexpectedLeader(const char* reason);

  IDPFSensorDecoderEnvironment* mEnvironment = nullptr;
  SDPFDecoderSettings mSettings;
  SComponent mComponents[sMaxOutputs];
  // Components by range begin; only enabled ones are filled.
  uint32_t mComponentOrder[sMaxOutputs] = {0, 1, 2, 3};
  uint32_t mLeaderHeight = 0;
  // Bit c: component c is complete.
  uint32_t mCompleteMask = 0;
  uint32_t mFlags = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mProfileIndex = 0;

 private:
  struct SExpected {
    uint32_t mSequenceNumber = 1;
    uint32_t mProfileIndex = 1;
    bool mSequenceEnd = false;
  };
  struct SKey {
    uint32_t mSequenceNumber;
    uint32_t mProfileIndex;
    bool mSequenceEnd;
  };
  static int compare(const SKey& a, const SKey& b);
  static SKey keyOf(const SItem& item) {
    return {item.mSequenceNumber, item.mProfileIndex, (item.mFlags & DPFSampleSequenceEnd) != 0};
  }
  static SKey keyOf(const SExpected& e) {
    return {e.mSequenceNumber, e.mProfileIndex, e.mSequenceEnd};
  }
  // Positions of a key in the delivery order, for the filler gap.
  uint64_t positionOf(const SKey& key) const;

  void processSample(uint64_t blockId, uint32_t packetId, const CDPFSharedPtr<IDPFBuffer>& packet);
  void processPacket(uint64_t blockId, uint32_t packetId, IDPFBuffer& packet);
  void decodePayload(const uint8_t* payload, uint32_t length);
  void beginBlock();
  void countInOrder();
  // Numbers a block that does not follow the last one from the last block's identity.
  void renumberAfterJump(uint64_t blockId);
  void onAllOutputAvailable();
  bool parseExtendedData();
  void updateTransmissionRate();
  void invalidateActualBlock();
  void queueBuildingBuffers();
  void queueSequenceEnd();
  void queue(uint32_t port, SItem&& item);
  void updateAcceptance();
  void notifyEventListener();
  void onMissingProfiles(uint32_t first, uint32_t last);
  void advance(SExpected& expected) const;
  int32_t makeFiller(uint32_t port, const SExpected& expected, SItem& filler);
  void resetRun();

  const uint32_t mOutputCount;
  const uint32_t* const mOutputPortTypes;
  [[maybe_unused]] const char* const* const mOutputNames;
  const uint32_t mExtendedDataPort;
  const uint32_t mFirstPacketLimit;
  const IClock& mClock;
  uint32_t mInputType = 0;
  uint32_t mOutputTypes[sMaxOutputs] = {};
  bool mReady = false;

  // Block and packet tracking.
  bool mHaveLast = false;
  uint64_t mLastBlockId = 0;
  uint32_t mLastPacketId = 0;
  bool mBlockValid = false;
  bool mBlockFinished = true;
  bool mBlockDelivered = false;
  bool mMissingRangeOpen = false;
  uint32_t mMissingFrom = 0;
  uint32_t mCursor = 0;  // position in mComponentOrder; mOutputCount when complete
  uint32_t mPayloadOffset = 0;
  bool mSequenceStartPending = true;

  // Per output: queued items, announcements not yet made, the next item due, the last queued.
  CSPSCRingBuffer<SItem, sRingCapacity> mRings[sMaxOutputs];
  // Read by the neighbouring nodes' tasks too.
  std::atomic<uint32_t> mOutputMask{0};
  std::atomic<bool> mAcceptsInput{true};
  uint64_t mDroppedItems = 0;
  uint32_t mUnannounced[sMaxOutputs] = {};
  SExpected mExpected[sMaxOutputs];
  bool mHasQueued[sMaxOutputs] = {};
  SKey mLastQueued[sMaxOutputs] = {};
  // Allocated from on the node's task only (and at start, before it runs).
  CDPFSingleTakerPool<CDPFSimpleBuffer> mPools[sMaxOutputs];

  // Transmission rate.
  uint32_t mTransmissionRate = 0;
  uint64_t mRateCounter = 0;
  CTimestamp mLastRateUpdate;
  SDPFAcquisitionInfo mAcquisitionInfo;
};

}  // namespace zq
