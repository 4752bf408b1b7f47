/*
 * Turns short candidate lists into the samples an operator takes as input, and buffers back into
 * lists for checking. A test builds its list with candidate(), then rawSample packs it to eight
 * bytes a candidate while cogSample copies the records as they lie in memory. Both fill a pool
 * buffer through bytesBuffer and wrap it with candidateSample, so the pool comes from the caller.
 * readCandidates reverses the record form, not the packed one.
 */
#pragma once
// Candidate samples for the tests of the candidate operators: packed raw candidates as the
// sensor sends them and candidate records in pooled buffers. Not thread-safe.

#include <cstdint>
#include <cstring>
#include <vector>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/algorithmics/zq_dataCOG.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq::test {

using TCandidates = std::vector<algorithmics::ZQDataCOG>;

inline algorithmics::ZQDataCOG candidate(uint32_t posX, int32_t posY, int32_t cogSP,
                                         uint32_t llt = 4, uint32_t intensity = 100) {
  algorithmics::ZQDataCOG c;
  c.llt = llt;
  c.posX = posX;
  c.posY = posY;
  c.cogSP = cogSP;
  c.intensity = intensity;
  return c;
}

// The sensor's 8-byte form: column 12 bits, thickness low nibble, row 12 bits, thickness high
// nibble, centre 16 bits, intensity 16 bits, little-endian.
inline void packCandidate(const algorithmics::ZQDataCOG& c, uint8_t* out) {
  // Bits above a field's width are cut off. Column 5, thickness 20 (0x14), row 1, centre 16 and
  // intensity 100 give the bytes 05 40 01 10 10 00 64 00: the 4 of the thickness sits above the
  // column, its 1 above the row.
  const uint64_t v =
      (uint64_t{c.posX} & 0xFFF) | ((uint64_t{c.llt} & 0xF) << 12) |
      ((uint64_t(uint32_t(c.posY)) & 0xFFF) << 16) | (((uint64_t{c.llt} >> 4) & 0xF) << 28) |
      ((uint64_t(uint32_t(c.cogSP)) & 0xFFFF) << 32) | ((uint64_t{c.intensity} & 0xFFFF) << 48);
  // Shifting instead of copying the integer gives the same byte order on a host of either
  // endianness.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline CDPFSharedPtr<IDPFBuffer> bytesBuffer(CDPFRefObjectPool<CDPFSimpleBuffer>& pool,
                                             const void* bytes, size_t length) {
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = pool.allocate(static_cast<uint32_t>(length));
  uint8_t* data = nullptr;
  uint32_t max = 0, current = 0;
  (void)buffer->lock(data, max, current);
  // An empty vector may hand in a null pointer, which memcpy must not get even for zero bytes.
  if (length != 0) std::memcpy(data, bytes, length);
  (void)buffer->unlock();
  (void)buffer->setCurrentLength(static_cast<uint32_t>(length));
  return buffer;
}

template <typename TSample>
TSample candidateSample(uint32_t sequence, uint32_t index, CDPFSharedPtr<IDPFBuffer> buffer,
                        uint32_t count, uint32_t flags = 0) {
  // Works for any sample type that has these five fields; the caller's buffer reference moves into
  // the sample.
  TSample sample;
  sample.mFlags = flags;
  sample.mSequenceNumber = sequence;
  sample.mProfileIndex = index;
  sample.mCandidateCount = count;
  sample.mBuffer = std::move(buffer);
  return sample;
}

inline CDPFSensorRawPCOGType rawSample(CDPFRefObjectPool<CDPFSimpleBuffer>& pool,
                                       const TCandidates& candidates, uint32_t sequence = 1,
                                       uint32_t index = 1) {
  std::vector<uint8_t> bytes(candidates.size() * 8);
  for (size_t i = 0; i < candidates.size(); ++i) packCandidate(candidates[i], &bytes[8 * i]);
  return candidateSample<CDPFSensorRawPCOGType>(sequence, index,
                                                bytesBuffer(pool, bytes.data(), bytes.size()),
                                                static_cast<uint32_t>(candidates.size()));
}

inline CDPFSensorCOGType cogSample(CDPFRefObjectPool<CDPFSimpleBuffer>& pool,
                                   const TCandidates& candidates, uint32_t sequence = 1,
                                   uint32_t index = 1) {
  return candidateSample<CDPFSensorCOGType>(
      sequence, index,
      bytesBuffer(pool, candidates.data(), candidates.size() * sizeof(algorithmics::ZQDataCOG)),
      static_cast<uint32_t>(candidates.size()));
}

inline TCandidates readCandidates(const CDPFSharedPtr<IDPFBuffer>& buffer) {
  TCandidates out;
  if (!buffer) return out;
  uint8_t* data = nullptr;
  uint32_t max = 0, current = 0;
  (void)buffer->lock(data, max, current);
  // The length in bytes gives the count, so trailing bytes that fill no whole record are ignored.
  out.resize(current / sizeof(algorithmics::ZQDataCOG));
  if (!out.empty()) std::memcpy(out.data(), data, out.size() * sizeof(algorithmics::ZQDataCOG));
  (void)buffer->unlock();
  return out;
}

}  // namespace zq::test
