// Painting of TPixwellView: the back buffer, the background, the source rectangle, the
// coordinate tables and the hand-off to the renderer.
#include <algorithm>
#include <cmath>

#include "platform/pw_debuglog.h"
#include "platform/pw_graphics.h"
#include "platform/pw_math.h"
#include "view/pw_pixwellview.h"

namespace {

// Draws the zoomed and scrolled image into a 24-bit back buffer and copies the requested part of
// it to the canvas. Paint picks the area, PaintRect keeps the buffer at client size and redraws it
// when fUpdateBackBuffer is set, and PaintToEx fills the background and hands the visible layers
// to the renderer. RefreshRenderGeometry first computes the source and rendered sizes and then the
// coordinate tables, in that order because the tables are sized from fRW and fRH. XScr2Bmp and
// YScr2Bmp read the same tables, so a client position maps to the image pixel painted there.
TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

bool IsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// Tables beyond this many entries are not built (an absurd zoom); rendering then maps linearly.
constexpr int64_t kMaxTableEntries = int64_t(1) << 26;

// One direction of the coordinate tables over the whole zoomed image plus one rendered width:
// client-to-image gives each client pixel the image pixel it shows, image-to-client each image
// pixel its first client pixel.
bool BuildAxis(double Zoom, int Zoomed, int Rendered, int Size, std::vector<int>& Scr2Bmp,
               std::vector<int>& Bmp2Scr) {
  Scr2Bmp.clear();
  Bmp2Scr.clear();
  const double f = 100.0 / Zoom;
  const int64_t n = int64_t(Zoomed) + Rendered + 1;
  if (Zoom > 100) {
    const int64_t nb = static_cast<int64_t>(n * f) + 1;
    if (n + 1 > kMaxTableEntries || nb > kMaxTableEntries) return false;
    Scr2Bmp.resize(n + 1);
    Bmp2Scr.resize(nb + 1);
    // Runs downwards so that the smallest i is the last one written for an image pixel. At zoom
    // 200, i = 5 and i = 4 both give b = 2, and Bmp2Scr[2] ends as 4, its first client pixel.
    for (int64_t i = n; i >= 0; --i) {
      const int b = static_cast<int>(i * f);
      Bmp2Scr[b] = static_cast<int>(i);
      // The table reaches one rendered width past the image, so positions beyond its end repeat
      // the last image pixel.
      Scr2Bmp[i] = std::clamp(b, 0, Size - 1);
    }
  } else {
    const int64_t u0 = static_cast<int64_t>(n * f) + 1;
    const int64_t ns = static_cast<int64_t>(u0 * Zoom / 100.0) + 1;
    if (u0 + 1 > kMaxTableEntries || ns > kMaxTableEntries) return false;
    Bmp2Scr.resize(u0 + 1);
    Scr2Bmp.resize(ns + 1);
    // When shrinking, several image pixels share a client pixel, and the downward run leaves the
    // first of them. At zoom 50, u = 3 and u = 2 both give s = 1, and Scr2Bmp[1] ends as 2.
    for (int64_t u = u0; u >= 0; --u) {
      // Multiplied before dividing: u * (Zoom / 100) lands below whole columns (90 * 0.7).
      const int s = static_cast<int>(u * Zoom / 100.0);
      Bmp2Scr[u] = s;
      Scr2Bmp[s] = static_cast<int>(std::clamp<int64_t>(u, 0, Size - 1));
    }
  }
  return true;
}

// The first client pixel of the image pixel under zoomed position X0 (the tables' snapping).
int SnapToPixelStart(int X0, double Zoom, int Size) {
  if (Zoom <= 100 || Size <= 0) return X0;
  const double f = 100.0 / Zoom;
  // A position past the image counts as its last pixel. At zoom 400, X0 = 7 gives b = 1, and the
  // loop walks back to 4, where image pixel 1 begins.
  const int b = std::min(PWTrunc(X0 * f), Size - 1);
  int i = X0;
  while (i > 0 && PWTrunc((i - 1) * f) >= b) --i;
  return i;
}

// Source start and size, rendered size, for one direction.
void SourceAxis(int View, double Zoom, int Size, int Zoomed, int Extent, int& X0, int& Sc,
                int& ScW, int& R) {
  X0 = SnapToPixelStart(std::max(0, View), Zoom, Size);
  Sc = 0;
  ScW = 0;
  // An empty zoomed image would divide by zero; the source start and size then stay 0.
  if (Zoomed != 0) {
    Sc = PWRound(static_cast<double>(X0) * Size / Zoomed);
    ScW = PWRound(static_cast<double>(Size) / Zoomed * Extent);
    // Start and size are rounded separately, so their sum can pass the end of the image.
    if (Sc + ScW > Size) --ScW;
  }
  if (Zoom > 100) {
    R = PWTrunc(ScW * Zoom / 100.0);
    // Enlarged pixels are rendered whole, so one more source pixel is taken if the extent is not
    // filled. With zoom 400, extent 29, size 100 and X0 = 4: Sc = 1, ScW = 7 and R = 28, which
    // becomes ScW = 8 and R = 32.
    if (R < Extent && Sc + ScW + 1 <= Size) {
      ++ScW;
      R = PWTrunc(ScW * Zoom / 100.0);
    }
  } else {
    R = std::max(0, Extent);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry of a render
// ---------------------------------------------------------------------------------------------

void TPixwellView::ComputeSourceRect() {
  SourceAxis(fViewX, fZoomX, LayersWidth(), fZZWW, fExtX, fX0, fScX, fScW, fRW);
  SourceAxis(fViewY, fZoomY, LayersHeight(), fZZHH, fExtY, fY0, fScY, fScH, fRH);
}

void TPixwellView::BuildCoordinateTables() {
  const int w = LayersWidth(), h = LayersHeight();
  // The scroll position is not part of this key: the tables span the whole zoomed image, and
  // scrolling only moves the index at which reading starts.
  const bool same = fZoomX == fLutLastZoomX && fZoomY == fLutLastZoomY && fRW == fLutLastRW &&
                    fRH == fLutLastRH && w == fLutLastMaxLayerWidth && h == fLutLastMaxLayerHeight;
  if (!same) {
    fGXScr2Bmp.clear();
    fGYScr2Bmp.clear();
    fGXBmp2Scr.clear();
    fGYBmp2Scr.clear();
    if (fRW > 0 && fRH > 0 && w > 0 && h > 0) {
      // If one direction is too large, both are dropped, so the renderer does not get a table for
      // one axis alone.
      if (!BuildAxis(fZoomX, fZZWW, fRW, w, fGXScr2Bmp, fGXBmp2Scr) ||
          !BuildAxis(fZoomY, fZZHH, fRH, h, fGYScr2Bmp, fGYBmp2Scr)) {
        fGXScr2Bmp.clear();
        fGYScr2Bmp.clear();
        fGXBmp2Scr.clear();
        fGYBmp2Scr.clear();
      }
    }
    // The key is stored even when no tables were built, so an oversized zoom is not tried again on
    // each paint.
    fLutLastZoomX = fZoomX;
    fLutLastZoomY = fZoomY;
    fLutLastRW = fRW;
    fLutLastRH = fRH;
    fLutLastMaxLayerWidth = w;
    fLutLastMaxLayerHeight = h;
    ++fLutBuilds;
  }
  // Computed on each call, outside the rebuild, because fX0 and fScX change with scrolling while
  // the tables stay. It is the distance from the rounded source start to the pixel the table gives
  // at fX0.
  fXBmp2ScrOffset = fX0 < static_cast<int>(fGXScr2Bmp.size()) ? std::max(0, fGXScr2Bmp[fX0] - fScX) : 0;
  fYBmp2ScrOffset = fY0 < static_cast<int>(fGYScr2Bmp.size()) ? std::max(0, fGYScr2Bmp[fY0] - fScY) : 0;
}

void TPixwellView::RefreshRenderGeometry() {
  if (fBitmap && fPWBitmapValid) fPWBitmap->EncapsulateTBitmap(fBitmap, false);
  ComputeSourceRect();
  BuildCoordinateTables();
}

void TPixwellView::GetRenderRectangles(int& xDst, int& yDst, int& dxDst, int& dyDst, int& xSrc,
                                       int& ySrc, int& dxSrc, int& dySrc) {
  // Refreshing here gives the caller the rectangles of the present zoom and scroll without a
  // paint, and also updates the tables behind XScr2Bmp and YScr2Bmp.
  RefreshRenderGeometry();
  xDst = fOffX;
  yDst = fOffY;
  dxDst = fRW;
  dyDst = fRH;
  xSrc = fScX;
  ySrc = fScY;
  dxSrc = fScW;
  dySrc = fScH;
}

int TPixwellView::XScr2Bmp(int x) const {
  // With fX0 = 10, fOffX = 5 and zoom 200, x = 8 gives index 13 and image pixel 6. The result is
  // -1 left of the image or beyond the table; just right of the image the clamped last pixel is
  // returned.
  const int i = fX0 + x - fOffX;
  if (x < fOffX || i < 0 || i >= static_cast<int>(fGXScr2Bmp.size())) return -1;
  return fGXScr2Bmp[i];
}

int TPixwellView::YScr2Bmp(int y) const {
  const int i = fY0 + y - fOffY;
  if (y < fOffY || i < 0 || i >= static_cast<int>(fGYScr2Bmp.size())) return -1;
  return fGYScr2Bmp[i];
}

// ---------------------------------------------------------------------------------------------
// Background
// ---------------------------------------------------------------------------------------------

void TPixwellView::DrawBackground(TPWBitmap* ABitmap, const TRect& R, TColor Color) {
  // The rows below are written directly, so the rectangle must lie inside the bitmap; the handler
  // gets this clipped rectangle too.
  const TRect r = Intersect(R, Rect(0, 0, ABitmap->Width(), ABitmap->Height()));
  if (IsEmptyRect(r)) return;
  if (OnDrawBackground) {
    bool handled = false;
    OnDrawBackground(this, ABitmap->Canvas(), handled, r);
    if (handled) return;
  }
  // Every background style this system uses is solid; the others fall back to it.
  const TRGB c = TColor2TRGB(ColorToRGB(Color));
  const int n = r.Width();
  for (int y = r.Top; y < r.Bottom; ++y) {
    // Three bytes per pixel, blue first. The format is not checked here, so the caller must pass a
    // pw24RGB bitmap, as PaintToEx does.
    uint8_t* d = ABitmap->GetScanline(y) + 3 * static_cast<size_t>(r.Left);
    for (int x = 0; x < n; ++x) {
      d[3 * x] = c.b;
      d[3 * x + 1] = c.g;
      d[3 * x + 2] = c.r;
    }
  }
}

void TPixwellView::DrawBackgroundToCanvas(TCanvas* ACanvas, int iWidth, int iHeight) {
  if (!ACanvas) return;
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(ColorToRGB(fBackgroundOuter != clNone ? fBackgroundOuter : fBackground));
  ACanvas->FillRect(Rect(0, 0, iWidth, iHeight));
}

bool TPixwellView::LayerHasAlphaToShow() const {
  if (fPWBitmap->PixelFormat() == pw32RGB && fPWBitmap->AlphaLocation() == iaRGBA) return true;
  TPWBitmap* a = fPWBitmap->AlphaChannelOpt();
  return a && !a->Full();
}

bool TPixwellView::ShowsPlaceholder() const {
  // The 1 x 1 bitmap a new or blanked view holds stands for "no image": nothing to draw until an
  // image arrives (a change of the image, or a bitmap of another size).
  return !fImageHasContent && fLayers.size() == 1 && fPWBitmap->Width() == 1 && fPWBitmap->Height() == 1;
}

bool TPixwellView::ImageCoversBuffer(TPWBitmap* ABitmap) const {
  // Tells whether filling the background would be wasted work. It needs at least one layer and
  // looks at the first one only; an offset of 5, a rendered width below the buffer's or an opacity
  // under 1 makes the fill necessary.
  const TPWImageLayer& l = fLayers.front();
  return l.PosX == 0 && l.PosY == 0 && fOffX <= 0 && fOffY <= 0 && fRW >= ABitmap->Width() &&
         fRH >= ABitmap->Height() && l.Transparency == 255 && l.Opacity >= 1.0 &&
         !(fEnableAlphaChannel && LayerHasAlphaToShow());
}

// ---------------------------------------------------------------------------------------------
// PaintToEx, PaintRect, Paint
// ---------------------------------------------------------------------------------------------

void TPixwellView::PaintToEx(TPWBitmap* ABitmap, const TRect* UpdRect, bool drawBackground,
                             bool drawGadgets) {
  if (!ABitmap || !fPWBitmapValid) return;
  if (ABitmap->PixelFormat() != pw24RGB) throw EPWException("Dest bitmap must be pw24RGB");
  RefreshRenderGeometry();
  // The geometry is refreshed before this exit, so the coordinate mapping is current even when
  // nothing is drawn.
  if (IsDesignBlank() || fLayers.empty()) return;
  TPWBitmap* alpha = fPWBitmap->AlphaChannelOpt();
  if (alpha && (alpha->Width() != fPWBitmap->Width() || alpha->Height() != fPWBitmap->Height())) return;
  const TRect whole = Rect(0, 0, ABitmap->Width(), ABitmap->Height());
  const TRect rc = UpdRect ? Intersect(*UpdRect, whole) : whole;
  bool drawn = false;
  for (const TPWImageLayer& layer : fLayers) {
    if (!layer.Visible || !layer.Bitmap) continue;
    // Leaving the loop with drawn still false makes the fallback after it paint the plain
    // background.
    if (ShowsPlaceholder()) break;
    // Filled once, ahead of the first visible layer; a later fill would wipe out the layers
    // already drawn.
    if (!drawn && drawBackground && !ImageCoversBuffer(ABitmap))
      DrawBackground(ABitmap, rc, fBackgroundOuter != clNone ? fBackgroundOuter : fBackground);
    // Transparent parts of the image show the inner colour, while the margin around it keeps the
    // outer one.
    if (fBackgroundOuter != clNone && fEnableAlphaChannel && LayerHasAlphaToShow())
      DrawBackground(ABitmap, Intersect(rc, Rect(fOffX, fOffY, fOffX + fRW, fOffY + fRH)), fBackground);
    TResampleFilter filter = fActiveZoomFilter;
    // The view's filter is dropped while fViewStable is 1 or more, and at 100 percent, where
    // nothing is scaled. A filter set on the layer itself overrides both cases.
    if (fViewStable >= 1 || (fZoomX == 100 && fZoomY == 100)) filter = rfNone;
    if (layer.ResampleFilter != rfNone) filter = layer.ResampleFilter;
    TPWRenderParams p;
    p.xDst = fOffX;
    p.yDst = fOffY;
    p.dxDst = fRW;
    p.dyDst = fRH;
    p.xSrc = fScX;
    p.ySrc = fScY;
    p.dxSrc = fScW;
    p.dySrc = fScH;
    // The tables are passed from the scroll position on, so entry 0 belongs to the first rendered
    // pixel and the counts shrink by the same amount. They are set for both axes or for neither.
    if (fX0 < static_cast<int>(fGXScr2Bmp.size()) && fY0 < static_cast<int>(fGYScr2Bmp.size())) {
      p.XLUT = fGXScr2Bmp.data() + fX0;
      p.XLUTCount = static_cast<int>(fGXScr2Bmp.size()) - fX0;
      p.YLUT = fGYScr2Bmp.data() + fY0;
      p.YLUTCount = static_cast<int>(fGYScr2Bmp.size()) - fY0;
    }
    p.UpdRect = rc;
    p.EnableAlpha = fEnableAlphaChannel;
    p.Transparency = layer.Transparency;
    p.Opacity = layer.Opacity;
    p.Filter = filter;
    if (!IsEmptyRect(rc)) RenderToTPWBitmap(layer.Bitmap, ABitmap, p);
    drawn = true;
  }
  if (!drawn && drawBackground)
    DrawBackground(ABitmap, rc, fBackgroundOuter != clNone ? fBackgroundOuter : fBackground);
  (void)drawGadgets;  // layer boxes and grips: no selectable layers here
}

void TPixwellView::PaintRect(const TRect& rc) {
  const bool offScreen = (fDisplayOptions & pwdoPaintWhenOffScreen) != 0;
  if (!HasParentWindow() && !offScreen) return;
  const int cw = ClientWidth(), ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  TRect renderRect = rc;
  if (fBackBuffer->Width() != cw || fBackBuffer->Height() != ch ||
      fBackBuffer->PixelFormat() != pw24RGB) {
    fBackBuffer->Allocate(cw, ch, pw24RGB, -1, 255);
    fUpdateBackBuffer = true;
    renderRect = Rect(0, 0, cw, ch);  // a new buffer has nothing to keep
  }
  // With the flag clear, the paint is just a copy from the buffer as it stands.
  if (fUpdateBackBuffer) {
    PaintToEx(fBackBuffer.get(), &renderRect, true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    fUpdateBackBuffer = false;
  }
  // Equal sizes: the platform's halftone stretch and the block copy give the same pixels here.
  const TRect r = Intersect(rc, Rect(0, 0, cw, ch));
  if (IsEmptyRect(r) || !Canvas()->Active()) return;
  Canvas()->Draw(r.Left, r.Top, fBackBuffer->VclBitmap(), r);
}

void TPixwellView::Paint() {
  const bool offScreen = (fDisplayOptions & pwdoPaintWhenOffScreen) != 0;
  if ((!HandleAllocated() || !HasParentWindow() || ClientWidth() <= 0 || ClientHeight() <= 0) && !offScreen)
    return;
  try {
    if (IsDesignBlank()) {
      Canvas()->FillRect(ClientRect(), fBackground);
    } else if (fLockPaint == 0) {
      TRect rc = ClientRect();
      // A pending full update ignores the clip rectangle, and an empty clip rectangle means the
      // whole client area.
      if (!fFullUpdateRequest && !IsEmptyRect(Canvas()->ClipRect())) rc = Intersect(Canvas()->ClipRect(), rc);
      PaintRect(rc);
      if (OnDrawCanvas) OnDrawCanvas(this, Canvas(), ClientRect());
    }
    fFullUpdateRequest = false;
    if (OnPaint) OnPaint(this);
  } catch (...) {
    // A painting fault must never break the message loop.
    fLastPaintError = PWCaughtReason("TPixwellView::Paint");
  }
  fFirstPaintDone = true;
  // Has its own try block, so the countdown still runs after a failed paint and its own exception
  // does not leave Paint either.
  try {
    CountDownViewStable();
  } catch (...) {
    fLastPaintError = PWCaughtReason("TPixwellView::Paint");
  }
}
