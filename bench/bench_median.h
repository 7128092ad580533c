// The median of a whole-process driver's rounds, which the per-file drivers print.
#pragma once

#include <algorithm>
#include <vector>

inline double BenchMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
