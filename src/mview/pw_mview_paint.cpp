// Painting of the thumbnail strip: the background, then every visible cell with its fill, its
// picture, its captions and its frame, into the back buffer that is copied to the window. A
// cell's picture is fitted from the entry's stored pixels, resampled, rounded, shadowed and kept
// in the display cache "ICACHE"; later paints draw the cached rows in place.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "bitmap/pw_canvas.h"
#include "bitmap/pw_resample.h"
#include "io/pw_pixwellio.h"
#include "mview/pw_mview.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_graphics.h"
#include "platform/pw_math.h"
#include "proc/pw_pixwellproc.h"
#include "view/pw_render.h"

namespace {

TRect Intersect(const TRect& a, const TRect& b) {
  return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
}

bool IsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

bool Covers(const TRect& outer, const TRect& inner) {
  return outer.Left <= inner.Left && outer.Top <= inner.Top && outer.Right >= inner.Right &&
         outer.Bottom >= inner.Bottom;
}

// Pictures (and placeholders) above this many pixels are not made: an absurd cell size gets
// an empty cell rather than an allocation of gigabytes.
constexpr int64_t kMaxPicturePixels = int64_t(1) << 24;
// Cell sides are clipped to this for drawing, keeping the arithmetic of far cells in range.
constexpr int kMaxCellSide = 1 << 24;
// Built-in icons are drawn at most this large.
constexpr int kMaxIconSide = 256;

bool SanePictureSize(int W, int H) {
  return W > 0 && H > 0 && int64_t(W) * H <= kMaxPicturePixels;
}

// Fills R (clipped to B) with one colour; B is pw24RGB. Row by row through a prepared span,
// far cheaper than the platform canvas for the large areas of a strip.
void FillRect24(TPWBitmap* B, const TRect& R, TRGB C) {
  const TRect r = Intersect(R, TRect{0, 0, B->Width(), B->Height()});
  if (IsEmptyRect(r)) return;
  std::vector<uint8_t> span(static_cast<size_t>(r.Right - r.Left) * 3);
  for (size_t i = 0; i < span.size(); i += 3) std::memcpy(&span[i], &C, 3);
  for (int y = r.Top; y < r.Bottom; ++y)
    if (uint8_t* row = B->GetScanline(y)) std::memcpy(row + 3 * static_cast<size_t>(r.Left), span.data(), span.size());
}

// How many pixels row y (0 = the outermost) of a rounded rectangle with E x E corner ellipses
// leaves out at each end: the pixels whose centres lie outside the corner ellipse.
int CornerInset(int E, int y) {
  const double r = E / 2.0, dy = r - (y + 0.5);
  int inset = 0;
  while (inset < r) {
    const double dx = r - (inset + 0.5);
    if (dx * dx + dy * dy <= r * r) break;
    ++inset;
  }
  return inset;
}

// The cell fill with rounded corners (4 x 4 corner ellipses): CW x CH at (L, T).
void FillRoundCell24(TPWBitmap* B, int L, int T, int CW, int CH, TRGB C) {
  constexpr int kEllipse = 4;
  const int rows = std::min(kEllipse / 2, CH / 2);
  FillRect24(B, TRect{L, T + rows, L + CW, T + CH - rows}, C);
  for (int i = 0; i < rows; ++i) {
    const int k = CornerInset(kEllipse, i);
    FillRect24(B, TRect{L + k, T + i, L + CW - k, T + i + 1}, C);
    FillRect24(B, TRect{L + k, T + CH - 1 - i, L + CW - k, T + CH - i}, C);
  }
}

// Wraps the stored image Handle of Store in B (pixels, palette, alpha rows). False when the
// block cannot be mapped.
bool ShareStoredImage(TPWVirtualImageList* Store, TPWVirtualImage* Handle, TPWBitmap& B) {
  if (!Store || !Handle) return false;
  const int w = Store->GetImageWidth(Handle), h = Store->GetImageHeight(Handle);
  const TPWPixelFormat f = Store->GetImagePixelFormat(Handle);
  TPWBitmapOrigin origin = pwboBOTTOMLEFT;
  uint8_t* bits = Store->GetImageBits(Handle, origin);
  if (!bits || w <= 0 || h <= 0) return false;
  // The store keeps the rows; B only reads them and never frees them.
  B.EncapsulateMemory(bits, w, h, f, origin);
  if (f == pw8p) {
    if (const uint8_t* pal = Store->GetImagePalette(Handle)) {
      const auto* entries = reinterpret_cast<const TRGB*>(pal);
      for (int i = 0; i < 256; ++i) B.SetPalette(i, entries[i]);
    }
  }
  TPWBitmapOrigin alphaOrigin = pwboBOTTOMLEFT;
  if (uint8_t* alpha = Store->GetAlphaBits(Handle, alphaOrigin)) B.EncapsulateAlphaMemory(alpha, alphaOrigin);
  return true;
}

// The middle CW x CH part of Source (both sizes at most Source's), with its alpha channel.
std::unique_ptr<TPWBitmap> CutCentre(TPWBitmap* Source, int CW, int CH) {
  auto cut = std::make_unique<TPWBitmap>();
  cut->SetLocation(pwMemory);
  if (!cut->AssignRect(Source, (Source->Width() - CW) / 2, (Source->Height() - CH) / 2, CW, CH))
    return nullptr;
  return cut;
}

// Makes the corners of B transparent with radius R (edge pixels by their coverage).
void RoundCorners(TPWBitmap* B, int R) {
  const int w = B->Width(), h = B->Height();
  R = std::min({R, w / 2, h / 2});
  if (R <= 0) return;
  TPWBitmap* a = B->AlphaChannel();
  a->SetFull(false);
  for (int y = 0; y < R; ++y)
    for (int x = 0; x < R; ++x) {
      const double dx = R - (x + 0.5), dy = R - (y + 0.5);
      const double cover = std::clamp(R - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
      if (cover >= 1.0) continue;
      const int xs[2] = {x, w - 1 - x}, ys[2] = {y, h - 1 - y};
      for (int yy : ys) {
        uint8_t* row = a->GetScanline(yy);
        for (int xx : xs) row[xx] = static_cast<uint8_t>(row[xx] * cover);
      }
    }
}

// The fit of a W x H picture into an A x B area with clipping C percent: the scaled size and
// the part of it that is kept (centred).
struct TFit {
  int W = 0, H = 0;        // scaled size
  int CutW = 0, CutH = 0;  // kept size
};

TFit FitPicture(int W, int H, int AW, int AH, int C) {
  TFit f;
  if (W <= 0 || H <= 0 || AW <= 0 || AH <= 0) return f;
  const double rW = static_cast<double>(AW) / W, rH = static_cast<double>(AH) / H;
  const bool widthLimits = static_cast<double>(W) / AW > static_cast<double>(H) / AH;
  double r = widthLimits ? rW : rH;
  if (C > 0) {
    const double factor = C >= 100 ? 1000.0 : 100.0 / (100 - C);
    r = std::min(r * factor, widthLimits ? rH : rW);
  }
  f.W = PWRound(W * r);
  f.H = PWRound(H * r);
  if (f.W <= 0 || f.H <= 0) return TFit{};
  f.CutW = std::min(f.W, AW);
  f.CutH = std::min(f.H, AH);
  return f;
}

// Applies the enlarging rule: a picture smaller than the area keeps its own size unless it may
// be stretched.
TFit ApplyEnlarging(TFit f, int W, int H, int AW, int AH, bool MayStretch) {
  if (!MayStretch && W <= AW && H <= AH) return TFit{W, H, W, H};
  return f;
}

// Our own built-in icons, drawn by code: a framed landscape (the default icon), the same with a
// question mark (unknown or missing picture), and a page with the file's extension.
enum TBuiltInIcon : uint8_t { biDefault, biUnknown, biFileType };

std::unique_ptr<TPWBitmap> DrawBuiltInIcon(TBuiltInIcon Kind, int W, int H, const std::string& Label) {
  if (!SanePictureSize(W, H)) return nullptr;
  auto b = std::make_unique<TPWBitmap>();
  if (!b->Allocate(W, H, TColor(clWhite))) return nullptr;
  TCanvas* c = b->Canvas();
  if (!c) return nullptr;
  const int s = std::min(W, H);
  const int x0 = (W - s) / 2, y0 = (H - s) / 2;
  const int m = std::max(1, s / 10);
  TPWCanvas pc(c, true, true, b->VclBitmap());
  pc.Pen()->SetWidth(std::max(1.0f, s / 40.0f));
  if (Kind == biFileType) {
    // A page with a folded corner and the extension written across it.
    const int l = x0 + s / 5, r = x0 + s - s / 5, t = y0 + m, btm = y0 + s - m;
    pc.Pen()->SetColor(0x808080);
    pc.Brush()->SetColor(clWhite);
    pc.Rectangle(l, t, r, btm);
    pc.Brush()->SetColor(0xE0E0E0);
    const int fold = s / 6;
    pc.Rectangle(r - fold, t, r, t + fold);
    if (!Label.empty()) {
      c->Font()->SetName("Arial");
      c->Font()->SetStyle(fsBold);
      c->Font()->SetHeight(-std::max(6, s / 6));
      c->Font()->SetColor(0x9C5A1E);
      const TSize e = pc.TextExtent(Label);
      pc.DrawText(Label, x0 + (s - e.cx) / 2, y0 + (s - e.cy) / 2 + s / 10);
    }
  } else {
    // A framed landscape: sky, a hill and a sun.
    const int l = x0 + m, t = y0 + m + s / 10, r = x0 + s - m, btm = y0 + s - m - s / 10;
    pc.Pen()->SetColor(0x808080);
    pc.Brush()->SetColor(0xF5E6D2);
    pc.Rectangle(l, t, r, btm);
    pc.Pen()->SetStyle(psClear);
    pc.Brush()->SetColor(0x5AAA64);
    pc.RoundRect(l + (r - l) / 8, t + (btm - t) / 2, r + (r - l) / 2, btm + (btm - t), r - l, btm - t);
    pc.Brush()->SetColor(0x3CC8F0);
    const int sr = std::max(2, s / 12);
    pc.RoundRect(l + (r - l) / 4 - sr, t + (btm - t) / 3 - sr, l + (r - l) / 4 + sr,
                 t + (btm - t) / 3 + sr, 2 * sr, 2 * sr);
    pc.Flush();
    // The hill may spill past the frame: clear what lies outside it.
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect{r, t, W, H});
    c->FillRect(TRect{0, btm, W, H});
    c->Pen()->SetColor(0x808080);
    c->Brush()->SetStyle(bsClear);
    c->Rectangle(l, t, r, btm);
    c->Brush()->SetStyle(bsSolid);
    if (Kind == biUnknown) {
      c->Font()->SetName("Arial");
      c->Font()->SetStyle(fsBold);
      c->Font()->SetHeight(-std::max(6, (btm - t) * 2 / 3));
      c->Font()->SetColor(0x4E4E4E);
      c->Brush()->SetStyle(bsClear);
      const TSize e = c->TextExtent("?");
      c->TextOut(l + (r - l - e.cx) / 2, t + (btm - t - e.cy) / 2, "?");
      c->Brush()->SetStyle(bsSolid);
    }
  }
  pc.Flush();
  return b;
}

// The "?" picture: white with a bold question mark at 75 % of the cell height, centred.
std::unique_ptr<TPWBitmap> DrawQuestionMark(int W, int H, int CellHeight) {
  if (!SanePictureSize(W, H)) return nullptr;
  auto b = std::make_unique<TPWBitmap>();
  if (!b->Allocate(W, H, TColor(clWhite))) return nullptr;
  TCanvas* c = b->Canvas();
  if (!c) return nullptr;
  c->Font()->SetName("Arial");
  c->Font()->SetStyle(fsBold);
  c->Font()->SetHeight(-std::max(1, CellHeight * 3 / 4));
  c->Font()->SetColor(0x4E4E4E);
  c->Brush()->SetStyle(bsClear);
  const TSize e = c->TextExtent("?");
  c->TextOut((W - e.cx) / 2, (H - e.cy) / 2, "?");
  return b;
}

// The number of code points in a UTF-8 text, and the byte offset of code point n.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

size_t ByteOfCodePoint(const std::string& s, size_t n) {
  size_t i = 0;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i;
}

std::string TrimSpaces(std::string s, bool Front, bool Back) {
  if (Back)
    while (!s.empty() && s.back() == ' ') s.pop_back();
  if (Front) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    s.erase(0, i);
  }
  return s;
}

std::string BaseName(const std::string& path) {
  const size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string UpperExtension(const std::string& path) {
  std::string b = BaseName(path);
  const size_t colon = b.find("::");
  if (colon != std::string::npos) b.erase(colon);
  const size_t dot = b.find_last_of('.');
  if (dot == std::string::npos || dot + 1 >= b.size()) return std::string();
  std::string e = b.substr(dot + 1, 4);
  for (char& ch : e) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One cell being drawn
// ---------------------------------------------------------------------------------------------
struct TPWCustomMView::TPWCellPaint {
  int L = 0, T = 0, CW = 0, CH = 0;  // the cell rectangle
  int K = 0;                         // check-box offset
  TRect G{};                         // resolved gaps
  int B = 0;                         // text block width
  int AW = 1, AH = 1;                // available picture area
  bool Selected = false, DrawnSelected = false, Hover = false;
  TColor Fill = clNone;
  TPWBackgroundStyle FillStyle = pwbsSolid;
  TColor FrameColor = clNone;
  int FrameWidth = 0;
  bool PictureDrawn = false;
  TPoint PicPos{0, 0};
  TRect PicRect{};
  std::string Text[3];               // captions by TPWMTextPos, fetched before the drawing

  // A PW x PH picture centred in the picture area.
  void Place(int PW, int PH) {
    auto at = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kMaxCellSide, kMaxCellSide)); };
    PicPos = TPoint{at(std::abs(int64_t(AW) - PW) / 2 + L + K + G.Left),
                    at(std::abs(int64_t(AH) - PH) / 2 + T + G.Top)};
    PicRect = TRect{PicPos.X, PicPos.Y, PicPos.X + PW, PicPos.Y + PH};
  }
};

namespace {

TPWSoftShadowArgs ShadowArgs(const TPWVSoftShadow& S) {
  TPWSoftShadowArgs a;
  a.Radius = S.Radius;
  a.OffsetX = S.OffsetX();
  a.OffsetY = S.OffsetY();
  a.AdaptSize = true;
  a.ShadowColor = S.ShadowColor;
  a.Intensity = S.Intensity;
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::SetPaintColor(TColor& Field, TColor Value) {
  if (Field == Value) return;
  Field = Value;
  Invalidate();
}

void TPWCustomMView::SetThumbnailsBackgroundStyle(TPWBackgroundStyle Value) {
  fThumbnailsBackgroundStyle = Value;
  Invalidate();
}
void TPWCustomMView::SetFillThumbnail(bool Value) {
  fFillThumbnail = Value;
  Invalidate();
}
void TPWCustomMView::SetThumbnailsBorderWidth(int Value) {
  fThumbnailsBorderWidth = Value;
  Invalidate();
}
void TPWCustomMView::SetThumbnailsBorderCurved(bool Value) {
  fThumbnailsBorderCurved = Value;
  Invalidate();
}
void TPWCustomMView::SetThumbnailsInternalBorder(bool Value) {
  fThumbnailsInternalBorder = Value;
  Invalidate();
}
void TPWCustomMView::SetThumbnailDisplayFilter(TResampleFilter Value) {
  fThumbnailDisplayFilter = Value;
  ClearAllImageCache();
  ClearIconCache();
  UpdateEx(true, false);
}
void TPWCustomMView::SetThumbnailClipping(int Value) {
  fThumbnailClipping = std::clamp(Value, 0, 100);
  ClearAllImageCache();
  UpdateEx(true, false);
}
void TPWCustomMView::SetThumbsRounded(int Value) {
  fThumbsRounded = std::max(0, Value);
  ClearAllImageCache();
  UpdateEx(true, false);
}
void TPWCustomMView::SetEnableAlphaChannel(bool Value) {
  fEnableAlphaChannel = Value;
  Invalidate();
}
void TPWCustomMView::SetIconSize(TPWMIconSize Value) {
  fIconSize = Value;
  ClearAllImageCache();
  UpdateEx(true, false);
}
void TPWCustomMView::SetWallpaper(TPWBitmap* Value) {
  if (Value && Value->Width() > 0 && Value->Height() > 0) {
    auto w = std::make_unique<TPWBitmap>();
    w->AssignEx(Value, false);
    fWallpaper = std::move(w);
  } else {
    fWallpaper.reset();
  }
  Invalidate();
}
void TPWCustomMView::SetWallpaperStyle(TPWWallpaperStyle Value) {
  fWallpaperStyle = Value;
  Invalidate();
}
void TPWCustomMView::SetTextBackgroundStyle(TBrushStyle Value) {
  fTextBackgroundStyle = Value;
  Invalidate();
}
void TPWCustomMView::SetTextTruncSide(TPWMTextTruncSide Value) {
  fTextTruncSide = Value;
  Invalidate();
}

void TPWCustomMView::SetRubberBand(bool Active, const TRect& R) {
  if (fRubberBandActive) InvalidateRect(fRubberBandRect);
  fRubberBandActive = Active;
  fRubberBandRect = R;
  if (Active) InvalidateRect(R);
}

void TPWCustomMView::ClearIconCache() { fIconCache.clear(); }

// ---------------------------------------------------------------------------------------------
// Invalidation
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::InvalidateImage(int idx) {
  const TPWImageInfo* e = ImageInfo(idx);
  if (!e || !HandleAllocated() || fDestroying) return;
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  const int64_t g = std::max(0, fSelectionBorderWidth);
  const int64_t l = int64_t(e->X) - fViewX, t = int64_t(e->Y) - fViewY;
  auto clip = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  InvalidateRect(TRect{clip(l - g), clip(t - g), clip(l + cell.X + g), clip(t + cell.Y + g)});
}

void TPWCustomMView::UpdateImage(int idx) {
  ClearImageCache(idx);
  UpdateEx(false, false);
  InvalidateImage(idx);
}

// ---------------------------------------------------------------------------------------------
// Paint, PaintToCanvas, PaintTo, PaintToEx
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::Paint() {
  try {
    TRect rc = ClientRect();
    if (fOptimizePainting) {
      const TRect clip = Canvas()->ClipRect();
      if (!IsEmptyRect(clip)) rc = Intersect(clip, rc);
    }
    PaintToCanvas(Canvas(), rc);
    if (OnDrawCanvas) OnDrawCanvas(this, Canvas(), ClientRect());
    if (OnPaint) OnPaint(this);
    if (OnAfterEvent) OnAfterEvent(this, pwaePaint);
  } catch (...) {
    // A painting fault must never break the message loop.
  }
}

void TPWCustomMView::EnsureBackBuffer() {
  const int cw = ClientWidth(), ch = ClientHeight();
  if (!fBackBuffer) {
    fBackBuffer = std::make_unique<TPWBitmap>();
    fBackBuffer->SetLocation(pwTBitmap);
  }
  if (fBackBuffer->Width() != cw || fBackBuffer->Height() != ch ||
      fBackBuffer->PixelFormat() != pw24RGB || fBackBuffer->Location() != pwTBitmap) {
    fBackBuffer->SetLocation(pwTBitmap);
    fBackBuffer->Allocate(cw, ch, pw24RGB);
  }
}

void TPWCustomMView::PaintToCanvas(TWindowCanvas* DestCanvas, const TRect& PaintRect) {
  if (fLockPaint > 0 || !HandleAllocated() || ClientWidth() <= 0 || ClientHeight() <= 0) return;
  const bool resized = !fBackBuffer || fBackBuffer->Width() != ClientWidth() ||
                       fBackBuffer->Height() != ClientHeight();
  EnsureBackBuffer();
  if (fLockUpdate == 0) {
    // A new buffer holds nothing worth keeping: it is drawn whole.
    PaintToBitmap(fBackBuffer.get(), resized ? ClientRect() : PaintRect);
    if (fRubberBandActive && !IsEmptyRect(fRubberBandRect)) {
      TPWCanvas pc(fBackBuffer->Canvas(), true, true, fBackBuffer->VclBitmap());
      const TRect& r = fRubberBandRect;
      pc.RectangleEx(r.Left, r.Top, r.Right, r.Bottom, fThumbnailsSelectedBorderColor, 1, 255,
                     fThumbnailsSelectedBorderColor, 128);
      pc.Flush();
    }
  }
  // Equal sizes: the halftone stretch of low-colour screens and the block copy give the same
  // pixels here.
  if (DestCanvas && DestCanvas->Active()) DestCanvas->Draw(0, 0, fBackBuffer->VclBitmap());
}

void TPWCustomMView::PaintTo(TBitmap* DestBitmap) {
  PaintToEx(DestBitmap, TRect{0, 0, Width(), Height()});
}

void TPWCustomMView::PaintToEx(TBitmap* DestBitmap, const TRect& PaintRect) {
  if (!DestBitmap || DestBitmap->Width() <= 0 || DestBitmap->Height() <= 0) return;
  if (DestBitmap->PixelFormat() == pf24bit) {
    TPWBitmap dest;
    dest.EncapsulateTBitmap(DestBitmap, false);
    PaintToBitmap(&dest, PaintRect);
    return;
  }
  // Other platform formats: drawn in 24 bits, then copied over (the platform converts).
  TPWBitmap work;
  work.SetLocation(pwTBitmap);
  if (!work.Allocate(DestBitmap->Width(), DestBitmap->Height(), pw24RGB)) return;
  work.VclBitmap()->Canvas()->Draw(0, 0, DestBitmap);
  PaintToBitmap(&work, PaintRect);
  DestBitmap->Canvas()->Draw(0, 0, work.VclBitmap());
}

// ---------------------------------------------------------------------------------------------
// The visit
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::UpdateCacheBudget() {
  const int size = ImageCacheSize();
  if (size < 100 || !fCacheList) return;
  const TPoint o = ThumbSizeInfo(itsOuter, false);
  if (o.X <= 0 || o.Y <= 0) return;
  const int64_t cols = (int64_t(ClientWidth()) + o.X - 1) / o.X;
  const int64_t rows = (int64_t(ClientHeight()) + o.Y - 1) / o.Y;
  const int64_t need = std::max<int64_t>(size, cols * rows);
  fCacheList->SetMaxImagesInMemory(static_cast<int>(std::min<int64_t>(need, 1 << 20)));
}

void TPWCustomMView::DrawBackgroundAndWallpaper(TPWBitmap* Dest, const TRect& PaintRect) {
  const TRect client{0, 0, Dest->Width(), Dest->Height()};
  const TRect r = Covers(PaintRect, client) ? client : Intersect(PaintRect, client);
  if (IsEmptyRect(r)) return;
  // Every background style this system uses is solid; the others are painted solid too.
  FillRect24(Dest, r, TColor2TRGB(ColorToRGB(fBackground)));
  if (!fWallpaper) return;
  TCanvas* c = Dest->Canvas();
  if (!c) return;
  TBitmap* w = fWallpaper->VclBitmap();
  if (!w || w->Empty()) return;
  // The wallpaper may only cover r: the cells outside it are not drawn again. A part of the
  // client area is drawn into a bitmap of its own and copied back.
  const bool whole = r.Left == 0 && r.Top == 0 && r.Right == client.Right && r.Bottom == client.Bottom;
  TBitmap part;
  TCanvas* target = c;
  if (!whole) {
    part.SetPixelFormat(pf24bit);
    part.SetSize(r.Right - r.Left, r.Bottom - r.Top);
    target = part.Canvas();
    if (!target) return;
    target->CopyRect(TRect{0, 0, r.Right - r.Left, r.Bottom - r.Top}, c, r);
  }
  const int dx = -r.Left, dy = -r.Top;  // client to target coordinates
  switch (fWallpaperStyle) {
    case pwwsNormal: target->Draw(dx, dy, w); break;
    case pwwsStretch:
      target->StretchDraw(TRect{dx, dy, client.Right + dx, client.Bottom + dy}, w);
      break;
    case pwwsTile: {
      const int tw = w->Width(), th = w->Height();
      for (int y = r.Top / th * th; y < r.Bottom; y += th)
        for (int x = r.Left / tw * tw; x < r.Right; x += tw) target->Draw(x + dx, y + dy, w);
      break;
    }
  }
  if (!whole) c->CopyRect(r, target, TRect{0, 0, r.Right - r.Left, r.Bottom - r.Top});
}

bool TPWCustomMView::EntryInPaintRect(const TPWImageInfo* e, TPoint Cell,
                                      const TRect& PaintRect) const {
  if (e->Filtered) return false;
  const int64_t l = int64_t(e->X) - fViewX, t = int64_t(e->Y) - fViewY;
  return l < PaintRect.Right && l + Cell.X > PaintRect.Left && t < PaintRect.Bottom &&
         t + Cell.Y > PaintRect.Top;
}

void TPWCustomMView::CandidateRange(TPoint Cell, const TRect& R, int& First, int& Last) const {
  const int n = ImageCount();
  First = 0;
  Last = n;
  if (n == 0 || FilterActive() || fRightToLeftReading || fDisplayMode != mdGrid ||
      static_cast<int>(fLaidOut.Entries.size()) != n || fPWMBitmap->FirstChange() != INT_MAX ||
      fLaidOut.Key.Outer.X <= 0 || fLaidOut.Key.Outer.Y <= 0)
    return;
  // Laid out in reading order, the cells' rows never go up and, within a row, their columns
  // never go left as the index grows: each edge test below flips once along the list.
  const auto firstWhere = [&](int Lo, int Hi, auto Pred) {
    while (Lo < Hi) {
      const int mid = Lo + (Hi - Lo) / 2;
      if (Pred(ImageInfo(mid))) Hi = mid; else Lo = mid + 1;
    }
    return Lo;
  };
  First = firstWhere(0, n, [&](const TPWImageInfo* e) {
    return int64_t(e->Y) - fViewY + Cell.Y > R.Top;
  });
  Last = firstWhere(First, n, [&](const TPWImageInfo* e) {
    return int64_t(e->Y) - fViewY >= R.Bottom;
  });
  if (First >= Last || ImageInfo(First)->row != ImageInfo(Last - 1)->row) return;
  // One row (the strip): narrow it to the columns that meet R as well.
  First = firstWhere(First, Last, [&](const TPWImageInfo* e) {
    return int64_t(e->X) - fViewX + Cell.X > R.Left;
  });
  Last = firstWhere(First, Last, [&](const TPWImageInfo* e) {
    return int64_t(e->X) - fViewX >= R.Right;
  });
}

bool TPWCustomMView::CanObtainAgain(const TPWImageInfo* e) const {
  return (!e->Filename.empty() && e->OnDemand) || (e->ID >= 0 && OnImageIDRequest) ||
         fPWMBitmap->IsVirtual();
}

bool TPWCustomMView::ObtainEntry(int idx) {
  TPWImageInfo* e = ImageInfo(idx);
  if (!e) return false;
  TPWBitmap bmp;
  try {
    if (!e->Filename.empty() && e->OnDemand) {
      TPixwellIO io;
      io.SetAttachedPWBitmap(&bmp);
      if (!io.LoadFromFile(e->Filename, false) || bmp.IsEmpty()) return false;
      SetPWBitmapEx(idx, &bmp, io.Params(), false, true);
      return true;
    }
    if (e->ID >= 0 && OnImageIDRequest) {
      OnImageIDRequest(this, e->ID, &bmp);
      if (bmp.IsEmpty()) return false;
      SetPWBitmapEx(idx, &bmp, nullptr, false, true);
      return true;
    }
  } catch (const std::exception&) {
    // A file that cannot be read is drawn with a placeholder.
  }
  return false;
}

void TPWCustomMView::ReleaseFarEntries(int FirstVisible, int LastVisible) {
  if (fMaintainInvisibleImages < 0 || FirstVisible < 0) return;
  const int64_t c = std::max(fLookAhead, fMaintainInvisibleImages);
  const int n = ImageCount();
  for (int i = 0; i < n; ++i) {
    if (i >= FirstVisible - c && i <= LastVisible + c) continue;
    const TPWImageInfo* e = ImageInfo(i);
    // The selected entry's pixels may be lent out: they stay.
    if (e->image && i != fSelectedImage && CanObtainAgain(e)) fPWMBitmap->DeletePixels(i);
  }
}

void TPWCustomMView::PaintToBitmap(TPWBitmap* Dest, const TRect& PaintRect) {
  UpdateCacheBudget();
  const bool wasAllDisplayed = fAllDisplayed;
  bool obtained = false;
  const TRect client{0, 0, Dest->Width(), Dest->Height()};
  bool restart = true;
  int firstVisible = -1, lastVisible = -1;
  while (restart) {
    restart = false;
    DrawBackgroundAndWallpaper(Dest, PaintRect);
    fAllDisplayed = true;
    firstVisible = lastVisible = -1;
    std::vector<int> todo;
    const TPoint cell = ThumbSizeInfo(itsCell, false);
    if (fDisplayMode == mdSingle) {
      if (const TPWImageInfo* e = ImageInfo(fSelectedImage)) {
        if (EntryInPaintRect(e, cell, PaintRect)) todo.push_back(fSelectedImage);
        firstVisible = lastVisible = fSelectedImage;
      }
    } else {
      int first = 0, last = 0;
      CandidateRange(cell, client, first, last);
      for (int i = first; i < last; ++i) {
        const TPWImageInfo* e = ImageInfo(i);
        if (!EntryInPaintRect(e, cell, client)) continue;
        if (firstVisible < 0) firstVisible = i;
        lastVisible = i;
        if (EntryInPaintRect(e, cell, PaintRect)) todo.push_back(i);
      }
    }
    const int total = static_cast<int>(todo.size());
    for (int k = 0; k < total && !restart; ++k) {
      const int idx = todo[k];
      TPWImageInfo* e = ImageInfo(idx);
      if (total > 1 && OnDrawProgress)
        OnDrawProgress(this, static_cast<int>(static_cast<double>(k) / total * 100), idx);
      if (!e->image && !e->cacheImage && !fPWMBitmap->IsVirtual() && CanObtainAgain(e)) {
        if (ObtainEntry(idx)) {
          obtained = true;
        } else if ((fIOOptionsEx & pwixRemoveCorrupted) && e->SourceType == pwstDefault) {
          DeleteImage(idx);
          restart = true;
          continue;
        }
      }
      const bool drawnSelected = IsSelected(idx) && fVisibleSelection && fDisplayMode == mdGrid;
      if (!e->image && !e->cacheImage) fAllDisplayed = false;
      DrawCell(Dest, idx, drawnSelected);
    }
    if (!restart && total > 1 && OnDrawProgress) OnDrawProgress(this, 100, 0);
  }
  ReleaseFarEntries(firstVisible, lastVisible);
  Dest->Changed();
  if (fAllDisplayed && (!wasAllDisplayed || obtained) && OnAllDisplayed) OnAllDisplayed(this);
}

// ---------------------------------------------------------------------------------------------
// One cell
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::CellColors(TPWCellPaint& c, int idx, bool DrawnSelected) {
  const TPWImageInfo* e = ImageInfo(idx);
  const bool focused = Focused();
  const bool defocusedHiding = fHideSelectionOnDefocus && !focused;
  c.DrawnSelected = DrawnSelected;
  c.Hover = fThumbnailsBackgroundHover != clNone && fHoverLastIdx == idx &&
            fDisplayMode == mdGrid && (!DrawnSelected || defocusedHiding);
  TColor fill = clNone;
  if (!fFillThumbnail) {
    fill = clNone;
  } else if (fThumbnailOptionsEx & pwtxFillWithImgBackground) {
    fill = e->Background;
  } else if (c.Hover) {
    fill = fThumbnailsBackgroundHover;
  } else {
    if (DrawnSelected)
      fill = Enabled() && (focused || !fHideSelectionOnDefocus) ? fThumbnailsBackgroundSelected
                                                                : cl3DLight;
    else
      fill = fThumbnailsBackground;
    if (fill == clNone) fill = fThumbnailsBackground;
    if (fill == clNone) fill = fBackground;
  }
  c.Fill = fill;
  c.FillStyle = fThumbnailsBackgroundStyle;
  c.FrameWidth = DrawnSelected && fSelectionBorderWidth >= 0 ? fSelectionBorderWidth
                                                             : fThumbnailsBorderWidth;
  if (c.FrameWidth < 1 || fDisplayMode == mdSingle)
    c.FrameColor = clNone;
  else if (!Enabled() || defocusedHiding)
    c.FrameColor = clBtnShadow;
  else
    c.FrameColor = DrawnSelected ? fThumbnailsSelectedBorderColor : fThumbnailsBorderColor;
  if (OnGetColors)
    OnGetColors(this, idx, DrawnSelected, c.Hover, c.Fill, c.FillStyle, c.FrameColor, c.FrameWidth);
}

void TPWCustomMView::FillCell(TPWBitmap* Dest, const TPWCellPaint& c) {
  if (c.Fill == clNone || c.FillStyle == pwbsNone) return;
  // Every fill style is painted solid (the other styles are not used by this system).
  const TRGB colour = TColor2TRGB(ColorToRGB(c.Fill));
  if (fThumbnailsBorderCurved)
    FillRoundCell24(Dest, c.L, c.T, c.CW, c.CH, colour);
  else
    FillRect24(Dest, TRect{c.L, c.T, c.L + c.CW, c.T + c.CH}, colour);
}

void TPWCustomMView::DrawPictureAt(TPWBitmap* Dest, TPWBitmap* Picture, int X, int Y, bool Blend) {
  TPWRenderParams p;
  p.xDst = X;
  p.yDst = Y;
  p.dxDst = Picture->Width();
  p.dyDst = Picture->Height();
  p.dxSrc = Picture->Width();
  p.dySrc = Picture->Height();
  p.EnableAlpha = Blend;
  p.Filter = rfNone;
  RenderToTPWBitmap(Picture, Dest, p);
}

std::unique_ptr<TPWBitmap> TPWCustomMView::MakeDisplayPicture(int idx, int AW, int AH,
                                                              TRect& InternalRect) {
  TPWImageInfo* e = ImageInfo(idx);
  TPWBitmap shared;
  if (!ShareStoredImage(fPWMBitmap->ImageList(), e->image, shared)) return nullptr;
  TPWBitmap* source = &shared;
  const bool isImage = e->SourceType == pwstDefault || e->SourceType == pwstCustomImage;
  const int M = ShadowMarginFor(e->SourceType, AH);
  const int C = isImage ? std::min(fThumbnailClipping, 100) : 0;
  const int aw = AW - M, ah = AH - M;
  auto fit = [&](TPWBitmap* s) {
    const int w = s->Width(), h = s->Height();
    bool mayStretch;
    if (isImage)
      mayStretch = (fThumbnailOptionsEx & pwtxStretchSmallImages) != 0;
    else
      mayStretch = fIconSize == pwicStretchAll || (fIconSize == pwicStretchHD && w >= 33 && h >= 33);
    return ApplyEnlarging(FitPicture(w, h, aw, ah, C), w, h, aw, ah, mayStretch);
  };
  TFit f = fit(source);
  std::unique_ptr<TPWBitmap> own;
  if (OnImageOut) {
    // The handler works on a private copy: the stored pixels are never changed by it.
    own = std::make_unique<TPWBitmap>();
    own->SetLocation(pwMemory);
    own->AssignEx(source, false);
    const int w = own->Width(), h = own->Height();
    OnImageOut(this, idx, own.get());
    source = own.get();
    if (source->Width() != w || source->Height() != h) f = fit(source);
  }
  if (!SanePictureSize(f.W, f.H) || source->Width() <= 0 || source->Height() <= 0) return nullptr;
  TResampleFilter filter = fThumbnailDisplayFilter;
  TPWPixelFormat format = source->PixelFormat();
  if (format == pw1g && (f.W < source->Width() || f.H < source->Height())) {
    format = pw24RGB;
    filter = rfFastLinear;
  }
  auto target = std::make_unique<TPWBitmap>();
  target->SetLocation(pwMemory);
  if (!target->Allocate(f.W, f.H, format)) return nullptr;
  ResampleBitmapTo(source, target.get(), filter);
  ++fDisplayPicturesMade;
  if (target->Width() != f.CutW || target->Height() != f.CutH) {
    auto cut = CutCentre(target.get(), f.CutW, f.CutH);
    if (!cut) return nullptr;
    target = std::move(cut);
  }
  if (fThumbsRounded > 0) RoundCorners(target.get(), std::min(AW, AH) / fThumbsRounded);
  const int tw = target->Width(), th = target->Height();
  if (M < 1) {
    InternalRect = TRect{0, 0, tw, th};
  } else {
    const int d = M / 2;
    InternalRect = TRect{d, d, tw + d + 1, th + d + 1};
    PWSoftShadowCore(target.get(), ShadowArgs(fSoftShadow), this, nullptr);
  }
  return target;
}

std::unique_ptr<TPWBitmap> TPWCustomMView::MakeMissingPlaceholder(int idx, int PW, int PH, int AH) {
  if (fThumbnailOptionsEx & pwtxEnableInternalIcons) {
    const bool unknown = (fThumbnailOptionsEx & pwtxShowIconForUnknownFormat) != 0;
    return DrawBuiltInIcon(unknown ? biUnknown : biDefault, PW, PH, std::string());
  }
  (void)idx;
  return DrawQuestionMark(PW, PH, ThumbSizeInfo(itsCell, false).Y);
}

bool TPWCustomMView::DrawPictureFromPixels(TPWBitmap* Dest, TPWCellPaint& c, int idx) {
  TPWImageInfo* e = ImageInfo(idx);
  TRect internal{};
  std::unique_ptr<TPWBitmap> pic;
  try {
    pic = MakeDisplayPicture(idx, c.AW, c.AH, internal);
  } catch (const std::exception&) {
    pic.reset();  // drawn with a placeholder
  }
  const bool fromPixels = pic != nullptr;
  if (!pic) {
    const int M = ShadowMarginFor(e->SourceType, c.AH);
    const int w = std::max(1, c.AW - M), h = std::max(1, c.AH - M);
    const TFit f = FitPicture(fPWMBitmap->PixelsWidth(idx), fPWMBitmap->PixelsHeight(idx), w, h, 0);
    pic = MakeMissingPlaceholder(idx, f.W > 0 ? f.CutW : w, f.H > 0 ? f.CutH : h, c.AH);
    if (!pic) return false;
    internal = TRect{0, 0, pic->Width(), pic->Height()};
  }
  e->InternalRect = internal;
  const int PW = pic->Width(), PH = pic->Height();
  c.Place(PW, PH);
  DrawPictureAt(Dest, pic.get(), c.PicPos.X, c.PicPos.Y, fEnableAlphaChannel);
  c.PictureDrawn = true;
  if (fEnableImageCaching && fromPixels && fCacheList) {
    e->cacheImage = fCacheList->AddPWBitmap(pic.get());
    if (e->cacheImage) {
      fCacheList->SetImageIdentifier(e->cacheImage, std::to_string(idx) + "/" + e->Filename);
      if (fStoreType == pwtFastThumb && idx != fSelectedImage && CanObtainAgain(e))
        fPWMBitmap->DeletePixels(idx);
    }
  }
  return true;
}

bool TPWCustomMView::DrawPictureFromCache(TPWBitmap* Dest, TPWCellPaint& c, int idx) {
  TPWImageInfo* e = ImageInfo(idx);
  TPWBitmap shared;
  if (!ShareStoredImage(fCacheList.get(), e->cacheImage, shared)) return false;
  const int PW = shared.Width(), PH = shared.Height();
  c.Place(PW, PH);
  DrawPictureAt(Dest, &shared, c.PicPos.X, c.PicPos.Y, fEnableAlphaChannel);
  c.PictureDrawn = true;
  return true;
}

TPWBitmap* TPWCustomMView::FileTypeIcon(const std::string& Filename, int Size, int AH) {
  const std::string ext = UpperExtension(Filename);
  const std::string key = ext + "/" + std::to_string(Size) + "/" + std::to_string(AH);
  auto it = fIconCache.find(key);
  if (it != fIconCache.end()) return it->second.get();
  const int M = ShadowMarginFor(pwstFileIcon, AH);
  auto icon = DrawBuiltInIcon(biFileType, std::max(1, Size - M), std::max(1, Size - M), ext);
  if (!icon) return nullptr;
  if (M >= 1) {
    icon->SetLocation(pwMemory);
    PWSoftShadowCore(icon.get(), ShadowArgs(fSoftShadow), this, nullptr);
  }
  TPWBitmap* raw = icon.get();
  if (fEnableIconCache) fIconCache[key] = std::move(icon);
  else fUncachedIcon = std::move(icon);
  return raw;
}

void TPWCustomMView::DrawLoadingPlaceholder(TPWBitmap* Dest, TPWCellPaint& c, int idx) {
  if (!(fThumbnailOptionsEx & pwtxEnableInternalIcons)) return;
  const TPWImageInfo* e = ImageInfo(idx);
  std::unique_ptr<TPWBitmap> own;
  TPWBitmap* icon = nullptr;
  const int size = std::clamp(std::min(c.AW, c.AH), 1, kMaxIconSide);
  if ((fThumbnailOptionsEx & pwtxShowIconWhileLoading) && !e->Filename.empty()) {
    icon = FileTypeIcon(e->Filename, std::min(size, 96), c.AH);
  } else {
    own = DrawBuiltInIcon(biDefault, size, size, std::string());
    icon = own.get();
  }
  if (!icon) return;
  const int PW = icon->Width(), PH = icon->Height();
  c.Place(PW, PH);
  DrawPictureAt(Dest, icon, c.PicPos.X, c.PicPos.Y, true);
}

void TPWCustomMView::DrawFrame(TPWBitmap* Dest, const TPWCellPaint& c) {
  const int w = c.FrameWidth;
  if (w < 1 || c.FrameColor == clNone || OnBeforeImageDrawEx) return;
  TPWCanvas pc(Dest->Canvas(), true, true, Dest->VclBitmap());
  pc.Brush()->SetStyle(bsClear);
  pc.Pen()->SetColor(ColorToRGB(c.FrameColor));
  const int r = c.L + c.CW + c.K, b = c.T + c.CH;
  // A frame reaching past every side of Dest looks the same however much wider it is: an
  // absurd width costs no more than that.
  const int64_t reach = std::max<int64_t>(
      {int64_t(c.L), int64_t(c.T), int64_t(Dest->Width()) - r, int64_t(Dest->Height()) - b, 0});
  const int width = static_cast<int>(std::min<int64_t>(w, reach + 4));
  if (fThumbnailsBorderCurved) {
    pc.Pen()->SetWidth(static_cast<float>(width));
    const int o = width / 2;
    pc.RoundRect(c.L - o, c.T - o, r + o, b + o, 4, 4);
  } else {
    pc.Pen()->SetWidth(1);
    for (int k = 0; k < width; ++k) pc.Rectangle(c.L - k, c.T - k, r + k, b + k);
  }
  pc.Flush();
}

void TPWCustomMView::DrawCell(TPWBitmap* Dest, int idx, bool DrawnSelected) {
  std::scoped_lock lock(fThreadCS);
  TPWImageInfo* e = ImageInfo(idx);
  TPWCellPaint c;
  const TPoint cell = ThumbSizeInfo(itsCell, false);
  c.L = e->X - fViewX;
  c.T = e->Y - fViewY;
  c.CW = std::min(cell.X, kMaxCellSide);
  c.CH = std::min(cell.Y, kMaxCellSide);
  c.G = ResolvedGaps();
  c.B = TextBlockWidthInUse();
  c.Selected = IsSelected(idx);
  TCanvas* canvas = Dest->Canvas();
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, idx, c.L, c.T, canvas);
  if (OnBeforeImageDrawEx) {
    TRect r{c.L, c.T, c.L + c.CW, c.T + c.CH};
    OnBeforeImageDrawEx(this, idx, c.L, c.T, Dest->VclBitmap(), r);
    c.L = r.Left;
    c.T = r.Top;
    c.CW = r.Right - r.Left;
    c.CH = r.Bottom - r.Top;
  }
  // Absurd gaps or caption rows leave the smallest area rather than overflowing.
  c.AW = static_cast<int>(std::clamp<int64_t>(
      int64_t(c.CW) - c.B - int64_t(c.G.Left) - c.G.Right, 1, kMaxCellSide));
  c.AH = static_cast<int>(
      std::clamp<int64_t>(int64_t(c.CH) - c.G.Bottom - int64_t(c.G.Top), 1, kMaxCellSide));
  if (fShowText)
    for (TPWMTextPos pos : {pwmtpTop, pwmtpBottom, pwmtpInfo}) c.Text[pos] = CaptionText(idx, pos);
  CellColors(c, idx, DrawnSelected);
  FillCell(Dest, c);
  bool drawn = false;
  if (e->image && !e->cacheImage)
    drawn = DrawPictureFromPixels(Dest, c, idx);
  else if (e->cacheImage)
    drawn = DrawPictureFromCache(Dest, c, idx);
  if (!drawn) DrawLoadingPlaceholder(Dest, c, idx);
  if (fThumbnailsInternalBorder && c.PictureDrawn && (c.PicPos.X != 0 || c.PicPos.Y != 0) &&
      (e->SourceType == pwstDefault || e->SourceType == pwstCustomImage)) {
    TCanvas* cv = Dest->Canvas();
    cv->Pen()->SetStyle(psSolid);
    cv->Pen()->SetWidth(1);
    cv->Pen()->SetColor(ColorToRGB(fThumbnailsInternalBorderColor));
    cv->Brush()->SetStyle(bsClear);
    const TRect& ir = e->InternalRect;
    cv->Rectangle(ir.Left + c.PicPos.X, ir.Top + c.PicPos.Y, ir.Right + c.PicPos.X,
                  ir.Bottom + c.PicPos.Y);
    cv->Brush()->SetStyle(bsSolid);
  }
  if (fShowText) DrawCaptions(Dest, c, idx, c.Selected);
  if (OnImageDraw) OnImageDraw(this, idx, c.L, c.T, canvas);
  if (OnImageDraw2) OnImageDraw2(this, idx, c.L, c.T, c.PicRect, canvas);
  DrawFrame(Dest, c);
}

// ---------------------------------------------------------------------------------------------
// Captions
// ---------------------------------------------------------------------------------------------
std::string TPWCustomMView::CaptionText(int idx, TPWMTextPos Pos) const {
  const TPWImageInfo* e = ImageInfo(idx);
  std::string t = Pos == pwmtpTop ? e->TopText : Pos == pwmtpBottom ? e->BottomText : e->InfoText;
  if (t.empty()) {
    char buf[64];
    switch (fDefaultText[Pos]) {
      case pwdtNone: break;
      case pwdtFilename: t = BaseName(e->Filename); break;
      case pwdtFilenameNoExt: {
        t = BaseName(e->Filename);
        const size_t dot = t.find_last_of('.');
        if (dot != std::string::npos && dot > 0) t.erase(dot);
        break;
      }
      case pwdtFilePath: {
        const size_t p = e->Filename.find_last_of('/');
        t = p == std::string::npos ? std::string() : e->Filename.substr(0, p + 1);
        break;
      }
      case pwdtImageSize: {
        const int w = ImageOriginalWidth(idx), h = ImageOriginalHeight(idx);
        if (w > 0 && h > 0) {
          std::snprintf(buf, sizeof buf, "%d x %d", w, h);
          t = buf;
        }
        break;
      }
      case pwdtFileSize:
        if (e->FileSize > 0) {
          if (e->FileSize < 1024)
            std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(e->FileSize));
          else if (e->FileSize < 1024 * 1024)
            std::snprintf(buf, sizeof buf, "%.1f KB", e->FileSize / 1024.0);
          else
            std::snprintf(buf, sizeof buf, "%.1f MB", e->FileSize / (1024.0 * 1024.0));
          t = buf;
        }
        break;
      case pwdtCreateDate:
      case pwdtEditDate: {
        const double d = fDefaultText[Pos] == pwdtCreateDate ? e->CreateDate : e->EditDate;
        if (d > 0) {
          // Days since 1899-12-30 to a civil date (proleptic Gregorian).
          int64_t z = static_cast<int64_t>(std::floor(d)) - 25569 + 719468;  // to 1970 era
          const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
          const int64_t doe = z - era * 146097;
          const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
          const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
          const int64_t mp = (5 * doy + 2) / 153;
          const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
          const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
          const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
          std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
          t = buf;
        }
        break;
      }
    }
  }
  if (OnGetText) OnGetText(const_cast<TPWCustomMView*>(this), idx, Pos, t);
  return t;
}

void TPWCustomMView::DrawCaptions(TPWBitmap* Dest, const TPWCellPaint& c, int idx, bool Selected) {
  TCanvas* cv = Dest->Canvas();
  if (!cv) return;
  const TPWMTextPos order[3] = {pwmtpTop, pwmtpBottom, pwmtpInfo};
  for (TPWMTextPos pos : order) {
    std::string text = c.Text[pos];
    if (text.empty() && !OnGetTextEx) continue;
    TFont font = *CaptionFont(pos);
    font.SetHeight(PWRound(font.Height() * ScaleFactor()));
    if (Selected && fSelectedFontColor != clNone) font.SetColor(fSelectedFontColor);
    if (!Enabled()) font.SetColor(clGrayText);
    TBrushStyle style = fTextBackgroundStyle;
    TColor back = fTextBackgroundColor;
    TPWMTextTruncSide trunc = fTextTruncSide;
    if (OnGetTextEx) OnGetTextEx(this, idx, pos, text, &font, style, back, trunc);
    if (text.empty()) continue;
    cv->Font()->Assign(font);
    cv->Font()->SetColor(ColorToRGB(font.Color()));
    cv->Brush()->SetStyle(style);
    if (style != bsClear) cv->Brush()->SetColor(ColorToRGB(back));
    // Shortened until it fits, one more character dropped at each step.
    const int64_t limit = int64_t(c.CW) - 2 * int64_t(fTextMargin) - 2;
    if (cv->TextWidth(text) > limit) {
      // The longest shortening that fits: the width grows with the characters kept, so the
      // one-character-at-a-time search is done by halving (long captions cost no more).
      const size_t n = CodePoints(text);
      auto shortened = [&](size_t keep) {
        if (trunc == pwmtsLeft)
          return TrimSpaces(text.substr(0, ByteOfCodePoint(text, keep)), false, true) + "...";
        return "..." + TrimSpaces(text.substr(ByteOfCodePoint(text, n - keep)), true, false);
      };
      size_t lo = 0, hi = n - 1;  // shortened(lo) is the fallback, hi the most worth trying
      while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (cv->TextWidth(shortened(mid)) <= limit)
          lo = mid;
        else
          hi = mid - 1;
      }
      text = shortened(lo);
    }
    const TSize ext = cv->TextExtent(text);
    const int x = c.L + 1 + (c.CW - 2 - ext.cx) / 2;
    // An absurd margin puts the caption far outside, never round to the other side.
    int64_t y64;
    if (pos == pwmtpTop)
      y64 = int64_t(c.T) + fTextMargin;
    else if (pos == pwmtpBottom)
      y64 = int64_t(c.T) + c.CH - ext.cy - fTextMargin - 1;
    else
      y64 = int64_t(c.T) + c.G.Top + c.AH;
    const int y = static_cast<int>(std::clamp<int64_t>(y64, -kMaxCellSide, kMaxCellSide));
    if ((fThumbnailOptionsEx & pwtxDrawTextFullWidth) && style != bsClear)
      cv->FillRect(TRect{c.L + 1, y, c.L + c.CW - 1, y + ext.cy});
    cv->TextOut(x, y, text);
    const TRect r{x, y, x + ext.cx, y + ext.cy};
    (pos == pwmtpTop ? fTopTextRect : pos == pwmtpBottom ? fBottomTextRect : fInfoTextRect) = r;
  }
  cv->Brush()->SetStyle(bsSolid);
}
