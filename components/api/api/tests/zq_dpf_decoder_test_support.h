#pragma once
// Drives a stream decoder as its node would: built blocks go through a stream source (or another
// source's packets) into the decoder, every announced output is taken at once (fillers included)
// and kept as plain values. The environment is a fake that answers set settings and records what
// the decoder reports. Not thread-safe: one test thread (a pumped source may be fed from another).

#include <cstring>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_block_decoder_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq_dpf_gvsp_feed.h"

namespace zq {
namespace test {

class CFakeDecoderEnvironment : public IDPFSensorDecoderEnvironment {
 public:
  struct SMessage {
    int mType;
    int mSubType;
    int mValue;
    std::string mText;
  };
  int32_t readDecoderSettings(SDPFDecoderSettings& settings) override {
    settings = mSettings;
    return mSettingsResult;
  }
  int32_t readPILPacketInfo(SDPFPILPacketInfo& info) override {
    info = mPacketInfo;
    return mPacketInfoResult;
  }
  int32_t readCurrentRegion(SDPFRegion& region) override {
    region = mRegion;
    return 0;
  }
  void publishAcquisitionInfo(const SDPFAcquisitionInfo& info) override {
    mPublished.push_back(info);
  }
  void notifyUser(int type, int subType, int value, const char* text) override {
    mMessages.push_back({type, subType, value, text});
  }
  unsigned getSensorIndex() const override { return mIndex; }

  SDPFDecoderSettings mSettings;
  int32_t mSettingsResult = 0;
  SDPFPILPacketInfo mPacketInfo;
  int32_t mPacketInfoResult = 0;
  SDPFRegion mRegion;
  unsigned mIndex = 3;
  std::vector<SDPFAcquisitionInfo> mPublished;
  std::vector<SMessage> mMessages;
};

// One output sample as values.
struct SDecoded {
  uint32_t mFlags = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mProfileIndex = 0;
  uint32_t mXOrigin = 0;
  uint32_t mWidth = 0;  // or the candidate count
  uint32_t mHeight = 0;
  bool mHasBuffer = false;
  TBytes mBytes;
};

// Counts the announcements of each output, as a node does.
class CAnnouncements : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t port, uint32_t count) override {
    if (port >= mCounts.size()) mCounts.resize(port + 1);
    mCounts[port] += count;
    return 0;
  }
  void onInputAcceptDataChanged() override {}
  std::vector<uint32_t> mCounts;
};

enum class ESampleKind { Profile, Rows, Candidates };

inline TBytes bufferBytes(const CDPFSharedPtr<IDPFBuffer>& buffer) {
  if (!buffer) return {};
  uint8_t* data = nullptr;
  uint32_t max = 0;
  uint32_t length = 0;
  if (buffer->lock(data, max, length) < 0) return {};
  TBytes bytes(data, data + length);
  (void)buffer->unlock();
  return bytes;
}

class CDecoderDriver {
 public:
  CDecoderDriver(ADPFSensorBlockDecoderOperator& decoder, std::vector<ESampleKind> kinds)
      : mDecoder(decoder), mKinds(std::move(kinds)), mOutputs(mKinds.size()) {
    mSource.setEventListener(&mSourceAnnouncements);
    mDecoder.setEventListener(&mAnnouncements);
    (void)mSource.onStart();
  }
  ~CDecoderDriver() {
    mDecoder.setEventListener(nullptr);
    mSource.setEventListener(nullptr);
  }

  void deliver(const std::vector<SGvspPacket>& packets) {
    mFeed.block(mSource, packets);
    pump(mSource);
  }

  // Decodes what the source holds now (a source a receiver feeds on another thread, too).
  void pump(ADPFSensorPacketSourceOperator& source) {
    while (source.hasOutputAvailable(0)) {
      if (mSlowConsumer) waitUntilAccepted();
      alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
      if (source.getOutput(0, out, sizeof(out)) != 0) break;
      auto* sample = reinterpret_cast<CDPFSensorStreamPacketType*>(out);
      if (!mDecoder.canInputAcceptData(0)) ++mRefusedInputs;
      mDecoder.processInput(0, sample, sizeof(*sample));
      sample->~CDPFSensorStreamPacketType();
      if (!mSlowConsumer) drain();
    }
  }

  // A slow consumer: outputs are read only while the decoder refuses input, one announced item
  // of each output at a time, as a node whose consumers are short of room does; the rest stays
  // until drain().
  void waitUntilAccepted() {
    while (!mDecoder.canInputAcceptData(0)) {
      ++mWaits;
      bool taken = false;
      for (uint32_t p = 0; p < mKinds.size(); ++p) {
        if (p >= mAnnouncements.mCounts.size() || mAnnouncements.mCounts[p] == 0) continue;
        --mAnnouncements.mCounts[p];
        take(p);
        taken = true;
      }
      if (!taken) {
        // Refusing with nothing to read would hold the input for ever.
        ++mStalls;
        return;
      }
    }
  }

  // Takes every announced output; a filler announces the item still waiting. A decoder that
  // keeps announcing (a stalled output making fillers for ever) fails instead of hanging.
  void drain() {
    static constexpr unsigned sMaxTakes = 1u << 20;
    bool more = true;
    for (unsigned takes = 0; more; ++takes) {
      if (takes == sMaxTakes) {
        ++mStalls;
        return;
      }
      more = false;
      for (uint32_t p = 0; p < mKinds.size(); ++p) {
        if (p >= mAnnouncements.mCounts.size() || mAnnouncements.mCounts[p] == 0) continue;
        --mAnnouncements.mCounts[p];
        take(p);
        more = true;
      }
    }
  }

  std::vector<std::vector<SDecoded>>& outputs() { return mOutputs; }
  bool mSlowConsumer = false;
  unsigned mWaits = 0;
  unsigned mRefusedInputs = 0;
  unsigned mFailedOutputs = 0;
  unsigned mStalls = 0;

 private:
  void take(uint32_t port) {
    alignas(std::max_align_t) unsigned char out[128];
    const uint32_t size = mKinds[port] == ESampleKind::Profile      ? sizeof(CDPFSensorProfileType)
                          : mKinds[port] == ESampleKind::Candidates ? sizeof(SDPFSensorCandidates)
                                                                    : sizeof(SDPFSensorRows);
    if (mDecoder.getOutput(port, out, size) != 0) {
      ++mFailedOutputs;
      return;
    }
    SDecoded decoded;
    if (mKinds[port] == ESampleKind::Profile) {
      auto* s = reinterpret_cast<CDPFSensorProfileType*>(out);
      decoded = {s->mFlags, s->mSequenceNumber, s->mProfileIndex, s->mXOrigin,
                 s->mWidth, s->mHeight,         bool(s->mBuffer), bufferBytes(s->mBuffer)};
      s->~CDPFSensorProfileType();
    } else if (mKinds[port] == ESampleKind::Candidates) {
      auto* s = reinterpret_cast<SDPFSensorCandidates*>(out);
      decoded = {s->mFlags, s->mSequenceNumber, s->mProfileIndex,       0, s->mCandidateCount,
                 0,         bool(s->mBuffer),   bufferBytes(s->mBuffer)};
      s->~SDPFSensorCandidates();
    } else {
      auto* s = reinterpret_cast<SDPFSensorRows*>(out);
      decoded = {s->mFlags, s->mSequenceNumber, s->mProfileIndex, 0,
                 s->mWidth, s->mHeight,         bool(s->mBuffer), bufferBytes(s->mBuffer)};
      s->~SDPFSensorRows();
    }
    mOutputs[port].push_back(std::move(decoded));
  }

  ADPFSensorBlockDecoderOperator& mDecoder;
  std::vector<ESampleKind> mKinds;
  std::vector<std::vector<SDecoded>> mOutputs;
  CDPFContext mContext;
  CDPFSensorStreamSourceOperator mSource{&mContext};
  CAnnouncements mSourceAnnouncements;
  CAnnouncements mAnnouncements;
  CGvspFeed mFeed;
};

}  // namespace test
}  // namespace zq
