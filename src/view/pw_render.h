/// \file
/// Rendering a rectangle of a bitmap, scaled, into a 24-bit bitmap: the renderer of the views.
#pragma once

#include <cstdint>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_types.h"

/// How a rendered pixel combines with the destination; only the plain copy is implemented.
enum TPWRenderOperation : uint8_t { pwroNormal = 0 };

/// What RenderToTPWBitmap renders: which part of the source goes to which part of the
/// destination, and how.
struct TPWRenderParams {
  /// Destination rectangle (x, y, width, height) in Dest and source rectangle in Source.
  ///@{
  int xDst = 0, yDst = 0, dxDst = 0, dyDst = 0;
  int xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
  ///@}
  /// Optional coordinate tables: XLUT[x - xDst] is the source column of destination column x,
  /// YLUT[y - yDst] the source row of destination row y (xDst, yDst as given, before clipping).
  /// Without them the mapping is linear over the two rectangles. The counts are the number of
  /// entries; a destination pixel beyond a table is mapped linearly. The tables are not owned.
  ///@{
  const int* XLUT = nullptr;
  int XLUTCount = 0;
  const int* YLUT = nullptr;
  int YLUTCount = 0;
  ///@}
  /// Only this part of Dest is written; empty (all zero) means the destination rectangle.
  TRect UpdRect{};
  /// Blend the source's alpha (alpha in the fourth bytes of pw32RGB, or a separate alpha
  /// channel that is not full) onto the destination.
  bool EnableAlpha = true;
  int Transparency = 255;  ///< 255 opaque, 0 invisible
  double Opacity = 1.0;    ///< 1 opaque, 0 invisible; multiplies Transparency and the alpha
  /// rfNone: each destination pixel takes its mapped source pixel; any other filter resamples
  /// the source part to the destination size with it (rfWICFant for alpha in the fourth bytes).
  TResampleFilter Filter = rfNone;
  TPWRenderOperation RenderOperation = pwroNormal;  ///< how pixels combine with Dest
};

/// Renders Source into Dest (which must be pw24RGB: otherwise EPWException
/// "Dest bitmap must be pw24RGB"). Rectangles outside either bitmap are clipped, the other
/// rectangle shrinking in proportion. Unfiltered (rfNone, or equal sizes): each destination pixel
/// takes its mapped source pixel, converted to 24-bit colour by the source format, adjusted
/// (contrast, channel offsets, black/white window, colour map) and blended when the source has
/// alpha to show, transparency < 255 or opacity < 1. Other filters resample the needed source part
/// to the destination size first. Calls Dest->Changed().
///
/// Does nothing when Source or Dest is nullptr or empty, when a rectangle has no positive size
/// or nothing is left after clipping, and for a pw8p source without a full 256-entry palette.
/// Source is read-only during the call. Thread rules: any thread, as long as no other thread
/// uses Source or Dest meanwhile.
void RenderToTPWBitmap(TPWBitmap* Source, TPWBitmap* Dest, const TPWRenderParams& P);

/// Contrast factor (16.16 fixed point) for a contrast setting: trunc((Contrast / 10 + 1) * 65536),
/// for a negative setting trunc((1 - sqrt(-Contrast) / 10) * 65536). A channel c becomes
/// factor * (c - 128) / 65536 + 128, clamped to 0 ... 255.
int PWContrastFactor(int Contrast);
