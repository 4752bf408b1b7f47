// The guided filter's row in plain loops that the compiler vectorises, and the set's own
// roundInto: included once per instruction set, inside that set's namespace after its
// roundInto (no include guard on purpose). Every value is
// computed in the same order of operations as the scalar steps, so each set gives the same
// bits (the loops run across positions, never reassociate, and no set here fuses a multiply
// and an add).

// The steps over positions from .. to - 1 of each array.
inline void guideValues(const uint16_t* __restrict in, size_t from, size_t to,
                        double* __restrict guide, double* __restrict square) {
  for (size_t k = from; k < to; ++k) {
    guide[k] = static_cast<double>(in[k]);
    square[k] = guide[k] * guide[k];
  }
}

// Sums of whole numbers below 2^53: exact in any order.
inline void guideCoefficients(const double* __restrict guide, const double* __restrict square,
                              size_t from, size_t to, double epsilon, double fifth,
                              double* __restrict a, double* __restrict b) {
  for (size_t k = from; k < to; ++k) {
    const double mean =
        (guide[k - 2] + guide[k - 1] + guide[k] + guide[k + 1] + guide[k + 2]) * fifth;
    const double mean2 =
        (square[k - 2] + square[k - 1] + square[k] + square[k + 1] + square[k + 2]) * fifth;
    const double variance = mean2 - mean * mean;
    const double slope = variance / (variance + epsilon);
    a[k] = slope;
    b[k] = mean * (1 - slope);
  }
}

inline void guideSmoothed(const double* __restrict guide, const double* __restrict a,
                          const double* __restrict b, size_t from, size_t to, double fifth,
                          double* __restrict q) {
  for (size_t k = from; k < to; ++k) {
    const double meanA = (a[k - 2] + a[k - 1] + a[k] + a[k + 1] + a[k + 2]) * fifth;
    const double meanB = (b[k - 2] + b[k - 1] + b[k] + b[k + 1] + b[k + 2]) * fifth;
    q[k] = meanA * guide[k] + meanB;
  }
}

// (Positions as size_t: the compiler can then tell that k - 2 .. k + 2 are neighbours.)

// Positions 4 .. count - 5 of a row of more than 8 values; the work arrays hold count values.
// The row goes in pieces, each step over a piece just before the next needs it, so that the
// pieces of the five arrays stay in the first-level cache.
inline void guideRow(const uint16_t* in, unsigned count, double epsilon, double fifth,
                     uint16_t keepZero, double* guide, double* square, double* a, double* b,
                     double* q, uint16_t* out) {
  constexpr unsigned sPiece = 256;
  unsigned guided = 0;
  unsigned coefficients = 2;
  for (unsigned from = 4; from + 4 < count; from += sPiece) {
    const unsigned to = from + sPiece < count - 4 ? from + sPiece : count - 4;
    guideValues(in, guided, to + 4, guide, square);
    guided = to + 4;
    guideCoefficients(guide, square, coefficients, to + 2, epsilon, fifth, a, b);
    coefficients = to + 2;
    guideSmoothed(guide, a, b, from, to, fifth, q);
    roundInto(q, in, keepZero, from, to, out);
  }
}
