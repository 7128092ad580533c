// The platform imaging component's scaler: scales a packed pixel buffer into another with one
// of five interpolation kinds. No Qt types appear here.
#pragma once

#include <cstdint>

enum TPWScalerMode : uint8_t {
  pwsmNearestNeighbor,  // nearest source pixel
  pwsmLinear,           // bilinear interpolation of the four nearest pixels
  pwsmCubic,            // bicubic interpolation of the sixteen nearest pixels
  pwsmFant,             // area averaging (each destination pixel the mean of the area it covers)
  pwsmCubicHQ,          // bicubic whose kernel widens with the reduction, so shrinking filters
};

enum TPWScalerLayout : uint8_t {
  pwslGray8,   // one byte
  pwslGray16,  // one native-endian 16-bit word
  pwslBGR24,   // bytes b, g, r
  pwslBGRA32,  // bytes b, g, r, a (a straight, not premultiplied)
  pwslRGB48,   // native-endian 16-bit words r, g, b
};

// Rows top first, Stride bytes apart (at least Width pixels).
struct TPWScalerImage {
  uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int64_t Stride = 0;
};

// Scales Source into Dest (both in Layout, Dest allocated by the caller at its size).
// Returns false when the platform cannot carry it out (no memory); Dest is then undefined.
bool PlatformScaleImage(const TPWScalerImage& Source, const TPWScalerImage& Dest,
                        TPWScalerLayout Layout, TPWScalerMode Mode);
