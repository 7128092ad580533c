/// \file
/// Resampling: computes a new width x height raster from a bitmap with a chosen filter.
///
/// Thread rules: a resampling call has its bitmaps to itself until it returns. The kernel filters
/// (rfTriangle to rfLinear) run their first pass in bands on the process's thread pool, so
/// OnProgress may be called from a pool thread; every call returns once all its work is done.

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

/// Resamples Bitmap to NewWidth x NewHeight in place with FilterType. Nothing happens for a
/// missing or empty bitmap, or when the bitmap already has that size. The result is built in a
/// new buffer in the bitmap's own format (formats without a dedicated route come back as
/// pw24RGB) and moved into Bitmap; the bitmap keeps its change and progress events, its colour
/// profile and its storage threshold (MinFileSize), and its alpha channel is resampled with it.
/// OnProgress (fired with ProgressSender) reports each percentage once. Raises EPWException
/// "Unable to allocate the resampled image" for a size below 1 or when the target storage cannot
/// be had, and "Not enough memory to resample the image" when memory runs out during the work;
/// Bitmap is unchanged then.
void ResampleBitmap(TPWBitmap* Bitmap, TResampleFilter FilterType, int NewWidth, int NewHeight,
                    TObject* ProgressSender = nullptr, const TPWProgressEvent& OnProgress = nullptr);

/// Fills Dest, already allocated at the target size, from Source. A Dest of Source's size
/// becomes a copy. rfNone keeps Source's format; a pw1g source yields pw1g for the projections
/// and pw24RGB otherwise; formats without a dedicated route are worked on as pw24RGB and Dest
/// becomes pw24RGB. Source's alpha channel is resampled into Dest's with the same filter.
/// A missing or empty Source or Dest, or Dest being Source, leaves Dest untouched. OnProgress
/// (fired with ProgressSender) reports each percentage once. Raises EPWException "Unable to
/// allocate the resampled image" when Dest cannot be given the working format, and "Not enough
/// memory to resample the image" when memory runs out during the work.
void ResampleBitmapTo(TPWBitmap* Source, TPWBitmap* Dest, TResampleFilter FilterType,
                      TObject* ProgressSender = nullptr,
                      const TPWProgressEvent& OnProgress = nullptr);

/// The filter's name as written in code ("rfLanczos3"); "" for a value out of range.
const char* ResampleFilterName(TResampleFilter Filter);
/// The filter named Name: its name as written in code in any letter case, or that name without
/// its "rf" prefix ("lanczos3"); an unknown name gives no value.
std::optional<TResampleFilter> ResampleFilterFromName(const std::string& Name);
