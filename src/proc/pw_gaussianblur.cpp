// Gaussian blur: a horizontal pass over every row, then a vertical pass over every column, each
// a one-dimensional convolution with integer 16.16 weights and one rounding add per value.
// Edge pixels are repeated outwards by padding each line with copies of its end values, which
// gives exactly the sums of the edge taps times the edge value.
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
// Columns gathered per block of the vertical pass: enough to keep the inner loop vectorised,
// small enough for the block to stay in cache.
constexpr int kColumnBlock = 32;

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

// Horizontal pass over one row of N pixels of Ch interleaved channels. Pad holds N + 2h pixels.
void ConvolveRow(uint8_t* Row, int N, int Ch, const int* Taps, int h, std::vector<int>& Pad,
                 std::vector<uint8_t>& Line) {
  const int taps = 2 * h + 1;
  for (int c = 0; c < Ch; ++c) {
    const int first = Row[c], last = Row[(N - 1) * Ch + c];
    int* p = Pad.data() + static_cast<size_t>(c) * (N + 2 * h);
    for (int i = 0; i < h; ++i) p[i] = first;
    for (int x = 0; x < N; ++x) p[h + x] = Row[x * Ch + c];
    for (int i = 0; i < h; ++i) p[h + N + i] = last;
    for (int x = 0; x < N; ++x) {
      int acc = kRound;
      const int* v = p + x;
      for (int j = 0; j < taps; ++j) acc += Taps[j] * v[j];
      Line[static_cast<size_t>(x) * Ch + c] = Store(acc);
    }
  }
  std::memcpy(Row, Line.data(), static_cast<size_t>(N) * Ch);
}

void HorizontalPass(TPWBitmap* B, int Ch, const int* Taps, int h, TBlurProgress& Progress) {
  const int w = B->Width(), hgt = B->Height();
  std::vector<int> pad(static_cast<size_t>(w + 2 * h) * Ch);
  std::vector<uint8_t> line(static_cast<size_t>(w) * Ch);
  for (int y = 0; y < hgt; ++y) {
    if (uint8_t* row = B->GetScanline(y)) ConvolveRow(row, w, Ch, Taps, h, pad, line);
    Progress.Step(y);
  }
}

// Vertical pass over a block of columns: the block's bytes of every row are gathered with h
// copies of the first and last row above and below, convolved down, and written back.
void ConvolveColumnBlock(TPWBitmap* B, int X0, int Cols, int Ch, const int* Taps, int h,
                         std::vector<int>& Pad, std::vector<uint8_t>& Out) {
  const int hgt = B->Height();
  const int bw = Cols * Ch;  // bytes per gathered row
  const size_t off = static_cast<size_t>(X0) * Ch;
  for (int y = 0; y < hgt; ++y) {
    const uint8_t* row = B->GetScanline(y);
    int* d = Pad.data() + static_cast<size_t>(y + h) * bw;
    for (int i = 0; i < bw; ++i) d[i] = row ? row[off + i] : 0;
  }
  for (int i = 0; i < h; ++i) {
    std::memcpy(Pad.data() + static_cast<size_t>(i) * bw, Pad.data() + static_cast<size_t>(h) * bw,
                sizeof(int) * bw);
    std::memcpy(Pad.data() + static_cast<size_t>(h + hgt + i) * bw,
                Pad.data() + static_cast<size_t>(h + hgt - 1) * bw, sizeof(int) * bw);
  }
  const int taps = 2 * h + 1;
  int acc[kColumnBlock * 3];
  for (int y = 0; y < hgt; ++y) {
    for (int i = 0; i < bw; ++i) acc[i] = kRound;
    for (int j = 0; j < taps; ++j) {
      const int k = Taps[j];
      const int* v = Pad.data() + static_cast<size_t>(y + j) * bw;
      for (int i = 0; i < bw; ++i) acc[i] += k * v[i];
    }
    uint8_t* o = Out.data() + static_cast<size_t>(y) * bw;
    for (int i = 0; i < bw; ++i) o[i] = Store(acc[i]);
  }
  for (int y = 0; y < hgt; ++y) {
    if (uint8_t* row = B->GetScanline(y))
      std::memcpy(row + off, Out.data() + static_cast<size_t>(y) * bw, bw);
  }
}

void VerticalPass(TPWBitmap* B, int Ch, const int* Taps, int h, TBlurProgress& Progress) {
  const int w = B->Width(), hgt = B->Height();
  std::vector<int> pad(static_cast<size_t>(hgt + 2 * h) * kColumnBlock * Ch);
  std::vector<uint8_t> out(static_cast<size_t>(hgt) * kColumnBlock * Ch);
  for (int x0 = 0; x0 < w; x0 += kColumnBlock) {
    const int cols = std::min(kColumnBlock, w - x0);
    ConvolveColumnBlock(B, x0, cols, Ch, Taps, h, pad, out);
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
  const int hw = k.HalfWidth;
  const int* taps = k.Weights + 100 - hw;
  const int ch = f == pw8g ? 1 : 3;
  TBlurProgress progress{OnProgress, Sender, 100.0 / (w + h)};
  HorizontalPass(Bitmap, ch, taps, hw, progress);
  VerticalPass(Bitmap, ch, taps, hw, progress);
}
