// Pixel format conversion.
//
// Every format converts to and from pw24RGB by its own routine; any other pair of formats goes
// through a 24-bit colour row, except the gray-to-gray and gray-to-48-bit pairs, which have
// direct paths so that 16-bit and float levels keep their precision.
//
// pwCMYK to colour: with UseCMYKProfile on, the colour-managed transform of the bitmap's I/O link
// is used (this library cannot depend on the colour engine); without a link, and whenever the
// link declines, the plain ink formula applies.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_math.h"

namespace {

// Gray needs this clamp because its weights come from settings and need not add up to 100, so a
// weighted sum can leave the byte range.
uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Rounded into lo .. hi (NaN gives 0).
int RoundClamped(double v, double lo, double hi) { return PWRound(std::clamp(v, lo, hi)); }

// State of one conversion, filled before the first row and passed to the row routines. The
// diffusion errors and the scratch tables live here, so rows of one image must share one context,
// while separate images need separate ones.
struct TConvContext {
  std::vector<TRGB> SourcePalette;  // always 256 entries when the source is pw8p
  // Percent weights for red, green and blue. InitContext replaces these defaults with the global
  // settings.
  int RedCoef = 21, GreenCoef = 71, BlueCoef = 8;
  TPWDitherMethod Dither = pwThreshold;
  // Picks the line of the ordered dither matrix. ConvertPixelsFrom sets it for each row; in
  // PWConvertRow it stays 0.
  int Row = 0;
  // Display window for gray sources into pw24RGB.
  const uint8_t* WindowLut = nullptr;
  // Owns the memory WindowLut points into, so it must not be resized after BuildWindow, and a
  // copied context would still point at the first one's table.
  std::vector<uint8_t> WindowTable;
  // Destination palette for pw8p: exact when the image has at most 256 colours.
  bool ExactPalette = false;
  // Maps Key(colour) to a palette index. It first serves as the set of distinct colours and gets
  // its real indices only after the counting pass.
  std::unordered_map<uint32_t, uint8_t> ColorIndex;
  // Error rows for error-diffusion reduction to one bit (width + 2 entries each).
  std::vector<int> ErrCur, ErrNext;
  bool UseCMYKProfile = true;
  IPWBitmapIOLink* Link = nullptr;  // supplies the CMYK colour profile

  // Weighted mean with the fraction cut off. With the default weights pure green gives 255 * 71 /
  // 100 = 181 and white gives 25500 / 100 = 255.
  uint8_t Gray(TRGB c) const {
    return ClampByte((c.r * RedCoef + c.g * GreenCoef + c.b * BlueCoef) / 100);
  }
};

// ---------------------------------------------------------------- into 24-bit colour

void Lab2RGB(const TCIELab& p, TRGB& out) {
  // Lightness is stored as a byte, so 255 stands for L = 100; a and b are signed bytes used
  // without scaling.
  const double L = p.l * 100.0 / 255.0;
  const double fy = (L + 16.0) / 116.0;
  const double fx = p.a / 500.0 + fy;
  const double fz = fy - p.b / 200.0;
  // Inverse of f in RGB2Lab: a cube above the cutoff and a straight line below it. The constants
  // of the two functions belong together, and changing one side alone would shift colours on a
  // round trip.
  auto inv = [](double t) {
    const double t3 = t * t * t;
    return t3 > 0.008856 ? t3 : (t - 16.0 / 116.0) / 7.787;
  };
  // These factors restore the white point that RGB2Lab divides out, so both places must use the
  // same three numbers.
  const double X = inv(fx) * 0.95047;
  const double Y = inv(fy) * 1.0;
  const double Z = inv(fz) * 1.08883;
  double r = X * 3.2406 + Y * -1.5372 + Z * -0.4986;
  double g = X * -0.9689 + Y * 1.8758 + Z * 0.0415;
  double b = X * 0.0557 + Y * -0.204 + Z * 1.057;
  // Colours outside the RGB gamut can give negative components. They take the linear branch, so
  // pow gets no negative base, and RoundClamped then pins them to 0.
  auto gamma = [](double v) {
    return v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
  };
  out.r = static_cast<uint8_t>(RoundClamped(gamma(r) * 255.0, 0, 255));
  out.g = static_cast<uint8_t>(RoundClamped(gamma(g) * 255.0, 0, 255));
  out.b = static_cast<uint8_t>(RoundClamped(gamma(b) * 255.0, 0, 255));
}

// Each level times 0x010101 is the pixel; four-byte stores overlap by one, so the last pixel is
// written on its own to stay inside the row.
void Gray8To24(const uint8_t* s, uint8_t* o, int n) {
  int x = 0;
  // The fourth byte of each store is zero and lands on the next pixel, which then overwrites it.
  // For n = 2 the loop writes bytes 0 to 3 and the final line writes bytes 3 to 5.
  for (; x + 1 < n; ++x, o += 3) {
    const uint32_t v = s[x] * 0x010101u;
    std::memcpy(o, &v, 4);
  }
  if (x < n) o[0] = o[1] = o[2] = s[x];
}

// First half of the two-step route: expands n pixels of format f into d, which must hold n
// entries. Multi-byte samples are read through memcpy because a row pointer need not be aligned
// for them.
void ToRGB(const uint8_t* s, TPWPixelFormat f, TRGB* d, int n, const TConvContext& ctx) {
  switch (f) {
    case pw1g:
      for (int x = 0; x < n; ++x) {
        // The leftmost pixel is the highest bit of its byte: pixel 10 is in byte 1 under mask
        // 0x20.
        const uint8_t v = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        d[x] = TRGB{v, v, v};
      }
      break;
    case pw8p:
      // The index is not range-checked, which is why the palette must have 256 entries whatever
      // number of colours is in use.
      for (int x = 0; x < n; ++x) d[x] = ctx.SourcePalette[s[x]];
      break;
    case pw8g:
      if (ctx.WindowLut) {
        for (int x = 0; x < n; ++x) {
          const uint8_t v = ctx.WindowLut[s[x]];
          d[x] = TRGB{v, v, v};
        }
      } else {
        Gray8To24(s, reinterpret_cast<uint8_t*>(d), n);
      }
      break;
    case pw16g:
      for (int x = 0; x < n; ++x) {
        uint16_t w;
        std::memcpy(&w, s + x * 2, 2);
        // Without a window the high byte is taken, not a rounded value: 0x12FF gives 0x12. The
        // direct 16-to-8-bit path cuts the same way.
        const uint8_t v = ctx.WindowLut ? ctx.WindowLut[w] : static_cast<uint8_t>(w >> 8);
        d[x] = TRGB{v, v, v};
      }
      break;
    case pw24RGB:
      std::memcpy(d, s, static_cast<size_t>(n) * 3);
      break;
    case pw32f:
      for (int x = 0; x < n; ++x) {
        float v;
        std::memcpy(&v, s + x * 4, 4);
        // Out-of-range levels wrap (low eight bits of the truncated value); only NaN and values
        // beyond the 64-bit range are pinned, where truncation has no defined result.
        const double t = std::trunc(static_cast<double>(v) * 255.0);
        const int64_t i = std::isnan(t) ? 0 : static_cast<int64_t>(std::clamp(t, -9.2e18, 9.2e18));
        const uint8_t b = static_cast<uint8_t>(static_cast<uint64_t>(i) & 0xFF);
        d[x] = TRGB{b, b, b};
      }
      break;
    case pwCMYK: {
      const auto* px = reinterpret_cast<const TCMYK*>(s);
      // The link's result counts only when it returns true; otherwise the loop below writes the
      // whole row by formula.
      if (ctx.UseCMYKProfile && ctx.Link && ctx.Link->CMYKToRGBRow(px, d, n)) break;
      for (int x = 0; x < n; ++x) {
        // Inks are stored inverted, 255 meaning no ink and k = 0 meaning black. With k = 200 and c
        // = 128 red is 25600 / 255 = 100.
        const TCMYK c = px[x];
        d[x].r = static_cast<uint8_t>(c.k * c.c / 255);
        d[x].g = static_cast<uint8_t>(c.k * c.m / 255);
        d[x].b = static_cast<uint8_t>(c.k * c.y / 255);
      }
      break;
    }
    case pw48RGB: {
      // High bytes of the little-endian words r, g, b (bytes 1, 3, 5), stored as b, g, r.
      static_assert(std::endian::native == std::endian::little);
      auto* o = reinterpret_cast<uint8_t*>(d);
      for (int x = 0; x < n; ++x, s += 6, o += 3) {
        o[0] = s[5];
        o[1] = s[3];
        o[2] = s[1];
      }
      break;
    }
    case pwCIELab: {
      const auto* px = reinterpret_cast<const TCIELab*>(s);
      for (int x = 0; x < n; ++x) Lab2RGB(px[x], d[x]);
      break;
    }
    case pw32RGB:
      // The first three bytes already have the b, g, r order of TRGB; the fourth is dropped.
      for (int x = 0; x < n; ++x) std::memcpy(&d[x], s + x * 4, 3);
      break;
    default:
      // A format without a case yields black, so a following FromRGB does not read stale scratch
      // pixels.
      std::memset(d, 0, static_cast<size_t>(n) * 3);
      break;
  }
}

// ---------------------------------------------------------------- out of 24-bit colour

void RGB2Lab(TRGB c, TCIELab& out) {
  // Undoes the sRGB transfer curve, since the matrix below holds for linear light only.
  auto lin = [](uint8_t v) {
    const double x = v / 255.0;
    return x > 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92;
  };
  const double r = lin(c.r), g = lin(c.g), b = lin(c.b);
  const double X = (r * 0.4124 + g * 0.3576 + b * 0.1805) / 0.95047;
  const double Y = (r * 0.2126 + g * 0.7152 + b * 0.0722) / 1.0;
  const double Z = (r * 0.0193 + g * 0.1192 + b * 0.9505) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  const double fx = f(X), fy = f(Y), fz = f(Z);
  out.l = static_cast<uint8_t>(RoundClamped((116.0 * fy - 16.0) * 255.0 / 100.0, 0, 255));
  // Neutral grays have nearly equal fx, fy and fz, so a and b round to 0. Strong colours are
  // pinned to the signed byte range instead of wrapping to the opposite hue.
  out.a = static_cast<int8_t>(RoundClamped(500.0 * (fx - fy), -128, 127));
  out.b = static_cast<int8_t>(RoundClamped(200.0 * (fy - fz), -128, 127));
}

// Inverse of red = K x C div 255 that the forward formula reproduces exactly.
uint8_t InkFor(int v, int k) { return static_cast<uint8_t>((v * 255 + k - 1) / k); }

// Holds each value from 0 to 63 once, so an 8 x 8 tile of even gray switches its pixels on one
// after another as the level rises.
constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Packs n pixels into bits after reducing them to gray. Error diffusion depends on rows arriving
// in order with one context; the ordered method needs only ctx.Row, and the threshold needs
// neither.
void RGBTo1Bit(const TRGB* s, uint8_t* d, int n, TConvContext& ctx) {
  // The row is cleared first because set only turns bits on. Ten pixels take two bytes, and the
  // spare bits stay 0.
  std::memset(d, 0, static_cast<size_t>((n + 7) / 8));
  auto set = [d](int x) { d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); };
  switch (ctx.Dither) {
    case pwOrdered:
      // Both sides are scaled by 64 to stay in integers. Black never passes, as 0 > 127 fails even
      // for entry 0, and white passes even for entry 63, as 16320 > 16192.
      for (int x = 0; x < n; ++x)
        if (ctx.Gray(s[x]) * 64 > kBayer8[ctx.Row & 7][x & 7] * 255 + 127) set(x);
      break;
    case pwDithering: {
      // Floyd-Steinberg: errors carried to the right and into the next row.
      if (static_cast<int>(ctx.ErrCur.size()) < n + 2) {
        ctx.ErrCur.assign(n + 2, 0);
        ctx.ErrNext.assign(n + 2, 0);
      }
      for (int x = 0; x < n; ++x) {
        // Errors are kept times 16 and shifted by one entry, so pixel x reads entry x + 1 and the
        // edge pixels need no tests. A level of 100 gives black with error 100, and the right
        // neighbour then gets 700 / 16 = 43.
        const int v = ctx.Gray(s[x]) + ctx.ErrCur[x + 1] / 16;
        const int out = v >= 128 ? 255 : 0;
        if (out) set(x);
        const int e = v - out;
        ctx.ErrCur[x + 2] += e * 7;
        ctx.ErrNext[x] += e * 3;
        ctx.ErrNext[x + 1] += e * 5;
        ctx.ErrNext[x + 2] += e;
      }
      // The errors gathered for the row below become current. The other buffer must be cleared, or
      // this row's used errors would be added again.
      ctx.ErrCur.swap(ctx.ErrNext);
      std::fill(ctx.ErrNext.begin(), ctx.ErrNext.end(), 0);
      break;
    }
    case pwThreshold:
    default:
      for (int x = 0; x < n; ++x)
        if (ctx.Gray(s[x]) >= 128) set(x);
      break;
  }
}

// Rounds each channel to the 3-3-2 cube: red in the top three bits, green in the next three, blue
// in the low two. ConvertPixelsFrom builds its uniform palette with the same layout, so the two
// must change together.
uint8_t UniformIndex(TRGB c) {
  const int r = (c.r * 7 + 127) / 255, g = (c.g * 7 + 127) / 255, b = (c.b * 3 + 127) / 255;
  return static_cast<uint8_t>((r << 5) | (g << 2) | b);
}

// Packs a colour with red in the low byte. ConvertPixelsFrom unpacks it in the same order to fill
// the palette.
uint32_t Key(TRGB c) { return c.r | (c.g << 8) | (c.b << 16); }

// Second half of the two-step route: writes n colours as format f. The context is not const
// because error diffusion updates its buffers. A format without a case leaves d as it was.
void FromRGB(const TRGB* s, uint8_t* d, TPWPixelFormat f, int n, TConvContext& ctx) {
  switch (f) {
    case pw1g:
      RGBTo1Bit(s, d, n, ctx);
      break;
    case pw8p:
      if (ctx.ExactPalette) {
        for (int x = 0; x < n; ++x) {
          const auto it = ctx.ColorIndex.find(Key(s[x]));
          // A colour missing from the table falls back to index 0.
          d[x] = it != ctx.ColorIndex.end() ? it->second : 0;
        }
      } else {
        for (int x = 0; x < n; ++x) d[x] = UniformIndex(s[x]);
      }
      break;
    case pw8g:
      for (int x = 0; x < n; ++x) d[x] = ctx.Gray(s[x]);
      break;
    case pw16g:
      for (int x = 0; x < n; ++x) {
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and the high
        // byte gives back the same level.
        const uint16_t w = static_cast<uint16_t>(ctx.Gray(s[x]) * 257);
        std::memcpy(d + x * 2, &w, 2);
      }
      break;
    case pw24RGB:
      std::memcpy(d, s, static_cast<size_t>(n) * 3);
      break;
    case pw32f:
      for (int x = 0; x < n; ++x) {
        const float v = ctx.Gray(s[x]) / 255.0f;
        std::memcpy(d + x * 4, &v, 4);
      }
      break;
    case pwCMYK:
      for (int x = 0; x < n; ++x) {
        const TRGB c = s[x];
        const int k = std::max({c.r, c.g, c.b});
        TCMYK o{255, 255, 255, static_cast<uint8_t>(k)};
        // The test keeps k = 0 away from the division in InkFor; black keeps the no-ink values set
        // above. The largest channel becomes k, so its own ink is 255.
        if (k > 0) o = TCMYK{InkFor(c.r, k), InkFor(c.g, k), InkFor(c.b, k), static_cast<uint8_t>(k)};
        std::memcpy(d + x * 4, &o, 4);
      }
      break;
    case pw48RGB:
      for (int x = 0; x < n; ++x) {
        const uint16_t w[3] = {static_cast<uint16_t>(s[x].r * 257), static_cast<uint16_t>(s[x].g * 257),
                               static_cast<uint16_t>(s[x].b * 257)};
        std::memcpy(d + x * 6, w, 6);
      }
      break;
    case pwCIELab:
      for (int x = 0; x < n; ++x) {
        TCIELab o{};
        RGB2Lab(s[x], o);
        std::memcpy(d + x * 3, &o, 3);
      }
      break;
    case pw32RGB:
      for (int x = 0; x < n; ++x) {
        const uint8_t px[4] = {s[x].b, s[x].g, s[x].r, 255};
        std::memcpy(d + x * 4, px, 4);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- direct gray paths

uint16_t Load16(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
float LoadF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store16(uint8_t* p, uint16_t w) { std::memcpy(p, &w, 2); }
void StoreF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

uint16_t Clamp16(double v) { return static_cast<uint16_t>(RoundClamped(v, 0.0, 65535.0)); }

// Handles the pairs that would lose precision in 8 bits per channel, plus pw1g to pw8g. It returns
// false for other pairs before writing anything, so the caller can carry on with d untouched.
bool ConvertDirect(const uint8_t* s, TPWPixelFormat sf, uint8_t* d, TPWPixelFormat df, int n,
                   const TConvContext& ctx) {
  if (sf == pw8g && df == pw16g) {
    for (int x = 0; x < n; ++x) Store16(d + x * 2, static_cast<uint16_t>(s[x] * 257));
  } else if (sf == pw16g && df == pw8g) {
    for (int x = 0; x < n; ++x) d[x] = static_cast<uint8_t>(Load16(s + x * 2) >> 8);
  } else if (sf == pw8g && df == pw32f) {
    for (int x = 0; x < n; ++x) StoreF(d + x * 4, s[x] / 255.0f);
  } else if (sf == pw16g && df == pw32f) {
    for (int x = 0; x < n; ++x) StoreF(d + x * 4, Load16(s + x * 2) / 65535.0f);
  } else if (sf == pw32f && df == pw16g) {
    // Unlike the 8-bit route, levels outside 0 to 1 are pinned here: 1.5 becomes 65535, not a
    // wrapped value.
    for (int x = 0; x < n; ++x) Store16(d + x * 2, Clamp16(LoadF(s + x * 4) * 65535.0));
  } else if (sf == pw16g && df == pw48RGB) {
    for (int x = 0; x < n; ++x) {
      const uint16_t w = Load16(s + x * 2);
      const uint16_t px[3] = {w, w, w};
      std::memcpy(d + x * 6, px, 6);
    }
  } else if (sf == pw48RGB && df == pw16g) {
    for (int x = 0; x < n; ++x) {
      uint16_t w[3];
      std::memcpy(w, s + x * 6, 6);
      // The same percent weights as Gray, applied to full 16-bit words. The 64-bit sum leaves room
      // for large weights from the settings.
      const int64_t g = (static_cast<int64_t>(w[0]) * ctx.RedCoef +
                         static_cast<int64_t>(w[1]) * ctx.GreenCoef +
                         static_cast<int64_t>(w[2]) * ctx.BlueCoef) / 100;
      Store16(d + x * 2, static_cast<uint16_t>(std::clamp<int64_t>(g, 0, 65535)));
    }
  } else if (sf == pw1g && df == pw8g) {
    for (int x = 0; x < n; ++x) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  } else {
    return false;
  }
  return true;
}

// Tries the cheapest route first: plain copy, direct pair, one step to or from 24-bit colour, and
// at last two steps through rgb. That scratch row only grows, so callers reuse it across rows.
void ConvertRowCtx(const uint8_t* s, TPWPixelFormat sf, uint8_t* d, TPWPixelFormat df, int n,
                   TConvContext& ctx, std::vector<TRGB>& rgb) {
  if (sf == df) {
    // Rounds the bit count up to whole bytes: 10 pixels at 1 bit copy 2 bytes, spare bits
    // included.
    std::memcpy(d, s, static_cast<size_t>((static_cast<int64_t>(n) * PWPixelFormatInfo(sf).BitCount + 7) / 8));
    return;
  }
  if (!ctx.WindowLut && ConvertDirect(s, sf, d, df, n, ctx)) return;
  if (df == pw24RGB) {
    // Dest already has the layout of TRGB here, so the scratch row is not needed.
    ToRGB(s, sf, reinterpret_cast<TRGB*>(d), n, ctx);
    return;
  }
  if (sf == pw24RGB) {
    FromRGB(reinterpret_cast<const TRGB*>(s), d, df, n, ctx);
    return;
  }
  if (static_cast<int>(rgb.size()) < n) rgb.resize(n);
  ToRGB(s, sf, rgb.data(), n, ctx);
  FromRGB(rgb.data(), d, df, n, ctx);
}

void InitContext(TConvContext& ctx) {
  // The settings are read once per conversion, so the rows of one image share the same weights.
  TPWGlobalSettings& g = PWGlobalSettings();
  ctx.RedCoef = g.RedToGrayCoef;
  ctx.GreenCoef = g.GreenToGrayCoef;
  ctx.BlueCoef = g.BlueToGrayCoef;
  ctx.UseCMYKProfile = g.UseCMYKProfile;
}

// The window rule maps gray levels into 0..255 around centre (black + white) / 2.
void BuildWindow(TConvContext& ctx, double black, double white, int levels) {
  // c - d / 2 is black and c + d / 2 is white. For 50 and 150, level 75 gives floor(63.75 + 0.5) =
  // 64. With black above white no level reaches the division: those up to black give 0 and the
  // rest 255.
  const double c = (black + white) / 2.0, d = white - black;
  ctx.WindowTable.resize(static_cast<size_t>(levels));
  for (int v = 0; v < levels; ++v) {
    uint8_t out;
    if (v <= c - d / 2.0) out = 0;
    else if (v > c + d / 2.0) out = 255;
    else out = static_cast<uint8_t>(std::clamp(std::floor(((v - c) / d + 0.5) * 255.0 + 0.5), 0.0, 255.0));
    ctx.WindowTable[v] = out;
  }
  ctx.WindowLut = ctx.WindowTable.data();
}

}  // namespace

// Converts a single row without a bitmap. Each call has a fresh context, so one-bit output uses
// the plain threshold and pw8p output gets 3-3-2 cube indices. Unusable arguments return with Dest
// unchanged.
void PWConvertRow(const uint8_t* Source, TPWPixelFormat SourceFormat, uint8_t* Dest,
                  TPWPixelFormat DestFormat, int Count, const TRGB* SourcePalette,
                  IPWBitmapIOLink* Link) {
  if (!Source || !Dest || Count <= 0 || SourceFormat >= PWPixelFormatCount ||
      DestFormat >= PWPixelFormatCount || SourceFormat == pwNull || DestFormat == pwNull)
    return;
  TConvContext ctx;
  InitContext(ctx);
  ctx.Link = Link;
  // Reads 256 entries whatever number is in use, so the caller's array must be that long. Without
  // a palette each index becomes black.
  if (SourcePalette) ctx.SourcePalette.assign(SourcePalette, SourcePalette + 256);
  else ctx.SourcePalette.assign(256, TRGB{0, 0, 0});
  std::vector<TRGB> rgb;
  ConvertRowCtx(Source, SourceFormat, Dest, DestFormat, Count, ctx, rgb);
}

// Fills this bitmap, already allocated in its target format, from the top-left area both bitmaps
// share. Pixels outside that area keep their values.
void TPWBitmap::ConvertPixelsFrom(TPWBitmap* Source) {
  if (!Source || Source->fPixelFormat == pwNull || fPixelFormat == pwNull) return;
  const int w = std::min(fWidth, Source->fWidth);
  const int h = std::min(fHeight, Source->fHeight);
  if (w <= 0 || h <= 0) return;
  const TPWPixelFormat sf = Source->fPixelFormat, df = fPixelFormat;
  TConvContext ctx;
  InitContext(ctx);
  ctx.Dither = fDefaultDitherMethod;
  ctx.Link = fIOLink ? fIOLink : Source->fIOLink;
  ctx.SourcePalette = Source->fRGBPalette;
  // Missing entries are padded with black, since ToRGB indexes the palette without a check.
  ctx.SourcePalette.resize(256, TRGB{0, 0, 0});
  // Equal black and white values mean no window, which also keeps a zero width out of BuildWindow.
  const bool window = df == pw24RGB && (sf == pw8g || sf == pw16g) && fBlackValue != fWhiteValue;
  if (window) BuildWindow(ctx, fBlackValue, fWhiteValue, static_cast<int>(PWPixelFormatInfo(sf).WhiteValue) + 1);

  TPWAccessGuard readOnly(Source, pwdRead);
  std::vector<TRGB> rgb(static_cast<size_t>(w));
  if (df == pw8p) {
    // A palette of the image's own colours when it has few enough, else a uniform 3-3-2 cube.
    for (int y = 0; y < h && ctx.ColorIndex.size() <= 256; ++y) {
      ToRGB(Source->GetScanline(y), sf, rgb.data(), w, ctx);
      for (int x = 0; x < w && ctx.ColorIndex.size() <= 256; ++x)
        ctx.ColorIndex.emplace(Key(rgb[x]), 0);
    }
    fRGBPalette.assign(256, TRGB{0, 0, 0});
    ctx.ExactPalette = ctx.ColorIndex.size() <= 256;
    if (ctx.ExactPalette) {
      std::vector<uint32_t> keys;
      for (auto& kv : ctx.ColorIndex) keys.push_back(kv.first);
      // The map's iteration order is unspecified; sorting makes the palette order depend on the
      // colours alone.
      std::sort(keys.begin(), keys.end());
      for (size_t i = 0; i < keys.size(); ++i) {
        // With at most 256 keys the index is at most 255 and fits the byte.
        ctx.ColorIndex[keys[i]] = static_cast<uint8_t>(i);
        fRGBPalette[i] = TRGB{static_cast<uint8_t>(keys[i] >> 16), static_cast<uint8_t>(keys[i] >> 8),
                              static_cast<uint8_t>(keys[i])};
      }
      fPaletteUsed = static_cast<int>(keys.size());
    } else {
      for (int i = 0; i < 256; ++i)
        fRGBPalette[i] = TRGB{static_cast<uint8_t>((i & 3) * 255 / 3),
                              static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7),
                              static_cast<uint8_t>((i >> 5) * 255 / 7)};
      fPaletteUsed = 256;
    }
  }
  TPWAccessGuard writeOnly(this, pwdWrite);
  for (int y = 0; y < h; ++y) {
    ctx.Row = y;
    const uint8_t* s = Source->GetScanline(y);
    uint8_t* d = GetScanline(y);
    if (s && d) ConvertRowCtx(s, sf, d, df, w, ctx, rgb);
  }
  if (window) {
    // The window is now part of the 24-bit pixels, so it is reset to the no-window state and
    // cannot be applied to them a second time.
    fBlackValue = 0;
    fWhiteValue = 0;
  }
}
