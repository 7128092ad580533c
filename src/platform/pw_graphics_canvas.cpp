// TCanvas: aliased drawing on a platform bitmap with the windowing system's pixel conventions.
//
// One-pixel lines, rectangles and fills are rasterised here span by span so that they hit exactly
// the pixels the platform would; curved shapes, wide pens and text are rendered by QPainter into
// a small coverage mask that is then written through the same pixel routines, which makes every
// primitive work on every bitmap format (QPainter cannot paint on indexed images) and honour the
// pen's raster operation.
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/pw_graphics_qt.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Pixel values of the target format: palette index, gray level or packed 0x00RRGGBB / 16-bit.
// ---------------------------------------------------------------------------------------------

struct Surface {
  // Img and Table are borrowed from the bitmap. A resize or format change makes the cached size
  // and format stale, so a Surface is built for one operation and not kept.
  QImage* Img = nullptr;
  QImage::Format Fmt = QImage::Format_Invalid;
  int W = 0, H = 0;
  const std::vector<TRGBQuad>* Table = nullptr;
  // The bits that make up a pixel value in this format, used to trim the results of raster
  // operations.
  uint32_t ValueMask = 0;

  bool Valid() const { return Img != nullptr; }
};

// A null or empty bitmap yields a Surface whose Valid() is false; callers test that before
// touching pixels.
Surface SurfaceOf(TBitmap* B) {
  Surface s;
  if (!B || B->Impl()->Image.isNull()) return s;
  s.Img = &B->Impl()->Image;
  s.Fmt = s.Img->format();
  s.W = s.Img->width();
  s.H = s.Img->height();
  s.Table = &B->Impl()->Table;
  switch (s.Fmt) {
    case QImage::Format_Mono: s.ValueMask = 1; break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8: s.ValueMask = 0xFF; break;
    case QImage::Format_RGB555: s.ValueMask = 0x7FFF; break;
    case QImage::Format_RGB16: s.ValueMask = 0xFFFF; break;
    // 24-bit and 32-bit formats share the packed 0x00RRGGBB value, so alpha takes no part in
    // raster operations.
    default: s.ValueMask = 0xFFFFFF; break;
  }
  return s;
}

// Smallest squared RGB distance wins, and on a tie the lowest index does. The largest possible
// distance, 3 * 255 * 255 = 195075, is below the starting value, so a non-empty table yields a
// real match. An empty table gives 0.
int NearestIndex(const std::vector<TRGBQuad>& T, int r, int g, int b) {
  int best = 0;
  int bestD = 1 << 30;
  for (size_t i = 0; i < T.size(); ++i) {
    const int dr = T[i].rgbRed - r, dg = T[i].rgbGreen - g, db = T[i].rgbBlue - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

// Turns a colour into the number stored for a pixel in this format. ColorToRGB comes first because
// the channel getters need a plain RGB value.
uint32_t ValueOf(const Surface& s, TColor c) {
  c = ColorToRGB(c);
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (s.Fmt) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8: return uint32_t(NearestIndex(*s.Table, r, g, b));
    // The plain mean of the channels, rounded to nearest: (10, 10, 12) gives 33 / 3 = 11.
    case QImage::Format_Grayscale8: return uint32_t((r + g + b + 1) / 3);
    case QImage::Format_RGB555: return uint32_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    // Low bits are cut, with green keeping six: (255, 128, 0) becomes 31, 32, 0, which packs to
    // 0xFC00.
    case QImage::Format_RGB16: return uint32_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    default: return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
  }
}

// Reverse of ValueOf, as far as the format keeps the colour. An index past the end of the table
// reads as black.
TColor ColorOfValue(const Surface& s, uint32_t v) {
  switch (s.Fmt) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8: {
      if (v >= s.Table->size()) return clBlack;
      const TRGBQuad& q = (*s.Table)[v];
      return RGBToColor(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    case QImage::Format_Grayscale8: return RGBToColor(uint8_t(v), uint8_t(v), uint8_t(v));
    case QImage::Format_RGB555: {
      const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      // The top bits are repeated in the low ones so that the full range is reached: 31 becomes
      // 248 | 7 = 255, where a bare shift would stop at 248.
      return RGBToColor(uint8_t(r << 3 | r >> 2), uint8_t(g << 3 | g >> 2), uint8_t(b << 3 | b >> 2));
    }
    case QImage::Format_RGB16: {
      const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      return RGBToColor(uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2));
    }
    default: return RGBToColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
  }
}

// Does no bounds check; x and y must lie inside the image. The byte orders used here must match
// those in PutSpan, or a raster operation would combine the wrong bits.
uint32_t GetValue(const Surface& s, int x, int y) {
  const uchar* row = s.Img->constScanLine(y);
  switch (s.Fmt) {
    // The leftmost pixel is the highest bit of a byte. For x = 10 that is byte 1, shifted right by
    // 5.
    case QImage::Format_Mono: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8: return row[x];
    case QImage::Format_RGB555:
    case QImage::Format_RGB16: return uint32_t(row[2 * x] | (row[2 * x + 1] << 8));
    case QImage::Format_BGR888:
      return uint32_t(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16));
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v & 0xFFFFFF;
    }
  }
}

// Writes v into [x0, x1) of row y (already clipped).
void PutSpan(const Surface& s, int y, int x0, int x1, uint32_t v) {
  // Callers clip first and pass x0 no greater than x1; a reversed span would turn the memset
  // length into a huge number.
  uchar* row = s.Img->scanLine(y);
  switch (s.Fmt) {
    case QImage::Format_Mono:
      for (int x = x0; x < x1; ++x) {
        const uchar bit = uchar(0x80 >> (x & 7));
        row[x >> 3] = v ? uchar(row[x >> 3] | bit) : uchar(row[x >> 3] & ~bit);
      }
      break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8: std::memset(row + x0, int(v), size_t(x1 - x0)); break;
    case QImage::Format_RGB555:
    case QImage::Format_RGB16:
      for (int x = x0; x < x1; ++x) {
        row[2 * x] = uchar(v);
        row[2 * x + 1] = uchar(v >> 8);
      }
      break;
    case QImage::Format_BGR888:
      for (int x = x0; x < x1; ++x) {
        row[3 * x] = uchar(v);
        row[3 * x + 1] = uchar(v >> 8);
        row[3 * x + 2] = uchar(v >> 16);
      }
      break;
    default: {
      // Drawing leaves 32-bit pixels opaque.
      const uint32_t px = v | 0xFF000000u;
      for (int x = x0; x < x1; ++x) std::memcpy(row + 4 * x, &px, 4);
    }
  }
}

// Combines raw pixel values bit by bit. On palette formats these are indices, not colours: pmXor
// of index 5 over index 3 selects entry 6. P is the pen or brush value, D the value already in the
// image.
uint32_t Rop2(TPenMode m, uint32_t P, uint32_t D, uint32_t mask) {
  uint32_t r;
  switch (m) {
    case pmBlack: r = 0; break;
    case pmWhite: r = ~0u; break;
    case pmNop: r = D; break;
    case pmNot: r = ~D; break;
    case pmCopy: r = P; break;
    case pmNotCopy: r = ~P; break;
    case pmMergePenNot: r = P | ~D; break;
    case pmMaskPenNot: r = P & ~D; break;
    case pmMergeNotPen: r = ~P | D; break;
    case pmMaskNotPen: r = ~P & D; break;
    case pmMerge: r = P | D; break;
    case pmNotMerge: r = ~(P | D); break;
    case pmMask: r = P & D; break;
    case pmNotMask: r = ~(P & D); break;
    case pmXor: r = P ^ D; break;
    case pmNotXor: r = ~(P ^ D); break;
    default: r = P; break;
  }
  // Inversion sets bits above the pixel value. Without the mask, ~1 on a 1-bit image would be
  // nonzero and PutSpan would write 1 where 0 is meant.
  return r & mask;
}

// A span through the raster operation (plain copy is the fast common case).
void RopSpan(const Surface& s, int y, int x0, int x1, uint32_t v, TPenMode mode) {
  // PutSpan relies on this clipping. Empty and reversed spans also end here.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, s.W);
  if (y < 0 || y >= s.H || x0 >= x1) return;
  if (mode == pmCopy) {
    PutSpan(s, y, x0, x1, v);
    return;
  }
  // The other modes depend on what is already there, so the span goes pixel by pixel.
  for (int x = x0; x < x1; ++x) PutSpan(s, y, x, x + 1, Rop2(mode, v, GetValue(s, x, y), s.ValueMask));
}

void RopPixel(const Surface& s, int x, int y, uint32_t v, TPenMode mode) {
  if (x < 0 || y < 0 || x >= s.W || y >= s.H) return;
  if (mode != pmCopy) v = Rop2(mode, v, GetValue(s, x, y), s.ValueMask);
  PutSpan(s, y, x, x + 1, v);
}

// The 8 x 8 pattern is anchored to the image origin, not to the shape, so hatches of neighbouring
// fills line up. For bsVertical the hits are x = 7, 15, 23 and so on. Styles without a case hit
// everywhere.
bool HatchHit(TBrushStyle st, int x, int y) {
  const int mx = x & 7, my = y & 7;
  switch (st) {
    case bsHorizontal: return my == 7;
    case bsVertical: return mx == 7;
    case bsFDiagonal: return mx == my;
    case bsBDiagonal: return mx == 7 - my;
    case bsCross: return mx == 7 || my == 7;
    case bsDiagCross: return mx == my || mx == 7 - my;
    default: return true;
  }
}

// Fills [x0, x1) of row y with the brush (hatches leave their gaps untouched).
void BrushSpan(const Surface& s, int y, int x0, int x1, const TBrush& b, TPenMode mode) {
  if (b.Style() == bsClear) return;
  const uint32_t v = ValueOf(s, b.Color());
  if (b.Style() == bsSolid) {
    RopSpan(s, y, x0, x1, v, mode);
    return;
  }
  // RopPixel would reject outside pixels anyway; clipping here keeps the loop no longer than the
  // image width.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, s.W);
  for (int x = x0; x < x1; ++x)
    if (HatchHit(b.Style(), x, y)) RopPixel(s, x, y, v, mode);
}

// Dash patterns of one-pixel pens, in pixels (on, off, on, off ...).
std::vector<int> DashPattern(TPenStyle st) {
  // The lists have an even number of entries, so even positions are dashes and odd ones gaps. An
  // empty list means a solid line.
  switch (st) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    case psAlternate: return {1, 1};
    default: return {};
  }
}

// True for transforms that carry pixel rectangles onto pixel rectangles of the same size:
// whole-pixel moves, mirrorings and quarter turns. A scale of 2 or an offset of 0.5 fails, and
// FillLogical then takes the mask route.
bool IsAxisAligned(const TXForm& t) {
  auto unit = [](float v) { return v == 0.0f || v == 1.0f || v == -1.0f; };
  if (!unit(t.eM11) || !unit(t.eM12) || !unit(t.eM21) || !unit(t.eM22)) return false;
  const bool straight = t.eM12 == 0 && t.eM21 == 0 && t.eM11 != 0 && t.eM22 != 0;
  const bool swapped = t.eM11 == 0 && t.eM22 == 0 && t.eM12 != 0 && t.eM21 != 0;
  return (straight || swapped) && t.eDx == std::floor(t.eDx) && t.eDy == std::floor(t.eDy);
}

// Device coordinates are kept within +-2^30 so that spans and extents computed from them cannot
// overflow.
int ClampCoord(double v) {
  constexpr double kLimit = double(1 << 30);
  return int(std::lround(std::clamp(v, -kLimit, kLimit)));
}

// Maps pixel indices, not continuous points; PWQtTransform is the matching form for QPainter. The
// arithmetic is in double because float cannot hold large integers exactly.
TPoint MapPx(const TXForm& t, int x, int y) {
  return TPoint{ClampCoord(double(t.eM11) * x + double(t.eM21) * y + t.eDx),
                ClampCoord(double(t.eM12) * x + double(t.eM22) * y + t.eDy)};
}

// Moves the start of a long line to where it enters the image (grown by a pixel) and its end to
// where it leaves, so that lines far outside cost nothing. False when it misses the image.
bool ClipLongLine(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, int W, int H) {
  // Lines that are short compared with the image are left untouched, so their pixels stay exact.
  // For a 100 x 100 image the threshold is 4 * 200 + 64 = 864.
  const int64_t len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  if (len <= 4 * int64_t(W + H) + 64) return true;
  double t0 = 0, t1 = 1;
  const double dx = double(x1 - x0), dy = double(y1 - y0);
  // Narrows the visible part [t0, t1] of the line against one image edge. Negative p means the
  // line enters across that edge and raises t0; positive p means it leaves and lowers t1. With p
  // zero the line runs parallel and counts only if it lies on the inner side.
  auto clip = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    return t0 <= t1;
  };
  if (!clip(-dx, double(x0) + 1) || !clip(dx, double(W) - double(x0)) ||
      !clip(-dy, double(y0) + 1) || !clip(dy, double(H) - double(y0)))
    return false;
  // The original start is kept because both new ends are computed from it. Example on a 100 x 100
  // image: from (-1000, 50) to (1000, 50), t0 = 0.4995 and t1 = 0.55, so the line now runs from x
  // = -1 to x = 100.
  const int64_t sx0 = x0, sy0 = y0;
  x0 = sx0 + std::llround(t0 * dx);
  y0 = sy0 + std::llround(t0 * dy);
  if (t1 < 1) {
    x1 = sx0 + std::llround(t1 * dx);
    y1 = sy0 + std::llround(t1 * dy);
  }
  return true;
}

}  // namespace

QTransform PWQtTransform(const TXForm& X) {
  // Pixel p covers [p, p+1); the canvas maps pixel p to pixel M*p + d, so continuous points map
  // with the offset d + 0.5 - M*(0.5, 0.5).
  const double dx = X.eDx + 0.5 - 0.5 * (X.eM11 + X.eM21);
  // The identity gives offset 0. A scale of 2 gives 0.5 - 1 = -0.5, so the centre of pixel 0 at
  // 0.5 maps to 2 * 0.5 - 0.5 = 0.5, again the centre of pixel 0, which agrees with MapPx.
  const double dy = X.eDy + 0.5 - 0.5 * (X.eM12 + X.eM22);
  return QTransform(X.eM11, X.eM12, X.eM21, X.eM22, dx, dy);
}

// ---------------------------------------------------------------------------------------------
// Rasterisation helpers with access to the canvas's state.
// ---------------------------------------------------------------------------------------------
// Positions further out than this cannot reach any bitmap; refusing them keeps the integer
// geometry built from them in range.
bool Reasonable(int v) { return v > -(1 << 28) && v < (1 << 28); }

// Drawing methods build one of these for a single call. It reads pen, brush, font and transform
// from the canvas by reference and takes a fresh Surface of the target, so changes made between
// calls are picked up.
struct TCanvasImpl {
  TCanvas& C;
  Surface S;

  explicit TCanvasImpl(TCanvas& c) : C(c), S(SurfaceOf(c.fTarget)) {}

  bool Aligned() const { return IsAxisAligned(C.fTransform); }
  TPoint Map(int x, int y) const { return MapPx(C.fTransform, x, y); }

  // Fills logical pixels [L, R) x [T, B) with a brush.
  void FillLogical(int L, int T, int R, int B, const TBrush& brush, TPenMode mode) {
    if (!S.Valid() || R <= L || B <= T || brush.Style() == bsClear) return;
    if (!Aligned()) {
      // A rotated or scaled rectangle no longer consists of whole rows, so it is rendered as a
      // polygon.
      FillPolygonMask(QPolygonF(QRectF(L, T, double(R) - L, double(B) - T)), brush, mode, Qt::OddEvenFill);
      return;
    }
    // Maps the last pixel inside instead of the exclusive edge, which would land on the wrong side
    // when mirrored. With eM11 = -1 and eDx = 9, the pixels [0, 3) map to 9 and 7, giving the span
    // [7, 10).
    const TPoint a = Map(L, T), b = Map(R - 1, B - 1);
    const int x0 = std::max(-1, std::min(a.X, b.X)), x1 = std::min(S.W, std::max(a.X, b.X)) + 1;
    // Rows are limited to the image, so a huge rectangle costs no more than the visible rows.
    const int y0 = std::max(0, std::min(a.Y, b.Y)), y1 = std::min(S.H - 1, std::max(a.Y, b.Y)) + 1;
    for (int y = y0; y < y1; ++y) BrushSpan(S, y, x0, x1, brush, mode);
  }

  // One-pixel line from a to b (logical), excluding b; Phase carries the dash pattern along.
  void Line1(TPoint a, TPoint b, const std::vector<int>& dash, int& phase, bool gapsOpaque) {
    // The ends are mapped first and the line is walked in device pixels. It therefore stays one
    // pixel wide and its dashes keep their length whatever the transform's scale.
    const TPoint p = Map(a.X, a.Y), q = Map(b.X, b.Y);
    int64_t x = p.X, y = p.Y, ex = q.X, ey = q.Y;
    if (!ClipLongLine(x, y, ex, ey, S.W, S.H)) return;
    const uint32_t v = ValueOf(S, C.fPen.Color());
    const uint32_t gap = ValueOf(S, C.fBrush.Color());
    const TPenMode mode = C.fPen.Mode();
    int period = 0;
    for (int d : dash) period += d;
    const int64_t dx = std::abs(ex - x), dy = -std::abs(ey - y);
    const int sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
    int64_t err = dx + dy;
    // Stops before drawing the end pixel, so the joint between two segments is drawn once; drawn
    // twice, it would cancel itself under pmXor. A line of length zero draws nothing.
    while (x != ex || y != ey) {
      bool on = true;
      if (period > 0) {
        // Walks the pattern to find the current piece. With {18, 6} the period is 24; phase 20
        // leaves 2 in piece 1, an odd piece, so the pixel is a gap.
        int pos = phase % period, i = 0;
        while (pos >= dash[i]) pos -= dash[i++];
        on = (i % 2) == 0;
        // phase belongs to the caller, so the next segment continues the pattern where this one
        // stopped.
        phase = (phase + 1) % period;
      }
      if (on)
        RopPixel(S, int(x), int(y), v, mode);
      else if (gapsOpaque)
        RopPixel(S, int(x), int(y), gap, mode);
      // Integer error stepping with dx >= 0 and dy <= 0. Both tests must use the error from before
      // the step, since one step can move on both axes. From (0, 0) to (3, 1) it draws (0, 0), (1,
      // 0) and (2, 1).
      const int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }

  // Widths of zero and below count as one pixel.
  bool ThinPen() const { return C.fPen.Width() <= 1; }
  bool PenVisible() const { return C.fPen.Style() != psClear; }

  void Polyline(const TPoint* pts, int n) {
    if (!S.Valid() || n < 2 || !PenVisible()) return;
    if (!ThinPen()) {
      QPolygonF poly;
      // The half pixel moves the path onto pixel centres, where PWQtTransform expects them.
      for (int i = 0; i < n; ++i) poly << QPointF(pts[i].X + 0.5, pts[i].Y + 0.5);
      QPainterPath path;
      path.addPolygon(poly);
      // The whole polyline becomes one mask, so a pixel crossed by several segments goes through
      // the raster operation once.
      StrokeMask(path);
      return;
    }
    const std::vector<int> dash = DashPattern(C.fPen.Style());
    const bool opaque = C.fBrush.Style() == bsSolid;
    // One phase for all segments lets dashes run on around the corners.
    int phase = 0;
    for (int i = 0; i + 1 < n; ++i) Line1(pts[i], pts[i + 1], dash, phase, opaque);
  }

  // --- coverage masks rendered by QPainter -------------------------------------------------

  static constexpr int kBrushLevel = 100;
  // The two levels let one mask tell fill from outline. ApplyShape splits them halfway: 150 and
  // above is pen, 50 to 149 is brush, and anything lower is left alone.
  static constexpr int kPenLevel = 200;

  // The margin is added before mapping, so it grows with the transform just as the pen does. The
  // result is cut to the image, which also keeps masks no larger than the target.
  QRect DeviceBounds(const QRectF& logical, double margin) const {
    const QRectF r = PWQtTransform(C.fTransform)
                         .mapRect(logical.adjusted(-margin, -margin, margin, margin));
    return r.toAlignedRect().intersected(QRect(0, 0, S.W, S.H));
  }

  // Renders with the world transform into a gray mask covering Bounds and hands it to Apply.
  template <class Draw, class Apply>
  void WithMask(const QRect& bounds, bool antialias, Draw draw, Apply apply) {
    if (bounds.isEmpty()) return;
    QImage mask(bounds.size(), QImage::Format_Grayscale8);
    if (mask.isNull()) return;
    mask.fill(0);
    {
      // The painter lives in its own block so that it has finished with the mask before the rows
      // are read.
      QPainter p(&mask);
      p.setRenderHint(QPainter::Antialiasing, antialias);
      p.setRenderHint(QPainter::TextAntialiasing, antialias);
      // The shift comes after the world transform, so that device pixel (bounds.x, bounds.y) lands
      // on mask pixel (0, 0).
      p.setTransform(PWQtTransform(C.fTransform) *
                     QTransform::fromTranslate(-bounds.x(), -bounds.y()));
      draw(p);
    }
    for (int my = 0; my < mask.height(); ++my) {
      const uchar* m = mask.constScanLine(my);
      apply(m, bounds.x(), bounds.y() + my, mask.width());
    }
  }

  // Writes mask levels: brush pixels with the brush, pen pixels with the pen.
  void ApplyShape(const uchar* m, int x0, int y, int w, const TBrush& brush, TPenMode mode) {
    // Brush pixels go through BrushSpan one at a time with their image coordinates, so hatches
    // inside curved or rotated shapes keep the same anchoring as in plain fills.
    const uint32_t pen = ValueOf(S, C.fPen.Color());
    for (int i = 0; i < w; ++i) {
      if (m[i] >= (kBrushLevel + kPenLevel) / 2)
        RopPixel(S, x0 + i, y, pen, mode);
      else if (m[i] >= kBrushLevel / 2)
        BrushSpan(S, y, x0 + i, x0 + i + 1, brush, mode);
    }
  }

  QPen MaskPen() const {
    QPen pen(QColor(kPenLevel, kPenLevel, kPenLevel));
    // Qt treats width 0 as a cosmetic pen that ignores the transform, hence the minimum of 1.
    pen.setWidthF(std::max(1, C.fPen.Width()));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    switch (C.fPen.Style()) {
      case psDash: pen.setStyle(Qt::DashLine); break;
      case psDot: pen.setStyle(Qt::DotLine); break;
      case psDashDot: pen.setStyle(Qt::DashDotLine); break;
      case psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
      default: break;
    }
    return pen;
  }

  void StrokeMask(const QPainterPath& path) {
    // A round cap reaches half the pen width past the path; the full width plus 2 leaves room for
    // rounding.
    const double margin = C.fPen.Width() + 2;
    WithMask(DeviceBounds(path.boundingRect(), margin), false,
             [&](QPainter& p) {
               p.setPen(MaskPen());
               p.setBrush(Qt::NoBrush);
               p.drawPath(path);
             },
             [&](const uchar* m, int x, int y, int w) {
               ApplyShape(m, x, y, w, C.fBrush, C.fPen.Mode());
             });
  }

  // Fills a path (pixel centres inside) with the brush and outlines it with the pen.
  void ShapeMask(const QPainterPath& fill, const QPainterPath& outline) {
    const double margin = C.fPen.Width() + 2;
    const bool brush = C.fBrush.Style() != bsClear;
    const bool pen = PenVisible();
    if (!brush && !pen) return;
    WithMask(DeviceBounds(outline.boundingRect().united(fill.boundingRect()), margin), false,
             [&](QPainter& p) {
               // Levels must replace each other and not mix, since a blend of the two would blur
               // the split in ApplyShape. The pen is drawn after the fill and wins where they
               // meet, so a pixel receives one raster operation, from pen or brush.
               p.setCompositionMode(QPainter::CompositionMode_Source);
               if (brush) p.fillPath(fill, QColor(kBrushLevel, kBrushLevel, kBrushLevel));
               if (pen) {
                 p.setPen(MaskPen());
                 p.setBrush(Qt::NoBrush);
                 p.drawPath(outline);
               }
             },
             [&](const uchar* m, int x, int y, int w) {
               ApplyShape(m, x, y, w, C.fBrush, C.fPen.Mode());
             });
  }

  // Serves polygon interiors and rectangles under a transform that is not axis-aligned. It writes
  // just the brush level, so the pen colour is not used, and the caller supplies the raster mode.
  void FillPolygonMask(const QPolygonF& poly, const TBrush& brush, TPenMode mode, Qt::FillRule rule) {
    QPainterPath path;
    path.setFillRule(rule);
    path.addPolygon(poly);
    path.closeSubpath();
    WithMask(DeviceBounds(path.boundingRect(), 2), false,
             [&](QPainter& p) { p.fillPath(path, QColor(kBrushLevel, kBrushLevel, kBrushLevel)); },
             [&](const uchar* m, int x, int y, int w) { ApplyShape(m, x, y, w, brush, mode); });
  }

  // Blends a colour into the target by the mask's coverage (threshold on palette formats).
  void ApplyCoverage(const uchar* m, int x0, int y, int w, TColor color) {
    // A palette has no in-between colours to blend to, so coverage of 128 or more takes the full
    // colour and less leaves the pixel alone. Pen mode plays no part: pixels are written straight
    // through PutSpan, which is possible because the mask bounds already lie inside the image.
    const bool palette = S.Fmt == QImage::Format_Mono || S.Fmt == QImage::Format_Indexed8;
    const uint32_t full = ValueOf(S, color);
    const TColor rgb = ColorToRGB(color);
    for (int i = 0; i < w; ++i) {
      const int a = m[i];
      if (a == 0) continue;
      const int x = x0 + i;
      if (a == 255 || (palette && a >= 128)) {
        PutSpan(S, y, x, x + 1, full);
      } else if (!palette) {
        const TColor d = ColorOfValue(S, GetValue(S, x, y));
        // Moves dst towards src by a/255. From 0 to 255 with a = 128: (255 * 128 + 127) / 255 =
        // 128.
        auto mix = [a](int dst, int src) { return uint8_t(dst + ((src - dst) * a + 127) / 255); };
        const TColor c = RGBToColor(mix(GetRValue(d), GetRValue(rgb)), mix(GetGValue(d), GetGValue(rgb)),
                                    mix(GetBValue(d), GetBValue(rgb)));
        PutSpan(S, y, x, x + 1, ValueOf(S, c));
      }
    }
  }

  void Text(int X, int Y, const std::string& text, const QRect* clip) {
    if (!S.Valid() || text.empty() || !Reasonable(X) || !Reasonable(Y)) return;
    // Font metrics need the application object, so this precedes the first use of QFont.
    PWEnsureGuiApplication();
    const QFont font = PWQtFont(C.fFont);
    const QFontMetrics fm(font);
    const QString s = QString::fromStdString(text);
    const int w = fm.horizontalAdvance(s), h = fm.height();
    // Orientation is in tenths of a degree, so 900 means 90 degrees. Positive angles turn
    // counter-clockwise, while QPainter turns clockwise; hence the minus sign in rotate below.
    const double angle = C.fFont.Orientation() / 10.0;
    // With a solid brush the text gets an opaque background box, painted before the glyphs.
    // Rotated text is drawn without one.
    if (C.fBrush.Style() == bsSolid && angle == 0) {
      QRect box(X, Y, w, h);
      if (clip) box = box.intersected(*clip);
      // right() and bottom() of a QRect name the last pixel inside, while FillLogical takes
      // exclusive edges, hence the + 1.
      if (!box.isEmpty())
        FillLogical(box.left(), box.top(), box.right() + 1, box.bottom() + 1, C.fBrush, pmCopy);
    }
    // The area has to cover what the glyphs may touch, or they are cut off. Level text gets a text
    // height of slack on either side for overhanging glyphs; rotated text gets a square around (X,
    // Y) reaching w + h, which suits any angle.
    QRectF area = angle == 0 ? QRectF(X, Y, w, h).adjusted(-h, -2, h, 2)
                             : QRectF(X - w - h, Y - w - h, 2.0 * (w + h), 2.0 * (w + h));
    if (clip) area = area.intersected(QRectF(*clip));
    WithMask(DeviceBounds(area, 1), true,
             [&](QPainter& p) {
               // Set before the translation and rotation, so the clip rectangle is taken in the
               // canvas's logical coordinates.
               if (clip) p.setClipRect(*clip);
               p.setFont(font);
               p.setPen(Qt::white);
               p.translate(X, Y);
               if (angle != 0) p.rotate(-angle);
               // drawText positions the baseline; moving down by the ascent makes (X, Y) the top
               // left of the text.
               p.drawText(QPointF(0, fm.ascent()), s);
             },
             [&](const uchar* m, int x, int y, int width) {
               ApplyCoverage(m, x, y, width, C.fFont.Color());
             });
  }
};

// ---------------------------------------------------------------------------------------------
// TCanvas
// ---------------------------------------------------------------------------------------------

TCanvas::TCanvas(TBitmap* Target) : fTarget(Target) {}

TCanvas::~TCanvas() = default;

void TCanvas::MoveTo(int X, int Y) { fPenPos = TPoint{X, Y}; }

void TCanvas::LineTo(int X, int Y) {
  // The end pixel itself is not drawn, but the pen position moves there, so a following LineTo
  // starts with it. The position also moves when the pen is clear or there is no bitmap.
  const TPoint pts[2] = {fPenPos, TPoint{X, Y}};
  TCanvasImpl(*this).Polyline(pts, 2);
  fPenPos = pts[1];
}

void TCanvas::Polyline(const TPoint* Points, int Count) {
  if (!Points || Count < 2) return;
  TCanvasImpl(*this).Polyline(Points, Count);
}

void TCanvas::Polygon(const TPoint* Points, int Count) {
  if (!Points || Count < 2) return;
  TCanvasImpl d(*this);
  if (!d.S.Valid()) return;
  QPolygonF poly;
  for (int i = 0; i < Count; ++i) poly << QPointF(Points[i].X + 0.5, Points[i].Y + 0.5);
  // The interior is filled first, self-overlaps by the odd-even rule, and the outline then goes
  // over it. Both use the pen's raster mode, so under a mode such as pmXor the border combines
  // with the fresh fill.
  if (fBrush.Style() != bsClear) d.FillPolygonMask(poly, fBrush, fPen.Mode(), Qt::OddEvenFill);
  // Repeating the first point closes the outline. Since segments leave out their end pixel, a thin
  // outline draws its corners once.
  std::vector<TPoint> closed(Points, Points + Count);
  closed.push_back(Points[0]);
  d.Polyline(closed.data(), int(closed.size()));
}

namespace {

// Shape corners far outside any bitmap are pulled in so that frame arithmetic cannot overflow;
// bitmaps are at most 2^20 pixels wide, so nothing visible changes.
void ClampCorners(int& X1, int& Y1, int& X2, int& Y2) {
  constexpr int kLimit = 1 << 28;
  for (int* v : {&X1, &Y1, &X2, &Y2}) *v = std::clamp(*v, -kLimit, kLimit);
}

}  // namespace

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  ClampCorners(X1, Y1, X2, Y2);
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  TCanvasImpl d(*this);
  if (!d.S.Valid() || X2 <= X1 || Y2 <= Y1) return;
  // The interior excludes the right column and bottom row; a visible pen then frames all four.
  d.FillLogical(X1, Y1, X2 - 1, Y2 - 1, fBrush, fPen.Mode());
  if (!d.PenVisible()) return;
  // The upper limit bounds the number of rings drawn for a huge pen width; a pen that wide already
  // reaches across the image.
  const int w = std::clamp(fPen.Width(), 1, 2 * (d.S.W + d.S.H) + 4);
  // Normally the rings straddle the edge: width 3 gives k = -1, 0, 1. With psInsideFrame they run
  // 0, 1, 2 and stay inside the rectangle.
  const int first = fPen.Style() == psInsideFrame ? 0 : -(w / 2);
  for (int k = first; k < first + w; ++k) {
    const int l = X1 + k, t = Y1 + k, r = X2 - 1 - k, b = Y2 - 1 - k;
    // Later rings are smaller still, so the first one that turns inside out ends the loop.
    if (r < l || b < t) break;
    // Four lines that each leave out their end pixel draw every corner once.
    const TPoint frame[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    const std::vector<int> dash = DashPattern(fPen.Style());
    int phase = 0;
    // Taken as four sides, such a ring would run over the same pixels there and back, and pmXor
    // would undo itself.
    if (r == l || b == t) {
      // A frame one pixel thin is a solid bar in the pen colour.
      TBrush bar;
      bar.SetColor(fPen.Color());
      d.FillLogical(l, t, r + 1, b + 1, bar, fPen.Mode());
      continue;
    }
    for (int i = 0; i < 4; ++i) d.Line1(frame[i], frame[i + 1], dash, phase, fBrush.Style() == bsSolid);
  }
}

void TCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  ClampCorners(X1, Y1, X2, Y2);
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  TCanvasImpl d(*this);
  if (!d.S.Valid() || X2 <= X1 || Y2 <= Y1) return;
  // X3 and Y3 are the full width and height of the corner ellipse, so they are halved to radii.
  // They are limited to the rectangle's sides first: X3 = 20 on a width of 12 gives a radius of 6.
  const double rx = std::min(std::fabs(double(X3)), double(X2 - X1)) / 2.0;
  const double ry = std::min(std::fabs(double(Y3)), double(Y2 - Y1)) / 2.0;
  QPainterPath outline, fill;
  // The path runs through the centres of the border pixels. With X1 = 0 and X2 = 10 it goes from
  // 0.5 to 9.5, so a one-pixel pen covers columns 0 to 9 and the right edge stays exclusive.
  outline.addRoundedRect(QRectF(X1 + 0.5, Y1 + 0.5, X2 - X1 - 1, Y2 - Y1 - 1), rx, ry);
  fill.addRoundedRect(QRectF(X1 + 0.5, Y1 + 0.5, X2 - X1 - 1, Y2 - Y1 - 1), rx, ry);
  d.ShapeMask(fill, outline);
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  ClampCorners(X1, Y1, X2, Y2);
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  TCanvasImpl d(*this);
  if (!d.S.Valid() || X2 <= X1 || Y2 <= Y1) return;
  QPainterPath outline, fill;
  // Same centre-to-centre geometry as RoundRect: the exclusive right and bottom edges cost one
  // pixel of width and height.
  outline.addEllipse(QRectF(X1 + 0.5, Y1 + 0.5, X2 - X1 - 1, Y2 - Y1 - 1));
  fill.addEllipse(QRectF(X1 + 0.5, Y1 + 0.5, X2 - X1 - 1, Y2 - Y1 - 1));
  d.ShapeMask(fill, outline);
}

void TCanvas::FillRect(const TRect& R) {
  // Uses plain copy whatever the pen mode, unlike Rectangle; no border is drawn.
  TCanvasImpl(*this).FillLogical(R.Left, R.Top, R.Right, R.Bottom, fBrush, pmCopy);
}

void TCanvas::FrameRect(const TRect& R) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  TCanvasImpl d(*this);
  // The frame is one pixel thick and takes the brush, not the pen. The strips overlap at the
  // corners, which changes nothing under pmCopy.
  d.FillLogical(R.Left, R.Top, R.Right, R.Top + 1, fBrush, pmCopy);
  d.FillLogical(R.Left, R.Bottom - 1, R.Right, R.Bottom, fBrush, pmCopy);
  d.FillLogical(R.Left, R.Top, R.Left + 1, R.Bottom, fBrush, pmCopy);
  d.FillLogical(R.Right - 1, R.Top, R.Right, R.Bottom, fBrush, pmCopy);
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  TCanvasImpl(*this).Text(X, Y, Text, nullptr);
  // The pen position moves to the right end of the text. The sum is formed in 64 bits because X
  // can be any int.
  fPenPos = TPoint{int(std::clamp<int64_t>(int64_t(X) + TextWidth(Text), INT32_MIN, INT32_MAX)), Y};
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::string& Text) {
  // Bounded corners keep the width and height computed for the QRect in range. In contrast to
  // TextOut, this method leaves the pen position alone.
  for (int v : {R.Left, R.Top, R.Right, R.Bottom})
    if (!Reasonable(v)) return;
  const QRect clip(R.Left, R.Top, R.Width(), R.Height());
  if (clip.isEmpty()) return;
  TCanvasImpl(*this).Text(X, Y, Text, &clip);
}

// Needs no bitmap, just the font, so it also works on a canvas without a target. The height comes
// from the font and is the same for an empty string.
TSize TCanvas::TextExtent(const std::string& Text) {
  PWEnsureGuiApplication();
  const QFontMetrics fm(PWQtFont(fFont));
  return TSize{fm.horizontalAdvance(QString::fromStdString(Text)), fm.height()};
}

int TCanvas::TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
int TCanvas::TextHeight(const std::string& Text) { return TextExtent(Text).cy; }

int TCanvas::AverageCharWidth() {
  PWEnsureGuiApplication();
  return QFontMetrics(PWQtFont(fFont)).averageCharWidth();
}

TColor TCanvas::Pixels(int X, int Y) {
  const Surface s = SurfaceOf(fTarget);
  const TPoint p = MapPx(fTransform, X, Y);
  // Reading outside the image, or without one, gives clNone, so callers can tell that apart from a
  // real colour.
  if (!s.Valid() || p.X < 0 || p.Y < 0 || p.X >= s.W || p.Y >= s.H) return clNone;
  return ColorOfValue(s, GetValue(s, p.X, p.Y));
}

void TCanvas::SetPixels(int X, int Y, TColor Value) {
  const Surface s = SurfaceOf(fTarget);
  if (!s.Valid()) return;
  const TPoint p = MapPx(fTransform, X, Y);
  // RopPixel ignores points outside the image. Plain copy is used, so the pen mode has no effect.
  RopPixel(s, p.X, p.Y, ValueOf(s, Value), pmCopy);
}

namespace {

// Nearest-pixel block copy of Src's device rectangle SR into the canvas's logical rectangle DR.
void Blit(TCanvas& C, const TXForm& T, TBitmap* Src, QRect SR, const TRect& DR) {
  const Surface d = SurfaceOf(C.Bitmap());
  const Surface s = SurfaceOf(Src);
  // The differences are formed in 64 bits, since corners at opposite ends of the int range would
  // overflow.
  const int64_t w64 = int64_t(DR.Right) - DR.Left, h64 = int64_t(DR.Bottom) - DR.Top;
  // Destinations beyond the largest bitmap side are refused rather than walked pixel by pixel.
  if (!d.Valid() || !s.Valid() || w64 <= 0 || h64 <= 0 || w64 > (1 << 20) || h64 > (1 << 20) ||
      SR.isEmpty())
    return;
  const int dw = int(w64), dh = int(h64);
  // Raw values carry over when format and table agree. This keeps palette indices exact even where
  // two entries hold the same colour; otherwise each pixel goes through its colour to the nearest
  // target value.
  const bool sameValues = s.Fmt == d.Fmt && (!s.Table || !d.Table || *s.Table == *d.Table);
  std::vector<int> cols(static_cast<size_t>(dw));
  // Picks the source column for each destination column, the same for all rows. Stretching 2
  // columns to 4 reads 0, 0, 1, 1.
  for (int i = 0; i < dw; ++i) cols[size_t(i)] = SR.x() + int(int64_t(i) * SR.width() / dw);
  std::vector<uint32_t> values(static_cast<size_t>(dw));
  for (int j = 0; j < dh; ++j) {
    const int sy = SR.y() + int(int64_t(j) * SR.height() / dh);
    if (sy < 0 || sy >= s.H) continue;
    for (int i = 0; i < dw; ++i) {
      const int sx = cols[size_t(i)];
      if (sx < 0 || sx >= s.W) {
        // Marks columns that fall outside the source, whose destination pixels stay as they are.
        // The marker cannot clash with a real value, as those have at most 24 bits.
        values[size_t(i)] = UINT32_MAX;
        continue;
      }
      const uint32_t v = GetValue(s, sx, sy);
      values[size_t(i)] = sameValues ? v : ValueOf(d, ColorOfValue(s, v));
    }
    for (int i = 0; i < dw; ++i) {
      if (values[size_t(i)] == UINT32_MAX) continue;
      const TPoint p = MapPx(T, DR.Left + i, DR.Top + j);
      RopPixel(d, p.X, p.Y, values[size_t(i)], pmCopy);
    }
  }
}

// Fast path: same format, no scaling, identity transform, byte-aligned pixels.
bool BlitRows(TCanvas& C, const TXForm& T, TBitmap* Src, const QRect& SR, const TRect& DR) {
  // Returns false before writing anything when a condition fails, so the caller can hand the same
  // arguments to Blit. 1-bit images are excluded because their pixels do not start on byte
  // boundaries.
  const Surface d = SurfaceOf(C.Bitmap());
  const Surface s = SurfaceOf(Src);
  if (!d.Valid() || !s.Valid() || !(T == TXForm{}) || s.Fmt != d.Fmt || d.Fmt == QImage::Format_Mono)
    return false;
  if (int64_t(SR.width()) != int64_t(DR.Right) - DR.Left ||
      int64_t(SR.height()) != int64_t(DR.Bottom) - DR.Top)
    return false;
  if (d.Table && s.Table && *d.Table != *s.Table) return false;
  const int bpp = d.Img->depth() / 8;
  QRect dst = QRect(DR.Left, DR.Top, DR.Width(), DR.Height()).intersected(QRect(0, 0, d.W, d.H));
  // The source's extent expressed in destination coordinates. With SR.x() = 5, DR.Left = 0 and a
  // source 20 wide it covers [-5, 15). Cutting dst to it keeps the reads below inside the source.
  const QRect srcClip = QRect(0, 0, s.W, s.H).translated(DR.Left - SR.x(), DR.Top - SR.y());
  dst = dst.intersected(srcClip);
  // For an empty intersection bottom() is less than top(), so nothing is copied.
  for (int y = dst.top(); y <= dst.bottom(); ++y) {
    const uchar* from = s.Img->constScanLine(y - DR.Top + SR.y()) + size_t(dst.left() - DR.Left + SR.x()) * bpp;
    std::memmove(d.Img->scanLine(y) + size_t(dst.left()) * bpp, from, size_t(dst.width()) * bpp);
  }
  return true;
}

}  // namespace

void TCanvas::Draw(int X, int Y, TBitmap* Graphic) {
  // The limits on X and Y keep the sums with the bitmap's size below from overflowing.
  if (!Graphic || Graphic->Empty() || !Reasonable(X) || !Reasonable(Y)) return;
  const QRect sr(0, 0, Graphic->Width(), Graphic->Height());
  const TRect dr{X, Y, X + Graphic->Width(), Y + Graphic->Height()};
  // Drawing a bitmap onto itself does nothing here; CopyRect handles that case through a snapshot.
  if (Graphic == fTarget) return;
  if (!BlitRows(*this, fTransform, Graphic, sr, dr)) Blit(*this, fTransform, Graphic, sr, dr);
}

void TCanvas::StretchDraw(const TRect& Dest, TBitmap* Graphic) {
  // The size check in BlitRows sorts out the unscaled case, so an equal-sized Dest can still take
  // the fast path.
  if (!Graphic || Graphic->Empty() || Graphic == fTarget) return;
  const QRect sr(0, 0, Graphic->Width(), Graphic->Height());
  if (!BlitRows(*this, fTransform, Graphic, sr, Dest)) Blit(*this, fTransform, Graphic, sr, Dest);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
  if (!Source || !Source->fTarget) return;
  TRect s = SourceRect;
  // SourceRect is in the source canvas's logical coordinates, while the copy routines read device
  // pixels. As in FillLogical, the last pixel inside is mapped so that mirrored rectangles come
  // out right: with an offset of 10, [0, 5) becomes [10, 15).
  if (IsAxisAligned(Source->fTransform) && SourceRect.Width() > 0 && SourceRect.Height() > 0) {
    const TPoint a = MapPx(Source->fTransform, s.Left, s.Top);
    const TPoint b = MapPx(Source->fTransform, s.Right - 1, s.Bottom - 1);
    s = TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1};
  }
  const QRect sr(s.Left, s.Top, s.Width(), s.Height());
  if (Source->fTarget == fTarget) {
    // Overlapping copies inside one bitmap read from a snapshot.
    TBitmap snapshot;
    snapshot.Assign(fTarget);
    // Goes straight to Blit, which reads pixels from the snapshot while writing to the live
    // bitmap, so earlier writes cannot be read back.
    Blit(*this, fTransform, &snapshot, sr, Dest);
    return;
  }
  if (!BlitRows(*this, fTransform, Source->fTarget, sr, Dest))
    Blit(*this, fTransform, Source->fTarget, sr, Dest);
}

void TCanvas::SetGraphicsMode(int Value) {
  fGraphicsMode = Value == GM_ADVANCED ? GM_ADVANCED : GM_COMPATIBLE;
  // Leaving advanced mode drops the transform, so compatible mode draws untransformed.
  if (fGraphicsMode == GM_COMPATIBLE) fTransform = TXForm{};
}

bool TCanvas::SetWorldTransform(const TXForm& Value) {
  // SetGraphicsMode(GM_ADVANCED) has to come first; otherwise the call is refused and the
  // transform stays unchanged.
  if (fGraphicsMode != GM_ADVANCED) return false;
  fTransform = Value;
  return true;
}

int TCanvas::SaveState() {
  fSaved.push_back(TSaved{fPen, fBrush, fFont, fPenPos, fStretchMode, fGraphicsMode, fTransform});
  // The returned id is the stack depth after the push, starting at 1, which leaves 0 free as an
  // invalid id for RestoreState.
  return int(fSaved.size());
}

bool TCanvas::RestoreState(int Id) {
  if (Id <= 0 || Id > int(fSaved.size())) return false;
  // Copied out first, because the resize below destroys the entry.
  const TSaved s = fSaved[size_t(Id - 1)];
  // Discards the restored entry and those saved after it. With three saved states, restoring id 2
  // leaves one, and ids 2 and 3 are no longer valid.
  fSaved.resize(size_t(Id - 1));
  fPen = s.Pen;
  fBrush = s.Brush;
  fFont = s.Font;
  fPenPos = s.PenPos;
  fStretchMode = s.StretchMode;
  fGraphicsMode = s.GraphicsMode;
  fTransform = s.Transform;
  return true;
}

TCanvas* ScreenMeasureCanvas() {
  // One canvas per thread, so threads do not share font state. It has no bitmap: measuring text
  // works, drawing calls leave no pixels, and Pixels returns clNone. A font set on it stays for
  // later callers on the same thread.
  thread_local TCanvas canvas(nullptr);
  return &canvas;
}
