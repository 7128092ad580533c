/// \file
/// The platform imaging component's scaler: scales a packed pixel buffer into another with one
/// of five interpolation kinds. No Qt types appear here.
#pragma once

#include <cstdint>

/// Interpolation kind of PlatformScaleImage.
enum TPWScalerMode : uint8_t {
  pwsmNearestNeighbor,  ///< nearest source pixel
  pwsmLinear,           ///< bilinear interpolation of the four nearest pixels
  pwsmCubic,            ///< bicubic interpolation of the sixteen nearest pixels
  pwsmFant,             ///< area averaging (each destination pixel the mean of the area it covers)
  pwsmCubicHQ,          ///< bicubic whose kernel widens with the reduction, so shrinking filters
};

/// Pixel layout of both buffers of PlatformScaleImage.
enum TPWScalerLayout : uint8_t {
  pwslGray8,   ///< one byte
  pwslGray16,  ///< one native-endian 16-bit word
  pwslBGR24,   ///< bytes b, g, r
  pwslBGRA32,  ///< bytes b, g, r, a (a straight, not premultiplied)
  pwslRGB48,   ///< native-endian 16-bit words r, g, b
};

/// A pixel buffer the caller owns. Rows top first, Stride bytes apart (at least Width pixels).
struct TPWScalerImage {
  uint8_t* Bits = nullptr;  ///< first byte of the top row
  int Width = 0;            ///< pixels per row
  int Height = 0;           ///< rows
  int64_t Stride = 0;       ///< bytes from one row to the next
};

/// Scales Source into Dest (both in Layout, Dest allocated by the caller at its size).
/// Returns false when the platform cannot carry it out (no memory, a buffer without bits or an
/// empty size); Dest is then undefined. Safe on any thread for buffers no other thread writes.
bool PlatformScaleImage(const TPWScalerImage& Source, const TPWScalerImage& Dest,
                        TPWScalerLayout Layout, TPWScalerMode Mode);
