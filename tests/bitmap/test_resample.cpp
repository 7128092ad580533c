// Resampling: size rules, the unfiltered stretch maps, rfFastLinear and kernel results computed
// by hand, contribution tables, threading, progress and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "bitmap/pw_resample.h"
#include "bitmap/pw_resample_internal.h"
#include "platform/pw_threadpool.h"
#include "test_resample_util.h"

using namespace rstest;

namespace {

// Drives Resample, ResampleBitmap and ResampleBitmapTo on small images and compares the pixels
// with hand-worked numbers, with a plain reference calculation, or with a second route to the same
// picture, such as a row on its own or a single thread. Make24 fills a source from a function of x
// and y, the resample call fills the target, and Get24, GetBit, Row24 or Pixels read it back.
// Change and progress handlers record what fires into local variables. Tests build their own
// bitmaps, so their order does not matter. Photo is declared here because tests above its
// definition use it.
Rgb Photo(int x, int y);

// ---------------------------------------------------------------- size rules

struct SizeCase {
  int W, H;       // current size
  // A side of 0 keeps the current size, and a single -1 derives that side from the other: for
  // 400x200 with height 100, the width is 400 * 100 div 200 = 200.
  int w, h;       // requested
  // Aspect fits the image inside the requested box: 300x300 for a 400x200 image gives 300 wide and
  // 200 * 300 / 400 = 150 high. ShrinkOnly leaves both sides alone as soon as one would grow, so
  // 20x50 for 40x40 changes nothing.
  bool Aspect, ShrinkOnly;
  int ExpW, ExpH;  // resulting size
};

class ResampleSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResampleSize, TargetSize) {
  const SizeCase c = GetParam();
  TPWBitmap b(c.W, c.H, pw24RGB, 0);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  b.Resample(c.w, c.h, rfNone, c.Aspect, c.ShrinkOnly);
  EXPECT_EQ(b.Width(), c.ExpW);
  EXPECT_EQ(b.Height(), c.ExpH);
  EXPECT_EQ(b.PixelFormat(), pw24RGB);
  // The unchanged-size test looks at the request, not at the outcome: 50x50 with ShrinkOnly ends
  // at the old 40x40 and still has to fire.
  EXPECT_GE(changes, 1);  // every call that gets past the unchanged-size test ends in Changed
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ResampleSize,
    ::testing::Values(SizeCase{400, 200, 100, 50, false, false, 100, 50},
                      SizeCase{400, 200, 0, 100, false, false, 400, 100},
                      SizeCase{400, 200, -1, 100, false, false, 200, 100},
                      SizeCase{400, 200, 100, -1, false, false, 100, 50},
                      SizeCase{400, 200, 300, 300, true, false, 300, 150},
                      SizeCase{400, 200, 100, 400, true, false, 100, 50},
                      SizeCase{400, 200, -30, 0, true, false, 30, 200},  // aspect ignored
                      SizeCase{400, 200, -2, -3, false, false, 400, 200},  // both negative
                      SizeCase{3, 7, -1, 1, false, false, 1, 1},  // 3 * 1 div 7 = 0 -> 1
                      SizeCase{40, 40, 50, 50, false, true, 40, 40},
                      SizeCase{40, 40, 20, 50, false, true, 40, 40},
                      SizeCase{40, 40, 20, 30, false, true, 20, 30}));

TEST(Resample, CurrentSizeDoesNothingAndFiresNoChange) {
  TPWBitmap b(10, 8, pw24RGB, 0);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  b.Resample(10, 8, rfLanczos3);
  TPWBitmap empty;
  // Both handlers add to one counter, so a single 0 covers the equal size and the bitmap without
  // pixels.
  empty.OnChanged = [&](TObject*) { ++changes; };
  empty.Resample(10, 8, rfLanczos3);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(b.Width(), 10);
}

TEST(Resample, ScaleByRoundsHalfToEven) {
  TPWBitmap b(5, 3, pw24RGB, 0);
  b.Resample(0.5, rfNone);  // 2.5 -> 2, 1.5 -> 2
  // Rounding halves up would give 3 here, so the width tells the two rules apart; 1.5 gives 2
  // under either.
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 2);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  // The handler is attached after the first call and so counts just this one. A factor of 0 has to
  // be ignored, not produce a smaller image.
  b.Resample(0.0, rfNone);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(b.Width(), 2);
}

TEST(Resample, KeepsEventsAndProfileAcrossTheStorageSwap) {
  TPWBitmap b(20, 10, pw24RGB, 0);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  b.OnProgress = [](TObject*, int) {};
  b.SetColorProfile({1, 2, 3});
  b.Resample(7, 5, rfTriangle);
  // The counter must rise by exactly one per call, so moving the new pixels into the bitmap must
  // not fire a change of its own.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(static_cast<bool>(b.OnProgress));
  EXPECT_EQ(b.ColorProfile(), (std::vector<uint8_t>{1, 2, 3}));
  b.Resample(3, 3, rfFastLinear);
  EXPECT_EQ(changes, 2);
  // An alpha channel resampled on its own is still an alpha channel afterwards.
  TPWBitmap* alpha = b.AlphaChannel();
  ASSERT_TRUE(alpha->IsAlpha());
  // Called on the alpha bitmap directly, so its size may part from the owner's: 6x2 against 3x3.
  ResampleBitmap(alpha, rfTriangle, 6, 2);
  EXPECT_EQ(alpha->Width(), 6);
  EXPECT_TRUE(alpha->IsAlpha());
}

// ---------------------------------------------------------------- unfiltered stretch

TEST(ResampleNone, TakesEveryFourthColumnAndRow) {
  TPWBitmap b;
  // A pixel encodes its own position: red is the row, green and blue are the high and low byte of
  // the column. Result column 99 must show source column 396, which is green 1 and blue 140.
  Make24(b, 400, 200, [](int x, int y) { return Rgb{y, x >> 8, x & 255}; });
  b.Resample(100, 50, rfNone, false, false);
  ASSERT_EQ(b.Width(), 100);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(Get24(b, x, y), (Rgb{4 * y, (4 * x) >> 8, (4 * x) & 255}));
}

TEST(ResampleNone, EnlargesWithTruncatedMapAndKeepsTheFormat) {
  // 3 -> 7 columns: Trunc(x * 3/7) = 0 0 0 1 1 2 2, the same for rows.
  const int map[7] = {0, 0, 0, 1, 1, 2, 2};
  struct FormatCase {
    TPWPixelFormat Format;
    int Bytes;
  };
  for (const FormatCase f : {FormatCase{pw8g, 1}, FormatCase{pw16g, 2}, FormatCase{pw24RGB, 3},
                             FormatCase{pwCMYK, 4}, FormatCase{pw48RGB, 6}, FormatCase{pw8p, 1}}) {
    TPWBitmap b(3, 3, f.Format);
    // The value tells the position: a row holds at most 18 bytes, below the row step of 40, and
    // the largest value, 2 * 40 + 18 = 98, fits a byte.
    for (int y = 0; y < 3; ++y)
      for (int i = 0; i < 3 * f.Bytes; ++i) b.GetScanline(y)[i] = static_cast<uint8_t>(y * 40 + i + 1);
    // The stretch copies palette indices, not colours, so they keep their meaning only if the
    // palette comes along.
    if (f.Format == pw8p) b.SetPalette(5, TRGB{1, 2, 3});
    b.Resample(7, 7, rfNone);
    ASSERT_EQ(b.PixelFormat(), f.Format);
    // For pw48RGB, the first byte at x = 5, y = 6 comes from source column 2, row 2: 2 * 40 + 2 *
    // 6 + 0 + 1 = 93.
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x)
        for (int i = 0; i < f.Bytes; ++i)
          ASSERT_EQ(b.GetScanline(y)[x * f.Bytes + i], map[y] * 40 + map[x] * f.Bytes + i + 1)
              << "format " << int(f.Format) << " at " << x << "," << y;
    if (f.Format == pw8p) {
      EXPECT_EQ(b.GetPalette(5).g, 2);
    }
  }
}

TEST(ResampleNone, CopiesBitsOfOneBitImages) {
  // Ten pixels spill into a second byte, so source column 8 is read across the byte boundary.
  TPWBitmap b(10, 1, pw1g, 0);
  const bool bits[10] = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1};
  for (int x = 0; x < 10; ++x) SetBit(b, x, 0, bits[x]);
  b.Resample(5, 1, rfNone);  // columns 0 2 4 6 8
  ASSERT_EQ(b.PixelFormat(), pw1g);
  const bool expect[5] = {1, 1, 0, 1, 0};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(GetBit(b, x, 0), expect[x]) << x;
  // Starts from the 5-pixel result above. Integer division gives the truncated map: column 3 reads
  // 15 / 11 = 1 and the last column 50 / 11 = 4.
  b.Resample(11, 1, rfNone);  // Trunc(x * 5/11)
  for (int x = 0; x < 11; ++x) EXPECT_EQ(GetBit(b, x, 0), expect[x * 5 / 11]) << x;
}

TEST(ResampleNone, ProgressFiresOncePerPercentage) {
  TPWBitmap src(8, 8, pw24RGB, 0);
  TPWBitmap dst(4, 4, pw24RGB);
  std::vector<int> seen;
  TPWProgressEvent ev = [&](TObject* s, int p) {
    EXPECT_EQ(s, &src);
    seen.push_back(p);
  };
  // The fourth argument comes back as the handler's sender. Rows count from 0 here and the divisor
  // is the row count plus a half, so four rows end at 66 and not at 100.
  ResampleBitmapTo(&src, &dst, rfNone, &src, ev);
  EXPECT_EQ(seen, (std::vector<int>{0, 22, 44, 66}));  // Trunc(y * 100 / 4.5)
}

// ---------------------------------------------------------------- rfFastLinear

std::vector<int> Row24(TPWBitmap& b) {
  std::vector<int> v;
  for (int x = 0; x < b.Width(); ++x) v.push_back(Get24(b, x, 0).g);
  return v;
}

TEST(ResampleFastLinear, EnlargesTwoToFour) {
  TPWBitmap b;
  Make24(b, 2, 1, [](int x, int) { return x ? Rgb{100, 100, 100} : Rgb{0, 0, 0}; });
  b.Resample(4, 1, rfFastLinear);
  // The result columns sit at source positions 0, 0.5, 1 and 1.5. Column 1 is the mean of 0 and
  // 100, while column 3 has no right neighbour to blend with and repeats 100.
  EXPECT_EQ(Row24(b), (std::vector<int>{0, 50, 100, 100}));

  TPWBitmap g(2, 1, pw8g);
  g.GetScanline(0)[0] = 0;
  g.GetScanline(0)[1] = 100;
  g.Resample(4, 1, rfFastLinear);
  ASSERT_EQ(g.PixelFormat(), pw8g);
  const uint8_t* r = g.GetScanline(0);
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{0, 50, 100, 100}));
}

TEST(ResampleFastLinear, VerticalEnlargeBlendsOnlyBelowTheLastPair) {
  // Rows u and u + 1 blend only while u + 1 is before the last row, so a two-row source gives
  // plain copies of its rows.
  TPWBitmap b;
  Make24(b, 1, 3, [](int, int y) { return Rgb{y * 60, y * 60, y * 60}; });
  b.Resample(1, 6, rfFastLinear);  // b = 2, q = 0, t = o / 2
  std::vector<int> col;
  for (int y = 0; y < 6; ++y) col.push_back(Get24(b, 0, y).g);
  // Row 1 sits at 0.5 and blends 0 and 60 to 30. Row 3 sits at 1.5, but its lower neighbour is the
  // last row, so it stays 60 instead of becoming 90.
  EXPECT_EQ(col, (std::vector<int>{0, 30, 60, 60, 120, 120}));
}

TEST(ResampleFastLinear, ShrinksByIntegerMeans) {
  // a = 0.5: columns 0..1, 2..3, and the last destination column only source column 4.
  TPWBitmap b;
  const int v[6] = {10, 20, 30, 41, 50, 60};
  Make24(b, 6, 1, [&](int x, int) { return Rgb{v[x], v[x], v[x]}; });
  b.Resample(3, 1, rfFastLinear);
  // (30 + 41) div 2 = 35 shows that the mean truncates. The 60 in source column 5 enters no
  // result.
  EXPECT_EQ(Row24(b), (std::vector<int>{15, 35, 50}));
}

// Step by step shrink means of one channel, written plainly: horizontal box means into an
// intermediate, then vertical box means.
std::vector<std::vector<int>> ShrinkMeans(const std::vector<std::vector<int>>& v, int dw, int dh) {
  // The width is taken from row 0, so v must hold at least one row and its rows must be equally
  // long.
  const int sw = static_cast<int>(v[0].size()), sh = static_cast<int>(v.size());
  const double a = static_cast<double>(dw) / sw, b = static_cast<double>(dh) / sh;
  std::vector<std::vector<int>> h(sh, std::vector<int>(dw)), out(dh, std::vector<int>(dw));
  for (int y = 0; y < sh; ++y)
    for (int k = 0; k < dw; ++k) {
      const int first = std::min(sw - 1, static_cast<int>(k / a));
      // For the last column min(k + 1, dw - 1) equals k, so the box end falls before its start and
      // max leaves one source pixel. The 1e-10 keeps a quotient that lands just under a whole
      // number from losing a pixel.
      const int last = std::max(first, static_cast<int>(std::min(k + 1, dw - 1) / a + 1e-10) - 1);
      int sum = 0;
      for (int x = first; x <= last; ++x) sum += v[y][x];
      // Truncates before the vertical pass, so the final value is a mean of truncated means.
      // Summing the whole box and dividing once could give a different number.
      h[y][k] = sum / (last - first + 1);
    }
  for (int y = 0; y < dh; ++y) {
    const int first = static_cast<int>(y / b);
    // Unlike the horizontal limit this one has no 1e-10. Shrinking 10 rows to 3, the last row has
    // first = Trunc(2 / 0.3) = 6 and last = max(6, 5) = 6.
    const int last = std::max(first, static_cast<int>(std::min(y + 1, dh - 1) / b) - 1);
    for (int k = 0; k < dw; ++k) {
      int sum = 0;
      for (int r = first; r <= last; ++r) sum += h[r][k];
      out[y][k] = sum / (last - first + 1);
    }
  }
  return out;
}

TEST(ResampleFastLinear, ShrinkMatchesTheStepByStepMeans) {
  // Tall enough for the row blocks of the fast path and a partial block at the end; boxes of
  // 1 to 33 pixels, narrower and wider than one 16-byte read.
  for (const auto& [sw, sh, dw, dh] : {std::array{67, 45, 9, 5}, std::array{40, 100, 13, 7},
                                       std::array{31, 29, 30, 3}, std::array{200, 40, 6, 3}}) {
    TPWBitmap b;
    Make24(b, sw, sh, Photo);
    std::vector<std::vector<int>> g(sh, std::vector<int>(sw));
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) g[y][x] = Photo(x, y).g;
    const auto expect = ShrinkMeans(g, dw, dh);
    // The gray image holds the green channel of the colour one, so a single reference table checks
    // both the one-byte and the three-byte format.
    TPWBitmap gray(b.Width(), b.Height(), pw8g);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) gray.GetScanline(y)[x] = static_cast<uint8_t>(g[y][x]);
    b.Resample(dw, dh, rfFastLinear);
    gray.Resample(dw, dh, rfFastLinear);
    ASSERT_EQ(gray.PixelFormat(), pw8g);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        ASSERT_EQ(Get24(b, x, y).g, expect[y][x]) << sw << "x" << sh << " at " << x << "," << y;
        ASSERT_EQ(gray.GetScanline(y)[x], expect[y][x]) << sw << "x" << sh << " at " << x << "," << y;
      }
  }
}

// Progress counts every row of both passes: Trunc(n * 100 / (sh + dh + 0.5)). A 10-row source
// shrunk to 3 rows leaves rows 7..9 outside every vertical box, yet they still count.
TEST(ResampleFastLinear, ProgressCountsTheRowsOfBothPasses) {
  for (const auto& [sw, sh, dw, dh] : {std::array{10, 10, 3, 3}, std::array{3, 3, 7, 7}}) {
    TPWBitmap src;
    Make24(src, sw, sh, Photo);
    TPWBitmap dst(dw, dh, pw24RGB);
    std::vector<int> seen, expect;
    const TPWProgressEvent ev = [&](TObject*, int p) { seen.push_back(p); };
    ResampleBitmapTo(&src, &dst, rfFastLinear, &src, ev);
    for (int n = 1; n <= sh + dh; ++n) {
      // Counts from 1, unlike the unfiltered stretch. For 10 + 3 rows the values run from 100 /
      // 13.5 = 7 to 1300 / 13.5 = 96.
      const int p = static_cast<int>(n * 100 / (sh + dh + 0.5));
      // Drops a repeated percentage, which can occur once the two passes together have more than
      // about a hundred rows; the sizes used here step by 7 or more.
      if (expect.empty() || expect.back() != p) expect.push_back(p);
    }
    EXPECT_EQ(seen, expect) << sw << "x" << sh << " -> " << dw << "x" << dh;
  }
}

// ---------------------------------------------------------------- kernel filters

TEST(ResampleKernel, TriangleShrinkByHand) {
  // sx = 1/3: weights Round(tri(d/3) * 256/3) = 85, 57, 28 with mirrored indices; both lists
  // total 255. Column 0: (28*120 + 57*60 + 57*60 + 28*120) div 255 = 53; column 1:
  // (28*60 + 57*120 + 85*180 + 57*180 + 28*120) div 255 = 146.
  TPWBitmap b;
  const int v[4] = {0, 60, 120, 180};
  Make24(b, 4, 1, [&](int x, int) { return Rgb{v[x], v[x], v[x]}; });
  b.Resample(2, 1, rfTriangle);
  // The sum is divided by the list's real total: 13560 div 255 = 53, whereas a fixed 256 would
  // give 52.
  EXPECT_EQ(Row24(b), (std::vector<int>{53, 146}));
}

struct Entry {
  int Pixel, Weight;
  bool operator==(const Entry&) const = default;
};
// gtest uses this operator to print the entries when a list comparison fails.
std::ostream& operator<<(std::ostream& o, const Entry& e) { return o << e.Pixel << ":" << e.Weight; }

// Destination i owns the half-open range First[i] to First[i + 1] of the shared Pixel and Weight
// arrays, so First needs one element more than there are destinations. Order and repeated pixels
// are kept, since the same source pixel may appear twice through mirroring.
std::vector<Entry> ListOf(const pwresample::TContributorList& l, int i) {
  std::vector<Entry> v;
  for (int e = l.First[i]; e < l.First[i + 1]; ++e) v.push_back({l.Pixel[e], l.Weight[e]});
  return v;
}

TEST(ResampleKernel, Lanczos3WeightTables) {
  using pwresample::BuildContributors;
  // Enlarging 4 -> 7 (sx = 2): even columns hit a source pixel, odd ones sit halfway.
  const auto up = BuildContributors(rfLanczos3, 4, 7);
  ASSERT_EQ(up.Count(), 7);
  // The other pixels lie at whole distances, where the kernel is zero, and zero weights get no
  // entry.
  EXPECT_EQ(ListOf(up, 0), (std::vector<Entry>{{0, 256}}));
  // The centre is 0.5, so pixels -2 to 3 contribute. On the left, -1 and -2 mirror to 1 and 2
  // around pixel 0. The weights add up to 2 * (6 - 35 + 156) = 254.
  EXPECT_EQ(ListOf(up, 1), (std::vector<Entry>{{2, 6}, {1, -35}, {0, 156}, {1, 156}, {2, -35}, {3, 6}}));
  // The right edge mirrors differently: with the centre at 2.5, pixels 4 and 5 become 7 - 4 = 3
  // and 7 - 5 = 2, so the edge pixel itself is repeated.
  EXPECT_EQ(ListOf(up, 5), (std::vector<Entry>{{0, 6}, {1, -35}, {2, 156}, {3, 156}, {3, -35}, {2, 6}}));
  EXPECT_EQ(up.Total[1], 254);
  // Shrinking 8 -> 3 (sx = 2/7): widened kernel, indices mirrored at both edges.
  const auto down = BuildContributors(rfLanczos3, 8, 3);
  // Distance 7 scales to 7 * 2/7 = 2, a zero of the kernel, and has no entry. Distances 8 and 9
  // weigh 2 and 1; on the right they mirror to 15 - 8 = 7 and 15 - 9 = 6. On the left, -8 and -9
  // first become 8 and 9 and then need that second reflection.
  EXPECT_EQ(ListOf(down, 0),
            (std::vector<Entry>{{6, 1}, {7, 2}, {6, -6}, {5, -11}, {4, -7}, {3, 10}, {2, 37}, {1, 63},
                                {0, 73}, {1, 63}, {2, 37}, {3, 10}, {4, -7}, {5, -11}, {6, -6}, {7, 2},
                                {6, 1}}));
  EXPECT_EQ(down.Total[0], 251);
  // The centre is pixel 7 and the farthest weight lies at 16. One reflection gives 15 - 16 = -1,
  // still outside the row, so the index has to be brought back to 0.
  EXPECT_EQ(ListOf(down, 2).back(), (Entry{0, 1}));
}

TEST(ResampleKernel, KernelValues) {
  using pwresample::ResampleKernel;
  EXPECT_DOUBLE_EQ(ResampleKernel(rfHermite, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(ResampleKernel(rfBell, 1.0), 0.125);
  EXPECT_DOUBLE_EQ(ResampleKernel(rfBSpline, 0.0), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(ResampleKernel(rfMitchell, 0.0), 16.0 / 18.0);
  // The box is open at -0.5 and closed at 0.5, so a point midway between two pixels belongs to one
  // of them and not to both.
  EXPECT_DOUBLE_EQ(ResampleKernel(rfNearest, -0.5), 0.0);
  EXPECT_DOUBLE_EQ(ResampleKernel(rfNearest, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(ResampleKernel(rfLinear, -1.0), 0.0);
  // sin(3 * pi) is not exactly 0 in doubles, and a comparison with 0 allows practically no error,
  // so the kernel has to cut off at its support.
  EXPECT_DOUBLE_EQ(ResampleKernel(rfLanczos3, 3.0), 0.0);
  EXPECT_DOUBLE_EQ(pwresample::ResampleKernelSupport(rfLanczos3), 3.0);
}

TEST(ResampleKernel, RowsGiveTheSameWhetherAloneOrInBlocks) {
  // With the height kept the vertical pass of an interpolating kernel is the identity, so every
  // row of a tall image must equal the same row resampled on its own.
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfHermite, rfLinear}) {
    TPWBitmap tall;
    Make24(tall, 37, 19, Photo);
    TPWBitmap rows(&tall);
    rows.Resample(11, 19, f);
    // Carries the red channel of the same picture, so the single-row reference below checks the
    // one-byte format too.
    TPWBitmap gray(37, 19, pw8g);
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 37; ++x) gray.GetScanline(y)[x] = static_cast<uint8_t>(Photo(x, y).r);
    gray.Resample(11, 19, f);
    for (int y = 0; y < 19; ++y) {
      // A one-row image leaves no neighbouring rows to be processed together with it, which makes
      // it the reference for the tall image.
      TPWBitmap one;
      Make24(one, 37, 1, [y](int x, int) { return Photo(x, y); });
      one.Resample(11, 1, f);
      for (int x = 0; x < 11; ++x) {
        ASSERT_EQ(Get24(rows, x, y), Get24(one, x, 0)) << int(f) << " at " << x << "," << y;
        ASSERT_EQ(gray.GetScanline(y)[x], Get24(one, x, 0).r) << int(f) << " at " << x << "," << y;
      }
    }
  }
}

TEST(ResampleKernel, ExtremeShrinkKeepsTheColour) {
  // At 1/1000 every triangle weight rounds to 0; the pixel must not turn black.
  TPWBitmap b;
  Make24(b, 2000, 2, [](int, int) { return Rgb{200, 100, 50}; });
  // sx is 1/1999, so even the peak weight is 256 / 1999 = 0.13 and rounds to 0. The list total
  // would be 0 as well, leaving nothing to divide by. Any source pixel is a right answer because
  // the image is uniform.
  b.Resample(2, 1, rfTriangle);
  EXPECT_EQ(Get24(b, 0, 0), (Rgb{200, 100, 50}));
  EXPECT_EQ(Get24(b, 1, 0), (Rgb{200, 100, 50}));
}

// ---------------------------------------------------------------- threads and storage

Rgb Photo(int x, int y) { return Rgb{(x * 3 + y) & 255, (x * y / 7) & 255, (y * 5 - x) & 255}; }

std::vector<uint8_t> Pixels(TPWBitmap& b) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y) {
    // Takes only the bytes that hold pixels, so padding at the end of a row cannot make equal
    // images differ.
    const uint8_t* r = b.GetScanline(y);
    v.insert(v.end(), r, r + b.Width() * b.BitCount() / 8);
  }
  return v;
}

TEST(ResampleKernel, SameResultWithOneAndFourThreads) {
  // Created before the first setting changes, so the old values return even when an ASSERT leaves
  // the test early.
  SettingsGuard guard;
  PWGlobalSettings().DefaultCoresCount = 4;
  TPWBitmap src;
  Make24(src, 401, 301, Photo);  // 120,701 pixels: above the threading threshold
  const std::thread::id caller = std::this_thread::get_id();
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfMitchell}) {
    std::vector<uint8_t> results[2];
    int threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
      PWGlobalSettings().ImageProcMaxThreads = threads[i];
      TPWBitmap copy(&src);
      std::vector<int> progress;
      std::set<std::thread::id> horizontalThreads, verticalThreads;
      bool foreignThread = false;
      // The handler writes to plain containers without a lock, which works only while one thread
      // reports at a time. The set checks after the call hold the passes to that.
      copy.OnProgress = [&](TObject*, int p) {
        progress.push_back(p);
        foreignThread |= std::this_thread::get_id() != caller && !TPWThreadPool::Global().InPoolThread();
        (p < 50 ? horizontalThreads : verticalThreads).insert(std::this_thread::get_id());
      };
      copy.Resample(123, 77, f);
      results[i] = Pixels(copy);
      // Strictly rising values mean that no percentage is reported twice, not even where the
      // vertical pass takes over from the horizontal one.
      for (size_t k = 1; k < progress.size(); ++k) ASSERT_GT(progress[k], progress[k - 1]);
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 99);
      // Only the first band reports, from whichever thread runs it (the pool's or the caller,
      // which takes part); the vertical pass reports on the caller.
      EXPECT_EQ(horizontalThreads.size(), 1u);
      EXPECT_EQ(verticalThreads, std::set<std::thread::id>{caller});
      EXPECT_FALSE(foreignThread) << "a band ran on a thread of its own, not the process's pool";
    }
    // Compares bytes exactly: splitting the rows into bands must not change any rounding.
    EXPECT_EQ(results[0], results[1]) << "filter " << int(f);
  }
}

TEST(ResampleKernel, FileStoredImagesGiveTheSameResult) {
  // In file storage only the latest row is mapped and the horizontal pass runs as one band.
  TPWBitmap mem;
  Make24(mem, 60, 40, Photo);
  TPWBitmap file;
  // Has to be set before the pixels arrive: 60 * 40 * 3 = 7200 bytes exceed the limit of 1000,
  // which sends the copy to file storage.
  file.SetMinFileSize(1000);
  file.AssignEx(&mem, false);
  ASSERT_EQ(file.Location(), pwFile);
  // 45 x 70 enlarges the rows; 23 x 13 shrinks both ways, reading several rows per output row.
  for (const auto& [w, h] : {std::array{45, 70}, std::array{23, 13}})
    for (TResampleFilter f : {rfNone, rfLanczos3, rfFastLinear, rfBilinear, rfBicubic, rfWICCubic,
                              rfProjectBW}) {
      TPWBitmap a(w, h, pw24RGB);
      TPWBitmap b;
      // The limit is lower here because the smallest target, 23 * 13 * 3 = 897 bytes, would stay
      // under 1000.
      b.SetMinFileSize(200);
      b.Allocate(w, h, pw24RGB);
      ASSERT_EQ(b.Location(), pwFile);
      ResampleBitmapTo(&mem, &a, f);
      ResampleBitmapTo(&file, &b, f);
      // The targets start as pw24RGB, but a filter may change that, as rfProjectBW does, so the
      // formats are compared before the raw bytes.
      EXPECT_EQ(a.PixelFormat(), b.PixelFormat());
      EXPECT_EQ(Pixels(a), Pixels(b)) << "filter " << int(f) << " to " << w << "x" << h;
    }
}

// ---------------------------------------------------------------- ResampleBitmapTo

TEST(ResampleBitmapTo, SameSizeCopiesAndMissingBitmapsDoNothing) {
  TPWBitmap src;
  Make24(src, 5, 4, Photo);
  TPWBitmap dst(5, 4, pw8g, 0);
  // The sizes match, so no filtering takes place and the gray target takes over the source's
  // format with its pixels.
  ResampleBitmapTo(&src, &dst, rfLanczos3);
  EXPECT_EQ(dst.PixelFormat(), pw24RGB);
  EXPECT_EQ(Pixels(dst), Pixels(src));
  ResampleBitmapTo(nullptr, &dst, rfLanczos3);
  ResampleBitmapTo(&src, nullptr, rfLanczos3);
  // The target's own size says how large the result should be, so a target without one stays
  // empty.
  TPWBitmap empty;
  ResampleBitmapTo(&src, &empty, rfLanczos3);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(ResampleBitmapTo, OneByOneSourceFillsWithItsColour) {
  for (int f = 1; f < PWResampleFilterCount; ++f) {
    // The projections give 1-bit images, which Get24 cannot read.
    if (f == rfProjectBW || f == rfProjectWB) continue;
    TPWBitmap src;
    Make24(src, 1, 1, [](int, int) { return Rgb{9, 150, 240}; });
    // The tables above use the scale (dw - 1) / (sw - 1), as in 4 to 7 giving 6 / 3 = 2. A single
    // source column or row makes that divisor 0, so this size needs handling of its own.
    src.Resample(5, 3, static_cast<TResampleFilter>(f));
    ASSERT_EQ(src.Width(), 5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(Get24(src, x, y), (Rgb{9, 150, 240})) << "filter " << f;
  }
}

TEST(ResampleBitmapTo, FormatOutcomes) {
  TPWBitmap gray(30, 20, pw8g, 128);
  gray.Resample(10, 10, rfLanczos3);
  EXPECT_EQ(gray.PixelFormat(), pw8g);
  TPWBitmap cmyk(30, 20, pwCMYK, clWhite);
  cmyk.Resample(10, 10, rfLanczos3);
  // The filtered route turns CMYK into pw24RGB, while the unfiltered one below copies the four
  // bytes and keeps the format.
  EXPECT_EQ(cmyk.PixelFormat(), pw24RGB);
  TPWBitmap cmyk2(30, 20, pwCMYK, clWhite);
  cmyk2.Resample(10, 10, rfNone);
  EXPECT_EQ(cmyk2.PixelFormat(), pwCMYK);
}

TEST(ResampleBitmapTo, AlphaChannelFollowsTheFilter) {
  TPWBitmap b;
  Make24(b, 8, 8, Photo);
  TPWBitmap* alpha = b.AlphaChannel();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) alpha->GetScanline(y)[x] = static_cast<uint8_t>(x * 30 + y);
  // Cleared so that the check after the copy and the resample can tell a kept flag from a freshly
  // set one.
  alpha->SetFull(false);
  TPWBitmap none(&b);
  none.Resample(4, 4, rfNone);
  ASSERT_TRUE(none.HasAlphaChannel());
  EXPECT_EQ(none.AlphaChannelOpt()->Width(), 4);
  // Halving maps column 3 to 6 and row 1 to 2, so the alpha pixels follow the same map as the
  // colours.
  EXPECT_EQ(none.AlphaChannelOpt()->GetScanline(1)[3], 6 * 30 + 2);
  EXPECT_FALSE(none.AlphaChannelOpt()->Full());
  for (TResampleFilter f : {rfLanczos3, rfFastLinear, rfBicubic, rfProjectWB, rfWICFant}) {
    // Resample works in place, so every filter gets a fresh copy of the 8x8 image. With
    // rfProjectWB the colours become 1-bit, yet the alpha channel has to stay pw8g.
    TPWBitmap c(&b);
    c.Resample(3, 5, f);
    ASSERT_TRUE(c.HasAlphaChannel()) << int(f);
    EXPECT_EQ(c.AlphaChannelOpt()->PixelFormat(), pw8g) << int(f);
    EXPECT_EQ(c.AlphaChannelOpt()->Width(), 3) << int(f);
    EXPECT_EQ(c.AlphaChannelOpt()->Height(), 5) << int(f);
  }
}

TEST(ResampleNames, RoundTripAndLooseSpelling) {
  for (int f = 0; f < PWResampleFilterCount; ++f) {
    const auto r = ResampleFilterFromName(ResampleFilterName(static_cast<TResampleFilter>(f)));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, f);
  }
  // The rf prefix may be left out and letter case is ignored, but an unknown or empty name gives
  // no value instead of a default filter.
  EXPECT_EQ(ResampleFilterFromName("lanczos3"), rfLanczos3);
  EXPECT_EQ(ResampleFilterFromName("RFWICFANT"), rfWICFant);
  EXPECT_FALSE(ResampleFilterFromName("rfSuper").has_value());
  EXPECT_FALSE(ResampleFilterFromName("").has_value());
}

}  // namespace
