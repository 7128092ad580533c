/// \file
/// The io library's side of a bitmap's link to file input: it makes, frees and copies the
/// bitmap's TIOParams and answers its CMYK colour conversion.
#pragma once

#include "bitmap/pw_bitmap.h"

/// The process's one link of bitmaps to the io library, made on first use. TPixwellIO hands it
/// to every bitmap it loads into and the views to the bitmaps they create; code that makes its
/// own bitmap and wants Params of it hands it in with TPWBitmap::SetIOLink. Thread-safe; lives
/// until the process ends.
IPWBitmapIOLink& PWIOBitmapLink();

/// Hands Bitmap the io library's link unless it already has one (nothing for nullptr).
void PWLinkBitmapToIO(TPWBitmap* Bitmap);
