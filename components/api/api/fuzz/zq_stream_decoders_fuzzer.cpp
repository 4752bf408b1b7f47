// libFuzzer target: the profile and raw-candidate decoders fed a script of packets (block-id
// steps, packet ids, losses, statuses, both header forms, leaders, payloads of any size), each
// output taken as its node takes it. Every output must deliver each sequence's items 1..N and
// then its sequence end, in order (N = 0: increasing indices, no ends), with a bounded number
// of fillers per input; sanitizers watch the buffers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {
namespace {

// Turns the input bytes into at most 512 packets for one of two decoders and aborts as soon as an
// output breaks a rule. run() takes the decoder and the profiles per sequence from the first byte;
// then each step reads a few control bytes, builds a packet, or a loss without one, and hands it
// to the decoder. CCounts tallies what the decoder announces, and run() drains that tally after
// every packet. One SOrder per output holds the last item taken and judges the next against it.
// CEnvironment answers with settings fixed for the whole input.
constexpr uint32_t sWidth = 16;

class CEnvironment : public IDPFSensorDecoderEnvironment {
 public:
  explicit CEnvironment(uint32_t n) {
    mSettings.mMaxWidth = sWidth;
    mSettings.mRoiWidth = sWidth;
    mSettings.mRoiY = 3;
    mSettings.mCogBitShift = 4;
    mSettings.mProfilesPerSequence = n;
    mSettings.mFpgaClockFrequency = 1000;
    // Each component starts where the one before ends: 16 values of 16 bits fill bytes 0 to 31, so
    // the 8-bit ones start at 32 and 48 and the last at 64.
    for (uint32_t c = 0; c < 3; ++c)
      mInfo.mComponents[c] = {c == 0 ? 0 : sWidth * (c + 1), sWidth, c == 0 ? 16u : 8u};
    mInfo.mComponents[3] = {4 * sWidth, 308, 8};
  }
  int32_t readDecoderSettings(SDPFDecoderSettings& s) override {
    s = mSettings;
    return 0;
  }
  int32_t readPILPacketInfo(SDPFPILPacketInfo& info) override {
    info = mInfo;
    return 0;
  }
  int32_t readCurrentRegion(SDPFRegion& region) override {
    region = SDPFRegion();
    return 0;
  }
  void publishAcquisitionInfo(const SDPFAcquisitionInfo&) override {}
  void notifyUser(int, int, int, const char* text) override {
    // The C interface promises status texts of at most 511 characters, so 512 or more aborts.
    if (text == nullptr || std::strlen(text) >= 512) std::abort();
  }
  unsigned getSensorIndex() const override { return 0; }

  SDPFDecoderSettings mSettings;
  SDPFPILPacketInfo mInfo;
};

class CCounts : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t port, uint32_t count) override {
    if (port >= 4) std::abort();
    // Only adds; run() takes one off for each item it fetches, so the value is what is announced
    // but not yet taken.
    mCounts[port] += count;
    return 0;
  }
  void onInputAcceptDataChanged() override {}
  uint64_t mCounts[4] = {};
};

// What one output has delivered so far.
struct SOrder {
  bool mHave = false;
  uint32_t mSequence = 0;
  uint32_t mIndex = 0;
  bool mEnd = false;

  // Accepts one item and makes it the new last one. With n = 2 the accepted run is (1,1), (1,2),
  // the end (1,2), then (2,1): an end repeats the last index and carries no buffer. A sequence cut
  // off by the end of the input is not an error, as nothing is checked after the last packet.
  void check(uint32_t n, uint32_t flags, uint32_t sequence, uint32_t index, bool hasBuffer) {
    const bool end = (flags & DPFSampleSequenceEnd) != 0;
    if (end && hasBuffer) std::abort();
    if (n == 0) {
      if (end || index == 0) std::abort();
      if (mHave) {
        const bool later = sequence > mSequence || (sequence == mSequence && index > mIndex);
        if (!later) std::abort();
        // Indices may jump within a sequence only by more than sMaxFillerGap; a smaller gap should
        // have been filled. The subtraction cannot wrap, since the index is known to be higher
        // here.
        if (sequence == mSequence && index != mIndex + 1 &&
            index - mIndex <= ADPFSensorBlockDecoderOperator::sMaxFillerGap)
          std::abort();
      }
    } else if (!mHave || mEnd) {
      // A new sequence starts at index 1 and needs a higher number, not the next one, so whole
      // sequences may be missing.
      if (end || index != 1 || (mHave && sequence <= mSequence)) std::abort();
    } else if (mIndex < n) {
      if (end || sequence != mSequence || index != mIndex + 1) std::abort();
    } else if (!end || sequence != mSequence || index != n) {
      std::abort();
    }
    mHave = true;
    mSequence = sequence;
    mIndex = index;
    mEnd = end;
  }
};

class CReader {
 public:
  CReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  bool more() const { return mAt < mSize; }
  // Gives 0 once the input is used up, so a step cut short still decodes.
  uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mAt = 0;
};

void putBig(std::vector<uint8_t>& bytes, uint64_t value, unsigned width) {
  // Highest byte first: 0x8001 with width 2 gives 80 01. Bits above the width are dropped.
  for (unsigned i = width; i-- > 0;) bytes.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> header(uint8_t format, uint64_t block, uint32_t packet, uint16_t status,
                            bool standard) {
  std::vector<uint8_t> bytes = {uint8_t(status), uint8_t(status >> 8)};
  if (standard) {
    // The short form has 16 bits for the block id and skips 0 when it wraps: 65535 stays 65535,
    // 65536 becomes 1.
    putBig(bytes, (block - 1) % 65535 + 1, 2);
    bytes.push_back(format);
    putBig(bytes, packet & 0xFFFFFF, 3);
    return bytes;
  }
  putBig(bytes, 0, 2);
  // The top bit of the format byte marks the extended form, whose 64-bit block id and 32-bit
  // packet id follow, making 20 header bytes instead of 8.
  bytes.push_back(uint8_t(0x80 | format));
  putBig(bytes, 0, 3);
  putBig(bytes, block, 8);
  putBig(bytes, packet, 4);
  return bytes;
}

void run(const uint8_t* data, size_t size) {
  CReader in(data, size);
  // Bit 0 picks the decoder, bits 1 to 3 give n from 0 to 7, and bit 4 turns the intensity output
  // off.
  const uint8_t mode = in.byte();
  const bool candidates = (mode & 1) != 0;
  const uint32_t n = (mode >> 1) & 7;
  CEnvironment environment(n);
  CDPFContext context;
  CDPFSensorPILPacketDecoderOperator pil(&context);
  CDPFSensorRawPCOGPacketDecoderOperator raw(&context);
  ADPFSensorBlockDecoderOperator& decoder =
      candidates ? static_cast<ADPFSensorBlockDecoderOperator&>(raw) : pil;
  pil.mIntensityOutputEnabled = (mode & 0x10) == 0;
  CCounts counts;
  decoder.setEventListener(&counts);
  decoder.setEnvironment(&environment);
  if (decoder.onStart() != 0 || !decoder.isReady()) std::abort();
  const uint32_t outputs = decoder.getOutputCount();
  SOrder orders[4];
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  uint64_t block = 1;
  uint32_t packet = 0;
  // Per drain of one output: fillers up to one gap, the rest of a sequence and a few items.
  const uint64_t bound = ADPFSensorBlockDecoderOperator::sMaxFillerGap + 2 * uint64_t(n) + 16;
  for (unsigned op = 0; op < 512 && in.more(); ++op) {
    // Bit 0 loses the packet, bits 1 and 2 pick the format, bit 3 sets a status, bit 4 picks the
    // short header, and bits 5 to 7 give the block step from -3 to 4. Bits 1 to 3 all set also cut
    // the packet to its size modulo 24: 28 bytes become 4, less than a header.
    const uint8_t control = in.byte();
    const int step = int((control >> 5) & 7) - 3;
    // Block ids never fall below 1: from block 2, a step of -3 gives 1.
    block = step < 0 && uint64_t(-step) >= block ? 1 : block + step;
    if (step != 0) packet = 0;
    const uint8_t id = in.byte();
    // 0xFF means the next packet, the only way to ids above 254. Right after a block step it gives
    // 1, so the leader's id 0 is skipped.
    packet = id == 0xFF ? packet + 1 : id;
    // The third script byte is read even when the format is a fixed one, so later bytes keep their
    // meaning.
    const uint8_t formats[4] = {1, 3, 2, uint8_t(in.byte() & 0x0F)};
    const uint8_t format = formats[(control >> 1) & 3];
    const uint16_t status = (control & 8) != 0 ? uint16_t(0x8000 | in.byte()) : 0;
    const bool standard = (control & 16) != 0;
    const uint32_t length = 2u * in.byte();
    CDPFSensorStreamPacketType sample;
    // The ids are set for a lost packet too; its mPacket stays empty.
    sample.mBlockId = block;
    sample.mPacketId = packet;
    if ((control & 1) == 0) {
      std::vector<uint8_t> bytes = header(format, block, packet, status, standard);
      if (length == 0 && format == 1) {
        // A well-formed leader of the decoder's kind.
        if (candidates) {
          const uint32_t count = in.byte() % 80;
          const uint32_t extended = 300 + in.byte() % 16;
          const bool extendedFirst = (in.byte() & 1) != 0;
          putBig(bytes, 0, 2);
          putBig(bytes, 0x8001, 2);
          // The last five words are offset and size of the candidates, offset and size of the
          // extended part, and the count. With count 10 and extended 300, the candidates take 0 to
          // 79 and the extended part starts at 80; with extendedFirst they start at 300.
          for (uint32_t v : {0u, 0u, 0u, 0u, extendedFirst ? extended : 0u, 8 * count,
                             extendedFirst ? 0u : 8 * count, extended, count})
            putBig(bytes, v, 4);
          bytes.push_back(0);
        } else {
          putBig(bytes, 0, 2);
          putBig(bytes, 1, 2);
          putBig(bytes, 0, 8);
          for (uint32_t v : {0x01100007u, 186u, 1u, 0u, 0u}) putBig(bytes, v, 4);
          putBig(bytes, 0, 4);
        }
      } else if (length == 0 && format == 2) {
        putBig(bytes, 0, 2);
        // The same type word as in the decoder's leader above.
        putBig(bytes, candidates ? 0x8001 : 1, 2);
        putBig(bytes, 1, 4);
      } else {
        // Once the script runs out, a counting pattern fills the rest, so short inputs still give
        // long payloads.
        for (uint32_t i = 0; i < length; ++i) bytes.push_back(in.more() ? in.byte() : uint8_t(i));
      }
      // Short packets too: the header reader refuses them.
      if ((control & 0x0E) == 0x0E && !bytes.empty()) bytes.resize(bytes.size() % 24);
      CDPFSharedPtr<CDPFSimpleBuffer> buffer = pool.allocate(uint32_t(bytes.size()));
      uint8_t* target = nullptr;
      uint32_t max = 0;
      uint32_t current = 0;
      (void)buffer->lock(target, max, current);
      // An empty packet may leave target null, which memcpy must not be given even for 0 bytes.
      if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
      (void)buffer->setCurrentLength(uint32_t(bytes.size()));
      sample.mPacket = std::move(buffer);
    }
    if (!decoder.canInputAcceptData(0)) std::abort();
    decoder.processInput(0, &sample, sizeof(sample));
    for (uint32_t p = 0; p < outputs; ++p) {
      uint64_t taken = 0;
      // The tally is read anew each round, so items announced while draining are taken too, and
      // the bound covers them.
      while (counts.mCounts[p] != 0) {
        --counts.mCounts[p];
        if (++taken > bound) std::abort();
        // Raw storage: getOutput leaves a live object in it, so each branch below ends with an
        // explicit destructor call; without it the buffer reference would never be released.
        alignas(std::max_align_t) unsigned char out[128];
        const uint32_t sampleSize =
            candidates ? (p == 0 ? sizeof(CDPFSensorRawPCOGType) : sizeof(SDPFSensorRows))
                       : (p == 0 ? sizeof(CDPFSensorProfileType) : sizeof(SDPFSensorRows));
        if (decoder.getOutput(p, out, sampleSize) != 0) std::abort();
        uint32_t flags = 0;
        uint32_t sequence = 0;
        uint32_t index = 0;
        bool hasBuffer = false;
        if (!candidates && p == 0) {
          auto* s = reinterpret_cast<CDPFSensorProfileType*>(out);
          flags = s->mFlags, sequence = s->mSequenceNumber, index = s->mProfileIndex;
          hasBuffer = bool(s->mBuffer);
          s->~CDPFSensorProfileType();
        } else if (candidates && p == 0) {
          auto* s = reinterpret_cast<CDPFSensorRawPCOGType*>(out);
          flags = s->mFlags, sequence = s->mSequenceNumber, index = s->mProfileIndex;
          hasBuffer = bool(s->mBuffer);
          s->~CDPFSensorRawPCOGType();
        } else {
          auto* s = reinterpret_cast<SDPFSensorRows*>(out);
          flags = s->mFlags, sequence = s->mSequenceNumber, index = s->mProfileIndex;
          hasBuffer = bool(s->mBuffer);
          s->~SDPFSensorRows();
        }
        orders[p].check(n, flags, sequence, index, hasBuffer);
      }
      // With the tally at zero the decoder must have nothing left, or it holds an item it never
      // announced.
      if (decoder.hasOutputAvailable(p)) std::abort();
    }
  }
  // counts is declared after the decoders and so destroyed before them; the listener must be
  // detached first.
  decoder.setEventListener(nullptr);
}

}  // namespace
}  // namespace zq

// Everything is built anew for each input, so a failure replays from its bytes alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zq::run(data, size);
  return 0;
}
