// Geometry operations that change the canvas without scaling: Resize (canvas size with
// alignment) and MoveRegion (block shift inside the bitmap). Effects such as the soft shadow grow
// the canvas and shift the alpha channel with them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/pw_bitmap.h"

namespace {

// One pixel of Format with every channel set to Value (trunc, clamped to the channel's range);
// for pw1g a single byte 0 or 255.
std::vector<uint8_t> PixelPattern(TPWPixelFormat Format, int BitCount, double Value) {
  // NaN and infinities count as 0. The truncated value serves the integer formats: 300 gives 255
  // in a byte and 300 in a 16-bit word.
  const double t = std::trunc(std::isfinite(Value) ? Value : 0.0);
  const uint8_t b8 = static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
  const uint16_t b16 = static_cast<uint16_t>(std::clamp(t, 0.0, 65535.0));
  const TPWSampleKind sample = PWPixelFormatInfo(Format).Sample;
  // The test follows truncation, so 0.9 gives clear bits and 1.0 gives set ones.
  if (sample == pwskBits) return {static_cast<uint8_t>(t != 0 ? 0xFF : 0)};
  std::vector<uint8_t> p(static_cast<size_t>(std::max(1, BitCount / 8)), b8);
  if (sample == pwskUInt16) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::memcpy(&p[i], &b16, 2);
  } else if (sample == pwskFloat32) {
    // Float samples take the value before truncation, so a background of 0.5 stays 0.5.
    const float f = static_cast<float>(std::isfinite(Value) ? Value : 0.0);
    std::memcpy(p.data(), &f, sizeof f);
  }
  return p;
}

// Changes one bit and keeps the other seven of its byte, so spans may start and end inside a byte.
void SetBit(uint8_t* Row, int x, bool On) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
  if (On) Row[x >> 3] |= mask;
  else Row[x >> 3] &= static_cast<uint8_t>(~mask);
}

bool GetBit(const uint8_t* Row, int x) { return (Row[x >> 3] & (0x80u >> (x & 7))) != 0; }

// Writes Count pixels of Pattern starting at pixel X.
void FillSpan(uint8_t* Row, int BitCount, int X, int Count, const std::vector<uint8_t>& Pattern) {
  if (Count <= 0) return;
  if (BitCount == 1) {
    for (int i = 0; i < Count; ++i) SetBit(Row, X + i, Pattern[0] != 0);
    return;
  }
  const size_t n = Pattern.size();
  // The pattern length doubles as the pixel size, so Pattern must be built for the same format as
  // Row.
  uint8_t* d = Row + static_cast<size_t>(X) * n;
  if (n == 1) {
    std::memset(d, Pattern[0], static_cast<size_t>(Count));
    return;
  }
  for (int i = 0; i < Count; ++i, d += n) std::memcpy(d, Pattern.data(), n);
}

// Copies Count pixels from Source at pixel SX to Dest at pixel DX (buffers may not overlap).
void CopySpan(const uint8_t* Source, int SX, uint8_t* Dest, int DX, int Count, int BitCount) {
  if (Count <= 0) return;
  if (BitCount == 1) {
    // Goes bit by bit because SX and DX may sit at different places within their bytes, where a
    // byte copy would shift the image.
    for (int i = 0; i < Count; ++i) SetBit(Dest, DX + i, GetBit(Source, SX + i));
    return;
  }
  const size_t n = static_cast<size_t>(BitCount / 8);
  std::memcpy(Dest + DX * n, Source + SX * n, static_cast<size_t>(Count) * n);
}

// Where the old image starts on the new canvas: 1 centres it, 2 moves it to the far edge, other
// values keep it at the start. The result is negative when the canvas shrinks: 10 to 6 centred
// gives -2.
int AlignOffset(int Align, int NewSize, int OldSize) {
  if (Align == 1) return (NewSize - OldSize) / 2;
  if (Align == 2) return NewSize - OldSize;
  return 0;
}

// Rounds up to whole bytes, so 10 one-bit pixels need 2. The product is taken in 64 bits because a
// wide row could overflow an int.
int64_t SpanBytes(int Count, int BitCount) {
  return (static_cast<int64_t>(Count) * BitCount + 7) / 8;
}

}  // namespace

void TPWBitmap::Resize(int NewWidth, int NewHeight, double BackgroundValue, int FillAlpha,
                       int HorizAlign, int VertAlign) {
  if (NewWidth < 0 || NewHeight < 0) throw EPWException("Invalid size");
  if (fLocation == pwTBitmap && fBitmap) UpdateFromTBitmap();
  // The alpha channel is resized on its own, filled with FillAlpha instead of the background.
  std::unique_ptr<TPWBitmap> alpha = std::move(fAlphaChannel);
  const int oldW = fWidth, oldH = fHeight;
  // Without old pixels there is nothing to copy, and the new canvas is background throughout.
  const bool hadPixels = HasStorage() && oldW > 0 && oldH > 0 && fPixelFormat != pwNull;
  if (!alpha && !fIsAlpha && hadPixels && FillAlpha != 255) {
    // New area that is to be transparent needs an alpha channel, opaque over the old image.
    alpha.reset(NewAlphaBitmap());
    alpha->Allocate(oldW, oldH, pw8g, 255, 255);
  }
  // The old image is set aside in a separate bitmap, since the pixels are needed after Allocate
  // has set up the new canvas.
  TPWBitmap old;
  if (hadPixels) {
    old.SetLocation(pwMemory);
    old.AssignEx(this, false);
  }
  const TPWPixelFormat format = fPixelFormat == pwNull ? pw24RGB : fPixelFormat;
  const TPWArrayOfTRGB palette = fRGBPalette;
  const int paletteUsed = fPaletteUsed;
  fFullReallocate = true;
  Allocate(NewWidth, NewHeight, format, -1, 255);
  // The palette saved above goes back after Allocate, because the copied pixels of an indexed
  // format still refer to its entries.
  fRGBPalette = palette;
  fPaletteUsed = paletteUsed;
  if (HasStorage() && NewWidth > 0 && NewHeight > 0) {
    const std::vector<uint8_t> pattern = PixelPattern(format, fBitCount, BackgroundValue);
    // One finished background row is copied to each line. It starts zeroed, so padding bytes after
    // the last pixel are 0.
    std::vector<uint8_t> blank(static_cast<size_t>(fRowLen));
    FillSpan(blank.data(), fBitCount, 0, NewWidth, pattern);
    const int ox = AlignOffset(HorizAlign, NewWidth, oldW);
    const int oy = AlignOffset(VertAlign, NewHeight, oldH);
    // A negative offset crops the old image and a positive one indents it. Centring 10 in 6 gives
    // sx = 2, dx = 0, cw = 6; centring 10 in 15 gives sx = 0, dx = 2, cw = 10.
    const int sx = std::max(0, -ox), dx = std::max(0, ox);
    const int cw = hadPixels ? std::min(oldW - sx, NewWidth - dx) : 0;
    for (int y = 0; y < NewHeight; ++y) {
      const int srcY = y - oy;
      const bool inside = cw > 0 && srcY >= 0 && srcY < oldH;
      const uint8_t* s = inside ? old.GetScanline(srcY) : nullptr;
      uint8_t* d = GetScanline(y);
      if (!d) continue;
      std::memcpy(d, blank.data(), static_cast<size_t>(fRowLen));
      if (s) CopySpan(s, sx, d, dx, cw, fBitCount);
    }
  }
  if (alpha) {
    // The same alignment keeps the channel in register with the image. Passing 255 as its own
    // FillAlpha stops the nested call from creating another alpha channel.
    alpha->Resize(NewWidth, NewHeight, FillAlpha, 255, HorizAlign, VertAlign);
    fAlphaChannel = std::move(alpha);
  }
  fFull = false;
  Changed();
}

void TPWBitmap::MoveRegion(int x1, int y1, int x2, int y2, int DstX, int DstY,
                           double BackgroundValue, bool FillSource) {
  if (fLocation == pwTBitmap && fBitmap) UpdateFromTBitmap();
  if (!HasStorage() || fWidth <= 0 || fHeight <= 0 || fPixelFormat == pwNull) return;
  // Both corners belong to the rectangle and may come in either order.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Only the part of the rectangle inside the bitmap has pixels to move; the destination keeps
  // the offset of that part.
  const int cx1 = std::max(x1, 0), cy1 = std::max(y1, 0);
  const int cx2 = std::min(x2, fWidth - 1), cy2 = std::min(y2, fHeight - 1);
  if (cx1 > cx2 || cy1 > cy2) return;
  // Destination arithmetic in 64 bits: offsets may lie anywhere in the int range.
  const int64_t dstX = int64_t(DstX) + cx1 - x1, dstY = int64_t(DstY) + cy1 - y1;
  const int bw = cx2 - cx1 + 1, bh = cy2 - cy1 + 1;
  const int64_t bytes = SpanBytes(bw, fBitCount) + 1;
  // The whole block is saved before anything is pasted, so source and destination may overlap in
  // either direction.
  std::vector<uint8_t> saved(static_cast<size_t>(bytes * bh));
  const std::vector<uint8_t> pattern = PixelPattern(fPixelFormat, fBitCount, BackgroundValue);
  for (int y = 0; y < bh; ++y) {
    uint8_t* row = GetScanline(cy1 + y);
    if (!row) continue;
    CopySpan(row, cx1, saved.data() + y * bytes, 0, bw, fBitCount);
    // Clearing comes before pasting, so where the two areas overlap the moved pixels win. The
    // source is cleared even if the destination lies wholly outside the bitmap.
    if (FillSource) FillSpan(row, fBitCount, cx1, bw, pattern);
  }
  // Clips the block horizontally: a width of 10 going to column -4 gives sx = 4 and at most 6
  // columns. If nothing is visible cw is 0 or less and the loop is skipped, so the casts below get
  // values that fit an int.
  const int64_t sx = std::max<int64_t>(0, -dstX), dx = std::max<int64_t>(0, dstX);
  const int64_t cw = std::min<int64_t>(bw - sx, fWidth - dx);
  for (int y = 0; y < bh && cw > 0; ++y) {
    const int64_t ty = dstY + y;
    if (ty < 0 || ty >= fHeight) continue;
    uint8_t* row = GetScanline(static_cast<int>(ty));
    if (row)
      CopySpan(saved.data() + y * bytes, static_cast<int>(sx), row, static_cast<int>(dx),
               static_cast<int>(cw), fBitCount);
  }
  fFull = false;
  Changed();
}

// ---------------------------------------------------------------- pixels owned elsewhere

void TPWBitmap::EncapsulateMemory(uint8_t* Bits, int ImageWidth, int ImageHeight,
                                  TPWPixelFormat ImagePixelFormat, TPWBitmapOrigin RowOrigin) {
  // The old image is released before the arguments are checked, so a call with unusable arguments
  // leaves the bitmap without an image.
  FreeImage(true);
  if (!Bits || ImageWidth <= 0 || ImageHeight <= 0 || ImagePixelFormat == pwNull ||
      ImagePixelFormat >= PWPixelFormatCount)
    return;
  fLocation = pwMemory;
  fBitAlignment = 32;
  SetGeometry(ImageWidth, ImageHeight, ImagePixelFormat);
  // The caller keeps ownership and must keep the buffer alive as long as this bitmap uses it.
  fMemory = Bits;  // fRealMemory stays null: nothing of this is ever freed here
  fEncapsulatedFromMemory = true;
  fOrigin = RowOrigin;
}

// Bits must hold an 8-bit gray image of this bitmap's width and height. An existing alpha channel
// is replaced, and an alpha bitmap itself is refused.
void TPWBitmap::EncapsulateAlphaMemory(uint8_t* Bits, TPWBitmapOrigin RowOrigin) {
  if (fIsAlpha || !Bits || fWidth <= 0 || fHeight <= 0) return;
  auto a = std::make_unique<TPWBitmap>();
  a->fIsAlpha = true;
  a->EncapsulateMemory(Bits, fWidth, fHeight, pw8g, RowOrigin);
  a->fFull = false;
  fAlphaChannel = std::move(a);
  fAlphaLocation = iaAlphaChannel;
}

// Makes this bitmap a copy of the part of the rectangle that lies inside Source. A null or
// identical Source changes nothing, but an empty overlap or a failed allocation frees the image;
// all of these return false.
bool TPWBitmap::AssignRect(TPWBitmap* Source, int X, int Y, int Width, int Height) {
  if (!Source || Source == this) return false;
  const int x0 = std::max(0, X), y0 = std::max(0, Y);
  // The sum is formed in 64 bits so that a huge X plus Width cannot overflow. X = -5 with Width =
  // 20 gives columns 0 to 14, so w = 15.
  const int64_t x1 = std::min<int64_t>(Source->Width(), static_cast<int64_t>(X) + Width);
  const int64_t y1 = std::min<int64_t>(Source->Height(), static_cast<int64_t>(Y) + Height);
  const bool empty = Width <= 0 || Height <= 0 || x1 <= x0 || y1 <= y0;
  const int w = empty ? 0 : static_cast<int>(x1 - x0), h = empty ? 0 : static_cast<int>(y1 - y0);
  if (empty || !Allocate(w, h, Source->PixelFormat(), -1, 255)) {
    FreeImage(true);
    return false;
  }
  Source->CopyPaletteTo(this);
  // Serves the image and then its alpha channel. It copies raw pixels at the source's bit count,
  // so both bitmaps must have the same format.
  const auto copy = [x0, y0, w, h](TPWBitmap* s, TPWBitmap* d) {
    TPWAccessGuard readOnly(s, pwdRead);
    for (int y = 0; y < h; ++y) {
      const uint8_t* sr = s->GetScanline(y0 + y);
      uint8_t* dr = d->GetScanline(y);
      if (sr && dr) CopySpan(sr, x0, dr, 0, w, s->BitCount());
    }
  };
  copy(Source, this);
  if (TPWBitmap* a = Source->AlphaChannelOpt(); a && !fIsAlpha) {
    TPWBitmap* mine = AlphaChannel();
    // The alpha channel is copied only if it covers the whole clipped rectangle; a smaller one
    // would be read past its edge.
    if (a->Width() >= x0 + w && a->Height() >= y0 + h && mine) {
      copy(a, mine);
      mine->fFull = a->fFull;
    }
  }
  Changed();
  return true;
}
