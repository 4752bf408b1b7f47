// The outlier filter's five-value rows with zeros excluded and kept, V::sLanes positions a step
// without branches. Included once per instruction set, inside that set's namespace and after
// its vector type V (no include guard on purpose).

// Filters positions 2 .. count - 3 and returns count - 2, or returns 2 and does nothing when
// the row is shorter than one step. The last step overlaps the one before it: it reads the
// input only, so the positions done twice get the same values.
inline unsigned filterOutliersOfFive(const uint16_t* in, unsigned count, uint16_t distance,
                                     uint16_t* out) {
  if (count < V::sLanes + 4) return 2;
  const unsigned end = count - 2;
  const typename V::T zero = V::zero();
  const typename V::T limit = V::set1(distance);
  const typename V::T threeZeros = V::set1(-3);
  for (unsigned i = 2;; i += V::sLanes) {
    if (i + V::sLanes > end) i = end - V::sLanes;
    const typename V::T a = V::load(in + i - 2), b = V::load(in + i - 1), v = V::load(in + i),
                        c = V::load(in + i + 1), d = V::load(in + i + 2);
    const typename V::T za = V::eq(a, zero), zb = V::eq(b, zero), zc = V::eq(c, zero),
                        zd = V::eq(d, zero);
    // The nearest valid neighbours below and above (a zero never is the lowest).
    const typename V::T low =
        V::minU(V::minU(V::orV(a, za), V::orV(b, zb)), V::minU(V::orV(c, zc), V::orV(d, zd)));
    const typename V::T high = V::maxU(V::maxU(a, b), V::maxU(c, d));
    const typename V::T keep = V::andV(V::eq(V::subs(V::subs(low, v), limit), zero),
                                       V::eq(V::subs(V::subs(v, high), limit), zero));
    // At least two valid neighbours: the masks add up to minus the zeros.
    const typename V::T enough = V::gt(V::add(V::add(za, zb), V::add(zc, zd)), threeZeros);
    const typename V::T replace = V::andNot(V::orV(V::eq(v, zero), keep), enough);
    // With at most two zeros, the first counting as the largest value and the second as the
    // smallest, the middle of the five is the median of the valid values (of four: the upper
    // middle).
    const typename V::T a1 = V::orV(a, za);
    const typename V::T b1 = V::orV(b, V::andNot(za, zb));
    const typename V::T seen = V::orV(za, zb);
    const typename V::T c1 = V::orV(c, V::andNot(seen, zc));
    const typename V::T d1 = V::orV(d, V::andNot(V::orV(seen, zc), zd));
    const typename V::T lowerFirst = V::maxU(V::minU(a1, b1), V::minU(c1, d1));
    const typename V::T upperFirst = V::minU(V::maxU(a1, b1), V::maxU(c1, d1));
    const typename V::T median =
        V::maxU(V::minU(lowerFirst, upperFirst), V::minU(V::maxU(lowerFirst, upperFirst), v));
    V::store(out + i, V::xorV(v, V::andV(V::xorV(v, median), replace)));
    if (i + V::sLanes == end) return end;
  }
}
