/// \file
/// Separable Gaussian blur in 16.16 fixed point, used by the soft shadow on alpha channels and
/// usable on 24-bit images. Nothing is shared between calls: blurs of different bitmaps may run on
/// several threads at once.
#pragma once

#include "bitmap/pw_bitmap.h"
#include "platform/pw_types.h"

/// Integer Gaussian weights for the offsets -100 ... 100 (Weights[i + 100] is the weight of
/// offset i), summing to about 65536, and the half-width of the taps worth applying: the outer
/// taps whose weight rounds to zero on both sides are dropped (at least one tap each side).
struct TPWGaussKernel {
  int Weights[201] = {};  ///< weight of offset i at index i + 100, in units of 1/65536
  int HalfWidth = 1;      ///< taps applied on each side: offsets -HalfWidth ... HalfWidth
  /// Weight of Offset (-100 ... 100).
  int K(int Offset) const { return Weights[Offset + 100]; }
};

/// The kernel of a Gaussian whose standard deviation is Radius pixels.
/// Radius must be > 0.
TPWGaussKernel PWGaussianKernel(double Radius);

/// Blurs a pw8g or pw24RGB bitmap in place (other formats, empty bitmaps and Radius <= 0 are
/// left alone). Pixels beyond the edges repeat the edge pixel. OnProgress, when assigned, gets
/// Sender and percentages 0 ... 99 as the rows and then the columns are done; the caller reports
/// the final 100 if it wants one.
void GaussianBlurBitmap(TPWBitmap* Bitmap, TObject* Sender, double Radius,
                        const TPWProgressEvent& OnProgress);
