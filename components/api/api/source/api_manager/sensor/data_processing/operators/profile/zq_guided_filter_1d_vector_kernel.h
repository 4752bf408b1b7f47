// The guided filter's row in one loop of vector steps, for the sets whose division unit would
// otherwise wait: included after zq_guided_filter_1d_kernel.h, inside the set's namespace and
// after its vector type V (no include guard on purpose). The values are those of the step
// functions there, in the same order of operations.

// The sums of the five values around each of V::sLanes positions, left to right.
inline typename V::D sumOfFive(const double* at) {
  return V::add(
      V::add(V::add(V::add(V::load(at - 2), V::load(at - 1)), V::load(at)), V::load(at + 1)),
      V::load(at + 2));
}

// Positions 4 .. count - 5 of a row of more than 8 values; the work arrays hold count values.
// Each turn takes one step of each kind at a distance of sLag positions from the next: the
// guide and its squares ahead, then the coefficients, then the smoothed and rounded outputs.
// The divisions of the coefficients then overlap the sums and roundings of the other steps, and
// each step reads what turns long before it stored, out of the first-level cache. The ends go
// through the step functions.
inline void guideRowInOneLoop(const uint16_t* in, unsigned count, double epsilon, double fifth,
                              uint16_t keepZero, double* guide, double* square, double* a,
                              double* b, double* q, uint16_t* out) {
  constexpr size_t sLanes = V::sLanes;
  constexpr size_t sLag = 8 * sLanes;
  const size_t n = count;
  size_t k = 4;
  // Made so far: the guide below guided, the coefficients below coefficients.
  const size_t guided = std::min(n, k + 2 * sLag);
  const size_t coefficients = std::min(n - 2, k + sLag);
  guideValues(in, 0, guided, guide, square);
  guideCoefficients(guide, square, 2, coefficients, epsilon, fifth, a, b);
  if (k + 2 * sLag + sLanes <= n) {
    using D = typename V::D;
    const D eps = V::set1(epsilon), fifths = V::set1(fifth), one = V::set1(1.0);
    // Two turns at a time give the processor more to overlap.
#pragma GCC unroll 2
    for (; k + 2 * sLag + sLanes <= n; k += sLanes) {
      const size_t v = k + 2 * sLag;
      const D g = V::values(in + v);
      V::store(guide + v, g);
      V::store(square + v, V::mul(g, g));

      const size_t c = k + sLag;
      const D mean = V::mul(sumOfFive(guide + c), fifths);
      const D mean2 = V::mul(sumOfFive(square + c), fifths);
      const D variance = V::sub(mean2, V::mul(mean, mean));
      const D slope = V::div(variance, V::add(variance, eps));
      V::store(a + c, slope);
      V::store(b + c, V::mul(mean, V::sub(one, slope)));

      const D meanA = V::mul(sumOfFive(a + k), fifths);
      const D meanB = V::mul(sumOfFive(b + k), fifths);
      V::storeRounded(V::add(V::mul(meanA, V::load(guide + k)), meanB), in + k, keepZero, out + k);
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
