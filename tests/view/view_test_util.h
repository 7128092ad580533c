// Helpers shared by the view tests: filling bitmaps with patterns and reading pixels back.
#pragma once

#include <cstdint>
#include <cstring>

#include "bitmap/pw_bitmap.h"
#include "common/pw_gui_environment.h"

namespace viewtest {

// Every pixel gets a colour that encodes its position (x in red, y in green, x+y in blue).
inline TRGB PatternPixel(int x, int y) {
  return TRGB{static_cast<uint8_t>((x + y) & 0xFF), static_cast<uint8_t>(y & 0xFF),
              static_cast<uint8_t>(x & 0xFF)};
}

inline void FillPattern(TPWBitmap* b) {
  for (int y = 0; y < b->Height(); ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < b->Width(); ++x) {
      const TRGB p = PatternPixel(x, y);
      std::memcpy(row + 3 * x, &p, 3);
    }
  }
}

inline TRGB PixelAt(TPWBitmap* b, int x, int y) {
  TRGB p;
  std::memcpy(&p, b->GetScanline(y) + 3 * x, 3);
  return p;
}

inline bool SameRGB(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

}  // namespace viewtest
