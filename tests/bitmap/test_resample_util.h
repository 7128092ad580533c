// Small pixel helpers shared by the resampling suites.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"

namespace rstest {

// Gives the suites direct access to single pixels of 24-bit and 1-bit bitmaps through GetScanline,
// and puts global settings back after a test. Colours travel as Rgb with int channels, so
// differences can go below zero. Coordinates are not checked.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline Rgb Get24(TPWBitmap& b, int x, int y) {
  // Bytes are stored blue, green, red, so the order is turned round here and in Set24.
  const uint8_t* p = b.GetScanline(y) + x * 3;
  return {p[2], p[1], p[0]};
}
inline void Set24(TPWBitmap& b, int x, int y, Rgb c) {
  uint8_t* p = b.GetScanline(y) + x * 3;
  // The cast keeps the low 8 bits, so 256 would be stored as 0.
  p[0] = static_cast<uint8_t>(c.b);
  p[1] = static_cast<uint8_t>(c.g);
  p[2] = static_cast<uint8_t>(c.r);
}
inline bool GetBit(TPWBitmap& b, int x, int y) {
  // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
  return (b.GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1;
}
inline void SetBit(TPWBitmap& b, int x, int y, bool v) {
  uint8_t* p = b.GetScanline(y) + (x >> 3);
  const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
  *p = v ? (*p | m) : (*p & ~m);
}

// A pw24RGB image whose pixels come from Fn(x, y).
inline void Make24(TPWBitmap& b, int w, int h, const std::function<Rgb(int, int)>& Fn) {
  b.Allocate(w, h, pw24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Set24(b, x, y, Fn(x, y));
}

// Restores the resampling settings a test changes.
class SettingsGuard {
public:
  SettingsGuard()
      : fThreads(PWGlobalSettings().ImageProcMaxThreads),
        fMin(PWGlobalSettings().ImageProcThreadsMinSize),
        fCores(PWGlobalSettings().DefaultCoresCount),
        fFilter(PWGlobalSettings().DefaultResampleFilter) {}
  // Runs on every way out of the scope, including a failed ASSERT.
  ~SettingsGuard() {
    PWGlobalSettings().ImageProcMaxThreads = fThreads;
    PWGlobalSettings().ImageProcThreadsMinSize = fMin;
    PWGlobalSettings().DefaultCoresCount = fCores;
    PWGlobalSettings().DefaultResampleFilter = fFilter;
  }

private:
  int fThreads, fMin, fCores;
  TResampleFilter fFilter;
};

}  // namespace rstest
