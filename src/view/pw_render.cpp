// The view renderer: clipping, the coordinate mapping, the per-format row renderers (each with
// and without blending), the adjustments and the filtered path.
#include "view/pw_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/pw_resample.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Adjustments: every per-channel adjustment is a function of the channel byte, so contrast,
// offsets, the black/white window and the colour map fold into one table per channel.
// ---------------------------------------------------------------------------------------------

struct TAdjustTables {
  // Indexed by the fetched channel byte. The tables are filled only when an adjustment is active;
  // otherwise they stay zero and RenderRows runs without reading them.
  uint8_t R[256], G[256], B[256];
};

// The black/white display window: levels up to the black value give 0, above the white value
// 255, a linear ramp between (v, black and white in the same level units).
uint8_t WindowLevel(double v, double black, double white) {
  // For black 50 and white 150 the centre is 100 and the width 100, so v = 100 gives floor(0.5 *
  // 255 + 0.5) = 128. With black above white the two tests below catch all levels, which leaves a
  // plain threshold at black, so the division runs only for a positive width.
  const double c = (black + white) / 2, d = white - black;
  if (v <= c - d / 2) return 0;
  if (v > c + d / 2) return 255;
  const double r = std::floor(((v - c) / d + 0.5) * 255 + 0.5);
  return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

// Decides whether the table lookup is compiled into the row loop. It has to test each setting
// BuildAdjustTables uses: a setting missing here would be ignored whenever it is the only one
// active.
bool HasAdjustments(TPWBitmap* S, bool ApplyWindowPerChannel) {
  const bool offsets = S->EnableChannelOffset() &&
                       (S->ChannelOffset(0) != 0 || S->ChannelOffset(1) != 0 || S->ChannelOffset(2) != 0);
  const bool window = ApplyWindowPerChannel && S->BlackValue() != S->WhiteValue();
  return offsets || S->Contrast() != 0 || window || !S->ColorMap().empty();
}

// Runs each of the 256 levels through contrast and offset, then the window, then the colour map.
// The order matters because each stage takes the previous stage's result as its input.
void BuildAdjustTables(TPWBitmap* S, bool ApplyWindowPerChannel, TAdjustTables& T) {
  const int k = PWContrastFactor(S->Contrast());
  const bool contrastOrOffset = S->Contrast() != 0 || S->EnableChannelOffset();
  // Offsets are given red, green, blue.
  const int off[3] = {S->EnableChannelOffset() ? S->ChannelOffset(0) : 0,
                      S->EnableChannelOffset() ? S->ChannelOffset(1) : 0,
                      S->EnableChannelOffset() ? S->ChannelOffset(2) : 0};
  uint8_t* tabs[3] = {T.R, T.G, T.B};
  const bool window = ApplyWindowPerChannel && S->BlackValue() != S->WhiteValue();
  const TPWArrayOfTRGB& map = S->ColorMap();
  for (int ch = 0; ch < 3; ++ch) {
    for (int c = 0; c < 256; ++c) {
      int v = c;
      if (contrastOrOffset) {
        // The offset is added before scaling, so contrast amplifies it: contrast 10 (k = 131072),
        // offset 10 and level 100 give 2 * (110 - 128) + 128 = 92. The product is formed in 64
        // bits because a large factor would overflow an int.
        const int64_t t = static_cast<int64_t>(k) * (v + off[ch] - 128) / 65536 + 128;
        v = static_cast<int>(std::clamp<int64_t>(t, 0, 255));
      }
      if (window) v = WindowLevel(v, S->BlackValue(), S->WhiteValue());
      if (!map.empty()) {
        // A map shorter than 256 entries repeats its last entry for the higher levels. Each
        // channel looks up its own level and takes only its own component from the entry.
        const TRGB& m = map[std::min<size_t>(v, map.size() - 1)];
        v = ch == 0 ? m.r : ch == 1 ? m.g : m.b;
      }
      tabs[ch][c] = static_cast<uint8_t>(v);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Pixel fetchers: source row + source column -> 24-bit colour, one per source format.
// ---------------------------------------------------------------------------------------------

struct FetchContext {
  // Must hold 256 entries, since Fetch8p indexes it with an unchecked byte; RenderUnfiltered
  // returns before rendering a pw8p source when it does not.
  const TRGB* Palette = nullptr;
  bool Window16 = false;  // pw16g with a black/white window
  // In 16-bit level units, read only when Window16 is set.
  double Black = 0, White = 0;
};

struct Fetch24 {
  static TRGB Get(const uint8_t* row, int x, const FetchContext&) {
    const uint8_t* p = row + 3 * static_cast<size_t>(x);
    return TRGB{p[0], p[1], p[2]};
  }
};
// The fourth byte is not looked at here; when it carries alpha, RenderRows reads it from the same
// source row.
struct Fetch32 {
  static TRGB Get(const uint8_t* row, int x, const FetchContext&) {
    const uint8_t* p = row + 4 * static_cast<size_t>(x);
    return TRGB{p[0], p[1], p[2]};
  }
};
struct Fetch1 {
  static TRGB Get(const uint8_t* row, int x, const FetchContext&) {
    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 with mask 0x80 >> 2 = 0x20.
    const uint8_t v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    return TRGB{v, v, v};
  }
};
struct Fetch8g {
  static TRGB Get(const uint8_t* row, int x, const FetchContext&) {
    const uint8_t v = row[x];
    return TRGB{v, v, v};
  }
};
struct Fetch8p {
  static TRGB Get(const uint8_t* row, int x, const FetchContext& c) { return c.Palette[row[x]]; }
};
struct Fetch16g {
  static TRGB Get(const uint8_t* row, int x, const FetchContext& c) {
    uint16_t v;
    std::memcpy(&v, row + 2 * static_cast<size_t>(x), 2);
    // Without a window the high byte is the result, so 0x1234 becomes 0x12. With one, the full
    // 16-bit level enters the ramp, so a narrow window keeps detail that the high byte alone would
    // lose.
    const uint8_t g = c.Window16 ? WindowLevel(v, c.Black, c.White) : static_cast<uint8_t>(v >> 8);
    return TRGB{g, g, g};
  }
};
struct Fetch32f {
  static TRGB Get(const uint8_t* row, int x, const FetchContext&) {
    float f;
    std::memcpy(&f, row + 4 * static_cast<size_t>(x), 4);
    // The low eight bits of the truncated level: values outside 0..1 wrap, as the conversion does.
    const double t = static_cast<double>(f) * 255.0;
    uint8_t g = 0;
    // 1.5 becomes 382 and wraps to 126. NaN, infinities and huge values stay at 0, because
    // converting them to a 64-bit integer is undefined.
    if (std::isfinite(t) && std::fabs(t) < 9.0e18) g = static_cast<uint8_t>(static_cast<int64_t>(t) & 0xFF);
    return TRGB{g, g, g};
  }
};
struct Fetch48 {
  static TRGB Get(const uint8_t* row, int x, const FetchContext&) {
    uint16_t w[3];
    std::memcpy(w, row + 6 * static_cast<size_t>(x), 6);  // r, g, b words
    // The words are stored red first while the colour is built blue first, hence the reversed
    // order.
    return TRGB{static_cast<uint8_t>(w[2] >> 8), static_cast<uint8_t>(w[1] >> 8),
                static_cast<uint8_t>(w[0] >> 8)};
  }
};
// Formats without a fetcher of their own (CMYK, CIE Lab) go through the bitmap's own row
// conversion (colour profile, Lab formula); the row is gathered first, so the fetch reads the
// converted copy.
struct FetchConverted {
  static TRGB Get(const uint8_t* row, int x, const FetchContext&) {
    const uint8_t* p = row + 3 * static_cast<size_t>(x);
    return TRGB{p[0], p[1], p[2]};
  }
};

// ---------------------------------------------------------------------------------------------
// The row renderers
// ---------------------------------------------------------------------------------------------

struct RenderJob {
  TPWBitmap* Source;
  TPWBitmap* Dest;
  TPWBitmap* Alpha;        // separate alpha channel to blend, or nullptr
  bool AlphaInFourth;      // alpha in the fourth byte of pw32RGB pixels
  int UX0, UX1, UY0, UY1;  // update area in Dest (exclusive ends)
  std::vector<int> Xs;     // source column per destination column of the update area
  std::vector<int> Ys;     // source row per destination row
  int Transparency;
  double Opacity;
  FetchContext Ctx;
  TAdjustTables Adjust;
  bool Gather;             // no fetcher of its own: convert the needed pixels of a row first
};

// D is the weight of s in 256ths, from 0 to 255: d = 100, s = 200 and D = 128 give 100 + (12800 >>
// 8) = 150. For s below d the shifted value is negative and rounds down.
inline uint8_t BlendChannel(int d, int s, int D) {
  return static_cast<uint8_t>(d + ((D * (s - d)) >> 8));
}

// Renders the update area row by row. Blend and Adjust are template arguments so that the inner
// loop carries no code for the steps a job does not need.
template <class F, bool Blend, bool Adjust>
void RenderRows(RenderJob& J) {
  const int n = J.UX1 - J.UX0;
  // Holds the last rendered row. When enlarging, neighbouring destination rows often share a
  // source row: with Ys of 0, 0, 1, 1 the second and fourth rows are plain copies.
  std::vector<uint8_t> last(static_cast<size_t>(n) * 3);
  std::vector<uint8_t> gathered;
  std::vector<int> gatherXs;
  const int* xs = J.Xs.data();
  if (J.Gather) {
    gathered.resize(static_cast<size_t>(n) * 4);
    gatherXs.resize(n);
    // Converted pixels already lie in destination order, so the fetch index is the identity. The
    // original xs is still needed to address alpha in the source row.
    for (int i = 0; i < n; ++i) gatherXs[i] = i;
  }
  const int bpp = J.Source->BitCount() / 8;
  std::vector<uint8_t> srcCopy(J.Gather ? static_cast<size_t>(n) * bpp : 0);
  const int noAlpha = static_cast<int>(J.Transparency * J.Opacity);
  // Source rows are never negative, so the first row is always rendered.
  int prevSy = -1;
  for (int y = J.UY0; y < J.UY1; ++y) {
    const int sy = J.Ys[y - J.UY0];
    uint8_t* d = J.Dest->GetScanline(y) + 3 * static_cast<size_t>(J.UX0);
    // A blended row also depends on what Dest already holds there, so it cannot be reused even if
    // the source row is the same.
    if (!Blend && sy == prevSy) {
      std::memcpy(d, last.data(), last.size());
      continue;
    }
    // In file storage only the row fetched last is valid: the fourth bytes come from this row.
    const uint8_t* row = J.Source->GetScanline(sy);
    const uint8_t* s = row;
    if (J.Gather) {
      // Picks just the mapped pixels, in destination order, so the conversion below handles n
      // pixels however wide the source is.
      for (int i = 0; i < n; ++i) std::memcpy(&srcCopy[static_cast<size_t>(i) * bpp], s + static_cast<size_t>(xs[i]) * bpp, bpp);
      PWConvertRow(srcCopy.data(), J.Source->PixelFormat(), gathered.data(), pw24RGB, n, nullptr,
                   J.Source->IOLink());
      s = gathered.data();
    }
    const int* sx = J.Gather ? gatherXs.data() : xs;
    const uint8_t* a = nullptr;
    if (Blend && J.Alpha) a = J.Alpha->GetScanline(sy);
    const uint8_t* a4 = (Blend && J.AlphaInFourth) ? row : nullptr;
    for (int i = 0; i < n; ++i) {
      TRGB p = F::Get(s, sx[i], J.Ctx);
      if constexpr (Adjust) {
        p.r = J.Adjust.R[p.r];
        p.g = J.Adjust.G[p.g];
        p.b = J.Adjust.B[p.b];
      }
      uint8_t* q = d + 3 * static_cast<size_t>(i);
      if constexpr (Blend) {
        int av = noAlpha;
        // Alpha is addressed by source column, not by sx, because the alpha row is never gathered.
        // A separate alpha channel takes precedence over the fourth byte.
        if (a) av = a[xs[i]];
        else if (a4) av = a4[4 * static_cast<size_t>(xs[i]) + 3];
        const int D = static_cast<int>(J.Opacity * std::min(J.Transparency, av));
        q[0] = BlendChannel(q[0], p.b, D);
        q[1] = BlendChannel(q[1], p.g, D);
        q[2] = BlendChannel(q[2], p.r, D);
      } else {
        q[0] = p.b;
        q[1] = p.g;
        q[2] = p.r;
      }
    }
    if (!Blend) std::memcpy(last.data(), d, last.size());
    prevSy = sy;
  }
}

// Turns the two run-time flags into template arguments, choosing one of four compiled row loops
// for the format.
template <class F>
void RenderFormat(RenderJob& J, bool blend, bool adjust) {
  if (blend)
    adjust ? RenderRows<F, true, true>(J) : RenderRows<F, true, false>(J);
  else
    adjust ? RenderRows<F, false, true>(J) : RenderRows<F, false, false>(J);
}

void RenderByFormat(RenderJob& J, bool blend, bool adjust) {
  switch (J.Source->PixelFormat()) {
    case pw24RGB: return RenderFormat<Fetch24>(J, blend, adjust);
    case pw32RGB: return RenderFormat<Fetch32>(J, blend, adjust);
    case pw1g: return RenderFormat<Fetch1>(J, blend, adjust);
    case pw8g: return RenderFormat<Fetch8g>(J, blend, adjust);
    case pw8p: return RenderFormat<Fetch8p>(J, blend, adjust);
    case pw16g: return RenderFormat<Fetch16g>(J, blend, adjust);
    case pw32f: return RenderFormat<Fetch32f>(J, blend, adjust);
    case pw48RGB: return RenderFormat<Fetch48>(J, blend, adjust);
    default:
      // CMYK, Lab and any format without a fetcher of its own: the general conversion, so that
      // a new format draws before it has a fast path.
      J.Gather = true;
      return RenderFormat<FetchConverted>(J, blend, adjust);
  }
}

// The rectangles after clipping. The caller's originals stay in TPWRenderParams, since the
// coordinate tables count from the unclipped origin.
struct Rects {
  int xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
};

// Cuts the parts of one axis that fall outside either bitmap, shrinking the other side in
// proportion; false when nothing is left. Worked in 64 bits: callers may pass extreme rectangles.
bool ClipAxis(int& dstOut, int& ddstOut, int& srcOut, int& dsrcOut, int dstLimit, int srcLimit) {
  int64_t dst = dstOut, ddst = ddstOut, src = srcOut, dsrc = dsrcOut;
  // Computed in floating point so that the product cannot overflow; the fraction is dropped.
  auto scaled = [](int64_t cut, int64_t num, int64_t den) {
    return static_cast<int64_t>(static_cast<double>(cut) * static_cast<double>(num) / static_cast<double>(den));
  };
  // Both sizes must be positive on entry, which RenderToTPWBitmap checks, so this division needs
  // no test. Example: dst -10, ddst 100, src 0, dsrc 50 cuts 10 destination and 5 source pixels,
  // leaving 0, 90, 5, 45.
  if (dst < 0) {
    const int64_t cut = -dst, scut = scaled(cut, dsrc, ddst);
    src += scut;
    dsrc -= scut;
    ddst -= cut;
    dst = 0;
  }
  // The sizes are tested again before each further cut, because the previous one may have used up
  // a side and the scaling divides by it.
  if (ddst > 0 && dsrc > 0 && dst + ddst > dstLimit) {
    const int64_t cut = dst + ddst - dstLimit;
    dsrc -= scaled(cut, dsrc, ddst);
    ddst -= cut;
  }
  // Tested after the destination cut, which may already have moved src to 0 or beyond. With dst 0,
  // ddst 100, src -10, dsrc 50 the destination becomes 20, 80 and the source 0, 40.
  if (ddst > 0 && dsrc > 0 && src < 0) {
    const int64_t cut = -src, dcut = scaled(cut, ddst, dsrc);
    dst += dcut;
    ddst -= dcut;
    dsrc -= cut;
    src = 0;
  }
  if (ddst > 0 && dsrc > 0 && src + dsrc > srcLimit) {
    const int64_t cut = src + dsrc - srcLimit;
    ddst -= scaled(cut, ddst, dsrc);
    dsrc -= cut;
  }
  // Final bounds against rounding in the scaled cuts. Each size is limited by the room left after
  // its own start, so the starts must be clamped first.
  dst = std::clamp<int64_t>(dst, 0, dstLimit);
  ddst = std::clamp<int64_t>(ddst, 0, dstLimit - dst);
  src = std::clamp<int64_t>(src, 0, srcLimit);
  dsrc = std::clamp<int64_t>(dsrc, 0, srcLimit - src);
  dstOut = static_cast<int>(dst);
  ddstOut = static_cast<int>(ddst);
  srcOut = static_cast<int>(src);
  dsrcOut = static_cast<int>(dsrc);
  return ddst > 0 && dsrc > 0;
}

// Source index per destination index of the update span.
std::vector<int> MapAxis(int u0, int u1, int dst0, int dst, int ddst, int src, int dsrc, const int* lut,
                         int lutCount, int srcLimit) {
  std::vector<int> m(std::max(0, u1 - u0));
  for (int v = u0; v < u1; ++v) {
    // Tables count from the unclipped origin dst0, while the linear mapping starts at the clipped
    // dst, which belongs to the clipped src.
    const int64_t li = int64_t(v) - dst0;
    double s;
    if (lut && li >= 0 && li < lutCount)
      s = lut[li];
    else
      s = std::trunc(static_cast<double>(v - dst) * dsrc / ddst + src);
    // Table entries are clamped as well, so a bad entry repeats an edge pixel instead of reading
    // outside the source. For dst 0, ddst 4, src 10, dsrc 2 the linear result is 10, 10, 11, 11.
    m[v - u0] = static_cast<int>(std::clamp(s, 0.0, static_cast<double>(srcLimit - 1)));
  }
  return m;
}

// Finds the alpha source, if any. Alpha in the fourth byte wins over a separate channel; the
// result also makes RenderUnfiltered choose the blending loop.
bool AlphaToBlend(TPWBitmap* S, bool EnableAlpha, TPWBitmap*& alpha, bool& inFourth) {
  alpha = nullptr;
  inFourth = false;
  if (!EnableAlpha) return false;
  if (S->PixelFormat() == pw32RGB && S->AlphaLocation() == iaRGBA) {
    inFourth = true;
    return true;
  }
  TPWBitmap* a = S->AlphaChannelOpt();
  // The channel is read with the source's own coordinates, so its size has to match. A full
  // channel is passed over, which spares the slower blending loop.
  if (a && !a->Full() && a->Width() == S->Width() && a->Height() == S->Height()) {
    alpha = a;
    return true;
  }
  return false;
}

void RenderUnfiltered(TPWBitmap* S, TPWBitmap* D, const TPWRenderParams& P, const Rects& r,
                      const TRect& upd, bool ApplyAdjustments = true) {
  const int ux0 = std::max(upd.Left, r.xDst), ux1 = std::min(upd.Right, r.xDst + r.dxDst);
  const int uy0 = std::max(upd.Top, r.yDst), uy1 = std::min(upd.Bottom, r.yDst + r.dyDst);
  // Besides saving work, this guarantees that the maps below have at least one entry, which
  // front() and back() rely on.
  if (ux0 >= ux1 || uy0 >= uy1) return;
  // Source pixels per destination pixel in 1/16384 units; 16384 means 1:1, and 99 source pixels
  // over 100 destination pixels give 16220.
  const int stepX = static_cast<int>(static_cast<double>(r.dxSrc) / r.dxDst * 16384);
  const int stepY = static_cast<int>(static_cast<double>(r.dySrc) / r.dyDst * 16384);
  TPWBitmap* alpha = nullptr;
  bool inFourth = false;
  const bool alphaBlend = AlphaToBlend(S, P.EnableAlpha, alpha, inFourth);
  const bool blend = P.Transparency < 255 || P.Opacity < 1.0 || alphaBlend;
  // A 16-bit gray window works on the 16-bit level; every other format windows its channels.
  const bool window16 = S->PixelFormat() == pw16g && S->BlackValue() != S->WhiteValue();
  // The 16-bit window is applied while fetching, so repeating it in the 8-bit tables would window
  // the levels twice.
  const bool perChannelWindow = S->PixelFormat() != pw16g;
  const bool adjust = ApplyAdjustments && HasAdjustments(S, perChannelWindow);

  RenderJob J{};
  J.Source = S;
  J.Dest = D;
  J.Alpha = alpha;
  J.AlphaInFourth = inFourth;
  J.UX0 = ux0;
  J.UX1 = ux1;
  J.UY0 = uy0;
  J.UY1 = uy1;
  J.Xs = MapAxis(ux0, ux1, P.xDst, r.xDst, r.dxDst, r.xSrc, r.dxSrc, P.XLUT, P.XLUTCount, S->Width());
  J.Ys = MapAxis(uy0, uy1, P.yDst, r.yDst, r.dyDst, r.ySrc, r.dySrc, P.YLUT, P.YLUTCount, S->Height());
  J.Transparency = P.Transparency;
  J.Opacity = P.Opacity;
  J.Gather = false;

  const bool contiguous = J.Xs.back() - J.Xs.front() == ux1 - ux0 - 1;
  // Shortcut for a 24-bit source shown 1:1 with nothing to change: whole row pieces are copied.
  // Rows still go through Ys, so a row table is respected.
  if (S->PixelFormat() == pw24RGB && stepX == 16384 && stepY == 16384 && !blend && !adjust &&
      P.RenderOperation == pwroNormal && contiguous) {
    const size_t bytes = static_cast<size_t>(ux1 - ux0) * 3;
    for (int y = uy0; y < uy1; ++y) {
      const uint8_t* s = S->GetScanline(J.Ys[y - uy0]) + 3 * static_cast<size_t>(J.Xs.front());
      std::memcpy(D->GetScanline(y) + 3 * static_cast<size_t>(ux0), s, bytes);
    }
    return;
  }
  J.Ctx.Palette = S->GetPaletteBuffer();
  J.Ctx.Window16 = window16 && ApplyAdjustments;
  J.Ctx.Black = S->BlackValue();
  J.Ctx.White = S->WhiteValue();
  if (S->PixelFormat() == pw8p && (!J.Ctx.Palette || S->GetPaletteLen() < 256)) return;
  if (adjust) BuildAdjustTables(S, perChannelWindow, J.Adjust);
  RenderByFormat(J, blend, adjust);
}

// The filtered path: the needed source part becomes a 24-bit bitmap (alpha alongside), is
// resampled to the destination size and then rendered 1:1.
void RenderFiltered(TPWBitmap* S, TPWBitmap* D, const TPWRenderParams& P, const Rects& r,
                    const TRect& upd) {
  // Scratch bitmap holding only the clipped source part, with its origin at 0, 0. If it cannot be
  // allocated, nothing is drawn.
  TPWBitmap part;
  if (!part.Allocate(r.dxSrc, r.dySrc, pw24RGB, -1, 255)) return;
  {
    TPWRenderParams copy;
    copy.xDst = 0;
    copy.yDst = 0;
    copy.dxDst = r.dxSrc;
    copy.dyDst = r.dySrc;
    copy.xSrc = r.xSrc;
    copy.ySrc = r.ySrc;
    copy.dxSrc = r.dxSrc;
    copy.dySrc = r.dySrc;
    // Colours must reach the part unblended; alpha is copied separately below and applied once, in
    // the final pass.
    copy.EnableAlpha = false;
    // Only the format conversion here; the adjustments apply after resampling.
    RenderUnfiltered(S, &part, copy, Rects{0, 0, r.dxSrc, r.dySrc, r.xSrc, r.ySrc, r.dxSrc, r.dySrc},
                     Rect(0, 0, r.dxSrc, r.dySrc), false);
  }
  TPWBitmap* alpha = nullptr;
  bool inFourth = false;
  const bool hasAlpha = AlphaToBlend(S, P.EnableAlpha, alpha, inFourth);
  if (hasAlpha) {
    TPWBitmap* pa = part.AlphaChannel();
    for (int y = 0; y < r.dySrc; ++y) {
      uint8_t* d = pa->GetScanline(y);
      // Source rows are offset by the part's origin, while the part's own rows count from 0.
      const uint8_t* s = inFourth ? S->GetScanline(r.ySrc + y) : alpha->GetScanline(r.ySrc + y);
      for (int x = 0; x < r.dxSrc; ++x) d[x] = inFourth ? s[4 * static_cast<size_t>(r.xSrc + x) + 3] : s[r.xSrc + x];
    }
    pa->SetFull(false);
  }
  TPWBitmap sized;
  if (!sized.Allocate(r.dxDst, r.dyDst, pw24RGB, -1, 255)) return;
  const TResampleFilter filter = inFourth ? rfWICFant : P.Filter;
  ResampleBitmapTo(&part, &sized, filter);
  // The final pass addresses this bitmap as 24-bit with exactly the destination size, so any other
  // result is dropped.
  if (sized.Width() != r.dxDst || sized.Height() != r.dyDst || sized.PixelFormat() != pw24RGB) return;
  // The settings move to the resampled bitmap so that the final RenderUnfiltered applies them to
  // the interpolated pixels.
  sized.SetContrast(S->Contrast());
  sized.SetEnableChannelOffset(S->EnableChannelOffset());
  for (int i = 0; i < 3; ++i) sized.SetChannelOffset(i, S->ChannelOffset(i));
  if (S->PixelFormat() != pw16g) {
    sized.SetBlackValue(S->BlackValue());
    sized.SetWhiteValue(S->WhiteValue());
  }
  sized.SetColorMap(S->ColorMap());
  // AlphaToBlend ignores a channel marked full, so without this the resampled alpha would not be
  // blended.
  if (TPWBitmap* sa = sized.AlphaChannelOpt()) sa->SetFull(false);
  TPWRenderParams one = P;
  // The tables hold columns and rows of the original source, which mean nothing in the resampled
  // bitmap.
  one.XLUT = nullptr;
  one.YLUT = nullptr;
  one.Filter = rfNone;
  one.xDst = r.xDst;
  one.yDst = r.yDst;
  one.xSrc = 0;
  one.ySrc = 0;
  one.dxSrc = r.dxDst;
  one.dySrc = r.dyDst;
  // The whole destination rectangle has been resampled, but upd still limits which pixels of Dest
  // are written.
  RenderUnfiltered(&sized, D, one, Rects{r.xDst, r.yDst, r.dxDst, r.dyDst, 0, 0, r.dxDst, r.dyDst}, upd);
}

}  // namespace

int PWContrastFactor(int Contrast) {
  // Setting 0 gives 65536, a factor of 1; -25 gives 32768, half the contrast; -100 gives 0, which
  // turns every channel into 128. Positive settings grow linearly: 10 gives 131072, twice the
  // contrast.
  if (Contrast < 0) return static_cast<int>((1.0 - std::sqrt(-static_cast<double>(Contrast)) / 10.0) * 65536.0);
  return static_cast<int>((Contrast / 10.0 + 1.0) * 65536.0);
}

void RenderToTPWBitmap(TPWBitmap* Source, TPWBitmap* Dest, const TPWRenderParams& P) {
  if (!Source || !Dest) return;
  // Checked ahead of the sizes, so a destination of the wrong format throws even if there would be
  // nothing to draw.
  if (Dest->PixelFormat() != pw24RGB) throw EPWException("Dest bitmap must be pw24RGB");
  if (P.dxDst <= 0 || P.dyDst <= 0 || P.dxSrc <= 0 || P.dySrc <= 0) return;
  if (Source->IsEmpty() || Dest->IsEmpty()) return;
  Rects r{P.xDst, P.yDst, P.dxDst, P.dyDst, P.xSrc, P.ySrc, P.dxSrc, P.dySrc};
  if (!ClipAxis(r.xDst, r.dxDst, r.xSrc, r.dxSrc, Dest->Width(), Source->Width())) return;
  if (!ClipAxis(r.yDst, r.dyDst, r.ySrc, r.dySrc, Dest->Height(), Source->Height())) return;
  TRect upd = P.UpdRect;
  // The default is the clipped destination rectangle, so this has to follow both ClipAxis calls.
  if (upd.Right <= upd.Left || upd.Bottom <= upd.Top) upd = Rect(r.xDst, r.yDst, r.xDst + r.dxDst, r.yDst + r.dyDst);
  upd = Rect(std::max(0, upd.Left), std::max(0, upd.Top), std::min(Dest->Width(), upd.Right),
             std::min(Dest->Height(), upd.Bottom));
  {
    // Lives only in this block, so the read access ends before Dest->Changed() runs.
    TPWAccessGuard ro(Source, pwdRead);
    // Compared after clipping. With equal sizes there is nothing to resample, so the filter is
    // ignored and the scratch bitmaps are avoided.
    const bool sameSize = r.dxSrc == r.dxDst && r.dySrc == r.dyDst;
    if (P.Filter == rfNone || sameSize)
      RenderUnfiltered(Source, Dest, P, r, upd);
    else
      RenderFiltered(Source, Dest, P, r, upd);
  }
  // Also reached when a renderer returned early, for example for a short palette or a failed
  // allocation.
  Dest->Changed();
}
