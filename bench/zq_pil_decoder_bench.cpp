// The profile decoder on 2048-wide profiles (the sensor's layout: 16-bit profile, 8-bit
// intensity and thickness, a 308-byte extended record; 1440-byte payload packets), one thread:
// profiles per second and ns per profile, beside a plain loop that unpacks the same packets into
// arrays of the same shape (what a user would write without the graph). The plain loop runs
// first; the decoder reports its time as a ratio to it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq_bench_sensor_support.h"

namespace zq {
namespace {

// Except for sWidth, a count of points, and sSlots, a count of blocks, these are bytes. A payload
// is 4 * 2048 + 308 = 8500 bytes: two bytes a point for the profile, one each for intensity and
// thickness, then the extended record. At 1440 bytes a packet that makes five full packets and one
// of 1300.
constexpr uint32_t sWidth = 2048;
constexpr uint32_t sExtended = 308;
constexpr uint32_t sPayload = 4 * sWidth + sExtended;
constexpr uint32_t sPerPacket = 1440;
constexpr uint32_t sSlots = 64;

// Writes the low `width` bytes of value, highest first: 0x01100007 with width 4 gives 01 10 00 07.
// Width must not exceed 8, as the first shift would then reach the 64 bits of value.
void putBig(uint8_t* at, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) at[i] = uint8_t(value >> (8 * (width - 1 - i)));
}

// The packets of sSlots blocks; block ids are patched in place as the run goes on.
struct SPackets {
  // Declared ahead of mBlocks, so it is destroyed after the packets that hold its buffers.
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  std::vector<std::vector<CDPFSensorStreamPacketType>> mBlocks;

  SPackets() {
    std::vector<uint8_t> payload(sPayload);
    for (uint32_t i = 0; i < sPayload; ++i) payload[i] = uint8_t(i * 31 + 7);
    for (uint32_t b = 0; b < sSlots; ++b) {
      std::vector<CDPFSensorStreamPacketType> packets;
      // Appends one packet: a 20-byte header, then the body. The packet id is the number of
      // packets already there, so the leader gets 0, the payload packets 1 to 6 and the trailer 7;
      // block() relies on this to work out payload offsets.
      auto add = [&](uint8_t format, const uint8_t* body, uint32_t size) {
        CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPool.allocate(20 + size);
        uint8_t* data = nullptr;
        uint32_t max = 0;
        uint32_t length = 0;
        (void)buffer->lock(data, max, length);
        std::memset(data, 0, 20);
        data[4] = uint8_t(0x80 | format);
        putBig(data + 16, packets.size(), 4);
        if (size != 0) std::memcpy(data + 20, body, size);
        (void)buffer->setCurrentLength(20 + size);
        CDPFSensorStreamPacketType sample;
        sample.mPacketId = uint32_t(packets.size());
        sample.mPacket = std::move(buffer);
        packets.push_back(std::move(sample));
      };
      uint8_t leader[36] = {};
      putBig(leader + 2, 1, 2);
      putBig(leader + 12, 0x01100007, 4);
      putBig(leader + 16, sPayload / 2, 4);
      putBig(leader + 20, 1, 4);
      add(1, leader, sizeof(leader));
      // The offsets run 0, 1440, ... 7200; std::min cuts the last packet to the 1300 bytes that
      // remain.
      for (uint32_t at = 0; at < sPayload; at += sPerPacket)
        add(3, payload.data() + at, std::min(sPerPacket, sPayload - at));
      uint8_t trailer[8] = {0, 0, 0, 1, 0, 0, 0, 1};
      add(2, trailer, sizeof(trailer));
      mBlocks.push_back(std::move(packets));
    }
  }
  // Ids must start at 1, since id - 1 would wrap at 0. Ids 64 apart share a slot, so the packets
  // returned carry this id only until the slot comes round again.
  std::vector<CDPFSensorStreamPacketType>& block(uint64_t id) {
    std::vector<CDPFSensorStreamPacketType>& packets = mBlocks[id % sSlots];
    for (CDPFSensorStreamPacketType& p : packets) {
      p.mBlockId = id;
      uint8_t* data = nullptr;
      uint32_t max = 0;
      uint32_t length = 0;
      (void)p.mPacket->lock(data, max, length);
      putBig(data + 8, id, 8);
      // The extended record's identity, as the sensor counts (little-endian).
      const uint32_t record = 4 * sWidth + 8;
      // For the leader, packet id 0, the unsigned subtraction wraps; the test below checks the id
      // before it uses the result.
      const uint32_t first = 20 + (p.mPacketId - 1) * sPerPacket;
      // Patches only the packet that holds all 12 bytes from `record` on. The record offset is
      // 8192 + 8 = 8200, which falls in packet 6: its payload starts at 7200, so `at` is 1000
      // bytes into its body.
      if (p.mPacketId >= 1 && (data[4] & 0x0F) == 3 && record >= first - 20 &&
          record + 12 <= first - 20 + (length - 20)) {
        uint8_t* at = data + 20 + (record - (first - 20));
        // Sequence and index both count from 1: id 1000 gives sequence 1, index 1000, and id 1001
        // gives sequence 2, index 1. The 1000 has to agree with mProfilesPerSequence in
        // CEnvironment.
        const uint32_t sequence = uint32_t((id - 1) / 1000 + 1);
        const uint32_t index = uint32_t((id - 1) % 1000 + 1);
        for (int i = 0; i < 4; ++i) at[i] = uint8_t(sequence >> (8 * i));
        for (int i = 0; i < 4; ++i) at[8 + i] = uint8_t(index >> (8 * i));
      }
      (void)p.mPacket->unlock();
    }
    return packets;
  }
};

// Hands the decoder fixed settings that describe the packets SPackets builds; a change to the
// layout there has to be made here too.
class CEnvironment : public IDPFSensorDecoderEnvironment {
 public:
  int32_t readDecoderSettings(SDPFDecoderSettings& s) override {
    s.mMaxWidth = sWidth;
    s.mRoiWidth = sWidth;
    // The plain loop adds the same row offset and shift as 8 << 6 = 512, so the two have to change
    // together.
    s.mRoiY = 8;
    s.mCogBitShift = 6;
    s.mProfilesPerSequence = 1000;
    s.mFpgaClockFrequency = 100000000;
    return 0;
  }
  int32_t readPILPacketInfo(SDPFPILPacketInfo& info) override {
    // Each entry gives byte offset in the payload, element count and bits per element. The planes
    // start at 0, 4096, 6144 and 8192, each where the one before ends.
    info.mComponents[0] = {0, sWidth, 16};
    info.mComponents[1] = {2 * sWidth, sWidth, 8};
    info.mComponents[2] = {3 * sWidth, sWidth, 8};
    info.mComponents[3] = {4 * sWidth, sExtended, 8};
    return 0;
  }
  int32_t readCurrentRegion(SDPFRegion&) override { return 0; }
  void publishAcquisitionInfo(const SDPFAcquisitionInfo&) override {}
  void notifyUser(int, int, int, const char*) override {}
  unsigned getSensorIndex() const override { return 0; }
};

// Counts the outputs announced per port and not yet taken; the benchmark loop counts them down
// again as it fetches them.
class CTaker : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t port, uint32_t count) override {
    mCounts[port] += count;
    return 0;
  }
  void onInputAcceptDataChanged() override {}
  uint32_t mCounts[4] = {};
};

// Stays 0 when the plain loop has not run, for instance when a filter leaves it out; the decoder
// then reports no ratio.
double sPlainNsPerProfile = 0;

double nowNs() {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

void setCounters(benchmark::State& state, double elapsedNs) {
  const double ns = state.iterations() ? elapsedNs / double(state.iterations()) : 0;
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["ns_per_profile"] = ns;
  state.counters["profiles_per_s"] = ns > 0 ? 1e9 / ns : 0;
}

void BM_PlainLoop(benchmark::State& state) {
  SPackets packets;
  std::vector<uint16_t> profile(sWidth), intensity(sWidth), thickness(sWidth);
  std::vector<uint8_t> extended(sExtended);
  uint64_t id = 1;
  const double start = nowNs();
  for (auto _ : state) {
    // Payload bytes of this block already passed. Packets carry no offset of their own here, so
    // they have to be visited in order.
    uint32_t offset = 0;
    for (CDPFSensorStreamPacketType& p : packets.block(id++)) {
      uint8_t* data = nullptr;
      uint32_t max = 0;
      uint32_t length = 0;
      (void)p.mPacket->lock(data, max, length);
      if ((data[4] & 0x0F) == 3) {
        const uint8_t* bytes = data + 20;
        const uint32_t n = length - 20;
        // Each call is given the packet's place in the payload and the byte range of one plane,
        // since a packet can straddle planes: the third covers 2880 to 4320 and so holds the end
        // of the profile and the start of the intensity. The `true` form serves the 8-bit planes,
        // whose targets are 16-bit.
        bench::copyPayloadRange<false>(bytes, offset, n, 0, 2 * sWidth,
                                       reinterpret_cast<uint8_t*>(profile.data()));
        bench::copyPayloadRange<true>(bytes, offset, n, 2 * sWidth, 3 * sWidth,
                                      reinterpret_cast<uint8_t*>(intensity.data()));
        bench::copyPayloadRange<true>(bytes, offset, n, 3 * sWidth, 4 * sWidth,
                                      reinterpret_cast<uint8_t*>(thickness.data()));
        // Starts 8 bytes into the record, so 300 of its 308 bytes are copied.
        bench::copyPayloadRange<false>(bytes, offset, n, 4 * sWidth + 8, 4 * sWidth + sExtended,
                                       extended.data());
        offset += n;
      }
      (void)p.mPacket->unlock();
    }
    // Zero points stay zero; the others move up by 512. The sum is taken in 32 bits and capped, so
    // 65500 becomes 65535 instead of wrapping.
    for (uint16_t& v : profile)
      if (v != 0) v = uint16_t(std::min<uint32_t>(v + (8u << 6), 0xFFFF));
    benchmark::DoNotOptimize(profile.data());
    benchmark::DoNotOptimize(intensity.data());
    benchmark::DoNotOptimize(thickness.data());
    benchmark::DoNotOptimize(extended.data());
  }
  setCounters(state, nowNs() - start);
  sPlainNsPerProfile = state.counters["ns_per_profile"];
}

void BM_PILDecoder(benchmark::State& state) {
  SPackets packets;
  CEnvironment environment;
  CDPFContext context;
  CDPFSensorPILPacketDecoderOperator decoder(&context);
  CTaker taker;
  decoder.setEventListener(&taker);
  decoder.setEnvironment(&environment);
  if (decoder.onStart() != 0) state.SkipWithError("decoder not ready");
  const uint32_t sizes[4] = {sizeof(CDPFSensorProfileType), sizeof(SDPFSensorRows),
                             sizeof(SDPFSensorRows), sizeof(SDPFSensorRows)};
  uint64_t id = 1;
  const double start = nowNs();
  for (auto _ : state) {
    for (CDPFSensorStreamPacketType& p : packets.block(id++))
      decoder.processInput(0, &p, sizeof(p));
    for (uint32_t port = 0; port < 4; ++port) {
      // Takes as many outputs as were announced, so the counts are back at zero before the next
      // profile.
      for (; taker.mCounts[port] != 0; --taker.mCounts[port]) {
        alignas(std::max_align_t) unsigned char out[128];
        if (decoder.getOutput(port, out, sizes[port]) != 0) state.SkipWithError("no output");
        if (port == 0) {
          reinterpret_cast<CDPFSensorProfileType*>(out)->~CDPFSensorProfileType();
        } else {
          reinterpret_cast<SDPFSensorRows*>(out)->~SDPFSensorRows();
        }
      }
    }
  }
  const double elapsed = nowNs() - start;
  // taker is declared after decoder and so destroyed first; detaching it keeps the decoder from
  // holding a pointer to a dead listener.
  decoder.setEventListener(nullptr);
  setCounters(state, elapsed);
  if (sPlainNsPerProfile > 0)
    state.counters["vs_plain_loop"] = state.counters["ns_per_profile"] / sPlainNsPerProfile;
}

// Registration order matters: the plain loop has to finish first for the decoder to have a time to
// divide by.
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_PILDecoder)->Unit(benchmark::kNanosecond)->UseRealTime();

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
