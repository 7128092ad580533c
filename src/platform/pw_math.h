/// \file
/// Round and Trunc of the library's arithmetic: Round goes to the nearest integer with ties to
/// even, Trunc drops the fraction. Both saturate at the int range (NaN gives 0), so that an absurd
/// size, zoom or resolution cannot overflow the conversion. Both are pure and thread-safe.
#pragma once

#include <climits>
#include <cmath>

/// v without its fraction (towards zero), saturated at INT_MIN and INT_MAX; 0 for NaN.
inline int PWTrunc(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

/// v rounded to the nearest integer, ties to even (2.5 gives 2, 3.5 gives 4), saturated at
/// INT_MIN and INT_MAX; 0 for NaN.
// std::nearbyint rounds in the current mode, which the library never changes from to-nearest-even.
inline int PWRound(double v) { return PWTrunc(std::nearbyint(v)); }
