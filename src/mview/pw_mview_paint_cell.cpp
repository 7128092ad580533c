// Drawing one cell of the thumbnail strip: its fill, its picture (fitted from the stored pixels,
// resampled, rounded, shadowed and kept in the display cache "ICACHE", or drawn in place from
// the cache), the placeholder of an entry without picture, its captions and its frame.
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
#include "mview/pw_mview_input_internal.h"
#include "mview/pw_mview_layout_internal.h"
#include "mview/pw_mview_paint_internal.h"
#include "mview/pw_mview_select_internal.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_graphics.h"
#include "platform/pw_math.h"
#include "proc/pw_pixwellproc.h"
#include "view/pw_render.h"

// Paints one cell in back-to-front order. DrawCell takes the lock, works out the cell rectangle
// with the handlers, gathers captions and colours in a TPWCellPaint that lives for that one call,
// then lays down fill, picture, inner border, captions and frame. An entry with stored pixels but
// no cached picture goes through fitting, resampling, cutting, rounding and shadowing; the result
// may be added to fCacheList, and later calls blend that copy unchanged. InternalRect is kept in
// the entry because the cached route does not work it out again. Fills write three bytes per
// pixel, so Dest has to be a 24-bit bitmap.
void PWMViewFillRect24(TPWBitmap* B, const TRect& R, TRGB C) {
  const TRect r = PWMViewIntersect(R, TRect{0, 0, B->Width(), B->Height()});
  if (PWMViewIsEmptyRect(r)) return;
  // One row of colour is built once and copied to each scan line; after the clipping, Left and the
  // span length lie inside the bitmap's width.
  std::vector<uint8_t> span(static_cast<size_t>(r.Right - r.Left) * 3);
  for (size_t i = 0; i < span.size(); i += 3) std::memcpy(&span[i], &C, 3);
  for (int y = r.Top; y < r.Bottom; ++y)
    if (uint8_t* row = B->GetScanline(y))
      std::memcpy(row + 3 * static_cast<size_t>(r.Left), span.data(), span.size());
}

namespace {

// Pictures (and placeholders) above this many pixels are not made: an absurd cell size gets
// an empty cell rather than an allocation of gigabytes.
constexpr int64_t kMaxPicturePixels = int64_t(1) << 24;
// Cell sides are clipped to this for drawing, keeping the arithmetic of far cells in range.
constexpr int kMaxCellSide = 1 << 24;
// Built-in icons are drawn at most this large.
constexpr int kMaxIconSide = 256;

// The product is taken in 64 bits, since 65536 x 65536 would wrap in an int. 4096 x 4096 is
// exactly the limit and still passes.
bool SanePictureSize(int W, int H) { return W > 0 && H > 0 && int64_t(W) * H <= kMaxPicturePixels; }

// How many pixels row y (0 = the outermost) of a rounded rectangle with E x E corner ellipses
// leaves out at each end: the pixels whose centres lie outside the corner ellipse.
int CornerInset(int E, int y) {
  // Distances are measured from pixel centres. For E = 4 the radius is 2: row 0 drops its first
  // pixel (1.5² + 1.5² = 4.5 > 4) and keeps the second (2.5), giving 1; row 1 gives 0.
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
  // Limited to half the height so that the top and bottom rows never overlap; a cell one pixel
  // high gets no rounded rows and is filled by the middle band alone.
  const int rows = std::min(kEllipse / 2, CH / 2);
  PWMViewFillRect24(B, TRect{L, T + rows, L + CW, T + CH - rows}, C);
  for (int i = 0; i < rows; ++i) {
    const int k = CornerInset(kEllipse, i);
    PWMViewFillRect24(B, TRect{L + k, T + i, L + CW - k, T + i + 1}, C);
    PWMViewFillRect24(B, TRect{L + k, T + CH - 1 - i, L + CW - k, T + CH - i}, C);
  }
}

// Wraps the stored image Handle of Store in B (pixels, palette, alpha rows). False when the
// block cannot be mapped.
bool ShareStoredImage(TPWVirtualImageList* Store, TPWVirtualImage* Handle, TPWBitmap& B) {
  // B borrows the store's memory, so it must not be used after the stored image is deleted or
  // moved. The callers keep it as a local for the length of one drawing step.
  if (!Store || !Handle) return false;
  const int w = Store->GetImageWidth(Handle), h = Store->GetImageHeight(Handle);
  const TPWPixelFormat f = Store->GetImagePixelFormat(Handle);
  TPWBitmapOrigin origin = pwboBOTTOMLEFT;
  uint8_t* bits = Store->GetImageBits(Handle, origin);
  if (!bits || w <= 0 || h <= 0) return false;
  // The store keeps the rows; B only reads them and never frees them.
  B.EncapsulateMemory(bits, w, h, f, origin);
  // Only 8-bit palette images need this: their pixels are indexes. All 256 entries are read, three
  // bytes each.
  if (f == pw8p) {
    if (const uint8_t* pal = Store->GetImagePalette(Handle)) {
      const auto* entries = reinterpret_cast<const TRGB*>(pal);
      for (int i = 0; i < 256; ++i) B.SetPalette(i, entries[i]);
    }
  }
  // Alpha rows are optional and carry their own origin, which may differ from that of the pixels.
  TPWBitmapOrigin alphaOrigin = pwboBOTTOMLEFT;
  if (uint8_t* alpha = Store->GetAlphaBits(Handle, alphaOrigin))
    B.EncapsulateAlphaMemory(alpha, alphaOrigin);
  return true;
}

// The middle CW x CH part of Source (both sizes at most Source's), with its alpha channel.
std::unique_ptr<TPWBitmap> CutCentre(TPWBitmap* Source, int CW, int CH) {
  auto cut = std::make_unique<TPWBitmap>();
  cut->SetLocation(pwMemory);
  // Integer halves put an odd leftover pixel on the right or bottom: cutting 100 out of 103 starts
  // at 1 and drops two pixels at the far side.
  if (!cut->AssignRect(Source, (Source->Width() - CW) / 2, (Source->Height() - CH) / 2, CW, CH))
    return nullptr;
  return cut;
}

// Makes the corners of B transparent with radius R (edge pixels by their coverage).
void RoundCorners(TPWBitmap* B, int R) {
  const int w = B->Width(), h = B->Height();
  // With R at most half of each side the four corner squares cannot overlap, so no alpha value is
  // scaled twice.
  R = std::min({R, w / 2, h / 2});
  if (R <= 0) return;
  TPWBitmap* a = B->AlphaChannel();
  // The channel must stop counting as fully opaque before values below 255 are written to it.
  a->SetFull(false);
  for (int y = 0; y < R; ++y)
    for (int x = 0; x < R; ++x) {
      const double dx = R - (x + 0.5), dy = R - (y + 0.5);
      // Coverage falls from 1 to 0 over one pixel across the arc. With R = 10, pixel (2, 3) lies
      // 9.92 from the centre and gets about 0.575, turning alpha 255 into 146; pixel (0, 0) lies
      // 13.4 away and gets 0.
      const double cover = std::clamp(R - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
      if (cover >= 1.0) continue;
      const int xs[2] = {x, w - 1 - x}, ys[2] = {y, h - 1 - y};
      for (int yy : ys) {
        uint8_t* row = a->GetScanline(yy);
        // Scaling the present value, instead of setting it, keeps pixels that were already
        // transparent as they are.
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

// Scales by the side that limits the picture, then lets clipping enlarge it up to the scale that
// fills the area. 400 x 160 in 100 x 100 gives 100 x 40 at C = 0; at C = 20 the factor is 1.25,
// giving 125 x 50, of which 100 x 50 is kept.
TFit FitPicture(int W, int H, int AW, int AH, int C) {
  TFit f;
  if (W <= 0 || H <= 0 || AW <= 0 || AH <= 0) return f;
  const double rW = static_cast<double>(AW) / W, rH = static_cast<double>(AH) / H;
  const bool widthLimits = static_cast<double>(W) / AW > static_cast<double>(H) / AH;
  double r = widthLimits ? rW : rH;
  if (C > 0) {
    // From 100 percent on, a large fixed factor replaces the division by zero; the min below then
    // settles on the scale that fills the area.
    const double factor = C >= 100 ? 1000.0 : 100.0 / (100 - C);
    r = std::min(r * factor, widthLimits ? rH : rW);
  }
  f.W = PWRound(W * r);
  f.H = PWRound(H * r);
  // A very thin picture can round to nothing: 10000 x 10 in 100 x 100 has a height of 0.1. The
  // empty fit tells the callers that there is no usable size.
  if (f.W <= 0 || f.H <= 0) return TFit{};
  f.CutW = std::min(f.W, AW);
  f.CutH = std::min(f.H, AH);
  return f;
}

// Applies the enlarging rule: a picture smaller than the area keeps its own size unless it may
// be stretched.
TFit ApplyEnlarging(TFit f, int W, int H, int AW, int AH, bool MayStretch) {
  // Compares the source size, not the fitted one, and drops any clipping as well: a 32 x 32
  // picture in a 100 x 100 area stays 32 x 32 and uncut.
  if (!MayStretch && W <= AW && H <= AH) return TFit{W, H, W, H};
  return f;
}

// Our own built-in icons, drawn by code: a framed landscape (the default icon), the same with a
// question mark (unknown or missing picture), and a page with the file's extension.
enum TBuiltInIcon : uint8_t { biDefault, biUnknown, biFileType };

// Everything is laid out in a centred square with the side of the shorter edge, so a wide or tall
// icon gets white space rather than distortion. Returns null when the size is refused or nothing
// can be allocated.
std::unique_ptr<TPWBitmap> DrawBuiltInIcon(TBuiltInIcon Kind, int W, int H,
                                           const std::string& Label) {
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
      // A negative height asks for the character height without the internal leading.
      c->Font()->SetHeight(-std::max(6, s / 6));
      c->Font()->SetColor(0x9C5A1E);
      const TSize e = pc.TextExtent(Label);
      pc.DrawText(Label, x0 + (s - e.cx) / 2, y0 + (s - e.cy) / 2 + s / 10);
    }
  } else {
    // A framed landscape: sky, a hill and a sun.
    const int l = x0 + m, t = y0 + m + s / 10, r = x0 + s - m, btm = y0 + s - m - s / 10;
    // In a 100 x 100 icon the frame runs from (10, 20) to (90, 80), and the hill's rounded shape
    // from (20, 50) to (130, 140), so it runs over the right and lower edges only.
    pc.Pen()->SetColor(0x808080);
    pc.Brush()->SetColor(0xF5E6D2);
    pc.Rectangle(l, t, r, btm);
    pc.Pen()->SetStyle(psClear);
    pc.Brush()->SetColor(0x5AAA64);
    pc.RoundRect(l + (r - l) / 8, t + (btm - t) / 2, r + (r - l) / 2, btm + (btm - t), r - l,
                 btm - t);
    pc.Brush()->SetColor(0x3CC8F0);
    const int sr = std::max(2, s / 12);
    pc.RoundRect(l + (r - l) / 4 - sr, t + (btm - t) / 3 - sr, l + (r - l) / 4 + sr,
                 t + (btm - t) / 3 + sr, 2 * sr, 2 * sr);
    // pc and c draw on the same bitmap. Pending work of pc must land first, or the hill could
    // appear over the areas cleared below.
    pc.Flush();
    // The hill may spill past the frame: clear what lies outside it.
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect{r, t, W, H});
    c->FillRect(TRect{0, btm, W, H});
    // The hill and the clearing have overwritten parts of the outline, so it is drawn again with
    // an empty brush that leaves the landscape alone.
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
  // The letter follows CellHeight, not H, so marks are equally large in placeholders of different
  // shapes. At a cell height of 120 it is 90 high, and a placeholder 50 high shows only its
  // middle.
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
  // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts once.
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

// Steps over a lead byte together with its continuation bytes, so a cut at the result never splits
// a character. An n beyond the end gives the size of the text.
size_t ByteOfCodePoint(const std::string& s, size_t n) {
  size_t i = 0;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i;
}

// Removes blanks only, not tabs. It keeps a blank from standing next to the dots of a shortened
// caption: "New York" cut after four characters becomes "New...".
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

// Drops a "::" suffix before looking for the dot, so "/a/book.pdf::3" gives "PDF". A name without
// a dot, or ending in one, gives an empty text.
std::string UpperExtension(const std::string& path) {
  std::string b = BaseName(path);
  const size_t colon = b.find("::");
  if (colon != std::string::npos) b.erase(colon);
  const size_t dot = b.find_last_of('.');
  if (dot == std::string::npos || dot + 1 >= b.size()) return std::string();
  // At most four bytes are kept, so that the label fits the page icon: "x.torrent" becomes "TORR".
  std::string e = b.substr(dot + 1, 4);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be.
  for (char& ch : e) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One cell being drawn
// ---------------------------------------------------------------------------------------------
struct TPWMViewPaint::TPWCellPaint {
  int L = 0, T = 0, CW = 0, CH = 0;  // the cell rectangle
  int K = 0;                         // check-box offset
  TRect G{};                         // resolved gaps
  int B = 0;                         // text block width
  int AW = 1, AH = 1;                // available picture area
  // Selected is the entry's real state and decides the caption colour; DrawnSelected is what the
  // caller asks to be shown and decides fill and frame.
  bool Selected = false, DrawnSelected = false, Hover = false;
  TColor Fill = clNone;
  TPWBackgroundStyle FillStyle = pwbsSolid;
  TColor FrameColor = clNone;
  int FrameWidth = 0;
  // Set by both picture routes but not by DrawLoadingPlaceholder; the inner border depends on it.
  bool PictureDrawn = false;
  TPoint PicPos{0, 0};
  TRect PicRect{};
  std::string Text[3];  // captions by TPWMTextPos, fetched before the drawing

  // A PW x PH picture centred in the picture area.
  void Place(int PW, int PH) {
    auto at = [](int64_t v) {
      return static_cast<int>(std::clamp<int64_t>(v, -kMaxCellSide, kMaxCellSide));
    };
    // The sum is made in 64 bits and clamped afterwards. With AW = 100, PW = 60, L = 10, K = 0 and
    // a left gap of 5 the picture starts at 20 + 15 = 35.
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
  // The bitmap grows to make room for the shadow, which is why the callers take the shadow margin
  // off the picture size beforehand.
  a.AdaptSize = true;
  a.ShadowColor = S.ShadowColor;
  a.Intensity = S.Intensity;
  return a;
}

}  // namespace
// ---------------------------------------------------------------------------------------------
// One cell
// ---------------------------------------------------------------------------------------------
void TPWMViewPaint::CellColors(TPWCellPaint& c, int idx, bool DrawnSelected) {
  const TPWImageInfo* e = q->ImageInfo(idx);
  const bool focused = q->Focused();
  const bool defocusedHiding = Selection().HidesOnDefocus() && !focused;
  c.DrawnSelected = DrawnSelected;
  c.Hover = fThumbnailsBackgroundHover != clNone && fHoverLastIdx == idx &&
            Layout().DisplayMode() == mdGrid && (!DrawnSelected || defocusedHiding);
  TColor fill = clNone;
  if (!fFillThumbnail) {
    fill = clNone;
  } else if (Layout().HasThumbnailOption(pwtxFillWithImgBackground)) {
    fill = e->Background;
  } else if (c.Hover) {
    fill = fThumbnailsBackgroundHover;
  } else {
    if (DrawnSelected)
      fill = q->Enabled() && (focused || !Selection().HidesOnDefocus())
                 ? fThumbnailsBackgroundSelected
                 : cl3DLight;
    else
      fill = fThumbnailsBackground;
    if (fill == clNone) fill = fThumbnailsBackground;
    if (fill == clNone) fill = q->Background();
  }
  c.Fill = fill;
  c.FillStyle = fThumbnailsBackgroundStyle;
  c.FrameWidth = DrawnSelected && Selection().BorderWidth() >= 0
                     ? Selection().BorderWidth()
                     : fThumbnailsBorderWidth;
  if (c.FrameWidth < 1 || Layout().DisplayMode() == mdSingle)
    c.FrameColor = clNone;
  else if (!q->Enabled() || defocusedHiding)
    c.FrameColor = clBtnShadow;
  else
    c.FrameColor = DrawnSelected ? Selection().BorderColor() : fThumbnailsBorderColor;
  if (q->OnGetColors)
    q->OnGetColors(q, idx, DrawnSelected, c.Hover, c.Fill, c.FillStyle, c.FrameColor, c.FrameWidth);
}

// With clNone or pwbsNone nothing is written, and whatever Dest already holds shows through.
void TPWMViewPaint::FillCell(TPWBitmap* Dest, const TPWCellPaint& c) {
  if (c.Fill == clNone || c.FillStyle == pwbsNone) return;
  // Every fill style is painted solid (the other styles are not used by q system).
  const TRGB colour = TColor2TRGB(ColorToRGB(c.Fill));
  if (fThumbnailsBorderCurved)
    FillRoundCell24(Dest, c.L, c.T, c.CW, c.CH, colour);
  else
    PWMViewFillRect24(Dest, TRect{c.L, c.T, c.L + c.CW, c.T + c.CH}, colour);
}

// Source and target sizes are equal, so pixels are carried over one to one without a filter; any
// scaling has to be done beforehand.
void TPWMViewPaint::DrawPictureAt(TPWBitmap* Dest, TPWBitmap* Picture, int X, int Y, bool Blend) {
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

std::unique_ptr<TPWBitmap> TPWMViewPaint::MakeDisplayPicture(int idx, int AW, int AH,
                                                             TRect& InternalRect) {
  TPWImageInfo* e = Entry(idx);
  TPWBitmap shared;
  if (!ShareStoredImage(q->PWMBitmap()->ImageList(), e->image, shared)) return nullptr;
  TPWBitmap* source = &shared;
  const bool isImage = e->SourceType == pwstDefault || e->SourceType == pwstCustomImage;
  const int M = Layout().ShadowMarginFor(e->SourceType, AH);
  const int C = isImage ? std::min(fThumbnailClipping, 100) : 0;
  const int aw = AW - M, ah = AH - M;
  auto fit = [&](TPWBitmap* s) {
    const int w = s->Width(), h = s->Height();
    bool mayStretch;
    if (isImage)
      mayStretch = Layout().HasThumbnailOption(pwtxStretchSmallImages);
    else
      mayStretch = fIconSize == TPWCustomMView::pwicStretchAll ||
                   (fIconSize == TPWCustomMView::pwicStretchHD && w >= 33 && h >= 33);
    return ApplyEnlarging(FitPicture(w, h, aw, ah, C), w, h, aw, ah, mayStretch);
  };
  TFit f = fit(source);
  std::unique_ptr<TPWBitmap> own;
  if (q->OnImageOut) {
    // The handler works on a private copy: the stored pixels are never changed by it.
    own = std::make_unique<TPWBitmap>();
    own->SetLocation(pwMemory);
    own->AssignEx(source, false);
    const int w = own->Width(), h = own->Height();
    q->OnImageOut(q, idx, own.get());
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
    PWSoftShadowCore(target.get(), ShadowArgs(Layout().SoftShadow()), q, nullptr);
  }
  return target;
}

std::unique_ptr<TPWBitmap> TPWMViewPaint::MakeMissingPlaceholder(int idx, int PW, int PH, int AH) {
  if (Layout().HasThumbnailOption(pwtxEnableInternalIcons)) {
    const bool unknown = Layout().HasThumbnailOption(pwtxShowIconForUnknownFormat);
    return DrawBuiltInIcon(unknown ? biUnknown : biDefault, PW, PH, std::string());
  }
  (void)idx;
  return DrawQuestionMark(PW, PH, q->ThumbSizeInfo(itsCell, false).Y);
}

bool TPWMViewPaint::DrawPictureFromPixels(TPWBitmap* Dest, TPWCellPaint& c, int idx) {
  TPWImageInfo* e = Entry(idx);
  TRect internal{};
  std::unique_ptr<TPWBitmap> pic;
  try {
    pic = MakeDisplayPicture(idx, c.AW, c.AH, internal);
  } catch (const std::exception&) {
    PWCaughtReason("TPixwellMView");
    pic.reset();  // drawn with a placeholder
  }
  const bool fromPixels = pic != nullptr;
  if (!pic) {
    const int M = Layout().ShadowMarginFor(e->SourceType, c.AH);
    const int w = std::max(1, c.AW - M), h = std::max(1, c.AH - M);
    const TFit f =
        FitPicture(q->PWMBitmap()->PixelsWidth(idx), q->PWMBitmap()->PixelsHeight(idx), w, h, 0);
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
      CachedPictureMade(e);
      fCacheList->SetImageIdentifier(e->cacheImage, std::to_string(idx) + "/" + e->Filename);
      if (q->StoreType() == pwtFastThumb && idx != Selection().Selected() && CanObtainAgain(e))
        q->PWMBitmap()->DeletePixels(idx);
    }
  }
  return true;
}

bool TPWMViewPaint::DrawPictureFromCache(TPWBitmap* Dest, TPWCellPaint& c, int idx) {
  TPWImageInfo* e = Entry(idx);
  TPWBitmap shared;
  if (!ShareStoredImage(fCacheList.get(), e->cacheImage, shared)) return false;
  const int PW = shared.Width(), PH = shared.Height();
  c.Place(PW, PH);
  DrawPictureAt(Dest, &shared, c.PicPos.X, c.PicPos.Y, fEnableAlphaChannel);
  c.PictureDrawn = true;
  return true;
}

TPWBitmap* TPWMViewPaint::FileTypeIcon(const std::string& Filename, int Size, int AH) {
  const std::string ext = UpperExtension(Filename);
  const std::string key = ext + "/" + std::to_string(Size) + "/" + std::to_string(AH);
  auto it = fIconCache.find(key);
  if (it != fIconCache.end()) return it->second.get();
  const int M = Layout().ShadowMarginFor(pwstFileIcon, AH);
  auto icon = DrawBuiltInIcon(biFileType, std::max(1, Size - M), std::max(1, Size - M), ext);
  if (!icon) return nullptr;
  if (M >= 1) {
    icon->SetLocation(pwMemory);
    PWSoftShadowCore(icon.get(), ShadowArgs(Layout().SoftShadow()), q, nullptr);
  }
  TPWBitmap* raw = icon.get();
  if (fEnableIconCache)
    fIconCache[key] = std::move(icon);
  else
    fUncachedIcon = std::move(icon);
  return raw;
}

void TPWMViewPaint::DrawLoadingPlaceholder(TPWBitmap* Dest, TPWCellPaint& c, int idx) {
  if (!Layout().HasThumbnailOption(pwtxEnableInternalIcons)) return;
  const TPWImageInfo* e = q->ImageInfo(idx);
  std::unique_ptr<TPWBitmap> own;
  TPWBitmap* icon = nullptr;
  const int size = std::clamp(std::min(c.AW, c.AH), 1, kMaxIconSide);
  if (Layout().HasThumbnailOption(pwtxShowIconWhileLoading) && !e->Filename.empty()) {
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

void TPWMViewPaint::DrawFrame(TPWBitmap* Dest, const TPWCellPaint& c) {
  const int w = c.FrameWidth;
  // A handler for OnBeforeImageDrawEx switches the built-in frame off altogether.
  if (w < 1 || c.FrameColor == clNone || q->OnBeforeImageDrawEx) return;
  TPWCanvas pc(Dest->Canvas(), true, true, Dest->VclBitmap());
  pc.Brush()->SetStyle(bsClear);
  pc.Pen()->SetColor(ColorToRGB(c.FrameColor));
  const int r = c.L + c.CW + c.K, b = c.T + c.CH;
  // A frame reaching past every side of Dest looks the same however much wider it is: an
  // absurd width costs no more than that.
  const int64_t reach = std::max<int64_t>(
      {int64_t(c.L), int64_t(c.T), int64_t(Dest->Width()) - r, int64_t(Dest->Height()) - b, 0});
  // For a 120 x 100 cell at (100, 50) in a 500 x 400 bitmap the farthest side is 500 - 220 = 280
  // away, so the width is capped at 284.
  const int width = static_cast<int>(std::min<int64_t>(w, reach + 4));
  if (fThumbnailsBorderCurved) {
    pc.Pen()->SetWidth(static_cast<float>(width));
    // The pen is centred on its path, so the path moves out by half the width to keep the stroke
    // outside the cell.
    const int o = width / 2;
    pc.RoundRect(c.L - o, c.T - o, r + o, b + o, 4, 4);
  } else {
    pc.Pen()->SetWidth(1);
    // One-pixel outlines grow outwards: width 3 draws at L, L - 1 and L - 2, into the space
    // between cells.
    for (int k = 0; k < width; ++k) pc.Rectangle(c.L - k, c.T - k, r + k, b + k);
  }
  pc.Flush();
}

void TPWMViewPaint::DrawCell(TPWBitmap* Dest, int idx, bool DrawnSelected) {
  std::scoped_lock lock(fThreadCS);
  TPWImageInfo* e = Entry(idx);
  TPWCellPaint c;
  const TPoint cell = q->ThumbSizeInfo(itsCell, false);
  c.L = e->X - Layout().ViewPos().X;
  c.T = e->Y - Layout().ViewPos().Y;
  c.CW = std::min(cell.X, kMaxCellSide);
  c.CH = std::min(cell.Y, kMaxCellSide);
  c.G = q->ResolvedGaps();
  c.B = q->TextBlockWidthInUse();
  c.Selected = q->IsSelected(idx);
  TCanvas* canvas = Dest->Canvas();
  if (q->OnBeforeImageDraw) q->OnBeforeImageDraw(q, idx, c.L, c.T, canvas);
  if (q->OnBeforeImageDrawEx) {
    TRect r{c.L, c.T, c.L + c.CW, c.T + c.CH};
    q->OnBeforeImageDrawEx(q, idx, c.L, c.T, Dest->VclBitmap(), r);
    c.L = r.Left;
    c.T = r.Top;
    c.CW = r.Right - r.Left;
    c.CH = r.Bottom - r.Top;
  }
  // Absurd gaps or caption rows leave the smallest area rather than overflowing.
  c.AW = static_cast<int>(
      std::clamp<int64_t>(int64_t(c.CW) - c.B - int64_t(c.G.Left) - c.G.Right, 1, kMaxCellSide));
  c.AH = static_cast<int>(
      std::clamp<int64_t>(int64_t(c.CH) - c.G.Bottom - int64_t(c.G.Top), 1, kMaxCellSide));
  if (Layout().ShowText())
    for (TPWMTextPos pos : {pwmtpTop, pwmtpBottom, pwmtpInfo}) c.Text[pos] = CaptionText(idx, pos);
  CellColors(c, idx, DrawnSelected);
  FillCell(Dest, c);
  bool drawn = false;
  if (e->cacheImage && !(drawn = DrawPictureFromCache(Dest, c, idx))) {
    // The display cache shares the temporary folder with the stored pixels: when its entry
    // could not be written back or read (the folder filled up), the picture is made again from
    // the stored pixels instead of showing a placeholder for a thumbnail that is there.
    ReleaseCachedPicture(e);
  }
  if (!drawn && e->image) drawn = DrawPictureFromPixels(Dest, c, idx);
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
  if (Layout().ShowText()) DrawCaptions(Dest, c, idx, c.Selected);
  if (q->OnImageDraw) q->OnImageDraw(q, idx, c.L, c.T, canvas);
  if (q->OnImageDraw2) q->OnImageDraw2(q, idx, c.L, c.T, c.PicRect, canvas);
  DrawFrame(Dest, c);
}

// ---------------------------------------------------------------------------------------------
// Captions
// ---------------------------------------------------------------------------------------------
std::string TPWMViewPaint::CaptionText(int idx, TPWMTextPos Pos) const {
  const TPWImageInfo* e = q->ImageInfo(idx);
  std::string t = e->Caption(Pos);
  if (t.empty()) {
    char buf[64];
    switch (Layout().DefaultText(Pos)) {
      case pwdtNone:
        break;
      case pwdtFilename:
        t = BaseName(e->Filename);
        break;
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
        const int w = q->ImageOriginalWidth(idx), h = q->ImageOriginalHeight(idx);
        if (w > 0 && h > 0) {
          std::snprintf(buf, sizeof buf, "%d x %d", w, h);
          t = buf;
        }
        break;
      }
      case pwdtFileSize:
        if (e->FileSize() > 0) {
          if (e->FileSize() < 1024)
            std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(e->FileSize()));
          else if (e->FileSize() < 1024 * 1024)
            std::snprintf(buf, sizeof buf, "%.1f KB", e->FileSize() / 1024.0);
          else
            std::snprintf(buf, sizeof buf, "%.1f MB", e->FileSize() / (1024.0 * 1024.0));
          t = buf;
        }
        break;
      case pwdtCreateDate:
      case pwdtEditDate: {
        const double d =
            Layout().DefaultText(Pos) == pwdtCreateDate ? e->CreateDate() : e->EditDate();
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
  if (q->OnGetText) q->OnGetText(const_cast<TPWCustomMView*>(q), idx, Pos, t);
  return t;
}

void TPWMViewPaint::DrawCaptions(TPWBitmap* Dest, const TPWCellPaint& c, int idx, bool Selected) {
  TCanvas* cv = Dest->Canvas();
  if (!cv) return;
  const TPWMTextPos order[3] = {pwmtpTop, pwmtpBottom, pwmtpInfo};
  for (TPWMTextPos pos : order) {
    std::string text = c.Text[pos];
    if (text.empty() && !q->OnGetTextEx) continue;
    TFont font = *q->CaptionFont(pos);
    font.SetHeight(PWRound(font.Height() * q->ScaleFactor()));
    if (Selected && fSelectedFontColor != clNone) font.SetColor(fSelectedFontColor);
    if (!q->Enabled()) font.SetColor(clGrayText);
    TBrushStyle style = fTextBackgroundStyle;
    TColor back = fTextBackgroundColor;
    TPWMTextTruncSide trunc = fTextTruncSide;
    if (q->OnGetTextEx) q->OnGetTextEx(q, idx, pos, text, &font, style, back, trunc);
    if (text.empty()) continue;
    cv->Font()->Assign(font);
    cv->Font()->SetColor(ColorToRGB(font.Color()));
    cv->Brush()->SetStyle(style);
    if (style != bsClear) cv->Brush()->SetColor(ColorToRGB(back));
    // Shortened until it fits, one more character dropped at each step.
    const int64_t limit = int64_t(c.CW) - 2 * int64_t(Layout().TextMargin()) - 2;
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
      y64 = int64_t(c.T) + Layout().TextMargin();
    else if (pos == pwmtpBottom)
      y64 = int64_t(c.T) + c.CH - ext.cy - Layout().TextMargin() - 1;
    else
      y64 = int64_t(c.T) + c.G.Top + c.AH;
    const int y = static_cast<int>(std::clamp<int64_t>(y64, -kMaxCellSide, kMaxCellSide));
    if (Layout().HasThumbnailOption(pwtxDrawTextFullWidth) && style != bsClear)
      cv->FillRect(TRect{c.L + 1, y, c.L + c.CW - 1, y + ext.cy});
    cv->TextOut(x, y, text);
    const TRect r{x, y, x + ext.cx, y + ext.cy};
    (pos == pwmtpTop ? fTopTextRect : pos == pwmtpBottom ? fBottomTextRect : fInfoTextRect) = r;
  }
  cv->Brush()->SetStyle(bsSolid);
}
