// The merge's per-column loops, plain loops that the compiler vectorises: included once per
// instruction set, inside that set's namespace (no include guard on purpose).

// How far each value lies from the target.
inline void distancesFrom(const uint16_t* __restrict values, uint32_t w, int32_t target,
                          uint16_t* __restrict distances) {
  for (uint32_t c = 0; c < w; ++c) {
    const int32_t v = values[c];
    distances[c] = static_cast<uint16_t>(v > target ? v - target : target - v);
  }
}

// How far each thickness (1 .. 64, stored one more than the step) lies from the target step.
inline void lltDistancesFrom(const uint16_t* __restrict llt, uint32_t w, int32_t target,
                             uint16_t* __restrict distances) {
  for (uint32_t c = 0; c < w; ++c) {
    const int32_t v = (llt[c] - 1) & 0x3F;
    distances[c] = static_cast<uint16_t>(v > target ? v - target : target - v);
  }
}

// The exposure's rank where the line was found, else the largest distance.
inline void rankDistances(const uint16_t* __restrict profile, uint32_t w, uint16_t rank,
                          uint16_t* __restrict distances) {
  for (uint32_t c = 0; c < w; ++c) distances[c] = profile[c] == 0 ? uint16_t{0xFFFF} : rank;
}

// The columns where the item's distance is below the best so far take its values, all planes
// in one pass (masks rather than a choice of loads, which the compiler would keep as
// branches).
template <bool kIntensity, bool kLlt>
void selectColumnsOf(uint32_t columns, const uint16_t* __restrict d, uint16_t* __restrict best,
                     const uint16_t* __restrict fromProfile,
                     const uint16_t* __restrict fromIntensity, const uint16_t* __restrict fromLlt,
                     uint16_t* __restrict profile, uint16_t* __restrict intensity,
                     uint16_t* __restrict llt) {
  for (uint32_t c = 0; c < columns; ++c) {
    const auto better = static_cast<uint16_t>(d[c] < best[c] ? 0xFFFF : 0);
    const auto take = [better](uint16_t from, uint16_t to) {
      return static_cast<uint16_t>((from & better) | (to & ~better));
    };
    profile[c] = take(fromProfile[c], profile[c]);
    if (kIntensity) intensity[c] = take(fromIntensity[c], intensity[c]);
    if (kLlt) llt[c] = take(fromLlt[c], llt[c]);
    best[c] = d[c] < best[c] ? d[c] : best[c];
  }
}

// A plane given as null is not selected.
inline void selectColumns(uint32_t columns, const uint16_t* d, uint16_t* best,
                          const uint16_t* fromProfile, const uint16_t* fromIntensity,
                          const uint16_t* fromLlt, uint16_t* profile, uint16_t* intensity,
                          uint16_t* llt) {
  if (intensity != nullptr && llt != nullptr) {
    selectColumnsOf<true, true>(columns, d, best, fromProfile, fromIntensity, fromLlt, profile,
                                intensity, llt);
  } else if (intensity != nullptr) {
    selectColumnsOf<true, false>(columns, d, best, fromProfile, fromIntensity, fromLlt, profile,
                                 intensity, llt);
  } else if (llt != nullptr) {
    selectColumnsOf<false, true>(columns, d, best, fromProfile, fromIntensity, fromLlt, profile,
                                 intensity, llt);
  } else {
    selectColumnsOf<false, false>(columns, d, best, fromProfile, fromIntensity, fromLlt, profile,
                                  intensity, llt);
  }
}
