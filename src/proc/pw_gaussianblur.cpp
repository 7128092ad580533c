// Gaussian blur: a horizontal pass over every row, then a vertical pass over every column, each
// a one-dimensional convolution with integer 16.16 weights and one rounding add per value.
// Edge pixels are repeated outwards (padding with copies of the end values, or clamped row
// indexes), which gives exactly the sums of the edge taps times the edge value.
// The accumulation loops are simple enough for the compiler to vectorise; ask for that here
// even in builds that do not enable it globally.
#pragma GCC optimize("tree-vectorize")
#include "proc/pw_gaussianblur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

TPWGaussKernel PWGaussianKernel(double Radius) {
  TPWGaussKernel k;
  double w[201];
  double s = 0;
  for (int i = -100; i <= 100; ++i) {
    const double q = i / Radius;
    w[i + 100] = std::exp(-(q * q) / 2);
    s += w[i + 100];
  }
  for (int i = 0; i < 201; ++i) k.Weights[i] = static_cast<int>(std::nearbyint(w[i] * 65536 / s));
  int h = 100;
  while (h > 1 && k.K(h) == 0 && k.K(-h) == 0) --h;
  k.HalfWidth = h;
  return k;
}

namespace {

constexpr int kRound = 0x8000;
// Bytes of a row handled per strip of the vertical pass: the strip's accumulators and its rows
// stay in cache while every output row of the strip is computed.
constexpr int kStripBytes = 1536;

uint8_t Store(int Acc) { return static_cast<uint8_t>(std::min(Acc >> 16, 255)); }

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

// The kernel is symmetric, so each pair of taps at -k and +k takes one multiply. Lo and Hi hold
// the values at -k and +k for every output; the loops run across outputs so they vectorise.
void AccumulatePair(int* Acc, const uint8_t* Lo, const uint8_t* Hi, int Weight, int Count) {
  for (int i = 0; i < Count; ++i) Acc[i] += Weight * (Lo[i] + Hi[i]);
}

void StartAcc(int* Acc, const uint8_t* Centre, int Weight, int Count) {
  for (int i = 0; i < Count; ++i) Acc[i] = kRound + Weight * Centre[i];
}

void StoreAcc(const int* Acc, uint8_t* Out, int Count) {
  for (int i = 0; i < Count; ++i) Out[i] = Store(Acc[i]);
}

// Horizontal pass: each row is copied into a line padded with h copies of its end pixels, then
// convolved back into the row.
void HorizontalPass(TPWBitmap* B, int Ch, const TPWGaussKernel& K, TBlurProgress& Progress) {
  const int w = B->Width(), hgt = B->Height(), h = K.HalfWidth;
  const int bytes = w * Ch;
  std::vector<uint8_t> pad(static_cast<size_t>(w + 2 * h) * Ch);
  std::vector<int> acc(static_cast<size_t>(bytes));
  for (int y = 0; y < hgt; ++y) {
    if (uint8_t* row = B->GetScanline(y)) {
      for (int i = 0; i < h; ++i) {
        std::memcpy(&pad[static_cast<size_t>(i) * Ch], row, Ch);
        std::memcpy(&pad[static_cast<size_t>(h + w + i) * Ch], row + (w - 1) * Ch, Ch);
      }
      std::memcpy(&pad[static_cast<size_t>(h) * Ch], row, bytes);
      const uint8_t* centre = &pad[static_cast<size_t>(h) * Ch];
      StartAcc(acc.data(), centre, K.K(0), bytes);
      for (int k = 1; k <= h; ++k)
        AccumulatePair(acc.data(), centre - k * Ch, centre + k * Ch, K.K(k), bytes);
      StoreAcc(acc.data(), row, bytes);
    }
    Progress.Step(y);
  }
}

// Vertical pass: the rows after the horizontal pass are kept aside once; each strip of columns
// is then convolved down, reading rows above and below the image as the edge rows.
void VerticalPass(TPWBitmap* B, int Ch, const TPWGaussKernel& K, TBlurProgress& Progress) {
  const int w = B->Width(), hgt = B->Height(), h = K.HalfWidth;
  const size_t bytes = static_cast<size_t>(w) * Ch;
  std::vector<uint8_t> src(bytes * hgt);
  for (int y = 0; y < hgt; ++y) {
    const uint8_t* row = B->GetScanline(y);
    if (row) std::memcpy(&src[bytes * y], row, bytes);
  }
  auto line = [&](int y) { return &src[bytes * std::clamp(y, 0, hgt - 1)]; };
  const int stripPixels = std::max(1, kStripBytes / Ch);
  std::vector<int> acc(static_cast<size_t>(stripPixels) * Ch);
  for (int x0 = 0; x0 < w; x0 += stripPixels) {
    const int cols = std::min(stripPixels, w - x0);
    const size_t off = static_cast<size_t>(x0) * Ch;
    const int n = cols * Ch;
    for (int y = 0; y < hgt; ++y) {
      StartAcc(acc.data(), line(y) + off, K.K(0), n);
      for (int k = 1; k <= h; ++k)
        AccumulatePair(acc.data(), line(y - k) + off, line(y + k) + off, K.K(k), n);
      if (uint8_t* row = B->GetScanline(y)) StoreAcc(acc.data(), row + off, n);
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
  const TPWGaussKernel k = PWGaussianKernel(Radius);
  const int ch = f == pw8g ? 1 : 3;
  TBlurProgress progress{OnProgress, Sender, 100.0 / (w + h)};
  HorizontalPass(Bitmap, ch, k, progress);
  VerticalPass(Bitmap, ch, k, progress);
}
