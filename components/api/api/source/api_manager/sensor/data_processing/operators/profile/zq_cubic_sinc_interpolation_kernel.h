// The middle of a doubled line: included once per instruction set, inside that set's
// namespace (no include guard on purpose). Whole numbers only, so every set gives the same
// values.

// Positions 1 .. n - 3 and the in-between values after them: each value and the one after it
// in one pass, which vectorises as interleaved stores.
template <typename T>
void halfStepsBetween(const T* in, uint32_t n, int32_t minimum, int32_t maximum, T* out) {
  for (uint32_t k = 1; k + 2 < n; ++k) {
    out[2 * size_t{k}] = static_cast<T>(std::min(std::max(int32_t{in[k]}, minimum), maximum));
    out[2 * size_t{k} + 1] = ZQCubicSincInterpolation<T>::halfStep(in[k - 1], in[k], in[k + 1],
                                                                   in[k + 2], minimum, maximum);
  }
}
