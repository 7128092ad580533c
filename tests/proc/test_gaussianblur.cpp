// Gaussian blur against a direct evaluation of its definition (edge sums times edge values),
// the kernel trimming, and progress.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "proc/pw_gaussianblur.h"

namespace {

// One line, as defined: v(0) times the taps left of the line, the taps inside, v(n-1) times the
// taps right of it, plus the rounding half.
std::vector<int> ReferenceLine(const std::vector<int>& v, const TPWGaussKernel& k) {
  // Taps run from -h to h. With n = 3, h = 2 and x = 0, taps -2 and -1 fall left of the line and 0
  // to 2 lie inside.
  const int n = static_cast<int>(v.size()), h = k.HalfWidth;
  std::vector<int> out(n);
  for (int x = 0; x < n; ++x) {
    // Weights are 16.16 fixed point, 65536 standing for 1. A flat line of 200 under weights
    // summing to 65536 gives (200 * 65536 + 0x8000) >> 16 = 200.
    int64_t acc = 0x8000, left = 0, right = 0;
    for (int t = -h; t <= h; ++t) {
      if (x + t < 0) left += k.K(t);
      else if (x + t > n - 1) right += k.K(t);
      else acc += int64_t(k.K(t)) * v[x + t];
    }
    acc += v[0] * left + v[n - 1] * right;
    out[x] = static_cast<int>(acc >> 16);
  }
  return out;
}

// Rows then columns, channel by channel, on a W x H x Ch array.
std::vector<int> ReferenceBlur(std::vector<int> img, int w, int h, int ch, double radius) {
  // One kernel serves both directions.
  const TPWGaussKernel k = PWGaussianKernel(radius);
  for (int c = 0; c < ch; ++c) {
    for (int y = 0; y < h; ++y) {
      // The line is copied out first, so each result is computed from unblurred neighbours.
      std::vector<int> line(w);
      for (int x = 0; x < w; ++x) line[x] = img[(y * w + x) * ch + c];
      line = ReferenceLine(line, k);
      for (int x = 0; x < w; ++x) img[(y * w + x) * ch + c] = line[x];
    }
  }
  // This pass reads the row results after they were rounded to whole values, so swapping the
  // passes could change single pixels and break the exact comparison.
  for (int c = 0; c < ch; ++c) {
    for (int x = 0; x < w; ++x) {
      std::vector<int> line(h);
      for (int y = 0; y < h; ++y) line[y] = img[(y * w + x) * ch + c];
      line = ReferenceLine(line, k);
      for (int y = 0; y < h; ++y) img[(y * w + x) * ch + c] = line[y];
    }
  }
  return img;
}

}  // namespace

TEST(GaussianKernel, HalfWidthAndWeights) {
  EXPECT_EQ(PWGaussianKernel(8).HalfWidth, 33);
  EXPECT_EQ(PWGaussianKernel(1).HalfWidth, 4);
  // A radius of 40 reaches the widest half width tested, 100, and a tiny radius still keeps one
  // tap on each side.
  EXPECT_EQ(PWGaussianKernel(40).HalfWidth, 100);
  EXPECT_EQ(PWGaussianKernel(0.01).HalfWidth, 1);
  for (double r : {0.5, 1.0, 8.0, 40.0}) {
    const TPWGaussKernel k = PWGaussianKernel(r);
    int sum = 0;
    // Reads weights beyond HalfWidth as well, so K must accept indices up to 100 either way for
    // the small radii too.
    for (int i = -100; i <= 100; ++i) {
      sum += k.K(i);
      EXPECT_EQ(k.K(i), k.K(-i));
    }
    // If each of the 201 weights were rounded by at most a half, the sum would be off by at most
    // 100.5, hence the tolerance.
    EXPECT_NEAR(sum, 65536, 101) << r;
  }
}

TEST(GaussianBlur, MatchesDefinitionForBothFormats) {
  struct Case {
    TPWPixelFormat f;
    int w, h;
    double r;
  };
  // The sizes include lines shorter than the kernel: 3 pixels against a half width of 33 make taps
  // overrun both ends at once, and in the 1 x 1 image both edges are the same pixel.
  for (Case c : {Case{pw8g, 37, 23, 2.3}, Case{pw24RGB, 41, 5, 1.0}, Case{pw8g, 3, 50, 8.0},
                 Case{pw24RGB, 70, 33, 40.0}, Case{pw8g, 1, 1, 3.0}, Case{pw8g, 148, 128, 8.0}}) {
    const int ch = c.f == pw8g ? 1 : 3;
    TPWBitmap b;
    b.SetLocation(pwMemory);
    b.Allocate(c.w, c.h, c.f);
    std::vector<int> img(size_t(c.w) * c.h * ch);
    uint32_t s = 12345;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w * ch; ++x) {
        // A fixed seed and wrapping unsigned arithmetic give the same picture on every run; the
        // middle bits are used because the low bits of such a generator repeat quickly.
        s = s * 1103515245u + 12345u;
        const uint8_t v = static_cast<uint8_t>((s >> 16) & 0xFF);
        b.GetScanline(y)[x] = v;
        img[size_t(y) * c.w * ch + x] = v;
      }
    // The blur works in place, so img has to hold the original samples by now.
    GaussianBlurBitmap(&b, nullptr, c.r, nullptr);
    const std::vector<int> want = ReferenceBlur(img, c.w, c.h, ch, c.r);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w * ch; ++x)
        ASSERT_EQ(b.GetScanline(y)[x], want[size_t(y) * c.w * ch + x])
            << c.w << "x" << c.h << " r" << c.r << " at " << x << "," << y;
  }
}

TEST(GaussianBlur, SkipsAndProgress) {
  TPWBitmap b;
  b.SetLocation(pwMemory);
  b.Allocate(30, 20, pw8g, 0);
  // A single bright pixel on a dark ground loses brightness under any real blur, which makes a
  // skipped call easy to tell.
  b.GetScanline(10)[15] = 255;
  GaussianBlurBitmap(&b, nullptr, 0.0, nullptr);
  GaussianBlurBitmap(&b, nullptr, -2.0, nullptr);
  EXPECT_EQ(b.GetScanline(10)[15], 255);
  TPWBitmap gray16;
  gray16.SetLocation(pwMemory);
  gray16.Allocate(4, 4, pw16g, 0);
  GaussianBlurBitmap(&gray16, nullptr, 2.0, nullptr);  // other formats are left alone

  TObject sender;
  std::vector<int> seen;
  GaussianBlurBitmap(&b, &sender, 2.0, [&](TObject* s, int p) {
    EXPECT_EQ(s, &sender);
    seen.push_back(p);
  });
  EXPECT_LT(b.GetScanline(10)[15], 255);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  // The 30 columns and 20 rows make 50 steps numbered from 0, so the last report is 49 * 2 = 98,
  // not 100.
  EXPECT_EQ(seen.back(), static_cast<int>((29 + 20) * (100.0 / 50)));
  // The same percentage must not be reported twice in a row.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i - 1], seen[i]);
}
