#pragma once
// Draws the plain segments of a block of vertices (inner segments of a run whose heights need no
// clamp, inside the row, at most sMaxCentres pixel centres each) centre by centre, eight centres
// at a time with AVX2. The plain segments of a stretch going one way cover disjoint centres that
// follow each other, so each centre takes exactly one segment's value, as drawing the segments
// one after another gives; the per-segment fill length, the branch that costs most there, goes.
// Not thread-safe (the owner serialises): one per row drawing. x86-64 only.

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

namespace zq {

// With AVX2 where the processor has it (checked once). Not on Windows: GCC's Win64 code keeps
// the stack aligned to 16 bytes only, yet may spill 32-byte vectors with aligned moves.
inline bool zilPlainRunsAvailable() {
#if defined(_WIN32)
  return false;
#else
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#endif
}

template <bool Intensity, bool Thickness>
class CZilPlainRunFiller {
 public:
  static constexpr uint32_t sSegments = 64;
  static constexpr int32_t sMaxCentres = 16;

  // Segment t (t < m <= sSegments) joins entries t and t + 1 of x, z, i and l; dz[t], di[t] and
  // dl[t] are its slopes, as 32 bits hold them where both heights need no clamp. Reads eight
  // entries past m of each. Bit t of rightward (leftward): segment t, if it is a plain one,
  // goes to the right (to the left) or is vertical, which covers no centre.
  __attribute__((target("avx2"))) void prepare(const int32_t* x, const int32_t* z, const int32_t* i,
                                               const int32_t* l, const int32_t* dz,
                                               const int32_t* di, const int32_t* dl, uint32_t m,
                                               int32_t width, uint64_t& rightward,
                                               uint64_t& leftward) {
    const int64_t rowEnd = std::min<int64_t>(int64_t{width} * 128, INT32_MAX - 1);
    const __m256i end = _mm256_set1_epi32(static_cast<int32_t>(rowEnd) + 1);
    const __m256i toCentre = _mm256_set1_epi32(63), none = _mm256_set1_epi32(-1);
    const __m256i longest = _mm256_set1_epi32(sMaxCentres + 1);
    rightward = leftward = 0;
    for (uint32_t t = 0; t < m; t += 8) {
      const __m256i a = load(x + t), b = load(x + t + 1);
      const __m256i bLeft = _mm256_cmpgt_epi32(a, b);
      const __m256i lx = _mm256_min_epi32(a, b), rx = _mm256_max_epi32(a, b);
      // The first centre at or right of lx and the first at or right of rx, as columns.
      const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(lx, toCentre), 7);
      const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(rx, toCentre), 7);
      store(mLo + t, lo);
      store(mHi + t, hi);
      // The first centre's distance from lx lies in 0 .. 127: the value there as the line
      // filler gives it, then taken back to column 0 (in 32 bits, wrapping: only the values at
      // the segment's own centres are read, and those fit).
      const __m256i offset =
          _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(lo, 7), _mm256_set1_epi32(64)), lx);
      base(z + t, dz + t, bLeft, lo, offset, mBz + t, mDz + t);
      if (Intensity) base(i + t, di + t, bLeft, lo, offset, mBi + t, mDi + t);
      if (Thickness) base(l + t, dl + t, bLeft, lo, offset, mBl + t, mDl + t);
      const __m256i inside = _mm256_and_si256(
          _mm256_and_si256(_mm256_cmpgt_epi32(lx, none), _mm256_cmpgt_epi32(end, rx)),
          _mm256_cmpgt_epi32(longest, _mm256_sub_epi32(hi, lo)));
      const uint64_t in = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
      const uint64_t left = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(bLeft)));
      const uint64_t right =
          static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(b, a))));
      rightward |= (in & ~left) << t;
      leftward |= (in & ~right) << t;
    }
  }

  // Draws the prepared segments from .. to - 1, all going one way, in that order.
  __attribute__((target("avx2"))) void fill(uint32_t from, uint32_t to, bool rightward, uint16_t* z,
                                            uint16_t* intensity, uint16_t* thickness) {
    const int32_t first = rightward ? mLo[from] : mLo[to - 1];
    const int32_t last = rightward ? mHi[to - 1] : mHi[from];
    if (last - first < 8) {
      fillFew(from, to, z, intensity, thickness);
      return;
    }
    // Each segment's index over its centres, in column order: a later segment starts where the
    // one before ends, so it overwrites only what lies past that one's centres.
    if (rightward) {
      for (uint32_t t = from; t < to; ++t) spread(mSegmentOf + (mLo[t] - first), t);
    } else {
      for (uint32_t t = to; t-- > from;) spread(mSegmentOf + (mLo[t] - first), t);
    }
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The last eight overlap the ones before: a centre drawn again finds its own value, which is
    // not higher, and keeps the row as it is.
    for (int32_t c = first;; c += 8) {
      if (c > last - 8) c = last - 8;
      const int32_t* const segments = mSegmentOf + (c - first);
      const __m256i index = load(segments);
      const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(c), lanes);
      const int32_t low = std::min(segments[0], segments[7]);
      __m256i value, i, l;
      // Most often the eight centres lie on fewer than eight segments (or sixteen, at about a
      // centre a segment): their values by permuting those of the segments from the lowest,
      // instead of a gather.
      const int32_t segmentSpan = std::max(segments[0], segments[7]) - low;
      const __m256i near = _mm256_sub_epi32(index, _mm256_set1_epi32(low));
      if (segmentSpan < 8) {
        value = valueNear(mBz + low, mDz + low, near, column);
        if (Intensity) i = valueNear(mBi + low, mDi + low, near, column);
        if (Thickness) l = valueNear(mBl + low, mDl + low, near, column);
      } else if (segmentSpan < 16) {
        const __m256i upper = _mm256_cmpgt_epi32(near, _mm256_set1_epi32(7));
        value = valueNear16(mBz + low, mDz + low, near, upper, column);
        if (Intensity) i = valueNear16(mBi + low, mDi + low, near, upper, column);
        if (Thickness) l = valueNear16(mBl + low, mDl + low, near, upper, column);
      } else {
        value = valueAt(mBz, mDz, index, column);
        if (Intensity) i = valueAt(mBi, mDi, index, column);
        if (Thickness) l = valueAt(mBl, mDl, index, column);
      }
      const __m256i row = _mm256_cvtepu16_epi32(load16(z + c));
      const __m256i higher = _mm256_cmpgt_epi32(value, row);
      store16(z + c, _mm256_blendv_epi8(row, value, higher));
      if (Intensity) blendInto(intensity + c, i, higher);
      if (Thickness) blendInto(thickness + c, l, higher);
      if (c + 8 >= last) break;
    }
  }

 private:
  __attribute__((target("avx2"))) static __m256i load(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  __attribute__((target("avx2"))) static void store(int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  __attribute__((target("avx2"))) static __m128i load16(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  // Eight values in 0 .. 65535.
  __attribute__((target("avx2"))) static void store16(uint16_t* p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
  __attribute__((target("avx2"))) static void blendInto(uint16_t* p, __m256i value,
                                                        __m256i higher) {
    store16(p, _mm256_blendv_epi8(_mm256_cvtepu16_epi32(load16(p)), value, higher));
  }
  __attribute__((target("avx2"))) static void base(const int32_t* values, const int32_t* slopes,
                                                   __m256i bLeft, __m256i lo, __m256i offset,
                                                   int32_t* out, int32_t* slopeOut) {
    const __m256i left = _mm256_blendv_epi8(load(values), load(values + 1), bLeft);
    const __m256i slope = load(slopes);
    store(slopeOut, slope);
    const __m256i first =
        _mm256_add_epi32(left, _mm256_srai_epi32(_mm256_mullo_epi32(offset, slope), 7));
    store(out, _mm256_sub_epi32(first, _mm256_mullo_epi32(lo, slope)));
  }
  __attribute__((target("avx2"))) static void spread(int32_t* at, uint32_t t) {
    const __m256i v = _mm256_set1_epi32(static_cast<int32_t>(t));
    store(at, v);
    store(at + 8, v);
  }
  // The pixel value at each column: (base + column × slope) >> 7, as the fill steps it.
  __attribute__((target("avx2"))) static __m256i valueAt(const int32_t* base, const int32_t* slopes,
                                                         __m256i index, __m256i column) {
    const __m256i b = _mm256_i32gather_epi32(base, index, 4);
    const __m256i d = _mm256_i32gather_epi32(slopes, index, 4);
    return _mm256_srai_epi32(_mm256_add_epi32(b, _mm256_mullo_epi32(column, d)), 7);
  }

  __attribute__((target("avx2"))) static __m256i valueNear(const int32_t* base,
                                                           const int32_t* slopes, __m256i near,
                                                           __m256i column) {
    const __m256i b = _mm256_permutevar8x32_epi32(load(base), near);
    const __m256i d = _mm256_permutevar8x32_epi32(load(slopes), near);
    return _mm256_srai_epi32(_mm256_add_epi32(b, _mm256_mullo_epi32(column, d)), 7);
  }

  // valueNear over sixteen segments; upper: the lanes past the first eight.
  __attribute__((target("avx2"))) static __m256i valueNear16(const int32_t* base,
                                                             const int32_t* slopes, __m256i near,
                                                             __m256i upper, __m256i column) {
    const __m256i b = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(load(base), near),
                                         _mm256_permutevar8x32_epi32(load(base + 8), near), upper);
    const __m256i d =
        _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(load(slopes), near),
                           _mm256_permutevar8x32_epi32(load(slopes + 8), near), upper);
    return _mm256_srai_epi32(_mm256_add_epi32(b, _mm256_mullo_epi32(column, d)), 7);
  }

  // Too few centres to fill eight: one segment after another.
  void fillFew(uint32_t from, uint32_t to, uint16_t* z, uint16_t* intensity,
               uint16_t* thickness) const {
    for (uint32_t t = from; t < to; ++t) {
      for (int32_t c = mLo[t]; c < mHi[t]; ++c) {
        const uint32_t column = static_cast<uint32_t>(c);
        const uint16_t value = valueAt(mBz[t], mDz[t], column);
        if (value <= z[c]) continue;
        z[c] = value;
        if (Intensity) intensity[c] = valueAt(mBi[t], mDi[t], column);
        if (Thickness) thickness[c] = valueAt(mBl[t], mDl[t], column);
      }
    }
  }
  // valueAt for one centre.
  static uint16_t valueAt(int32_t base, int32_t slope, uint32_t column) {
    return static_cast<uint16_t>(
        static_cast<int32_t>(static_cast<uint32_t>(base) + column * static_cast<uint32_t>(slope)) >>
        7);
  }

  // Per segment: its first column and the first past it, each plane's value taken back to
  // column 0 (see prepare) and its slope; sixteen entries more, written by the last eight at a
  // time and read by the permutes from a segment up to 15 before the block's end.
  int32_t mLo[sSegments + 16] = {};
  int32_t mHi[sSegments + 16] = {};
  int32_t mBz[sSegments + 16] = {};
  int32_t mBi[sSegments + 16] = {};
  int32_t mBl[sSegments + 16] = {};
  int32_t mDz[sSegments + 16] = {};
  int32_t mDi[sSegments + 16] = {};
  int32_t mDl[sSegments + 16] = {};
  // The segment of each centre of a fill, from its first column.
  int32_t mSegmentOf[sSegments * sMaxCentres + 16];
};

}  // namespace zq

#endif
