// Round and Trunc of the library's arithmetic: Round goes to the nearest integer with ties to
// even, Trunc drops the fraction. Both saturate at the int range (NaN gives 0), so that an absurd
// size, zoom or resolution cannot overflow the conversion.
#pragma once

#include <climits>
#include <cmath>

inline int PWTrunc(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

// std::nearbyint rounds in the current mode, which the library never changes from to-nearest-even.
inline int PWRound(double v) { return PWTrunc(std::nearbyint(v)); }
