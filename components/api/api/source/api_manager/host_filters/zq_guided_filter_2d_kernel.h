// The guided filter's row steps over interior columns (whose windows lie within the row), for
// one instruction set: included inside the set's namespace after its vector type Lanes (no
// include guard on purpose). Every window is summed in row order from its first pixel, each
// vector lane one column, so a column's sum is the same whatever the set and the block; a sum
// starting from 0 would differ only for a window of negative zeros, which the filter never makes.

// The window sums of Sources row sets, Blocks vectors of columns each, the first window starting
// at column first. Taps is the window's width, or 0 for taps.
template <unsigned Taps, unsigned Sources, unsigned Blocks>
inline void windowSums(const double* const* const (&rows)[Sources], unsigned count, unsigned taps,
                       size_t first, typename Lanes::D (&sums)[Sources][Blocks]) {
  using L = Lanes;
  const unsigned width = Taps != 0 ? Taps : taps;
  // Two row pointers a row keep the general registers free for the compiler.
  const double* at[Sources];
  for (unsigned s = 0; s < Sources; ++s) at[s] = rows[s][0] + first;
  for (unsigned s = 0; s < Sources; ++s) {
    for (unsigned q = 0; q < Blocks; ++q) sums[s][q] = L::load(at[s] + q * L::sLanes);
  }
  for (unsigned r = 0; r < count; ++r) {
    for (unsigned s = 0; s < Sources; ++s) at[s] = rows[s][r] + first;
    for (unsigned c = r == 0 ? 1 : 0; c < width; ++c) {
      for (unsigned s = 0; s < Sources; ++s) {
        for (unsigned q = 0; q < Blocks; ++q) {
          sums[s][q] = L::add(sums[s][q], L::load(at[s] + c + q * L::sLanes));
        }
      }
    }
  }
}

// Columns from .. to - 1 in steps of Blocks vectors, then of one vector; step(column, sums)
// takes each result. Returns where the vectors ended.
template <unsigned Taps, unsigned Sources, unsigned Blocks, typename Step>
inline size_t eachVector(const double* const* const (&rows)[Sources], unsigned count, unsigned half,
                         size_t from, size_t to, Step step) {
  using L = Lanes;
  const unsigned taps = 2 * half + 1;
  size_t j = from;
  for (; j + Blocks * L::sLanes <= to; j += Blocks * L::sLanes) {
    typename L::D sums[Sources][Blocks];
    windowSums<Taps, Sources, Blocks>(rows, count, taps, j - half, sums);
    for (unsigned q = 0; q < Blocks; ++q) {
      typename L::D one[Sources];
      for (unsigned s = 0; s < Sources; ++s) one[s] = sums[s][q];
      step(j + q * L::sLanes, one);
    }
  }
  for (; j + L::sLanes <= to; j += L::sLanes) {
    typename L::D sums[Sources][1];
    windowSums<Taps, Sources, 1>(rows, count, taps, j - half, sums);
    typename L::D one[Sources];
    for (unsigned s = 0; s < Sources; ++s) one[s] = sums[s][0];
    step(j, one);
  }
  return j;
}

// The sum of one column's window, in the same order, for the columns left over.
inline double windowSum(const double* const* rows, unsigned count, unsigned taps, size_t first) {
  double sum = rows[0][first];
  for (unsigned c = 1; c < taps; ++c) sum += rows[0][first + c];
  for (unsigned r = 1; r < count; ++r) {
    for (unsigned c = 0; c < taps; ++c) sum += rows[r][first + c];
  }
  return sum;
}

template <unsigned Taps>
inline void boxRowOf(const double* const* rows, unsigned count, unsigned half, size_t from,
                     size_t to, double scale, double* out) {
  using L = Lanes;
  const typename L::D scales = L::set1(scale);
  const double* const* const sources[1] = {rows};
  size_t j = eachVector<Taps, 1, 8>(sources, count, half, from, to,
                                    [&](size_t at, const typename L::D(&sums)[1]) {
                                      L::store(out + at, L::mul(sums[0], scales));
                                    });
  for (; j < to; ++j) out[j] = windowSum(rows, count, 2 * half + 1, j - half) * scale;
}

template <unsigned Taps>
inline void coefficientRowOf(const double* const* image, const double* const* squares,
                             unsigned count, unsigned half, size_t from, size_t to, double scale,
                             double epsilon, double* a, double* b) {
  using L = Lanes;
  using D = typename L::D;
  const D scales = L::set1(scale), eps = L::set1(epsilon), one = L::set1(1.0);
  const double* const* const sources[2] = {image, squares};
  size_t j =
      eachVector<Taps, 2, 4>(sources, count, half, from, to, [&](size_t at, const D(&sums)[2]) {
        const D mean = L::mul(sums[0], scales);
        const D corr = L::mul(sums[1], scales);
        const D variance = L::sub(corr, L::mul(mean, mean));
        const D slope = L::div(variance, L::add(eps, variance));
        L::store(a + at, slope);
        L::store(b + at, L::mul(L::sub(one, slope), mean));
      });
  const unsigned taps = 2 * half + 1;
  for (; j < to; ++j) {
    const double mean = windowSum(image, count, taps, j - half) * scale;
    const double corr = windowSum(squares, count, taps, j - half) * scale;
    const double variance = corr - mean * mean;
    a[j] = variance / (epsilon + variance);
    b[j] = (1.0 - a[j]) * mean;
  }
}

template <unsigned Taps>
inline void smoothedRowOf(const double* const* a, const double* const* b, unsigned count,
                          unsigned half, size_t from, size_t to, double scale, const double* image,
                          double* out) {
  using L = Lanes;
  using D = typename L::D;
  const D scales = L::set1(scale);
  const double* const* const sources[2] = {a, b};
  size_t j =
      eachVector<Taps, 2, 4>(sources, count, half, from, to, [&](size_t at, const D(&sums)[2]) {
        const D meanA = L::mul(sums[0], scales);
        const D meanB = L::mul(sums[1], scales);
        L::store(out + at, L::add(L::mul(L::load(image + at), meanA), meanB));
      });
  const unsigned taps = 2 * half + 1;
  for (; j < to; ++j) {
    const double meanA = windowSum(a, count, taps, j - half) * scale;
    const double meanB = windowSum(b, count, taps, j - half) * scale;
    out[j] = image[j] * meanA + meanB;
  }
}

// The sums down the columns of count rows (in any order exact for the first pass's integers).
inline void columnSums(const double* const* rows, unsigned count, size_t width, double* out) {
  using L = Lanes;
  size_t j = 0;
  for (; j + L::sLanes <= width; j += L::sLanes) {
    typename L::D sum = L::load(rows[0] + j);
    for (unsigned r = 1; r < count; ++r) sum = L::add(sum, L::load(rows[r] + j));
    L::store(out + j, sum);
  }
  for (; j < width; ++j) {
    double sum = rows[0][j];
    for (unsigned r = 1; r < count; ++r) sum += rows[r][j];
    out[j] = sum;
  }
}

// The entry points, with the common window widths unrolled.
inline void boxRow(const double* const* rows, unsigned count, unsigned half, size_t from, size_t to,
                   double scale, double* out) {
  if (half == 1) return boxRowOf<3>(rows, count, half, from, to, scale, out);
  if (half == 2) return boxRowOf<5>(rows, count, half, from, to, scale, out);
  boxRowOf<0>(rows, count, half, from, to, scale, out);
}

inline void coefficientRow(const double* const* image, const double* const* squares, unsigned count,
                           unsigned half, size_t from, size_t to, double scale, double epsilon,
                           double* a, double* b) {
  if (half == 1) {
    return coefficientRowOf<3>(image, squares, count, half, from, to, scale, epsilon, a, b);
  }
  if (half == 2) {
    return coefficientRowOf<5>(image, squares, count, half, from, to, scale, epsilon, a, b);
  }
  coefficientRowOf<0>(image, squares, count, half, from, to, scale, epsilon, a, b);
}

inline void smoothedRow(const double* const* a, const double* const* b, unsigned count,
                        unsigned half, size_t from, size_t to, double scale, const double* image,
                        double* out) {
  if (half == 1) return smoothedRowOf<3>(a, b, count, half, from, to, scale, image, out);
  if (half == 2) return smoothedRowOf<5>(a, b, count, half, from, to, scale, image, out);
  smoothedRowOf<0>(a, b, count, half, from, to, scale, image, out);
}
