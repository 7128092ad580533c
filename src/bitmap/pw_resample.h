// Resampling: computes a new width x height raster from a bitmap with a chosen filter.
//
// The work is split by filter family:
//   pw_resample.cpp             Resample, ResampleBitmap, ResampleBitmapTo, routing, alpha, names
//   pw_resample_none.cpp        the unfiltered stretch (rfNone)
//   pw_resample_kernel.cpp      kernel filters 1..8 (contribution tables, banded threads)
//   pw_resample_fastlinear.cpp  rfFastLinear
//   pw_resample_interp.cpp      the dedicated bilinear and bicubic routines
//   pw_resample_project.cpp     1-bit projections and the 1-bit reduction
//   pw_resample_platform.cpp    the platform scaler filters (rfWIC...)
// TPWBitmap::Resample (both forms) is declared in pw_bitmap.h and defined in pw_resample.cpp.
#pragma once

#include <optional>
#include <string>

#include "bitmap/pw_bitmap.h"

// Resamples Bitmap to NewWidth x NewHeight in place. Nothing happens when the bitmap already has
// that size. The result is built in a new buffer in the bitmap's own format (formats without a
// dedicated route come back as pw24RGB) and moved into Bitmap; the bitmap keeps its change and
// progress events and its colour profile. OnProgress (fired with ProgressSender) reports each
// percentage once. Raises EPWException when the target storage cannot be had.
void ResampleBitmap(TPWBitmap* Bitmap, TResampleFilter FilterType, int NewWidth, int NewHeight,
                    TObject* ProgressSender = nullptr, const TPWProgressEvent& OnProgress = nullptr);

// Fills Dest, already allocated at the target size, from Source. A Dest of Source's size
// becomes a copy. rfNone keeps Source's format; a pw1g source yields pw1g for the projections
// and pw24RGB otherwise; formats without a dedicated route are worked on as pw24RGB and Dest
// becomes pw24RGB. Source's alpha channel is resampled into Dest's with the same filter.
// A missing or empty Source or Dest leaves Dest untouched.
void ResampleBitmapTo(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter FilterType,
                      TObject* ProgressSender = nullptr,
                      const TPWProgressEvent& OnProgress = nullptr);

// Filter names as written in code ("rfLanczos3"). FromName also accepts any letter case and
// the name without its "rf" prefix ("lanczos3"); an unknown name gives no value.
const char* ResampleFilterName(TResampleFilter Filter);
std::optional<TResampleFilter> ResampleFilterFromName(const std::string& Name);
