// Gaussian blur: a horizontal pass over every row, then a vertical pass over every column, each
// a one-dimensional convolution with integer 16.16 weights and one rounding add per value.
// Edge pixels are repeated outwards (padding with copies of the end values, or clamped row
// indexes), which gives exactly the sums of the edge taps times the edge value.
// All sums are of non-negative terms below 2^31, so the order of the adds never changes a result;
// that lets the vector forms sum two taps per multiply-add and keep whole blocks in registers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize")
#endif
#include "proc/pw_gaussianblur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/pw_math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define PW_BLUR_SSE2 1
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
// AVX2 forms are compiled for that target alone and chosen at run time.
#define PW_BLUR_AVX2 1
#define PW_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

TPWGaussKernel PWGaussianKernel(double Radius) {
  TPWGaussKernel k;
  double w[201];
  double s = 0;
  for (int i = -100; i <= 100; ++i) {
    const double q = i / Radius;
    w[i + 100] = std::exp(-(q * q) / 2);
    s += w[i + 100];
  }
  for (int i = 0; i < 201; ++i) k.Weights[i] = PWRound(w[i] * 65536 / s);
  int h = 100;
  while (h > 1 && k.K(h) == 0 && k.K(-h) == 0) --h;
  k.HalfWidth = h;
  return k;
}

namespace {

constexpr int kRound = 0x8000;
// Bytes of a row handled per strip of the vertical pass: the strip's rows stay in cache while
// every output row of the strip is computed.
constexpr int kStripBytes = 1536;
// Rows of the intermediate image are padded to this many bytes so that whole vector blocks can
// be read and written past the last pixel.
constexpr int kBlock = 32;

uint8_t Store(int Acc) { return static_cast<uint8_t>(std::min(Acc >> 16, 255)); }

size_t RoundUp(size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// Reports a percentage when a handler exists and it differs from the last one reported.
struct TBlurProgress {
  const TPWProgressEvent& Handler;
  TObject* Sender;
  double q;
  int Last = -1;
  void Step(int Done) {
    if (!Handler) return;
    const int per = static_cast<int>(Done * q);
    if (per == Last) return;
    Last = per;
    Handler(Sender, per);
  }
};

// The kernel is symmetric: Weights[k] is the weight of offsets -k and +k.
struct TTaps {
  int Half;
  int Weights[102];  // [0 ... Half], then zeros so that taps can be taken two at a time
  bool Simd;         // every weight fits a signed 16-bit multiply
};

TTaps MakeTaps(const TPWGaussKernel& K) {
  TTaps t{};
  t.Half = K.HalfWidth;
  t.Simd = true;
  for (int k = 0; k <= t.Half; ++k) {
    t.Weights[k] = K.K(k);
    if (t.Weights[k] > 32767) t.Simd = false;
  }
#if !defined(PW_BLUR_SSE2)
  t.Simd = false;
#endif
  return t;
}

// Plain form, for targets without SSE2 and for kernels with a centre weight above 32767 (radii
// below about 0.8). Src(j)[i] is the value at tap j (-Half ... Half) of output i.
template <typename TSrc>
void ConvolvePlain(const TTaps& T, TSrc Src, uint8_t* Out, int Count, std::vector<int>& Acc) {
  Acc.resize(static_cast<size_t>(Count));
  int* acc = Acc.data();
  const uint8_t* c = Src(0);
  for (int i = 0; i < Count; ++i) acc[i] = kRound + T.Weights[0] * c[i];
  for (int k = 1; k <= T.Half; ++k) {
    const uint8_t* lo = Src(-k);
    const uint8_t* hi = Src(k);
    const int w = T.Weights[k];
    for (int i = 0; i < Count; ++i) acc[i] += w * (lo[i] + hi[i]);
  }
  for (int i = 0; i < Count; ++i) Out[i] = Store(acc[i]);
}

#if defined(PW_BLUR_SSE2)
// Weight pair (Weights[k], Weights[k + 1]) repeated across a register, for _mm_madd_epi16 on
// interleaved tap sums.
__m128i WeightPair(const TTaps& T, int k) {
  return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(T.Weights[k + 1]) << 16) |
                                         static_cast<uint32_t>(T.Weights[k])));
}

// Sum of the values at taps -k and +k of 16 outputs, as two registers of eight 16-bit lanes.
// Tap 0 is the centre alone.
template <typename TSrc>
void TapSum(TSrc& Src, int k, int i, __m128i& Lo, __m128i& Hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src(-k) + i));
  Lo = _mm_unpacklo_epi8(a, zero);
  Hi = _mm_unpackhi_epi8(a, zero);
  if (k == 0) return;
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src(k) + i));
  Lo = _mm_add_epi16(Lo, _mm_unpacklo_epi8(b, zero));
  Hi = _mm_add_epi16(Hi, _mm_unpackhi_epi8(b, zero));
}

// Blocks of 16 outputs with their accumulators in registers; taps are taken two at a time
// (the centre pairs with tap 1, an odd last tap pairs with a zero weight). Out and every source
// must allow reading/writing a whole block past Count.
template <typename TSrc>
void ConvolveSse2(const TTaps& T, TSrc Src, uint8_t* Out, int Count) {
  for (int i = 0; i < Count; i += 16) {
    __m128i acc0 = _mm_set1_epi32(kRound), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int k = 0; k <= T.Half; k += 2) {
      __m128i l0, h0, l1 = _mm_setzero_si128(), h1 = l1;
      TapSum(Src, k, i, l0, h0);
      if (k + 1 <= T.Half) TapSum(Src, k + 1, i, l1, h1);
      const __m128i w = WeightPair(T, k);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(l0, l1), w));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(l0, l1), w));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(h0, h1), w));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(h0, h1), w));
    }
    // acc >> 16 is at most 256, so the signed pack is exact and the unsigned pack clamps to 255.
    const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(acc0, 16), _mm_srai_epi32(acc1, 16));
    const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(acc2, 16), _mm_srai_epi32(acc3, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(lo, hi));
  }
}
#endif

#if defined(PW_BLUR_AVX2)
PW_TARGET_AVX2 __m256i WeightPair256(const TTaps& T, int k) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(T.Weights[k + 1]) << 16) |
                                            static_cast<uint32_t>(T.Weights[k])));
}

template <typename TSrc>
PW_TARGET_AVX2 void TapSum256(TSrc& Src, int k, int i, __m256i& Lo, __m256i& Hi) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src(-k) + i));
  Lo = _mm256_unpacklo_epi8(a, zero);
  Hi = _mm256_unpackhi_epi8(a, zero);
  if (k == 0) return;
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src(k) + i));
  Lo = _mm256_add_epi16(Lo, _mm256_unpacklo_epi8(b, zero));
  Hi = _mm256_add_epi16(Hi, _mm256_unpackhi_epi8(b, zero));
}

// As ConvolveSse2 with 32 outputs per block. The unpacks and packs both work within 128-bit
// lanes, so the packs put every output back at its own byte.
template <typename TSrc>
PW_TARGET_AVX2 void ConvolveAvx2(const TTaps& T, TSrc Src, uint8_t* Out, int Count) {
  for (int i = 0; i < Count; i += 32) {
    __m256i acc0 = _mm256_set1_epi32(kRound), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int k = 0; k <= T.Half; k += 2) {
      __m256i l0, h0, l1 = _mm256_setzero_si256(), h1 = l1;
      TapSum256(Src, k, i, l0, h0);
      if (k + 1 <= T.Half) TapSum256(Src, k + 1, i, l1, h1);
      const __m256i w = WeightPair256(T, k);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(l0, l1), w));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(l0, l1), w));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(h0, h1), w));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(h0, h1), w));
    }
    const __m256i lo =
        _mm256_packs_epi32(_mm256_srai_epi32(acc0, 16), _mm256_srai_epi32(acc1, 16));
    const __m256i hi =
        _mm256_packs_epi32(_mm256_srai_epi32(acc2, 16), _mm256_srai_epi32(acc3, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i), _mm256_packus_epi16(lo, hi));
  }
}

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

template <typename TSrc>
void Convolve(const TTaps& T, TSrc Src, uint8_t* Out, int Count, std::vector<int>& Acc) {
#if defined(PW_BLUR_AVX2)
  if (T.Simd && HasAvx2()) return ConvolveAvx2(T, Src, Out, Count);
#endif
#if defined(PW_BLUR_SSE2)
  if (T.Simd) return ConvolveSse2(T, Src, Out, Count);
#endif
  ConvolvePlain(T, Src, Out, Count, Acc);
}

// The intermediate image between the passes, rows padded to whole blocks.
struct TPlane {
  size_t Stride;
  std::vector<uint8_t> Data;
  uint8_t* Row(int y) { return &Data[Stride * static_cast<size_t>(y)]; }
};

// Horizontal pass: each row is copied into a line padded with Half copies of its end pixels
// (and a spare block), then convolved into the intermediate image. A row that cannot be read
// stays zero there.
void HorizontalPass(TPWBitmap* B, int Ch, const TTaps& T, TPlane& Mid, TBlurProgress& Progress) {
  const int w = B->Width(), hgt = B->Height(), h = T.Half;
  const int bytes = w * Ch;
  std::vector<uint8_t> pad(RoundUp(static_cast<size_t>(w + 2 * h) * Ch) + kBlock);
  std::vector<int> acc;
  const uint8_t* centre = &pad[static_cast<size_t>(h) * Ch];
  auto src = [&](int k) { return centre + k * Ch; };
  for (int y = 0; y < hgt; ++y) {
    if (const uint8_t* row = B->GetScanline(y)) {
      for (int i = 0; i < h; ++i) {
        std::memcpy(&pad[static_cast<size_t>(i) * Ch], row, Ch);
        std::memcpy(&pad[static_cast<size_t>(h + w + i) * Ch], row + (w - 1) * Ch, Ch);
      }
      std::memcpy(&pad[static_cast<size_t>(h) * Ch], row, bytes);
      Convolve(T, src, Mid.Row(y), bytes, acc);
    }
    Progress.Step(y);
  }
}

// Vertical pass: each strip of columns is convolved down, rows above and below the image being
// the edge rows; each output row of a strip goes through a block-padded buffer into the bitmap.
void VerticalPass(TPWBitmap* B, int Ch, const TTaps& T, TPlane& Mid, TBlurProgress& Progress) {
  const int w = B->Width(), hgt = B->Height(), h = T.Half;
  std::vector<const uint8_t*> rows(static_cast<size_t>(hgt) + 2 * h);
  for (int j = 0; j < hgt + 2 * h; ++j) rows[j] = Mid.Row(std::clamp(j - h, 0, hgt - 1));
  const int stripPixels = std::max(1, kStripBytes / Ch);
  std::vector<uint8_t> out(RoundUp(static_cast<size_t>(stripPixels) * Ch));
  std::vector<int> acc;
  for (int x0 = 0; x0 < w; x0 += stripPixels) {
    const int cols = std::min(stripPixels, w - x0);
    const size_t off = static_cast<size_t>(x0) * Ch;
    const int n = cols * Ch;
    for (int y = 0; y < hgt; ++y) {
      const uint8_t* const* centre = &rows[static_cast<size_t>(y) + h];
      Convolve(T, [&](int k) { return centre[k] + off; }, out.data(), n, acc);
      if (uint8_t* row = B->GetScanline(y)) std::memcpy(row + off, out.data(), n);
    }
    for (int x = x0; x < x0 + cols; ++x) Progress.Step(x + hgt);
  }
}

}  // namespace

void GaussianBlurBitmap(TPWBitmap* Bitmap, TObject* Sender, double Radius,
                        const TPWProgressEvent& OnProgress) {
  if (!Bitmap || !(Radius > 0)) return;
  const TPWPixelFormat f = Bitmap->PixelFormat();
  if (f != pw8g && f != pw24RGB) return;
  const int w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return;
  const TTaps taps = MakeTaps(PWGaussianKernel(Radius));
  const int ch = f == pw8g ? 1 : 3;
  TBlurProgress progress{OnProgress, Sender, 100.0 / (w + h)};
  TPlane mid{RoundUp(static_cast<size_t>(w) * ch), {}};
  mid.Data.assign(mid.Stride * static_cast<size_t>(h), 0);
  HorizontalPass(Bitmap, ch, taps, mid, progress);
  VerticalPass(Bitmap, ch, taps, mid, progress);
}
