// The guided filter's row in one loop of vector steps, for the sets whose division unit would
// otherwise wait: included after zq_guided_filter_1d_kernel.h, inside the set's namespace and
// after its vector type GuideLanes (no include guard on purpose; the name differs from the
// other filters' V, which a unity build may meet in the same unit). The values are those of
// the step functions there, in the same order of operations.

// The sums of the five values around each of GuideLanes::sLanes positions, left to right.
inline typename GuideLanes::D sumOfFive(const double* at) {
  using L = GuideLanes;
  return L::add(
      L::add(L::add(L::add(L::load(at - 2), L::load(at - 1)), L::load(at)), L::load(at + 1)),
      L::load(at + 2));
}

// Positions 4 .. count - 5 of a row of more than 8 values; the work arrays hold count values
// and start at a multiple of the vector size. Each turn takes one step of each kind at a
// distance of sLag positions from the next: the guide and its squares ahead, then the
// coefficients, then the smoothed and rounded outputs. The divisions of the coefficients then
// overlap the sums and roundings of the other steps, and each step reads what turns long before
// it stored, out of the first-level cache. The turns start at a multiple of the lanes, so that
// their stores and the middle loads of their sums do not cross cache lines (the loads are what
// the loop waits for). The ends go through the step functions.
inline void guideRowInOneLoop(const uint16_t* in, unsigned count, double epsilon, double fifth,
                              uint16_t keepZero, double* guide, double* square, double* a,
                              double* b, double* q, uint16_t* out) {
  using L = GuideLanes;
  constexpr size_t sLanes = L::sLanes;
  constexpr size_t sLag = 8 * sLanes;
  constexpr size_t sStart = (4 + sLanes - 1) / sLanes * sLanes;
  const size_t n = count;
  size_t k = 4;
  // Made so far: the guide below guided, the coefficients below coefficients.
  const size_t guided = std::min(n, sStart + 2 * sLag);
  const size_t coefficients = std::min(n - 2, sStart + sLag);
  guideValues(in, 0, guided, guide, square);
  guideCoefficients(guide, square, 2, coefficients, epsilon, fifth, a, b);
  if (sStart + 2 * sLag + sLanes <= n) {
    if (k < sStart) {
      guideSmoothed(guide, a, b, k, sStart, fifth, q);
      roundInto(q, in, keepZero, static_cast<unsigned>(k), static_cast<unsigned>(sStart), out);
      k = sStart;
    }
    using D = typename L::D;
    const D eps = L::set1(epsilon), fifths = L::set1(fifth), one = L::set1(1.0);
    // Two turns at a time give the processor more to overlap.
#pragma GCC unroll 2
    for (; k + 2 * sLag + sLanes <= n; k += sLanes) {
      const size_t v = k + 2 * sLag;
      const D g = L::values(in + v);
      L::store(guide + v, g);
      L::store(square + v, L::mul(g, g));

      const size_t c = k + sLag;
      const D mean = L::mul(sumOfFive(guide + c), fifths);
      const D mean2 = L::mul(sumOfFive(square + c), fifths);
      const D variance = L::sub(mean2, L::mul(mean, mean));
      const D slope = L::div(variance, L::add(variance, eps));
      L::store(a + c, slope);
      L::store(b + c, L::mul(mean, L::sub(one, slope)));

      const D meanA = L::mul(sumOfFive(a + k), fifths);
      const D meanB = L::mul(sumOfFive(b + k), fifths);
      L::storeRounded(L::add(L::mul(meanA, L::load(guide + k)), meanB), in + k, keepZero, out + k);
    }
  }
  const size_t last = n - 4;
  guideValues(in, std::max(guided, k + 2 * sLag), n, guide, square);
  guideCoefficients(guide, square, std::max(coefficients, k + sLag), n - 2, epsilon, fifth, a, b);
  if (k < last) {
    guideSmoothed(guide, a, b, k, last, fifth, q);
    roundInto(q, in, keepZero, static_cast<unsigned>(k), static_cast<unsigned>(last), out);
  }
}
