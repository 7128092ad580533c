// What the bitmap library's own free functions may do to a bitmap's private state. Not
// installed; no code outside src/bitmap includes it.
#pragma once

#include <memory>

#include "bitmap/pw_bitmap.h"

struct TPWBitmapAccess {
  // The alpha channel slot, so that a rebuild can set the channel aside and put it back.
  static std::unique_ptr<TPWBitmap>& AlphaSlot(TPWBitmap& B) { return B.fAlphaChannel; }
  // Marks B as an alpha channel (a resampled channel stays one).
  static void SetIsAlpha(TPWBitmap& B, bool Value) { B.fIsAlpha = Value; }
};
